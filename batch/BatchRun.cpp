#include "BatchRun.h"

#include "BatchError.h"
#include "Folder.h"
#include "FreeDiskMegabytes.h"
#include "TimeOfDay.h"

#include <optional>
#include <utility>

namespace {

const QString kCaption = QStringLiteral("どうでもいいけど");
constexpr int kFolderNumbers = 1000;
constexpr qint64 kReservedMegabytes = 500;
constexpr qint64 kMegabytesPerImage = 2;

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

// The lowest kuzuNNN that is not a directory yet, created; nullopt when all are taken.
std::optional<Folder> createBatchFolder(const Folder &programFolder)
{
    for (int number = 0; number < kFolderNumbers; ++number) {
        const QByteArray candidate = "kuzu" + QByteArray::number(number).rightJustified(3, '0');
        if (programFolder.holdsFolder(candidate))
            continue;
        // Creating refuses any name that exists, so a file or link found here (or planted
        // since the check) stops the run before anything is written through it.
        return programFolder.makeFolder(candidate);
    }
    return std::nullopt;
}

} // namespace

int imageCountValue(const QString &text)
{
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok)
        throw BatchError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return count;
}

BatchEnvironment BatchEnvironment::forThisProgram()
{
    return {programFolderPath(), currentTimeOfDay, FreeDiskMegabytes};
}

BatchOutcome runBatch(BatchHost &host, const BatchEnvironment &environment)
{
    const QString start = environment.timeOfDay();
    host.busyOn();
    Undo busy([&host] { host.busyOff(); });

    const Folder programFolder = Folder::open(environment.programFolder);
    const std::optional<Folder> folder = createBatchFolder(programFolder);
    if (!folder) {
        busy.now();
        host.showMessage(QStringLiteral("とりあえず作りすぎた無駄フォルダ削除してくれ"), kCaption);
        return {BatchOutcome::NoFolderFree, {}};
    }

    const int count = imageCountValue(host.readImageCount());
    const qint32 free = environment.freeDiskMegabytes(programFolder);
    // In 64 bits: with 32, a huge count typed into the display would wrap and pass.
    if (kMegabytesPerImage * count > free - kReservedMegabytes) {
        busy.now();
        host.showMessage(QStringLiteral("2MBX%1枚なんて無茶だ、やめろ").arg(count),
                         QStringLiteral("ハードディスクの残%1MB").arg(free));
        return {BatchOutcome::NotEnoughRoom, folder->path()};
    }

    host.progressStart(imageCountValue(host.readImageCount()));
    Undo progress([&host] { host.progressHide(); });
    writeNumberedFiles(*folder, count, environment.writers, [&host] { host.progressStep(); });

    busy.now();
    progress.now();
    host.showMessage(start + QStringLiteral(" - ") + environment.timeOfDay(), kCaption);
    return {BatchOutcome::Written, folder->path()};
}
