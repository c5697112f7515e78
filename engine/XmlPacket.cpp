#include "engine/XmlPacket.h"

#include "core/Errors.h"
#include "engine/PacketSink.h"
#include "engine/PacketRows.h"
#include "engine/PacketValues.h"
#include "store/Utf8.h"
#include "store/RecordStore.h"

#include <QXmlStreamReader>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace XmlPacket {

namespace {

// The field types a packet can name; fixed-length text is a STRING marked fixed.
constexpr std::array PacketTypes = {ftString,   ftSmallint, ftInteger,    ftWord,  ftFloat,
                                    ftCurrency, ftBCD,      ftDate,       ftTime,  ftDateTime,
                                    ftMemo,     ftFmtMemo,  ftWideString, ftFMTBcd};

void PutAscii(TPacketSink& sink, std::string_view text)
{
    sink.Put(text.data(), text.size());
}

void PutNumber(TPacketSink& sink, long long value)
{
    constexpr std::size_t room = 24;
    char* p = sink.Reserve(room);
    const auto r = std::to_chars(p, p + room, value);
    sink.Advance(static_cast<std::size_t>(r.ptr - p));
}

void PutCharRef(TPacketSink& sink, char32_t code)
{
    PutAscii(sink, "&#");
    PutNumber(sink, code);
    sink.Put(';');
}

// Printable ASCII that needs no escaping anywhere.
constexpr bool IsPlain(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
}

// The first code point of a text that XML 1.0 cannot carry (controls other
// than tab, LF and CR; a lone surrogate; U+FFFE, U+FFFF), if any.
std::optional<char32_t> FirstUncarried(QStringView text)
{
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            ++i;
        else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            return c;
    }
    return std::nullopt;
}

// Writes well-formed UTF-8 text as element content or an attribute value.
// Returns the first code point XML 1.0 cannot carry, or nothing when all was
// written.
std::optional<char32_t> PutEscaped(TPacketSink& sink, QByteArrayView utf8, TEncoding encoding, bool attribute)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n;) {
        if (IsPlain(p[i])) {
            qsizetype end = i + 1;
            while (end < n && IsPlain(p[end]))
                ++end;
            sink.Put(utf8.data() + i, static_cast<std::size_t>(end - i));
            i = end;
            continue;
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&':
                PutAscii(sink, "&amp;");
                break;
            case '<':
                PutAscii(sink, "&lt;");
                break;
            case '>':
                PutAscii(sink, "&gt;");
                break;
            case '"':
                if (attribute)
                    PutAscii(sink, "&quot;");
                else
                    sink.Put('"');
                break;
            case '\r':
                PutAscii(sink, "&#13;");
                break;
            // Attribute values have their tabs and line ends normalised to blanks by readers.
            case '\t':
            case '\n':
                if (attribute)
                    PutCharRef(sink, c);
                else
                    sink.Put(static_cast<char>(c));
                break;
            default:
                return c; // a control character
            }
            ++i;
            continue;
        }
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (i + length > n)
            return U'\uFFFD';
        char32_t code = c & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (p[i + k] & 0x3F);
        if (code == 0xFFFE || code == 0xFFFF)
            return code;
        if (encoding == TEncoding::Ascii)
            PutCharRef(sink, code);
        else
            sink.Put(utf8.data() + i, static_cast<std::size_t>(length));
        i += length;
    }
    return std::nullopt;
}

QString CodeName(char32_t code)
{
    return QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')).toUpper();
}

void PutFieldName(TPacketSink& sink, const QString& name, TEncoding encoding)
{
    if (const auto bad = FirstUncarried(name))
        throw EDBClient(
            QStringLiteral("Field name '%1' holds %2, which XML cannot carry; save in the binary form")
                .arg(name, CodeName(*bad)));
    PutEscaped(sink, *Utf8::Encode(name), encoding, true);
}

