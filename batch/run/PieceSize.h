#pragma once

#include <cstddef>

// How much one write() hands the kernel, chosen by timing a writer's own files. Which size
// wins depends on the state of memory: right after other files were freed, a file in one write
// was faster than 64 KiB pieces; in memory that must be found afresh (a user's first click after
// a while) it was many times slower, as the kernel assembles large page-cache blocks. So a writer
// starts with pieces, tries whole files once early and again rarely, and keeps whichever was
// faster. The figures: docs/design-notes.md, "The write size is chosen as the run goes".
class PieceSize
{
public:
    static constexpr std::size_t kPiece = 64 * 1024;
    static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

    // The size for the next file.
    std::size_t next();
    // How long the file written with the size next() gave took.
    void took(double seconds);

private:
    static constexpr int kProbeSpacing = 16; // each probe of the other size comes this many times later

    double m_seconds[2] = {-1, -1}; // the last time of a file with each size: pieces, whole
    int m_using = 0;
    int m_probing = -1;
    int m_files = 0;
    int m_nextProbe = 2;
};
