#include "ProgramFolder.h"

#include "BatchError.h"

#include <unistd.h>

#include <cerrno>

std::string programFolderPath()
{
    // The link holds the path as bytes; decoding it, as Qt does, loses a name that is not UTF-8.
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), std::size_t(target.size()));
        if (length < 0)
            throw BatchError(describeFailure("Cannot read the program's own path from", "/proc/self/exe",
                                             errno));
        if (std::size_t(length) < target.size()) {
            target.resize(std::size_t(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    return target.substr(0, target.rfind('/') + 1);
}
