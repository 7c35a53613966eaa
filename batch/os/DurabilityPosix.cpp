#include "Durability.h"

#include "BatchError.h"
#include "PosixCalls.h"

#include <unistd.h>

void writeOutFile(const Folder &folder, const std::string &name)
{
    // A descriptor of its own: a write-out that failed is told to the first to ask after it. A
    // file a run reports whole must reach the medium also when the run is interrupted, so a call
    // broken by the signal goes on; a second signal ends the program instead (see Interruption).
    const Descriptor file(retried([&] { return ::openat(descriptor(folder.handle()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (file.get() < 0 || retried([&] { return ::fdatasync(file.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(folder.path(), name), errno));
}

void writeOutFolder(const Folder &folder)
{
    const Descriptor reading(retried([&] { return openForReading(folder.handle()); }));
    if (reading.get() < 0 || retried([&] { return ::fsync(reading.get()); }) != 0)
        throw BatchError(describeFailure("Cannot write to the medium", displayPath(folder.path(), {}), errno));
}

void writeOutVolume(const Folder &folder)
{
    const Descriptor reading(openForReading(folder.handle()));
    if (reading.get() < 0 || ::syncfs(reading.get()) != 0)
        throw BatchError(describeFailure("Cannot write out what is pending on the volume of", displayPath(folder.path(), {}), errno));
}
