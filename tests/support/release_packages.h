#pragma once
// Signed release packages for tests, made as a release engineer makes them: keys by the real
// minisign (no password), packages by quillark-package create and sign.
#include "child_process.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillark::testing {

class ReleasePackages {
public:
    // Keys and packages are written in `dir`.
    explicit ReleasePackages(QString dir)
        : m_dir(std::move(dir))
        , m_minisign(QStandardPaths::findExecutable(QStringLiteral("minisign")))
    {
    }
    bool available() const { return !m_minisign.isEmpty(); }

    // `name`.pub and `name`.key; returns the public key's path.
    QString make_key(const QString& name) const
    {
        run(m_minisign, { "-G", "-W", "-f", "-p", path(name + ".pub"), "-s", path(name + ".key") });
        return path(name + ".pub");
    }
    // quillark-package create -o `name` --version `version` `args`..., signed with `key`.
    QString make(const QString& name, const QString& version, const QStringList& args,
        const QString& key = QStringLiteral("release")) const
    {
        const QString pkg = path(name);
        run(bin_path(QStringLiteral("quillark-package")),
            QStringList { "create", "-o", pkg, "--version", version } + args);
        run(bin_path(QStringLiteral("quillark-package")), { "sign", pkg, "-s", path(key + ".key") });
        return pkg;
    }
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }

private:
    static void run(const QString& program, const QStringList& args)
    {
        ChildProcess p;
        p.start(program, args);
        p.close_stdin();
        ASSERT_TRUE(p.wait(std::chrono::seconds(30))) << program.toStdString() << " did not end";
        ASSERT_EQ(p.exit_code(), 0) << program.toStdString() << ": " << p.all_stderr().constData();
    }

    QString m_dir;
    QString m_minisign;
};

} // namespace quillark::testing
