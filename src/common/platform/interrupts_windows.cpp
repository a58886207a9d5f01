// Windows: console control events (SetConsoleCtrlHandler) stand for the signals. The system
// calls the handler on a thread of its own, not in a signal context, so the queue form may use
// a mutex. Written against the documented Win32 API and compiled with MinGW-w64; not run here
// (Wine delivers console events only to programs in its own console), see docs/porting.md.
#include "common/platform/interrupts.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <windows.h>

namespace quillark::platform {

namespace {

StopSource* g_stop = nullptr;
std::atomic<int> g_first { 0 };

std::mutex g_queueLock;
std::deque<int> g_queue;

int signal_of(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return INTERRUPT;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return TERMINATE;
    default:
        return 0;
    }
}

// For the closing events the system ends the process as soon as the handler returns (and
// after about 5 s at the latest): the handler waits, so the program can end its work first.
// Its own end then ends this thread too.
BOOL finish(DWORD event)
{
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

BOOL WINAPI on_stop_event(DWORD event)
{
    const int sig = signal_of(event);
    if (sig == 0)
        return FALSE;
    if (g_first.exchange(sig) != 0)
        std::_Exit(128 + sig);
    if (g_stop)
        g_stop->request_stop();
    return finish(event);
}

BOOL WINAPI on_queued_event(DWORD event)
{
    const int sig = signal_of(event);
    if (sig == 0)
        return FALSE;
    {
        std::lock_guard lock(g_queueLock);
        g_queue.push_back(sig);
    }
    return finish(event);
}

} // namespace

void stop_on_interrupt(StopSource* stop)
{
    g_stop = stop;
    g_first.store(0);
    SetConsoleCtrlHandler(on_stop_event, TRUE);
}

int interrupt_signal()
{
    return g_first.load();
}

void queue_interrupts()
{
    SetConsoleCtrlHandler(on_queued_event, TRUE);
}

int take_interrupt()
{
    std::lock_guard lock(g_queueLock);
    if (g_queue.empty())
        return 0;
    const int sig = g_queue.front();
    g_queue.pop_front();
    return sig;
}

void ignore_broken_pipe()
{
    // Windows has no SIGPIPE: a write to a closed pipe already fails (ERROR_NO_DATA, EPIPE in
    // the C run-time).
}

} // namespace quillark::platform
