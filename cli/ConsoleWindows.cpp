#include "Console.h"

#include "WindowsText.h"

#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>

namespace {

HANDLE consoleOf(std::FILE *stream)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

} // namespace

std::vector<std::string> commandArguments(int argc, char **argv)
{
    int count = 0;
    LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8FromWide(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

int guardStandardOutput()
{
    // Texts are UTF-8; a console shows them as such once told so, and is given back its own
    // code page as the program ends. Lines end as on Linux, so that a script reads the same bytes
    // on both.
    static const UINT before = ::GetConsoleOutputCP();
    if (before != 0 && before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(before); });
    for (std::FILE *stream : {stdout, stderr}) {
        ::_setmode(::_fileno(stream), _O_BINARY);
        DWORD mode = 0;
        if (::GetConsoleMode(consoleOf(stream), &mode))
            ::SetConsoleMode(consoleOf(stream), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    if (::_fileno(stdout) < 0 || ::_get_osfhandle(::_fileno(stdout)) == -1 || consoleOf(stdout) == nullptr) {
        (void)std::freopen("NUL", "w", stdout);
        return EBADF;
    }
    return 0;
}

bool isTerminal(std::FILE *stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(consoleOf(stream), &mode) != 0;
}

int terminalColumns(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (::GetConsoleScreenBufferInfo(consoleOf(stream), &info) && info.srWindow.Right >= info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}
