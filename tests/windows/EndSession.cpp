// What Windows does to a program's windows when the user logs off: asks each top-level window of
// the given class (WM_QUERYENDSESSION), then tells it the session ends (WM_ENDSESSION).
//   end_session CLASS   waits up to 30 s for such a window; says "ended" once the window has
//                       answered the second message, or "gone" once its process ended first.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: end_session CLASS\n");
        return 64;
    }
    ::_setmode(::_fileno(stdout), _O_BINARY); // lines end as the script reading them expects
    const std::wstring kind(argv[1], argv[1] + std::string(argv[1]).size());
    HWND window = nullptr;
    for (int tries = 0; !window && tries < 3000; ++tries) {
        window = ::FindWindowW(kind.c_str(), nullptr);
        if (!window)
            ::Sleep(10);
    }
    if (!window) {
        std::fprintf(stderr, "end_session: no window of class %s\n", argv[1]);
        return 1;
    }
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer) || !answer) {
        std::printf("refused\n");
        return 1;
    }
    const bool answered = ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer);
    std::printf(answered ? "ended\n" : "gone\n");
    return 0;
}
