#include "BatchRun.h"

#include "BatchError.h"
#include "Folder.h"
#include "FreeDiskMegabytes.h"
#include "Interruption.h"
#include "Reserve.h"
#include "TestImage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

namespace {

const char kCaption[] = "どうでもいいけど";
constexpr int kFolderNumbers = 1000;
constexpr std::int64_t kReservedMegabytes = 500;
constexpr std::int64_t kMegabytesPerImage = 2;
constexpr std::uint64_t kMegabyte = 1 << 20;

// Undoes a host state on every way out of a run, or earlier when the run says so.
class Undo
{
public:
    explicit Undo(std::function<void()> undo) : m_undo(std::move(undo)) {}
    ~Undo() { now(); }
    Undo(const Undo &) = delete;
    Undo &operator=(const Undo &) = delete;

    void now()
    {
        if (m_undo)
            std::exchange(m_undo, nullptr)();
    }

private:
    std::function<void()> m_undo;
};

struct BatchFolder
{
    std::string name;
    Folder folder;
};

// The lowest kuzuNNN that is not a directory yet, created; nothing when all are taken. A name
// that another run creates between the look and the creation is passed over like any taken one.
std::optional<BatchFolder> createBatchFolder(const Folder &programFolder)
{
    for (int number = 0; number < kFolderNumbers; ++number) {
        const std::string digits = std::to_string(number);
        const std::string candidate = "kuzu" + std::string(3 - digits.size(), '0') + digits;
        switch (programFolder.holds(candidate)) {
        case Folder::Holds::Folder:
            continue;
        case Folder::Holds::Other:
            // Creating refuses any name that exists, so a file or link found here stops the run
            // before anything is written through it.
            return BatchFolder{candidate, programFolder.makeFolder(candidate)};
        case Folder::Holds::Nothing:
            if (std::optional<Folder> made = programFolder.makeFolderIfFree(candidate))
                return BatchFolder{candidate, std::move(*made)};
            continue;
        }
    }
    return std::nullopt;
}

void showNoFolderFree(BatchHost &host)
{
    host.showMessage("とりあえず作りすぎた無駄フォルダ削除してくれ", kCaption);
}

void showNotEnoughRoom(BatchHost &host, int count, std::int32_t freeMegabytes)
{
    host.showMessage("2MBX" + std::to_string(count) + "枚なんて無茶だ、やめろ", "ハードディスクの残" + std::to_string(freeMegabytes) + "MB");
}

WriteProgress reportingTo(BatchHost &host)
{
    return {[&host] { host.progressStep(); }, [&host] { host.progressFrame(); }};
}

// A durable run: each file of serials first to last on the medium (they were sent on their way as
// they were written), lowest first; then the names in the batch folder, and the batch folder's
// own in the folder holding it. An interruption leaves the rest unsettled.
void settle(const BatchEnvironment &environment, const Folder &folder, int first, int last, const Folder &holding)
{
    if (!environment.durable)
        return;
    for (int serial = first; serial <= last; ++serial) {
        if (Interruption::caught())
            return;
        folder.settle(TestImage::fileName(serial));
    }
    folder.flush();
    holding.flush();
}

// The folder of a run, ready for its files.
const Folder &prepared(const BatchEnvironment &environment, Folder &folder)
{
    if (environment.durable)
        folder.startWritingOut();
    return folder;
}

// Removes the folder a run made, empty. Let go of it first: a system that keeps a folder held open
// from being moved keeps it from being removed as well.
void removeEmpty(const Folder &holding, std::optional<BatchFolder> &made)
{
    const std::string name = std::move(made->name);
    made.reset();
    holding.removeEmptyFolder(name);
}

} // namespace

std::string describeInterruption(const BatchOutcome &outcome)
{
    const std::string said = "interrupted after " + std::to_string(outcome.whole) + " of " + std::to_string(outcome.count) + " files";
    if (outcome.cut.empty())
        return said + "; no file is cut short";
    return said + "; " + namesOfFiles(outcome.folder, outcome.cut) + (outcome.cut.size() == 1 ? " is cut short" : " are cut short");
}

int imageCountValue(const std::string &text)
{
    // A decimal integer with an optional sign, spaces around it allowed.
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin < end && text[begin] == '+' && (end - begin < 2 || text[begin + 1] != '-'))
        ++begin;
    int count = 0;
    const auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, count);
    if (begin == end || error != std::errc() || stop != text.data() + end)
        throw BatchError("'" + text + "' is not a valid integer value");
    return count;
}

BatchEnvironment BatchEnvironment::forThisProgram(std::function<std::string()> timeOfDay)
{
    return {programFolderPath(), std::move(timeOfDay), FreeDiskMegabytes};
}

