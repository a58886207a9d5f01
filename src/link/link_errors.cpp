/*
 * Turns raw bytes into readable ASCII by walking them once and appending either an escape or the
 * byte itself.
 */
#include "link/link_errors.h"

namespace quillark {

QString printable_bytes(const QByteArray& bytes)
{
    QString out = QStringLiteral("b'");
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // 0x7F is the DEL control character, so it is escaped too; 0x06 becomes \x06 and 0xFF
            // becomes \xff, with lowercase digits.
            if (u >= 0x20 && u < 0x7F)
                out += QChar(u);
            else
                out += QStringLiteral("\\x%1").arg(u, 2, 16, QChar('0'));
        }
    }
    out += QChar('\'');
    return out;
}

} // namespace quillark
