#include "station/line_database.h"

#include "common/platform/socket.h"

#include <QCryptographicHash>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <libpq-fe.h>
#include <map>
#include <set>
#include <tuple>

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
    {
        "ALTER TABLE module_attempt ADD COLUMN line_check TEXT",
        "CREATE TABLE module_claim ("
        " module_id TEXT PRIMARY KEY,"
        " station TEXT NOT NULL,"
        " port TEXT NOT NULL,"
        " claimed TEXT NOT NULL,"
        " expires TEXT NOT NULL,"
        " contested INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX module_claim_station ON module_claim (station)",
    },
    {
        // The release package an attempt programmed; all four are NULL without one.
        "ALTER TABLE module_attempt ADD COLUMN package_product TEXT",
        "ALTER TABLE module_attempt ADD COLUMN package_version TEXT",
        "ALTER TABLE module_attempt ADD COLUMN package_manifest_sha256 TEXT",
        "ALTER TABLE module_attempt ADD COLUMN package_key_id TEXT",
        "CREATE INDEX module_attempt_package ON module_attempt (package_manifest_sha256)",
    },
};

// Serialises the migrations of stations that start at the same time (PostgreSQL).
constexpr qint64 MIGRATION_LOCK = 0x51554c4c; // "QULL"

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

// One field of the record's package, NULL without one.
QVariant package_text(const ModuleRecord& r, QString PackageRecord::*field)
{
    return opt_text(r.package ? std::optional<QString>((*r.package).*field) : std::nullopt);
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

// The libpq connection behind a Qt connection, or null.
PGconn* pg_connection(const QSqlDatabase& db)
{
    if (!db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // Qt names the type after libpq's struct tag, "pg_conn*".
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

// SQLite's primary result codes for a database another connection holds.
constexpr int SQLITE_BUSY_CODE = 5;
constexpr int SQLITE_LOCKED_CODE = 6;

} // namespace

bool sqlstate_means_away(const QString& s)
{
    if (s.size() != 5)
        return false;
    static const char* const away_classes[] = {
        "08", // connection exception
        "53", // insufficient resources: too many connections, out of memory or disk
        "58", // system error (I/O) on the server
    };
    for (const char* c : away_classes) {
        if (s.startsWith(QLatin1String(c)))
            return true;
    }
    static const char* const away_codes[] = {
        "57P01", // admin shutdown
        "57P02", // crash shutdown
        "57P03", // cannot connect now (starting up, recovering)
        "57P05", // idle session timeout
        "57014", // query cancelled: our statement_timeout
        "55P03", // lock not available
        "40001", // serialization failure: try again
        "40P01", // deadlock detected: try again
        "25P03", // idle in transaction timeout
    };
    for (const char* c : away_codes) {
        if (s == QLatin1String(c))
            return true;
    }
    return false;
}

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
    r.hint = text("hint");
    r.station = opt_text("station");
    r.line_check = opt_text("line_check");
    if (o.value(QLatin1String("package")).isObject()) {
        const QJsonObject p = o.value(QLatin1String("package")).toObject();
        r.package = PackageRecord { p.value(QLatin1String("product")).toString(),
            p.value(QLatin1String("version")).toString(),
            p.value(QLatin1String("manifest_sha256")).toString(),
            p.value(QLatin1String("key_id")).toString() };
    }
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

bool LineDatabase::connection_lost() const
{
    const PGconn* c = pg_connection(QSqlDatabase::database(m_connection, false));
    return !c || PQstatus(c) == CONNECTION_BAD;
}

void LineDatabase::fail(const QString& what, const QSqlError& e)
{
    const QString text = QStringLiteral("%1 (%2): %3").arg(what, m_url.display(), error_text(e));
    const QString code = e.nativeErrorCode();
    bool away = false;
    if (m_url.kind == DatabaseUrl::Kind::Postgres) {
        // The server's errors carry a SQLSTATE; libpq's own (a lost connection) carry none, and
        // leave the connection bad.
        away = code.isEmpty() ? e.type() == QSqlError::ConnectionError || connection_lost()
                              : sqlstate_means_away(code);
    } else {
        const int primary = code.toInt() & 0xff;
        away = primary == SQLITE_BUSY_CODE || primary == SQLITE_LOCKED_CODE;
    }
    if (away)
        throw LineDatabaseAway(text.toStdString());
    throw LineDatabaseError(text.toStdString());
}

void LineDatabase::interrupt(int socket)
{
    // shutdown() leaves the descriptor open, so it cannot hit a file opened meanwhile; libpq
    // then sees the end of the stream and reports the connection lost.
    platform::shut_down_socket(socket);
}

void LineDatabase::open()
{
    const bool pg = m_url.kind == DatabaseUrl::Kind::Postgres;
    const QString driver = pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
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
        db.setConnectOptions(pg_options().join(QLatin1Char(';')));
    } else {
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    QElapsedTimer took;
    took.start();
    if (!db.open()) {
        const QSqlError e = db.lastError();
        if (!pg)
            fail(QStringLiteral("Cannot open the line database"), e);
        // libpq gives no SQLSTATE for a failed connection. A connection that ran into its time
        // limit found no server that answers; otherwise a ping (which needs no login) tells a
        // server that answers, and so refused us, from one that is not there or not ready.
        bool away = took.elapsed() >= connect_timeout_s() * 1000 - 500;
        if (!away) {
            const PGPing ping = PQping(ping_conninfo().toUtf8().constData());
            away = ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT;
        }
        const QString text
            = QStringLiteral("Cannot open the line database (%1): %2").arg(m_url.display(), error_text(e));
        if (away)
            throw LineDatabaseAway(text.toStdString());
        throw LineDatabaseError(text.toStdString());
    }
    if (pg) {
        if (const PGconn* c = pg_connection(db))
            m_socket = PQsocket(c);
    }
    if (!pg) {
        // Several stations on one computer may share the file: readers never wait for a writer.
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
}

int LineDatabase::connect_timeout_s() const
{
    for (const auto& [k, v] : m_url.options) {
        if (k == QLatin1String("connect_timeout"))
            return std::max(2, v.toInt());
    }
    return CONNECT_TIMEOUT_S;
}

QStringList LineDatabase::pg_options() const
{
    QStringList options;
    const auto given = [&](const char* k) {
        return std::any_of(m_url.options.begin(), m_url.options.end(),
            [&](const auto& o) { return o.first == QLatin1String(k); });
    };
    for (const auto& [k, v] : m_url.options)
        options << k + QLatin1Char('=') + conn_value(v);
    // A server that does not answer must not hold a module for libpq's defaults (no limit).
    if (!given("connect_timeout"))
        options << QStringLiteral("connect_timeout=%1").arg(CONNECT_TIMEOUT_S);
    // Over TCP: a dead peer or a cut cable ends the connection instead of leaving it open.
    if (!given("keepalives"))
        options << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=10")
                << QStringLiteral("keepalives_interval=5") << QStringLiteral("keepalives_count=3");
    if (!given("tcp_user_timeout"))
        options << QStringLiteral("tcp_user_timeout=10000");
    if (!given("options"))
        options << QStringLiteral("options=")
                + conn_value(QStringLiteral("-c statement_timeout=%1").arg(STATEMENT_TIMEOUT_MS));
    options << QStringLiteral("application_name=quillark-station");
    return options;
}

QString LineDatabase::ping_conninfo() const
{
    QStringList parts;
    if (!m_url.host.isEmpty())
        parts << QStringLiteral("host=") + conn_value(m_url.host);
    if (m_url.port)
        parts << QStringLiteral("port=%1").arg(*m_url.port);
    if (!m_url.database.isEmpty())
        parts << QStringLiteral("dbname=") + conn_value(m_url.database);
    if (!m_url.user.isEmpty())
        parts << QStringLiteral("user=") + conn_value(m_url.user);
    parts << pg_options();
    return parts.join(QLatin1Char(' '));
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
    if (!db.isOpen()) {
        const QSqlError none(
            QString(), QStringLiteral("no connection to the server"), QSqlError::ConnectionError);
        fail(QStringLiteral("Cannot store a record in the line database"), none);
    }
    // Many rows per statement: one round trip per hundred records, not two per record.
    constexpr std::size_t ROWS = 100;
    constexpr std::size_t IMAGE_ROWS = 500;
    const auto marks = [](std::size_t rows, int columns) {
        QStringList row;
        for (int i = 0; i < columns; ++i)
            row << QStringLiteral("?");
        const QString one = QLatin1Char('(') + row.join(QLatin1Char(',')) + QLatin1Char(')');
        QStringList all;
        for (std::size_t i = 0; i < rows; ++i)
            all << one;
        return all.join(QLatin1Char(','));
    };
    int stored = 0;
    QSqlQuery q(db);
    const auto check = [&](bool ok) {
        if (!ok) {
            const QSqlError e = q.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("Cannot store a record in the line database"), e);
        }
    };
    check(q.exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
    for (std::size_t at = 0; at < records.size(); at += ROWS) {
        const std::size_t n = std::min(ROWS, records.size() - at);
        check(q.prepare(QStringLiteral(
            "INSERT INTO module_attempt (record_id, station, started, ended, port, usb_location, module_id, "
            "registration_code, bootloader_version, purged, boot_expect, boot_seen, outcome, error, "
            "duplicate, line_check, package_product, package_version, package_manifest_sha256, "
            "package_key_id) VALUES %1 ON CONFLICT (record_id) DO NOTHING RETURNING record_id")
                            .arg(marks(n, 20))));
        for (std::size_t k = at; k < at + n; ++k) {
            const StationRecord& s = records[k];
            const ModuleRecord& r = s.record;
            for (const QVariant& v : { text(s.record_id), text(s.station), text(utc_text(r.started)),
                     text(utc_text(r.ended)), text(r.port), opt_text(r.usb_location), text(r.module_id),
                     text(r.registration_code), text(r.bootloader_version), opt_bool(r.purged),
                     opt_text(r.boot_expect), opt_bool(r.boot_seen), text(r.outcome), text(r.error),
                     QVariant(int(r.duplicate)), opt_text(r.line_check),
                     package_text(r, &PackageRecord::product), package_text(r, &PackageRecord::version),
                     package_text(r, &PackageRecord::manifest_sha256),
                     package_text(r, &PackageRecord::key_id) })
                q.addBindValue(v);
        }
        check(q.exec());
        // Only the records stored now get their images; one stored before has them already.
        std::set<QString> fresh;
        while (q.next())
            fresh.insert(q.value(0).toString());
        stored += int(fresh.size());
        std::vector<std::tuple<const QString*, int, const ImageRecord*>> rows;
        for (std::size_t k = at; k < at + n; ++k) {
            if (fresh.erase(records[k].record_id) == 0)
                continue; // stored before, or twice in this batch
            int position = 0;
            for (const ImageRecord& image : records[k].record.images)
                rows.emplace_back(&records[k].record_id, position++, &image);
        }
        for (std::size_t i = 0; i < rows.size(); i += IMAGE_ROWS) {
            const std::size_t m = std::min(IMAGE_ROWS, rows.size() - i);
            check(q.prepare(QStringLiteral("INSERT INTO attempt_image (record_id, position, command, file, "
                                           "size, sha256) VALUES %1")
                                .arg(marks(m, 6))));
            for (std::size_t j = i; j < i + m; ++j) {
                const auto& [id, position, image] = rows[j];
                q.addBindValue(text(*id));
                q.addBindValue(position);
                q.addBindValue(text(image->command));
                q.addBindValue(text(image->file));
                q.addBindValue(image->size);
                q.addBindValue(text(image->sha256));
            }
            check(q.exec());
        }
    }
    check(q.exec(QStringLiteral("COMMIT")));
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

LineCheck LineDatabase::check_module(const QString& module_id, const QString& station, const QString& port)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool pg = m_url.kind == DatabaseUrl::Kind::Postgres;
    QSqlQuery q(db);
    const auto check = [&](bool ok) {
        if (!ok) {
            const QSqlError e = q.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("Cannot look up a module in the line database"), e);
        }
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LineCheck out;
    check(q.exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
    // A claim left by a station that died.
    check(q.prepare(QStringLiteral("DELETE FROM module_claim WHERE module_id = ? AND expires < ?")));
    q.addBindValue(text(module_id));
    q.addBindValue(utc_text(now));
    check(q.exec());
    // The unique key decides between two stations claiming at the same moment.
    check(q.prepare(QStringLiteral("INSERT INTO module_claim (module_id, station, port, claimed, expires) "
                                   "VALUES (?, ?, ?, ?, ?) ON CONFLICT (module_id) DO NOTHING")));
    q.addBindValue(text(module_id));
    q.addBindValue(text(station));
    q.addBindValue(text(port));
    q.addBindValue(utc_text(now));
    q.addBindValue(utc_text(now.addSecs(std::chrono::seconds(CLAIM_EXPIRY).count())));
    check(q.exec());
    out.claimed = q.numRowsAffected() == 1;
    if (!out.claimed) {
        check(q.prepare(QStringLiteral("UPDATE module_claim SET contested = 1 WHERE module_id = ?")));
        q.addBindValue(text(module_id));
        check(q.exec());
        check(
            q.prepare(QStringLiteral("SELECT station, port, claimed FROM module_claim WHERE module_id = ?")));
        q.addBindValue(text(module_id));
        check(q.exec());
        if (q.next())
            out.other = ClaimHolder { q.value(0).toString(), q.value(1).toString(), q.value(2).toString() };
    }
    check(q.prepare(QStringLiteral("SELECT station, port, ended FROM module_attempt WHERE module_id = ? AND "
                                   "outcome = 'ok' ORDER BY ended")));
    q.addBindValue(text(module_id));
    check(q.exec());
    while (q.next())
        out.programmed.push_back({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString() });
    check(q.exec(QStringLiteral("COMMIT")));
    return out;
}

std::optional<bool> LineDatabase::release_claim(
    const QString& module_id, const QString& station, const QString& port)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral(
        "DELETE FROM module_claim WHERE module_id = ? AND station = ? AND port = ? RETURNING contested"));
    q.addBindValue(text(module_id));
    q.addBindValue(text(station));
    q.addBindValue(text(port));
    if (!q.exec())
        fail(QStringLiteral("Cannot release a claim in the line database"), q.lastError());
    if (!q.next())
        return std::nullopt;
    return q.value(0).toInt() != 0;
}

void LineDatabase::drop_claims(const QString& station)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM module_claim WHERE station = ?"));
    q.addBindValue(text(station));
    if (!q.exec())
        fail(QStringLiteral("Cannot release a claim in the line database"), q.lastError());
}

std::vector<QString> LineDatabase::known_ids(const std::vector<QString>& ids)
{
    constexpr std::size_t PER_QUERY = 500;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    std::vector<QString> out;
    for (std::size_t at = 0; at < ids.size(); at += PER_QUERY) {
        const std::size_t n = std::min(PER_QUERY, ids.size() - at);
        QStringList marks;
        for (std::size_t i = 0; i < n; ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT record_id FROM module_attempt WHERE record_id IN (%1)")
                      .arg(marks.join(QLatin1Char(','))));
        for (std::size_t i = 0; i < n; ++i)
            q.addBindValue(ids[at + i]);
        if (!q.exec())
            fail(QStringLiteral("Cannot read the line database"), q.lastError());
        while (q.next())
            out.push_back(q.value(0).toString());
    }
    return out;
}

std::optional<std::vector<int>> parse_shifts(const QString& text)
{
    std::vector<int> out;
    static const QRegularExpression hhmm(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = hhmm.match(part.trimmed());
        if (!m.hasMatch())
            return std::nullopt;
        out.push_back(m.captured(1).toInt() * 60 + m.captured(2).toInt());
    }
    std::sort(out.begin(), out.end());
    if (out.empty() || std::adjacent_find(out.begin(), out.end()) != out.end())
        return std::nullopt;
    return out;
}

namespace {

QString hhmm(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The period a time falls in.
QString period_of(const QDateTime& utc, const ReportPeriods& p)
{
    const QDateTime t = p.local_time ? utc.toLocalTime() : utc;
    switch (p.by) {
    case ReportPeriod::Day:
        return t.date().toString(Qt::ISODate);
    case ReportPeriod::Hour:
        return t.date().toString(Qt::ISODate)
            + QStringLiteral(" %1:00").arg(t.time().hour(), 2, 10, QLatin1Char('0'));
    case ReportPeriod::Shift: {
        const int minute = t.time().hour() * 60 + t.time().minute();
        QDate day = t.date();
        // Before the first shift starts, the last shift of the day before is still on.
        auto start = std::upper_bound(p.shifts.begin(), p.shifts.end(), minute);
        if (start == p.shifts.begin()) {
            day = day.addDays(-1);
            start = p.shifts.end();
        }
        const auto index = std::size_t(start - p.shifts.begin() - 1);
        const int end = p.shifts[(index + 1) % p.shifts.size()];
        return day.toString(Qt::ISODate) + QLatin1Char(' ') + hhmm(p.shifts[index]) + QLatin1Char('-')
            + hhmm(end);
    }
    case ReportPeriod::Package:
        break; // not a period
    }
    return {};
}

} // namespace

LineReport LineDatabase::report(const ReportFilter& f, const ReportPeriods& periods)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The conditions present, each with its bound value.
    QStringList where;
    QVariantList values;
    if (f.since) {
        where << QStringLiteral("started >= ?");
        values << *f.since;
    }
    if (f.until) {
        // Inclusive: everything started before the next day.
        where << QStringLiteral("started < ?");
        values << QDate::fromString(*f.until, Qt::ISODate).addDays(1).toString(Qt::ISODate);
    }
    if (f.station) {
        where << QStringLiteral("station = ?");
        values << *f.station;
    }
    const QString filter = where.isEmpty() ? QStringLiteral("1 = 1") : where.join(QStringLiteral(" AND "));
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

    // The database groups by the smallest piece of time a period is made of (an hour, or a
    // minute when a shift or the time zone starts off the hour); the periods are put together here.
    bool whole_hours = !periods.local_time || QDateTime::currentDateTime().offsetFromUtc() % 3600 == 0;
    for (const int s : periods.shifts)
        whole_hours = whole_hours && (periods.by != ReportPeriod::Shift || s % 60 == 0);
    const int piece = periods.by == ReportPeriod::Day && !periods.local_time ? 10 : whole_hours ? 13 : 16;
    LineReport out;
    const QString counts = QStringLiteral(" COUNT(*),"
                                          " SUM(CASE WHEN outcome = 'ok' THEN 1 ELSE 0 END),"
                                          " SUM(CASE WHEN outcome = 'failed' THEN 1 ELSE 0 END),"
                                          " SUM(CASE WHEN outcome = 'abandoned' THEN 1 ELSE 0 END),"
                                          " SUM(duplicate),"
                                          " SUM(CASE WHEN line_check = '%1' THEN 1 ELSE 0 END)")
                               .arg(LINE_NOT_CHECKED);
    const auto add_counts = [](YieldRow& y, const QSqlQuery& q, int first) {
        y.attempts += q.value(first).toLongLong();
        y.ok += q.value(first + 1).toLongLong();
        y.failed += q.value(first + 2).toLongLong();
        y.abandoned += q.value(first + 3).toLongLong();
        y.duplicates += q.value(first + 4).toLongLong();
        y.unchecked += q.value(first + 5).toLongLong();
    };
    QSqlQuery q;
    if (periods.by == ReportPeriod::Package) {
        q = run(QStringLiteral("SELECT package_product, package_version, package_manifest_sha256, station,%2"
                               " FROM module_attempt WHERE %1"
                               " GROUP BY package_product, package_version, package_manifest_sha256, station")
                    .arg(filter, counts),
            1);
        // Sorted here: the two databases put NULLs at different ends. Attempts without a
        // package come last.
        std::map<std::tuple<bool, QString, QString, QString, QString>, YieldRow> by_package;
        while (q.next()) {
            YieldRow y;
            if (!q.value(2).isNull())
                y.package
                    = ReleaseKey { q.value(0).toString(), q.value(1).toString(), q.value(2).toString() };
            y.station = q.value(3).toString();
            add_counts(y, q, 4);
            const ReleaseKey k = y.package.value_or(ReleaseKey {});
            by_package[{ !y.package, k.product, k.version, k.manifest_sha256, y.station }] = std::move(y);
        }
        for (auto& [key, row] : by_package)
            out.yield.push_back(std::move(row));
    } else {
        q = run(QStringLiteral("SELECT SUBSTR(started, 1, %2) AS piece, station, COUNT(*),"
                               " SUM(CASE WHEN outcome = 'ok' THEN 1 ELSE 0 END),"
                               " SUM(CASE WHEN outcome = 'failed' THEN 1 ELSE 0 END),"
                               " SUM(CASE WHEN outcome = 'abandoned' THEN 1 ELSE 0 END),"
                               " SUM(duplicate),"
                               " SUM(CASE WHEN line_check = '%3' THEN 1 ELSE 0 END)"
                               " FROM module_attempt WHERE %1 GROUP BY piece, station")
                    .arg(filter)
                    .arg(piece)
                    .arg(LINE_NOT_CHECKED),
            1);
        std::map<std::pair<QString, QString>, YieldRow> by_period;
        while (q.next()) {
            QString text = q.value(0).toString();
            const QString time = text + QStringLiteral("0000-01-01T00:00:00.000Z").mid(text.size());
            const QDateTime t = QDateTime::fromString(time, Qt::ISODateWithMs);
            const QString period = piece == 10 || !t.isValid() ? text : period_of(t, periods);
            YieldRow& y = by_period[{ period, q.value(1).toString() }];
            y.period = period;
            y.station = q.value(1).toString();
            y.attempts += q.value(2).toLongLong();
            y.ok += q.value(3).toLongLong();
            y.failed += q.value(4).toLongLong();
            y.abandoned += q.value(5).toLongLong();
            y.duplicates += q.value(6).toLongLong();
            y.unchecked += q.value(7).toLongLong();
        }
        for (auto& [key, row] : by_period)
            out.yield.push_back(std::move(row));
    }
    q = run(QStringLiteral("SELECT i.sha256, i.file, COUNT(*),"
                           " SUM(CASE WHEN outcome = 'ok' THEN 1 ELSE 0 END),"
                           " SUM(CASE WHEN outcome = 'failed' THEN 1 ELSE 0 END),"
                           " SUM(CASE WHEN outcome = 'abandoned' THEN 1 ELSE 0 END)"
                           " FROM attempt_image i JOIN module_attempt a ON a.record_id = i.record_id"
                           " WHERE %1 GROUP BY i.sha256, i.file ORDER BY COUNT(*) DESC, i.file, i.sha256")
                .arg(filter),
        1);
    while (q.next()) {
        out.images.push_back({ q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
            q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong() });
    }
    q = run(QStringLiteral("SELECT error, COUNT(*) AS n, COUNT(DISTINCT module_id) FROM module_attempt"
                           " WHERE outcome = 'failed' AND %1 GROUP BY error ORDER BY n DESC, error")
                .arg(filter),
        1);
    while (q.next())
        out.failures.push_back({ q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong() });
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
