#include "Verify.h"

#include "BatchError.h"
#include "FileCheck.h"
#include "Folder.h"
#include "TestImage.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// The serial a run would have written as name, or 0 for a name no run writes.
int serialOf(const Folder::Entry &entry)
{
    return entry.isFile ? TestImage::serialOf(entry.name) : 0;
}

} // namespace

QString VerifyReport::summary() const
{
    return QStringLiteral("%1 files checked: %2 whole, %3 faulty, %4 missing, %5 other entries, highest serial %6")
        .arg(checked)
        .arg(whole)
        .arg(checked - whole)
        .arg(missing)
        .arg(strangers)
        .arg(highest > 0 ? QString::number(highest).rightJustified(4, QLatin1Char('0')) : QStringLiteral("none"));
}

VerifyReport verifyFolder(const Folder &folder, int readers, int count)
{
    // A check right after a run or a copy proves what the disk holds, not what memory still does.
    folder.writeOut();
    VerifyReport report;
    std::map<QByteArray, QString> faults; // by name, so that lines come in the order of the names
    std::map<int, QByteArray> files;
    for (const Folder::Entry &entry : folder.entries()) {
        const int serial = serialOf(entry);
        if (serial == 0) {
            faults.emplace(entry.name, QStringLiteral("not a file a run writes"));
            ++report.strangers;
        } else if (count > 0 && serial > count) {
            faults.emplace(entry.name, QStringLiteral("not one of the %1 files of the run").arg(count));
            ++report.strangers;
        } else {
            files.emplace(serial, entry.name);
        }
    }
    report.highest = files.empty() ? 0 : files.rbegin()->first;
    for (int serial = 1; serial <= (count > 0 ? count : report.highest); ++serial) {
        if (!files.count(serial)) {
            faults.emplace(TestImage::fileName(serial), QStringLiteral("missing"));
            ++report.missing;
        }
    }

    const std::vector<std::pair<int, QByteArray>> queue(files.begin(), files.end());
    std::vector<QString> found(queue.size());
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < std::clamp(readers, 1, std::max<int>(int(queue.size()), 1)); ++i) {
            threads.emplace_back([&] {
                FileCheck check;
                // Room for a whole file and a byte more, in the whole blocks that reads past memory take.
                const std::size_t capacity = (check.fileSize() + Folder::kReadAlignment) / Folder::kReadAlignment * Folder::kReadAlignment;
                const Pages buffer = allocatePages(capacity);
                for (std::size_t at; (at = next++) < queue.size();) {
                    try {
                        const quint64 size = folder.readFile(queue[at].second, buffer.get(), capacity);
                        found[at] = check.check(queue[at].first, buffer.get(), size);
                    } catch (const BatchError &error) {
                        found[at] = QString::fromUtf8(error.what());
                    }
                }
            });
        }
    }
    for (std::size_t at = 0; at < queue.size(); ++at)
        if (!found[at].isEmpty())
            faults.emplace(queue[at].second, found[at]);

    report.checked = int(queue.size());
    report.whole = report.checked - int(std::count_if(found.begin(), found.end(), [](const QString &f) { return !f.isEmpty(); }));
    for (const auto &[name, fault] : faults)
        report.faults << displayPath(name) + QStringLiteral(": ") + fault;
    return report;
}