struct TXmlColumn;
// Writes the canonical text of a non-null value that is not text, at most 64
// bytes, as FormatFieldValue writes it (a test holds them together); returns
// its end. Chosen once per column.
using TPutCell = char* (*)(char*, const TXmlColumn&, std::size_t);

struct TXmlColumn
{
    const TField* Field;
    TColumnView View;
    TPutCell Put; // nullptr for text
};

TPutCell CellWriter(const TField& field)
{
    using C = const TXmlColumn&;
    using PacketValues::DateText, PacketValues::TimeText, PacketValues::MSecsPerDay;
    switch (field.DataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return [](char* o, C c, std::size_t r) {
            return std::to_chars(o, o + 64, c.View.Fixed<std::int32_t>(r)).ptr;
        };
    case ftFloat:
        return
            [](char* o, C c, std::size_t r) { return std::to_chars(o, o + 64, c.View.Fixed<double>(r)).ptr; };
    case ftCurrency:
        return [](char* o, C c, std::size_t r) {
            return PacketValues::DecimalText(o, c.View.Fixed<std::int64_t>(r), 4);
        };
    case ftBCD:
    case ftFMTBcd:
        return [](char* o, C c, std::size_t r) {
            return PacketValues::DecimalText(o, c.View.Fixed<TDecimal::Int>(r), c.Field->Scale());
        };
    case ftDate:
        return [](char* o, C c, std::size_t r) {
            return DateText(o, PacketValues::DayNumberOfJulian(c.View.Fixed<std::int32_t>(r)));
        };
    case ftTime:
        return [](char* o, C c, std::size_t r) { return TimeText(o, c.View.Fixed<std::int32_t>(r)); };
    case ftDateTime:
        return [](char* o, C c, std::size_t r) {
            const qint64 ms = PacketValues::PacketMSecsOfStored(c.View.Fixed<std::int64_t>(r));
            o = DateText(o, ms / MSecsPerDay);
            *o++ = 'T';
            return TimeText(o, static_cast<int>(ms % MSecsPerDay));
        };
    default:
        return nullptr;
    }
}

void PutValue(TPacketSink& sink, const TXmlColumn& column, std::size_t row, TEncoding encoding)
{
    PutAscii(sink, "<v>");
    if (column.Put) {
        char* start = sink.Reserve(64);
        sink.Advance(static_cast<std::size_t>(column.Put(start, column, row) - start));
    } else if (const auto bad = PutEscaped(sink, column.View.Text(row), encoding, false)) {
        throw EDBClient(
            QStringLiteral("Field '%1', row %2 holds %3, which XML cannot carry; save in the binary form")
                .arg(column.Field->FieldName)
                .arg(row + 1)
                .arg(CodeName(*bad)));
    }
    PutAscii(sink, "</v>");
}

// Reads the document token by token; anything but the expected structure is
// refused at once, so nesting never grows and no declaration is ever used.
class TXmlReader
{
public:
    explicit TXmlReader(QIODevice& device) : FXml(&device) {}

    [[noreturn]] void Fail(const QString& why) const
    {
        throw EPacketError(QStringLiteral("The XML data packet is damaged: %1 (line %2, column %3)")
                               .arg(why)
                               .arg(FXml.lineNumber())
                               .arg(FXml.columnNumber()));
    }

    // The next token that is not a comment, a processing instruction or blank text.
    QXmlStreamReader::TokenType Next()
    {
        for (;;) {
            const auto token = FXml.readNext();
            switch (token) {
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                continue;
            case QXmlStreamReader::Characters:
                if (FXml.isWhitespace())
                    continue;
                Fail(QStringLiteral("unexpected text"));
            default:
                Refuse(token);
                return token;
            }
        }
    }

    void Expect(QXmlStreamReader::TokenType token, QStringView name)
    {
        if (Next() != token || !Is(name))
            Fail(QStringLiteral("expected %1%2>")
                     .arg(token == QXmlStreamReader::EndElement ? u"</" : u"<", name));
    }

    bool Is(QStringView name) const { return FXml.name() == name && FXml.namespaceUri().isEmpty(); }

