#include "station/result_log.h"

#include "common/output_file.h"
#include "common/platform/native_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillark::station {

namespace {

QString system_error(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

[[noreturn]] void fail(const char* what, const QString& path)
{
    throw ResultLogError(system_error(what, path).toStdString());
}

// Holds an exclusive lock on the file for one append or the repair at open.
class FileLock {
public:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
        platform::lock_file(m_fd);
    }
    ~FileLock() { platform::unlock_file(m_fd); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// Up to `max` bytes from `from`; a short result at the file's end. Null on a read error.
QByteArray read_at(int fd, qint64 from, qint64 max)
{
    QByteArray out(max, Qt::Uninitialized);
    qint64 done = 0;
    while (done < max) {
        const qint64 n = platform::read_at(fd, out.data() + done, max - done, from + done);
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        done += n;
    }
    out.resize(done);
    return out;
}

// Where the complete lines of a file of `size` bytes end (just after the last line feed), or
// -1 when it cannot be read, or -2 when the last MAX_RECORD_LINE bytes hold no line feed: such
// a tail is longer than any line of ours.
qint64 complete_length(int fd, qint64 size)
{
    constexpr qint64 chunk = 4096;
    qint64 end = size;
    while (end > 0) {
        if (size - end > MAX_RECORD_LINE)
            return -2;
        const qint64 from = std::max<qint64>(0, end - chunk);
        const QByteArray buf = read_at(fd, from, end - from);
        if (buf.size() != end - from)
            return -1;
        const qsizetype nl = buf.lastIndexOf('\n');
        if (nl >= 0)
            return from + nl + 1;
        end = from;
    }
    return 0;
}

bool is_json_record(const QByteArray& line)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    // The members every reader of the log relies on.
    return doc.isObject() && doc.object().value(QStringLiteral("module_id")).isString()
        && doc.object().value(QStringLiteral("outcome")).isString();
}

// A CSV row starts with its start time, 2027-01-15T08:00:00.123Z.
bool begins_like_csv_row(const QByteArray& start)
{
    static const QByteArray shape = "dddd-dd-ddTdd:dd:dd.dddZ,";
    for (qsizetype i = 0; i < std::min(start.size(), shape.size()); ++i) {
        const char c = start[i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i])
            return false;
    }
    return true;
}

} // namespace

bool starts_like(const QByteArray& start, const QByteArray& marker)
{
    return start.startsWith(marker) || marker.startsWith(start);
}

const LineFormat& result_log_format()
{
    static const LineFormat format { QStringLiteral("result log"), QStringLiteral("a record"), {},
        is_json_record, [](const QByteArray& start) { return starts_like(start, "{\"started\":\""); } };
    return format;
}

const LineFormat& result_csv_format()
{
    static const LineFormat format {
        QStringLiteral("result CSV file"), QStringLiteral("the CSV header"), csv_header(),
        // Columns may be added at the end in a later version; the start is what stays.
        [](const QByteArray& line) { return line.startsWith("started,ended,port,"); },
        [](const QByteArray& start) { return begins_like_csv_row(start) || starts_like(start, csv_header()); }
    };
    return format;
}

qint64 check_line_file(int fd, qint64 size, const LineFormat& format, const QString& path)
{
    const auto refuse = [&](const QString& why) {
        throw ResultLogError(QStringLiteral("Cannot open the %1 %2: %3; it was left as it was")
                                 .arg(format.what, path, why)
                                 .toStdString());
    };
    if (size == 0)
        return 0;
    const qint64 complete = complete_length(fd, size);
    if (complete == -1)
        fail("Cannot read the result log", path);
    if (complete == -2 || size - complete > MAX_RECORD_LINE)
        refuse(QStringLiteral("it ends in an incomplete line longer than any of its lines (%1 bytes or more)")
                   .arg(MAX_RECORD_LINE + 1));
    if (complete > 0) {
        // A record is short: most first lines end within the first small read.
        QByteArray head = read_at(fd, 0, std::min<qint64>(complete, 4096));
        if (!head.contains('\n'))
            head = read_at(fd, 0, std::min(complete, MAX_RECORD_LINE + 1));
        const qsizetype end = head.indexOf('\n');
        if (end < 0 || !format.is_first_line(head.left(end)))
            refuse(QStringLiteral("it is not a %1 (its first line is not %2)")
                       .arg(format.what, format.first_line));
    }
    if (complete < size) {
        const QByteArray start = read_at(fd, complete, std::min<qint64>(size - complete, 64));
        if (!format.begins_like_line(start))
            refuse(QStringLiteral("it ends in an incomplete line (%1 bytes) that is not one of its lines")
                       .arg(size - complete));
    }
    return complete;
}

