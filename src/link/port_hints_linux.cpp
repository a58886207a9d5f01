// Linux: the device node in /dev, its holders from /proc/<pid>/fd, and what open(2) answers.
#include "link/port_hints.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillark {

namespace {

const QString MODEM_MANAGER = QStringLiteral("ModemManager");

bool is_pid(const char* name)
{
    if (!*name)
        return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

QString read_comm(const QByteArray& pid_dir)
{
    QFile f(QFile::decodeName(pid_dir + "/comm"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(f.read(256)).trimmed();
}

template <typename F> void for_each_pid(const QString& proc_root, F&& f)
{
    const QByteArray root = QFile::encodeName(proc_root);
    DIR* d = ::opendir(root.constData());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (is_pid(e->d_name))
            f(QByteArray(e->d_name), root + '/' + e->d_name);
    }
    ::closedir(d);
}

bool holds(const QByteArray& pid_dir, const QByteArray& device)
{
    const QByteArray fd_dir = pid_dir + "/fd";
    DIR* d = ::opendir(fd_dir.constData());
    if (!d)
        return false; // gone meanwhile, or another user's process
    bool found = false;
    char target[PATH_MAX];
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray link = fd_dir + '/' + e->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, qsizetype(n)) == device) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

int default_try_open(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

bool node_missing(const QString& device_path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(device_path).constData(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

bool gone_errno(int e)
{
    return e == ENOENT || e == ENODEV || e == ENXIO || e == EIO;
}

} // namespace

QString port_device_path(const QString& port_name)
{
    if (port_name.startsWith(QLatin1Char('/')) || port_name.startsWith(QLatin1String("./"))
        || port_name.startsWith(QLatin1String("../")))
        return port_name;
    return QStringLiteral("/dev/") + port_name;
}

QString unknown_holder_advice(const QString& port_name)
{
    return QStringLiteral(
        "%1 is in use by another program, one of another user (sudo fuser -v %2 names it); close it "
        "and try again")
        .arg(port_name, port_device_path(port_name));
}

std::vector<PortHolder> port_holders(const QString& device_path, const QString& proc_root)
{
    std::vector<PortHolder> out;
    // Descriptor links name the canonical node; a port given as a symlink
    // (/dev/serial/by-id/...) must be resolved to compare.
    QByteArray device = QFile::encodeName(device_path);
    if (char* real = ::realpath(device.constData(), nullptr)) {
        device = real;
        std::free(real);
    }
    for_each_pid(proc_root, [&](const QByteArray& pid, const QByteArray& dir) {
        if (holds(dir, device))
            out.push_back({ pid.toLongLong(), read_comm(dir) });
    });
    std::sort(out.begin(), out.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return out;
}

PortDiagnosis diagnose_port(const QString& port_name, const PortHintEnv& env)
{
    PortDiagnosis d;
    const QString path = port_device_path(port_name);
    if (node_missing(path)) {
        d.problem = PortProblem::Unplugged;
        d.device_missing = true;
        return d;
    }
    // Whoever holds the port explains a refusal best, whatever errno the refusal carried: a
    // second open of a port locked by another program says "permission denied" in some
    // libraries.
    d.holders = port_holders(path, env.proc_root);
    const auto mm = std::find_if(
        d.holders.begin(), d.holders.end(), [](const PortHolder& h) { return h.command == MODEM_MANAGER; });
    if (mm != d.holders.end()) {
        d.problem = PortProblem::ModemManager;
        d.holders = { *mm };
        return d;
    }
    if (!d.holders.empty()) {
        d.problem = PortProblem::InUse;
        return d;
    }
    const int e
        = env.try_open ? env.try_open(QFile::encodeName(path)) : default_try_open(QFile::encodeName(path));
    if (e == EACCES || e == EPERM) {
        d.problem = PortProblem::Permission;
    } else if (e == EBUSY) {
        // Held exclusively by a process whose descriptors we cannot see (another user's,
        // typically the root-owned ModemManager).
        for_each_pid(env.proc_root, [&](const QByteArray& pid, const QByteArray& dir) {
            if (read_comm(dir) == MODEM_MANAGER)
                d.holders.push_back({ pid.toLongLong(), MODEM_MANAGER });
        });
        d.problem = d.holders.empty() ? PortProblem::InUse : PortProblem::ModemManager;
    } else if (gone_errno(e)) {
        d.problem = PortProblem::Unplugged;
    }
    return d;
}

QString port_lost_hint(const QString& port_name, const PortHintEnv& env)
{
    // The port is still ours, so holders say nothing; only a vanished device is worth a word.
    const QString path = port_device_path(port_name);
    // The name was right a moment ago: whether the node is gone or the driver says so, the
    // device went away.
    PortDiagnosis d;
    const QByteArray p = QFile::encodeName(path);
    if (node_missing(path) || gone_errno(env.try_open ? env.try_open(p) : default_try_open(p)))
        d.problem = PortProblem::Unplugged;
    return port_hint_text(port_name, d, env.self_pid);
}

} // namespace quillark
