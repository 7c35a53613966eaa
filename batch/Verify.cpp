#include "Verify.h"

#include "BatchError.h"
#include "FileCheck.h"
#include "Folder.h"
#include "TestImage.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// The serial a run would have written as name, or 0 for a name no run writes.
int serialOf(const Folder::Entry &entry)
{
    static const QRegularExpression serialName(QStringLiteral("^([0-9]{4})\\.bmp$"));
    if (!entry.isFile)
        return 0;
    const QRegularExpressionMatch match = serialName.match(QString::fromLatin1(entry.name));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

QString VerifyReport::summary() const
{
    return QStringLiteral("%1 files checked: %2 whole, %3 faulty, %4 missing, %5 other entries")
        .arg(checked)
        .arg(whole)
        .arg(checked - whole)
        .arg(missing)
        .arg(strangers);
}

VerifyReport verifyFolder(const Folder &folder, int readers)
{
    VerifyReport report;
    std::map<QByteArray, QString> faults; // by name, so that lines come in the order of the names
    std::map<int, QByteArray> files;
    for (const Folder::Entry &entry : folder.entries()) {
        if (const int serial = serialOf(entry)) {
            files.emplace(serial, entry.name);
        } else {
            faults.emplace(entry.name, QStringLiteral("not a file a run writes"));
            ++report.strangers;
        }
    }
    const int highest = files.empty() ? 0 : files.rbegin()->first;
    for (int serial = 1; serial <= highest; ++serial) {
        if (!files.count(serial)) {
            faults.emplace(TestImage::fileName(serial), QStringLiteral("missing"));
            ++report.missing;
        }
    }

    const FileCheck check;
    const std::vector<std::pair<int, QByteArray>> queue(files.begin(), files.end());
    std::vector<QString> found(queue.size());
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < std::clamp(readers, 1, std::max<int>(int(queue.size()), 1)); ++i) {
            threads.emplace_back([&] {
                std::vector<unsigned char> buffer(check.fileSize());
                for (std::size_t at; (at = next++) < queue.size();) {
                    try {
                        const quint64 size = folder.readFile(queue[at].second, buffer.data(), buffer.size());
                        found[at] = check.check(buffer.data(), size);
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