LineFile::LineFile(const QString& path, const LineFormat& format)
    : m_path(path)
{
    OutputFileOptions options;
    options.append = true;
    options.readable = true; // the check at open reads through this same descriptor
    options.create_mode = 0644;
    try {
        m_fd = open_output_file(QFile::encodeName(path), options).release();
    } catch (const FileWriteError& e) {
        throw ResultLogError(
            QStringLiteral("Cannot open the %1 %2: %3").arg(format.what, path, e.text()).toStdString());
    }
    // The directory entry of a new file must survive a power cut too.
    platform::sync_directory_of(path);

    FileLock lock(m_fd);
    const qint64 size = platform::file_size(m_fd);
    if (size < 0) {
        const int saved = errno;
        platform::close_file(m_fd);
        errno = saved;
        fail("Cannot read the result log", path);
    }
    qint64 complete = 0;
    try {
        complete = check_line_file(m_fd, size, format, path);
    } catch (const ResultLogError&) {
        platform::close_file(m_fd);
        m_fd = -1;
        throw;
    }
    if (complete < size) {
        // A record cut short by a crash: it was never reported done, and a reader must not
        // take the next record for its continuation.
        if (!platform::truncate_file(m_fd, complete) || !platform::sync_file(m_fd)) {
            platform::close_file(m_fd);
            fail("Cannot repair the result log", path);
        }
        m_repaired = size - complete;
    }
    m_wasEmpty = complete == 0;
    if (m_wasEmpty && !format.header.isEmpty()) {
        try {
            write_locked(format.header);
        } catch (const ResultLogError&) {
            platform::close_file(m_fd);
            m_fd = -1;
            throw;
        }
    }
}

LineFile::~LineFile()
{
    if (m_fd >= 0)
        platform::close_file(m_fd);
}

void LineFile::append_line(const QByteArray& line)
{
    FileLock lock(m_fd);
    write_locked(line);
}

bool append_whole(int fd, const QByteArray& bytes, qint64 size_before)
{
    const qint64 n = platform::write_file(fd, bytes.constData(), bytes.size());
    if (n == bytes.size())
        return true;
    const int saved = n < 0 ? errno : ENOSPC;
    if (n > 0 && size_before >= 0 && platform::truncate_file(fd, size_before))
        platform::sync_file(fd);
    errno = saved;
    return false;
}

void LineFile::write_locked(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    const qint64 size = platform::file_size(m_fd);
    if (size < 0)
        fail("Cannot write the result log", m_path);
    if (!append_whole(m_fd, bytes, size))
        fail("Cannot write the result log", m_path);
    if (!platform::sync_file(m_fd))
        fail("Cannot flush the result log to the disk", m_path);
}

