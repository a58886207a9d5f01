#pragma once
// Diagnostic logging: named QLoggingCategory objects and one message handler that writes
// "YYYY-MM-DD HH:MM:SS,mmm NAME     LEVEL: message" to standard error, warnings and above.
#include <QLoggingCategory>

namespace quillark {

// Installs the handler and sets the threshold (warning unless QUILLARK_LOG_LEVEL says
// debug/info). Safe to call more than once.
void install_log_handler();

// The line the handler writes for one message, without the trailing line feed.
QString format_log_line(QtMsgType type, const char* category, const QString& message);

} // namespace quillark
