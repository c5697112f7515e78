#include "core/StringList.h"

#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>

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

// The UTF-16 text after its mark, up to its first U+0000. An unpaired
// surrogate becomes U+FFFD, as invalid UTF-8 does: no save could carry it. A
// dangling last byte cannot be a character and becomes U+FFFD rather than
// vanish unnoticed.
QString DecodeUtf16(const QByteArray& bytes, bool bigEndian)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + 2;
    const qsizetype byteCount = bytes.size() - 2;
    qsizetype unitCount = byteCount / 2;
    QString text(unitCount, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < unitCount; ++i) {
        const unsigned hi = bigEndian ? data[2 * i] : data[2 * i + 1];
        const unsigned lo = bigEndian ? data[2 * i + 1] : data[2 * i];
        out[i] = char16_t((hi << 8) | lo);
        if (out[i] == 0) {
            unitCount = i;
            break;
        }
    }
    for (qsizetype i = 0; i < unitCount; ++i) {
        if (QChar::isHighSurrogate(out[i]) && i + 1 < unitCount && QChar::isLowSurrogate(out[i + 1]))
            ++i;
        else if (QChar::isSurrogate(out[i]))
            out[i] = QChar::ReplacementCharacter;
    }
    if (unitCount < text.size()) {
        text.truncate(unitCount);
        return text;
    }
    if (byteCount % 2 != 0)
        text.append(QChar::ReplacementCharacter);
    return text;
}

} // namespace

int TStringList::Add(const QString& line)
{
    FStarts.push_back(FText.size());
    // Into the room SetText made; else a first line is shared, not copied (a
    // one-line file is then held once).
    if (FText.isEmpty() && FText.capacity() < line.size())
        FText = line;
    else
        FText.append(line);
    return Count() - 1;
}

QString TStringList::Strings(int index) const
{
    const auto i = static_cast<std::size_t>(index);
    const qsizetype start = FStarts.at(i);
    const qsizetype end = i + 1 < FStarts.size() ? FStarts[i + 1] : FText.size();
    if (start == 0 && end == FText.size())
        return FText;
    return FText.sliced(start, end - start);
}

void TStringList::Clear()
{
    FText.clear();
    FStarts.clear();
}

void TStringList::Reserve(qsizetype units, qsizetype lines)
{
    FText.reserve(FText.size() + units);
    FStarts.reserve(FStarts.size() + static_cast<std::size_t>(lines));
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
        // One line needs no room: it is shared with the decoded text.
        if (const qsizetype ends = CountLineEnds(units, text.size()); ends > 0)
            Reserve(text.size() - ends, ends + 1);
        ForEachLine(units, text.size(), [&](qsizetype start, qsizetype length) {
            Add(length == text.size() ? text : text.sliced(start, length));
        });
        return;
    }

    const char* data = bytes.constData();
    qsizetype size = bytes.size();
    if (const void* zero = std::memchr(data, 0, std::size_t(size)))
        size = static_cast<const char*>(zero) - data;
    const bool utf8Mark = StartsWith(data, size, Utf8Mark, 3);
    if (utf8Mark) {
        data += 3;
        size -= 3;
    }
    // A text that is not UTF-8 throughout was written in an 8-bit code page;
    // Windows-1252 is the one such schemas are written in. A mark says UTF-8
    // whatever follows it.
    std::optional<QStringDecoder> codePage;
    if (!utf8Mark && !QByteArrayView(data, size).isValidUtf8()) {
        codePage.emplace("windows-1252");
        if (!codePage->isValid())
            throw EStreamError(QStringLiteral("Cannot decode Windows-1252 text: Qt lacks its converter"));
    }
    // CR and LF never occur inside a UTF-8 sequence, so the bytes are cut into
    // lines first and each line is decoded on its own. No line decodes to more
    // characters than it has bytes.
    Clear();
    if (const qsizetype ends = CountLineEnds(data, size); ends > 0)
        Reserve(size - ends, ends + 1);
    ForEachLine(data, size, [&](qsizetype start, qsizetype length) {
        if (codePage)
            Add(codePage->decode(QByteArrayView(data + start, length)));
        else
            Add(DecodeUtf8Line(data + start, length));
    });
}
