// Windows: the console API. Written against the documented Win32 API and compiled with
// MinGW-w64; not run here (Wine's console is not the Windows one), see docs/porting.md.
#include "common/platform/terminal.h"

#include <QtGlobal>
#include <atomic>
#include <windows.h>

namespace quillark::platform {

namespace {

HANDLE handle_of(StandardStream s)
{
    switch (s) {
    case StandardStream::Input:
        return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::Error:
        break;
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}

// The console's input mode before the prompt, for the control handler that puts it back when a
// console event ends the program meanwhile (the mode belongs to the console, which outlives us).
std::atomic<DWORD> g_normalInputMode { 0 };

BOOL WINAPI restore_input_mode(DWORD event)
{
    Q_UNUSED(event);
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_normalInputMode.load());
    return FALSE; // the next handler, or the default one, goes on
}

} // namespace

bool is_terminal(StandardStream s)
{
    // A console handle has a console mode; a file, a pipe (including a MSYS or Cygwin
    // terminal's) does not.
    DWORD mode = 0;
    const HANDLE h = handle_of(s);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool terminal_takes_escapes(StandardStream s)
{
    const HANDLE h = handle_of(s);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return false;
    if (s == StandardStream::Input)
        return (mode & ENABLE_VIRTUAL_TERMINAL_INPUT) != 0
            || SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_INPUT) != 0;
    // Windows 10 1511 and later; older consoles refuse the mode and get the plain view.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0
        || SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminal_columns(StandardStream s)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(handle_of(s), &info))
        return 0;
    // The window's width, not the buffer's (which is often far wider).
    return int(info.srWindow.Right - info.srWindow.Left + 1);
}

InputEchoOff::InputEchoOff()
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode))
        return;
    g_normalInputMode.store(mode);
    SetConsoleCtrlHandler(restore_input_mode, TRUE);
    // Line input stays on, so the line is still read whole; its end is not echoed either, so
    // the prompt's line is ended by the reader (as ECHONL does on POSIX terminals).
    m_active = SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
    if (!m_active)
        SetConsoleCtrlHandler(restore_input_mode, FALSE);
}

InputEchoOff::~InputEchoOff()
{
    if (!m_active)
        return;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_normalInputMode.load());
    SetConsoleCtrlHandler(restore_input_mode, FALSE);
    // The typed line feed was not echoed.
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), L"\r\n", 2, &written, nullptr);
}

} // namespace quillark::platform
