/*
 * Keeps a picture and its encoded file in step: stamping draws the serial and encodes again only
 * the area that draw returns, and saving always stamps first.
 */
#include "TestImage.h"

#include "Folder.h"

// m_file encodes m_picture here, so m_picture must stay declared before it.
TestImage::TestImage()
    : m_file(m_picture.row(0), Picture::kWidth, Picture::kHeight)
{
}

void TestImage::stamp(int serial)
{
    m_file.update(m_picture.row(0), SerialStamp::draw(m_picture, serial));
}

bool TestImage::stampAndSave(int serial, const Folder &folder, std::size_t piece)
{
    stamp(serial);
    return m_file.save(folder, fileName(serial), piece);
}

QByteArray TestImage::fileName(int serial)
{
    return QByteArray::number(serial).rightJustified(4, '0') + ".bmp";
}

int TestImage::serialOf(const QByteArray &name)
{
    // Fixing the length at 8 keeps the digit loop in range. "0000.bmp" also gives 0, like a
    // foreign name.
    if (name.size() != 8 || !name.endsWith(".bmp"))
        return 0;
    for (int i = 0; i < 4; ++i)
        if (name[i] < '0' || name[i] > '9')
            return 0;
    return name.left(4).toInt();
}
