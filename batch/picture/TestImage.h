#pragma once

#include "BmpFile.h"
#include "Noise.h"
#include "Picture.h"
#include "SerialStamp.h"

#include <functional>
#include <optional>
#include <string>

// Runs write into the folders kuzu000 to kuzu999 of the folder they are given, each into the
// first one free; so a fill has at most as many runs.
constexpr int kFolderNumbers = 1000;

// What a unique run's files say of their run, so that a check needs nothing remembered to know
// where the run ends and which runs a volume must hold: how many files the run has, its place
// among the runs of one fill (0 for the first, and for a run of its own), and whether another run
// of that fill follows it. Kept in the header's count of important colours; 0 in a plain file.
struct RunMark
{
    int count = 0;  // 1 to 9999
    int place = 0;  // 0 to kFolderNumbers - 1
    bool followed = false;

    // The count in the low 16 bits, the place in the next 15, whether followed in the top bit.
    std::uint32_t field() const;
    static RunMark of(std::uint32_t field);
};

// Which run a file is of, as its header says: both 0 in the window's plain files.
struct RunId
{
    std::uint32_t seed = 0;
    std::uint32_t mark = 0; // RunMark::field()

    bool operator==(const RunId &) const = default;
    auto operator<=>(const RunId &) const = default;
    // As its file's header gives them.
    static RunId of(const unsigned char *file);
};

// The picture every file of a run shows, with the file's serial stamped at (50, 50), and the
// bytes of its file. Drawn once per writer; between files only the stamp is drawn again and only
// its box is encoded again (and, in a unique run, the noise takes the file's key in one pass).
class TestImage
{
public:
    static constexpr std::size_t kFileSize = BmpFile::fileSize(Picture::kWidth, Picture::kHeight);
    static constexpr int kMostSerial = 9999; // serials have four digits

    // seed 0: the picture; any other: a unique run's noise drawn from seed (see Noise), with the
    // seed and the mark in the header.
    explicit TestImage(RunId run = {});
    const RunId &run() const { return m_run; }

    // Stamps serial into the picture and its file's bytes.
    void stamp(int serial);
    // The same for a file about to be written piece by piece: in a unique run the noise takes the
    // serial's key only as the returned function is called for each piece, from..to, in order,
    // just before that piece is written, while the write will find it in the processor's cache (a
    // pass of its own over the whole image cost more; docs/design-notes.md). Empty in a plain run,
    // whose bytes are ready at once. Once it has been called for every piece, the bytes are those of stamp();
    // a caller that reads only some pieces may call it for those alone, in order, and finds them so.
    std::function<void(std::size_t from, std::size_t to)> stampPieceByPiece(int serial);

    // Every pixel in which the files of two serials may differ.
    static constexpr Area stampReach() { return SerialStamp::kBox; }

    const Picture &picture() const { return m_picture; }
    const BmpFile &file() const { return m_file; }

    // In a unique run, the serial of the file, and the offset in it, whose bytes these are (read back
    // somewhere else, a multiple of 8 bytes from the start of a file): what a drive that wraps its
    // writes gave back. Nothing in a plain run, whose files are alike but for their stamps, or where
    // the bytes are none of the run's.
    struct Origin
    {
        int serial;
        std::size_t offset;
    };
    std::optional<Origin> originOf(const unsigned char *bytes, std::size_t length) const;

    static std::string fileName(int serial);
    // The serial a file of that name holds, or 0 for a name no run writes.
    static int serialOf(const std::string &name);

private:
    // Lays serial's key over the noise of file bytes from..to in place of keyed's, but for the stamp's.
    void rekey(std::size_t from, std::size_t to, int keyed, int serial);

    RunId m_run;
    Picture m_picture;
    BmpFile m_file;
    std::optional<Noise> m_noise;
    int m_keyed = 0; // the serial whose key the noise wears
};
