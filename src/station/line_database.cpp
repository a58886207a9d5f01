/*
 * Parses and shows database URLs, turns result log records to and from database rows, and runs the
 * connection that stores and queries them. The constructor of LineDatabase opens the named Qt
 * connection and then brings the schema up to date, so insert(), programmed() and report() can
 * count on the tables. These methods fetch the connection again by m_connection instead of keeping
 * a handle. Database errors go through fail(), which chooses between LineDatabaseAway and plain
 * LineDatabaseError; inside a transaction the ROLLBACK comes first.
 */
#include "station/line_database.h"

#include <QCryptographicHash>
#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>

namespace quillark::station {

namespace {

// Each migration is applied once, in order, in one transaction with its version row. Never edit
// one that has shipped: add the next.
const std::vector<std::vector<const char*>> MIGRATIONS = {
    {
        "CREATE TABLE module_attempt ("
        " record_id TEXT PRIMARY KEY,"
        " station TEXT NOT NULL,"
        " started TEXT NOT NULL,"
        " ended TEXT NOT NULL,"
        " port TEXT NOT NULL,"
        " usb_location TEXT,"
        " module_id TEXT NOT NULL,"
        " registration_code TEXT NOT NULL,"
        " bootloader_version TEXT NOT NULL,"
        " purged INTEGER,"
        " boot_expect TEXT,"
        " boot_seen INTEGER,"
        " outcome TEXT NOT NULL,"
        " error TEXT NOT NULL,"
        " duplicate INTEGER NOT NULL)",
        "CREATE INDEX module_attempt_module_id ON module_attempt (module_id)",
        "CREATE INDEX module_attempt_started ON module_attempt (started)",
        "CREATE TABLE attempt_image ("
        " record_id TEXT NOT NULL REFERENCES module_attempt (record_id),"
        " position INTEGER NOT NULL,"
        " command TEXT NOT NULL,"
        " file TEXT NOT NULL,"
        " size BIGINT NOT NULL,"
        " sha256 TEXT NOT NULL,"
        " PRIMARY KEY (record_id, position))",
    },
};

// Serialises the migrations of stations that start at the same time (PostgreSQL).
constexpr qint64 MIGRATION_LOCK = 0x51554c4c; // "QULL"

// libpq texts for a server that is not there (as opposed to one that refuses us).
bool is_away_text(const QString& t)
{
    // Compared as case-sensitive substrings, so a marker is found anywhere in a longer message. A
    // text that matches none, such as one about a missing database, counts as a refusal, and
    // LineRecorder then ends its start instead of spooling.
    static const char* const markers[] = { "Connection refused", "No such file or directory",
        "timeout expired", "could not translate host name", "the database system is starting up",
        "the database system is shutting down", "server closed the connection", "no connection to the server",
        "terminating connection", "could not send data", "could not receive data", "Network is unreachable",
        "No route to host", "Connection reset", "connection to server was lost", "Broken pipe" };
    for (const char* m : markers) {
        if (t.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

// Prefers the server's own words and falls back to the driver's text when those are blank. The
// result is always a single line, ready to be put into an exception text.
QString error_text(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.driverText().trimmed();
    // libpq adds hints on further lines, indented with a tab; one line reads better.
    t.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    return t;
}

// Qt may bind a null QString as SQL NULL; a text that is empty is an empty text.
QVariant text(const QString& s)
{
    // The text columns that use this are NOT NULL, so a null QString bound as SQL NULL would make
    // the whole insert fail.
    return QVariant(s.isNull() ? QStringLiteral("") : s);
}

QVariant opt_text(const std::optional<QString>& s)
{
    // A QVariant built from a type alone is null but still typed, so it is stored as SQL NULL. An
    // optional that holds an empty string goes through text() and is stored as an empty text,
    // which keeps "absent" and "empty" apart.
    return s ? text(*s) : QVariant(QMetaType::fromType<QString>());
}

QVariant opt_bool(const std::optional<bool>& b)
{
    // Three states reach the INTEGER column: 1 for true, 0 for false and NULL when there is no
    // answer.
    return b ? QVariant(int(*b)) : QVariant(QMetaType::fromType<int>());
}

// A libpq keyword value, quoted as a connection string wants it.
QString conn_value(const QString& v)
{
    QString q = v;
    // Backslashes must be doubled before quotes are escaped; the other way round, the backslash
    // added for a quote would be doubled too and the quote would end the value early. For example
    // it's becomes 'it\'s', and a\b becomes 'a\\b'.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

// Built from the single fields rather than from the original text, so the password field is simply
// left out. The error texts of this class and the recorder's notices use it.
QString DatabaseUrl::display() const
{
    if (kind == Kind::Sqlite)
        return QStringLiteral("sqlite:") + database;
    QUrl u;
    u.setScheme(QStringLiteral("postgresql"));
    u.setUserName(user);
    // A socket directory is not a host name, so the host part stays empty and the directory is
    // added below as a host query item, a form that parse_database_url() also reads.
    u.setHost(host.startsWith(QLatin1Char('/')) ? QString() : host);
    if (port)
        u.setPort(*port);
    u.setPath(QLatin1Char('/') + database);
    QUrlQuery q;
    if (host.startsWith(QLatin1Char('/')))
        q.addQueryItem(QStringLiteral("host"), host);
    for (const auto& [k, v] : options)
        q.addQueryItem(k, v);
    if (!q.isEmpty())
        u.setQuery(q);
    return u.toString();
}

QString redact_url(const QString& url)
{
    // user:password@ -> user@, whatever else the text holds.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^:/@?#]*):[^@/?#]*@"));
    QString out = url;
    static const QRegularExpression in_query(QStringLiteral("([?&]password=)[^&#]*"));
    out.replace(re, QStringLiteral("\\1@"));
    out.replace(in_query, QStringLiteral("\\1"));
    return out;
}

// The scheme decides the branch: for sqlite: everything after it is a path, while a PostgreSQL URL
// is taken apart by QUrl and then adjusted by its query items. Nothing is connected here, so a
// wrong host or database name only shows when LineDatabase opens it.
DatabaseUrl parse_database_url(const QString& text)
{
    // Returns the exception so that each caller writes the throw itself. Both arguments go into
    // one arg() call on purpose: it fills the markers in a single pass, whereas chained calls
    // could take the %2 of a %2F in the URL for a marker.
    const auto bad = [&](const QString& why) {
        return LineDatabaseError(
            QStringLiteral("Cannot use the database URL \"%1\": %2. Expected "
                           "postgresql://[user@]host[:port]/dbname[?sslmode=...] or sqlite:PATH")
                .arg(redact_url(text), why)
                .toStdString());
    };
    DatabaseUrl out;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        out.kind = DatabaseUrl::Kind::Sqlite;
        out.database = text.mid(7);
        if (out.database.startsWith(QLatin1String("//")))
            out.database = out.database.mid(2); // sqlite://PATH
        if (out.database.isEmpty())
            throw bad(QStringLiteral("no file is named"));
        return out;
    }
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://")))
        throw bad(QStringLiteral("unknown scheme"));
    // libpq takes a socket directory as a percent-encoded host, which QUrl would refuse.
    static const QRegularExpression socket_host(
        QStringLiteral("^(postgres(?:ql)?://(?:[^@/?#]*@)?)(%2[Ff][^:/?#]*)(.*)$"));
    QString rest = text;
    QString socket_dir;
    if (const QRegularExpressionMatch m = socket_host.match(text); m.hasMatch()) {
        socket_dir = QUrl::fromPercentEncoding(m.captured(2).toUtf8());
        rest = m.captured(1) + m.captured(3);
    }
    const QUrl u(rest, QUrl::StrictMode);
    if (!u.isValid())
        throw bad(QStringLiteral("it is not a valid URL"));
    out.kind = DatabaseUrl::Kind::Postgres;
    out.user = u.userName(QUrl::FullyDecoded);
    if (!u.password().isNull())
        out.password = u.password(QUrl::FullyDecoded);
    out.host = socket_dir.isEmpty() ? u.host(QUrl::FullyDecoded) : socket_dir;
    // QUrl reports -1 when the URL has no port. The optional then stays empty and open() sets no
    // port, which leaves the choice to the driver.
    if (u.port() != -1)
        out.port = u.port();
    // The path starts with the slash that separates it from the host, so /line gives line. A
    // further slash, as in /line/x, is refused; an empty name is judged only after the query has
    // been read.
    out.database = u.path(QUrl::FullyDecoded);
    if (out.database.startsWith(QLatin1Char('/')))
        out.database = out.database.mid(1);
    if (out.database.contains(QLatin1Char('/')))
        throw bad(QStringLiteral("no database name after the host"));
    // open() quotes the values of the options but writes their keys as they are, so a key may hold
    // only lower-case letters and underscores.
    static const QRegularExpression keyword(QStringLiteral("^[a-z_]+$"));
    for (const auto& [k, v] : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
        if (!keyword.match(k).hasMatch())
            throw bad(QStringLiteral("\"%1\" is not a connection setting").arg(k));
        if (k == QLatin1String("password"))
            throw bad(QStringLiteral("give the password in ~/.pgpass, PGPASSFILE or a service file"));
        if (k == QLatin1String("host"))
            out.host = v;
        else if (k == QLatin1String("port")) {
            bool ok = false;
            out.port = v.toInt(&ok);
            if (!ok)
                throw bad(QStringLiteral("the port is not a number"));
        } else if (k == QLatin1String("user"))
            out.user = v;
        else
            out.options.emplace_back(k, v);
    }
    // A service file may name the database.
    const bool service = std::any_of(out.options.begin(), out.options.end(),
        [](const auto& o) { return o.first == QLatin1String("service"); });
    // This check has to follow the loop, because only then is it known whether a service item was
    // given.
    if (out.database.isEmpty() && !service)
        throw bad(QStringLiteral("no database name after the host"));
    return out;
}

// The ID depends on every byte of the line, so a change in how a record is written as JSON gives
// the same attempt a new ID, and the primary key no longer recognises it as stored before. The hex
// digest is plain ASCII, so the Latin-1 conversion loses nothing.
QString record_id(const QByteArray& json_line)
{
    return QString::fromLatin1(QCryptographicHash::hash(json_line, QCryptographicHash::Sha256).toHex());
}

// The lambdas here have the same names as the helpers above and hide them, but they work the other
// way: they read JSON values instead of making values to bind. A missing key or a value of another
// type gives an empty text, an empty optional or false, not an error.
ModuleRecord record_from_json(const QJsonObject& o)
{
    const auto text = [&](const char* k) { return o.value(QLatin1String(k)).toString(); };
    const auto opt_text = [&](const char* k) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(k));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    const auto opt_bool = [&](const char* k) -> std::optional<bool> {
        const QJsonValue v = o.value(QLatin1String(k));
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    };
    const auto time = [&](const char* k) {
        // The text may carry any UTC offset; the conversion makes the times comparable as texts
        // once they are stored.
        QDateTime t = QDateTime::fromString(text(k), Qt::ISODateWithMs);
        return t.toUTC();
    };
    ModuleRecord r;
    r.started = time("started");
    r.ended = time("ended");
    r.port = text("port");
    r.usb_location = opt_text("usb_location");
    r.module_id = text("module_id");
    r.registration_code = text("registration_code");
    r.bootloader_version = text("bootloader_version");
    for (const QJsonValue& v : o.value(QLatin1String("images")).toArray()) {
        const QJsonObject i = v.toObject();
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far above
        // the size of an image file.
        r.images.push_back({ i.value(QLatin1String("command")).toString(),
            i.value(QLatin1String("file")).toString(), qint64(i.value(QLatin1String("size")).toDouble()),
            i.value(QLatin1String("sha256")).toString() });
    }
    r.purged = opt_bool("purged");
    r.boot_expect = opt_text("boot_expect");
    r.boot_seen = opt_bool("boot_seen");
    r.outcome = text("outcome");
    r.error = text("error");
    r.duplicate = o.value(QLatin1String("duplicate")).toBool();
    return r;
}

// The random UUID keeps connection names apart, since Qt's list of connections is shared by the
// whole process and adding a name twice would replace the first connection.
LineDatabase::LineDatabase(const DatabaseUrl& url)
    : m_url(url)
    , m_connection(QStringLiteral("quillark-line-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    try {
        open();
        migrate();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the connection has
        // to be taken off Qt's list here. The handles in open() and migrate() are gone by now, as
        // removeDatabase() requires.
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
}

LineDatabase::~LineDatabase()
{
    {
        // The inner block ends the life of this handle before removeDatabase(), which must not be
        // called while a handle is still in use. The argument false stops Qt from opening a closed
        // connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// The version is the number of migrations, so appending one to MIGRATIONS raises it by itself.
int LineDatabase::schema_version_known()
{
    return int(MIGRATIONS.size());
}

// Always throws. Only PostgreSQL errors can become LineDatabaseAway; a SQLite error is always a
// plain LineDatabaseError. Callers that must roll back have to copy the error and do so before
// they call this.
void LineDatabase::fail(const QString& what, const QSqlError& e)
{
    const QString text = QStringLiteral("%1 (%2): %3").arg(what, m_url.display(), error_text(e));
    if (m_url.kind == DatabaseUrl::Kind::Postgres && is_away_text(e.databaseText() + e.driverText()))
        throw LineDatabaseAway(text.toStdString());
    throw LineDatabaseError(text.toStdString());
}

void LineDatabase::open()
{
    const bool pg = m_url.kind == DatabaseUrl::Kind::Postgres;
    const QString driver = pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    // Checked first so that a missing plugin gives a message naming the package to install, rather
    // than a general failure to open.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw LineDatabaseError(
            QStringLiteral("Qt's %1 driver is not installed (Debian: %2)")
                .arg(driver, pg ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite"))
                .toStdString());
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connection);
    db.setDatabaseName(m_url.database);
    if (pg) {
        db.setHostName(m_url.host);
        if (m_url.port)
            db.setPort(*m_url.port);
        db.setUserName(m_url.user);
        if (m_url.password)
            db.setPassword(*m_url.password);
        QStringList options;
        bool timeout = false;
        for (const auto& [k, v] : m_url.options) {
            options << k + QLatin1Char('=') + conn_value(v);
            // A connect_timeout given in the URL takes precedence; the five seconds below apply
            // only when there is none.
            timeout = timeout || k == QLatin1String("connect_timeout");
        }
        // A server that does not answer at all must not hold a module for libpq's default (none).
        if (!timeout)
            options << QStringLiteral("connect_timeout=5");
        options << QStringLiteral("application_name=quillark-station");
        db.setConnectOptions(options.join(QLatin1Char(';')));
    } else {
        // The time is in milliseconds: a statement that meets another station's lock retries for
        // up to ten seconds before it fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.open())
        fail(QStringLiteral("Cannot open the line database"), db.lastError());
    if (!pg) {
        // Several stations on one computer may share the file: readers never wait for a writer.
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
}

// Everything from reading the version to writing the new one happens in one transaction, so a
// failed step leaves the schema as it was. It runs at each connection and changes no tables when
// the version is current.
void LineDatabase::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool pg = m_url.kind == DatabaseUrl::Kind::Postgres;
    QSqlQuery q(db);
    const auto exec = [&](const QString& sql) {
        if (!q.exec(sql)) {
            // The error is copied before ROLLBACK is run, and the rollback uses a query of its
            // own, so the message reports the statement that failed.
            const QSqlError e = q.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("Cannot set up the line database"), e);
        }
    };
    // IMMEDIATE takes SQLite's write lock at once. With a plain BEGIN two stations could both read
    // version 0 and both try to create the tables; this way the second waits and then reads the
    // version the first one wrote.
    exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    if (pg) {
        // libpq would print the server's "already exists, skipping" notices on standard error.
        exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
        // Must come before the version is read, for the same reason. The lock belongs to the
        // transaction, so COMMIT or ROLLBACK releases it and no unlock is needed.
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(MIGRATION_LOCK));
    }
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    exec(QStringLiteral("SELECT MAX(version) FROM schema_version"));
    // MAX over an empty table gives one row holding NULL, which toInt() turns into 0, the version
    // of a new database.
    const int version = q.next() ? q.value(0).toInt() : 0;
    // A newer program may have changed the tables in ways this one does not know, so it stops here
    // without touching them.
    if (version > schema_version_known()) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw LineDatabaseError(
            QStringLiteral("The line database %1 has schema version %2; this program knows "
                           "versions up to %3: update it on this station")
                .arg(m_url.display())
                .arg(version)
                .arg(schema_version_known())
                .toStdString());
    }
    // Version n means that the entries 0 to n-1 have been applied, so the next one has index n. A
    // new database starts at 0, runs entry 0 and is recorded as version 1.
    for (int v = version; v < schema_version_known(); ++v) {
        for (const char* sql : MIGRATIONS[std::size_t(v)])
            exec(QString::fromLatin1(sql));
    }
    if (version < schema_version_known()) {
        // Deleting and inserting works both for a new, empty table and for one that holds an older
        // version, and leaves exactly one row.
        exec(QStringLiteral("DELETE FROM schema_version"));
        exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(schema_version_known()));
    }
    exec(QStringLiteral("COMMIT"));
}

int LineDatabase::schema_version()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next())
        fail(QStringLiteral("Cannot read the line database"), q.lastError());
    return q.value(0).toInt();
}

int LineDatabase::insert(const std::vector<StationRecord>& records)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool pg = m_url.kind == DatabaseUrl::Kind::Postgres;
    // The connection is never reopened here. The made-up error uses one of the texts
    // is_away_text() knows, so for PostgreSQL it becomes LineDatabaseAway; the owner then has to
    // make a new LineDatabase.
    if (!db.isOpen()) {
        const QSqlError none(
            QString(), QStringLiteral("no connection to the server"), QSqlError::ConnectionError);
        fail(QStringLiteral("Cannot store a record in the line database"), none);
    }
    int stored = 0;
    QSqlQuery q(db);
    QSqlQuery images(db);
    // Each step of the transaction passes through here. The first failure rolls back and throws,
    // so records already inserted by this call are undone as well.
    const auto check = [&](bool ok, const QSqlQuery& which) {
        if (!ok) {
            const QSqlError e = which.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("Cannot store a record in the line database"), e);
        }
    };
    check(q.exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")), q);
    check(
        q.prepare(QStringLiteral(
            "INSERT INTO module_attempt (record_id, station, started, ended, port, usb_location, module_id, "
            "registration_code, bootloader_version, purged, boot_expect, boot_seen, outcome, error, "
            "duplicate) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_id) DO NOTHING")),
        q);
    check(images.prepare(QStringLiteral("INSERT INTO attempt_image (record_id, position, command, file, "
                                        "size, sha256) VALUES (?, ?, ?, ?, ?, ?)")),
        images);
    for (const StationRecord& s : records) {
        const ModuleRecord& r = s.record;
        int i = 0;
        // The values are bound by position, so their order must match the column list in the
        // statement above. A new column needs a change in the list, the placeholders and here.
        for (const QVariant& v :
            { text(s.record_id), text(s.station), text(utc_text(r.started)), text(utc_text(r.ended)),
                text(r.port), opt_text(r.usb_location), text(r.module_id), text(r.registration_code),
                text(r.bootloader_version), opt_bool(r.purged), opt_text(r.boot_expect),
                opt_bool(r.boot_seen), text(r.outcome), text(r.error), QVariant(int(r.duplicate)) })
            q.bindValue(i++, v);
        check(q.exec(), q);
        // ON CONFLICT DO NOTHING reports no affected row for a known ID. Its images were stored in
        // the same transaction as the record, and inserting them again would break the primary key
        // of attempt_image.
        if (q.numRowsAffected() != 1)
            continue; // stored before
        ++stored;
        // Counts from 0 for each record and keeps the order of the images; with the record ID it
        // forms the key.
        int position = 0;
        for (const ImageRecord& image : r.images) {
            images.bindValue(0, s.record_id);
            images.bindValue(1, position++);
            images.bindValue(2, text(image.command));
            images.bindValue(3, text(image.file));
            images.bindValue(4, image.size);
            images.bindValue(5, text(image.sha256));
            check(images.exec(), images);
        }
    }
    // If the connection breaks at this point the caller may not know whether the commit took
    // effect. Sending the same records again is harmless, because IDs already stored are skipped.
    check(q.exec(QStringLiteral("COMMIT")), q);
    return stored;
}

