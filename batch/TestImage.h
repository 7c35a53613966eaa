#pragma once

#include "BmpFile.h"
#include "SerialStamp.h"

#include <QImage>
#include <QRect>
#include <QString>

// The picture every file of a run shows: red, a black cross hatch inside a red
// ring, and the file's serial stamped at (50, 50). Drawn once per run; between
// files only the stamp is redrawn and only its box is encoded again.
class TestImage
{
public:
    static constexpr int kWidth = 840;
    static constexpr int kHeight = 630;
    static constexpr QPoint kStampAt{50, 50};

    TestImage();

    // Stamps serial and writes the picture to folder/NNNN.bmp.
    void stampAndSave(int serial, const QString &folder);

    const QImage &picture() const { return m_picture; }
    const BmpFile &file() const { return m_file; }

    static QString serialText(int serial);
    static QString fileName(int serial, const QString &folder);

private:
    QImage m_picture;
    SerialStamp m_stamp;
    BmpFile m_file;
};
