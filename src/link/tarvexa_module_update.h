#pragma once
// The link to a Tarvexa module's bootloader: port discovery and opening, board reset, bootloader
// capture, the single-letter commands, identity queries, boot and console relay. The owner
// receives everything the link has to say through four callbacks; failures are thrown as
// LinkError (a message for the user), CommandTimeout (the last line received) or SerialPortError
// (the serial library's own failure). Every operation on a module lives here, so that the
// desktop program, the command-line programs and the station only choose steps: capture,
// identity, images, the device log (dump and purge), boot and console. Each of them takes the
// link's stop request (LinkOptions::stop) and ends with Stopped when it is set.
#include "common/stop.h"
#include "link/link_errors.h"
#include "link/merged_image.h"
#include "link/port_enumerator.h"
#include "link/reply_reader.h"
#include "link/serial_port.h"
#include "link/serial_trace.h"
#include "link/tarvexa_usb_device.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace quillark {

// One text and an optional terminator: when `end` is given the owner appends exactly it,
// otherwise its own default (a line feed in the updater, nothing in the desktop program).
using TextCallback = std::function<void(const QString& text, const std::optional<QString>& end)>;
// Cumulative acknowledged bytes of one image transfer.
using CountCallback = std::function<void(quint64 count)>;

// Which ports the plug-in detection watches.
enum class PortScope {
    Programmable, // ports of catalogue devices that can be programmed, and unknown ones
    All, // every serial port
};

// How a device log purge ended.
enum class PurgeOutcome {
    Purged, // the module confirmed ("purged")
    Refused, // the module answered "Fail"
    NoAnswer, // neither, after every attempt
};

inline const QByteArray COMMAND_AUTOBAUD = "U";
inline const QByteArray COMMAND_ID = "i";
inline const QByteArray COMMAND_REGCODE = "g";
inline const QByteArray COMMAND_VERSION = "V";
inline const QByteArray COMMAND_BOOT = "b";
inline const QByteArray COMMAND_LOG_DUMP = "x";
inline const QByteArray COMMAND_LOG_PURGE = "!";
// Dump lines of this length or less (terminator included) are prompts and echoes, not data.
inline constexpr qsizetype LOG_DUMP_MIN_LINE = 16;
// The largest device log there can be, from a dump or in a saved log file. Today's modules keep
// their log in a 64 KiB flash area, and a module's log is at most a few MiB; a device whose dump
// never ends (or a file such as /dev/zero) must not fill the memory of the program reading it.
inline constexpr qint64 MAX_DEVICE_LOG_BYTES = 8 * 1024 * 1024;

// A device log dump that does not form whole bytes of hexadecimal digits.
class LogDumpError : public LinkError {
public:
    using LinkError::LinkError;
};
// A dump that goes on past MAX_DEVICE_LOG_BYTES. Asking again would only read as much again.
class LogDumpTooLong : public LogDumpError {
public:
    using LogDumpError::LogDumpError;
};

inline const QString RE_PATTERN_MODULE_ID = QStringLiteral("[\\da-fA-F]{10}");
inline const QString RE_PATTERN_REGCODE = QStringLiteral("[\\d\\w]{25}");

// Every wait of the link in one place, so tests can shorten them.
struct LinkTiming {
    std::chrono::milliseconds read_timeout { 500 }; // serial read time-out
    std::chrono::milliseconds retry_pause { 500 }; // capture attempts, port polls, D2XX open retries
    std::chrono::milliseconds query_pause { 100 }; // after each identity query try
    std::chrono::milliseconds reset_pulse { 100 }; // each step of the CBUS reset pulse
    std::chrono::milliseconds image_retry_pause { 1000 }; // between image command attempts
    // Replies whose outcome is decided early (the capture, image commands) end after this much
    // silence instead of waiting out fixed numbers of reads.
    std::chrono::milliseconds quiet_window { 150 };
    // The fixed numbers of reads, for a bootloader that turns out to need them.
    bool strict_timing = false;
};

