#include "store/Utf8.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <bit>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Utf8 {

QString Decode(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

char* Encode(QStringView text, char* out)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char* end = encoder.appendToBuffer(out, text);
    return encoder.hasError() ? nullptr : end;
}

std::optional<QByteArray> Encode(QStringView text)
{
    QByteArray utf8(text.size() * 3, Qt::Uninitialized);
    const char* end = Encode(text, utf8.data());
    if (!end)
        return std::nullopt;
    utf8.truncate(end - utf8.constData());
    return utf8;
}

QByteArrayView Head(QByteArrayView utf8, qsizetype chars)
{
    qsizetype end = 0;
    // A character starts at every byte that is no continuation byte.
    for (qsizetype seen = 0; end < utf8.size(); ++end)
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80 && seen++ == chars)
            break;
    return utf8.first(end);
}

std::uint64_t Length(QStringView text)
{
    std::uint64_t bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair's four bytes, two for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : (c.isHighSurrogate() || c.isLowSurrogate()) ? 2 : 3;
    }
    return bytes;
}

qsizetype CharCount(QByteArrayView utf8)
{
    qsizetype characters = 0;
    for (const char c : utf8)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
}

namespace {

// A bit for each of 8 bytes whose top bit is set, the first byte's lowest: the
// top bits, multiplied so that each lands in the last byte without carries.
unsigned HighBits8(const unsigned char* p)
{
    return static_cast<unsigned>(((qFromLittleEndian<quint64>(p) & 0x8080808080808080ULL) * 0x0002040810204081ULL) >>
                                 56);
}

unsigned HighBits16(const unsigned char* p)
{
#ifdef __SSE2__
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    return HighBits8(p) | HighBits8(p + 8) << 8;
#endif
}

// The length of the well-formed sequence a non-ASCII lead byte at p starts, 0 if none.
int SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = *p;
    int length;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

bool Check(const char* bytes, std::size_t size, std::size_t& chars)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = p + size;
    std::size_t continuations = 0;
    // Sixteen (or, in a short text, eight) bytes at a time, jumping straight to
    // the next non-ASCII one; the last few are read as the sixteen or eight that
    // end the text, less those already checked.
    while (p != end) {
        const auto left = static_cast<std::size_t>(end - p);
        unsigned mask;
        if (left >= 16) {
            mask = HighBits16(p);
            if (mask == 0) {
                p += 16;
                continue;
            }
        } else if (size >= 16) {
            mask = HighBits16(end - 16) >> (16 - left);
            if (mask == 0)
                break;
        } else if (left >= 8) {
            mask = HighBits8(p);
            if (mask == 0) {
                p += 8;
                continue;
            }
        } else if (size >= 8) {
            mask = HighBits8(end - 8) >> (8 - left);
            if (mask == 0)
                break;
        } else if (*p < 0x80) {
            ++p;
            continue;
        } else {
            mask = 1;
        }
        p += std::countr_zero(mask);
        const int length = SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
        continuations += static_cast<std::size_t>(length - 1);
    }
    chars = size - continuations;
    return true;
}

} // namespace Utf8
