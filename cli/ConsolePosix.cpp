/*
 * Backs the command line's streams with plain POSIX calls and keeps no state, so each answer is
 * asked of the descriptor afresh.
 */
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
    // Lowest first: a descriptor opened here takes the lowest number free, which is then this one.
    int closedOutput = 0;
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(standard, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int nothing = ::open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Differs only if a lower descriptor stayed closed: with 0 still free, the open for 1
        // returns 0, which is moved to 1 and freed again.
        if (nothing >= 0 && nothing != standard) {
            ::dup2(nothing, standard);
            ::close(nothing);
        }
        // Reported even though writes to the null device succeed, so that Output::finish turns a
        // finished run into kFailed.
        if (standard == STDOUT_FILENO)
            closedOutput = EBADF;
    }
    return closedOutput;
}

bool writeText(std::FILE *stream, const std::string &text)
{
    // True may mean only buffered; a full disk can first show at the fflush in Output::finish.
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
