#pragma once
// Reading a bootloader's reply to a command whose outcome is known before the bootloader has
// said all it has to say. The plain scheme reads a fixed number of lines, and a bootloader that
// has finished talking makes every further read wait out the whole read time-out. The quick
// scheme stops reading once the outcome is decided and then only consumes what the bootloader
// still sends promptly: lines follow until the line has been quiet for a short window. Both
// schemes consume at most the same number of lines, and every decision is taken on the same
// text; only the waiting differs.
#include "link/serial_port.h"

#include <QByteArray>
#include <chrono>
#include <functional>

namespace quillark {

struct ReplyTiming {
    // Fixed numbers of reads, each ending on its own (for a bootloader that needs them).
    bool strict = false;
    // Silence after which a decided reply is complete: long enough for a USB adapter's latency.
    std::chrono::milliseconds quiet_window { 150 };
};

// True once the text read so far settles the outcome (callers still judge the whole text read,
// so a late line that changes the verdict changes it as it would with fixed reads).
using ReplyDecided = std::function<bool(const QByteArray& reply)>;

class ReplyReader {
public:
    ReplyReader(SerialPort& port, ReplyTiming timing)
        : m_port(port)
        , m_timing(timing)
    {
    }

    // Reads up to `lines` lines and returns them joined. Quick: the reads end as soon as
    // `decided` holds (also on a line still missing its line feed, such as a bare "C"), and up
    // to `extra` further lines plus those not yet read are consumed while they come promptly.
    // Strict: `lines` reads, then `extra` more when `decided` holds. Consumed lines are part of
    // the returned text, so a verdict that changes with a late line changes alike.
    QByteArray read(int lines, int extra, const ReplyDecided& decided);

    // Consumes up to `lines` lines: strict, `lines` reads; quick, while they come promptly.
    QByteArray consume(int lines);

private:
    SerialPort& m_port;
    ReplyTiming m_timing;
};

} // namespace quillark
