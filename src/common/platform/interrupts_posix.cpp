#include "common/platform/interrupts.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

namespace quillark::platform {

static_assert(INTERRUPT == SIGINT && TERMINATE == SIGTERM && HANG_UP == SIGHUP && BROKEN_PIPE == SIGPIPE);

namespace {

StopSource* g_stop = nullptr;
std::atomic<int> g_first { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int sig)
{
    if (g_first.exchange(sig) != 0)
        std::_Exit(128 + sig);
    if (g_stop)
        g_stop->request_stop();
}

sigset_t queued_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void stop_on_interrupt(StopSource* stop)
{
    g_stop = stop;
    g_first.store(0);
    struct sigaction sa { };
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int interrupt_signal()
{
    return g_first.load();
}

void queue_interrupts()
{
    const sigset_t set = queued_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int take_interrupt()
{
    const sigset_t set = queued_signals();
    const timespec zero { 0, 0 };
    const int sig = ::sigtimedwait(&set, nullptr, &zero);
    return sig > 0 ? sig : 0;
}

void ignore_broken_pipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace quillark::platform
