#include "link/port_hints.h"

#include "link/link_errors.h"
#include "link/serial_port.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillark {

namespace {

const QString MODEM_MANAGER = QStringLiteral("ModemManager");

#ifdef Q_OS_LINUX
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
#endif

QString holder_list(const std::vector<PortHolder>& holders, qint64 self)
{
    // process 12 (minicom), process 34 (updater, this program) and process 56 (screen)
    QStringList parts;
    for (const PortHolder& h : holders) {
        QString what = h.command.isEmpty() ? QStringLiteral("?") : h.command;
        if (h.pid == self)
            what += QStringLiteral(", this program");
        parts << QStringLiteral("process %1 (%2)").arg(h.pid).arg(what);
    }
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

qint64 own_pid()
{
#ifdef Q_OS_UNIX
    return qint64(::getpid());
#else
    return 0;
#endif
}

} // namespace

QString port_device_path(const QString& port_name)
{
    if (port_name.startsWith(QLatin1Char('/')) || port_name.startsWith(QLatin1String("./"))
        || port_name.startsWith(QLatin1String("../")))
        return port_name;
    return QStringLiteral("/dev/") + port_name;
}

std::vector<PortHolder> port_holders(const QString& device_path, const QString& proc_root)
{
    std::vector<PortHolder> out;
#ifdef Q_OS_LINUX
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
#else
    Q_UNUSED(device_path);
    Q_UNUSED(proc_root);
#endif
    return out;
}

PortDiagnosis diagnose_port(const QString& port_name, const PortHintEnv& env)
{
    PortDiagnosis d;
#ifdef Q_OS_LINUX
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
#else
    Q_UNUSED(port_name);
    Q_UNUSED(env);
#endif
    return d;
}

QString port_hint_text(const QString& port_name, const PortDiagnosis& d, qint64 self_pid)
{
    const qint64 self = self_pid ? self_pid : own_pid();
    switch (d.problem) {
    case PortProblem::None:
        return QString();
    case PortProblem::Unplugged:
        if (d.device_missing)
            return HINT_PREFIX
                + QStringLiteral(
                    "there is no device %1: the device was unplugged (or the name is wrong); plug "
                    "it in and try again")
                      .arg(port_name);
        return HINT_PREFIX
            + QStringLiteral("the device behind %1 is gone: it was unplugged; plug it in again and reconnect")
                  .arg(port_name);
    case PortProblem::InUse:
        if (d.holders.empty())
            return HINT_PREFIX
                + QStringLiteral(
                    "%1 is in use by another program, one of another user (sudo fuser -v %2 names "
                    "it); close it and try again")
                      .arg(port_name, port_device_path(port_name));
        return HINT_PREFIX
            + QStringLiteral("%1 is in use by %2; close that program (or its connection) and try again")
                  .arg(port_name, holder_list(d.holders, self));
    case PortProblem::ModemManager:
        return HINT_PREFIX
            + QStringLiteral(
                "ModemManager (process %1) is probing %2 for a modem; wait a few seconds and try "
                "again, and install the udev rule %3, which keeps it away from these devices")
                  .arg(d.holders.empty() ? QStringLiteral("?") : QString::number(d.holders.front().pid),
                      port_name, UDEV_RULE_PATH);
    case PortProblem::Permission:
        return HINT_PREFIX
            + QStringLiteral(
                "this user may not use %1: install the udev rule %2 and replug the device, or join "
                "the dialout group (sudo usermod -aG dialout \"$USER\", then log in again)")
                  .arg(port_name, UDEV_RULE_PATH);
    }
    return QString();
}

QString port_open_hint(const QString& port_name, const PortHintEnv& env)
{
    return port_hint_text(port_name, diagnose_port(port_name, env), env.self_pid);
}

QString port_lost_hint(const QString& port_name, const PortHintEnv& env)
{
#ifdef Q_OS_LINUX
    // The port is still ours, so holders say nothing; only a vanished device is worth a word.
    const QString path = port_device_path(port_name);
    // The name was right a moment ago: whether the node is gone or the driver says so, the
    // device went away.
    PortDiagnosis d;
    const QByteArray p = QFile::encodeName(path);
    if (node_missing(path) || gone_errno(env.try_open ? env.try_open(p) : default_try_open(p)))
        d.problem = PortProblem::Unplugged;
    return port_hint_text(port_name, d, env.self_pid);
#else
    Q_UNUSED(port_name);
    Q_UNUSED(env);
    return QString();
#endif
}

QString error_hint(const std::exception& e)
{
    if (const auto* link = dynamic_cast<const LinkError*>(&e))
        return link->hint();
    if (const auto* port = dynamic_cast<const SerialPortError*>(&e))
        return port->hint();
    return QString();
}

QString with_hint(const QString& text, const QString& hint)
{
    if (hint.isEmpty())
        return text;
    if (text.endsWith(QLatin1Char('\n')))
        return text + hint;
    return text + QLatin1Char('\n') + hint;
}

QString program_name(const QString& build_name)
{
    const QString self = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    if (!self.startsWith(QLatin1String("quillark-")))
        return build_name;
    QString installed = build_name;
    installed.replace(QLatin1Char('_'), QLatin1Char('-'));
    return QStringLiteral("quillark-") + installed;
}

QString wrong_device_hint(const QString& port_name,
    const std::vector<std::pair<QString, TarvexaUSBDevice>>& ports, const QString& wanted_chip_type)
{
    // The same device may be named through a link (/dev/serial/by-id/...): compare the nodes.
    const QString wanted_node = QFileInfo(port_device_path(port_name)).canonicalFilePath();
    for (const auto& [name, device] : ports) {
        const bool same = name == port_name
            || (!wanted_node.isEmpty()
                && QFileInfo(port_device_path(name)).canonicalFilePath() == wanted_node);
        if (!same)
            continue;
        if (!device.ChipType || *device.ChipType == wanted_chip_type)
            return QString();
        const bool ble = *device.ChipType == CHIP_TYPE_BLE;
        return HINT_PREFIX
            + QStringLiteral("%1 is a %2, not a %3: use %4 for it")
                  .arg(port_name, device.DisplayName,
                      wanted_chip_type == CHIP_TYPE_BLE ? QStringLiteral("BLE adapter")
                                                        : QStringLiteral("module"),
                      program_name(ble ? QStringLiteral("ble_update") : QStringLiteral("updater")));
    }
    return QString();
}

} // namespace quillark
