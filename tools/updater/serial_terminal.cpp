#include "serial_terminal.h"

#include <QRegularExpression>

namespace quillark::updater {

TerminalCommand serial_terminal_command(const QString& port, qint32 baud_rate)
{
    TerminalCommand c;
    c.program = qEnvironmentVariable("QUILLARK_SERIAL_TERMINAL");
    if (c.program.isEmpty())
        c.program = QStringLiteral("picocom");
    QString argsTemplate = qEnvironmentVariable("QUILLARK_SERIAL_TERMINAL_ARGS");
    // Tests for set rather than empty, so a variable set to an empty string yields no arguments at
    // all.
    if (!qEnvironmentVariableIsSet("QUILLARK_SERIAL_TERMINAL_ARGS"))
        argsTemplate = QStringLiteral("-b {baud} {port}");
    static const QRegularExpression placeholder(QStringLiteral("\\{(port|baud)\\}"));
    const QString baud = QString::number(baud_rate);
    for (const QString& word :
        argsTemplate.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // One pass, so text that came from the port name is never expanded again.
        QString arg;
        qsizetype from = 0;
        // With port "COM3", the word "-p{port}" gives "-p", then "COM3", then an empty tail; a
        // word without placeholders is copied whole by the final mid().
        for (auto it = placeholder.globalMatch(word); it.hasNext();) {
            const auto m = it.next();
            arg += word.mid(from, m.capturedStart() - from);
            arg += m.captured(1) == QLatin1String("port") ? port : baud;
            from = m.capturedEnd();
        }
        arg += word.mid(from);
        c.arguments << arg;
    }
    return c;
}

} // namespace quillark::updater
