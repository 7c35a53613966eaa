#include "BatchRun.h"

#include "BatchError.h"
#include "Durability.h"
#include "FileWriting.h"
#include "Folder.h"
#include "FreeDiskMegabytes.h"
#include "Interruption.h"
#include "FreeSpace.h"
#include "ProgramFolder.h"
#include "ReadBack.h"
#include "ReadingPastCache.h"
#include "Reserve.h"
#include "TestImage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace {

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

// The lowest kuzuNNN at which nothing stands yet, created; nothing when all are taken. Anything
// there takes its number, whoever made it and whatever it is (a folder, a file, a link to
// nowhere): the run goes on to the next, and nothing there is followed or written through.
std::optional<BatchFolder> createBatchFolder(const Folder &programFolder)
{
    for (int number = 0; number < kFolderNumbers; ++number) {
        const std::string digits = std::to_string(number);
        const std::string candidate = "kuzu" + std::string(3 - digits.size(), '0') + digits;
        if (std::optional<Folder> made = programFolder.makeFolderIfFree(candidate))
            return BatchFolder{candidate, std::move(*made)};
    }
    return std::nullopt;
}

WriteProgress reportingTo(BatchHost &host)
{
    return {[&host] { host.progressStep(); }, [&host] { host.progressFrame(); }};
}

// A durable run: the whole volume written out first, which sends every file and name at once in
// one commit and one flush of the device's cache, where a file at a time takes one of each for
// every file (see docs/design-notes.md, "`--sync`: past the cache, then the volume written out
// once"). Where that took
// everything to the medium it is all; elsewhere, and to name the file when it failed, each file
// of serials first to last that the run reports whole is written out on its own, lowest first,
// then the names in the batch folder, and the batch folder's own in the folder holding it. An
// interruption leaves out only the files it cut; a second signal ends the program meanwhile (see
// Interruption).
void settle(const BatchEnvironment &environment, const Folder &folder, int first, const WriteResult &written, const Folder &holding)
{
    if (!environment.durable)
        return;
    std::optional<BatchError> volumeFailed;
    try {
        if (writeOutVolume(folder))
            return;
    } catch (const BatchError &failure) {
        volumeFailed = failure;
    }
    const int last = first + written.whole + int(written.cut.size()) - 1; // serials are handed out in order
    for (int serial = first; serial <= last; ++serial)
        if (std::find(written.cut.begin(), written.cut.end(), serial) == written.cut.end())
            writeOutFile(folder, TestImage::fileName(serial), written.made[std::size_t(serial - first)]);
    writeOutFolder(folder);
    writeOutFolder(holding);
    if (volumeFailed)
        throw *volumeFailed;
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

// What a run's files carry in their headers.
RunId runOf(std::uint32_t seed, const RunMark &mark)
{
    return seed == 0 ? RunId{} : RunId{seed, mark.field()};
}

// A unique run that ends with fewer files than its headers say, or without the run they say
// follows, says so in each of its files: a check then knows where it ends, and a copy that lost
// its last files or folders still fails.
// Each file is opened again by name: in a folder others may write to, what stands there now is
// written only if it is still the file made (see rewriteFile).
void markAgain(const Folder &folder, const std::vector<FileIdentity> &made, int files, const RunMark &mark)
{
    const std::array<unsigned char, 4> field = BmpFile::littleEndian(mark.field());
    for (int serial = 1; serial <= files; ++serial)
        rewriteFile(folder, TestImage::fileName(serial), made[std::size_t(serial - 1)], BmpFile::kImportantColoursAt, field.data(),
                    field.size());
}

// The end of a run's folder once its writers are done: a unique run stopped short is marked again as
// ending there (seed and place its run's), and its files settled (see settle). A failure there may
// be a drive's that no reading saw yet: every file of the folder is read back first, and where the
// drive lied, that is what the failure was.
void endRun(const BatchEnvironment &environment, const Folder &folder, const WriteResult &written, std::uint32_t seed, int place,
            const Folder &holding, ReadBack &readBack)
{
    try {
        if (written.full && seed != 0)
            markAgain(folder, written.made, written.whole, {written.whole, place, false});
        settle(environment, folder, 1, written, holding);
    } catch (const BatchError &) {
        readBack.afterFailure(folder);
        throw;
    }
}

// A folder a run made, taken away again if the run fails before anything is written into it: a
// script has no use for an empty folder, and a check of the volume would find one.
class UntilWritten
{
public:
    UntilWritten(const BatchEnvironment &environment, const Folder &holding, std::optional<BatchFolder> &made)
        : m_holding(holding), m_made(environment.keepRefusedFolder ? nullptr : &made), m_failures(std::uncaught_exceptions())
    {
    }
    ~UntilWritten()
    {
        if (m_made && *m_made && std::uncaught_exceptions() > m_failures) {
            try {
                removeEmpty(m_holding, *m_made);
            } catch (const BatchError &) {
                // Not empty after all: what is there stays, and the failure says why the run ended.
            }
        }
    }
    UntilWritten(const UntilWritten &) = delete;
    UntilWritten &operator=(const UntilWritten &) = delete;

private:
    const Folder &m_holding;
    std::optional<BatchFolder> *m_made;
    int m_failures; // under way as it was made
};

// A run's end as its outcome says it, whatever it was: a failure too, once everything the run
// holds of the host and the system is let go, so that every host says it in its own words.
// `sofar` is what the run has done by the time it fails.
template <typename Run>
BatchOutcome outcomeOf(BatchOutcome &sofar, Run run)
{
    const auto started = std::chrono::steady_clock::now();
    try {
        sofar = run();
    } catch (const DriveLies &lie) {
        sofar.kind = BatchOutcome::DriveLies;
        sofar.reason = lie.what();
    } catch (const BatchError &failure) {
        sofar.kind = BatchOutcome::Failed;
        sofar.reason = failure.what();
    } catch (const std::exception &failure) {
        sofar.kind = BatchOutcome::Failed;
        sofar.reason = describeFailure("Cannot go on with the run", failure);
    }
    sofar.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (sofar.bytesWritten == 0)
        sofar.bytesWritten = std::uint64_t(sofar.whole) * TestImage::kFileSize;
    return sofar;
}

} // namespace

