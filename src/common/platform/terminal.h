#pragma once
// What the command-line programs ask of the terminal they write to: whether a standard stream
// is one, whether it takes the escape sequences of a redrawn view (cursor up, clear to the end),
// how wide it is, and typing without echo (a password). terminal_posix.cpp and terminal_windows.cpp implement
// it.

namespace quillark::platform {

enum class StandardStream { Input, Output, Error };

bool is_terminal(StandardStream s);

// Whether the stream is a terminal that acts on ANSI escape sequences. POSIX terminals do;
// a Windows console does once its virtual-terminal mode is on, which this turns on.
bool terminal_takes_escapes(StandardStream s);

// The terminal's width in columns, or 0 when the stream is no terminal or does not say.
int terminal_columns(StandardStream s);

// While it lives, what is typed on standard input is not echoed (the line feed that ends it
// still is), when standard input is a terminal; otherwise it does nothing. The terminal's mode
// comes back on every way out, also when a signal or console event ends or stops the program
// meanwhile (the program then ends or stops as it would have without the prompt).
class InputEchoOff {
public:
    InputEchoOff();
    ~InputEchoOff();
    InputEchoOff(const InputEchoOff&) = delete;
    InputEchoOff& operator=(const InputEchoOff&) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace quillark::platform
