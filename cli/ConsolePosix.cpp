#include "Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

std::vector<std::string> commandArguments(int argc, char **argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

int guardStandardOutput()
{
    if (::fcntl(STDOUT_FILENO, F_GETFD) >= 0 || errno != EBADF)
        return 0;
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0 && nothing != STDOUT_FILENO) {
        ::dup2(nothing, STDOUT_FILENO);
        ::close(nothing);
    }
    return EBADF;
}

bool writeText(std::FILE *stream, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool showsEscapes(std::FILE *)
{
    return true;
}

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

int terminalColumns(std::FILE *stream)
{
    winsize size {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}
