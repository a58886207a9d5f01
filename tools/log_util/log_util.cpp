#include "log_util.h"

#include "port_enumerator.h"
#include "port_hints.h"

#include <QFile>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace quillark::log_util {
namespace {

// Descriptor of the open port and the path of the lock file the serial library took for it,
// for the signal handler (lock-free atomics and a fixed buffer are safe to use there).
std::atomic<int> g_port_fd { -1 };
std::atomic<bool> g_lock_known { false };
char g_lock_path[512];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void on_terminating_signal(int)
{
    const int fd = g_port_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    // Closing normally would remove the lock file; leave none behind for the next user.
    if (g_lock_known.exchange(false))
        ::unlink(g_lock_path);
    ::_exit(0);
}

// The UUCP-style lock file the serial library creates on open, if it is ours.
QString find_lock_file(const QString& port_name)
{
    QString name = port_name;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid()));
    for (const char* dir :
        { "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp" }) {
        const QString candidate = QString::fromLatin1(dir) + QLatin1String("/LCK..") + name;
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == pid)
            return candidate;
    }
    return {};
}

void remember_port(SerialPort& port)
{
    QSerialPort* qport = port.qserialport();
    const QByteArray lock = QFile::encodeName(find_lock_file(port.name()));
    if (!lock.isEmpty() && static_cast<std::size_t>(lock.size()) < sizeof g_lock_path) {
        std::memcpy(g_lock_path, lock.constData(), static_cast<std::size_t>(lock.size()) + 1);
        g_lock_known.store(true);
    }
    g_port_fd.store(qport ? static_cast<int>(qport->handle()) : -1);
}

void sleep_for(std::chrono::milliseconds d)
{
    QThread::msleep(static_cast<unsigned long>(d.count()));
}

} // namespace

void print(const QString& text, bool newline)
{
    QByteArray bytes = text.toUtf8();
    if (newline)
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void install_signal_handlers()
{
    struct sigaction action { };
    action.sa_handler = on_terminating_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGPIPE, &action, nullptr);
}

std::vector<QString> get_ports()
{
    std::vector<QString> names;
    for (const PortInfo& port : default_port_enumerator()->list_ports())
        if (std::find(names.begin(), names.end(), port.device) == names.end())
            names.push_back(port.device);
    return names;
}

QString detect_port(const LogUtilTiming& timing)
{
    print(QStringLiteral("Please connect/reconnect the USB cable "), false);
    std::vector<QString> before = get_ports();
    for (;;) {
        // The baseline is the very list that was compared, so a port that appears between two
        // polls is never missed.
        std::vector<QString> now = get_ports();
        for (const QString& name : now) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                print(QString());
                return name;
            }
        }
        before = std::move(now);
        sleep_for(timing.poll_interval);
        print(QStringLiteral("."), false);
    }
}

std::unique_ptr<SerialPort> capture_bootloader(
    const QString& port_name, qint32 baud_rate, bool wait, const LogUtilTiming& timing, SerialTrace* trace)
{
    auto port = std::make_unique<SerialPort>();
    port->set_trace(trace);
    const SerialSettings settings { baud_rate, timing.read_timeout };
    if (wait) {
        print(QStringLiteral("Waiting for serial port %1").arg(port_name));
        while (!port->open(port_name, settings))
            sleep_for(timing.poll_interval);
    } else if (!port->open(port_name, settings)) {
        print(QStringLiteral("Failed to open %1").arg(port_name));
        if (trace)
            trace->error(QStringLiteral("Failed to open %1: %2").arg(port_name, port->error_string()));
        // What to do about it, on standard error so the program's output stays as it was.
        const QByteArray hint = port_open_hint(port_name).toUtf8();
        if (!hint.isEmpty())
            std::fprintf(stderr, "%s\n", hint.constData());
        throw ExitRequest { 1 };
    }
    remember_port(*port);

    auto answered
        = [](const QByteArray& text) { return text.contains("Unknown") || text.contains("Bootloader"); };

    ReplyReader reader(*port, ReplyTiming { timing.strict_timing, timing.quiet_window });
    port->reset_input_buffer();
    port->write("U");
    port->flush();
    if (answered(reader.read(3, 0, answered)))
        return port;

    print(QStringLiteral("Please reset the device"), false);
    for (;;) {
        port->write("U");
        port->flush();
        if (answered(reader.read(1, 0, answered))) {
            print(QString());
            break;
        }
        sleep_for(timing.poll_interval);
        print(QStringLiteral("."), false);
    }
    port->reset_input_buffer();
    return port;
}

void close_port(std::unique_ptr<SerialPort>& port)
{
    g_port_fd.store(-1);
    g_lock_known.store(false);
    if (port)
        port->close();
    port.reset();
}

QByteArray read_log(SerialPort& port)
{
    print(QStringLiteral("Start reading the log"));
    port.write("x");
    port.flush();
    QByteArray dump;
    for (;;) {
        const QByteArray line = port.read_line();
        if (line.isEmpty())
            return dump;
        // Short lines are the echo, prompts and blank lines around the data.
        if (line.size() > 16)
            dump += line.trimmed();
        // A line cut off without its line feed: the bootloader fell silent in the middle of it,
        // or sends without ever ending a line. Either way the dump is over.
        if (!line.endsWith('\n'))
            return dump;
    }
}

void purge_log(SerialPort& port)
{
    for (;;) {
        port.write("!");
        port.flush();
        const QByteArray line = port.read_line();
        if (line.contains("purged")) {
            print(QStringLiteral("The log has been purged"));
            return;
        }
        if (line.contains("Fail")) {
            print(QStringLiteral("Failed to purge"));
            return;
        }
    }
}

QByteArray parse_log_dump(const QByteArray& dump)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    auto space
        = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };

    auto unexpected = [&dump](qsizetype at) {
        return LogDumpError(
            QStringLiteral("The log dump is not hexadecimal text: unexpected character 0x%1 at offset %2")
                .arg(static_cast<quint8>(dump[at]), 2, 16, QLatin1Char('0'))
                .arg(at)
                .toStdString());
    };

    QByteArray bytes;
    bytes.reserve(dump.size() / 2);
    qsizetype i = 0;
    while (i < dump.size()) {
        if (space(dump[i])) {
            ++i;
            continue;
        }
        const int high = digit(dump[i]);
        if (high < 0)
            throw unexpected(i);
        if (i + 1 >= dump.size())
            throw LogDumpError("The log dump is not hexadecimal text: odd number of digits");
        const int low = digit(dump[i + 1]);
        if (low < 0)
            throw unexpected(i + 1);
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

} // namespace quillark::log_util
