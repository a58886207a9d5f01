/*
 * Builds loggers that either drop each line or hand it to a sink, and supplies the sink that
 * forwards to a Qt logging category at the matching level.
 */
#include "pelcap/protocol_logger.h"

namespace quillark::pelcap {

// The sink stays empty, which is what makes enabled() false and log() do nothing.
ProtocolLogger::ProtocolLogger()
    : m_name(QStringLiteral("dummy"))
{
}

ProtocolLogger::ProtocolLogger(QString name, Sink sink)
    : m_name(std::move(name))
    , m_sink(std::move(sink))
{
}

ProtocolLogger ProtocolLogger::for_category(const QLoggingCategory& category)
{
    // The sink keeps this pointer, so the category must outlive the logger and its copies.
    const QLoggingCategory* cat = &category;
    return ProtocolLogger(
        QString::fromLatin1(category.categoryName()), [cat](LogLevel level, const QString& message) {
            QMessageLogger logger(nullptr, 0, nullptr, cat->categoryName());
            switch (level) {
            case LogLevel::Debug:
                // Testing first skips the UTF-8 conversion for disabled levels; the "%s" format
                // keeps percent signs in the message literal.
                if (cat->isDebugEnabled())
                    logger.debug(*cat, "%s", qUtf8Printable(message));
                break;
            case LogLevel::Info:
                if (cat->isInfoEnabled())
                    logger.info(*cat, "%s", qUtf8Printable(message));
                break;
            case LogLevel::Warning:
                if (cat->isWarningEnabled())
                    logger.warning(*cat, "%s", qUtf8Printable(message));
                break;
            case LogLevel::Error:
                if (cat->isCriticalEnabled())
                    logger.critical(*cat, "%s", qUtf8Printable(message));
                break;
            }
        });
}

} // namespace quillark::pelcap
