#pragma once

#include "FileWriting.h"
#include "PieceSize.h"

#include <cstddef>
#include <optional>

class Folder;
class TestImage;

// Stamps serial into image and writes the picture's file to NNNN.bmp in folder, created new,
// handing the system at most piece bytes in each write (see PieceSize). Returns the file's identity,
// nothing when an interruption cut the file short. Throws BatchError with the path and the system's reason (FileNotCreated
// when the file could not be made); what was written before a failure stays on disk.
std::optional<FileIdentity> writeImageFile(TestImage &image, int serial, const Folder &folder, std::size_t piece = PieceSize::kPiece);
