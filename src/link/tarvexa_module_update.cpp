#include "link/tarvexa_module_update.h"

#include "common/bounded_read.h"
#include "link/d2xx.h"
#include "link/port_hints.h"

#include <QRegularExpression>
#include <cctype>
#include <map>
#include <thread>

namespace quillark {

// The enumerator and the naming of interfaces, where `options` leave them to the system.
static LinkOptions with_port_defaults(LinkOptions options)
{
    if (!options.enumerator)
        options.enumerator = default_port_enumerator();
    if (!options.macos_port_names) {
#if defined(Q_OS_MACOS)
        options.macos_port_names = true;
#else
        options.macos_port_names = false;
#endif
    }
    return options;
}

TarvexaModuleUpdate::TarvexaModuleUpdate(TextCallback connect_msg_, TextCallback update_msg_,
    CountCallback tx_progress_, TextCallback module_output_, LinkOptions options)
    : connect_msg(std::move(connect_msg_))
    , update_msg(std::move(update_msg_))
    , tx_progress(std::move(tx_progress_))
    , module_output(std::move(module_output_))
    , m_options(with_port_defaults(std::move(options)))
{
    if (m_options.d2xx_library.isEmpty())
        m_options.d2xx_library = D2xxLibrary::default_path();
}

TarvexaModuleUpdate::~TarvexaModuleUpdate() = default;

void TarvexaModuleUpdate::pause(std::chrono::milliseconds d) const
{
    if (!m_options.sleep) {
        m_options.stop.sleep_for(d);
        return;
    }
    // A replacement sleep knows nothing of the stop request, so the request is looked at on both
    // sides of it.
    m_options.stop.throw_if_requested();
    m_options.sleep(d);
    m_options.stop.throw_if_requested();
}

std::unique_ptr<SerialPort> TarvexaModuleUpdate::new_port() const
{
    auto p = std::make_unique<SerialPort>();
    // The port gets a bare pointer; m_options.trace keeps the trace alive. It is set before
    // opening so that the opening is recorded too.
    p->set_trace(m_options.trace.get());
    p->set_stop(m_options.stop);
    return p;
}

bool TarvexaModuleUpdate::open_port(SerialPort& p, const QString& port_name, qint32 baud_rate) const
{
    const SerialSettings settings { baud_rate, m_options.timing.read_timeout };
    // A transport has no failing open, so this branch reports success. The factory runs on every
    // call, so each reopening gets a transport from it anew.
    if (m_options.transport) {
        p.open(m_options.transport(port_name), port_name, settings);
        return true;
    }
    return p.open(port_name, settings);
}

SerialPort& TarvexaModuleUpdate::port()
{
    // Turns a command sent before any port was opened into a LinkError instead of a null
    // dereference.
    if (!serial_port)
        throw LinkError(QStringLiteral("no serial port open"));
    return *serial_port;
}

// ---------------------------------------------------------------- ports

int TarvexaModuleUpdate::_get_interface_num(const PortInfo& p) const
{
    return interface_num_of(p, *m_options.macos_port_names);
}

// The ports of one catalogue entry among the enumerated `ports`.
static std::vector<std::pair<QString, TarvexaUSBDevice>> ports_per_usb(
    const TarvexaUSBDevice& usb_info, const std::vector<PortInfo>& ports, bool macos)
{
    std::vector<std::pair<QString, TarvexaUSBDevice>> out;
    // DEV_UNKNOWN stands for "no entry matched", so it must not match a port itself; nor can an
    // entry that lacks a vendor or product number.
    if (usb_info == DEV_UNKNOWN || !usb_info.VID || !usb_info.PID)
        return out;
    for (const PortInfo& p : ports) {
        if (p.vid != usb_info.VID || p.pid != usb_info.PID)
            continue;
        if (usb_info.interfaceNum) {
            if (interface_num_of(p, macos) != *usb_info.interfaceNum)
                continue;
            // Without a location the port is taken for interface 0 only, whatever number was
            // worked out above: an entry for interface 2 skips it.
            if (!p.location && *usb_info.interfaceNum != 0)
                continue;
        }
        out.emplace_back(p.device, usb_info);
    }
    return out;
}

std::vector<std::pair<QString, TarvexaUSBDevice>> TarvexaModuleUpdate::_get_ports_per_usb(
    const TarvexaUSBDevice& usb_info) const
{
    return ports_per_usb(usb_info, m_options.enumerator->list_ports(), *m_options.macos_port_names);
}

std::vector<std::pair<QString, TarvexaUSBDevice>> TarvexaModuleUpdate::get_ports(
    const std::vector<TarvexaUSBDevice>& ignore_list, const std::vector<TarvexaUSBDevice>& usb_info) const
{
    return list_catalogue_ports(m_options, ignore_list, usb_info);
}

std::vector<std::pair<QString, TarvexaUSBDevice>> list_catalogue_ports(const LinkOptions& given,
    const std::vector<TarvexaUSBDevice>& ignore_list, const std::vector<TarvexaUSBDevice>& usb_info)
{
    const LinkOptions options = with_port_defaults(given);
    // One enumeration classified against every entry: cheaper than one per entry (the plug-in
    // wait polls this), and a port plugged in meanwhile cannot show in one pass but not another.
    const std::vector<PortInfo> ports = options.enumerator->list_ports();
    std::map<QString, TarvexaUSBDevice> merged;
    for (const TarvexaUSBDevice& entry : usb_info) {
        for (auto& [name, dev] : ports_per_usb(entry, ports, *options.macos_port_names))
            merged.insert_or_assign(name, dev);
    }
    std::vector<std::pair<QString, TarvexaUSBDevice>> out;
    std::set<QString> seen;
    for (const PortInfo& p : ports) {
        if (!seen.insert(p.device).second)
            continue; // a port listed twice by two backends appears once
        const auto it = merged.find(p.device);
        const TarvexaUSBDevice& dev = it == merged.end() ? DEV_UNKNOWN : it->second;
        if (!ignore_list.empty()
            && std::find(ignore_list.begin(), ignore_list.end(), dev) != ignore_list.end())
            continue;
        out.emplace_back(p.device, dev);
    }
    return out;
}

std::set<QString> TarvexaModuleUpdate::get_port_usable() const
{
    std::set<QString> out;
    for (const auto& [name, dev] : get_ports(NON_PROGRAMMABLE_DEVICES))
        out.insert(name);
    return out;
}

// What is in a but not in b: {A, B} against {A} gives {B}, and a port that vanished gives nothing.
// std::set_difference needs both ranges sorted alike, which std::set guarantees.
static std::set<QString> difference(const std::set<QString>& a, const std::set<QString>& b)
{
    std::set<QString> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
    return out;
}

QString TarvexaModuleUpdate::detect_port(const StopToken& stop, PortScope scope)
{
    const auto present = [&] {
        if (scope == PortScope::Programmable)
            return get_port_usable();
        std::set<QString> all;
        for (const PortInfo& p : m_options.enumerator->list_ports())
            all.insert(p.device);
        return all;
    };
    connect_msg(QStringLiteral("Please connect/reconnect the USB cable "), QString());
    // The baseline of each poll is the very list the previous poll checked: a port plugged in
    // between two polls is always found, and each poll enumerates once.
    std::set<QString> before = present();
    for (;;) {
        const std::set<QString> now = present();
        const std::set<QString> added = difference(now, before);
        if (!added.empty()) {
            connect_msg(QString(), std::nullopt);
            return *added.begin();
        }
        stop.throw_if_requested();
        before = now;
        pause(m_options.timing.retry_pause);
        connect_msg(QStringLiteral("."), QString());
    }
}

void TarvexaModuleUpdate::set_trace(std::shared_ptr<SerialTrace> trace)
{
    m_options.trace = std::move(trace);
    // The open port holds a bare pointer to the previous trace, which the assignment above may
    // have destroyed, so it must be given the new one here.
    if (serial_port)
        serial_port->set_trace(m_options.trace.get());
}

void TarvexaModuleUpdate::open_serial_port(const QString& port_name, qint32 baud_rate)
{
    m_options.stop.throw_if_requested();
    // Opened as a local object and moved into serial_port only on success: a failed open throws
    // and leaves the previous port in place.
    auto p = new_port();
    if (!open_port(*p, port_name, baud_rate)) {
        if (m_options.trace)
            m_options.trace->error(QStringLiteral("Failed to open %1: %2").arg(port_name, p->error_string()));
        throw LinkError(QStringLiteral("Failed to open %1\n").arg(port_name), port_open_hint(port_name));
    }
    serial_port = std::move(p);
}

void TarvexaModuleUpdate::wait_for_serial_port(
    const QString& port_name, qint32 baud_rate, const StopToken& stop)
{
    serial_port.reset();
    for (;;) {
        m_options.stop.throw_if_requested();
        if (auto p = new_port(); open_port(*p, port_name, baud_rate)) {
            serial_port = std::move(p);
            return;
        }
        stop.throw_if_requested();
        pause(m_options.timing.retry_pause);
    }
}

namespace {

// The same board seen through D2XX and through the USB enumeration. A chip with several
// interfaces adds a letter per interface to its serial number ("FT1234A" for "FT1234"), and some
// systems report the serial number with that letter on the USB side too: one trailing capital
// letter more on either side still names the same chip.
bool same_board(const QByteArray& d2xx_serial, const QString& usb_serial)
{
    const QByteArray usb = usb_serial.toLatin1();
    // An unknown serial number matches nothing. Without this test an empty one would match any
    // single capital letter under the rule below.
    if (d2xx_serial.isEmpty() || usb.isEmpty())
        return false;
    if (d2xx_serial == usb)
        return true;
    const QByteArray& longer = d2xx_serial.size() > usb.size() ? d2xx_serial : usb;
    const QByteArray& shorter = d2xx_serial.size() > usb.size() ? usb : d2xx_serial;
    // "FT1234" and "FT1234A" match, one letter apart. "FT1234A" and "FT1234B" do not: their
    // lengths are equal, so they would have to be identical.
    return longer.size() == shorter.size() + 1 && longer.startsWith(shorter)
        && std::isupper(static_cast<unsigned char>(longer.back()));
}

} // namespace

std::optional<QString> TarvexaModuleUpdate::usb_serial_number(const QString& port_name) const
{
    // No value means "unknown", and reset_device() then accepts the first "G2" board.
    if (port_name.isEmpty() || !m_options.enumerator)
        return std::nullopt;
    return m_options.enumerator->serial_number(port_name);
}

void TarvexaModuleUpdate::reset_device(const QString& port_name)
{
    const QString please = QStringLiteral("Please reset the device");
    SerialTrace* const trace = m_options.trace.get();
    const auto lib = D2xxLibrary::load(m_options.d2xx_library);
    // A missing library is not an error for the caller: the user is asked to reset by hand and the
    // method returns normally, as it does when no board is found or the pulse fails.
    if (!lib) {
        if (trace)
            trace->event(QStringLiteral("reset impossible: no D2XX library"), true);
        connect_msg(please, QString());
        return;
    }

    // With several boards attached, only the one behind our port may be reset: pulsing another
    // would cut off whatever that board is doing. When the port's serial number is known, only
    // the "G2" board with that serial number is taken; otherwise the first "G2" board.
    const std::optional<QString> wanted = usb_serial_number(port_name);
    int other_boards = 0;

    // Devices are tried by rising index until one fails to open or to be inspected, which is taken
    // as the end of the list. Only index 0 is retried. Since retries runs from 6 down to 0, that
    // makes seven further tries, eight in all.
    int index = 0;
    int retries = 6;
    D2xxLibrary::Handle handle = nullptr;
    for (;;) {
        D2xxLibrary::Status s = lib->open(index, &handle);
        QByteArray description;
        QByteArray serial;
        if (s == D2xxLibrary::OK) {
            s = lib->description(handle, &description, &serial);
            if (s != D2xxLibrary::OK) {
                // Do not keep a device we could not inspect: a later open of it would fail.
                lib->close(handle);
            }
        }
        if (s != D2xxLibrary::OK) {
            if (index == 0 && retries >= 0) {
                // No handle is open at this point, so a Stopped thrown by the pause leaves no
                // device behind.
                pause(m_options.timing.retry_pause);
                --retries;
                continue;
            }
            if (trace) {
                trace->event(other_boards == 0
                        ? QStringLiteral("reset impossible: no resettable board found")
                        : QStringLiteral("reset impossible: no resettable board has the serial number of %1")
                              .arg(port_name),
                    true);
            }
            connect_msg(please, QString());
            return;
        }
        if (description == "G2") {
            // Leaves the loop with the handle still open for the pulse below; a board that is
            // passed over is closed first.
            if (!wanted || same_board(serial, *wanted))
                break;
            ++other_boards;
        }
        lib->close(handle);
        ++index;
    }

    connect_msg(QStringLiteral("Resetting Tarvexa device"), QString());
    if (trace)
        trace->event(QStringLiteral("reset pulse on D2XX device %1").arg(index), true);
    constexpr std::uint8_t CBUS_BITBANG = 0x20;
    // Collects the result of each pin change. In the release after the try block the call stands
    // to the left of &&, so it runs even when ok is already false; the other way round a failed
    // pulse would skip the release.
    bool ok = false;
    bool stopped = false;
    try {
        // The two masks differ only in bit 0, which is held at 0 for one reset_pulse and then at 1
        // for another.
        ok = lib->set_bit_mode(handle, 0xF0, CBUS_BITBANG) == D2xxLibrary::OK;
        if (ok) {
            pause(m_options.timing.reset_pulse);
            ok = lib->set_bit_mode(handle, 0xF1, CBUS_BITBANG) == D2xxLibrary::OK;
        }
        if (ok)
            pause(m_options.timing.reset_pulse);
    } catch (const Stopped&) {
        stopped = true;
    }
    // Release the pins even when the pulse failed or was stopped half-way, so the board is
    // never left held in reset, and only then let go of the device.
    ok = lib->set_bit_mode(handle, 0x00, CBUS_BITBANG) == D2xxLibrary::OK && ok;
    lib->close(handle);
    if (stopped) {
        if (trace)
            trace->event(QStringLiteral("reset pulse stopped, pins released"), true);
        // Thrown again only now, after the pins were released and the handle closed.
        throw Stopped();
    }
    if (trace)
        trace->event(ok ? QStringLiteral("reset pulse done") : QStringLiteral("reset pulse failed"), true);
    if (!ok)
        connect_msg(please, QString());
}

// ---------------------------------------------------------------- commands

static QByteArray strip_crlf(const QByteArray& b)
{
    // Strips both ends only: "\r\nOK\r\n" becomes "OK", while blanks and inner line ends stay.
    qsizetype from = 0;
    qsizetype to = b.size();
    while (from < to && (b[from] == '\r' || b[from] == '\n'))
        ++from;
    while (to > from && (b[to - 1] == '\r' || b[to - 1] == '\n'))
        --to;
    return b.mid(from, to - from);
}

void TarvexaModuleUpdate::execute_cmd(const QByteArray& cmd)
{
    SerialPort& p = port();
    p.write(cmd);
    // Waits for the command to leave, so that the time-out of the read that follows is not spent
    // on sending.
    p.flush();
}

// max_retries is the total number of attempts, not the number after the first. The reply is
// returned with its line end still on. When no attempt gives a usable line, CommandTimeout carries
// the last line read, which may be "Unknown" or empty.
QString TarvexaModuleUpdate::execute_cmd_read(const QByteArray& cmd, int max_retries)
{
    SerialPort& p = port();
    QByteArray line;
    const QByteArray strippedCmd = strip_crlf(cmd);
    for (int attempt = 0; attempt < max_retries; ++attempt) {
        // Drops leftovers, so a late reply to an earlier attempt is not taken for the answer to
        // this one.
        p.reset_input_buffer();
        execute_cmd(cmd);
        line = p.read_line();
        const QByteArray stripped = strip_crlf(line);
        // The first line may be the module's echo of the command or a blank one; the answer is
        // then expected on the next line. Only one such line is skipped.
        if (stripped == strippedCmd || stripped.isEmpty())
            line = p.read_line();
        if (line.contains("Unknown") || strip_crlf(line).isEmpty())
            continue;
        return QString::fromUtf8(line);
    }
    throw CommandTimeout(line);
}

ReplyReader TarvexaModuleUpdate::reply_reader()
{
    return ReplyReader(port(), ReplyTiming { m_options.timing.strict_timing, m_options.timing.quiet_window });
}

// Gets the bootloader to answer, first by asking the running module and, if that fails, by
// resetting the board. A port must already be open. On the second path it is closed and replaced,
// so a reference obtained from port() earlier is no longer valid afterwards.
void TarvexaModuleUpdate::capture_bootloader(const QString& port_name, qint32 baud_rate)
{
    port().reset_input_buffer();
    const auto answered
        = [](const QByteArray& text) { return text.contains("Unknown") || text.contains("Bootloader"); };

    // Phase 1: three lines after "U" (two more read away once answered).
    for (int attempt = 0; attempt < 3; ++attempt) {
        execute_cmd(COMMAND_AUTOBAUD);
        if (answered(reply_reader().read(3, 2, answered)))
            return;
        pause(m_options.timing.retry_pause);
    }

    // The serial port must be let go before the reset, because D2XX opens the same board.
    close();
    reset_device(port_name);
    open_serial_port(port_name, baud_rate);
    serial_port->reset_input_buffer();

    // Phase 2: a banner line, or "Unknown" within two lines.
    const auto banner = [](const QByteArray& text) { return text.contains("Bootloader"); };
    const auto unknown = [](const QByteArray& text) { return text.contains("Unknown"); };
    const bool strict = m_options.timing.strict_timing;
    int failures = 0;
    for (;;) {
        execute_cmd(COMMAND_AUTOBAUD);
        // Both reads of a round share one reader, and each round starts with a new one.
        ReplyReader reader = reply_reader();
        // Quick: the first line may already settle it either way.
        const QByteArray first = reader.read(1, 0, strict ? banner : answered);
        if (first.contains("Bootloader")) {
            connect_msg(QStringLiteral("\n"), std::nullopt);
            reader.consume(4);
            break;
        }
        if (!strict && first.contains("Unknown")) {
            reader.consume(1); // where the second line would have been read
            break;
        }
        // Tests both pieces joined, so an "Unknown" that began in the first one is recognised too.
        const QByteArray second = reader.read(1, 0, [&](const QByteArray& t) { return unknown(first + t); });
        if ((first + second).contains("Unknown"))
            break;
        // Ten failures are each followed by a pause and another try; the eleventh throws.
        if (++failures > 10)
            throw LinkError(QStringLiteral("failed to connect to the board"));
        pause(m_options.timing.retry_pause);
        connect_msg(QStringLiteral("."), QString());
    }
    // Discards the rest of the answer, so the next command does not read it as its own reply.
    serial_port->reset_input_buffer();
}

// Unlike capture_bootloader(), this never resets the board itself: it asks once, then prompts the
// user and keeps asking. The loop has no limit and ends with an answer, a stop request or a port
// error.
void TarvexaModuleUpdate::wait_for_bootloader()
{
    SerialPort& p = port();
    const auto answered
        = [](const QByteArray& text) { return text.contains("Unknown") || text.contains("Bootloader"); };
    ReplyReader reader = reply_reader();
    p.reset_input_buffer();
    execute_cmd(COMMAND_AUTOBAUD);
    if (answered(reader.read(3, 0, answered)))
        return;

    connect_msg(QStringLiteral("Please reset the device"), QString());
    for (;;) {
        execute_cmd(COMMAND_AUTOBAUD);
        if (answered(reader.read(1, 0, answered))) {
            connect_msg(QString(), std::nullopt);
            break;
        }
        pause(m_options.timing.retry_pause);
        connect_msg(QStringLiteral("."), QString());
    }
    p.reset_input_buffer();
}

// Sends cmd until the reply starts with pattern, and returns the whole reply, line end included.
// The group around the pattern matters: in "A|B" a bare \A would anchor only A.
QString TarvexaModuleUpdate::query_matching(
    const QByteArray& cmd, const QString& pattern, const char* failure)
{
    // Python-style \d and \w: Unicode digits and word characters.
    const QRegularExpression re(
        QStringLiteral("\\A(?:%1)").arg(pattern), QRegularExpression::UseUnicodePropertiesOption);
    // Only a reply of the wrong form is asked for again, up to three replies in all. Silence or
    // "Unknown" on both attempts of one round ends the query at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString reply;
        try {
            reply = execute_cmd_read(cmd, 2);
        } catch (const CommandTimeout&) {
            throw LinkError(QString::fromLatin1(failure));
        }
        // Runs after a matching reply too, so the caller's next command is also held back by it.
        pause(m_options.timing.query_pause);
        if (re.match(reply).hasMatch())
            return reply;
    }
    throw LinkError(QString::fromLatin1(failure));
}