std::string describeInterruption(const BatchOutcome &outcome)
{
    const std::string said = "interrupted after " + std::to_string(outcome.whole) + " of " + std::to_string(outcome.count) + " files";
    if (outcome.cut.empty())
        return said + "; no file is cut short";
    return said + "; " + namesOfFiles(outcome.folder, outcome.cut) + (outcome.cut.size() == 1 ? " is cut short" : " are cut short");
}

RunMark nextRunOfFill(std::uint64_t fit, int place)
{
    const std::uint64_t most = TestImage::kMostSerial;
    if (fit < most)
        return {int(fit), place, false};
    return {int(fit >= 2 * most ? most : fit - fit / 2), place, true};
}

BatchEnvironment BatchEnvironment::forThisProgram(std::function<std::string()> timeOfDay)
{
    return {programFolderPath(), std::move(timeOfDay), FreeDiskMegabytes};
}

namespace {

// What a run reads back proves something of the drive only where the reads reach it: said before
// the first file, so that a user who cannot check the drive this way need not wait for the end.
void sayWhetherReadingsPassTheCache(BatchHost &host, const Folder &folder)
{
    if (!dropDeviceCache(folder))
        host.readingThroughCache();
}

BatchOutcome writeBatch(BatchHost &host, const BatchEnvironment &environment, int count, std::optional<ReadBack> &readBack)
{
    // Held up to the run's end, not through what a host says of it: a signal while a window's box
    // waits ends the program.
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
            return {.kind = BatchOutcome::Interrupted, .signal = signal};
        return {.kind = BatchOutcome::NoFolderFree};
    }
    const UntilWritten untilWritten(environment, programFolder, made);
    const Folder &folder = prepared(environment, made->folder);

    const std::int32_t free = environment.freeDiskMegabytes(programFolder);
    // In 64 bits: with 32, a huge count would wrap and pass.
    if (kMegabytesPerImage * count > free - kReservedMegabytes) {
        const std::string kept = environment.keepRefusedFolder ? folder.path() : std::string();
        if (!environment.keepRefusedFolder)
            removeEmpty(programFolder, made);
        if (const int signal = stopNoting())
            return {.kind = BatchOutcome::Interrupted, .folder = kept, .count = count, .signal = signal};
        return {.kind = BatchOutcome::NotEnoughRoom, .folder = kept, .count = count, .freeMegabytes = free};
    }

    host.progressStart(count);
    Undo progress([&host] { host.progressHide(); });
    // The rule above judged the run as a whole, once; the volume is looked at again before each file.
    Reserve reserve(folder, kReservedMegabytes * kMegabyte);
    const RunId run = runOf(environment.seed, {count, 0, false});
    // Read back as it is written, as a fill's (see fill below).
    readBack.emplace(freeSpace(programFolder).size, environment.writers);
    sayWhetherReadingsPassTheCache(host, folder);
    readBack->nextFolder(run, count);
    const WriteResult written = writeNumberedFiles(folder, 1, count, environment.writers, run, reportingTo(host), &reserve, &*readBack);
    endRun(environment, folder, written, run.seed, 0, programFolder, *readBack);

    const int signal = stopNoting();
    busy.now();
    progress.now();
    if (signal != 0)
        return {.kind = BatchOutcome::Interrupted, .folder = folder.path(), .count = count, .whole = written.whole, .cut = written.cut, .signal = signal};
    if (written.full) {
        // What was written stays, whole; a folder left empty goes as a refused run's does. The
        // reserve looks at the volume through the folder: before it goes.
        const std::int32_t freeNow = megabytesFromBytes(reserve.freeNow());
        std::string kept = folder.path();
        if (written.whole == 0 && !environment.keepRefusedFolder) {
            kept.clear();
            removeEmpty(programFolder, made);
        }
        return {.kind = BatchOutcome::StoppedByReserve, .folder = kept, .count = count, .whole = written.whole, .freeMegabytes = freeNow};
    }
    return {.kind = BatchOutcome::Written, .folder = folder.path(), .count = count, .whole = count, .started = start,
            .ended = environment.timeOfDay()};
}

