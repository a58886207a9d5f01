#pragma once
// Interrupts of the command-line programs: Ctrl-C, a request to end (SIGTERM; on Windows
// Ctrl-Break, closing the console, logging off or shutting down) and, for the station, a hang-up.
// Every program takes them through one of the two forms below; interrupts_posix.cpp and
// interrupts_windows.cpp implement them. Interrupts are named by their POSIX signal numbers on
// every system, so exit statuses (128 + the number) read the same everywhere.
#include "common/stop.h"

#include <atomic>

namespace quillark::platform {

inline constexpr int INTERRUPT = 2; // SIGINT
inline constexpr int TERMINATE = 15; // SIGTERM
inline constexpr int HANG_UP = 1; // SIGHUP (POSIX systems only)
inline constexpr int BROKEN_PIPE = 13; // SIGPIPE: the status of a program whose reader went away

// The handler form: the first interrupt requests `stop` (when given) and is remembered; a second
// one ends the program at once, with status 128 + its number. The handler touches lock-free
// atomics only (a StopSource is one).
void stop_on_interrupt(StopSource* stop);
// The first interrupt's number since stop_on_interrupt, 0 while there was none.
int interrupt_signal();

// The queue form, for a main loop that looks for interrupts itself: no handler runs; each
// interrupt (hang-ups too) waits until take_interrupt takes it (POSIX systems keep one of
// each kind, not a count). Call before any thread starts:
// threads inherit what this sets.
void queue_interrupts();
// A waiting interrupt's number, or 0 when none waits. Never blocks.
int take_interrupt();

// A write to a closed pipe then fails with EPIPE instead of ending the program (SIGPIPE).
void ignore_broken_pipe();

} // namespace quillark::platform
