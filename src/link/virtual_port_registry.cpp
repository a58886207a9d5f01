#include "link/virtual_port_registry.h"

#include "common/bounded_read.h"
#include "common/terminal_text.h"

#include <limits>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/sysmacros.h>
#endif
#elif defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace quillark {

QString VirtualPortRegistry::default_dir()
{
    const QString explicitDir = qEnvironmentVariable("QUILLARK_VIRTUAL_PORTS_DIR");
    if (!explicitDir.isEmpty())
        return explicitDir;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime directory that is set but does not exist is passed over, and the temporary
    // directory is tried next.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + "/quillark/virtual-ports";
#if defined(Q_OS_UNIX)
    try {
        return private_temp_dir(QDir::tempPath(), ::getuid()) + "/virtual-ports";
    } catch (const std::runtime_error& e) {
        // The failure becomes an empty path, so a caller that just lists ports gets none instead
        // of an exception; register_port throws later.
        qWarning("Virtual ports disabled: %s", e.what());
        return {};
    }
#else
    // Windows' temporary directory lies in the user's own profile: nobody else can plant
    // entries there.
    return QDir::tempPath() + "/quillark/virtual-ports";
#endif
}

QString VirtualPortRegistry::private_temp_dir(const QString& temp_root, uint uid)
{
    const QString path = temp_root + QStringLiteral("/quillark-%1").arg(uid);
#if defined(Q_OS_UNIX)
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted because an earlier run may have made the directory. Whether it is usable
    // is decided below, from the open descriptor.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(QStringLiteral("cannot create %1: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    // Opened without following a link, then checked and tightened through the descriptor, so
    // what is checked is what is used.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("%1 is not a directory of its own: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    struct stat st { };
    // The owner is tested before the mode is touched. For mode 0755, the mask 077 leaves 055, so
    // fchmod narrows it to 0700; for 0700 nothing is left and fchmod is not called.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
        && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("%1 belongs to another user or cannot be made private").arg(path).toStdString());
#else
    if (!QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(path).toStdString());
#endif
    return path;
}

VirtualPortRegistry::VirtualPortRegistry(QString dir)
    : m_dir(std::move(dir))
{
}

// "/dev/pts/3" loses its prefix, then the remaining slash becomes a dash, giving "pts-3.json".
// Without the replacement the name would point into a subdirectory.
QString VirtualPortRegistry::entry_path(const QString& device) const
{
    QString stem = device;
    if (stem.startsWith("/dev/"))
        stem = stem.mid(5);
    stem.replace('/', '-');
    return m_dir + "/" + stem + ".json";
}

