#include "FreeSpace.h"

#include "BatchError.h"
#include "WindowsCalls.h"
#include "WindowsPath.h"

#include <windows.h>

#include <iterator>

VolumeSpace freeSpace(const Folder &folder)
{
    const std::wstring path = systemPath(folder.path());
    ULARGE_INTEGER available {}, total {};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr))
        throw failure("Cannot read the free space of", folder.path());
    // In the volume's clusters, the unit it gives files room in, where the volume tells them.
    wchar_t root[MAX_PATH + 8];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (::GetVolumePathNameW(path.c_str(), root, DWORD(std::size(root))) &&
        ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) && sectorsPerCluster > 0 &&
        bytesPerSector > 0) {
        const std::uint64_t cluster = std::uint64_t(sectorsPerCluster) * bytesPerSector;
        return {available.QuadPart / cluster, cluster, false, total.QuadPart};
    }
    return {available.QuadPart, 1, false, total.QuadPart};
}
