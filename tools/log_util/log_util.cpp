#include "log_util.h"

#include "common/platform/interrupts.h"
#include "common/platform/terminal.h"
#include "link/port_hints.h"

#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace quillark::log_util {
namespace {

// Set by the first interrupt (a second one ends the program at once) or by a closed output.
StopSource g_stop;

QString g_wrong_device_hint;

// A log dump on a terminal: the bytes read so far and the rate, on one updated line (the
// bootloader does not say how long its log is, so there is no share or time left to show).
// Drawn on standard output, or on standard error when only that is a terminal; through pipes
// and into files nothing is added, so the output stays as it always was.
class DumpProgress {
public:
    void start()
    {
        m_out = platform::is_terminal(platform::StandardStream::Output) ? stdout
            : platform::is_terminal(platform::StandardStream::Error)    ? stderr
                                                                        : nullptr;
        m_clock.start();
        m_last_draw = -1;
        m_bytes = 0;
    }
    void update(qint64 bytes)
    {
        m_bytes = bytes;
        // A few redraws a second are enough for a person, and cost the dump nothing.
        if (m_out && (m_last_draw < 0 || m_clock.elapsed() - m_last_draw >= 100))
            draw();
    }
    void finish()
    {
        if (!m_out || m_last_draw < 0)
            return;
        draw();
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_out = nullptr;
    }

private:
    void draw()
    {
        m_last_draw = m_clock.elapsed();
        QString line = QStringLiteral("\rReading the log: %1 KiB")
                           .arg(QString::number(double(m_bytes) / 1024.0, 'f', 1));
        if (m_last_draw > 0)
            line
                += QStringLiteral(", %1 KiB/s")
                       .arg(QString::number(double(m_bytes) * 1000.0 / 1024.0 / double(m_last_draw), 'f', 1));
        const QByteArray bytes = line.toUtf8() + "\x1b[K";
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
        std::fflush(m_out);
    }

    std::FILE* m_out = nullptr;
    QElapsedTimer m_clock;
    qint64 m_last_draw = -1;
    qint64 m_bytes = 0;
};
DumpProgress g_dump_progress;

void link_print(const QString& text, const std::optional<QString>& end)
{
    const QString line = text + end.value_or(QStringLiteral("\n"));
    print(line, false);
    if (text == QLatin1String("Please reset the device") && !g_wrong_device_hint.isEmpty()) {
        // On standard error, so the program's output stays as it was; on a line of its own
        // where a person reads both.
        const QByteArray hint
            = ((platform::is_terminal(platform::StandardStream::Output) ? QStringLiteral("\n") : QString())
                + g_wrong_device_hint + QLatin1Char('\n'))
                  .toUtf8();
        std::fwrite(hint.constData(), 1, std::size_t(hint.size()), stderr);
        std::fflush(stderr);
        g_wrong_device_hint.clear();
    }
}

} // namespace

void print(const QString& text, bool newline)
{
    QByteArray bytes = text.toUtf8();
    if (newline)
        bytes.append('\n');
    const bool ok = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout)
            == static_cast<std::size_t>(bytes.size())
        && std::fflush(stdout) == 0;
    // Nobody reads the output any more (a closed pipe): end as an interrupt would.
    if (!ok && errno == EPIPE)
        g_stop.request_stop();
}

void install_signal_handlers()
{
    platform::stop_on_interrupt(&g_stop);
    platform::ignore_broken_pipe();
}

int stop_signal()
{
    return platform::interrupt_signal();
}
bool stop_requested()
{
    return g_stop.stop_requested();
}

std::unique_ptr<TarvexaModuleUpdate> make_link(
    const LogUtilTiming& timing, std::shared_ptr<SerialTrace> trace)
{
    LinkOptions options;
    options.timing.read_timeout = timing.read_timeout;
    options.timing.retry_pause = timing.poll_interval;
    options.timing.quiet_window = timing.quiet_window;
    options.timing.strict_timing = timing.strict_timing;
    options.trace = std::move(trace);
    options.stop = g_stop.token();
    options.dump_progress = [](qint64 bytes) { g_dump_progress.update(bytes); };
    return std::make_unique<TarvexaModuleUpdate>(
        link_print, link_print, [](quint64) {}, link_print, std::move(options));
}

std::vector<QString> get_ports(const TarvexaModuleUpdate& link)
{
    std::vector<QString> names;
    for (const auto& [name, device] : link.get_ports())
        names.push_back(name);
    return names;
}

QString detect_port(TarvexaModuleUpdate& link)
{
    return link.detect_port({}, PortScope::All);
}

void capture_bootloader(TarvexaModuleUpdate& link, const QString& port_name, qint32 baud_rate, bool wait)
{
    if (wait) {
        print(QStringLiteral("Waiting for serial port %1").arg(port_name));
        link.wait_for_serial_port(port_name, baud_rate);
    } else {
        try {
            link.open_serial_port(port_name, baud_rate);
        } catch (const LinkError& e) {
            print(QStringLiteral("Failed to open %1").arg(port_name));
            // What to do about it, on standard error so the program's output stays as it was.
            if (!e.hint().isEmpty())
                std::fprintf(stderr, "%s\n", e.hint().toUtf8().constData());
            throw ExitRequest { 1 };
        }
    }
    g_wrong_device_hint = wrong_device_hint(port_name, link.get_ports(), CHIP_TYPE_MODULE);
    link.wait_for_bootloader();
}

QByteArray read_log(TarvexaModuleUpdate& link)
{
    print(QStringLiteral("Start reading the log"));
    g_dump_progress.start();
    // The line is ended however the dump ends, before anything else is printed.
    struct EndLine {
        ~EndLine() { g_dump_progress.finish(); }
    } end_line;
    return link.read_log(1);
}

bool purge_log(TarvexaModuleUpdate& link)
{
    if (link.purge_log(std::nullopt) == PurgeOutcome::Purged) {
        print(QStringLiteral("The log has been purged"));
        return true;
    }
    print(QStringLiteral("Failed to purge"));
    return false;
}

} // namespace quillark::log_util
