#include "common/platform/interrupts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace quillark::platform;

namespace {

// Each case runs in a child process of its own: handlers and signal masks are process-wide.
// The child ends with 0 when every check held, with 1 when one failed, and by the helper's own
// exit otherwise.
[[noreturn]] void child_result(bool ok)
{
    std::_Exit(ok ? 0 : 1);
}

struct TwoInterrupts {
    int first;
    int second;
};

class StopOnInterrupt : public testing::TestWithParam<TwoInterrupts> { };

TEST_P(StopOnInterrupt, FirstAsksForTheStopSecondEndsTheProgram)
{
    const TwoInterrupts p = GetParam();
    EXPECT_EXIT(
        {
            quillark::StopSource stop;
            stop_on_interrupt(&stop);
            bool ok = interrupt_signal() == 0 && !stop.stop_requested();
            std::raise(p.first);
            ok = ok && stop.stop_requested() && interrupt_signal() == p.first;
            if (!ok)
                child_result(false);
            std::raise(p.second);
            child_result(false); // still running after the second interrupt
        },
        testing::ExitedWithCode(128 + p.second), "");
}

INSTANTIATE_TEST_SUITE_P(Interrupts, StopOnInterrupt,
    testing::Values(TwoInterrupts { INTERRUPT, INTERRUPT }, TwoInterrupts { TERMINATE, INTERRUPT },
        TwoInterrupts { INTERRUPT, TERMINATE }));

TEST(StopOnInterruptWithoutFlag, RemembersTheInterruptAlone)
{
    EXPECT_EXIT(
        {
            stop_on_interrupt(nullptr);
            std::raise(TERMINATE);
            child_result(interrupt_signal() == TERMINATE);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QueueInterrupts, EveryThreadLeavesThemToTheMainLoop)
{
    EXPECT_EXIT(
        {
            queue_interrupts();
            bool ok = take_interrupt() == 0;
            // Sent to the process from a thread started afterwards: with the thread's mask
            // missing, the default action would end the process here.
            std::thread([] { ::kill(::getpid(), TERMINATE); }).join();
            ok = ok && take_interrupt() == TERMINATE && take_interrupt() == 0;
            std::raise(HANG_UP);
            ok = ok && take_interrupt() == HANG_UP;
            std::raise(INTERRUPT);
            ok = ok && take_interrupt() == INTERRUPT && take_interrupt() == 0;
            child_result(ok);
        },
        testing::ExitedWithCode(0), "");
}

TEST(IgnoreBrokenPipe, AWriteToAClosedPipeFails)
{
    EXPECT_EXIT(
        {
            ignore_broken_pipe();
            int fds[2];
            if (::pipe(fds) != 0)
                child_result(false);
            ::close(fds[0]);
            const bool ok = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
            child_result(ok);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
