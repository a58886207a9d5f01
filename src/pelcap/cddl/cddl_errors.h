#pragma once

#include <QString>

#include <stdexcept>

namespace quillark::pelcap {

// A CDDL schema that does not compile. The position is 1-based; what() reads
// "line L, column C: message".
class CddlSyntaxError : public std::runtime_error {
public:
    CddlSyntaxError(int line, int column, const QString& message)
        : std::runtime_error(
            QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message).toStdString())
        , m_line(line)
        , m_column(column)
        , m_message(message)
    {
    }

    int line() const noexcept { return m_line; }
    int column() const noexcept { return m_column; }
    // The message without its position prefix.
    const QString& message() const noexcept { return m_message; }

private:
    int m_line;
    int m_column;
    QString m_message;
};

// Data that does not match a schema, or bytes that are not well-formed CBOR.
class ValidationError : public std::runtime_error {
public:
    explicit ValidationError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The schema file could not be read.
class SchemaLoadError : public std::runtime_error {
public:
    explicit SchemaLoadError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

} // namespace quillark::pelcap
