#pragma once
// What the command-line programs ask of the terminal they write to: whether a standard stream
// is one, whether it takes the escape sequences of a redrawn view (cursor up, clear to the end),
// and how wide it is. terminal_posix.cpp and terminal_windows.cpp implement it.

namespace quillark::platform {

enum class StandardStream { Input, Output, Error };

bool is_terminal(StandardStream s);

// Whether the stream is a terminal that acts on ANSI escape sequences. POSIX terminals do;
// a Windows console does once its virtual-terminal mode is on, which this turns on.
bool terminal_takes_escapes(StandardStream s);

// The terminal's width in columns, or 0 when the stream is no terminal or does not say.
int terminal_columns(StandardStream s);

} // namespace quillark::platform