    // The text of a <v> element up to its end tag; valid until the next call.
    QStringView ElementText()
    {
        FText.resize(0);
        for (;;) {
            const auto token = FXml.readNext();
            if (token == QXmlStreamReader::Characters)
                FText.append(FXml.text());
            else if (token == QXmlStreamReader::EndElement)
                return FText;
            else if (token != QXmlStreamReader::Comment && token != QXmlStreamReader::ProcessingInstruction) {
                Refuse(token);
                Fail(QStringLiteral("a value holds an element"));
            }
        }
    }

    QString Attribute(const QString& name) const
    {
        const QXmlStreamAttributes attributes = FXml.attributes();
        if (!attributes.hasAttribute(name))
            Fail(QStringLiteral("attribute '%1' missing").arg(name));
        return attributes.value(name).toString();
    }

    int IntAttribute(const QString& name) const
    {
        const QString text = Attribute(name);
        const QByteArray ascii = text.toLatin1();
        int value = 0;
        const auto r = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
        if (ascii.isEmpty() || r.ec != std::errc() || r.ptr != ascii.constData() + ascii.size() ||
            ascii.startsWith('+'))
            Fail(QStringLiteral("attribute '%1' is not an integer: '%2'").arg(name, text));
        return value;
    }

private:
    void Refuse(QXmlStreamReader::TokenType token) const
    {
        switch (token) {
        case QXmlStreamReader::Invalid:
            Fail(FXml.errorString());
        case QXmlStreamReader::DTD:
            Fail(QStringLiteral("it holds a document type declaration, which data packets never have"));
        case QXmlStreamReader::EntityReference:
            Fail(QStringLiteral("it refers to the entity '%1'").arg(FXml.name()));
        default:
            break;
        }
    }

    QXmlStreamReader FXml;
    QString FText;
};

TField ReadField(TXmlReader& in, int index)
{
    TField field;
    field.Index = index;
    field.FieldName = in.Attribute(QStringLiteral("name"));
    const QString type = in.Attribute(QStringLiteral("type"));
    for (const TFieldType t : PacketTypes)
        if (FieldTypeName(t) == type)
            field.DataType = t;
    if (field.DataType == ftUnknown)
        in.Fail(QStringLiteral("field '%1' has the unknown type '%2'").arg(field.FieldName, type));
    field.Size = in.IntAttribute(QStringLiteral("size"));
    field.Precision = in.IntAttribute(QStringLiteral("precision"));
    const QString fixed = in.Attribute(QStringLiteral("fixed"));
    if (fixed != u"true" && fixed != u"false")
        in.Fail(QStringLiteral("field '%1' has fixed='%2'").arg(field.FieldName, fixed));
    field.FixedChar = fixed == u"true";
    if (field.FixedChar && !field.IsStringType())
        in.Fail(QStringLiteral("field '%1' is marked fixed-length but is no string").arg(field.FieldName));
    in.Expect(QXmlStreamReader::EndElement, u"field");
    return field;
}

// Digits only, into `out`.
bool Digits(const char* p, int n, int& out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        out = out * 10 + (p[i] - '0');
    }
    return true;
}

// Julian day of a canonical "YYYY-MM-DD".
std::optional<std::int32_t> CanonicalDate(const char* p)
{
    int y = 0, m = 0, d = 0;
    if (!Digits(p, 4, y) || p[4] != '-' || !Digits(p + 5, 2, m) || p[7] != '-' || !Digits(p + 8, 2, d))
        return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid() || y < 1)
        return std::nullopt;
    return static_cast<std::int32_t>(date.toJulianDay());
}

