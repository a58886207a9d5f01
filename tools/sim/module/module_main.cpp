#include "module_main.h"

#include "common/command_line.h"
#include "common/file_names.h"
#include "module_bootloader.h"
#include "paced_output.h"
#include "pseudo_terminal.h"
#include "trace_writer.h"

#include "link/virtual_port_registry.h"

#include <CLI/CLI.hpp>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quillark::sim {

namespace {

using namespace std::chrono_literals;

// How long before a paced byte is due the loop stops sleeping and polls (see run()).
constexpr std::chrono::microseconds PACING_SPIN { 200 };

struct Options {
    std::string id;
    std::string regcode;
    std::string version;
    bool echo = false;
    bool after_reset = false;
    bool silent = false;
    int babble_ms = 0;
    bool version_unknown = false;
    bool purge_fails = false;
    bool endless_dump = false;
    int refuse_images = 0;
    std::string log_file;
    int dump_line_bytes = 16;
    std::string app_output;
    int app_interval_ms = 1000;
    // Kept as text until parse_faults() splits BLOCK:COUNT.
    std::vector<std::string> nak_block;
    std::vector<std::string> drop_ack;
    std::vector<std::string> garble_ack;
    int baud = 0;
    bool pace_input = false;
    int unplug_after_blocks = 0;
    std::string out_dir;
    std::string trace;
    // Text rather than a number, so that parse_usb_id() decides which notations are accepted.
    std::string vid = "0x0403";
    std::string pid = "0x6001";
    std::string location;
    bool no_register = false;
    int c_interval_ms = 3000;
    int address_gap_ms = 100;
};

// Throws a ValidationError, which is a ParseError, so module_main() treats a bad ID like any other
// usage mistake: message, help text and status 2.
quint16 parse_usb_id(const std::string& text, const char* what)
{
    try {
        std::size_t used = 0;
        // Base 0 takes the notation from the prefix: "0x0403" and "1027" both give 1027, but
        // "0403" is octal and gives 259. Comparing the used length rejects trailing text such as
        // "12z", and "-1" wraps to a huge value that the range check refuses.
        const unsigned long v = std::stoul(text, &used, 0);
        if (used == text.size() && v <= 0xFFFF)
            return quint16(v);
    } catch (const std::exception&) {
    }
    throw CLI::ValidationError(std::string(what) + " must be a number from 0 to 0xFFFF, got " + text);
}

// "N" or "N:COUNT": block ordinal N (1 = first block of a transfer), COUNT arrivals (default 1).
void parse_faults(const std::vector<std::string>& items, std::map<int, int>& into, const char* what)
{
    for (const std::string& item : items) {
        // Without a colon the position is npos, and substr(0, npos) is the whole item.
        const auto colon = item.find(':');
        try {
            std::size_t used = 0;
            const int block = std::stoi(item.substr(0, colon), &used);
            int count = 1;
            // stoi() stops quietly at the first character it cannot use: "3x" yields 3 with one
            // character used out of two, which is refused here.
            if (used != item.substr(0, colon).size())
                throw std::invalid_argument("block");
            if (colon != std::string::npos) {
                const std::string c = item.substr(colon + 1);
                count = std::stoi(c, &used);
                if (used != c.size())
                    throw std::invalid_argument("count");
            }
            if (block < 1 || count < 1)
                throw std::invalid_argument("range");
            // Repeated options add up: "3" followed by "3:2" makes three arrivals of block 3.
            into[block] += count;
        } catch (const std::exception&) {
            // Malformed text, numbers too large for int and the throws above all end in this one
            // message.
            throw CLI::ValidationError(
                std::string(what) + " takes BLOCK or BLOCK:COUNT (both from 1), got " + item);
        }
    }
}

// Returns the whole content as raw bytes. Failure to open is a runtime_error, not a usage mistake,
// so module_main() ends with status 1 and prints no help; the reason comes from errno when QFile
// recorded none.
QByteArray read_file(const std::string& path, const char* what)
{
    QFile f;
    if (!open_file_by_name(f, file_name_from_bytes(QByteArray::fromStdString(path)), QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + what + " " + path + ": "
            + (f.error() != QFileDevice::NoError ? f.errorString().toStdString() : std::strerror(errno)));
    return f.readAll();
}

// Each line keeps its line feed, because the application sends these pieces as they are: "a\nb"
// becomes "a\n" and "b". An empty text gives no lines, and the bootloader then falls back to its
// heartbeat.
std::vector<QByteArray> split_lines(const QByteArray& text)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype nl = text.indexOf('\n', start);
        const qsizetype end = nl < 0 ? text.size() : nl + 1;
        lines.push_back(text.mid(start, end - start));
        start = end;
    }
    return lines;
}

