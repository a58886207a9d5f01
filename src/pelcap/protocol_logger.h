#pragma once
// The logger the protocol classes write their "SEND: " / "RECV: " lines to. The owner passes
// one in; the default is a disabled logger named "dummy" that discards everything, so the
// protocol layer never prints on its own.
#include <QLoggingCategory>
#include <QString>
#include <functional>

namespace quillark::pelcap {

enum class LogLevel { Debug, Info, Warning, Error };

class ProtocolLogger {
public:
    using Sink = std::function<void(LogLevel, const QString& message)>;

    ProtocolLogger(); // disabled, named "dummy"
    ProtocolLogger(QString name, Sink sink);
    // Routes every line to a Qt logging category (error level becomes critical).
    static ProtocolLogger for_category(const QLoggingCategory& category);

    const QString& name() const { return m_name; }
    bool enabled() const { return static_cast<bool>(m_sink); }

    void log(LogLevel level, const QString& message) const
    {
        if (m_sink)
            m_sink(level, message);
    }
    void debug(const QString& message) const { log(LogLevel::Debug, message); }
    void info(const QString& message) const { log(LogLevel::Info, message); }
    void warning(const QString& message) const { log(LogLevel::Warning, message); }
    void error(const QString& message) const { log(LogLevel::Error, message); }

private:
    QString m_name;
    Sink m_sink;
};

} // namespace quillark::pelcap
