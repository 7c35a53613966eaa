#pragma once

#include "TestImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The exact bytes each serial's file must hold, header, picture and stamp, and where a file that
// was written, copied, synced or restored since goes wrong. Draws the picture once, as a writer
// does, and stamps it for each file it checks, so each reading thread has a check of its own.
class FileCheck
{
public:
    std::size_t fileSize() const { return TestImage::kFileSize; }

    // Empty when `bytes` (the file's first min(size, fileSize()) bytes of its `size`) are exactly
    // serial's file in `run` ({}: a plain run); otherwise where it first goes wrong and
    // what should be there, as in "offset 1234: expected 0x00, found 0xff (pixel 12, 629)", and,
    // when the file holds another serial's bytes whole, which: "...; it holds the bytes of
    // 0003.bmp"; or, when it is whole but of another run, "from another run: ...".
    std::string check(int serial, const RunId &run, const unsigned char *bytes, unsigned long long size);

private:
    std::string where(std::size_t offset) const;
    // The serial whose stamp the file's box shows, or 0 when it shows none.
    int stampedSerial(const unsigned char *bytes) const;
    // Whether bytes are serial's whole file in run.
    bool holds(const unsigned char *bytes, int serial, const RunId &run);
    TestImage &imageOf(const RunId &run);

    // The run's, and the last other run's a file was held against: drawn again only for another run.
    TestImage m_image;
    std::optional<TestImage> m_other;
};