// A fill as fillVolume() says, adding to `filled` as each run ends.
BatchOutcome fill(BatchHost &host, const BatchEnvironment &environment, std::int64_t leaveMegabytes,
                  const std::function<void(const std::string &folder)> &folderWritten, BatchOutcome &filled, std::optional<ReadBack> &readBack)
{
    const Interruption interruption;
    host.busyOn();
    Undo busy([&host] { host.busyOff(); });
    const Folder target = Folder::open(environment.programFolder);
    Reserve reserve(target, std::uint64_t(leaveMegabytes) * kMegabyte);
    // Any drive a run writes to may be one that keeps less than it says, and a fill is how a drive
    // is tested: what is written is read back as it goes, beside the writers, for a few per cent of
    // the run's time (docs/design-notes.md, "Every run reads back as it writes").
    readBack.emplace(freeSpace(target).size, environment.writers);
    sayWhetherReadingsPassTheCache(host, target);
    std::uint32_t seed = environment.seed; // a run's own, so that no two runs' files are alike
    int place = 0;
    // The last unique run written, while its mark says another follows it.
    struct Followed
    {
        BatchFolder made;
        std::vector<FileIdentity> files;
        RunMark mark;
    };
    std::optional<Followed> followed;
    while (!Interruption::caught()) {
        const RunMark mark = nextRunOfFill(reserve.filesThatFit(), place);
        const int count = mark.count;
        if (count == 0)
            break;
        std::optional<BatchFolder> made = createBatchFolder(target);
        if (!made)
            return {.kind = BatchOutcome::NoFolderFree, .folder = filled.folder, .whole = filled.whole, .folders = filled.folders};
        const UntilWritten untilWritten(environment, target, made);
        const Folder &folder = prepared(environment, made->folder);
        host.progressStart(count);
        WriteResult written;
        {
            Undo progress([&host] { host.progressHide(); });
            readBack->nextFolder(runOf(seed, mark), count);
            written = writeNumberedFiles(folder, 1, count, environment.writers, runOf(seed, mark), reportingTo(host), &reserve, &*readBack);
        }
        if (written.whole == 0 && written.cut.empty() && written.full) {
            // Another writer took the room meanwhile: no empty folder is left behind.
            removeEmpty(target, made);
            break;
        }
        endRun(environment, folder, written, seed, place, target, *readBack);
        filled.folder = folder.path();
        filled.whole += written.whole;
        ++filled.folders;
        folderWritten(filled.folder);
        if (const int signal = Interruption::caught())
            return {.kind = BatchOutcome::Interrupted, .folder = filled.folder, .count = count, .whole = written.whole, .cut = written.cut,
                    .signal = signal, .folders = filled.folders, .bytesWritten = std::uint64_t(filled.whole) * TestImage::kFileSize};
        followed.reset(); // this run followed it, as its mark said
        if (written.full)
            break;
        if (seed != 0 && mark.followed)
            followed = Followed{std::move(*made), std::move(written.made), mark};
        if (seed != 0)
            ++seed;
        place = mark.followed ? place + 1 : 0;
    }
    if (const int signal = Interruption::caught())
        return {.kind = BatchOutcome::Interrupted, .signal = signal, .folders = filled.folders,
                .bytesWritten = std::uint64_t(filled.whole) * TestImage::kFileSize};
    // The room its mark counted on went to another program: it is the last after all.
    if (followed)
        markAgain(followed->made.folder, followed->files, followed->mark.count, {followed->mark.count, followed->mark.place, false});
    filled.freeBytes = reserve.freeNow();
    return filled;
}

} // namespace

namespace {

// A lie may be found in the middle of a run: what the reading said was written is what was.
BatchOutcome sayingWhatWasWritten(BatchOutcome outcome, const std::optional<ReadBack> &readBack)
{
    if (outcome.kind == BatchOutcome::DriveLies && readBack)
        outcome.bytesWritten = readBack->written();
    outcome.throughCache = readBack && readBack->throughCache();
    return outcome;
}

} // namespace

BatchOutcome runBatch(BatchHost &host, const BatchEnvironment &environment, int count)
{
    BatchOutcome sofar;
    std::optional<ReadBack> readBack;
    return sayingWhatWasWritten(outcomeOf(sofar, [&] { return writeBatch(host, environment, count, readBack); }), readBack);
}

BatchOutcome fillVolume(BatchHost &host, const BatchEnvironment &environment, std::int64_t leaveMegabytes,
                        const std::function<void(const std::string &folder)> &folderWritten)
{
    BatchOutcome filled;
    std::optional<ReadBack> readBack;
    return sayingWhatWasWritten(outcomeOf(filled, [&] { return fill(host, environment, leaveMegabytes, folderWritten, filled, readBack); }),
                                readBack);
}