BatchOutcome runBatch(BatchHost &host, const BatchEnvironment &environment)
{
    // Held up to the closing message, not through it: a signal while a box waits ends the program.
    std::optional<Interruption> interruption(std::in_place);
    // The signal caught so far, if any, as the guard ends.
    const auto stopNoting = [&interruption] {
        const int signal = Interruption::caught();
        interruption.reset();
        return signal;
    };
    const std::string start = environment.timeOfDay();
    host.busyOn();
    Undo busy([&host] { host.busyOff(); });

    const Folder programFolder = Folder::open(environment.programFolder);
    std::optional<BatchFolder> made = createBatchFolder(programFolder);
    if (!made) {
        if (const int signal = stopNoting())
            return {BatchOutcome::Interrupted, {}, 0, 0, {}, signal};
        busy.now();
        showNoFolderFree(host);
        return {BatchOutcome::NoFolderFree, {}};
    }
    const Folder &folder = prepared(environment, made->folder);

    const int count = imageCountValue(host.readImageCount());
    const std::int32_t free = environment.freeDiskMegabytes(programFolder);
    // In 64 bits: with 32, a huge count typed into the display would wrap and pass.
    if (kMegabytesPerImage * count > free - kReservedMegabytes) {
        const std::string kept = environment.keepRefusedFolder ? folder.path() : std::string();
        if (!environment.keepRefusedFolder)
            removeEmpty(programFolder, made);
        if (const int signal = stopNoting())
            return {BatchOutcome::Interrupted, kept, count, 0, {}, signal};
        busy.now();
        showNotEnoughRoom(host, count, free);
        return {BatchOutcome::NotEnoughRoom, kept};
    }

    host.progressStart(imageCountValue(host.readImageCount()));
    Undo progress([&host] { host.progressHide(); });
    // The rule above judged the run as a whole, once; the volume is looked at again before each file.
    Reserve reserve(folder, kReservedMegabytes * kMegabyte);
    const WriteResult written =
        writeNumberedFiles(folder, 1, count, environment.writers, environment.seed, reportingTo(host), &reserve);
    settle(environment, folder, 1, written.full ? written.whole : count, programFolder);

    const int signal = stopNoting();
    busy.now();
    progress.now();
    if (signal != 0)
        return {BatchOutcome::Interrupted, folder.path(), count, written.whole, written.cut, signal};
    if (written.full) {
        // What was written stays, whole; the box is the one a run refused at the start shows, with
        // the room now. A folder left empty goes as a refused run's does.
        const std::int32_t freeNow = megabytesFromBytes(reserve.freeNow());
        std::string kept = folder.path();
        if (written.whole == 0 && !environment.keepRefusedFolder) {
            kept.clear();
            removeEmpty(programFolder, made);
        }
        showNotEnoughRoom(host, count, freeNow);
        return {BatchOutcome::NotEnoughRoom, kept, count, written.whole};
    }
    host.showMessage(start + " - " + environment.timeOfDay(), kCaption);
    return {BatchOutcome::Written, folder.path(), count, count};
}

BatchOutcome fillVolume(BatchHost &host, const BatchEnvironment &environment, std::int64_t leaveMegabytes,
                        const std::function<void(const std::string &folder)> &folderWritten)
{
    const Interruption interruption;
    host.busyOn();
    Undo busy([&host] { host.busyOff(); });
    const Folder target = Folder::open(environment.programFolder);
    Reserve reserve(target, std::uint64_t(leaveMegabytes) * kMegabyte);
    BatchOutcome filled{BatchOutcome::Written, {}};
    while (!Interruption::caught()) {
        const int count = reserve.filesThatFit();
        if (count == 0)
            break;
        std::optional<BatchFolder> made = createBatchFolder(target);
        if (!made) {
            busy.now();
            showNoFolderFree(host);
            return {BatchOutcome::NoFolderFree, filled.folder};
        }
        const Folder &folder = prepared(environment, made->folder);
        host.progressStart(count);
        WriteResult written;
        {
            Undo progress([&host] { host.progressHide(); });
            written = writeNumberedFiles(folder, 1, count, environment.writers, environment.seed, reportingTo(host), &reserve);
        }
        if (written.whole == 0 && written.cut.empty() && written.full) {
            // Another writer took the room meanwhile: no empty folder is left behind.
            removeEmpty(target, made);
            break;
        }
        settle(environment, folder, 1, written.whole + int(written.cut.size()), target);
        filled.folder = folder.path();
        filled.whole += written.whole;
        ++filled.folders;
        folderWritten(filled.folder);
        if (const int signal = Interruption::caught())
            return {BatchOutcome::Interrupted, filled.folder, count, written.whole, written.cut, signal};
        if (written.full)
            break;
    }
    if (const int signal = Interruption::caught())
        return {BatchOutcome::Interrupted, {}, 0, 0, {}, signal};
    filled.freeBytes = reserve.freeNow();
    return filled;
}
