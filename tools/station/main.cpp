// quillark-station: programs many Tarvexa modules at once, one thread per port, and keeps a
// result log with one record per module attempt.
#include "common/command_line.h"
#include "common/file_names.h"
#include "common/logging.h"
#include "common/platform/interrupts.h"
#include "common/platform/terminal.h"
#include "common/terminal_text.h"
#include "link/serial_port.h"
#include "link/update_list.h"
#include "package/release_package.h"
#include "report.h"
#include "station/programming_station.h"
#include "station_view.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

using namespace quillark;
using namespace quillark::station;

namespace {

const char* const version = "1.0";

// Ends in a space because run() appends the version to it, which makes the help title "Tarvexa
// production station 1.0".
const char* const description = R"(Tarvexa production station )";

// A raw string, so backslashes and line breaks reach the help text exactly as typed here: the \xHH
// and \n in it are printed as those characters and are not escapes. Keep it in step with the
// options, event names and exit statuses below, since nothing ties the two together.
const char* const footer = R"(
DESCRIPTION
  Programs the same images into many modules at once, one thread per port. For each module it
  captures the bootloader (resetting the board where the kit allows it), reads the module ID,
  the registration code and the bootloader version, programs the images in the order the
  updater would (-f, -u, -n, -m, -r), optionally purges the device log (--purge), and
  optionally boots the module and waits for a text on its console (--boot-expect) as a smoke
  test of the new firmware. Merged files are split as the updater splits them. The images are
  read once at start; every module receives exactly those bytes.

RELEASE PACKAGES
  --package FILE programs the images of a signed release package (.qpkg) instead of image files.
  The package is verified whole before any module is touched: its signature against the trusted
  keys (the *.pub files in /etc/quillark/trusted-keys and ~/.config/quillark/trusted-keys, and
  each --trusted-key FILE), and every image against the manifest; a package that does not verify
  is refused with one sentence ("Release package refused: ..."), exit status 2. Each module's
  type and bootloader version are checked against the package once its identity is read: a
  module the release does not fit fails with that sentence and receives no image. Every record
  names the package (product, version, manifest SHA-256 and key ID). --require-package refuses
  image files given with -f, -u, -n, -m or -r, so a line set up with it programs only what a
  trusted key signed.

PORTS
  -p PORT may be repeated. Without it, every module port present is used: kits and boards the
  device catalogue knows, and running virtual modules (quillark-sim module).

WATCH MODE
  With --watch the station runs until Ctrl-C: whenever a module appears at a port it is
  programmed; when it has been programmed (or has failed) the port stays taken until the
  module is unplugged, so each module is programmed once per plug-in. A module swapped in
  between two scans, under the name its predecessor had, is told apart by its attachment (the
  device node, the USB device number, a virtual module's registry entry) and programmed too.

INTERRUPTS
  The first Ctrl-C starts no new module and lets the modules in progress finish. A second
  Ctrl-C (or SIGTERM, or SIGHUP) abandons them at their next block, line or step; their records say
  "abandoned". The station then names the modules it finished and those it abandoned.

LIVE VIEW
  On a terminal: one line per port with its state, module ID, progress bar and elapsed time,
  and a summary line (done, failed, in progress). When standard output is not a terminal:
  plain time-stamped lines. With --json: one JSON object per line, with "event" one of
  started, state, identity, progress, duplicate (the module ID at "port" is also at "also_at"),
  finished (with the logged "record"), port_gone, notice, summary. A port that cannot be opened,
  or a module lost while in progress, gets the same "Hint:" line of advice as the updater gives. The live view and the plain lines show control characters that a module sent as
  \xHH, so a module's reply cannot drive the terminal.

RESULT LOG
  --log FILE is appended to, one JSON object per line and module attempt: "started", "ended"
  (UTC), "port", "usb_location", "module_id", "registration_code", "bootloader_version",
  "images" (each with "command", "file", and the "size" and "sha256" of the file's bytes, which
  the module stores; the transfer pads the last block), "purged", "boot_expect", "boot_seen",
  "outcome" ("ok", "failed" or "abandoned"), "error" (the exact failure text), "hint" (the
  advice line on a failure, or empty), "duplicate", and with --package "package" ("product",
  "version", "manifest_sha256", "key_id"). Each record is written in one piece and flushed to the disk before the
  module is reported, so a crash or power cut loses at most the record being written. An
  incomplete last line left by such a crash is removed when the log is opened next. A module
  ID that was programmed before in the same log, or that shows at two ports at once, is
  flagged as a duplicate in the live view and in its record; two modules with one ID at once are
  both flagged. --csv FILE writes the same
  records as CSV (header on the first line; line breaks in texts written as \n; a field that
  starts with =, +, -, @ or a tab, which a spreadsheet would run as a formula, starts with an
  apostrophe); the package's four fields are its last columns, and a CSV file begun by an
  older station without them keeps its own columns.

LINE DATABASE
  --db URL also records every attempt in the line's database, looks each module ID up among
  the line's successful attempts and claims it while the module is programmed (a module
  programmed before, or at another station at the same moment, is flagged, or refused with
  --duplicates refuse): postgresql://[user@]host[:port]/dbname[?sslmode=...] (a server the
  line's stations share) or sqlite:PATH (one computer). The password comes from ~/.pgpass,
  PGPASSFILE, a service file or PGPASSWORD; one written in the URL is written over in the
  command line once read, but was visible in the process list until then. A bad URL, a refused
  login or a missing database stop the start before any module is touched. Records go through a
  spool file beside the log (LOG.STATION.spool): while the database is away they wait there and
  are delivered in order, once each, when it answers again or at the next start; at every start
  the station also sends on each record of its log the database does not hold. A look-up waits
  at most 3 s, then the record says "not checked across the line"; the end waits at most 10 s.

