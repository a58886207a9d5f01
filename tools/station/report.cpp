#include "report.h"
#include "common/command_line.h"

#include "station/line_database.h"
#include "station/log_delivery.h"
#include "station/record_check.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace quillark::station {

namespace {

// Text goes out as UTF-8 and is flushed at once, so messages on stderr and results on stdout
// appear in the order they were written.
void write(FILE* f, const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), f);
    std::fflush(f);
}

const char* const password_warning
    = "Warning: the database password is part of the URL. It is removed from this program's command line "
      "once read, but other users of this computer could read it in the process list until then, and the "
      "shell keeps it in its history; keep it in ~/.pgpass, PGPASSFILE or a service file instead\n";

// Parses the URL and warns of a password in it. Throws LineDatabaseError.
DatabaseUrl checked_url(const std::string& text)
{
    // Parsing comes first, so a URL that cannot be read throws without a warning. A password only
    // causes the warning; the URL is used all the same.
    DatabaseUrl url = parse_database_url(QString::fromStdString(text));
    if (url.password)
        write(stderr, QString::fromLatin1(password_warning));
    return url;
}

// One decimal: 2 of 3 gives "66.7". With nothing attempted there is no yield, so it gives "-"
// instead of dividing by zero.
QString percent(qint64 part, qint64 whole)
{
    return whole == 0 ? QStringLiteral("-") : QString::number(100.0 * double(part) / double(whole), 'f', 1);
}

// Makes one CSV field that stays on one line. The steps depend on their order: the apostrophe goes
// in before the quoting, so that it ends up inside the quotes. The field =1,2 first becomes '=1,2
// and then "'=1,2".
QString csv(const QString& field)
{
    QString f = field;
    // A spreadsheet would run such a cell as a formula.
    if (!f.isEmpty() && QStringLiteral("=+-@\t").contains(f[0]))
        f.prepend(QLatin1Char('\''));
    f.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round the outer
        // pair would be doubled too.
        f.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        f = QLatin1Char('"') + f + QLatin1Char('"');
    }
    return f;
}

