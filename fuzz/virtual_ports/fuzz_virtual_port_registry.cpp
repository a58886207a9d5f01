// Arbitrary bytes as one entry file of the virtual port registry (any user who can write the
// directory can put one there). Listing yields at most that entry, with an existing device and
// USB IDs in range; an entry that was listed can be registered again and lists the same.
#include "link/virtual_port_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    static const QString in_dir = root.filePath(QStringLiteral("in"));
    static const QString out_dir = root.filePath(QStringLiteral("out"));
    static const bool made = QDir().mkpath(in_dir) && QDir().mkpath(out_dir);
    if (!made)
        std::abort();
    {
        QFile f(in_dir + QStringLiteral("/entry.json"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const std::vector<quillark::PortInfo> listed = quillark::VirtualPortRegistry(in_dir).list();
    if (listed.size() > 1)
        std::abort();
    if (listed.empty())
        return 0;
    const quillark::PortInfo& port = listed.front();
    if (port.device.isEmpty() || !QFileInfo::exists(port.device))
        std::abort();

    // Round trip through a registry of our own (names that do not survive UTF-8 cannot).
    if (QString::fromUtf8(port.device.toUtf8()) != port.device
        || (port.location && QString::fromUtf8(port.location->toUtf8()) != *port.location))
        return 0;
    QDir out(out_dir);
    for (const QString& name : out.entryList(QDir::Files | QDir::Hidden))
        out.remove(name);
    const quillark::VirtualPortRegistry registry(out_dir);
    registry.register_port(port, QStringLiteral("fuzz"));
    const std::vector<quillark::PortInfo> again = registry.list();
    if (again.size() != 1 || again.front() != port)
        std::abort();
    return 0;
}
