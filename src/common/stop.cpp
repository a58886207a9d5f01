#include "common/stop.h"

#include <algorithm>
#include <thread>

namespace quillark {

void StopToken::sleep_for(std::chrono::milliseconds d) const
{
    const auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
        throw_if_requested();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        if (!m_flag) {
            std::this_thread::sleep_until(until);
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, STOP_POLL));
    }
}

} // namespace quillark