QString VirtualPortRegistry::register_port(const PortInfo& port, const QString& kind) const
{
    if (m_dir.isEmpty())
        throw std::runtime_error("no private directory for virtual ports: set XDG_RUNTIME_DIR or "
                                 "QUILLARK_VIRTUAL_PORTS_DIR");
    if (!QDir().mkpath(m_dir))
        throw std::runtime_error("cannot create " + m_dir.toStdString());
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QJsonObject o;
    o["device"] = port.device;
    // An absent number is written as null, which list() turns back into an empty optional.
    o["vid"] = port.vid ? QJsonValue(int(*port.vid)) : QJsonValue();
    o["pid"] = port.pid ? QJsonValue(int(*port.pid)) : QJsonValue();
    o["location"] = port.location ? QJsonValue(*port.location) : QJsonValue();
    o["kind"] = kind;
    // list() drops the entry once this process is gone, which covers a program that ended without
    // calling unregister_port.
    o["owner_pid"] = qint64(QCoreApplication::applicationPid());

    const QString path = entry_path(port.device);
    QSaveFile f(path);
    // QSaveFile replaces the target at commit, so a concurrent list() does not read a half-written
    // entry, and a failed write leaves an earlier entry in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson()) < 0 || !f.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

void VirtualPortRegistry::unregister_port(const QString& device) const
{
    if (m_dir.isEmpty())
        return;
    QFile::remove(entry_path(device));
}

// Tells whether a process with this number exists now. The number comes from a file, so it is
// range-checked before it is narrowed to the system's type.
static bool process_alive(qint64 pid)
{
    if (pid <= 0)
        return true; // no owner recorded: rely on the device node alone
#if defined(Q_OS_WIN)
    // Narrowing would wrap: 4294967300 would become 4 and ask about an unrelated process.
    if (pid > qint64(std::numeric_limits<DWORD>::max()))
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // another user's process
    DWORD code = 0;
    // An open handle does not prove that the process runs, since the process object outlives it;
    // the exit code does tell.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    // A number no process can have; narrowing it could give -1, and kill(-1, 0) asks about
    // every process there is.
    if (pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 delivers nothing and just tests for existence. EPERM means that the process exists
    // but may not be signalled by this user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

namespace {

// Any control character: no name of a terminal we made holds one, and printed raw it would be
// obeyed by the terminal showing the port list.
bool has_controls(const QString& text)
{
    return visible_controls(text) != text || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'));
}

// A pseudo-terminal's slave side, the only kind of device a virtual device announces. An entry
// naming any other path (a regular file, /etc/shadow, a disk) is no port of ours.
bool is_pseudo_terminal(const QString& device)
{
#if defined(Q_OS_UNIX)
    struct stat st { };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
#if defined(Q_OS_LINUX)
    // Linux numbers the slaves of /dev/ptmx with the majors 136 to 143, and every slave lives
    // in a devpts file system, normally mounted at /dev/pts.
    return (major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143)
        || QFileInfo(device).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
#else
    return true;
#endif
#else
    return QFileInfo::exists(device) && !QFileInfo(device).isDir();
#endif
}

// A skipped entry is reported once per process, not at every scan.
void report_skipped(const QString& entry, const QString& why)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QMutexLocker lock(&mutex);
    const QString key = entry + QLatin1Char('\0') + why;
    if (reported.contains(key))
        return;
    reported.insert(key);
    qWarning("Virtual port entry %s skipped: %s", qUtf8Printable(visible_controls(entry)),
        qUtf8Printable(visible_controls(why)));
}

} // namespace

std::vector<PortInfo> VirtualPortRegistry::list() const
{
    std::vector<PortInfo> out;
    if (m_dir.isEmpty())
        return out;
    QDir d(m_dir);
    if (!d.exists())
        return out;
    const auto files = d.entryInfoList({ "*.json" }, QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& fi : files) {
        const QString entry = fi.absoluteFilePath();
        QByteArray bytes;
        try {
            bytes = read_regular_file(QFile::encodeName(entry), VIRTUAL_PORT_ENTRY_MAX_BYTES,
                QStringLiteral("a virtual port entry"));
        } catch (const FileReadError& e) {
            // Gone between the listing and the read: the device just stopped.
            if (e.step() != FileReadError::Step::Open)
                report_skipped(entry, e.reason());
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        PortInfo p;
        p.device = o["device"].toString();
        if (p.device.isEmpty() || !QFileInfo::exists(p.device))
            continue; // a stale entry: its terminal is gone
        if (has_controls(p.device) || (o["location"].isString() && has_controls(o["location"].toString()))) {
            report_skipped(entry, QStringLiteral("control characters in its names"));
            continue;
        }
        if (!is_pseudo_terminal(p.device)) {
            report_skipped(entry, QStringLiteral("%1 is not a pseudo-terminal").arg(p.device));
            continue;
        }
        if (!process_alive(o["owner_pid"].toInteger(0)))
            continue;
        const auto u16 = [](const QJsonValue& v) -> std::optional<quint16> {
            if (!v.isDouble())
                return std::nullopt;
            const qint64 n = v.toInteger(-1);
            if (n < 0 || n > 0xFFFF)
                return std::nullopt;
            return quint16(n);
        };
        p.vid = u16(o["vid"]);
        p.pid = u16(o["pid"]);
        if (o["location"].isString())
            p.location = o["location"].toString();
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace quillark
