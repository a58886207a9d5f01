// ble_update: programs a Tornsel BLE adapter's firmware over pelcap from a terminal, with the
// same update code as the desktop program's serial worker.
#include "ble_update/ble_update.h"
#include "common/command_line.h"
#include "common/file_names.h"
#include "common/logging.h"
#include "common/platform/interrupts.h"
#include "common/platform/terminal.h"
#include "link/port_hints.h"
#include "link/tarvexa_module_update.h"
#include "progress_bar.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

using namespace quillark;

namespace {

Q_LOGGING_CATEGORY(lcBleUpdateTool, "ble_update")

const char* const VERSION = "1.0";

// Also returned when the image can't be read or the trace file can't be created, not only when the
// update itself fails.
constexpr int EXIT_UPDATE_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr auto PORT_POLL = std::chrono::milliseconds(500);

// Set by SIGINT/SIGTERM, and by a module's bootloader answering at the port; read by the update
// and the wait for a port. A second signal while the first is still being honoured ends the
// program at once.
StopSource g_stop;

void install_signal_handlers()
{
    platform::stop_on_interrupt(&g_stop);
}

bool stop_requested()
{
    return platform::interrupt_signal() != 0;
}

void write_to(std::FILE* f, const QString& text)
{
    // The length is passed explicitly and the stream is flushed each time, so that a single dot
    // shows at once even when standard output is a file or pipe and would otherwise be buffered.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
    std::fflush(f);
}

const char* const DESCRIPTION = R"(ble_update - program a Tornsel BLE adapter's firmware

Sends IMAGE to the BLE adapter over the pelcap protocol at 115200 baud (8N1): the adapter's
largest payload is asked for, the link is resynchronised, the image is announced with its
length and SHA-256 digest, sent in chunks of that payload size less one byte, and the
adapter's closing answer is awaited (by default up to 180 s of silence, see --final-timeout).
Lost or damaged frames are sent again; a refused data packet, a resynchronisation during the
transfer or an adapter that stops answering ends the update as failed. Of the adapter's
answers only one can fail it: a closing answer that is a CBOR map whose "rc" is an integer
other than 0 (its "msg", if any, is shown). Every other closing answer counts as the image
taken: "rc" 0, no "rc" or one that is not an integer, any other map, any other payload.

Without --port the program uses the one BLE adapter connected (a port whose USB identity is
the Tornsel BLE adapter's interface) and, while there is none, waits for one to be plugged in.
)";

const char* const FOOTER = R"(OUTPUT
  Standard output carries the update's own lines, for people and scripts alike:
    Sending N bytes, SHA256: <64 hexadecimal digits>
    one "." per acknowledged chunk, then
    Operation complete
  When standard error is a terminal a progress bar with bytes sent, rate and time left is
  drawn there; if standard output is the same kind of terminal the dots give way to the bar.
  Messages about waiting for the adapter, diagnostics (-v) and failures go to standard error.

EXIT STATUS
  0    the adapter took the image (its closing answer carried no non-zero integer "rc")
  1    the update failed (the reason is on standard error) or the image cannot be read; a
       port the device catalogue knows as a module is refused at once, with a Hint line
       that names the program for modules
  2    the command line is wrong
  130  interrupted by Ctrl-C (143 for SIGTERM); the port is closed before the exit

ENVIRONMENT
  QUILLARK_LOG_LEVEL           debug or info: diagnostic threshold when -v is not given
  QUILLARK_VIRTUAL_PORTS_DIR   registry of virtual devices (quillark-sim ble) listed as ports

EXAMPLES
  ble_update -p /dev/ttyACM3 firmware.bin
  ble_update firmware.bin                # waits for the adapter to be plugged in
  ble_update -v -t 300 -p /dev/ttyACM3 firmware.bin > update.log
  ble_update --trace ble.trace -p /dev/ttyACM3 firmware.bin)";

struct Options {
    std::string image;
    std::string port;
    double final_timeout_s = 180.0;
    int verbosity = 0;
    bool quiet = false;
    std::string trace;
};

void set_log_threshold(const Options& o)
{
    install_log_handler();
    // -v and -vv win over QUILLARK_LOG_LEVEL; without either, warnings and errors only.
    const QByteArray level = qgetenv("QUILLARK_LOG_LEVEL").toLower();
    // A count above 0 decides alone; otherwise the lower-cased variable does, with any text
    // besides debug and info giving 0. Thus -v with QUILLARK_LOG_LEVEL=debug yields 1, not 2.
    const int verbosity = o.verbosity > 0 ? o.verbosity : level == "debug" ? 2 : level == "info" ? 1 : 0;
    QString rules = verbosity >= 2 ? QStringLiteral("*.debug=true")
        : verbosity == 1           ? QStringLiteral("*.debug=false\n*.info=true")
                                   : QStringLiteral("*.debug=false\n*.info=false");
    // The program reports a failure itself; the update's own error line would repeat it.
    if (verbosity == 0)
        rules += QStringLiteral("\nble_update.critical=false");
    // Qt lets the last matching rule win, so lines added at the end override the general ones
    // above.
    if (o.quiet)
        rules += QStringLiteral("\n*.warning=false");
    QLoggingCategory::setFilterRules(rules);
}

