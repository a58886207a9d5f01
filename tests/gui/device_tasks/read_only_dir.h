#pragma once
// A directory in which nothing can be created, replaced or removed, for tests of failed saves.
// Mode 0555 stops a normal user; root ignores modes, so there the directory is also made
// immutable (chattr +i), where the file system supports that.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

namespace quillark::testing {

class ReadOnlyDir {
public:
    explicit ReadOnlyDir(const QString& path)
        : m_path(path)
    {
        QDir().mkpath(path);
    }
    ~ReadOnlyDir() { unlock(); }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

    // Puts a file into the directory (before it is locked) and locks it; returns the file's path.
    QString file(const QString& name, const QByteArray& content)
    {
        unlock();
        const QString path = QDir(m_path).filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
        f.close();
        lock();
        return path;
    }
    // Locks the directory; false (see why()) when it stays writable.
    bool ok()
    {
        lock();
        return m_why.isEmpty();
    }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

private:
    void lock()
    {
        m_why.clear();
        QFile::setPermissions(m_path,
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (!writable())
            return;
        if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), m_path }) == 0) {
            m_immutable = true;
            if (!writable())
                return;
        }
        m_why = QStringLiteral("cannot make a directory read-only here");
    }
    void unlock()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), m_path });
        m_immutable = false;
        QFile::setPermissions(
            m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool writable() const
    {
        QFile probe(QDir(m_path).filePath(QStringLiteral(".probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return false;
        probe.close();
        probe.remove();
        return true;
    }

    QString m_path;
    QString m_why;
    bool m_immutable = false;
};

} // namespace quillark::testing
