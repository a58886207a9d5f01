/*
 * Runs the receiving side of a block transfer as a state machine that the caller drives. start()
 * queues the first poll, feed() collects bytes into frames and judges each full one, and tick()
 * handles whatever is overdue; next_deadline() says when to call it. Replies and block events pile
 * up until the caller takes them, so output should be collected after each of these calls. A
 * transfer ends as Done or Aborted, and start() begins the next.
 */
#include "xmodem_receiver.h"

namespace quillark::sim {

std::uint16_t crc16_xmodem(QByteArrayView data)
{
    std::uint16_t crc = 0;
    for (const char c : data) {
        // Each byte enters at the top of the register, then eight shifts push it through the
        // polynomial.
        crc ^= std::uint16_t(std::uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

XmodemReceiver::XmodemReceiver(XmodemTiming timing, XmodemFaults faults)
    : m_timing(timing)
    , m_faults(std::move(faults))
{
}

const char* XmodemReceiver::result_name(BlockResult r)
{
    switch (r) {
    case BlockResult::Accepted:
        return "accepted";
    case BlockResult::Repeated:
        return "repeated";
    case BlockResult::BadComplement:
        return "bad_complement";
    case BlockResult::BadCrc:
        return "bad_crc";
    case BlockResult::WrongNumber:
        return "wrong_number";
    case BlockResult::FaultNak:
        return "fault_nak";
    case BlockResult::Timeout:
        return "timeout";
    }
    return "?";
}

void XmodemReceiver::start(SimClock::time_point now)
{
    m_state = State::Receiving;
    m_frame.clear();
    m_image.clear();
    m_abortReason.clear();
    m_accepted = 0;
    m_errors = 0;
    m_anyByte = false;
    m_lastByte = now;
    send(xmodem::CRC_REQUEST);
    // The first poll counts too: with the defaults, polls go out at 0 to 57 s and the transfer is
    // given up at 60 s.
    m_pollsSent = 1;
    m_nextPoll = now + m_timing.c_interval;
}

// Unsent replies and unreported events are dropped as well. The image and block count stay
// readable until the next start().
void XmodemReceiver::cancel()
{
    m_state = State::Idle;
    m_frame.clear();
    m_out.clear();
    m_events.clear();
}

qsizetype XmodemReceiver::feed(QByteArrayView bytes, SimClock::time_point now)
{
    if (m_state != State::Receiving)
        return 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        m_lastByte = now;
        // Control bytes have meaning only between frames. Inside a frame, 0x04 or 0x18 is ordinary
        // data and must not end the transfer.
        if (m_frame.isEmpty()) {
            switch (c) {
            case xmodem::SOH:
                // From here on tick() stops polling and watches for silence instead.
                m_anyByte = true;
                m_frame.append(c);
                continue;
            case xmodem::EOT:
                send(xmodem::ACK);
                m_state = State::Done;
                return i + 1;
            case xmodem::CAN:
                abort(QStringLiteral("cancelled by the sender"));
                return i + 1;
            default:
                // Not a frame: the sender has given up and talks to the command prompt again.
                abort(QStringLiteral("unexpected byte 0x%1 where a block should start")
                          .arg(std::uint8_t(c), 2, 16, QLatin1Char('0')));
                // The offending byte is not counted as used, so the caller can pass it on to the
                // next reader.
                return i;
            }
        }
        m_frame.append(c);
        if (m_frame.size() == xmodem::FRAME_SIZE) {
            handle_frame(now);
            m_frame.clear();
            // The frame just handled may have been one error too many, which aborts the transfer.
            if (m_state != State::Receiving)
                return i + 1;
        }
    }
    return bytes.size();
}

void XmodemReceiver::handle_frame(SimClock::time_point now)
{
    const int number = std::uint8_t(m_frame[1]);
    const int complement = std::uint8_t(m_frame[2]);
    // The third byte is the inverse of the second, so block 1 arrives as 0x01 0xFE and the two add
    // up to 255.
    if (number + complement != 255) {
        frame_error(number, BlockResult::BadComplement, now);
        return;
    }
    const QByteArrayView data(m_frame.constData() + 3, xmodem::BLOCK_SIZE);
    // The CRC follows the data with its high byte first.
    const std::uint16_t crc = std::uint16_t(
        (std::uint8_t(m_frame[3 + xmodem::BLOCK_SIZE]) << 8) | std::uint8_t(m_frame[4 + xmodem::BLOCK_SIZE]));
    if (crc16_xmodem(data) != crc) {
        frame_error(number, BlockResult::BadCrc, now);
        return;
    }

    // Wire numbers wrap while m_accepted does not: after 255 accepted blocks the next must carry
    // number 0, and the one after that 1.
    const int expected = (m_accepted + 1) & 0xFF;
    if (number == expected) {
        const int ordinal = m_accepted + 1;
        // This comes before the block is stored, so the repeat it provokes still has the expected
        // number and is accepted as new. m_errors is left alone.
        if (consume_fault(m_faults.nak_block, ordinal)) {
            send(xmodem::NAK);
            m_events.push_back({ ordinal, number, BlockResult::FaultNak, true });
            return;
        }
        m_image.append(data.data(), data.size());
        m_accepted = ordinal;
        m_errors = 0;
        m_events.push_back({ ordinal, number, BlockResult::Accepted, answer(ordinal) });
        return;
    }
    // Without the check for m_accepted > 0, a first block wrongly numbered 0 would pass as a
    // repeat of a block never received.
    if (m_accepted > 0 && number == (m_accepted & 0xFF)) {
        // Our ACK was lost: the sender repeats the block we already have. Acknowledge it again
        // and keep only the first copy.
        m_errors = 0;
        // Repeats go through answer() too, so a drop_ack count of 2 swallows the first answer and
        // the one to the first repeat.
        m_events.push_back({ m_accepted, number, BlockResult::Repeated, answer(m_accepted) });
        return;
    }
    frame_error(number, BlockResult::WrongNumber, now);
}

bool XmodemReceiver::consume_fault(std::map<int, int>& faults, int ordinal)
{
    const auto it = faults.find(ordinal);
    if (it == faults.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

bool XmodemReceiver::answer(int ordinal)
{
    if (consume_fault(m_faults.drop_ack, ordinal))
        return false;
    if (consume_fault(m_faults.garble_ack, ordinal)) {
        send(GARBLED_ACK);
        return false;
    }
    send(xmodem::ACK);
    return true;
}

void XmodemReceiver::frame_error(int number, BlockResult result, SimClock::time_point)
{
    ++m_errors;
    // The NAK is queued even for the error that ends the transfer, and abort() leaves it in the
    // output.
    send(xmodem::NAK);
    m_events.push_back({ m_accepted + 1, number, result, true });
    if (m_errors >= m_timing.max_errors)
        abort(QStringLiteral("too many bad blocks"));
}

void XmodemReceiver::abort(const QString& reason)
{
    m_state = State::Aborted;
    m_abortReason = reason;
    m_frame.clear();
}

void XmodemReceiver::tick(SimClock::time_point now)
{
    if (m_state != State::Receiving)
        return;
    if (!m_frame.isEmpty()) {
        if (now - m_lastByte >= m_timing.frame_timeout) {
            m_frame.clear();
            // Restarting the clock gives the sender the full idle time-out to react to the NAK.
            m_lastByte = now;
            frame_error(-1, BlockResult::Timeout, now);
        }
        return;
    }
    if (!m_anyByte) {
        if (now >= m_nextPoll) {
            if (m_pollsSent >= m_timing.c_polls) {
                abort(QStringLiteral("no block from the sender"));
                return;
            }
            send(xmodem::CRC_REQUEST);
            ++m_pollsSent;
            m_nextPoll = now + m_timing.c_interval;
        }
        return;
    }
    if (now - m_lastByte >= m_timing.idle_timeout)
        abort(QStringLiteral("the sender went silent"));
}

// The cases are tested in the same order as in tick(), so a wait until this time finds something
// due there. Keep the two in step.
std::optional<SimClock::time_point> XmodemReceiver::next_deadline() const
{
    if (m_state != State::Receiving)
        return std::nullopt;
    if (!m_frame.isEmpty())
        return m_lastByte + m_timing.frame_timeout;
    if (!m_anyByte)
        return m_nextPoll;
    return m_lastByte + m_timing.idle_timeout;
}

QByteArray XmodemReceiver::take_output()
{
    QByteArray out;
    out.swap(m_out);
    return out;
}

std::vector<XmodemReceiver::BlockEvent> XmodemReceiver::take_block_events()
{
    std::vector<BlockEvent> out;
    out.swap(m_events);
    return out;
}

} // namespace quillark::sim