// The one BLE adapter present, waiting while there is none. Absent when interrupted; throws a
// usage error text when several are present.
std::optional<QString> find_adapter(bool quiet)
{
    // Made only to list ports, hence the callbacks that do nothing.
    TarvexaModuleUpdate ports([](const QString&, const std::optional<QString>&) {},
        [](const QString&, const std::optional<QString>&) {}, [](quint64) {},
        [](const QString&, const std::optional<QString>&) {});
    bool announced = false;
    for (;;) {
        QStringList found;
        for (const auto& [name, dev] : ports.get_ports({}, { DEV_TORNSEL_BT }))
            if (dev == DEV_TORNSEL_BT)
                found << name;
        if (found.size() == 1)
            return found.front();
        // run() prints this text as it stands and returns EXIT_USAGE, so it must carry its own
        // line feed.
        if (found.size() > 1)
            throw std::invalid_argument(
                QStringLiteral("Several BLE adapters are connected (%1); choose one with --port\n")
                    .arg(found.join(QStringLiteral(", ")))
                    .toStdString());
        if (!announced && !quiet) {
            write_to(stderr, QStringLiteral("Waiting for a BLE adapter to be connected...\n"));
            announced = true;
        }
        // The 500 ms pause is cut into ten sleeps of 50 ms with a stop check before each, so a
        // signal is noticed within about one slice rather than after the whole pause.
        for (auto waited = std::chrono::milliseconds(0); waited < PORT_POLL;
             waited += std::chrono::milliseconds(50)) {
            if (stop_requested())
                return std::nullopt;
            QThread::msleep(50);
        }
    }
}

int interrupted_exit(ProgressBar& bar, bool end_stdout_line = false)
{
    bar.finish();
    if (end_stdout_line)
        write_to(stdout, QStringLiteral("\n"));
    write_to(stderr, QStringLiteral("Interrupted\n"));
    return 128 + platform::interrupt_signal();
}

