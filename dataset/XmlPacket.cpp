/*
 * Writes a dataset as an XML packet and reads one back. Write sends the field descriptions and
 * then the rows through a TPacketSink, escaping texts itself and formatting other values straight
 * into the sink's buffer. Read pulls tokens from TXmlReader in exactly that order, creates the
 * dataset once the fields are known and appends row by row, so the two functions must be changed
 * together. Text that XML cannot carry makes Write raise, and unexpected structure makes Read
 * raise with the position in the document.
 */
#include "dataset/XmlPacket.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "dataset/PacketSink.h"
#include "dataset/PacketValues.h"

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
    // The longest long long, with its sign, takes 20 characters, so the conversion cannot run out
    // of room.
    constexpr std::size_t room = 24;
    char* p = sink.Reserve(room);
    const auto r = std::to_chars(p, p + room, value);
    sink.Advance(static_cast<std::size_t>(r.ptr - p));
}

void PutCharRef(TPacketSink& sink, char32_t code)
{
    // The reference is decimal: U+20AC is written as &#8364;.
    PutAscii(sink, "&#");
    PutNumber(sink, code);
    sink.Put(';');
}

void PutUtf8(TPacketSink& sink, char32_t code)
{
    // There is no one-byte form here, because PutEscaped handles everything below 0x80 itself.
    // U+20AC takes the second branch and gives the bytes E2 82 AC.
    char* p = sink.Reserve(4);
    std::size_t n;
    if (code < 0x800) {
        p[0] = char(0xC0 | (code >> 6));
        p[1] = char(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        p[0] = char(0xE0 | (code >> 12));
        p[1] = char(0x80 | ((code >> 6) & 0x3F));
        p[2] = char(0x80 | (code & 0x3F));
        n = 3;
    } else {
        p[0] = char(0xF0 | (code >> 18));
        p[1] = char(0x80 | ((code >> 12) & 0x3F));
        p[2] = char(0x80 | ((code >> 6) & 0x3F));
        p[3] = char(0x80 | (code & 0x3F));
        n = 4;
    }
    sink.Advance(n);
}

// Printable ASCII that needs no escaping anywhere.
constexpr bool IsPlain(char16_t c)
{
    // 0x7F counts as plain too, as XML 1.0 allows it.
    return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'>' && c != u'"';
}

// Writes text as element content or an attribute value. Returns the first
// code point XML 1.0 cannot carry (controls other than tab, LF and CR; a lone
// surrogate; U+FFFE, U+FFFF), or nothing when all was written.
std::optional<char32_t> PutEscaped(TPacketSink& sink, QStringView text, TEncoding encoding, bool attribute)
{
    // What precedes a refused code point is already in the sink when this returns, so a caller has
    // to abandon the document, as both callers do by raising.
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (IsPlain(p[i])) {
            // A run of plain characters is copied in one piece, cut at MaxReserve because a single
            // Reserve can ask for no more. A longer run simply continues in the next round.
            qsizetype end = i + 1;
            while (end < n && end - i < qsizetype(TPacketSink::MaxReserve) && IsPlain(p[end]))
                ++end;
            char* out = sink.Reserve(static_cast<std::size_t>(end - i));
            for (qsizetype k = i; k < end; ++k)
                *out++ = static_cast<char>(p[k]);
            sink.Advance(static_cast<std::size_t>(end - i));
            // The loop's own increment then moves on to the character at end.
            i = end - 1;
            continue;
        }
        const char16_t c = p[i];
        if (c < 0x80) {
            switch (c) {
            case u'&':
                PutAscii(sink, "&amp;");
                break;
            case u'<':
                PutAscii(sink, "&lt;");
                break;
            case u'>':
                PutAscii(sink, "&gt;");
                break;
            case u'"':
                // A bare quote would end the attribute, but in element content it is harmless.
                if (attribute)
                    PutAscii(sink, "&quot;");
                else
                    sink.Put('"');
                break;
            case u'\r':
                // A bare carriage return would be read back as a line feed, in content as well as
                // in attributes, so it is written as a reference in both.
                PutAscii(sink, "&#13;");
                break;
            // Attribute values have their tabs and line ends normalised to blanks by readers.
            case u'\t':
            case u'\n':
                if (attribute)
                    PutCharRef(sink, c);
                else
                    sink.Put(static_cast<char>(c));
                break;
            default:
                if (c < 0x20)
                    return c;
                sink.Put(static_cast<char>(c));
            }
            continue;
        }
        char32_t code = c;
        // A valid pair becomes one code point and uses up both units: D83D DE00 is written as
        // U+1F600. A high surrogate at the end of the text or before anything but a low one falls
        // to the next branch and is refused.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            code = QChar::surrogateToUcs4(c, p[++i]);
        else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            return c;
        // The ASCII form stays pure ASCII by writing such characters as references; a reader gets
        // the same text from either encoding.
        if (encoding == TEncoding::Ascii)
            PutCharRef(sink, code);
        else
            PutUtf8(sink, code);
    }
    return std::nullopt;
}

