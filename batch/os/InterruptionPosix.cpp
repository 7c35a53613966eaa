#include "Interruption.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_caught{0};
int g_depth = 0; // guards are made and ended on one thread, the one that starts runs
struct sigaction g_before[std::size(kSignals)];

void note(int signal)
{
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
}

} // namespace

Interruption::Interruption()
{
    if (g_depth++ > 0)
        return;
    g_caught = 0;
    struct sigaction noting {};
    noting.sa_handler = note;
    sigemptyset(&noting.sa_mask);
    // No SA_RESTART: a write waiting on a stalled volume returns, and its writer can cut the file.
    noting.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &noting, &g_before[i]);
}

Interruption::~Interruption()
{
    if (--g_depth > 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_before[i], nullptr);
    g_caught = 0;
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