  quillark-station report --db URL [--since DATE] [--until DATE] [--station NAME]
                          [--by hour|day|shift|package] [--shifts HH:MM,...] [--local-time] [--json|--csv]
    yield per period (or per release package: product, version and manifest SHA-256) and
    station, failures by error text, module IDs programmed more than once, yield per image
  quillark-station import --db URL [--station NAME] LOG.jsonl...
    loads result logs; a record is stored once however often it is imported; lines that are not
    records are named by their numbers and not stored (exit status 1)

EXIT STATUS
  0  every module attempted was programmed (also when none was attempted in watch mode)
  1  a module failed or was abandoned, no module port was present, the log cannot be written, or
     the line database refused the login or does not exist
  2  option errors, unreadable image files, image files that are refused (not a regular file,
     empty, or a merged file with an empty part or two parts of one type), a file given to -m
     that is not merged, a release package that does not verify, image files with
     --require-package, or a database URL that cannot be read

EXAMPLES
  quillark-station -f system.bin -u app.bin --log station.jsonl
  quillark-station -m release.bin -p /dev/ttyUSB0 -p /dev/ttyUSB1 --purge --log line3.jsonl --csv line3.csv
  quillark-station -m release.bin --watch --boot-expect "App started" --boot-timeout 15 --log fixture.jsonl
  quillark-station -m release.bin --watch --log st1.jsonl --db postgresql://line@db.factory/line1 --station st1
  quillark-station --package t2-2.4.1.qpkg --require-package --watch --log st1.jsonl
)";

struct Options {
    std::string system_image_name;
    std::string user_app_name;
    std::string network_info_bin_name;
    std::string merged_bin_name;
    std::vector<std::pair<std::string, std::string>> raw_commands;
    std::vector<std::string> ports;
    std::string baud_rate = std::to_string(DEFAULT_BAUD_RATE);
    std::string log;
    std::string csv;
    bool json = false;
    bool watch = false;
    bool purge = false;
    std::string boot_expect;
    double boot_timeout = 10.0;
    bool strict_timing = false;
    std::string package;
    std::vector<std::string> trusted_keys;
    bool require_package = false;
    LineOptions line;
};

