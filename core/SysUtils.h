#pragma once

#include <QString>

#include <cstdint>

// Integer conversion with the rules schema sizes are written in: leading
// spaces (only U+0020) skipped; decimal with optional sign in the 32-bit range;
// or hexadecimal after "$", "x", "X", "0x" or "0X" (no sign), at most eight
// significant digits, the 32 bits read as signed (FFFFFFFF is -1); nothing may
// follow the digits. Raises EConvertError "'%s' is not a valid integer value"
// with the whole text otherwise.
std::int32_t StrToInt(const QString& text);