QString TarvexaModuleUpdate::get_id()
{
    return query_matching(COMMAND_ID, RE_PATTERN_MODULE_ID, "Failed to read ID");
}

QString TarvexaModuleUpdate::get_regcode()
{
    return query_matching(COMMAND_REGCODE, RE_PATTERN_REGCODE, "Failed to read regcode");
}

QString TarvexaModuleUpdate::get_version()
{
    // A module that gives no usable version is not an error here, unlike in get_id(): the caller
    // gets the text of the exception instead.
    try {
        return execute_cmd_read(COMMAND_VERSION, 2);
    } catch (const CommandTimeout& timeout) {
        return timeout.text();
    }
}

void TarvexaModuleUpdate::jump_to_app()
{
    // No reply is awaited.
    execute_cmd(COMMAND_BOOT);
}

void TarvexaModuleUpdate::dump_debug_output(
    const StopToken& stop, std::optional<std::chrono::steady_clock::time_point> until)
{
    SerialPort& p = port();
    QByteArray carry; // the start of a UTF-8 sequence cut off at the end of a piece
    for (;;) {
        if (stop.stop_requested() || (until && std::chrono::steady_clock::now() >= *until))
            return;
        QByteArray line = p.read_line();
        if (line.isEmpty()) {
            // Silence: a cut-off sequence will not be completed.
            carry.clear();
            continue;
        }
        line.prepend(carry);
        carry.clear();
        if (!line.endsWith('\n')) {
            // A piece of a long line: keep an incomplete trailing sequence for the next piece,
            // so a character split across pieces is not dropped.
            const qsizetype keep = incomplete_utf8_tail(line);
            carry = line.right(keep);
            line.chop(keep);
        }
        if (!line.isEmpty())
            module_output(decode_utf8_dropping_invalid(line), QString());
    }
}