int run(int argc, char** argv)
{
    const std::string name = invoked_name(argc, argv, "ble_update");
    // The texts name the program as it was started (installed, it is quillark-ble-update).
    const auto named = [&](std::string text) {
        for (std::size_t at = text.find("ble_update"); at != std::string::npos;
             at = text.find("ble_update", at + name.size()))
            text.replace(at, 10, name);
        return text;
    };
    CLI::App app(named(DESCRIPTION), name);
    app.footer(named(FOOTER));
    app.get_formatter()->column_width(30);
    Options o;
    app.add_option("IMAGE", o.image, "BLE adapter firmware image file")->required()->type_name("");
    app.add_option("-p,--port", o.port, "serial PORT of the BLE adapter, e.g. /dev/ttyACM3 or COM5")
        ->type_name("PORT");
    app.add_option("-t,--final-timeout", o.final_timeout_s,
           "longest SECONDS of silence while the adapter checks and stores the image (default 180)")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](std::string& value) {
                double s = 0.0;
                std::size_t used = 0;
                try {
                    s = std::stod(value, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                const bool ok = used == value.size() && used > 0 && s > 0.0 && s <= 86400.0;
                return ok ? std::string() : std::string("SECONDS must be a number above 0 and at most 86400");
            },
            ""));
    app.add_flag("-v,--verbose", o.verbosity, "log the adapter's answers; twice: every protocol step too");
    app.add_flag("-q,--quiet", o.quiet, "no progress bar, waiting message or protocol warnings");
    app.add_option("--trace", o.trace,
           "record every byte read and written, the pelcap frames and the port's events in FILE")
        ->type_name("FILE");
    app.set_version_flag("--version", name + " " + VERSION);
    if (const auto status = parse_command_line(app, argc, argv))
        return *status;
    if (o.quiet && o.verbosity > 0)
        return usage_error(app, "--quiet and --verbose exclude each other");

    install_signal_handlers();
    QCoreApplication qapp(argc, argv);
    set_log_threshold(o);

    const QString image = file_name_from_bytes(QByteArray::fromStdString(o.image));
    // Read once, before waiting for an adapter: the adapter gets exactly these bytes.
    QByteArray image_bytes;
    try {
        image_bytes = read_ble_image(image);
    } catch (const LinkError& e) {
        write_to(stderr, e.text() + QLatin1Char('\n'));
        return EXIT_UPDATE_FAILED;
    }

    BleUpdateOptions options;
    if (!o.trace.empty()) {
        try {
            options.trace = SerialTrace::create(
                QFile::decodeName(QByteArray::fromStdString(o.trace)), QStringLiteral("ble_update"));
        } catch (const std::runtime_error& e) {
            write_to(stderr, QString::fromUtf8(e.what()) + QLatin1Char('\n'));
            return EXIT_UPDATE_FAILED;
        }
    }

    ProgressBar bar(stderr);
    QString port;
    if (!o.port.empty()) {
        port = QFile::decodeName(QByteArray::fromStdString(o.port));
        // A port the catalogue knows as a module would only time out after half a minute.
        TarvexaModuleUpdate ports([](const QString&, const std::optional<QString>&) {},
            [](const QString&, const std::optional<QString>&) {}, [](quint64) {},
            [](const QString&, const std::optional<QString>&) {});
        if (const QString hint = wrong_device_hint(port, ports.get_ports(), CHIP_TYPE_BLE); !hint.isEmpty()) {
            write_to(stderr, QStringLiteral("Update failed: %1 is not a BLE adapter\n%2\n").arg(port, hint));
            return EXIT_UPDATE_FAILED;
        }
    } else {
        try {
            const std::optional<QString> found = find_adapter(o.quiet);
            if (!found)
                return interrupted_exit(bar);
            port = *found;
        } catch (const std::invalid_argument& e) {
            std::fputs(e.what(), stderr);
            return EXIT_USAGE;
        }
        if (!o.quiet)
            write_to(stderr, QStringLiteral("Using BLE adapter on %1\n").arg(port));
    }

    const bool show_bar = !o.quiet && platform::terminal_takes_escapes(platform::StandardStream::Error);
    // On a shared terminal the bar replaces the dots; redirected output keeps them.
    const bool dots_to_bar = show_bar && platform::is_terminal(platform::StandardStream::Output);

    options.log = &lcBleUpdateTool();
    options.timing.final_response_timeout
        = std::chrono::milliseconds(qint64(o.final_timeout_s * 1000.0 + 0.5));
    // A module's bootloader answers pelcap frames with text lines ("Unknown command"); an
    // adapter's first answer is a frame, which ends in a zero byte. Text before any zero byte
    // that reads as the bootloader's is a module at this port: say so now, not after the
    // acknowledgement time-outs.
    QByteArray before_first_frame;
    bool bootloader_text = false;
    options.hooks.received = [&](const QByteArray& bytes) {
        if (bootloader_text || before_first_frame.contains('\0'))
            return;
        // Enough for a few lines; a bootloader's first answer is one.
        constexpr qsizetype KEPT = 512;
        before_first_frame += bytes.left(KEPT - before_first_frame.size());
        const qsizetype zero = before_first_frame.indexOf('\0');
        const QByteArray text = zero >= 0 ? before_first_frame.left(zero) : before_first_frame;
        for (const QByteArray& line : text.split('\n').mid(0, text.count('\n')))
            if (line.contains("Unknown") || line.contains("Bootloader")) {
                bootloader_text = true;
                g_stop.request_stop();
            }
    };
    options.stop = g_stop.token();
    qint64 image_size = 0;
    options.hooks.image_read = [&](qint64 size) { image_size = size; };
    options.hooks.progress = [&](qint64 sent, qint64) { bar.update(sent); };
    bool dots_open = false; // standard output's line of dots has not been ended yet
    options.hooks.output = [&](const QString& text) {
        dots_open = text == QLatin1String(".") || (dots_open && !text.startsWith(QLatin1Char('\n')));
        if (dots_to_bar && text == QLatin1String("."))
            return;
        if (text.startsWith(QLatin1Char('\n'))) {
            bar.finish();
            if (dots_to_bar) {
                write_to(stdout, text.mid(1));
                return;
            }
        }
        write_to(stdout, text);
        // The bar starts below the announcement, when the first chunk is about to leave.
        if (show_bar && text.startsWith(QLatin1String("Sending ")))
            bar.start(image_size);
    };

    try {
        update_ble_adapter(port, image_bytes, options);
    } catch (const Stopped&) {
        if (bootloader_text && !stop_requested()) {
            bar.finish();
            write_to(stderr,
                QStringLiteral(
                    "Update failed: %1 answers as a module's bootloader, not a BLE adapter\n%2%1 is a "
                    "Tarvexa module's port: use %3 for it\n")
                    .arg(port, HINT_PREFIX, program_name(QStringLiteral("updater"))));
            return EXIT_UPDATE_FAILED;
        }
        return interrupted_exit(bar, dots_open && !dots_to_bar);
    } catch (const std::exception& e) {
        if (stop_requested())
            return interrupted_exit(bar, dots_open && !dots_to_bar);
        bar.finish();
        if (dots_open && !dots_to_bar)
            write_to(stdout, QStringLiteral("\n"));
        write_to(stderr, QStringLiteral("Update failed: %1\n").arg(QString::fromStdString(e.what())));
        if (const QString hint = error_hint(e); !hint.isEmpty())
            write_to(stderr, hint + QLatin1Char('\n'));
        return EXIT_UPDATE_FAILED;
    }
    bar.finish();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return run(argc, argv);
}
