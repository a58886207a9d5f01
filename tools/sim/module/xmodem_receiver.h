#pragma once
// The receiving end of an XMODEM-CRC transfer (128-byte blocks, CRC-16/XMODEM), as the module's
// bootloader runs it after accepting an image command. Written from the protocol itself and
// deliberately sharing nothing with the updater's sender, so the two ends check each other.
//
// The receiver is a pure state machine: bytes and the current time go in, bytes to send and
// events come out. It never performs I/O, which lets tests drive it with hand-built frames.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quillark::sim {

using SimClock = std::chrono::steady_clock;

namespace xmodem {
inline constexpr char SOH = 0x01;
inline constexpr char EOT = 0x04;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;
inline constexpr char CAN = 0x18;
inline constexpr char CRC_REQUEST = 'C';
inline constexpr int BLOCK_SIZE = 128;
inline constexpr int FRAME_SIZE = 3 + BLOCK_SIZE + 2;
} // namespace xmodem

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR), bit by bit.
std::uint16_t crc16_xmodem(QByteArrayView data);

struct XmodemTiming {
    // Pause between "C" polls while no block has arrived. Long enough that a sender which reads
    // its command reply for about two seconds sends its first block before the next poll, so a
    // late "C" never crosses a frame and gets taken for the block's answer.
    std::chrono::milliseconds c_interval { 3000 };
    int c_polls = 20; // then the transfer is given up
    // A frame that stops arriving for this long is discarded and NAKed.
    std::chrono::milliseconds frame_timeout { 1000 };
    // No byte at all for this long once blocks have arrived: the sender is gone.
    std::chrono::milliseconds idle_timeout { 10000 };
    int max_errors = 10; // consecutive bad frames before the transfer is given up
};

// Faults keyed by the block's ordinal in the transfer (1 = first block, not the wire number,
// which wraps at 256). The count is how many arrivals of that block are affected; counts are
// consumed, so a fault fires only as often as configured over the receiver's whole life.
struct XmodemFaults {
    std::map<int, int> nak_block; // answer NAK although the block is good (not stored)
    std::map<int, int> drop_ack; // store the block but send no answer
    std::map<int, int> garble_ack; // store the block, answer with a damaged ACK (GARBLED_ACK)
};

// An ACK with its top bit flipped by line noise.
inline constexpr char GARBLED_ACK = char(0x86);

class XmodemReceiver {
public:
    enum class State { Idle, Receiving, Done, Aborted };

    enum class BlockResult { Accepted, Repeated, BadComplement, BadCrc, WrongNumber, FaultNak, Timeout };
    struct BlockEvent {
        int ordinal; // expected ordinal at the time (accepted blocks: their own)
        int number; // block number on the wire, -1 for a timed-out partial frame
        BlockResult result;
        bool answered; // false when the answer was dropped or garbled on purpose
    };

    explicit XmodemReceiver(XmodemTiming timing = {}, XmodemFaults faults = {});

    // Starts a new transfer: sends the first "C" at once. Faults left over stay in force.
    void start(SimClock::time_point now);

    // Drops a transfer in progress (board reset); counts of faults already consumed stay.
    void cancel();

    // Consumes bytes of the transfer. Returns how many were used: all of them while the
    // transfer runs; after EOT (Done) or an unexpected byte where a frame should start
    // (Aborted) the rest belongs to whoever reads after the transfer. Bytes that follow a frame
    // in the same chunk are processed right away, never dropped.
    qsizetype feed(QByteArrayView bytes, SimClock::time_point now);

    // Time-outs: "C" polls, stalled frames, a vanished sender.
    void tick(SimClock::time_point now);
    std::optional<SimClock::time_point> next_deadline() const;

    State state() const { return m_state; }
    // Why the transfer was aborted (empty otherwise).
    const QString& abort_reason() const { return m_abortReason; }
    // Every accepted block's 128 bytes, padding included, in order.
    const QByteArray& image() const { return m_image; }
    int blocks_accepted() const { return m_accepted; }

    QByteArray take_output();
    std::vector<BlockEvent> take_block_events();

    static const char* result_name(BlockResult r);

private:
    void send(char c) { m_out.append(c); }
    void handle_frame(SimClock::time_point now);
    static bool consume_fault(std::map<int, int>& faults, int ordinal);
    // ACKs a stored block unless a fault says otherwise; true when a proper ACK went out.
    bool answer(int ordinal);
    void frame_error(int number, BlockResult result, SimClock::time_point now);
    void abort(const QString& reason);

    XmodemTiming m_timing;
    XmodemFaults m_faults;
    State m_state = State::Idle;
    QByteArray m_frame; // partial frame being collected
    QByteArray m_image;
    QByteArray m_out;
    std::vector<BlockEvent> m_events;
    QString m_abortReason;
    int m_accepted = 0;
    int m_errors = 0;
    int m_pollsSent = 0;
    bool m_anyByte = false; // the sender has started sending
    SimClock::time_point m_nextPoll {};
    SimClock::time_point m_lastByte {};
};

} // namespace quillark::sim
