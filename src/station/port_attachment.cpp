#include "station/port_attachment.h"

#include "common/bounded_read.h"
#include "link/port_hints.h"
#include "link/virtual_port_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace quillark::station {

namespace {

#if defined(Q_OS_UNIX)
QString node_identity(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(quint64(st.st_rdev))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec));
}
#endif

QString read_trimmed(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(64).trimmed()) : QString();
}

// The USB device a tty belongs to: the nearest directory above its device with a device number.
QString usb_device_number(const QString& port)
{
    const QString tty = QFileInfo(port).fileName();
    QString dir = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(tty)).canonicalFilePath();
    for (int depth = 0; depth < 8 && dir.startsWith(QLatin1String("/sys/devices/")); ++depth) {
        const QString devnum = read_trimmed(dir + QStringLiteral("/devnum"));
        if (!devnum.isEmpty())
            return read_trimmed(dir + QStringLiteral("/busnum")) + QLatin1Char('-') + devnum;
        dir = QFileInfo(dir).path();
    }
    return {};
}

} // namespace

QString port_attachment(const QString& port, const QString& registry_dir)
{
#if defined(Q_OS_UNIX)
    const QString node = node_identity(port_device_path(port));
    if (node.isEmpty())
        return {};
    QString out = node;
    const QString usb = usb_device_number(port);
    if (!usb.isEmpty())
        out += QStringLiteral(" usb:") + usb;
    if (!registry_dir.isEmpty()) {
        // The entry names the process that registered the port: a new device, a new text.
        try {
            const QByteArray entry
                = read_regular_file(QFile::encodeName(VirtualPortRegistry(registry_dir).entry_path(port)),
                    VIRTUAL_PORT_ENTRY_MAX_BYTES, QStringLiteral("a virtual port entry"));
            out += QStringLiteral(" entry:")
                + QString::fromLatin1(QCryptographicHash::hash(entry, QCryptographicHash::Sha1).toHex());
        } catch (const FileReadError&) {
            // No entry, or none that the registry would list.
        }
    }
    return out;
#else
    // Elsewhere the name is all there is.
    Q_UNUSED(registry_dir);
    return port;
#endif
}

} // namespace quillark::station