QString CodeName(char32_t code)
{
    // Pads to four hexadecimal digits, so code 1 reads U+0001.
    return QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')).toUpper();
}

void PutFieldName(TPacketSink& sink, const QString& name, TEncoding encoding)
{
    if (const auto bad = PutEscaped(sink, name, encoding, true))
        throw EDBClient(
            QStringLiteral("Field name '%1' holds %2, which XML cannot carry; save in the binary form")
                .arg(name, CodeName(*bad)));
}

// The canonical text of a value that is not text: the same as FormatFieldValue
// writes (a test holds them together), without making a QString of it.
void PutCanonical(TPacketSink& sink, const TField& field, const TValue& value, int row)
{
    // The date, time and decimal helpers get no length limit, so whatever they write must fit in
    // these 64 bytes. Nothing counts as written until Advance, so a helper that raises leaves no
    // half value behind.
    constexpr std::size_t room = 64;
    char* const start = sink.Reserve(room);
    char* end = start;
    switch (field.DataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        end =
            std::to_chars(start, start + room, PacketValues::Integer(field, value, row, INT32_MIN, INT32_MAX))
                .ptr;
        break;
    case ftFloat:
        end = std::to_chars(start, start + room, PacketValues::Float(field, value, row)).ptr;
        break;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        end = PacketValues::DecimalText(start, PacketValues::Decimal(field, value, row));
        break;
    case ftDate:
        end = PacketValues::DateText(start, PacketValues::Date(field, value, row));
        break;
    case ftTime:
        end = PacketValues::TimeText(start, PacketValues::Time(field, value, row));
        break;
    case ftDateTime: {
        const QDateTime& stamp = PacketValues::DateTime(field, value, row);
        // Date and time share the one reservation: the second text starts right after the
        // separator.
        end = PacketValues::DateText(start, stamp.date());
        *end++ = 'T';
        end = PacketValues::TimeText(end, stamp.time());
        break;
    }
    default:
        throw EDBClient(QStringLiteral("Field '%1' has a type no packet can hold").arg(field.FieldName));
    }
    sink.Advance(static_cast<std::size_t>(end - start));
}

