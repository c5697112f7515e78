#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// The most characters (UTF-16 units) of an outside value that a message quotes.
inline constexpr qsizetype MessageValueLength = 80;

// An outside value (a line, a name, a size text) as a message quotes it: whole
// when it has at most maxLength units, else its start cut on a character
// boundary and an ellipsis, maxLength units in all. A message carrying a
// 100 MB line would be unreadable and would cost its size again at each copy.
// A NUL in it is shown as the two characters \0.
QString MessageValue(QStringView value, qsizetype maxLength = MessageValueLength);

// Integer conversion with the rules schema sizes are written in: leading
// spaces (only U+0020) skipped; decimal with optional sign in the 32-bit range;
// or hexadecimal after "$", "x", "X", "0x" or "0X" (no sign), at most eight
// significant digits, the 32 bits read as signed (FFFFFFFF is -1); nothing may
// follow the digits. Raises EConvertError "'%s' is not a valid integer value"
// with the text (cut by MessageValue) otherwise.
std::int32_t StrToInt(const QString& text);
