/*
 * Qt's log messages become single formatted lines on standard error. Once install_log_handler has
 * registered the handler, Qt calls it for messages that pass the category filter rules, and the
 * threshold lives in those rules alone: the handler itself drops nothing.
 */
#include "common/logging.h"

#include <QDateTime>
#include <cstdio>

namespace quillark {

static const char* level_name(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "CRITICAL";
    }
    return "WARNING";
}

QString format_log_line(QtMsgType type, const char* category, const QString& message)
{
    const QString when = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss,zzz");
    const QString name = QString::fromLatin1(category ? category : "default");
    // One arg call fills all four places in a single pass, so a "%1" inside the message is left as
    // it is.
    return QStringLiteral("%1 %2 %3: %4")
        .arg(when, name.leftJustified(8), QLatin1String(level_name(type)), message);
}

static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    const QByteArray line = format_log_line(type, ctx.category, msg).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

void install_log_handler()
{
    qInstallMessageHandler(handler);
    // Case is ignored, and an unset or unrecognised value falls to the last branch, which turns
    // off both debug and info.
    const QByteArray level = qgetenv("QUILLARK_LOG_LEVEL").toLower();
    if (level == "debug")
        QLoggingCategory::setFilterRules("*.debug=true");
    else if (level == "info")
        QLoggingCategory::setFilterRules("*.debug=false\n*.info=true");
    else
        QLoggingCategory::setFilterRules("*.debug=false\n*.info=false");
}

} // namespace quillark
