#include "common/platform/terminal.h"

#include <sys/ioctl.h>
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

} // namespace quillark::platform
