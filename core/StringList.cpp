#include "core/StringList.h"

#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

// Calls onLine(offset, length) for every line of units[0, size): lines end at CR,
// LF or CR LF; LF CR is two ends; a final line end adds no empty line.
template <typename Unit, typename Emit> void ForEachLine(const Unit* units, qsizetype size, Emit onLine)
{
    qsizetype pos = 0;
    while (pos < size) {
        const qsizetype start = pos;
        while (pos < size && units[pos] != Unit('\r') && units[pos] != Unit('\n'))
            ++pos;
        onLine(start, pos - start);
        if (pos < size && units[pos] == Unit('\r'))
            ++pos;
        if (pos < size && units[pos] == Unit('\n'))
            ++pos;
    }
}

template <typename Unit> qsizetype CountLineEnds(const Unit* units, qsizetype size)
{
    return std::count_if(units, units + size, [](Unit u) { return u == Unit('\r') || u == Unit('\n'); });
}

bool StartsWith(const char* data, qsizetype size, const char* mark, qsizetype length)
{
    return size >= length && std::memcmp(data, mark, std::size_t(length)) == 0;
}

constexpr const char* Utf8Mark = "\xEF\xBB\xBF";

// QString::fromUtf8 silently drops a mark at the start of what it is given; a
// line is not the start of the text, so its mark is kept as U+FEFF.
QString DecodeUtf8Line(const char* data, qsizetype size)
{
    if (!StartsWith(data, size, Utf8Mark, 3))
        return QString::fromUtf8(data, size);
    return QChar(QChar::ByteOrderMark) + QString::fromUtf8(data + 3, size - 3);
}

// The UTF-16 text after its mark, up to its first U+0000. Code units are kept as
// they are (unpaired surrogates included); a dangling last byte cannot be a
// character and becomes U+FFFD rather than vanish unnoticed.
QString DecodeUtf16(const QByteArray& bytes, bool bigEndian)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + 2;
    const qsizetype byteCount = bytes.size() - 2;
    const qsizetype unitCount = byteCount / 2;
    QString text(unitCount, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < unitCount; ++i) {
        const unsigned hi = bigEndian ? data[2 * i] : data[2 * i + 1];
        const unsigned lo = bigEndian ? data[2 * i + 1] : data[2 * i];
        const auto unit = char16_t((hi << 8) | lo);
        if (unit == 0) {
            text.truncate(i);
            return text;
        }
        out[i] = unit;
    }
    if (byteCount % 2 != 0)
        text.append(QChar::ReplacementCharacter);
    return text;
}

} // namespace

int TStringList::Add(const QString& line)
{
    FItems.push_back(line);
    return Count() - 1;
}

void TStringList::LoadFromFile(const QString& fileName)
{
    // Anything but a regular file is refused before opening it: a folder opens
    // fine on Linux, a FIFO would block and a device may never end.
    if (!QFileInfo(fileName).isFile())
        throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    const QByteArray bytes = file.readAll();
    // A read that broke off must not pass for a shorter file.
    if (file.error() != QFileDevice::NoError)
        throw EStreamError(QStringLiteral("Cannot read file ") + fileName);
    file.close();
    SetText(bytes);
}

void TStringList::LoadFromStream(QIODevice& device)
{
    if (!device.isReadable())
        throw EStreamError(QStringLiteral("Stream read error"));
    const QByteArray bytes = device.readAll();
    if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->error() != QFileDevice::NoError)
        throw EStreamError(QStringLiteral("Stream read error"));
    SetText(bytes);
}

void TStringList::SetText(const QByteArray& bytes)
{
    const bool utf16LE = StartsWith(bytes.constData(), bytes.size(), "\xFF\xFE", 2);
    const bool utf16BE = StartsWith(bytes.constData(), bytes.size(), "\xFE\xFF", 2);
    if (utf16LE || utf16BE) {
        const QString text = DecodeUtf16(bytes, utf16BE);
        const auto* units = reinterpret_cast<const char16_t*>(text.constData());
        Clear();
        FItems.reserve(std::size_t(CountLineEnds(units, text.size()) + 1));
        ForEachLine(units, text.size(),
                    [&](qsizetype start, qsizetype length) { Add(text.sliced(start, length)); });
        return;
    }

    const char* data = bytes.constData();
    qsizetype size = bytes.size();
    if (const void* zero = std::memchr(data, 0, std::size_t(size)))
        size = static_cast<const char*>(zero) - data;
    if (StartsWith(data, size, Utf8Mark, 3)) {
        data += 3;
        size -= 3;
    }
    // CR and LF never occur inside a UTF-8 sequence, so the bytes are cut into
    // lines first and each line is decoded on its own.
    Clear();
    FItems.reserve(std::size_t(CountLineEnds(data, size) + 1));
    ForEachLine(data, size,
                [&](qsizetype start, qsizetype length) { Add(DecodeUtf8Line(data + start, length)); });
}