struct LinkOptions {
    LinkTiming timing {};
    // Where ports come from; default: the system's ports and the registered virtual ones.
    std::shared_ptr<const PortEnumerator> enumerator {};
    // D2XX library path or name; default D2xxLibrary::default_path().
    QString d2xx_library {};
    // Interface numbers from device names (macOS) instead of location texts.
    std::optional<bool> macos_port_names {};
    // Sleep used for every pause; default std::this_thread::sleep_for.
    std::function<void(std::chrono::milliseconds)> sleep {};
    // Where every port the link opens records its traffic, with the reset pulse and the XMODEM
    // blocks; none by default.
    std::shared_ptr<SerialTrace> trace {};
    // Ends every operation of the link with Stopped once set; none by default.
    StopToken stop {};
    // Opens a port's bytes over a transport instead of the serial device of that name (a
    // scripted module in fuzz targets); none by default.
    std::function<std::unique_ptr<ByteTransport>(const QString& port_name)> transport {};
    // Told the log bytes a device log dump has carried so far, after each line; none by default.
    // (The bootloader does not say how long its log is.)
    std::function<void(qint64 log_bytes)> dump_progress {};
};

// The ports `options`' enumerator lists (the system's and the virtual ones by default), each with
// its catalogue entry (DEV_UNKNOWN for a port of no entry), those of an entry in `ignore_list`
// left out. Listing opens no port and needs no bootloader link.
std::vector<std::pair<QString, TarvexaUSBDevice>> list_catalogue_ports(const LinkOptions& options,
    const std::vector<TarvexaUSBDevice>& ignore_list = {},
    const std::vector<TarvexaUSBDevice>& usb_info = ALL_DEVICES);

class TarvexaModuleUpdate {
public:
    TarvexaModuleUpdate(TextCallback connect_msg, TextCallback update_msg, CountCallback tx_progress,
        TextCallback module_output, LinkOptions options = {});
    ~TarvexaModuleUpdate();
    TarvexaModuleUpdate(const TarvexaModuleUpdate&) = delete;
    TarvexaModuleUpdate& operator=(const TarvexaModuleUpdate&) = delete;

    // ---- ports and reset ----
    std::vector<std::pair<QString, TarvexaUSBDevice>> get_ports(
        const std::vector<TarvexaUSBDevice>& ignore_list = {},
        const std::vector<TarvexaUSBDevice>& usb_info = ALL_DEVICES) const;
    std::set<QString> get_port_usable() const;
    // Blocks until a port appears that was not there on the previous poll.
    // `stop`, looked at between polls, ends it with Stopped.
    QString detect_port(const StopToken& stop = {}, PortScope scope = PortScope::Programmable);
    std::vector<std::pair<QString, TarvexaUSBDevice>> _get_ports_per_usb(
        const TarvexaUSBDevice& usb_info) const;
    int _get_interface_num(const PortInfo& port) const;
    void open_serial_port(const QString& port_name, qint32 baud_rate);
    // `stop`, looked at between attempts, ends it with Stopped.
    void wait_for_serial_port(const QString& port_name, qint32 baud_rate, const StopToken& stop = {});
    // Pulses the reset of the "G2" board behind `port_name` (any "G2" board when empty).
    void reset_device(const QString& port_name = {});
    // The USB serial number of the device behind a port, when the enumeration knows it.
    std::optional<QString> usb_serial_number(const QString& port_name) const;

    // ---- commands ----
    void execute_cmd(const QByteArray& cmd);
    QString execute_cmd_read(const QByteArray& cmd, int max_retries = 2);
    void capture_bootloader(const QString& port_name, qint32 baud_rate);
    // The capture of a tool that cannot reset the board: "U" and three lines; if the bootloader
    // did not answer, "Please reset the device" and "U" every pause until it does, without limit.
    void wait_for_bootloader();
    QString get_id();
    QString get_regcode();
    QString get_version();
    void jump_to_app();
    // Relays console lines until the port fails, `stop` is requested or `until` has passed
    // (both looked at after every read, so at most one read time-out late). The link's own stop
    // ends it with Stopped; these two end it normally.
    void dump_debug_output(
        const StopToken& stop = {}, std::optional<std::chrono::steady_clock::time_point> until = {});
    void close();