double ms(std::chrono::microseconds d)
{
    return double(d.count()) / 1000.0;
}

class ModuleDevice {
public:
    ModuleDevice(const Options& o, ModuleConfig config, int signal_fd)
        : m_opts(o)
        , m_boot(std::move(config), SimClock::now())
        , m_out(o.baud)
        , m_in(o.baud)
        , m_signalFd(signal_fd)
    {
        if (!o.trace.empty())
            m_trace.open(file_name_from_bytes(QByteArray::fromStdString(o.trace)));
        // Done at construction, so an unusable directory stops the program before the terminal's
        // path is printed, not after a complete transfer.
        if (!o.out_dir.empty()) {
            m_outDir = file_name_from_bytes(QByteArray::fromStdString(o.out_dir));
            if (!make_directory_path(m_outDir))
                throw std::runtime_error("cannot create output directory " + o.out_dir);
        }
    }

    const QString& device() const { return m_pty.slave_path(); }

    int run()
    {
        m_trace.write(SimClock::now(), "start",
            { { "device", m_pty.slave_path() }, { "pid", qint64(::getpid()) },
                { "after_reset", m_opts.after_reset }, { "baud", m_opts.baud },
                { "pace_input", m_opts.pace_input } });
        if (m_opts.baud > 0) {
            // Wake-ups on time: the default timer slack alone adds 50 us to every paced byte.
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        }
        while (m_running) {
            const auto now = SimClock::now();
            write_output(now);
            if (!m_running)
                break;

            std::optional<SimClock::time_point> paced = m_out.next_due(now);
            if (const auto due = m_in.next_due())
                paced = paced ? std::min(*paced, *due) : *due;
            std::optional<SimClock::time_point> deadline = m_boot.next_deadline();
            if (paced)
                deadline = deadline ? std::min(*deadline, *paced) : *paced;
            // An endless dump with nothing left to send wants more at once.
            if (m_boot.dumping() && m_out.empty() && !m_writeBlocked)
                deadline = now;
            timespec ts {};
            timespec* timeout = nullptr;
            if (deadline) {
                auto left = std::max(*deadline - now, SimClock::duration::zero());
                // A sleeping process wakes some tens of microseconds late (far more on a virtual
                // machine); it wakes a little early for a paced byte and polls the last stretch,
                // so the line keeps time.
                if (paced && *deadline == *paced)
                    left = std::max(left - PACING_SPIN, SimClock::duration::zero());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                ts.tv_sec = time_t(ns / 1'000'000'000);
                ts.tv_nsec = long(ns % 1'000'000'000);
                timeout = &ts;
            }
            pollfd fds[2] = {
                { m_pty.master_fd(), short(POLLIN | (m_writeBlocked ? POLLOUT : 0)), 0 },
                { m_signalFd, POLLIN, 0 },
            };
            const int n = ::ppoll(fds, 2, timeout, nullptr);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
            const auto woke = SimClock::now();
            if (n > 0 && (fds[1].revents & POLLIN))
                handle_signal(woke);
            if (n > 0 && (fds[0].revents & POLLOUT))
                m_writeBlocked = false;
            if (n > 0 && (fds[0].revents & POLLIN))
                read_input(woke);
            if (m_opts.pace_input) {
                const QByteArray arrived = m_in.take_ready(woke);
                if (!arrived.isEmpty())
                    m_boot.feed(arrived, woke);
            }
            m_boot.tick(woke);
            collect(woke);
        }
        m_trace.write(SimClock::now(), "exit",
            { { "reason", m_exitReason }, { "bytes_sent", qint64(m_out.bytes_total()) },
                { "late_ms_max", ms(m_out.max_late_overall()) } });
        if (m_opts.baud > 0)
            report("sent", m_out.bytes_total(), m_out.lateness());
        if (m_opts.pace_input)
            report("received", m_in.bytes_total(), m_in.lateness());
        return 0;
    }

private:
    // One line per direction on standard error, for whoever wants to know how well the pacing
    // kept time: "sent 1234 bytes at 115200 baud, latest byte 0.123 ms late, 4.567 ms late in
    // all over 89 handovers".
    void report(const char* direction, qsizetype bytes, const Lateness& late) const
    {
        // Converts through double to keep the fraction: 123,000 ns prints as 0.123 ms.
        const auto msf = [](std::chrono::nanoseconds d) { return double(d.count()) / 1e6; };
        std::fprintf(stderr,
            "quillark-sim module: %s %lld bytes at %d baud, latest byte %.3f ms late, %.3f ms late in "
            "all over %lld handovers\n",
            direction, static_cast<long long>(bytes), m_opts.baud, msf(late.max), msf(late.total),
            late.handovers);
    }

    void handle_signal(SimClock::time_point now)
    {
        signalfd_siginfo info {};
        // Several signals may be waiting, so the loop reads until the non-blocking descriptor has
        // none left. If SIGUSR1 and SIGTERM are both pending, the board is reset and the run still
        // ends.
        while (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGUSR1) {
                // Empties the bootloader's own output too; together with the two queues below,
                // nothing from before the reset is left to be sent or delivered. The Reset event
                // itself is traced later in the pass by collect().
                m_boot.reset(now);
                m_out.clear(); // a reset board stops transmitting
                m_in.clear(); // and loses what it was receiving
            } else {
                m_running = false;
                // The name comes without its prefix, for example "INT" or "TERM".
                m_exitReason = QString::fromLatin1(sigabbrev_np(int(info.ssi_signo)));
            }
        }
    }

    void read_input(SimClock::time_point now)
    {
        // One read per pass is enough: ppoll() reports the descriptor again at once while more
        // bytes wait, and output gets its turn in between.
        char buf[4096];
        const ssize_t got = ::read(m_pty.master_fd(), buf, sizeof buf);
        if (got <= 0)
            return;
        // Paced input is only queued here; run() feeds it when its time has come.
        if (m_opts.pace_input)
            m_in.append(QByteArrayView(buf, got), now);
        else
            m_boot.feed(QByteArrayView(buf, got), now);
    }

    void write_output(SimClock::time_point now)
    {
        // After a refused write nothing is tried until ppoll() reports room. Meanwhile the bytes
        // stay queued in m_out.
        if (m_writeBlocked)
            return;
        for (;;) {
            // Holds only bytes whose time has come, and everything queued when there is no pacing.
            // The terminal may take part of it; written() is told the real number, so the next
            // round offers the rest.
            const QByteArrayView chunk = m_out.ready(now);
            if (chunk.isEmpty())
                return;
            const ssize_t n = ::write(m_pty.master_fd(), chunk.data(), size_t(chunk.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN) {
                    m_writeBlocked = true;
                    return;
                }
                throw std::runtime_error(
                    std::string("write to the pseudo-terminal failed: ") + std::strerror(errno));
            }
            // Lateness means something only against a baud rate, so an unpaced run writes no such
            // trace lines.
            if (const auto burst = m_out.written(n, now); burst && m_opts.baud > 0)
                m_trace.write(now, "paced",
                    { { "bytes", qint64(burst->bytes) }, { "late_ms_max", ms(burst->max_late) } });
        }
    }

    void collect(SimClock::time_point now)
    {
        // An endless dump is fed as fast as the line takes it, never faster.
        if (m_boot.dumping() && m_out.empty())
            m_boot.continue_dump();
        m_out.append(m_boot.take_output(), now);
        for (const ModuleEvent& e : m_boot.take_events())
            handle_event(e, now);
        if (m_opts.unplug_after_blocks > 0 && m_blocksAccepted >= m_opts.unplug_after_blocks && m_running)
            unplug(now);
    }

    void handle_event(const ModuleEvent& e, SimClock::time_point now)
    {
        // Latin-1 maps each byte to one character, so ignored bytes of any value reach the trace
        // without being merged or replaced.
        const QString command = QString::fromLatin1(e.command);
        switch (e.kind) {
        case ModuleEvent::Kind::Command:
            m_trace.write(now, "command", { { "command", command }, { "reply", e.detail } });
            break;
        case ModuleEvent::Kind::Ignored:
            m_trace.write(now, "ignored", { { "bytes", command } });
            break;
        case ModuleEvent::Kind::Reset:
            // The cause is fixed because handle_signal(), on SIGUSR1, is the only caller of
            // reset().
            m_trace.write(now, "reset", { { "cause", "SIGUSR1" } });
            break;
        case ModuleEvent::Kind::Block:
            // Depends on the exact text that XmodemReceiver::result_name() gives for an accepted
            // block; if that changes, --unplug-after-blocks stops counting. The count runs across
            // images and resets.
            if (e.detail == QLatin1String("accepted"))
                ++m_blocksAccepted;
            m_trace.write(now, "block",
                { { "command", command }, { "ordinal", e.block_ordinal }, { "number", e.block_number },
                    { "result", e.detail }, { "answered", e.answered } });
            break;
        case ModuleEvent::Kind::ImageAborted:
            m_trace.write(now, "image_aborted", { { "command", command }, { "reason", e.detail } });
            std::fprintf(stderr, "quillark-sim module: image %s aborted: %s\n", e.command.constData(),
                e.detail.toLocal8Bit().constData());
            break;
        case ModuleEvent::Kind::ImageStored:
            store_image(e, now);
            break;
        }
    }

    // Reports a completed image in the trace and on standard error, and saves it when an output
    // directory was given. The size and the hash cover the bytes as received, including the
    // padding of the last block.
    void store_image(const ModuleEvent& e, SimClock::time_point now)
    {
        QJsonObject fields { { "command", QString::fromLatin1(e.command) },
            { "bytes", qint64(e.image.size()) }, { "blocks", e.blocks },
            { "sha256",
                QString::fromLatin1(
                    QCryptographicHash::hash(e.image, QCryptographicHash::Sha256).toHex()) } };
        QString where = "(not stored)";
        if (!m_outDir.isEmpty()) {
            // Commands are letters and hexadecimal digits only, so they are safe file names.
            where = m_outDir + "/" + QString::fromLatin1(e.command) + ".bin";
            // The returned text is empty on success. A failed save is reported and the module
            // keeps running, since the transfer itself is already complete.
            const QString error = save_file_by_name(where, e.image);
            if (error.isEmpty()) {
                fields.insert("file", where);
            } else {
                fields.insert("error", error);
                std::fprintf(stderr, "quillark-sim module: cannot write %s: %s\n",
                    file_name_to_bytes(where).constData(), error.toLocal8Bit().constData());
            }
        }
        m_trace.write(now, "image", fields);
        std::fprintf(stderr, "quillark-sim module: programmed %s, %lld bytes in %d blocks -> %s\n",
            e.command.constData(), static_cast<long long>(e.image.size()), e.blocks,
            file_name_to_bytes(where).constData());
    }

    void unplug(SimClock::time_point now)
    {
        // The last answers still go out (unpaced), then the device disappears.
        QByteArrayView rest = m_out.ready(SimClock::time_point::max());
        while (!rest.isEmpty()) {
            const ssize_t n = ::write(m_pty.master_fd(), rest.data(), size_t(rest.size()));
            // A full terminal is waited for in steps of at most 100 ms instead of retrying in a
            // tight loop; other errors give up on the remaining bytes.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd p { m_pty.master_fd(), POLLOUT, 0 };
                ::poll(&p, 1, 100);
                continue;
            }
            if (n <= 0)
                break;
            rest = rest.sliced(n);
        }
        m_trace.write(now, "unplug", { { "blocks", m_blocksAccepted } });
        m_exitReason = "unplug";
        m_running = false;
    }

