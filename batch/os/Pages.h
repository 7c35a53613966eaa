#pragma once

#include <cstddef>
#include <memory>

// Memory for a picture or a file image. Where the system has huge pages, each whole 2 MiB of it
// comes as one: touching fresh memory a 4 KiB page at a time cost a short run a noticeable part of
// its time (docs/design-notes.md, "Pictures and file images sit in huge pages").
struct FreePages
{
    void operator()(void *pages) const;
};
using Pages = std::unique_ptr<unsigned char[], FreePages>;
Pages allocatePages(std::size_t size); // throws std::bad_alloc
