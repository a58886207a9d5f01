#pragma once
// Ending a connection that another thread is blocked on, from outside: its socket is shut down
// in both directions, which wakes the blocked read or write at once, while the descriptor
// stays open (so it cannot be taken by a file opened meanwhile). socket_posix.cpp and
// socket_windows.cpp implement it.

namespace quillark::platform {

// Quiet when the socket is already closed or `socket` is negative.
void shut_down_socket(long long socket);

} // namespace quillark::platform
