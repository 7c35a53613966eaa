// What a person sees in another program's console: the text on its screen.
//   console_text PROGRAM   attaches to the console of the process started from PROGRAM (its full
//                          Windows path) and prints each row of its screen as UTF-8, blanks at
//                          the end taken away, the empty rows at the bottom left out; exits 1
//                          when no such process runs, or its console cannot be reached.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>

namespace {

DWORD processOf(const std::wstring &program)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
        const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t path[MAX_PATH * 4];
        DWORD length = DWORD(std::size(path));
        if (::QueryFullProcessImageNameW(process, 0, path, &length) && ::_wcsicmp(path, program.c_str()) == 0)
            found = entry.th32ProcessID;
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return found;
}

std::string utf8(const std::wstring &text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fprintf(stderr, "usage: console_text PROGRAM\n");
        return 64;
    }
    const std::wstring program = argv[1];
    ::LocalFree(argv);
    const DWORD process = processOf(program);
    // Standard output stays the pipe the script reads; only the console is exchanged.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::FreeConsole();
    if (process == 0 || !::AttachConsole(process)) {
        std::fprintf(stderr, "console_text: no console of %s (error %lu)\n", utf8(program).c_str(), ::GetLastError());
        return 1;
    }
    const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info)) {
        std::fprintf(stderr, "console_text: cannot read the console of %s (error %lu)\n", utf8(program).c_str(), ::GetLastError());
        return 1;
    }
    std::string text, blankRows;
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        std::wstring line(std::size_t(info.dwSize.X), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen, line.data(), DWORD(line.size()), COORD{0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        if (line.empty()) {
            blankRows += '\n';
            continue;
        }
        text += blankRows + utf8(line) + '\n';
        blankRows.clear();
    }
    DWORD written = 0;
    return ::WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size() ? 0 : 1;
}