void PutValue(TPacketSink& sink, const TField& field, const TValue& value, int row, TEncoding encoding)
{
    PutAscii(sink, "<v>");
    if (field.IsStringType() || field.IsMemo()) {
        // Rows count from 0 in the code and from 1 in messages.
        if (const auto bad = PutEscaped(sink, PacketValues::Text(field, value, row), encoding, false))
            throw EDBClient(
                QStringLiteral("Field '%1', row %2 holds %3, which XML cannot carry; save in the binary form")
                    .arg(field.FieldName)
                    .arg(row + 1)
                    .arg(CodeName(*bad)));
    } else {
        PutCanonical(sink, field, value, row);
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
                // Blank text between elements is only layout. Inside a value it matters, which is
                // why ElementText reads its tokens without this function.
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
        // Consumes one token and accepts nothing in its place; afterwards the reader stands on
        // that tag, so its attributes can be read.
        if (Next() != token || !Is(name))
            Fail(QStringLiteral("expected %1%2>")
                     .arg(token == QXmlStreamReader::EndElement ? u"</" : u"<", name));
    }

    // An element in a namespace does not match, even if its local name does.
    bool Is(QStringView name) const { return FXml.name() == name && FXml.namespaceUri().isEmpty(); }

    // The text of a <v> element up to its end tag.
    QString ElementText()
    {
        // Text may arrive in several pieces, for example around a comment: ab<!--x-->cd gives
        // abcd. Blanks are kept, since they belong to the value.
        QString text;
        for (;;) {
            const auto token = FXml.readNext();
            if (token == QXmlStreamReader::Characters)
                text += FXml.text();
            else if (token == QXmlStreamReader::EndElement)
                return text.isNull() ? QStringLiteral("") : text;
            else if (token != QXmlStreamReader::Comment && token != QXmlStreamReader::ProcessingInstruction) {
                // Broken XML is reported with the parser's own message; what passes this check is
                // refused as a nested element.
                Refuse(token);
                Fail(QStringLiteral("a value holds an element"));
            }
        }
    }

    QString Attribute(const QString& name) const
    {
        // Works while the reader stands on a start tag, so attributes must be read before the next
        // token is.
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
        // The whole text has to be one number in the range of int: 12x stops before its end,
        // 99999999999 is out of range, and a leading blank does not parse. A minus sign is
        // accepted.
        if (ascii.isEmpty() || r.ec != std::errc() || r.ptr != ascii.constData() + ascii.size() ||
            ascii.startsWith('+'))
            Fail(QStringLiteral("attribute '%1' is not an integer: '%2'").arg(name, text));
        return value;
    }

private:
    void Refuse(QXmlStreamReader::TokenType token) const
    {
        // Fail does not return, so no case runs on into the next.
        switch (token) {
        case QXmlStreamReader::Invalid:
            Fail(FXml.errorString());
        // Stopping at the declaration means that no entity it defines is ever expanded.
        case QXmlStreamReader::DTD:
            Fail(QStringLiteral("it holds a document type declaration, which data packets never have"));
        case QXmlStreamReader::EntityReference:
            Fail(QStringLiteral("it refers to the entity '%1'").arg(FXml.name()));
        default:
            break;
        }
    }

    QXmlStreamReader FXml;
};

TField ReadField(TXmlReader& in, int index)
{
    // Expects the reader on the <field> start tag and leaves it on the matching end tag, which the
    // field loop in Read relies on.
    TField field;
    field.Index = index;
    field.FieldName = in.Attribute(QStringLiteral("name"));
    const QString type = in.Attribute(QStringLiteral("type"));
    for (const TFieldType t : PacketTypes)
        if (FieldTypeName(t) == type)
            field.DataType = t;
    // No name in PacketTypes matched, so the type was never set.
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

TValue ReadValue(TXmlReader& in, const TField& field, int row)
{
    // Leaves the reader on the </v> tag. Text is returned as it stands, so an empty element is an
    // empty text; a null has its own element.
    QString text = in.ElementText();
    if (field.IsStringType() || field.IsMemo())
        return text;
    // A number or date has no empty form.
    if (text.isEmpty())
        in.Fail(QStringLiteral("field '%1', row %2 has an empty value").arg(field.FieldName).arg(row + 1));
    try {
        return ParseFieldText(field, text);
    } catch (const Exception& e) {
        // Turns a conversion failure into a packet error that carries the line and column.
        in.Fail(QStringLiteral("row %1: %2").arg(row + 1).arg(e.Message()));
    }
}

} // namespace

bool LooksLikeXml(QByteArrayView head)
{
    // A UTF-8 byte order mark may come first: EF BB BF 3C is accepted. Leading blanks are not
    // skipped, and an empty head is not XML.
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    return head.startsWith('<');
}