    const Options& m_opts;
    PseudoTerminal m_pty;
    ModuleBootloader m_boot;
    PacedOutput m_out;
    PacedInput m_in;
    TraceWriter m_trace;
    QString m_outDir;
    int m_signalFd;
    bool m_running = true;
    // Set when a write returns EAGAIN and cleared by POLLOUT; it also decides whether POLLOUT is
    // requested.
    bool m_writeBlocked = false;
    int m_blocksAccepted = 0;
    QString m_exitReason = "signal";
};

void add_options(CLI::App& app, Options& o)
{
    const ModuleConfig defaults;
    o.id = defaults.id.toStdString();
    o.regcode = defaults.regcode.toStdString();
    o.version = defaults.version.toStdString();

    app.add_option("--id", o.id, "module ID answered to \"i\"")->capture_default_str();
    app.add_option("--regcode", o.regcode, "registration code answered to \"g\"")->capture_default_str();
    app.add_option("--bootloader-version", o.version, "version line answered to \"V\"")
        ->capture_default_str();
    app.add_flag("--echo", o.echo, "echo every command on a line of its own before the answer");
    app.add_flag("--after-reset", o.after_reset,
        "start as after a board reset: silent until \"U\", which is answered with the banner");
    app.add_flag("--silent", o.silent, "never answer anything");
    app.add_option("--babble-ms", o.babble_ms,
           "answer nothing, but send a few bytes without any line feed every N ms (0: off)")
        ->capture_default_str()
        ->check(CLI::Range(0, 600000));
    app.add_flag("--version-unknown", o.version_unknown, "answer \"V\" with \"Unknown\" (older bootloader)");
    app.add_flag("--purge-fails", o.purge_fails, "answer \"!\" with a line containing \"Fail\"");
    app.add_flag("--endless-dump", o.endless_dump,
        "after the log, go on answering \"x\" with dump lines without end (until the next command)");
    app.add_option("--refuse-images", o.refuse_images,
           "answer the first N image commands with \"Fail\" (-1: every one)")
        ->capture_default_str();
    app.add_option("--log-file", o.log_file, "raw device log dumped by \"x\" (default: empty log)")
        ->check(CLI::ExistingFile);
    app.add_option("--dump-line-bytes", o.dump_line_bytes, "log bytes per line of the \"x\" dump")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    app.add_option("--app-output", o.app_output,
           "file whose lines the application prints after \"b\", one per interval (default: a heartbeat)")
        ->check(CLI::ExistingFile);
    app.add_option("--app-interval-ms", o.app_interval_ms, "pause between application console lines")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600000));
    app.add_option("--nak-block", o.nak_block,
        "NAK block N of a transfer although it is good; N:COUNT for COUNT arrivals (repeatable)");
    app.add_option(
        "--drop-ack", o.drop_ack, "keep block N but send no answer; N:COUNT for COUNT arrivals (repeatable)");
    app.add_option("--garble-ack", o.garble_ack,
        "keep block N but answer with a damaged ACK (0x86); N:COUNT for COUNT arrivals (repeatable)");
    app.add_option("--baud", o.baud, "pace output bytes at this baud rate (0: as fast as possible)")
        ->capture_default_str()
        ->check(CLI::Range(0, 100000000));
    app.add_flag("--pace-input", o.pace_input,
           "pace received bytes at --baud too: each chunk reaches the bootloader when its last byte "
           "would have arrived")
        ->needs(app.get_option("--baud"));
    app.add_option("--unplug-after-blocks", o.unplug_after_blocks,
           "exit, closing the port, once this many image blocks were received (0: never)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--out-dir", o.out_dir,
        "store every programmed image as DIR/<command>.bin (a4000.bin, s.bin, o.bin, S.bin); "
        "a later image with the same command replaces the file");
    app.add_option("--trace", o.trace,
        "write JSON lines with a monotonic \"t_ms\" for every command, block, image and reset");
    app.add_option("--vid", o.vid, "USB vendor ID announced in the virtual port registry")
        ->capture_default_str();
    app.add_option("--pid", o.pid, "USB product ID announced in the virtual port registry")
        ->capture_default_str();
    app.add_option("--location", o.location, "location text announced in the registry (default: none)");
    app.add_flag("--no-register", o.no_register, "do not announce the port in the virtual port registry");
    app.add_option("--c-interval-ms", o.c_interval_ms, "pause between XMODEM \"C\" polls")
        ->capture_default_str()
        ->check(CLI::Range(1, 600000));
    app.add_option("--address-gap-ms", o.address_gap_ms, "silence that ends the address of an \"a\" command")
        ->capture_default_str()
        ->check(CLI::Range(1, 60000));
}

