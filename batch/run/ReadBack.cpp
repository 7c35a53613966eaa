#include "ReadBack.h"

#include "DriveUnits.h"
#include "Durability.h"
#include "Folder.h"
#include "Pages.h"
#include "ReadingPastCache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kCapacity = readCapacityFor(TestImage::kFileSize);

// Fewer files than this apart, readings would cost more than a small drive's twentieth is worth.
constexpr std::uint64_t kLeastApart = 8 * TestImage::kFileSize;

} // namespace

ReadBack::ReadBack(std::uint64_t claimed) : m_buffer(allocatePages(kCapacity)), m_claimed(claimed), m_dueAt(kLeastApart)
{
}

void ReadBack::nextFolder(const RunId &run, int count)
{
    if (m_image.run() != run)
        m_image = TestImage(run);
    m_made.assign(std::size_t(std::max(count, 0)), FileIdentity{});
    m_before = written();
    m_files = 0;
    m_last = 0;
}

void ReadBack::finished(int serial, const FileIdentity &made)
{
    m_made[std::size_t(serial - 1)] = made;
    ++m_files;
    for (int last = m_last; serial > last && !m_last.compare_exchange_weak(last, serial);) {
    }
}

std::uint64_t ReadBack::written() const
{
    return m_before + std::uint64_t(m_files.load()) * TestImage::kFileSize;
}

bool ReadBack::due() const
{
    // A folder with no file finished yet has nothing to read back: its files must start first.
    return m_files > 0 && written() >= m_dueAt;
}

bool ReadBack::holds(const Folder &folder, int serial)
{
    const std::string name = TestImage::fileName(serial);
    const AtName standing = whatStandsAt(folder, name, m_made[std::size_t(serial - 1)]);
    if (standing != AtName::TheFileMade)
        return standing == AtName::SomethingElse; // a file the drive lost, or its folder, is lost
    m_image.stamp(serial);
    try {
        const std::uint64_t size = readFile(folder, name, m_buffer.get(), kCapacity);
        return size == TestImage::kFileSize && std::memcmp(m_buffer.get(), m_image.file().bytes().data(), TestImage::kFileSize) == 0;
    } catch (const BatchError &) {
        return false; // a drive past what it holds may fail a read as well as give back zeros
    }
}

void ReadBack::check(const Folder &folder)
{
    const int last = m_last;
    const std::uint64_t written = this->written();
    if (last == 0)
        return;
    // What the files read back hold in memory goes first, and only pages written out can: they are
    // written out, then, where the volume is a program reading its device, the device's cache is
    // dropped too.
    const int chosen = std::uniform_int_distribution<int>(1, last)(m_random);
    const auto pastCaches = [&] {
        for (const int serial : {1, chosen, last}) {
            try {
                writeOutFile(folder, TestImage::fileName(serial), m_made[std::size_t(serial - 1)]);
            } catch (const BatchError &) {
                // A drive past what it holds may fail to take a file, and a file someone put in its
                // place is not written out: the reading says which it was.
            }
        }
        (void)dropDeviceCache(folder);
    };
    pastCaches();
    // A file is read again before it is called lost: a drive that lies gives back the same wrong
    // bytes twice, where a filesystem program busy with other writers (fusefat beside another
    // fill) once gave back another state of it for a moment.
    for (const int serial : {1, chosen, last})
        if (!holds(folder, serial) && (pastCaches(), !holds(folder, serial)))
            throw DriveLies("The drive gave back other data than it was given after " + inDriveUnits(written) + " written: it holds about " +
                            inDriveUnits(m_checkedAt) + ", not the " + inDriveUnits(m_claimed) + " it reports");
    m_checkedAt = written;
    m_dueAt = std::max(written + written / 20, written + kLeastApart);
}