void Write(const TClientDataSet& dataSet, QIODevice& device, TEncoding encoding)
{
    // When a name or value is refused midway, the exception leaves the document without its
    // closing tags; the caller must discard what the device has received.
    TPacketSink sink(device);
    PutAscii(sink, encoding == TEncoding::Ascii ? "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"
                                                : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    PutAscii(sink, "<datapacket version=\"");
    PutNumber(sink, Version);
    PutAscii(sink, "\">\n <fields>\n");
    const int fieldCount = dataSet.FieldCount();
    for (int f = 0; f < fieldCount; ++f) {
        const TField& field = dataSet.Fields(f);
        PutAscii(sink, "  <field name=\"");
        PutFieldName(sink, field.FieldName, encoding);
        PutAscii(sink, "\" type=\"");
        // The temporary string lives until the call ends, which is as long as the view on it is
        // used.
        PutAscii(sink, FieldTypeName(field.DataType).toLatin1().toStdString());
        PutAscii(sink, "\" size=\"");
        PutNumber(sink, field.Size);
        PutAscii(sink, "\" precision=\"");
        PutNumber(sink, field.Precision);
        PutAscii(sink, field.FixedChar ? "\" fixed=\"true\"/>\n" : "\" fixed=\"false\"/>\n");
    }
    PutAscii(sink, " </fields>\n <rows>\n");
    const int rowCount = dataSet.RecordCount();
    for (int row = 0; row < rowCount; ++row) {
        PutAscii(sink, "  <row>");
        for (int f = 0; f < fieldCount; ++f) {
            // A row holding the integer 7 and a null becomes <row><v>7</v><null/></row>. A null
            // needs its own element, or it would read back as an empty text.
            const TValue value = dataSet.Cell(row, f);
            if (IsNull(value))
                PutAscii(sink, "<null/>");
            else
                PutValue(sink, dataSet.Fields(f), value, row, encoding);
        }
        PutAscii(sink, "</row>\n");
    }
    PutAscii(sink, " </rows>\n</datapacket>\n");
    // Hands on what the sink still holds; without it the end of the document could be lost.
    sink.Flush();
}

void Read(QIODevice& device, TClientDataSet& dataSet)
{
    TXmlReader in(device);
    if (in.Next() != QXmlStreamReader::StartDocument)
        in.Fail(QStringLiteral("no XML declaration"));
    if (in.Next() != QXmlStreamReader::StartElement || !in.Is(u"datapacket"))
        in.Fail(QStringLiteral("the root element is not <datapacket>"));
    const QString version = in.Attribute(QStringLiteral("version"));
    // Compared as text, so a version with a leading zero or a blank is refused too.
    if (version != QString::number(Version))
        throw EPacketError(QStringLiteral("Unsupported XML data packet version %1").arg(version));

    in.Expect(QXmlStreamReader::StartElement, u"fields");
    std::vector<TField> fields;
    for (;;) {
        const auto token = in.Next();
        // ReadField consumes the end tag of its own field, so an end tag seen here closes
        // <fields>.
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement || !in.Is(u"field"))
            in.Fail(QStringLiteral("expected <field>"));
        fields.push_back(ReadField(in, static_cast<int>(fields.size())));
    }
    if (fields.empty())
        in.Fail(QStringLiteral("it describes no fields"));
    // The fields must exist before rows can be appended. If a later row turns out damaged, this
    // function does not undo the creation or the rows added before.
    PacketValues::Create(dataSet, fields);

    in.Expect(QXmlStreamReader::StartElement, u"rows");
    const std::size_t fieldCount = fields.size();
    // Reused for all rows. No value of an earlier row can slip through, because a row must fill
    // every slot before it is appended.
    std::vector<TValue> values(fieldCount);
    for (int row = 0;; ++row) {
        auto token = in.Next();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement || !in.Is(u"row"))
            in.Fail(QStringLiteral("expected <row>"));
        std::size_t f = 0;
        while ((token = in.Next()) == QXmlStreamReader::StartElement) {
            // Checked before the slot is used, since values has no room beyond fieldCount.
            if (f == fieldCount)
                in.Fail(QStringLiteral("row %1 has more values than there are fields").arg(row + 1));
            if (in.Is(u"v")) {
                values[f] = ReadValue(in, fields[f], row);
            } else if (in.Is(u"null")) {
                values[f] = std::monostate{};
                // ReadValue has already consumed its end tag, but <null/> still has one to read,
                // and it must hold nothing.
                in.Expect(QXmlStreamReader::EndElement, u"null");
            } else {
                in.Fail(QStringLiteral("expected <v> or <null/>"));
            }
            ++f;
        }
        // The loop ended on </row>; a short row is refused rather than filled up with nulls.
        if (f != fieldCount)
            in.Fail(QStringLiteral("row %1 has %2 values for %3 fields").arg(row + 1).arg(f).arg(fieldCount));
        PacketValues::Append(dataSet, values, row);
    }
    in.Expect(QXmlStreamReader::EndElement, u"datapacket");
    // Reading on to the end of the document also catches damage after the root element.
    if (in.Next() != QXmlStreamReader::EndDocument)
        in.Fail(QStringLiteral("content after </datapacket>"));
}

} // namespace XmlPacket
