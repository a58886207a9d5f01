/*
 * Control characters are escaped in one pass that starts at the first one found, with the final
 * line end set aside beforehand and put back last.
 */
#include "common/terminal_text.h"

namespace quillark {

namespace {

bool is_control(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString visible_controls(const QString& text)
{
    // Just one terminator is spared: in "ok\r\r\n" the first "\r" is still shown, as \x0d.
    qsizetype end = text.size();
    if (text.endsWith(QLatin1String("\r\n")))
        end -= 2;
    else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        end -= 1;
    qsizetype first = 0;
    while (first < end && !is_control(text[first].unicode()))
        ++first;
    if (first == end)
        return text; // the usual case: nothing to show differently
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < end; ++i) {
        const char16_t c = text[i].unicode();
        // Padding to two digits makes a tab \x09 and not \x9.
        if (is_control(c))
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        else
            out += text[i];
    }
    out += QStringView(text).sliced(end);
    return out;
}

} // namespace quillark
