#pragma once

#include "BmpFile.h"
#include "Picture.h"
#include "SerialStamp.h"

#include <QByteArray>
#include <QString>

class Folder;

// The picture every file of a run shows, with the file's serial stamped at (50, 50), and the
// bytes of its file. Drawn once per writer; between files only the stamp is drawn again and only
// its box is encoded again.
class TestImage
{
public:
    static constexpr std::size_t kFileSize = BmpFile::kHeaderSize + std::size_t(Picture::kWidth) * Picture::kHeight * 4;
    static constexpr int kMostSerial = 9999; // serials have four digits

    TestImage();

    // Stamps serial into the picture and its file's bytes.
    void stamp(int serial);
    // Stamps serial and writes the picture to NNNN.bmp in folder, piece bytes a write at most;
    // false when an interruption cut the file short.
    bool stampAndSave(int serial, const Folder &folder, std::size_t piece = PieceSize::kPiece);

    // Every pixel in which the files of two serials may differ.
    static constexpr Area stampReach() { return SerialStamp::kBox; }

    const Picture &picture() const { return m_picture; }
    const BmpFile &file() const { return m_file; }

    static QByteArray fileName(int serial);
    // The serial a file of that name holds, or 0 for a name no run writes.
    static int serialOf(const QByteArray &name);

private:
    Picture m_picture;
    BmpFile m_file;
};
