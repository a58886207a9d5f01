#include "common/platform/socket.h"

#include <sys/socket.h>

namespace quillark::platform {

void shut_down_socket(long long socket)
{
    if (socket >= 0)
        ::shutdown(int(socket), SHUT_RDWR);
}

} // namespace quillark::platform
