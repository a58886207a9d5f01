#pragma once
// Test isolation: a temporary HOME (and settings location) for the whole test program, so no
// test reads or writes the real home directory, and scoped environment variables.
#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace quillark::testing {

class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir.emplace();
        if (!m_dir->isValid())
            throw std::runtime_error("cannot create a temporary home");
        qputenv("HOME", m_dir->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir->path() + "/.config").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (m_dir->path() + "/.cache").toLocal8Bit());
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::optional<QTemporaryDir> m_dir;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace quillark::testing
