#include "engine/XmlPacket.h"

#include "core/Errors.h"
#include "engine/PacketSink.h"
#include "engine/PacketRows.h"
#include "store/Utf8.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"

#include <QXmlStreamReader>
#include <array>
#include <charconv>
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

struct TXmlColumn
{
    const TField* Field;
    const TFieldKind* Kind;
    TColumnView View;
};

void PutValue(TPacketSink& sink, const TXmlColumn& column, std::size_t row, TEncoding encoding)
{
    PutAscii(sink, "<v>");
    if (!column.Kind->IsText()) {
        char* start = sink.Reserve(TFieldKind::MaxText);
        char* end = column.Kind->Text(*column.Field, column.View.Stored(row, column.Kind->Form()), start);
        sink.Advance(static_cast<std::size_t>(end - start));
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

// Reads the text of a <v> element and appends its value to the field's column.
void ReadCell(TXmlReader& in, TPacketRows& rows, const TField& field, int row, std::vector<char>& utf8)
{
    const QStringView text = in.ElementText();
    const TFieldKind& kind = FieldKind(field.DataType);
    if (kind.IsText()) {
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
    TStored stored;
    if (kind.Parse(field, text, stored) == TFit::Fits)
        return rows.AppendStored(field, stored, row);
    // The dataset's own refusal.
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
        columns.push_back({&field, &FieldKind(field.DataType), records.View(field.Index)});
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
