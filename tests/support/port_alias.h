#pragma once
// One port name for module after module, as a /dev/serial/by-path link keeps its name when the
// module behind it is swapped: a symbolic link, announced in a virtual port registry as a module
// port, pointed at one pseudo-terminal after another. Start the virtual modules with
// --no-register so that only this name is listed.
#include "link/virtual_port_registry.h"

#include <QFile>
#include <QString>
#include <cstdio>

namespace quillark::testing {

class PortAlias {
public:
    PortAlias(QString link, QString registry)
        : m_link(std::move(link))
        , m_registry(std::move(registry))
    {
    }
    ~PortAlias()
    {
        VirtualPortRegistry(m_registry).unregister_port(m_link);
        QFile::remove(m_link);
    }
    PortAlias(const PortAlias&) = delete;
    PortAlias& operator=(const PortAlias&) = delete;

    const QString& name() const { return m_link; }

    // Points the name at `target` in one step (a new link renamed over the old one) and
    // announces it (again).
    bool point_at(const QString& target)
    {
        const QString fresh = m_link + QStringLiteral(".new");
        QFile::remove(fresh);
        if (!QFile::link(target, fresh)
            || std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_link).constData()) != 0)
            return false;
        VirtualPortRegistry(m_registry)
            .register_port(
                { m_link, quint16(0x0403), quint16(0x6001), std::nullopt }, QStringLiteral("module"));
        return true;
    }

private:
    QString m_link;
    QString m_registry;
};

} // namespace quillark::testing