// Milliseconds of a canonical "HH:MM:SS" or "HH:MM:SS.zzz" of `n` characters.
std::optional<std::int32_t> CanonicalTime(const char* p, std::size_t n)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    if ((n != 8 && n != 12) || !Digits(p, 2, h) || p[2] != ':' || !Digits(p + 3, 2, m) || p[5] != ':' ||
        !Digits(p + 6, 2, sec) || (n == 12 && (p[8] != '.' || !Digits(p + 9, 3, ms))))
        return std::nullopt;
    if (h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

// Appends a value written in its canonical form (as the writer writes it) to
// its column; false for any other text, which ParseFieldText then takes or
// refuses. Accepts only what ParseFieldText accepts, with the same result.
bool AppendCanonical(TPacketRows& rows, const TField& field, QStringView text)
{
    char ascii[48];
    const auto n = static_cast<std::size_t>(text.size());
    if (n > sizeof ascii)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i].unicode() > 0x7F)
            return false;
        ascii[i] = static_cast<char>(text[i].unicode());
    }
    const char* const end = ascii + n;
    const int f = field.Index;
    switch (field.DataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord: {
        std::int32_t v = 0;
        const auto r = std::from_chars(ascii, end, v);
        if (r.ec != std::errc() || r.ptr != end ||
            (field.DataType == ftSmallint && (v < -32768 || v > 32767)) ||
            (field.DataType == ftWord && (v < 0 || v > 65535)))
            return false;
        rows.AppendFixed(f, v);
        return true;
    }
    case ftFloat: {
        double v = 0;
        const auto r = std::from_chars(ascii, end, v, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
            return false;
        rows.AppendFixed(f, v);
        return true;
    }
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        auto v = TDecimal::FromString(text);
        if (v && v->Scale() != field.Scale())
            v = v->Rescaled(field.Scale());
        if (!v || !PacketValues::DecimalFits(field, v->Unscaled()))
            return false;
        if (field.DataType == ftCurrency)
            rows.AppendFixed(f, static_cast<std::int64_t>(v->Unscaled()));
        else
            rows.AppendFixed(f, v->Unscaled());
        return true;
    }
    case ftDate: {
        const auto day = n == 10 ? CanonicalDate(ascii) : std::nullopt;
        if (day)
            rows.AppendFixed(f, *day);
        return day.has_value();
    }
    case ftTime: {
        const auto ms = CanonicalTime(ascii, n);
        if (ms)
            rows.AppendFixed(f, *ms);
        return ms.has_value();
    }
    case ftDateTime: {
        const auto day = n > 11 && ascii[10] == 'T' ? CanonicalDate(ascii) : std::nullopt;
        const auto ms = day ? CanonicalTime(ascii + 11, n - 11) : std::nullopt;
        if (ms)
            rows.AppendFixed(f, static_cast<std::int64_t>(*day * PacketValues::MSecsPerDay + *ms));
        return ms.has_value();
    }
    default:
        return false;
    }
}

// Reads the text of a <v> element and appends its value to the field's column.
void ReadCell(TXmlReader& in, TPacketRows& rows, const TField& field, int row, std::vector<char>& utf8)
{
    const QStringView text = in.ElementText();
    if (field.IsStringType() || field.IsMemo()) {
        utf8.resize(static_cast<std::size_t>(text.size()) * 3);
        const char* end = Utf8::Encode(text, utf8.data());
        if (end)
            rows.AppendText(field, QByteArrayView(utf8.data(), end), row);
        else
            rows.AppendValue(field, text.toString(), row); // refuses the lone surrogate
        return;
    }
    if (text.isEmpty())
        in.Fail(QStringLiteral("field '%1', row %2 has an empty value").arg(field.FieldName).arg(row + 1));
    if (AppendCanonical(rows, field, text))
        return;
    TValue value;
    try {
        value = ParseFieldText(field, text.toString());
    } catch (const Exception& e) {
        in.Fail(QStringLiteral("row %1: %2").arg(row + 1).arg(e.Message()));
    }
    rows.AppendValue(field, value, row);
}

} // namespace

bool LooksLikeXml(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    return head.startsWith('<');
}

