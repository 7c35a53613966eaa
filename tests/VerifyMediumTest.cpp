#include "QtPrinters.h"
#include "VerifyFixture.h"

#include "ScratchVolume.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kFileSize = 2116854;

class Medium : public VerifyTest, public testing::WithParamInterface<ScratchVolume::Kind>
{
};

// Right after a run most of its bytes are still in memory: the check must read them from the
// device (ext4 takes direct reads), and where a filesystem refuses those (tmpfs) it still checks.
TEST_P(Medium, IsWhatTheCheckReads)
{
    // Past the 500 MB a run keeps free.
    ScratchVolume volume(GetParam(), QString::fromStdString(program.path()), 640 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    const auto readFromStorage = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        EXPECT_TRUE(io.open(QIODevice::ReadOnly));
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("read_bytes: "))
                return line.mid(12).toLongLong();
        return -1LL;
    };
    write(10);
    const long long before = readFromStorage();
    const VerifyReport report = verify();
    EXPECT_TRUE(report.allWhole()) << (report.faults.empty() ? "" : report.faults.front());
    if (GetParam() == ScratchVolume::Ext4)
        EXPECT_GE(std::uint64_t(readFromStorage() - before), 10 * kFileSize) << "the check read memory, not the device";
}

INSTANTIATE_TEST_SUITE_P(Volumes, Medium, kEachScratchVolume, scratchVolumeName);

} // namespace
