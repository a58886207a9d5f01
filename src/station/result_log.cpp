#include "station/result_log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~FileLock() { ::flock(m_fd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// Size of the file without an incomplete last line (bytes after the last line feed).
qint64 complete_length(int fd, qint64 size)
{
    constexpr qint64 chunk = 4096;
    char buf[chunk];
    qint64 end = size;
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - chunk);
        const ssize_t n = ::pread(fd, buf, std::size_t(end - from), off_t(from));
        if (n != ssize_t(end - from))
            return -1;
        for (qint64 i = n - 1; i >= 0; --i) {
            if (buf[i] == '\n')
                return from + i + 1;
        }
        end = from;
    }
    return 0;
}

void fsync_directory_of(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

LineFile::LineFile(const QString& path, const QByteArray& header)
    : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        fail("Cannot open the result log", path);
    // The directory entry of a new file must survive a power cut too.
    fsync_directory_of(path);

    FileLock lock(m_fd);
    struct stat st { };
    if (::fstat(m_fd, &st) != 0) {
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
        fail("Cannot read the result log", path);
    }
    const qint64 size = st.st_size;
    // The file is opened for writing only; the check reads through a second descriptor.
    const int rfd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    const qint64 complete = rfd >= 0 ? complete_length(rfd, size) : -1;
    if (rfd >= 0)
        ::close(rfd);
    if (complete < 0) {
        ::close(m_fd);
        fail("Cannot read the result log", path);
    }
    if (complete < size) {
        // A record cut short by a crash: it was never reported done, and a reader must not
        // take the next record for its continuation.
        if (::ftruncate(m_fd, off_t(complete)) != 0 || ::fsync(m_fd) != 0) {
            ::close(m_fd);
            fail("Cannot repair the result log", path);
        }
        m_repaired = size - complete;
    }
    m_wasEmpty = complete == 0;
    if (m_wasEmpty && !header.isEmpty()) {
        try {
            write_locked(header);
        } catch (const ResultLogError&) {
            ::close(m_fd);
            m_fd = -1;
            throw;
        }
    }
}

LineFile::~LineFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LineFile::append_line(const QByteArray& line)
{
    FileLock lock(m_fd);
    write_locked(line);
}

bool append_whole(int fd, const QByteArray& bytes, qint64 size_before)
{
    ssize_t n = -1;
    do {
        n = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(bytes.size()))
        return true;
    const int saved = n < 0 ? errno : ENOSPC;
    if (n > 0 && size_before >= 0 && ::ftruncate(fd, off_t(size_before)) == 0)
        ::fsync(fd);
    errno = saved;
    return false;
}

void LineFile::write_locked(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        fail("Cannot write the result log", m_path);
    if (!append_whole(m_fd, bytes, qint64(st.st_size)))
        fail("Cannot write the result log", m_path);
    if (::fsync(m_fd) != 0)
        fail("Cannot flush the result log to the disk", m_path);
}

QString utc_text(const QDateTime& t)
{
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

QByteArray csv_header()
{
    return "started,ended,port,usb_location,module_id,registration_code,bootloader_version,images,"
           "image_sizes,image_sha256,purged,boot_expect,boot_seen,outcome,error,duplicate,hint";
}

QByteArray to_csv_line(const ModuleRecord& r)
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
    return out.join(',');
}

LogContents read_result_log(const QString& path)
{
    LogContents out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            ++out.skipped_lines;
            continue;
        }
        out.records.push_back(doc.object());
    }
    return out;
}

ResultLog::ResultLog(const QString& jsonl_path, const std::optional<QString>& csv_path)
    : m_jsonl(jsonl_path)
{
    if (csv_path)
        m_csv.emplace(*csv_path, csv_header());
    for (const QJsonObject& r : read_result_log(jsonl_path).records) {
        if (r.value(QStringLiteral("outcome")).toString() == OUTCOME_OK) {
            const QString id = r.value(QStringLiteral("module_id")).toString();
            if (!id.isEmpty())
                m_programmed.insert(id);
        }
    }
}

void ResultLog::append(const ModuleRecord& r)
{
    std::lock_guard lock(m_lock);
    m_jsonl.append_line(to_json_line(r));
    if (m_csv)
        m_csv->append_line(to_csv_line(r));
}

bool ResultLog::claim(const QString& module_id, const QString& port, std::vector<QString>* also_flagged)
{
    std::lock_guard lock(m_lock);
    bool duplicate = m_programmed.count(module_id) > 0;
    for (Claim& c : m_inProgress) {
        if (c.module_id == module_id && c.port != port) {
            duplicate = true;
            if (!c.flagged && also_flagged)
                also_flagged->push_back(c.port);
            c.flagged = true;
        }
    }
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
    if (programmed)
        m_programmed.insert(module_id);
    return flagged;
}

qint64 ResultLog::repaired_bytes() const
{
    return m_jsonl.repaired_bytes() + (m_csv ? m_csv->repaired_bytes() : 0);
}

} // namespace quillark::station
