// Windows: CreateProcessW on this console, then a wait for the program's end. Written against
// the documented Win32 API and compiled with MinGW-w64; not run here, see docs/porting.md.
#include "serial_terminal.h"

#include <string>
#include <windows.h>

namespace quillark::updater {

namespace {

// One argument as the C run-time's parser (CommandLineToArgvW) reads it back: quoted when it
// holds a blank or a quote or is empty; backslashes are literal except before a quote, where
// each is doubled.
std::wstring quoted(const QString& arg)
{
    const std::wstring a = arg.toStdWString();
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return a;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

QString system_message(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message
        = n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    if (text)
        LocalFree(text);
    return message;
}

} // namespace

void run_serial_terminal(const TerminalCommand& command, const StopToken& stop)
{
    std::wstring line = quoted(command.program);
    for (const QString& a : command.arguments)
        line += L' ' + quoted(a);

    // No application name: the system looks the program up as a shell would (the program's
    // directory, the current one, the system directories, then PATH; ".exe" is added). The
    // terminal inherits this console and its standard handles, nothing else.
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(
            nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        throw TerminalError(QStringLiteral("Cannot start the serial terminal program \"%1\": %2\n"
                                           "Install it or name another one in QUILLARK_SERIAL_TERMINAL.\n")
                                .arg(command.program, system_message(GetLastError()))
                                .toStdString());
    }
    CloseHandle(process.hThread);
    // A stop asked of us ends the terminal too: the console's Ctrl-C already reached it, and a
    // terminal that takes Ctrl-C as input is ended within a second.
    constexpr DWORD POLL_MS = 50;
    constexpr DWORD END_AFTER_MS = 800;
    DWORD stopped_for = 0;
    while (WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_TIMEOUT) {
        if (stop.stop_requested()) {
            stopped_for += POLL_MS;
            if (stopped_for >= END_AFTER_MS) {
                TerminateProcess(process.hProcess, 1);
                WaitForSingleObject(process.hProcess, INFINITE);
                break;
            }
        }
    }
    CloseHandle(process.hProcess);
}

} // namespace quillark::updater
