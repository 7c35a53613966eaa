#include "Pages.h"

#include <windows.h>

#include <new>

Pages allocatePages(std::size_t size)
{
    void *memory = ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory)
        throw std::bad_alloc();
    return Pages(static_cast<unsigned char *>(memory));
}

void FreePages::operator()(void *pages) const
{
    ::VirtualFree(pages, 0, MEM_RELEASE);
}
