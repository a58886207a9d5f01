#pragma once
// The two ways a bootloader operation fails: a link error with a message for the user, and a
// command time-out that carries the last line the module sent.
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <utility>

namespace quillark {

class LinkError : public std::runtime_error {
public:
    // `hint`: one line of advice shown after the message (see port_hints.h), or empty.
    explicit LinkError(const QString& message, QString hint = {})
        : std::runtime_error(message.toStdString())
        , m_hint(std::move(hint))
    {
    }
    QString text() const { return QString::fromStdString(what()); }
    const QString& hint() const { return m_hint; }

private:
    QString m_hint;
};

// Printable rendering of raw bytes, used as the text of a command time-out: the bytes between
// b'...' with printable ASCII kept, backslash and quote escaped, \r \n \t named, and every other
// byte written as \xHH. An empty read renders as b''.
QString printable_bytes(const QByteArray& bytes);

class CommandTimeout : public std::runtime_error {
public:
    explicit CommandTimeout(QByteArray last_line)
        : std::runtime_error(printable_bytes(last_line).toStdString())
        , m_lastLine(std::move(last_line))
    {
    }
    const QByteArray& last_line() const { return m_lastLine; }
    QString text() const { return QString::fromStdString(what()); }

private:
    QByteArray m_lastLine;
};

} // namespace quillark
