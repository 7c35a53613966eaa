#include "Interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_caught{0};
// The signal an interrupted run, now over, ends the program with, once its host has said what it left.
std::atomic<int> g_ending{0};
int g_depth = 0; // guards are made and ended on one thread, the one that starts runs
bool g_noting = false;
struct sigaction g_before[std::size(kSignals)];

// As the signal would have ended it had nobody caught it, so that a shell, xargs or Python sees it.
void endBy(int signal)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void note(int signal, siginfo_t *info, void *)
{
    // Asked again: no more waiting for files to be cut or to reach the medium. The first signal
    // still decides how the program ends.
    if (const int ending = g_ending.load())
        endBy(ending);
    int first = 0;
    if (g_caught.compare_exchange_strong(first, signal))
        return;
    if (info->si_code != SI_TKILL || info->si_pid != ::getpid()) // not the run waking a writer (see wake)
        endBy(first);
}

void restore()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_before[i], nullptr);
    g_noting = false;
}

} // namespace

Interruption::Interruption()
{
    if (g_depth++ > 0)
        return;
    g_caught = 0;
    g_ending = 0;
    if (g_noting)
        return; // still in place after an interrupted run whose host went on
    struct sigaction noting {};
    noting.sa_sigaction = note;
    // One at a time: signals that come together are noted in the order they are taken, where
    // otherwise the later one's handler would run inside the earlier one's, before it.
    sigemptyset(&noting.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&noting.sa_mask, signal);
    // No SA_RESTART: a write waiting on a stalled volume returns, and its writer can cut the file.
    noting.sa_flags = SA_SIGINFO;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &g_before[i]);
        // A signal ignored at start (nohup, a background job of a script) stays ignored.
        if (g_before[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &noting, nullptr);
    }
    g_noting = true;
}

Interruption::~Interruption()
{
    if (--g_depth > 0)
        return;
    const int signal = g_caught.exchange(0);
    if (signal == 0) {
        restore();
        return;
    }
    // The handlers stay until end(): a signal meanwhile ends the program as the first one asked.
    g_ending = signal;
}

int Interruption::caught()
{
    return g_caught.load(std::memory_order_relaxed);
}

void Interruption::wake(std::jthread &thread)
{
    if (const int signal = caught(); signal != 0 && thread.joinable())
        ::pthread_kill(thread.native_handle(), signal);
}

int Interruption::end(int signal)
{
    endBy(signal);
    restore(); // only a signal blocked or ignored by whoever started the program comes back here
    return 128 + signal;
}