QString utc_text(const QDateTime& t)
{
    // The conversion comes first because the Z in the pattern is fixed text: 18:10 at two hours
    // ahead of UTC is written as 16:10Z.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

static nlohmann::ordered_json to_json(const ModuleRecord& r)
{
    using nlohmann::ordered_json;
    const auto s = [](const QString& q) { return q.toStdString(); };
    ordered_json j;
    j["started"] = s(utc_text(r.started));
    j["ended"] = s(utc_text(r.ended));
    j["port"] = s(r.port);
    j["usb_location"] = r.usb_location ? ordered_json(s(*r.usb_location)) : ordered_json(nullptr);
    j["module_id"] = s(r.module_id);
    j["registration_code"] = s(r.registration_code);
    j["bootloader_version"] = s(r.bootloader_version);
    ordered_json images = ordered_json::array();
    for (const ImageRecord& i : r.images) {
        ordered_json o;
        o["command"] = s(i.command);
        o["file"] = s(i.file);
        o["size"] = i.size;
        o["sha256"] = s(i.sha256);
        images.push_back(std::move(o));
    }
    j["images"] = std::move(images);
    j["purged"] = r.purged ? ordered_json(*r.purged) : ordered_json(nullptr);
    j["boot_expect"] = r.boot_expect ? ordered_json(s(*r.boot_expect)) : ordered_json(nullptr);
    j["boot_seen"] = r.boot_seen ? ordered_json(*r.boot_seen) : ordered_json(nullptr);
    j["outcome"] = s(r.outcome);
    j["error"] = s(r.error);
    j["hint"] = s(r.hint);
    j["duplicate"] = r.duplicate;
    if (r.station)
        j["station"] = s(*r.station);
    if (r.line_check)
        j["line_check"] = s(*r.line_check);
    if (r.package) {
        ordered_json p;
        p["product"] = s(r.package->product);
        p["version"] = s(r.package->version);
        p["manifest_sha256"] = s(r.package->manifest_sha256);
        p["key_id"] = s(r.package->key_id);
        j["package"] = std::move(p);
    }
    return j;
}

QByteArray to_json_line(const ModuleRecord& r)
{
    // dump() escapes control characters, so a record is always one line; bytes that are not
    // UTF-8 (a module's reply) are replaced rather than refused.
    return QByteArray::fromStdString(
        to_json(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {

// A spreadsheet program runs a cell that starts with one of these as a formula (some skip a
// leading tab first). Texts here come from modules and operators, so such a field gets a
// leading apostrophe, the usual mark of "text, not a formula"; the JSON Lines log keeps the
// text as received. (Line breaks are written as the two characters \r and \n, so they cannot
// start a formula.)
bool starts_like_formula(const QByteArray& b)
{
    return !b.isEmpty() && (b[0] == '=' || b[0] == '+' || b[0] == '-' || b[0] == '@' || b[0] == '\t');
}

QByteArray csv_field(const QString& text)
{
    // The order of steps matters. The formula check sees the text as received, line breaks are
    // then replaced so they need no quoting, and inner quotes are doubled before the outer pair is
    // added. The text =1,2 first becomes '=1,2 and then "'=1,2".
    QByteArray b = text.toUtf8();
    if (starts_like_formula(b))
        b.prepend('\'');
    b.replace('\n', "\\n").replace('\r', "\\r");
    if (b.contains(',') || b.contains('"') || b.startsWith(' ') || b.endsWith(' ')) {
        b.replace('"', "\"\"");
        b = '"' + b + '"';
    }
    return b;
}

QString optional_bool(const std::optional<bool>& b)
{
    return b ? (*b ? QStringLiteral("yes") : QStringLiteral("no")) : QString();
}

} // namespace

QByteArray csv_header_without_package()
{
    return "started,ended,port,usb_location,module_id,registration_code,bootloader_version,images,"
           "image_sizes,image_sha256,purged,boot_expect,boot_seen,outcome,error,duplicate,hint";
}

QByteArray csv_header()
{
    return csv_header_without_package()
        + ",package_product,package_version,package_manifest_sha256,package_key_id";
}

QByteArray to_csv_line(const ModuleRecord& r, bool package_columns)
{
    QStringList files;
    QStringList sizes;
    QStringList sums;
    for (const ImageRecord& i : r.images) {
        files << i.command + QLatin1Char(':') + i.file;
        sizes << QString::number(i.size);
        sums << i.sha256;
    }
    const QStringList fields { utc_text(r.started), utc_text(r.ended), r.port,
        r.usb_location.value_or(QString()), r.module_id, r.registration_code, r.bootloader_version,
        files.join(QLatin1Char(';')), sizes.join(QLatin1Char(';')), sums.join(QLatin1Char(';')),
        optional_bool(r.purged), r.boot_expect.value_or(QString()), optional_bool(r.boot_seen), r.outcome,
        r.error, r.duplicate ? QStringLiteral("yes") : QStringLiteral("no"), r.hint };
    QByteArrayList out;
    for (const QString& f : fields)
        out << csv_field(f);
    if (package_columns) {
        const PackageRecord p = r.package.value_or(PackageRecord {});
        for (const QString& f : { p.product, p.version, p.manifest_sha256, p.key_id })
            out << csv_field(f);
    }
    return out.join(',');
}

QString set_aside_text(const SetAsideLine& l)
{
    if (l.too_long) {
        return QStringLiteral("line %1 (at byte %2) is longer than any record (%3 bytes)")
            .arg(l.line)
            .arg(l.offset)
            .arg(l.length);
    }
    return QStringLiteral("line %1 (at byte %2) is not a record").arg(l.line).arg(l.offset);
}

LogContents read_result_log(const QString& path)
{
    LogContents out;
    const LogContents counts = scan_result_log(path, [&](const QJsonObject& r) { out.records.push_back(r); });
    out.skipped_lines = counts.skipped_lines;
    out.set_aside = counts.set_aside;
    return out;
}

LogContents scan_result_log(const QString& path, const std::function<void(const QJsonObject&)>& on_record)
{
    LogContents out;
    // Read only as a regular file: a FIFO or device at the name must not block or feed us.
    QFile f;
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return out;
    }
#else
    // No FIFOs or device nodes under ordinary names here.
    f.setFileName(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return out;
#endif
    qint64 number = 0;
    qint64 offset = 0;
    const auto take = [&](const QByteArray& line, qint64 length, bool too_long) {
        ++number;
        const qint64 at = offset;
        offset += length + 1;
        if (!too_long && line.trimmed().isEmpty())
            return;
        QJsonParseError error {};
        const QJsonDocument doc = too_long ? QJsonDocument() : QJsonDocument::fromJson(line, &error);
        if (too_long || error.error != QJsonParseError::NoError || !doc.isObject()) {
            ++out.skipped_lines;
            out.set_aside.push_back({ number, at, length, too_long });
            return;
        }
        on_record(doc.object());
    };
    // Lines are gathered up to MAX_RECORD_LINE; the rest of a longer one is only counted.
    QByteArray line;
    qint64 length = 0;
    char buf[64 * 1024];
    for (qint64 n; (n = f.read(buf, sizeof buf)) > 0;) {
        qint64 from = 0;
        while (from < n) {
            const char* nl = static_cast<const char*>(std::memchr(buf + from, '\n', std::size_t(n - from)));
            const qint64 to = nl ? nl - buf : n;
            const qint64 piece = to - from;
            if (length + piece <= MAX_RECORD_LINE)
                line.append(buf + from, piece);
            length += piece;
            if (!nl)
                break;
            take(line, length, length > MAX_RECORD_LINE);
            line.clear();
            length = 0;
            from = to + 1;
        }
    }
    if (length > 0)
        take(line, length, length > MAX_RECORD_LINE);
    return out;
}

ResultLog::ResultLog(const QString& jsonl_path, const std::optional<QString>& csv_path)
    : m_jsonl(jsonl_path)
{
    if (csv_path) {
        m_csv.emplace(*csv_path, result_csv_format());
        // Columns are only ever added at the end; a file begun with fewer keeps its columns, so
        // every row of it still lines up with its header.
        if (!m_csv->was_empty()) {
            QFile f(*csv_path);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray head = f.read(csv_header().size() + 2);
                const QByteArray first = head.left(head.indexOf('\n'));
                m_csvPackageColumns = first.startsWith(csv_header());
            }
        }
    }
    // Record by record: a long log is not held in memory to learn its IDs.
    m_setAside = scan_result_log(jsonl_path, [&](const QJsonObject& r) {
        if (r.value(QStringLiteral("outcome")).toString() == OUTCOME_OK) {
            const QString id = r.value(QStringLiteral("module_id")).toString();
            if (!id.isEmpty())
                m_programmed.insert(id);
        }
    }).set_aside;
}

void ResultLog::append(const ModuleRecord& r)
{
    std::lock_guard lock(m_lock);
    m_jsonl.append_line(to_json_line(r));
    if (m_csv)
        m_csv->append_line(to_csv_line(r, m_csvPackageColumns));
}

bool ResultLog::claim(const QString& module_id, const QString& port, std::vector<QString>* also_flagged)
{
    // Suppose an unprogrammed ID is claimed at port A and then at B. A gets false, B gets true,
    // and A's claim is flagged. release() then returns true for A and false for B, which already
    // knew from its claim.
    std::lock_guard lock(m_lock);
    bool duplicate = m_programmed.count(module_id) > 0;
    for (Claim& c : m_inProgress) {
        if (c.module_id == module_id && c.port != port) {
            duplicate = true;
            // A port is reported once: when a third port C claims the same ID, B is added but A,
            // flagged earlier, is not.
            if (!c.flagged && also_flagged)
                also_flagged->push_back(c.port);
            c.flagged = true;
        }
    }
    // Duplicates are entered as well, so a claim that returned true also needs its release().
    m_inProgress.push_back({ module_id, port, false });
    return duplicate;
}

bool ResultLog::release(const QString& module_id, const QString& port, bool programmed)
{
    std::lock_guard lock(m_lock);
    bool flagged = false;
    const auto it = std::find_if(m_inProgress.begin(), m_inProgress.end(),
        [&](const Claim& c) { return c.module_id == module_id && c.port == port; });
    if (it != m_inProgress.end()) {
        flagged = it->flagged;
        m_inProgress.erase(it);
    }
    // Done even when no claim was found. After a failed attempt the ID is not added, so a retry is
    // not a duplicate on that account.
    if (programmed)
        m_programmed.insert(module_id);
    return flagged;
}

qint64 ResultLog::repaired_bytes() const
{
    // Needs no lock, as both counts are set only while the files are being opened.
    return m_jsonl.repaired_bytes() + (m_csv ? m_csv->repaired_bytes() : 0);
}

} // namespace quillark::station
