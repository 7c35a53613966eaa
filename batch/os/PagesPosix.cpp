#include "Pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

Pages allocatePages(std::size_t size)
{
    constexpr std::size_t kHugePage = 2 << 20;
    void *memory = std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
    if (!memory)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages: the few KiB past them would otherwise hold a huge page of memory.
    if (size >= kHugePage)
        (void)::madvise(memory, size / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return Pages(static_cast<unsigned char *>(memory));
}

void FreePages::operator()(void *pages) const
{
    std::free(pages);
}