void add_options(CLI::App& app, Options& o)
{
    // The image options mean what they mean to the updater.
    app.add_option("-f,--system_image", o.system_image_name, "system image FILE to update with")
        ->type_name("FILE");
    app.add_option("-u,--user_app", o.user_app_name,
           "user application or user application merged with network information FILE to update with")
        ->type_name("FILE");
    app.add_option("-n,--network_info", o.network_info_bin_name, "network info binary FILE to update with")
        ->type_name("FILE");
    app.add_option("-m,--merged_file", o.merged_bin_name, "merged FILE to update with")->type_name("FILE");
    app.add_option("-r,--raw", o.raw_commands, "use raw command and FILE pair to update, can have multiple")
        ->type_name("raw_command FILE");
    app.add_option("-p,--port", o.ports,
           "serial PORT a module is connected to, e.g. /dev/ttyUSB0; repeat for more ports "
           "(default: every module port present)")
        ->type_name("PORT");
    app.add_option("-b,--baudrate", o.baud_rate, "set the serial port BAUDRATE between 9600 and 921600")
        ->type_name("BAUDRATE")
        ->check(decimal_number())
        ->capture_default_str();
    app.add_option("--log", o.log, "result log FILE (JSON Lines), appended to")
        ->type_name("FILE")
        ->required();
    app.add_option("--csv", o.csv, "also append each record to this CSV FILE")->type_name("FILE");
    app.add_flag("--json", o.json, "one JSON event per line on standard output instead of the live view");
    app.add_flag("--watch", o.watch, "keep running: program every module plugged in, until Ctrl-C");
    app.add_flag("--purge", o.purge, "purge the device log after programming");
    app.add_option("--boot-expect", o.boot_expect,
           "after programming, boot the module and wait for TEXT on its console")
        ->type_name("TEXT");
    app.add_option("--boot-timeout", o.boot_timeout, "how long --boot-expect waits, in SECONDS")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    app.add_flag("--strict-timing", o.strict_timing,
        "read a fixed number of reply lines after each command instead of ending the wait once the "
        "reply is complete (slower; for a bootloader that needs it)");
    auto* package = app.add_option("--package", o.package,
                           "program the images of the signed release package FILE (.qpkg), checked before "
                           "any module is touched")
                        ->type_name("FILE");
    for (const char* images : { "-f", "-u", "-n", "-m", "-r" })
        package->excludes(app.get_option(images));
    app.add_option("--trusted-key", o.trusted_keys,
           "trust the minisign public key FILE for --package, besides those in /etc/quillark/trusted-keys "
           "and ~/.config/quillark/trusted-keys; can have multiple")
        ->type_name("FILE");
    app.add_flag("--require-package", o.require_package,
        "refuse image files (-f, -u, -n, -m, -r): only a signed release package (--package) is programmed");
    add_line_options(app, o.line);
}

// Decodes the argument's bytes with the encoding Qt uses for file names, so the name opens the
// same file the shell meant. Texts that are not paths, such as --boot-expect, go through
// QString::fromStdString() instead, which reads them as UTF-8. An empty argument gives an empty
// name.
QString file_name(const std::string& argument)
{
    return QFile::decodeName(QByteArray::fromStdString(argument));
}

// An image's name from the command line, every byte kept (names need not be UTF-8).
QString image_file_name(const std::string& argument)
{
    return file_name_from_bytes(QByteArray::fromStdString(argument));
}

// Writes by length and not through a format string, so a percent sign in a file name or error text
// is printed as it stands. It adds no line feed: the caller's text has to bring its own.
void err(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    std::fflush(stderr);
}

// Two ports give "/dev/ttyUSB0, /dev/ttyUSB1", one port gives just its name, and an empty list
// gives an empty text, for which the closing notice puts "none" instead.
QString join(const std::vector<QString>& ports)
{
    QStringList l;
    for (const QString& p : ports)
        l << p;
    return l.join(QStringLiteral(", "));
}

