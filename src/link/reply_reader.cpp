#include "link/reply_reader.h"

#include <algorithm>

namespace quillark {

QByteArray ReplyReader::read(int lines, int extra, const ReplyDecided& decided)
{
    QByteArray reply;
    if (m_timing.strict) {
        for (int i = 0; i < lines; ++i)
            reply += m_port.read_line();
        if (decided(reply))
            reply += consume(extra);
        return reply;
    }
    int left = lines;
    while (left > 0) {
        const QByteArray line = m_port.read_line(
            m_port.read_timeout(), [&](const QByteArray& pending) { return decided(reply + pending); });
        reply += line;
        if (decided(reply)) {
            // A line cut short by the decision is finished by the next read and counted there.
            if (line.isEmpty() || line.endsWith('\n'))
                --left;
            return reply + consume(left + extra);
        }
        --left;
    }
    return reply;
}

QByteArray ReplyReader::consume(int lines)
{
    QByteArray out;
    // Never longer than a plain read: tests shorten the read time-out and leave the window.
    const auto quiet = std::min(m_timing.quiet_window, m_port.read_timeout());
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = m_timing.strict ? m_port.read_line() : m_port.read_line(quiet, {});
        if (line.isEmpty() && !m_timing.strict)
            break;
        out += line;
    }
    return out;
}

} // namespace quillark
