#pragma once

#include <cstddef>
#include <memory>

// Memory for a picture or a file image. Where the system has huge pages, each whole 2 MiB of it
// comes as one: touching 4 MiB in 4 KiB pages first cost some 15 ms here, a fifth of a short run.
struct FreePages
{
    void operator()(void *pages) const;
};
using Pages = std::unique_ptr<unsigned char[], FreePages>;
Pages allocatePages(std::size_t size); // throws std::bad_alloc