// ---------------------------------------------------------------- the device log

QByteArray TarvexaModuleUpdate::read_log_dump()
{
    SerialPort& p = port();
    p.reset_input_buffer();
    execute_cmd(COMMAND_LOG_DUMP);
    QByteArray text;
    for (;;) {
        const QByteArray line = p.read_line();
        if (line.isEmpty())
            return text; // a read time-out ends the dump
        if (line.size() > LOG_DUMP_MIN_LINE) {
            text += line.trimmed();
            // Two digits per byte; the whitespace around them is already gone.
            if (text.size() > 2 * MAX_DEVICE_LOG_BYTES)
                throw LogDumpTooLong(QStringLiteral("The log dump goes on past %1, more than a "
                                                    "module's log can be: the device does not stop sending")
                                         .arg(size_text(MAX_DEVICE_LOG_BYTES)));
        }
        if (m_options.dump_progress)
            m_options.dump_progress(text.size() / 2);
        // Cut off without a line feed: the module fell silent mid-line or babbles without ever
        // ending a line; either way the dump is over.
        if (!line.endsWith('\n'))
            return text;
    }
}

QByteArray TarvexaModuleUpdate::read_log(int attempts)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return decode_log_dump(read_log_dump());
        } catch (const Stopped&) {
            throw;
        } catch (const LogDumpTooLong&) {
            throw;
        } catch (const std::runtime_error&) {
            if (attempt >= attempts)
                throw;
        }
    }
}

