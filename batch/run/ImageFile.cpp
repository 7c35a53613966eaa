/*
 * Stamps the image before handing its bytes to writeFile(), along with the callback the stamping
 * gave for keying each piece.
 */
#include "ImageFile.h"

#include "FileWriting.h"
#include "Folder.h"
#include "TestImage.h"

std::optional<FileIdentity> writeImageFile(TestImage &image, int serial, const Folder &folder, std::size_t piece)
{
    const auto keyEachPiece = image.stampPieceByPiece(serial);
    const auto bytes = image.file().bytes();
    return writeFile(folder, TestImage::fileName(serial), bytes.data(), bytes.size(), piece, keyEachPiece);
}
