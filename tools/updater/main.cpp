// updater: captures a Tarvexa module's bootloader from a terminal, answers identity queries,
// programs images, boots the module and relays its console.
#include "common/command_line.h"
#include "common/file_names.h"
#include "common/logging.h"
#include "common/platform/interrupts.h"
#include "common/platform/terminal.h"
#include "common/terminal_text.h"
#include "link/merged_image.h"
#include "link/port_hints.h"
#include "link/serial_port.h"
#include "link/serial_trace.h"
#include "link/tarvexa_module_update.h"
#include "link/update_list.h"
#include "package/package_images.h"
#include "package/release_package.h"
#include "progress_bar.h"
#include "serial_terminal.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace quillark;

namespace {

const char* const version = "1.4";

// What the signal handler touches: lock-free atomics only. The first SIGINT or SIGTERM asks the
// link to stop (it ends the operation in progress within a moment, closes the port and restores
// its settings); a second one ends the program at once.
StopSource g_stop;
// --trace: the link's record, which also gets every failure the program reports.
std::shared_ptr<SerialTrace> g_trace;

void install_signal_handlers()
{
    // A closed output shows as a failed write (see write_to).
    platform::stop_on_interrupt(&g_stop);
    platform::ignore_broken_pipe();
}

// The status of a run that a stop cut short: a programming run that did not finish must not
// look like a success (128 + the signal), while an interrupted wait, query or console relay is
// the normal way to leave them (0).
int stopped_exit(bool programming)
{
    if (g_trace)
        g_trace->event("note stopped", true);
    if (!programming)
        return 0;
    const int sig = platform::interrupt_signal();
    std::fputs("Interrupted\n", stderr);
    return 128 + (sig != 0 ? sig : platform::BROKEN_PIPE);
}

void write_to(std::FILE* f, const QByteArray& bytes)
{
    const bool ok
        = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f) == std::size_t(bytes.size())
        && std::fflush(f) == 0;
    // Nobody reads the output any more (a closed pipe): end as an interrupt would.
    if (!ok && errno == EPIPE)
        g_stop.request_stop();
}
// Texts print as UTF-8; a file name in them that is not UTF-8 prints as the bytes it was given.
void out(const QString& text)
{
    write_to(stdout, file_name_to_bytes(text));
}
void err(const QString& text)
{
    write_to(stderr, file_name_to_bytes(text));
}
void err(const std::exception& e)
{
    if (g_trace)
        g_trace->error(QString::fromUtf8(e.what()));
    write_to(stderr, QByteArray(e.what()));
}
// The advice for a port failure (if any), on a line of its own after what was printed last.
void err_hint(const std::exception& e, const QString& printed)
{
    const QString hint = error_hint(e);
    if (!hint.isEmpty())
        err((printed.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + hint
            + QLatin1Char('\n'));
}

// Progress while an image is sent. Through a pipe or into a file the output is a dot per
// 10 KiB, as always; on a terminal a bar with the percentage, rate and time left is drawn on one
// updated line instead: on standard output in place of the dots, or, when only standard error
// is a terminal, there, leaving standard output as it would be.
struct TerminalProgress {
    std::unique_ptr<ProgressBar> bar; // none when neither output is a terminal
    bool on_stdout = false;
    qint64 next_total = 0; // the bytes the next image's blocks carry
};
TerminalProgress g_progress;
// Printed once, at the first request for a reset, when the port is a device of another kind.
QString g_wrong_device_hint;

void set_up_progress()
{
    if (platform::is_terminal(platform::StandardStream::Output)) {
        g_progress.bar = std::make_unique<ProgressBar>(stdout, 24);
        g_progress.on_stdout = true;
    } else if (platform::is_terminal(platform::StandardStream::Error)) {
        g_progress.bar = std::make_unique<ProgressBar>(stderr, 24);
    }
}

// Ends the bar's line before other text follows.
void end_progress()
{
    if (g_progress.bar)
        g_progress.bar->finish();
}

void stdoutprint(const QString& text, const std::optional<QString>& end)
{
    ProgressBar* bar = g_progress.bar.get();
    if (bar && bar->active() && text == QLatin1String("done")) {
        if (g_progress.on_stdout) {
            bar->finish_inline();
            out(QLatin1Char(' ') + text + end.value_or(QStringLiteral("\n")));
            return;
        }
        bar->finish();
    }
    out(text + end.value_or(QStringLiteral("\n")));
    if (bar && text.startsWith(QLatin1String("\nProgramming "))) {
        bar->set_prefix(g_progress.on_stdout ? text.mid(1) : QString());
        bar->start(g_progress.next_total);
    }
    if (text == QLatin1String("Please reset the device") && !g_wrong_device_hint.isEmpty()) {
        // On its own line where a person reads both outputs; the dots go on after it.
        err((platform::is_terminal(platform::StandardStream::Output) ? QStringLiteral("\n") : QString())
            + g_wrong_device_hint + QLatin1Char('\n'));
        g_wrong_device_hint.clear();
    }
}

void terminal_progress(quint64 count)
{
    if (ProgressBar* bar = g_progress.bar.get(); bar && bar->active()) {
        bar->update(qint64(count));
        if (g_progress.on_stdout)
            return;
    }
    if (count % 10240 == 0)
        out(QStringLiteral("."));
}

// The bytes the XMODEM blocks of an image carry: its size rounded up to whole blocks.
qint64 block_bytes(const ProgrammingEntry& e)
{
    const qint64 size = e.stream ? e.stream->size() : QFileInfo(e.name).size();
    return (size + 127) / 128 * 128;
}

void list_ports(const TarvexaModuleUpdate& link)
{
    const auto ports = link.get_ports();
    qsizetype width = 0;
    for (const auto& [name, dev] : ports)
        width = std::max(width, visible_controls(name).size());
    width += 2;
    out(QStringLiteral("Port").leftJustified(width) + QStringLiteral(" Description\n"));
    // Names come from the system and the virtual port registry: shown, never obeyed.
    for (const auto& [name, dev] : ports)
        out(visible_controls(name).leftJustified(width) + QLatin1Char(' ') + dev.DisplayName
            + QLatin1Char('\n'));
}

struct Options {
    std::string system_image_name;
    std::string user_app_name;
    std::string network_info_bin_name;
    std::string merged_bin_name;
    std::vector<std::pair<std::string, std::string>> raw_commands;
    std::string test_image_name;
    std::string portname = "None";
    bool wait_flag = false;
    bool start_flag = false;
    bool get_id_flag = false;
    bool get_regcode_flag = false;
    bool get_version_flag = false;
    std::string baud_rate = std::to_string(DEFAULT_BAUD_RATE);
    bool default_port_flag = false;
    bool listen_port_flag = false;
    bool debug = false;
    bool list_ports_flag = false;
    bool strict_timing = false;
    std::string trace;
    std::string package;
    std::vector<std::string> trusted_keys;
};

void add_options(CLI::App& app, Options& o)
{
    app.add_option("-f,--system_image", o.system_image_name, "system image FILE to update with")
        ->type_name("FILE")
        ->default_str("None");
    app.add_option("-u,--user_app", o.user_app_name,
           "user application or user application merged with network information FILE to update with")
        ->type_name("FILE")
        ->default_str("None");
    app.add_option("-n,--network_info", o.network_info_bin_name, "network info binary FILE to update with")
        ->type_name("FILE")
        ->default_str("None");
    app.add_option("-m,--merged_file", o.merged_bin_name, "merged FILE to update with")
        ->type_name("FILE")
        ->default_str("None");
    app.add_option("-r,--raw", o.raw_commands, "use raw command and FILE pair to update, can have multiple")
        ->type_name("raw_command FILE")
        ->default_str("None");
    app.add_option("-t,--test_image", o.test_image_name, "test image FILE to update with")
        ->type_name("FILE")
        ->default_str("None");
    app.add_option(
           "-p,--port", o.portname, "serial PORT the Tarvexa device is connected to, e.g. /dev/ttyUSB0")
        ->type_name("PORT")
        ->capture_default_str();
    app.add_flag("-w,--wait", o.wait_flag, "wait for PORT to be available");
    app.add_flag("-s,--start", o.start_flag, "start the application after update");
    app.add_flag("-i,--id", o.get_id_flag, "get ID");
    app.add_flag("-c,--regcode", o.get_regcode_flag, "get registration code");
    app.add_flag("-v,--version", o.get_version_flag, "get bootloader version (only support 0.9.0 or later)");
    app.add_option("-b,--baudrate", o.baud_rate, "set the serial port BAUDRATE between 9600 and 921600")
        ->type_name("BAUDRATE")
        ->check(decimal_number())
        ->capture_default_str();
    app.add_flag("-d,--default-port", o.default_port_flag, "use default serial port");
    app.add_flag("-l,--listen-port", o.listen_port_flag, "listen to serial port");
    app.add_flag("-x,--debug", o.debug, "interactive debug mode");
    app.add_flag("-k,--list-ports", o.list_ports_flag, "List all connected serial ports");
    app.add_flag("--strict-timing", o.strict_timing,
        "read a fixed number of reply lines after each command instead of ending the wait once the "
        "reply is complete (slower; for a bootloader that needs it)");
    app.add_option("--trace", o.trace,
           "record every byte read and written, the port's events and the XMODEM blocks in FILE")
        ->type_name("FILE");
    auto* package = app.add_option("--package", o.package,
                           "program the images of the signed release package FILE (.qpkg), checked before "
                           "any module is touched")
                        ->type_name("FILE");
    for (const char* images : { "-f", "-u", "-n", "-m", "-r", "-t" })
        package->excludes(app.get_option(images));
    app.add_option("--trusted-key", o.trusted_keys,
           "trust the minisign public key FILE for --package, besides those in /etc/quillark/trusted-keys "
           "and ~/.config/quillark/trusted-keys; can have multiple")
        ->type_name("FILE");
}

// The release package of --package, verified before any port is opened; the refusal's sentence
// on standard error otherwise.
std::optional<package::VerifiedPackage> open_package(const Options& o)
{
    QStringList keys;
    for (const std::string& k : o.trusted_keys)
        keys << file_name_from_bytes(QByteArray::fromStdString(k));
    const QString path = file_name_from_bytes(QByteArray::fromStdString(o.package));
    try {
        package::VerifiedPackage p = package::verify_package(path, package::load_trusted_keys(keys));
        out(QStringLiteral("Release package %1: %2, signed by key %3 (%4)\n")
                .arg(path, visible_controls(p.title()), p.key_id, visible_controls(p.comment_line())));
        return p;
    } catch (const package::PackageError& e) {
        err(QStringLiteral("Release package refused: %1\n").arg(visible_controls(e.text())));
    } catch (const package::SignatureError& e) {
        err(QStringLiteral("Release package refused: %1\n").arg(visible_controls(e.text())));
    }
    return std::nullopt;
}

// The catalogue's name for the port's device ("Tarvexa Module"), "Unknown" when it is not listed.
QString module_type_of(const TarvexaModuleUpdate& link, const QString& port)
{
    for (const auto& [name, device] : link.get_ports()) {
        if (name == port)
            return device.DisplayName;
    }
    return DEV_UNKNOWN.DisplayName;
}

// A file name from the command line, every byte kept (names need not be UTF-8).
QString file_name(const std::string& argument)
{
    return file_name_from_bytes(QByteArray::fromStdString(argument));
}

int run(int argc, char** argv)
{
    install_signal_handlers();
    install_log_handler();

    CLI::App app(std::string("Tarvexa device updater ") + version, invoked_name(argc, argv, "updater"));
    Options o;
    add_options(app, o);
    if (const auto status = parse_command_line(app, argc, argv))
        return *status;
    // A run that is to program something and is stopped before it has (while it waits for a
    // port, say) has not programmed the module: `updater -f fw.bin && next-step` must not go on.
    const bool programming = !o.get_id_flag && !o.get_regcode_flag && !o.get_version_flag
        && (!o.system_image_name.empty() || !o.user_app_name.empty() || !o.network_info_bin_name.empty()
            || !o.merged_bin_name.empty() || !o.raw_commands.empty() || !o.test_image_name.empty()
            || !o.package.empty());
    set_up_progress();

    QCoreApplication qapp(argc, argv);
    LinkOptions link_options;
    link_options.timing.strict_timing = o.strict_timing;
    link_options.stop = g_stop.token();
    if (!o.trace.empty()) {
        try {
            g_trace = SerialTrace::create(
                QFile::decodeName(QByteArray::fromStdString(o.trace)), QStringLiteral("updater"));
        } catch (const std::runtime_error& e) {
            err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
            return 1;
        }
        link_options.trace = g_trace;
    }
    TarvexaModuleUpdate link(stdoutprint, stdoutprint, terminal_progress, stdoutprint, link_options);

    if (o.list_ports_flag) {
        list_ports(link);
        return 0;
    }

    // Checked before any wait for a port: a wrong value must not first wait for a cable.
    const auto parsed = parse_baud_rate(QString::fromStdString(o.baud_rate));
    if (const QString* message = std::get_if<QString>(&parsed)) {
        err(*message);
        return 1;
    }
    const qint32 baud = std::get<qint32>(parsed);

    // A release package is checked whole before any port is waited for or opened.
    std::optional<package::VerifiedPackage> release;
    if (!o.package.empty() && !o.get_id_flag && !o.get_regcode_flag && !o.get_version_flag) {
        release = open_package(o);
        if (!release)
            return 1;
    }

    QString port = QStringLiteral("None");
    const bool port_given = app.count("--port") > 0;
    if (o.default_port_flag) {
        const auto ports = link.get_ports();
        if (!ports.empty())
            port = ports.front().first;
    }
    if (port == QLatin1String("None") && !port_given) {
        try {
            port = link.detect_port();
        } catch (const Stopped&) {
            return stopped_exit(programming);
        }
    }
    if (port_given)
        port = QFile::decodeName(QByteArray::fromStdString(o.portname));
    g_wrong_device_hint = wrong_device_hint(port, link.get_ports(), CHIP_TYPE_MODULE);

    if (o.debug) {
        out(QStringLiteral("Entering interactive debug mode\n"));
        try {
            updater::run_serial_terminal(updater::serial_terminal_command(port, baud), g_stop.token());
        } catch (const updater::TerminalError& e) {
            err(e);
            return 1;
        }
    }

    if (o.wait_flag) {
        out(QStringLiteral("Waiting for serial port %1 %2\n").arg(port).arg(baud));
        try {
            link.wait_for_serial_port(port, baud);
        } catch (const Stopped&) {
            return stopped_exit(programming);
        }
    } else {
        out(QStringLiteral("Using serial port %1 %2\n").arg(port).arg(baud));
        try {
            link.open_serial_port(port, baud);
        } catch (const LinkError& e) {
            // The link has recorded the failure, with the system's reason, in the trace.
            err(e.text() + QLatin1Char('\n'));
            err_hint(e, QStringLiteral("\n"));
            return 1;
        }
    }

    // Only the first query runs: each one ends the program.
    if (o.get_id_flag || o.get_regcode_flag || o.get_version_flag) {
        try {
            link.capture_bootloader(port, baud);
            // The replies as received, but never a control sequence for the terminal.
            if (o.get_id_flag)
                out(QStringLiteral("ID:") + visible_controls(link.get_id()) + QLatin1Char('\n'));
            else if (o.get_regcode_flag)
                out(QStringLiteral("Registration code:") + visible_controls(link.get_regcode())
                    + QLatin1Char('\n'));
            else
                out(visible_controls(link.get_version()) + QLatin1Char('\n'));
        } catch (const Stopped&) {
            return stopped_exit(false);
        } catch (const std::exception& e) {
            err(e);
            err_hint(e, QString::fromUtf8(e.what()));
            return 1;
        }
        return 0;
    }

    ImageFileOptions files;
    files.system_image = file_name(o.system_image_name);
    files.user_app = file_name(o.user_app_name);
    files.network_info = file_name(o.network_info_bin_name);
    files.merged = file_name(o.merged_bin_name);
    for (const auto& [command, file] : o.raw_commands)
        files.raw.emplace_back(QString::fromStdString(command), file_name(file));
    files.test_image = file_name(o.test_image_name);
    ProgrammingList list;
    try {
        list = release ? package::package_update_list(*release) : build_update_list(files);
    } catch (const UpdateListError& e) {
        err(e.text());
        return 1;
    } catch (const LinkError& e) {
        err(QStringLiteral("Release package refused: %1\n").arg(visible_controls(e.text())));
        return 1;
    }

    if (!list.empty()) {
        // The part files of merged images go with `list`, however the run ends.
        try {
            link.capture_bootloader(port, baud);
            if (release) {
                // Whether the release fits this module, from its identity, before any image.
                const package::Manifest& m = release->manifest;
                const QString refusal = package::fit_refusal(m, module_type_of(link, port),
                    m.min_bootloader.isEmpty() ? QString() : link.get_version());
                if (!refusal.isEmpty()) {
                    link.close();
                    err(visible_controls(refusal) + QLatin1Char('\n'));
                    return 1;
                }
            }
            for (const ProgrammingEntry& e : list) {
                g_progress.next_total = block_bytes(e);
                link.update_image(e);
            }
            out(QStringLiteral("\nUpdate done!\n\n"));
        } catch (const Stopped&) {
            end_progress();
            link.close();
            return stopped_exit(true);
        } catch (const std::exception& e) {
            end_progress();
            link.close();
            err(QStringLiteral("updated failed\n"));
            err(e);
            err(QStringLiteral("\n"));
            err_hint(e, QStringLiteral("\n"));
            return 1;
        }
    }

    try {
        if (o.start_flag) {
            out(QStringLiteral("Starting the application\n"));
            link.jump_to_app();
        }
        if (o.listen_port_flag) {
            out(QStringLiteral("Dumping debug output\n"));
            link.dump_debug_output();
        }
    } catch (const Stopped&) {
        link.close();
        return stopped_exit(false);
    } catch (const std::exception& e) {
        err(e);
        err(QStringLiteral("\n"));
        err_hint(e, QStringLiteral("\n"));
        return 1;
    }

    link.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Stopped&) {
        // Asked to stop between the steps above (for instance while the debug terminal ran).
        end_progress();
        return stopped_exit(false);
    }
}