// Turns pairs of digits of either case into bytes: "4F" gives 4 * 16 + 15 = 79. Nothing is
// skipped, blanks included: the first character that is not a digit throws, and no partial result
// is returned. Empty input gives an empty result.
QByteArray TarvexaModuleUpdate::decode_log_dump(const QByteArray& hex)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        // Both places are checked before either is converted. With "4F6" the second round finds
        // offset 3 beyond the end and reports an odd number of digits.
        for (qsizetype at : { i, i + 1 }) {
            if (at >= hex.size())
                throw LogDumpError(
                    QStringLiteral("The log dump is not hexadecimal text: odd number of digits"));
            if (digit(hex[at]) < 0)
                throw LogDumpError(QStringLiteral(
                    "The log dump is not hexadecimal text: unexpected character 0x%1 at offset %2")
                                       .arg(quint8(hex[at]), 2, 16, QLatin1Char('0'))
                                       .arg(at));
        }
        bytes.append(char(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return bytes;
}

// Without a value in attempts it asks until the log is purged or refused, a stop comes or the port
// fails. With a count, refusals and port errors use up attempts as silence does; a count of 0
// sends nothing and returns NoAnswer.
PurgeOutcome TarvexaModuleUpdate::purge_log(std::optional<int> attempts)
{
    PurgeOutcome outcome = PurgeOutcome::NoAnswer;
    for (int attempt = 0; !attempts || attempt < *attempts; ++attempt) {
        try {
            const QString reply = execute_cmd_read(COMMAND_LOG_PURGE, 2);
            if (reply.contains(QStringLiteral("purged")))
                return PurgeOutcome::Purged;
            if (reply.contains(QStringLiteral("Fail"))) {
                // Remembered across attempts: silence after a refusal still gives Refused, not
                // NoAnswer.
                outcome = PurgeOutcome::Refused;
                if (!attempts)
                    return outcome;
            }
        } catch (const CommandTimeout&) {
            // silence or "Unknown": ask again
        } catch (const Stopped&) {
            // Must come before the handler for std::runtime_error, the base of Stopped, or a
            // counted purge would carry on after a stop.
            throw;
        } catch (const std::runtime_error&) {
            // A failed port makes a counted attempt fail; asked without limit it would never end.
            if (!attempts)
                throw;
        }
    }
    return outcome;
}

void TarvexaModuleUpdate::close()
{
    // The object is kept, so port() goes on returning it until another open replaces it.
    if (serial_port)
        serial_port->close();
}

// Tells how many bytes at the end, 0 to 3, begin a UTF-8 sequence that is not finished. For E2 82
// the lead byte is found at back = 2 and needs 3 bytes, so the result is 2; for E2 82 AC it is 0.
qsizetype incomplete_utf8_tail(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    // Look back over at most three continuation bytes for the lead byte of the last sequence.
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = s[n - back];
        if ((c & 0xC0) == 0x80)
            continue;
        // Also covers ASCII and bytes that cannot lead a sequence: neither is held back.
        int len = 1;
        if ((c & 0xE0) == 0xC0)
            len = 2;
        else if ((c & 0xF0) == 0xE0)
            len = 3;
        else if ((c & 0xF8) == 0xF0)
            len = 4;
        return len > back ? back : 0;
    }
    // Three continuation bytes and no lead among them: a four-byte character ending here is
    // complete, and anything else is malformed, so there is nothing to wait for.
    return 0;
}

QString decode_utf8_dropping_invalid(const QByteArray& bytes)
{
    QString out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out += QChar(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes
        // to 0, which is below 0x80.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            ++i; // stray continuation byte or invalid lead byte
            continue;
        }
        // Counts the bytes that fit the sequence, the lead included, so it is at least 1 and
        // skipping k bytes always moves on. In E2 41 only E2 is dropped and the "A" is decoded
        // next.
        int k = 1;
        for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            i += k; // drop the malformed sequence up to the byte that broke it
            continue;
        }
        const char32_t one[1] = { cp };
        // Code points above 0xFFFF need two UTF-16 units, which a single QChar cannot hold.
        out += QString::fromUcs4(one, 1);
        i += len;
    }
    return out;
}

} // namespace quillark