ModuleConfig make_config(const Options& o)
{
    ModuleConfig c;
    c.id = QByteArray::fromStdString(o.id);
    c.regcode = QByteArray::fromStdString(o.regcode);
    c.version = QByteArray::fromStdString(o.version);
    c.echo = o.echo;
    c.start_after_reset = o.after_reset;
    c.silent = o.silent;
    c.babble_interval = std::chrono::milliseconds(o.babble_ms);
    c.version_unknown = o.version_unknown;
    c.purge_fails = o.purge_fails;
    c.endless_dump = o.endless_dump;
    c.refuse_images = o.refuse_images;
    if (!o.log_file.empty())
        c.device_log = read_file(o.log_file, "log file");
    c.dump_line_bytes = o.dump_line_bytes;
    if (!o.app_output.empty())
        c.app_lines = split_lines(read_file(o.app_output, "application output"));
    c.timing.app_interval = std::chrono::milliseconds(o.app_interval_ms);
    c.timing.address_gap = std::chrono::milliseconds(o.address_gap_ms);
    c.timing.xmodem.c_interval = std::chrono::milliseconds(o.c_interval_ms);
    parse_faults(o.nak_block, c.faults.nak_block, "--nak-block");
    parse_faults(o.drop_ack, c.faults.drop_ack, "--drop-ack");
    parse_faults(o.garble_ack, c.faults.garble_ack, "--garble-ack");
    return c;
}

} // namespace

