#include "common/platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace quillark::platform {

namespace {

int fd_of(StandardStream s)
{
    switch (s) {
    case StandardStream::Input:
        return STDIN_FILENO;
    case StandardStream::Output:
        return STDOUT_FILENO;
    case StandardStream::Error:
        break;
    }
    return STDERR_FILENO;
}

// While the password is typed the terminal has echo off. A signal that ends or stops the
// program then would leave the user's shell without echo, so these signals first put the
// terminal back. Plain data for the handler: it may only make async-signal-safe calls.
constexpr int PROMPT_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU };
constexpr size_t PROMPT_SIGNAL_COUNT = sizeof(PROMPT_SIGNALS) / sizeof(PROMPT_SIGNALS[0]);
termios g_normalMode {};
termios g_quietMode {};
struct sigaction g_previousActions[PROMPT_SIGNAL_COUNT];

extern "C" void on_prompt_signal(int sig);

void install_prompt_handler(int sig, struct sigaction* previous)
{
    struct sigaction action { };
    action.sa_handler = on_prompt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the read goes on after a stop and continue
    ::sigaction(sig, &action, previous);
}

extern "C" void on_prompt_signal(int sig)
{
    const int saved_errno = errno;
    size_t index = 0;
    while (index < PROMPT_SIGNAL_COUNT && PROMPT_SIGNALS[index] != sig)
        ++index;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_normalMode);
    if (index < PROMPT_SIGNAL_COUNT) {
        // Deliver the signal again with the action it had before the prompt: the program ends
        // or stops as it would have without the prompt.
        ::sigaction(sig, &g_previousActions[index], nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(sig);
        // Still here: the signal was ignored or handled, or the program was continued after a
        // stop. Back to the prompt.
        install_prompt_handler(sig, nullptr);
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_quietMode);
    errno = saved_errno;
}

} // namespace

bool is_terminal(StandardStream s)
{
    return ::isatty(fd_of(s)) != 0;
}

bool terminal_takes_escapes(StandardStream s)
{
    return is_terminal(s);
}

int terminal_columns(StandardStream s)
{
    winsize ws {};
    if (::ioctl(fd_of(s), TIOCGWINSZ, &ws) != 0)
        return 0;
    return int(ws.ws_col);
}

InputEchoOff::InputEchoOff()
{
    termios normal {};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &normal) != 0)
        return;
    m_active = true;
    g_normalMode = normal;
    g_quietMode = normal;
    g_quietMode.c_lflag &= ~tcflag_t(ECHO);
    g_quietMode.c_lflag |= ECHONL;
    for (size_t i = 0; i < PROMPT_SIGNAL_COUNT; ++i)
        install_prompt_handler(PROMPT_SIGNALS[i], &g_previousActions[i]);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quietMode);
}

InputEchoOff::~InputEchoOff()
{
    if (!m_active)
        return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_normalMode);
    for (size_t i = 0; i < PROMPT_SIGNAL_COUNT; ++i)
        ::sigaction(PROMPT_SIGNALS[i], &g_previousActions[i], nullptr);
}

} // namespace quillark::platform