    // ---- the device log ----
    // Sends "x" and collects the data lines of the dump, stripped and joined, until the module
    // falls silent; then decodes them. A dump of more than MAX_DEVICE_LOG_BYTES is refused as
    // soon as it passes that size (LogDumpTooLong, never tried again), so a device that never
    // stops sending cannot hold the reader. Each of `attempts` tries starts again from
    // discarding the input; the last failure is thrown.
    QByteArray read_log(int attempts = 1);
    // The bytes of a dump's joined data lines: two hexadecimal digits per byte, either case,
    // nothing else. Throws LogDumpError.
    static QByteArray decode_log_dump(const QByteArray& hex);
    // Sends "!" as execute_cmd_read does until the module confirms. With a number of
    // `attempts`, a refusal counts as a failed attempt; without (none: until answered), the
    // first "Fail" ends the purge.
    PurgeOutcome purge_log(std::optional<int> attempts);

    // ---- image programming ----
    // CRC-16/XMODEM of the bytes (check value 0x31C3 over "123456789").
    static std::uint16_t calc_crc(const QByteArray& data);
    // Size of a seekable stream; leaves it at its end.
    static qint64 get_xmodem_file_size(QIODevice& stream);
    // Sends the image command and the image by XMODEM-CRC (three attempts). `file_name` is
    // read whole first when `handle` is null (read_regular_file: a FIFO or a device is
    // refused), and is otherwise only shown in messages. `handle` is closed
    // on success and left open on failure.
    void update_image(
        const QString& command, const QString& file_name, std::shared_ptr<QIODevice> handle = {});
    void update_image(const ProgrammingEntry& entry)
    {
        update_image(entry.command, entry.name, entry.stream);
    }
    // The command and the transfer with their retries; closes the stream on success.
    void _update_stream(const QString& command, QIODevice& stream);
    // One XMODEM-CRC transfer; `c_seen` when the receiver's "C" already arrived. False when the
    // receiver never asked, refused a block twice, answered something else or NAKed the EOT.
    bool _xmodem_send(QIODevice& stream, bool c_seen);

    // ---- merged image files (neither port nor callbacks) ----
    static bool is_merged_binary(const QString& file_name) { return quillark::is_merged_binary(file_name); }
    static void append_merged_files(const QString& file_name, ProgrammingList& entries)
    {
        quillark::append_merged_files(file_name, entries);
    }

    const LinkTiming& timing() const { return m_options.timing; }
    const StopToken& stop_token() const { return m_options.stop; }
    // Records the traffic of the open port and of every port opened later in `trace` (none:
    // stops recording).
    void set_trace(std::shared_ptr<SerialTrace> trace);

    std::unique_ptr<SerialPort> serial_port;
    TextCallback connect_msg;
    TextCallback update_msg;
    CountCallback tx_progress;
    TextCallback module_output;

private:
    SerialPort& port(); // the open port, or LinkError "no serial port open"
    void pause(std::chrono::milliseconds d) const; // throws Stopped
    std::unique_ptr<SerialPort> new_port() const;
    // Opens `p` on the device of that name, or over the transport of the options when given.
    bool open_port(SerialPort& p, const QString& port_name, qint32 baud_rate) const;
    bool xmodem_send_blocks(QIODevice& stream, bool c_seen, bool& ended);
    QByteArray read_log_dump();
    QString query_matching(const QByteArray& cmd, const QString& pattern, const char* failure);
    ReplyReader reply_reader();

    LinkOptions m_options;
};

// UTF-8 decoding that drops malformed sequences instead of replacing them.
QString decode_utf8_dropping_invalid(const QByteArray& bytes);
// Number of bytes at the end that start a UTF-8 sequence still missing its continuation bytes.
qsizetype incomplete_utf8_tail(const QByteArray& bytes);

} // namespace quillark
