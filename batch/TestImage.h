#pragma once

#include "BmpFile.h"
#include "SerialStamp.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

class Folder;

// The picture every file of a run shows: red, a black cross hatch inside a red
// ring, and the file's serial stamped at (50, 50). Drawn once per run; between
// files only the stamp is redrawn and only its box is encoded again.
class TestImage
{
public:
    static constexpr int kWidth = 840;
    static constexpr int kHeight = 630;
    static constexpr QPoint kStampAt{50, 50};
    static constexpr std::size_t kFileSize = BmpFile::kHeaderSize + std::size_t(kWidth) * kHeight * 4;
    static constexpr int kMostSerial = 9999; // serials have four digits

    TestImage();

    // Stamps serial and writes the picture to NNNN.bmp in folder, piece bytes a write at most;
    // false when an interruption cut the file short.
    bool stampAndSave(int serial, const Folder &folder, std::size_t piece = PieceSize::kPiece);

    // Every pixel that the stamps of serials up to 9999 may change.
    QRect stampReach() const { return m_stamp.reach(kStampAt, 4); }

    const QImage &picture() const { return m_picture; }
    const BmpFile &file() const { return m_file; }

    static QString serialText(int serial);
    static QByteArray fileName(int serial);

private:
    QImage m_picture;
    SerialStamp m_stamp;
    BmpFile m_file;
};
