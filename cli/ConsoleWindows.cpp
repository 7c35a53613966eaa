#include "Console.h"

#include "CodePageText.h"
#include "WindowsText.h"

#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cwchar>
#include <fcntl.h>

namespace {

// Whether the console behind standard output (1) and standard error (2) took virtual-terminal
// mode; an older console shows "\033[K" as "<-[K".
bool g_escapes[3] = {};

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
    for (int i = 0; i < count; ++i) {
        // "/?" is how one asks any Windows program for its help.
        const bool asksHelp = i > 0 && std::wcscmp(wide[i], L"/?") == 0;
        arguments.push_back(asksHelp ? "--help" : utf8FromWide(wide[i], std::wcslen(wide[i])));
    }
    ::LocalFree(wide);
    return arguments;
}

int guardStandardOutput()
{
    // Lines end as on Linux: cmd, PowerShell and every script language read them so.
    for (std::FILE *stream : {stdout, stderr}) {
        ::_setmode(::_fileno(stream), _O_BINARY);
        DWORD mode = 0;
        if (::GetConsoleMode(consoleOf(stream), &mode))
            g_escapes[::_fileno(stream)] = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
                                           ::SetConsoleMode(consoleOf(stream), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    if (::_fileno(stdout) < 0 || ::_get_osfhandle(::_fileno(stdout)) == -1 || consoleOf(stdout) == nullptr) {
        (void)std::freopen("NUL", "w", stdout);
        return EBADF;
    }
    return 0;
}

bool writeText(std::FILE *stream, const std::string &text)
{
    const HANDLE console = consoleOf(stream);
    DWORD mode = 0;
    if (!::GetConsoleMode(console, &mode)) {
        const std::string bytes = textInCodePage(text, outputCodePage());
        return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    }
    // The C library hands a console its bytes one at a time, and a console given part of a
    // character shows a replacement for each part; UTF-16 is shown whole whatever the code page.
    const std::wstring wide = wideFromUtf8(text);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        if (!::WriteConsoleW(console, wide.data() + done, DWORD(std::min<std::size_t>(wide.size() - done, 1 << 14)), &written, nullptr) ||
            written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

bool isTerminal(std::FILE *stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(consoleOf(stream), &mode) != 0;
}

bool showsEscapes(std::FILE *stream)
{
    const int descriptor = ::_fileno(stream);
    return descriptor >= 0 && descriptor < int(std::size(g_escapes)) && g_escapes[descriptor];
}

int terminalColumns(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (::GetConsoleScreenBufferInfo(consoleOf(stream), &info) && info.srWindow.Right >= info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}
