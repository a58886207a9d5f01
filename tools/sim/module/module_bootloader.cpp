#include "module_bootloader.h"

#include <algorithm>

namespace quillark::sim {

namespace {
// Plain comparisons hold for any char value: a byte from 0x80 up, negative where char is signed,
// is simply no digit, whereas isxdigit() would need a cast first.
bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A bare "a" is not an image command, so run_command() answers it with "Unknown command"; at least
// one digit has to follow.
bool is_image_command(const QByteArray& command)
{
    return command == "s" || command == "o" || command == "S" || (command.size() > 1 && command[0] == 'a');
}

// The reader treats lines of at most 16 bytes (terminator included) as chatter, so a short
// last line of the dump is padded with spaces, which readers strip.
constexpr int MIN_DATA_LINE = 17;
} // namespace

// The initialisers read m_config, not the moved-from parameter, which works because the class
// declares m_config before m_receiver and m_mode.
ModuleBootloader::ModuleBootloader(ModuleConfig config, SimClock::time_point now)
    : m_config(std::move(config))
    , m_receiver(m_config.timing.xmodem, m_config.faults)
    , m_mode(m_config.start_after_reset ? Mode::AfterReset : Mode::Command)
{
    // A width of zero would never move the dump loop in run_command() forward.
    if (m_config.dump_line_bytes < 1)
        m_config.dump_line_bytes = 1;
    m_nextAppLine = now;
    m_nextBabble = now;
}

// Never a line feed, nor anything a reader looks for in a reply ("C", "Unknown", "Ready").
const QByteArray BABBLE = "~#~#~#~#";

QByteArray ModuleBootloader::banner(const ModuleConfig& config)
{
    // Five lines, "Bootloader" on the first: a link that sees that line reads four more.
    QByteArray b;
    b += "Tarvexa Bootloader v" + config.version + "\r\n";
    b += "Module ID: " + config.id + "\r\n";
    b += "Flash: 1024K, log area 64K\r\n";
    b += "Build: quillark-sim virtual module\r\n";
    b += "Waiting for commands\r\n";
    return b;
}

void ModuleBootloader::event(ModuleEvent::Kind kind, QByteArray command, QString detail)
{
    ModuleEvent e { kind, std::move(command), {}, 0, std::move(detail) };
    m_events.push_back(std::move(e));
}

void ModuleBootloader::feed(QByteArrayView bytes, SimClock::time_point now)
{
    QByteArray ignored;
    qsizetype i = 0;
    while (i < bytes.size()) {
        // Checked on every pass because the mode can change inside a chunk: of "bV" the "b" starts
        // the application and the "V" is discarded. The whole remainder goes into one Ignored
        // event.
        if (m_config.silent || babbling() || m_mode == Mode::Application) {
            ignored.append(bytes.sliced(i).data(), bytes.size() - i);
            break;
        }
        switch (m_mode) {
        case Mode::Receiving:
            // The receiver returns how many bytes it used. collect_receiver() may then switch back
            // to Command, so bytes behind the end of a transfer in the same chunk are read as
            // commands on the next pass.
            i += m_receiver.feed(bytes.sliced(i), now);
            collect_receiver(now);
            break;
        case Mode::AfterReset: {
            const char c = bytes[i++];
            if (c == 'U') {
                event(ModuleEvent::Kind::Command, "U", QStringLiteral("banner"));
                m_out += banner(m_config);
                m_mode = Mode::Command;
            } else {
                ignored.append(c); // still waiting for the autobaud character
            }
            break;
        }
        case Mode::Command:
            command_byte(bytes[i++], now);
            break;
        case Mode::Application:
            break;
        }
    }
    if (!ignored.isEmpty())
        event(ModuleEvent::Kind::Ignored, ignored);
}

void ModuleBootloader::command_byte(char c, SimClock::time_point now)
{
    m_dumping = false; // a new command ends an endless dump
    if (m_address) {
        if (is_hex_digit(c)) {
            m_address->append(c);
            m_addressDeadline = now + m_config.timing.address_gap;
            if (m_address->size() == 8)
                finish_address(now);
            return;
        }
        finish_address(now);
        if (m_mode != Mode::Command) {
            // The address completed an image command; this byte belongs to the transfer.
            feed(QByteArrayView(&c, 1), now);
            return;
        }
    }
    if (c == '\r' || c == '\n')
        return;
    if (c == 'a') {
        m_address = QByteArray();
        m_addressDeadline = now + m_config.timing.address_gap;
        return;
    }
    run_command(QByteArray(1, c), now);
}

void ModuleBootloader::finish_address(SimClock::time_point now)
{
    // Copied and cleared before the command runs, so that the next byte starts a new command
    // instead of extending this address.
    const QByteArray command = "a" + *m_address;
    m_address.reset();
    run_command(command, now);
}

void ModuleBootloader::run_command(const QByteArray& command, SimClock::time_point now)
{
    if (m_config.echo)
        line(command);
    if (is_image_command(command)) {
        start_image(command, now);
        return;
    }
    const char c = command.size() == 1 ? command[0] : '\0';
    QString reply;
    switch (c) {
    case 'i':
        line(m_config.id);
        reply = "id";
        break;
    case 'g':
        line(m_config.regcode);
        reply = "regcode";
        break;
    case 'V':
        if (m_config.version_unknown) {
            line("Unknown command");
            reply = "unknown";
        } else {
            line(m_config.version);
            reply = "version";
        }
        break;
    case 'b':
        m_mode = Mode::Application;
        m_appLine = 0;
        m_heartbeat = 0;
        m_nextAppLine = now;
        reply = "boot";
        break;
    case 'x': {
        const QByteArray hex = m_config.device_log.toHex().toUpper();
        const int width = 2 * m_config.dump_line_bytes;
        for (qsizetype at = 0; at < hex.size(); at += width) {
            QByteArray text = hex.mid(at, width);
            while (text.size() + 2 < MIN_DATA_LINE)
                text.append(' ');
            line(text);
        }
        reply = QStringLiteral("dump %1 bytes").arg(m_config.device_log.size());
        if (m_config.endless_dump) {
            m_dumping = true;
            reply += QStringLiteral(", then without end");
        }
        break;
    }
    case '!':
        if (m_config.purge_fails) {
            line("Log purge Failed");
            reply = "purge failed";
        } else {
            m_config.device_log.clear();
            line("Log purged");
            reply = "purged";
        }
        break;
    default:
        line("Unknown command");
        reply = "unknown";
        break;
    }
    event(ModuleEvent::Kind::Command, command, reply);
}

void ModuleBootloader::start_image(const QByteArray& command, SimClock::time_point now)
{
    // The count runs over the life of the object and reset() leaves it alone. With refuse_images
    // at 2, the third image command is the first to get "Ready".
    if (m_config.refuse_images < 0 || m_imagesRefused < m_config.refuse_images) {
        ++m_imagesRefused;
        line("Fail");
        event(ModuleEvent::Kind::Command, command, QStringLiteral("refused"));
        return;
    }
    event(ModuleEvent::Kind::Command, command, QStringLiteral("ready"));
    // Queued before the receiver starts, so the host reads "Ready" ahead of anything the receiver
    // sends.
    line("Ready");
    m_imageCommand = command;
    m_mode = Mode::Receiving;
    m_receiver.start(now);
    collect_receiver(now);
}

void ModuleBootloader::collect_receiver(SimClock::time_point)
{
    m_out += m_receiver.take_output();
    for (const auto& b : m_receiver.take_block_events()) {
        ModuleEvent e { ModuleEvent::Kind::Block, m_imageCommand, {}, 0,
            XmodemReceiver::result_name(b.result) };
        e.block_ordinal = b.ordinal;
        e.block_number = b.number;
        e.answered = b.answered;
        m_events.push_back(std::move(e));
    }
    // Evaluated after the block events, so a stored or aborted image follows its last block in the
    // event list. Leaving Receiving here also keeps the same end from being reported again, since
    // the receiver is consulted in that mode only.
    switch (m_receiver.state()) {
    case XmodemReceiver::State::Done: {
        ModuleEvent e { ModuleEvent::Kind::ImageStored, m_imageCommand, m_receiver.image(),
            m_receiver.blocks_accepted(), {} };
        m_events.push_back(std::move(e));
        m_mode = Mode::Command;
        break;
    }
    case XmodemReceiver::State::Aborted:
        event(ModuleEvent::Kind::ImageAborted, m_imageCommand, m_receiver.abort_reason());
        m_mode = Mode::Command;
        break;
    default:
        break;
    }
}

void ModuleBootloader::tick(SimClock::time_point now)
{
    if (babbling()) {
        // Catches up on missed intervals: at an interval of 100 ms, a tick 250 ms after the due
        // time sends three copies. It ends because babbling() guarantees an interval above zero.
        while (now >= m_nextBabble) {
            m_out += BABBLE;
            m_nextBabble += m_config.babble_interval;
        }
        return;
    }
    switch (m_mode) {
    case Mode::Receiving:
        m_receiver.tick(now);
        collect_receiver(now);
        break;
    case Mode::Command:
        if (m_address && now >= m_addressDeadline)
            finish_address(now);
        break;
    case Mode::Application:
        if (now < m_nextAppLine || m_config.silent)
            break;
        if (m_config.app_lines.empty()) {
            if (m_heartbeat == 0)
                m_out += "Tarvexa application started\r\n";
            else
                m_out += "heartbeat " + QByteArray::number(m_heartbeat) + "\r\n";
            ++m_heartbeat;
        } else if (m_appLine < m_config.app_lines.size()) {
            m_out += m_config.app_lines[m_appLine++];
        }
        // Counted from now rather than from the due time, so a late tick delays later lines
        // instead of sending several together.
        m_nextAppLine = now + m_config.timing.app_interval;
        break;
    case Mode::AfterReset:
        break;
    }
}

std::optional<SimClock::time_point> ModuleBootloader::next_deadline() const
{
    if (babbling())
        return m_nextBabble;
    switch (m_mode) {
    case Mode::Receiving:
        return m_receiver.next_deadline();
    case Mode::Command:
        if (m_address)
            return m_addressDeadline;
        return std::nullopt;
    case Mode::Application:
        // Once the configured lines are used up there is nothing left to wake for; the built-in
        // heartbeat has no end.
        if (m_config.silent || (!m_config.app_lines.empty() && m_appLine >= m_config.app_lines.size()))
            return std::nullopt;
        return m_nextAppLine;
    case Mode::AfterReset:
        return std::nullopt;
    }
    return std::nullopt;
}

void ModuleBootloader::continue_dump()
{
    if (!m_dumping)
        return;
    // About 64 KiB at a time, in lines as wide as the log's own.
    const QByteArray text = QByteArray(2 * m_config.dump_line_bytes, '0');
    const qsizetype lines = std::max<qsizetype>(1, 65536 / (text.size() + 2));
    for (qsizetype i = 0; i < lines; ++i)
        line(
            text.size() + 2 < MIN_DATA_LINE ? text + QByteArray(MIN_DATA_LINE - 2 - text.size(), ' ') : text);
}

void ModuleBootloader::reset(SimClock::time_point now)
{
    m_dumping = false;
    if (m_mode == Mode::Receiving)
        event(ModuleEvent::Kind::ImageAborted, m_imageCommand, QStringLiteral("board reset"));
    m_receiver.cancel();
    m_mode = Mode::AfterReset;
    m_address.reset();
    m_out.clear();
    m_nextAppLine = now;
    event(ModuleEvent::Kind::Reset);
}

QByteArray ModuleBootloader::take_output()
{
    // A silent module still builds its output; it is thrown away here, so m_out cannot grow.
    QByteArray out;
    if (!m_config.silent)
        out.swap(m_out);
    m_out.clear();
    return out;
}

std::vector<ModuleEvent> ModuleBootloader::take_events()
{
    std::vector<ModuleEvent> out;
    out.swap(m_events);
    return out;
}

} // namespace quillark::sim