int run(int argc, char** argv)
{
    // Interrupts are taken by the main loop, never by a handler: the workers must end their
    // records, and every thread inherits this.
    platform::queue_interrupts();
    platform::ignore_broken_pipe(); // a closed output must not cost a record
    install_log_handler();

    CLI::App app(std::string(description) + version, "quillark-station");
    app.footer(footer);
    Options o;
    add_options(app, o);
    app.set_version_flag("--version", std::string("quillark-station ") + version);
    if (const auto status = parse_command_line(app, argc, argv))
        return *status;
    hide_url_password(argc, argv);

    QCoreApplication qapp(argc, argv);

    const auto parsed = parse_baud_rate(QString::fromStdString(o.baud_rate));
    if (const QString* message = std::get_if<QString>(&parsed)) {
        err(*message);
        return 2;
    }

    ImageFileOptions files;
    files.system_image = image_file_name(o.system_image_name);
    files.user_app = image_file_name(o.user_app_name);
    files.network_info = image_file_name(o.network_info_bin_name);
    files.merged = image_file_name(o.merged_bin_name);
    for (const auto& [command, file] : o.raw_commands)
        files.raw.emplace_back(QString::fromStdString(command), image_file_name(file));

    if (o.require_package
        && !(files.system_image.isEmpty() && files.user_app.isEmpty() && files.network_info.isEmpty()
            && files.merged.isEmpty() && files.raw.empty())) {
        err(QStringLiteral("Image files are refused here: only a signed release package is programmed "
                           "(--require-package); give it with --package FILE\n"));
        return 2;
    }

    // A release package is checked whole before any port is looked at.
    std::optional<package::VerifiedPackage> release;
    if (!o.package.empty()) {
        QStringList keys;
        for (const std::string& k : o.trusted_keys)
            keys << image_file_name(k);
        // The sentence may quote names from inside the archive: never a control sequence.
        try {
            release = package::verify_package(image_file_name(o.package), package::load_trusted_keys(keys));
        } catch (const package::PackageError& e) {
            err(QStringLiteral("Release package refused: %1\n").arg(visible_controls(e.text())));
            return 2;
        } catch (const package::SignatureError& e) {
            err(QStringLiteral("Release package refused: %1\n").arg(visible_controls(e.text())));
            return 2;
        }
    }

    StationConfig config;
    config.baud_rate = std::get<qint32>(parsed);
    config.watch = o.watch;
    config.purge = o.purge;
    if (!o.boot_expect.empty())
        config.boot_expect = QString::fromStdString(o.boot_expect);
    config.boot_timeout = std::chrono::milliseconds(qint64(o.boot_timeout * 1000));
    config.link.timing.strict_timing = o.strict_timing;
    for (const std::string& p : o.ports)
        config.ports.push_back(file_name(p));
    try {
        // Every image is read once here: each module gets these bytes.
        if (release) {
            config.images = load_package_images(*release);
            config.release = station_release(*release);
        } else {
            config.images = load_images(build_update_list(files));
        }
    } catch (const UpdateListError& e) {
        err(e.text());
        return 2;
    } catch (const LinkError& e) {
        if (release) {
            err(QStringLiteral("Release package refused: %1\n").arg(visible_controls(e.text())));
            return 2;
        }
        err(QLatin1Char('\n') + e.text() + QLatin1Char('\n'));
        return 2;
    }
    if (config.images.empty() && !config.purge && !config.boot_expect) {
        err(QStringLiteral("Nothing to do: give images (-f, -u, -n, -m, -r), --purge or --boot-expect\n"));
        return 2;
    }

    std::optional<ResultLog> log;
    try {
        log.emplace(
            file_name(o.log), o.csv.empty() ? std::nullopt : std::optional<QString>(file_name(o.csv)));
    } catch (const ResultLogError& e) {
        err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return 1;
    }
    if (log->repaired_bytes() > 0) {
        err(QStringLiteral(
            "Result log: removed an incomplete last record (%1 bytes) left by an interrupted run\n")
                .arg(log->repaired_bytes()));
    }
    // Each damaged line once, with where it is; the records after it count as usual.
    constexpr std::size_t SET_ASIDE_SHOWN = 10;
    const std::vector<SetAsideLine>& set_aside = log->set_aside();
    for (std::size_t i = 0; i < std::min(set_aside.size(), SET_ASIDE_SHOWN); ++i)
        err(QStringLiteral("Result log: %1; it was set aside\n").arg(set_aside_text(set_aside[i])));
    if (set_aside.size() > SET_ASIDE_SHOWN)
        err(QStringLiteral("Result log: %1 more lines that are not records were set aside\n")
                .arg(set_aside.size() - SET_ASIDE_SHOWN));

    int line_status = 0;
    const std::unique_ptr<LineRecorder> line = open_line(o.line, file_name(o.log), err, line_status);
    if (line_status != 0)
        return line_status;
    config.line = line.get();

    const ViewMode mode = o.json                                             ? ViewMode::Json
        : platform::terminal_takes_escapes(platform::StandardStream::Output) ? ViewMode::Live
                                                                             : ViewMode::Plain;
    StationView view(mode);
    const auto line_notices = [&] {
        if (line) {
            for (const QString& text : line->take_notices())
                view.notice(text);
        }
    };
    // Records left in the spool go to the line database before the station ends, if it answers.
    const auto flush_line = [&] {
        if (!line)
            return;
        const qint64 left = line->flush(std::chrono::seconds(10));
        line_notices();
        if (left > 0)
            view.notice(
                QStringLiteral("%1 records wait in %2 for the line database; they are delivered at the "
                               "next start")
                    .arg(left)
                    .arg(line->spool_path()));
    };
    line_notices();
    if (release) {
        view.notice(QStringLiteral("Release package %1: %2, signed by key %3 (%4)")
                        .arg(image_file_name(o.package), visible_controls(release->title()), release->key_id,
                            visible_controls(release->comment_line())));
    }
    ProgrammingStation station(config, *log);

    const int started = station.start();
    if (!config.watch && started == 0) {
        flush_line();
        err(QStringLiteral("No module port present\n"));
        return 1;
    }
    if (config.watch)
        view.notice(QStringLiteral("Watching for modules; Ctrl-C to stop"));

    int interrupts_seen = 0;
    bool log_failed = false;
    std::vector<QString> abandoned;
    std::vector<QString> finished_after_interrupt;
    const auto handle = [&](const StationEvent& e) {
        if (e.kind == StationEvent::Kind::Finished && interrupts_seen > 0) {
            const QString who
                = e.port + (e.module_id.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.module_id));
            (e.state == PortState::Abandoned ? abandoned : finished_after_interrupt).push_back(who);
        }
        view.on_event(e);
        if (e.kind == StationEvent::Kind::Finished && !e.text.isEmpty() && !log_failed) {
            // A module without its record is not done: start no more.
            log_failed = true;
            station.finish();
            view.notice(QStringLiteral("%1; no new modules are started").arg(e.text));
        }
    };
    StationEvent e;
    for (;;) {
        // One event per pass, so a busy station still looks at interrupts between events.
        if (station.wait_event(e, std::chrono::milliseconds(100)))
            handle(e);
        const int sig = platform::take_interrupt();
        if (sig > 0) {
            ++interrupts_seen;
            const std::vector<QString> busy = station.busy_ports();
            if (interrupts_seen == 1 && sig == platform::INTERRUPT && !busy.empty()) {
                station.finish();
                view.notice(
                    QStringLiteral("Interrupted: no new modules; finishing the modules in progress at %1. "
                                   "Ctrl-C again abandons them.")
                        .arg(join(busy)));
            } else {
                if (!busy.empty())
                    view.notice(QStringLiteral("Abandoning the modules in progress at %1").arg(join(busy)));
                station.abandon();
            }
        }
        if (station.idle()) {
            // Every worker has ended, so everything it reported is queued.
            while (station.wait_event(e, std::chrono::milliseconds(0)))
                handle(e);
            break;
        }
        line_notices();
        view.tick();
    }
    flush_line();
    if (interrupts_seen > 0) {
        view.notice(
            QStringLiteral("Stopped by the operator. Finished after the interrupt: %1. Abandoned: %2.")
                .arg(finished_after_interrupt.empty() ? QStringLiteral("none")
                                                      : join(finished_after_interrupt),
                    abandoned.empty() ? QStringLiteral("none") : join(abandoned)));
    }
    view.close();
    return view.failed() + view.abandoned() > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be tried first, since run() would refuse "report" or "import" for lack of --log. A
    // negative value means the first word is neither, and the normal station run follows; the
    // subcommands never touch the signal mask set there.
    if (const int status = run_line_command(argc, argv); status >= 0)
        return status;
    return run(argc, argv);
}