// Only attempts with the outcome ok count. Sorting by the text of ended is sorting by time, so the
// last element is the latest, which LineRecorder::where_programmed() relies on.
std::vector<LineSighting> LineDatabase::programmed(const QString& module_id)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(
        QStringLiteral("SELECT station, port, ended FROM module_attempt WHERE module_id = ? AND outcome = "
                       "'ok' ORDER BY ended"));
    q.addBindValue(text(module_id));
    if (!q.exec())
        fail(QStringLiteral("Cannot look up a module in the line database"), q.lastError());
    std::vector<LineSighting> out;
    while (q.next())
        out.push_back({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString() });
    return out;
}

// Runs three queries over the same filter: counts per day and station, failures by error text, and
// modules programmed more than once. They do not share a transaction, so records stored meanwhile
// may appear in a later part only.
LineReport LineDatabase::report(const ReportFilter& f)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The conditions present, each with its bound value.
    QStringList where;
    QVariantList values;
    if (f.since) {
        where << QStringLiteral("started >= ?");
        // A bare date is a prefix of each time on that day and sorts before it, so 2026-12-15
        // includes 2026-12-15T00:00:00.000Z.
        values << *f.since;
    }
    if (f.until) {
        // Inclusive: everything started before the next day.
        where << QStringLiteral("started < ?");
        // For 2026-12-31 the bound value is 2027-01-01, so even the last millisecond of the day is
        // included.
        values << QDate::fromString(*f.until, Qt::ISODate).addDays(1).toString(Qt::ISODate);
    }
    if (f.station) {
        where << QStringLiteral("station = ?");
        values << *f.station;
    }
    // Without conditions an expression that is always true keeps the WHERE %1 and AND %1 of the
    // queries valid SQL.
    const QString filter = where.isEmpty() ? QStringLiteral("1 = 1") : where.join(QStringLiteral(" AND "));
    // The second argument says how often the filter stands in the SQL, since its placeholders need
    // their values once for each time. With since and station set, filters = 2 binds four values.
    const auto run = [&](const QString& sql, int filters) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            fail(QStringLiteral("Cannot read the line database"), q.lastError());
        for (int i = 0; i < filters; ++i) {
            for (const QVariant& v : values)
                q.addBindValue(v);
        }
        if (!q.exec())
            fail(QStringLiteral("Cannot read the line database"), q.lastError());
        return q;
    };

    LineReport out;
    // The attempts column counts every row of the group, so an outcome other than the three named
    // ones makes it larger than their sum.
    QSqlQuery q
        = run(QStringLiteral("SELECT SUBSTR(started, 1, 10) AS day, station, COUNT(*),"
                             " SUM(CASE WHEN outcome = 'ok' THEN 1 ELSE 0 END),"
                             " SUM(CASE WHEN outcome = 'failed' THEN 1 ELSE 0 END),"
                             " SUM(CASE WHEN outcome = 'abandoned' THEN 1 ELSE 0 END)"
                             " FROM module_attempt WHERE %1 GROUP BY day, station ORDER BY day, station")
                  .arg(filter),
            1);
    while (q.next()) {
        out.yield.push_back({ q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
            q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong() });
    }
    // The third column counts module IDs once each: a module that failed three times with the same
    // error adds 3 to the attempts and 1 to the modules.
    q = run(QStringLiteral("SELECT error, COUNT(*) AS n, COUNT(DISTINCT module_id) FROM module_attempt"
                           " WHERE outcome = 'failed' AND %1 GROUP BY error ORDER BY n DESC, error")
                .arg(filter),
        1);
    while (q.next())
        out.failures.push_back({ q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong() });
    // The inner query finds IDs with more than one success, the outer one lists each of those
    // successes. Both use the filter, so a module programmed once inside the period and once
    // before it is not listed. Blank IDs are left out, as they would otherwise be grouped as one
    // module.
    q = run(QStringLiteral(
                "SELECT module_id, station, port, ended FROM module_attempt"
                " WHERE outcome = 'ok' AND %1 AND module_id IN (SELECT module_id FROM module_attempt"
                " WHERE outcome = 'ok' AND module_id <> '' AND %1 GROUP BY module_id HAVING COUNT(*) > 1)"
                " ORDER BY module_id, ended")
                .arg(filter),
        2);
    while (q.next()) {
        out.duplicates.push_back(
            { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString() });
    }
    return out;
}

} // namespace quillark::station