void Write(const std::vector<TField>& fields, const TRecordStore& records, QIODevice& device, TEncoding encoding)
{
    TPacketSink sink(device);
    PutAscii(sink, encoding == TEncoding::Ascii ? "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"
                                                : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    PutAscii(sink, "<datapacket version=\"");
    PutNumber(sink, Version);
    PutAscii(sink, "\">\n <fields>\n");
    for (const TField& field : fields) {
        PutAscii(sink, "  <field name=\"");
        PutFieldName(sink, field.FieldName, encoding);
        PutAscii(sink, "\" type=\"");
        PutAscii(sink, FieldTypeName(field.DataType).toLatin1().toStdString());
        PutAscii(sink, "\" size=\"");
        PutNumber(sink, field.Size);
        PutAscii(sink, "\" precision=\"");
        PutNumber(sink, field.Precision);
        PutAscii(sink, field.FixedChar ? "\" fixed=\"true\"/>\n" : "\" fixed=\"false\"/>\n");
    }
    PutAscii(sink, " </fields>\n <rows>\n");
    std::vector<TXmlColumn> columns;
    for (const TField& field : fields)
        columns.push_back({&field, records.View(field.Index), CellWriter(field)});
    const auto rowCount = static_cast<std::size_t>(records.Count());
    for (std::size_t row = 0; row < rowCount; ++row) {
        PutAscii(sink, "  <row>");
        for (const TXmlColumn& column : columns) {
            if (column.View.IsNull(row))
                PutAscii(sink, "<null/>");
            else
                PutValue(sink, column, row, encoding);
        }
        PutAscii(sink, "</row>\n");
    }
    PutAscii(sink, " </rows>\n</datapacket>\n");
    sink.Flush();
}

void Read(QIODevice& device, TPacketRows& rows)
{
    TXmlReader in(device);
    if (in.Next() != QXmlStreamReader::StartDocument)
        in.Fail(QStringLiteral("no XML declaration"));
    if (in.Next() != QXmlStreamReader::StartElement || !in.Is(u"datapacket"))
        in.Fail(QStringLiteral("the root element is not <datapacket>"));
    const QString version = in.Attribute(QStringLiteral("version"));
    if (version != QString::number(Version))
        throw EPacketError(QStringLiteral("Unsupported XML data packet version %1").arg(version));

    in.Expect(QXmlStreamReader::StartElement, u"fields");
    std::vector<TField> fields;
    for (;;) {
        const auto token = in.Next();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement || !in.Is(u"field"))
            in.Fail(QStringLiteral("expected <field>"));
        fields.push_back(ReadField(in, static_cast<int>(fields.size())));
    }
    if (fields.empty())
        in.Fail(QStringLiteral("it describes no fields"));
    const std::vector<TField>& made = rows.SetFields(fields);
    in.Expect(QXmlStreamReader::StartElement, u"rows");
    const std::size_t fieldCount = made.size();
    std::vector<char> utf8;
    for (int row = 0;; ++row) {
        auto token = in.Next();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement || !in.Is(u"row"))
            in.Fail(QStringLiteral("expected <row>"));
        std::size_t f = 0;
        while ((token = in.Next()) == QXmlStreamReader::StartElement) {
            if (f == fieldCount)
                in.Fail(QStringLiteral("row %1 has more values than there are fields").arg(row + 1));
            if (in.Is(u"v")) {
                ReadCell(in, rows, made[f], row, utf8);
            } else if (in.Is(u"null")) {
                rows.AppendNull(static_cast<int>(f));
                in.Expect(QXmlStreamReader::EndElement, u"null");
            } else {
                in.Fail(QStringLiteral("expected <v> or <null/>"));
            }
            ++f;
        }
        if (f != fieldCount)
            in.Fail(
                QStringLiteral("row %1 has %2 values for %3 fields").arg(row + 1).arg(f).arg(fieldCount));
        rows.EndRow();
    }
    in.Expect(QXmlStreamReader::EndElement, u"datapacket");
    if (in.Next() != QXmlStreamReader::EndDocument)
        in.Fail(QStringLiteral("content after </datapacket>"));
}

} // namespace XmlPacket
