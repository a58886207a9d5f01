// Windows: Winsock's shutdown on the SOCKET handle libpq reports. Written against the
// documented Win32 API and compiled with MinGW-w64; not run here, see docs/porting.md.
#include "common/platform/socket.h"

#include <winsock2.h>

namespace quillark::platform {

void shut_down_socket(long long socket)
{
    if (socket >= 0)
        ::shutdown(SOCKET(socket), SD_BOTH);
}

} // namespace quillark::platform