// Control characters from a module shown as \xHH, so a text cannot drive the terminal.
QString printable(const QString& s)
{
    // The escape byte 0x1b becomes \x1b and a line feed becomes \x0a, with a leading zero so that
    // there are always two digits. Only the table output needs this: JSON escapes control
    // characters itself, and csv() deals with line breaks.
    QString out;
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

int report(int argc, char** argv)
{
    CLI::App app("Yield, failures and duplicate module IDs of a production line, from its line database",
        "quillark-station report");
    std::string db;
    std::string since;
    std::string until;
    std::string station;
    std::string by = "day";
    std::string shifts;
    bool local_time = false;
    bool json = false;
    bool as_csv = false;
    app.add_option("--db", db,
           "the line database: postgresql://[user@]host[:port]/dbname[?sslmode=...] or sqlite:PATH")
        ->type_name("URL")
        ->required();
    const auto date = [](const std::string& s) {
        return QDate::fromString(QString::fromStdString(s), Qt::ISODate).isValid() && s.size() == 10
            ? std::string()
            : "not a date (YYYY-MM-DD): " + s;
    };
    app.add_option("--since", since, "attempts started on or after DATE (UTC)")
        ->type_name("DATE")
        ->check(date);
    app.add_option("--until", until, "attempts started on or before DATE (UTC)")
        ->type_name("DATE")
        ->check(date);
    app.add_option("--station", station, "only this station's attempts")->type_name("NAME");
    app.add_option("--by", by,
           "the periods of the yield table, or package: the yield per release package (product, version, "
           "manifest SHA-256)")
        ->type_name("hour|day|shift|package")
        ->check(CLI::IsMember({ "hour", "day", "shift", "package" }).description(""))
        ->capture_default_str();
    app.add_option("--shifts", shifts,
           "the times the shifts start, for --by shift (default: the setting report/shifts)")
        ->type_name("HH:MM,...");
    app.add_flag("--local-time", local_time, "periods in this computer's time zone instead of UTC");
    auto* j = app.add_flag("--json", json, "one JSON object instead of tables");
    app.add_flag("--csv", as_csv, "four CSV tables, separated by an empty line")->excludes(j);
    if (const auto status = parse_command_line(app, argc, argv))
        return *status;
    hide_url_password(argc, argv);
    QCoreApplication qapp(argc, argv);
    ReportFilter filter;
    if (!since.empty())
        filter.since = QString::fromStdString(since);
    if (!until.empty())
        filter.until = QString::fromStdString(until);
    if (!station.empty())
        filter.station = QString::fromStdString(station);
    ReportPeriods periods;
    periods.by = by == "hour" ? ReportPeriod::Hour
        : by == "shift"       ? ReportPeriod::Shift
        : by == "package"     ? ReportPeriod::Package
                              : ReportPeriod::Day;
    const bool by_package = periods.by == ReportPeriod::Package;
    periods.local_time = local_time;
    if (periods.by == ReportPeriod::Shift) {
        QString text = QString::fromStdString(shifts);
        if (text.isEmpty())
            text = QSettings(QStringLiteral("Tarvexa"), QStringLiteral("quillark-station"))
                       .value(QStringLiteral("report/shifts"))
                       .toString();
        const auto parsed = parse_shifts(text);
        if (!parsed) {
            write(stderr,
                text.isEmpty() ? QStringLiteral("--by shift needs the shifts: --shifts 06:00,14:00,22:00\n")
                               : QStringLiteral("--shifts: not a list of times (HH:MM,...): %1\n").arg(text));
            return 2;
        }
        periods.shifts = *parsed;
    }
    const QString period_name = QString::fromStdString(by);

    LineReport r;
    QString where;
    try {
        const DatabaseUrl url = checked_url(db);
        LineDatabase database(url);
        where = url.display();
        r = database.report(filter, periods);
    } catch (const LineDatabaseError& e) {
        write(stderr, QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return 1;
    }

    YieldRow total;
    for (const YieldRow& y : r.yield) {
        total.attempts += y.attempts;
        total.ok += y.ok;
        total.failed += y.failed;
        total.abandoned += y.abandoned;
        total.duplicates += y.duplicates;
        total.unchecked += y.unchecked;
    }
    // Duplicates: one entry per module ID, with every successful attempt.
    std::vector<std::pair<QString, std::vector<const DuplicateRow*>>> dups;
    for (const DuplicateRow& d : r.duplicates) {
        if (dups.empty() || dups.back().first != d.module_id)
            dups.push_back({ d.module_id, {} });
        dups.back().second.push_back(&d);
    }

    if (json) {
        QJsonObject o;
        o.insert(QStringLiteral("database"), where);
        o.insert(QStringLiteral("by"), period_name);
        const auto counts
            = [](QJsonObject& row, qint64 attempts, qint64 ok, qint64 failed, qint64 abandoned) {
                  row.insert(QStringLiteral("attempts"), attempts);
                  row.insert(QStringLiteral("ok"), ok);
                  row.insert(QStringLiteral("failed"), failed);
                  row.insert(QStringLiteral("abandoned"), abandoned);
                  row.insert(QStringLiteral("yield_percent"),
                      attempts ? QJsonValue(100.0 * double(ok) / double(attempts)) : QJsonValue());
              };
        const auto yield_object = [&](const YieldRow& y, bool is_total) {
            QJsonObject row;
            if (by_package && !is_total) {
                // null: the attempts that programmed no package.
                row.insert(QStringLiteral("package"),
                    y.package ? QJsonValue(QJsonObject { { QStringLiteral("product"), y.package->product },
                        { QStringLiteral("version"), y.package->version },
                        { QStringLiteral("manifest_sha256"), y.package->manifest_sha256 } })
                              : QJsonValue());
            }
            if (!y.period.isEmpty()) {
                row.insert(QStringLiteral("period"), y.period);
                if (periods.by == ReportPeriod::Day)
                    row.insert(QStringLiteral("day"), y.period);
            }
            if (!y.station.isEmpty())
                row.insert(QStringLiteral("station"), y.station);
            counts(row, y.attempts, y.ok, y.failed, y.abandoned);
            row.insert(QStringLiteral("duplicates"), y.duplicates);
            row.insert(QStringLiteral("unchecked"), y.unchecked);
            return row;
        };
        QJsonArray yield;
        for (const YieldRow& y : r.yield)
            yield.append(yield_object(y, false));
        o.insert(QStringLiteral("yield"), yield);
        o.insert(QStringLiteral("total"), yield_object(total, true));
        QJsonArray failures;
        for (const FailureRow& f : r.failures) {
            failures.append(QJsonObject { { QStringLiteral("error"), f.error },
                { QStringLiteral("attempts"), f.attempts }, { QStringLiteral("modules"), f.modules } });
        }
        o.insert(QStringLiteral("failures"), failures);
        QJsonArray duplicates;
        for (const auto& [id, rows] : dups) {
            QJsonArray programmed;
            for (const DuplicateRow* d : rows) {
                programmed.append(QJsonObject { { QStringLiteral("station"), d->station },
                    { QStringLiteral("port"), d->port }, { QStringLiteral("ended"), d->ended } });
            }
            duplicates.append(QJsonObject {
                { QStringLiteral("module_id"), id }, { QStringLiteral("programmed"), programmed } });
        }
        o.insert(QStringLiteral("duplicates"), duplicates);
        QJsonArray images;
        for (const ImageRow& i : r.images) {
            QJsonObject row { { QStringLiteral("sha256"), i.sha256 }, { QStringLiteral("file"), i.file } };
            counts(row, i.attempts, i.ok, i.failed, i.abandoned);
            images.append(row);
        }
        o.insert(QStringLiteral("images"), images);
        write(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return 0;
    }
    if (as_csv) {
        QString out = (by_package ? QStringLiteral("product,version,manifest_sha256") : period_name)
            + QStringLiteral(",station,attempts,ok,failed,abandoned,yield_percent,duplicates,unchecked\n");
        for (const YieldRow& y : r.yield) {
            const QString key = by_package ? QStringList { csv(y.package ? y.package->product : QString()),
                csv(y.package ? y.package->version : QString()),
                y.package ? y.package->manifest_sha256 : QString() }
                                                 .join(QLatin1Char(','))
                                           : y.period;
            out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9\n")
                       .arg(key, csv(y.station))
                       .arg(y.attempts)
                       .arg(y.ok)
                       .arg(y.failed)
                       .arg(y.abandoned)
                       .arg(percent(y.ok, y.attempts))
                       .arg(y.duplicates)
                       .arg(y.unchecked);
        }
        out += QStringLiteral("\nerror,attempts,modules\n");
        for (const FailureRow& f : r.failures)
            out += QStringLiteral("%1,%2,%3\n").arg(csv(f.error)).arg(f.attempts).arg(f.modules);
        out += QStringLiteral("\nmodule_id,station,port,ended\n");
        for (const DuplicateRow& d : r.duplicates)
            out += QStringLiteral("%1,%2,%3,%4\n")
                       .arg(csv(d.module_id), csv(d.station), csv(d.port), d.ended);
        out += QStringLiteral("\nsha256,file,attempts,ok,failed,abandoned,yield_percent\n");
        for (const ImageRow& i : r.images)
            out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7\n")
                       .arg(i.sha256, csv(i.file))
                       .arg(i.attempts)
                       .arg(i.ok)
                       .arg(i.failed)
                       .arg(i.abandoned)
                       .arg(percent(i.ok, i.attempts));
        write(stdout, out);
        return 0;
    }
    // A release by its name and the start of its manifest's SHA-256, which tells apart two
    // signings of one version; --json and --csv give the whole digest.
    const auto release_name = [](const YieldRow& y) {
        return y.package
            ? printable(QStringLiteral("%1 %2 %3")
                            .arg(y.package->product, y.package->version, y.package->manifest_sha256.left(16))
                            .trimmed())
            : QStringLiteral("no package");
    };
    int width = periods.by == ReportPeriod::Day ? 10 : periods.by == ReportPeriod::Hour ? 16 : 22;
    if (by_package) {
        width = 10;
        for (const YieldRow& y : r.yield)
            width = std::max(width, int(release_name(y).size()));
    }
    const QString title = periods.by == ReportPeriod::Day ? QStringLiteral("day")
        : periods.by == ReportPeriod::Hour                ? QStringLiteral("hour")
        : by_package                                      ? QStringLiteral("package")
                                                          : QStringLiteral("shift");
    QString out = QStringLiteral("Line database %1\n\nYield by %2 and station%3\n")
                      .arg(where, title,
                          by_package       ? QString()
                              : local_time ? QStringLiteral(" (local time)")
                                           : QStringLiteral(" (UTC)"));
    out += QStringLiteral("  %1  %2 %3 %4 %5 %6 %7 %8 %9\n")
               .arg(title, -width)
               .arg(QStringLiteral("station"), -20)
               .arg(QStringLiteral("attempts"), 8)
               .arg(QStringLiteral("ok"), 6)
               .arg(QStringLiteral("failed"), 6)
               .arg(QStringLiteral("abandoned"), 9)
               .arg(QStringLiteral("yield %"), 7)
               .arg(QStringLiteral("duplicates"), 10)
               .arg(QStringLiteral("unchecked"), 9);
    const auto yield_line = [&](const QString& period, const QString& station, const YieldRow& y) {
        return QStringLiteral("  %1  %2 %3 %4 %5 %6 %7 %8 %9\n")
            .arg(period, -width)
            .arg(printable(station), -20)
            .arg(y.attempts, 8)
            .arg(y.ok, 6)
            .arg(y.failed, 6)
            .arg(y.abandoned, 9)
            .arg(percent(y.ok, y.attempts), 7)
            .arg(y.duplicates, 10)
            .arg(y.unchecked, 9);
    };
    for (const YieldRow& y : r.yield)
        out += yield_line(by_package ? release_name(y) : y.period, y.station, y);
    out += yield_line(QStringLiteral("all"), QString(), total);
    if (total.unchecked > 0)
        out += QStringLiteral("  (unchecked: %1, the line database did not answer the look-up in time)\n")
                   .arg(LINE_NOT_CHECKED);
    out += QStringLiteral("\nFailures by error text\n");
    if (r.failures.empty())
        out += QStringLiteral("  none\n");
    for (const FailureRow& f : r.failures)
        out += QStringLiteral("  %1 attempts, %2 modules: %3\n")
                   .arg(f.attempts)
                   .arg(f.modules)
                   .arg(printable(f.error));
    out += QStringLiteral("\nModule IDs programmed more than once\n");
    if (dups.empty())
        out += QStringLiteral("  none\n");
    for (const auto& [id, rows] : dups) {
        out += QStringLiteral("  %1\n").arg(printable(id));
        for (const DuplicateRow* d : rows)
            out += QStringLiteral("    %1  station %2, port %3\n")
                       .arg(d->ended, printable(d->station), printable(d->port));
    }
    out += QStringLiteral("\nBy image (SHA-256, file)\n");
    if (r.images.empty())
        out += QStringLiteral("  none\n");
    for (const ImageRow& i : r.images)
        out += QStringLiteral("  %1  %2 attempts, %3 ok, %4 failed, %5 abandoned, yield %6 %  %7\n")
                   .arg(i.sha256.left(16))
                   .arg(i.attempts)
                   .arg(i.ok)
                   .arg(i.failed)
                   .arg(i.abandoned)
                   .arg(percent(i.ok, i.attempts), printable(i.file));
    write(stdout, out);
    return 0;
}

int import(int argc, char** argv)
{
    CLI::App app("Loads station result logs (JSON Lines) into the line database; a record loaded before is "
                 "skipped, so a log may be imported again",
        "quillark-station import");
    std::string db;
    std::string station;
    std::vector<std::string> logs;
    app.add_option("--db", db,
           "the line database: postgresql://[user@]host[:port]/dbname[?sslmode=...] or sqlite:PATH")
        ->type_name("URL")
        ->required();
    app.add_option(
           "--station", station, "the station that wrote the logs (default: this computer's host name)")
        ->type_name("NAME");
    app.add_option("logs", logs, "result logs")->type_name("LOG.jsonl")->required();
    if (const auto status = parse_command_line(app, argc, argv))
        return *status;
    QCoreApplication qapp(argc, argv);
    const QString name = station.empty() ? default_station_name() : QString::fromStdString(station);
    try {
        hide_url_password(argc, argv);
        LineDatabase database(checked_url(db));
        int status = 0;
        for (const std::string& log : logs) {
            const QString path = QFile::decodeName(QByteArray::fromStdString(log));
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                write(stderr, QStringLiteral("Cannot open %1: %2\n").arg(path, f.errorString()));
                status = 1;
                continue;
            }
            f.close();
            qint64 records = 0;
            qint64 added = 0;
            std::vector<qint64> bad;
            // In batches, so a long log does not come into memory at once. The record ID is the
            // one the station itself gives the line, so a record it delivered is not doubled.
            LogPosition at;
            for (;;) {
                LogTail batch = read_log_tail(path, at, name, 5000);
                bad.insert(bad.end(), batch.bad_lines.begin(), batch.bad_lines.end());
                records += qint64(batch.records.size());
                if (!batch.records.empty())
                    added += database.insert(batch.records);
                if (batch.end.offset == at.offset)
                    break;
                at = batch.end;
            }
            write(stdout,
                QStringLiteral("%1: %2 records, %3 new, %4 already in the line database\n")
                    .arg(path)
                    .arg(records)
                    .arg(added)
                    .arg(records - added));
            if (!bad.empty()) {
                write(stderr, not_records_text(path, bad) + QLatin1Char('\n'));
                status = 1;
            }
        }
        return status;
    } catch (const LineDatabaseError& e) {
        write(stderr, QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return 1;
    }
}

} // namespace

// Stores into o when the command line is parsed, so o has to live until then. No option is
// required here, and an empty o.db later switches the whole line database off.
void add_line_options(CLI::App& app, LineOptions& o)
{
    app.add_option("--db", o.db,
           "also record to the line database URL: postgresql://[user@]host[:port]/dbname[?sslmode=...] or "
           "sqlite:PATH")
        ->type_name("URL");
    app.add_option("--station", o.station, "this station's NAME in every record (default: the host name)")
        ->type_name("NAME");
    // The check lets only these two words through. Its own description is blanked because the type
    // name already shows the choices in the help.
    app.add_option("--duplicates", o.duplicates,
           "a module ID the line programmed before: flag it, or refuse to program it (with --db)")
        ->type_name("flag|refuse")
        ->check(CLI::IsMember({ "flag", "refuse" }).description(""))
        ->capture_default_str();
}

// Has four outcomes: a recorder with status 0, null with 0 when no --db was given, null with 2 for
// a URL that cannot be read, and null with 1 when the recorder could not be set up. The caller has
// to look at status, since null alone does not mean failure. Messages go through err, each with
// its line feed.
std::unique_ptr<LineRecorder> open_line(const LineOptions& o, const QString& log_path,
    const std::function<void(const QString&)>& err, int& status)
{
    status = 0;
    if (o.db.empty())
        return nullptr;
    LineSettings settings;
    settings.database_url = QString::fromStdString(o.db);
    settings.station = QString::fromStdString(o.station);
    // Everything but "refuse" means flag; the option check has already turned other words away.
    settings.duplicates = o.duplicates == "refuse" ? DuplicatePolicy::Refuse : DuplicatePolicy::Flag;
    try {
        // Called for its warning and its exception only, and the parsed URL is dropped, since the
        // recorder is given the text. Checking it apart from the recorder is what separates status
        // 2 from status 1.
        checked_url(o.db);
    } catch (const LineDatabaseError& e) {
        err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        status = 2;
        return nullptr;
    }
    try {
        // Catches more than database errors, so whatever standard exception the set-up throws
        // becomes a message and status 1 and does not end the program uncaught.
        return std::make_unique<LineRecorder>(settings, log_path);
    } catch (const std::exception& e) {
        err(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        status = 1;
        return nullptr;
    }
}

void hide_url_password(int argc, char** argv)
{
    // The arguments' own memory is what /proc/PID/cmdline shows: the password's bytes are
    // written over in place.
    for (int i = 1; i < argc; ++i) {
        char* a = argv[i];
        char* scheme = std::strstr(a, "://");
        if (!scheme)
            continue;
        char* authority = scheme + 3;
        const std::size_t length = std::strcspn(authority, "/?#");
        char* at = static_cast<char*>(std::memchr(authority, '@', length));
        if (!at)
            continue;
        char* colon = static_cast<char*>(std::memchr(authority, ':', std::size_t(at - authority)));
        if (!colon)
            continue;
        for (char* c = colon + 1; c < at; ++c)
            *c = 'x';
    }
}

// Looks only at the first word, which must match exactly; the same word later on the line belongs
// to the normal options. It returns the subcommand's exit status, or -1, which is no exit status,
// to let the caller carry on.
int run_line_command(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    // Drops the program name so that the subcommand's word takes its place, which the parser
    // skips: "quillark-station report --db URL" is parsed as "report --db URL", with argc 3
    // instead of 4.
    if (std::strcmp(argv[1], "report") == 0)
        return report(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "import") == 0)
        return import(argc - 1, argv + 1);
    return -1;
}

} // namespace quillark::station
