#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// UTF-8 in and out of the store and the packets, exactly: a leading U+FEFF is
// a character like any other, never a byte-order mark to drop (as
// QString::fromUtf8 drops it).
namespace Utf8 {

// The text of well-formed UTF-8, every character kept.
QString Decode(QByteArrayView utf8);

// The bytes of the first `chars` characters of well-formed UTF-8 (all of it
// when it holds fewer): what a message shows of a value, without the rest.
QByteArrayView Head(QByteArrayView utf8, qsizetype chars);

// The UTF-8 of a text; nullopt when it holds an unpaired surrogate.
std::optional<QByteArray> Encode(QStringView text);
// The same into `out`, which has room for 3 bytes a code unit; returns the
// end, or nullptr at an unpaired surrogate.
char* Encode(QStringView text, char* out);

// Characters (code points) of well-formed UTF-8: the bytes that do not continue one.
qsizetype CharCount(QByteArrayView utf8);
// The bytes of a text's UTF-8, without encoding it (a lone surrogate, which has none, counted as two).
std::uint64_t Length(QStringView text);

// Whether bytes are well-formed UTF-8 (no overlong form, no surrogate, nothing
// past U+10FFFF), and how many characters they hold: one pass for both.
bool Check(const char* bytes, std::size_t size, std::size_t& chars);

// Whether Check skips ASCII sixteen bytes at a time (SSE2) rather than eight:
// it and the one pass pay, as Qt's isValidUtf8 and a count of the characters
// after it cost a binary packet's load a third more instructions.
#ifdef __SSE2__
inline constexpr bool CheckBySixteen = true;
#else
inline constexpr bool CheckBySixteen = false;
#endif

} // namespace Utf8
