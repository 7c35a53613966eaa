#include "Interruption.h"

#include <windows.h>
#include <pthread.h>

#include <atomic>

namespace {

// The numbers a POSIX shell would give these, so that exit codes read the same on both systems:
// Ctrl+C 130, Ctrl+Break 149, a console closed or a session ending 129.
constexpr int kInterrupt = 2;
constexpr int kBreak = 21;
constexpr int kHangUp = 1;

std::atomic<int> g_caught{0};
int g_depth = 0; // guards are made and ended on one thread, the one that starts runs
HANDLE g_ended = nullptr; // set once the last guard ends, so that a closing console waits for the cut

BOOL WINAPI note(DWORD event)
{
    const int signal = event == CTRL_C_EVENT ? kInterrupt : event == CTRL_BREAK_EVENT ? kBreak : kHangUp;
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
    // The system ends the process as soon as this returns from a close, a logoff or a shutdown:
    // it waits (the system allows 5 s) until the run has cut its files.
    if (signal == kHangUp && g_ended)
        ::WaitForSingleObject(g_ended, 4500);
    return TRUE;
}

} // namespace

Interruption::Interruption()
{
    if (g_depth++ > 0)
        return;
    g_caught = 0;
    if (!g_ended)
        g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); // kept for the process: a handler may still wait on it
    else
        ::ResetEvent(g_ended);
    ::SetConsoleCtrlHandler(note, TRUE);
}

Interruption::~Interruption()
{
    if (--g_depth > 0)
        return;
    if (g_ended)
        ::SetEvent(g_ended);
    ::SetConsoleCtrlHandler(note, FALSE);
    g_caught = 0;
}

int Interruption::caught()
{
    return g_caught.load(std::memory_order_relaxed);
}

void Interruption::wake(std::jthread &thread)
{
    // A write waiting on a stalled network volume returns ERROR_OPERATION_ABORTED, and its writer cuts.
    if (caught() != 0 && thread.joinable())
        (void)::CancelSynchronousIo(reinterpret_cast<HANDLE>(pthread_gethandle(thread.native_handle())));
}

int Interruption::end(int signal)
{
    return 128 + signal;
}
