#pragma once
// Text that a device sent, made safe to print to a terminal. A module's reply is data: an
// escape sequence in it must not move the cursor, rewrite the lines of a live view or change
// the window title. Every control character (C0, DEL and the C1 range, which some terminals
// also obey) is shown as \xHH instead, as careful terminal programs do; everything else,
// including text in any script, stays as it is, so a well-formed reply prints unchanged.
#include <QString>

namespace quillark {

// The text with its control characters written as \xHH (lower-case digits). A line end at
// the very end ("\r\n", "\n" or "\r") is the reply's own terminator and is kept as it is.
QString visible_controls(const QString& text);

} // namespace quillark