int module_main(int argc, char** argv)
{
    CLI::App app("Virtual Tarvexa module bootloader on a pseudo-terminal. Prints the terminal's path as "
                 "its first line, announces it as a USB serial port while it runs, and ends on SIGINT or "
                 "SIGTERM. SIGUSR1 resets the board (the banner follows the next \"U\").",
        "quillark-sim module");
    Options o;
    add_options(app, o);
    ModuleConfig config;
    quint16 vid = 0;
    quint16 pid = 0;
    try {
        app.parse(argc, argv);
        vid = parse_usb_id(o.vid, "--vid");
        pid = parse_usb_id(o.pid, "--pid");
        config = make_config(o);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        return usage_error(app, e);
    } catch (const std::exception& e) {
        std::cerr << "quillark-sim module: " << e.what() << "\n";
        return 1;
    }

    // Signals arrive through a descriptor, so the loop handles them like any other input and
    // nothing needs to be async-signal-safe.
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : { SIGINT, SIGTERM, SIGHUP, SIGUSR1 })
        sigaddset(&handled, s);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signal_fd = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd < 0) {
        std::cerr << "quillark-sim module: signalfd failed: " << std::strerror(errno) << "\n";
        return 1;
    }

    try {
        ModuleDevice device(o, std::move(config), signal_fd);
        VirtualPortRegistry registry;
        if (!o.no_register) {
            PortInfo info { device.device(), vid, pid, std::nullopt };
            if (!o.location.empty())
                info.location = QString::fromStdString(o.location);
            const QString entry = registry.register_port(info, QStringLiteral("module"));
            std::fprintf(stderr, "quillark-sim module: %s registered as VID 0x%04x PID 0x%04x in %s\n",
                device.device().toLocal8Bit().constData(), vid, pid, entry.toLocal8Bit().constData());
        }
        // Registered before the path is printed: whoever reads the path finds the entry.
        std::printf("%s\n", device.device().toLocal8Bit().constData());
        std::fflush(stdout);
        int rc = 1;
        try {
            rc = device.run();
        } catch (...) {
            if (!o.no_register)
                registry.unregister_port(device.device());
            throw;
        }
        if (!o.no_register)
            registry.unregister_port(device.device());
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "quillark-sim module: " << e.what() << "\n";
        return 1;
    }
}

} // namespace quillark::sim
