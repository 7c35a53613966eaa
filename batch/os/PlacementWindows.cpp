#include "Placement.h"

#include "WindowsCalls.h"
#include "WindowsPath.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

std::optional<std::vector<Extent>> placementOf(const Folder &folder, const std::string &name)
{
    const std::wstring path = systemPath(folder.path() + name);
    wchar_t root[MAX_PATH + 8];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetVolumePathNameW(path.c_str(), root, MAX_PATH + 8) ||
        !::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return std::nullopt;
    const std::uint64_t cluster = std::uint64_t(sectorsPerCluster) * bytesPerSector;
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return std::nullopt;
    // Cluster numbers count from the start of the volume's data: offsets on the device but for where
    // the volume begins, the same for every file, which is all that comparing them needs.
    std::vector<Extent> placement;
    STARTING_VCN_INPUT_BUFFER from{};
    std::vector<unsigned char> answer(sizeof(RETRIEVAL_POINTERS_BUFFER) + 63 * 2 * sizeof(LARGE_INTEGER));
    for (;;) {
        DWORD got = 0;
        const BOOL whole = ::DeviceIoControl(file.get(), FSCTL_GET_RETRIEVAL_POINTERS, &from, sizeof from, answer.data(), DWORD(answer.size()),
                                             &got, nullptr);
        if (!whole && ::GetLastError() != ERROR_MORE_DATA)
            return std::nullopt;
        const auto *runs = reinterpret_cast<const RETRIEVAL_POINTERS_BUFFER *>(answer.data());
        std::int64_t vcn = runs->StartingVcn.QuadPart;
        for (DWORD index = 0; index < runs->ExtentCount; ++index) {
            const std::int64_t next = runs->Extents[index].NextVcn.QuadPart;
            const std::int64_t lcn = runs->Extents[index].Lcn.QuadPart;
            if (lcn >= 0) // -1: a run of a sparse or compressed file that lies nowhere
                placement.push_back({std::uint64_t(vcn) * cluster, std::uint64_t(lcn) * cluster, std::uint64_t(next - vcn) * cluster});
            vcn = next;
        }
        if (whole || runs->ExtentCount == 0)
            return placement;
        from.StartingVcn.QuadPart = vcn;
    }
}
