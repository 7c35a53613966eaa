#pragma once

#include <QRect>
#include <QString>

#include <cstddef>
#include <vector>

// What every file a run writes must hold: the picture's bytes exactly, but in the stamp's reach,
// where only stamp colours may stand (red of any strength; no green, no blue, a fourth byte of 0).
// Files copied, synced or restored since can be held against it without the run that wrote them.
class FileCheck
{
public:
    // Draws the picture once, as a run does; needs the fonts of a GUI application.
    FileCheck();

    std::size_t fileSize() const { return m_expected.size(); }

    // Empty when the file is whole; otherwise where it first goes wrong and what should be there:
    // "offset 1234: expected 0x00, found 0xff (pixel 12, 629)". `bytes` holds the file's first
    // min(size, fileSize()) bytes.
    QString check(const unsigned char *bytes, unsigned long long size) const;

private:
    // The first offset in [from, to) where the file goes wrong, and why; empty when none does.
    QString checkPicture(const unsigned char *bytes, std::size_t from, std::size_t to) const;
    QString checkStamp(const unsigned char *bytes, std::size_t from, std::size_t to) const;
    QString where(std::size_t offset) const;

    std::vector<unsigned char> m_expected;
    int m_width;
    int m_height;
    QRect m_stamp;
};
