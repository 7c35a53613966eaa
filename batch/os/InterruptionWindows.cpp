#include "Interruption.h"
#include "SessionEnd.h"

#include <windows.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The numbers a POSIX shell would give these, so that exit codes read the same on both systems:
// Ctrl+C 130, Ctrl+Break 149, a console closed or a session ending 129.
constexpr int kInterrupt = 2;
constexpr int kBreak = 21;
constexpr int kHangUp = 1;

std::atomic<int> g_caught{0};
std::atomic<bool> g_guarded{false};
int g_depth = 0; // guards are made and ended on one thread, the one that starts runs

// Notes signal when a guard lives. An ending the system carries out once the caller returns (a
// closed console, a session that ends) keeps the caller until the program has cut its files,
// printed its lines and returned from main: the system ends the process no sooner than its own
// time allows (5 s for a console), and the exit code is the program's.
BOOL noteAndHold(int signal)
{
    if (!g_guarded)
        return FALSE;
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
    if (signal == kHangUp)
        ::Sleep(INFINITE);
    return TRUE;
}

BOOL WINAPI consoleEvent(DWORD event)
{
    return noteAndHold(event == CTRL_C_EVENT ? kInterrupt : event == CTRL_BREAK_EVENT ? kBreak : kHangUp);
}

// A program that links USER32 gets no console event at logoff or shutdown: Windows asks its
// top-level windows instead. This one is hidden (a message-only window gets no such broadcast) and
// lives on a thread of its own for the rest of the process, so that it answers while the thread
// that started the run is busy with it.
LRESULT CALLBACK sessionWindow(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_ENDSESSION && w)
        (void)noteAndHold(kHangUp);
    return message == WM_QUERYENDSESSION ? TRUE : ::DefWindowProcW(window, message, w, l);
}

void watchTheSession()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            const HINSTANCE instance = ::GetModuleHandleW(nullptr);
            WNDCLASSW kind {};
            kind.lpfnWndProc = sessionWindow;
            kind.hInstance = instance;
            kind.lpszClassName = L"bmpfill session";
            if (!::RegisterClassW(&kind) ||
                !::CreateWindowExW(0, kind.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr))
                return; // without a desktop to make it on, there is no session to end either
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0)
                ::DispatchMessageW(&message);
        }).detach();
    });
}

} // namespace

void noteSessionEnd()
{
    if (!g_guarded)
        return;
    int none = 0;
    g_caught.compare_exchange_strong(none, kHangUp);
}

Interruption::Interruption()
{
    if (g_depth++ > 0)
        return;
    g_caught = 0;
    g_guarded = true;
    ::SetConsoleCtrlHandler(consoleEvent, TRUE);
    watchTheSession();
}

Interruption::~Interruption()
{
    if (--g_depth > 0)
        return;
    ::SetConsoleCtrlHandler(consoleEvent, FALSE);
    g_guarded = false;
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
