// What a viewer, an indexer or an antivirus does to new files: holds each one open for reading
// as soon as it can, sharing only the right to read, so that nobody may write it meanwhile.
//   hold_open FOLDER STOP [none]   holds every file that appears in FOLDER (made later, perhaps)
//                                  until the file STOP exists, sharing reading (or with "none",
//                                  nothing); says "held NAME" on standard output for each.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "none")) {
        std::fprintf(stderr, "usage: hold_open FOLDER STOP [none]\n");
        return 64;
    }
    const DWORD share = argc == 4 ? 0 : FILE_SHARE_READ;
    const std::string folder = std::string(argv[1]) + "\\";
    std::set<std::string> held;
    std::vector<HANDLE> handles;
    while (::GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        WIN32_FIND_DATAA found {};
        const HANDLE search = ::FindFirstFileA((folder + "*.bmp").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (held.count(found.cFileName))
                    continue;
                // Refused while the writer still has it open for writing; taken at the next look.
                const HANDLE file = ::CreateFileA((folder + found.cFileName).c_str(), GENERIC_READ, share, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE)
                    continue;
                handles.push_back(file);
                held.insert(found.cFileName);
                std::printf("held %s\n", found.cFileName);
                std::fflush(stdout);
            } while (::FindNextFileA(search, &found));
            ::FindClose(search);
        }
        ::Sleep(2);
    }
    for (const HANDLE file : handles)
        ::CloseHandle(file);
    return 0;
}
