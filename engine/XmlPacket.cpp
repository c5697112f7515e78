#include "engine/XmlPacket.h"

#include "core/Errors.h"
#include "core/SysUtils.h"
#include "engine/PacketSink.h"
#include "engine/PacketRows.h"
#include "store/Utf8.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "store/RowAppender.h"

#include <QIODevice>
#include <QStringDecoder>
#include <expat.h>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <charconv>
#include <optional>
#include <string_view>

namespace XmlPacket {

namespace {

// The field types a packet can name, those a field holds; fixed-length text is
// a STRING marked fixed.
constexpr std::size_t PacketTypeCount = [] {
    std::size_t n = 0;
    for (const TFieldTypeInfo& info : FieldTypes)
        n += IsHeldFieldType(info.Type);
    return n;
}();
constexpr std::array<TFieldType, PacketTypeCount> PacketTypes = [] {
    std::array<TFieldType, PacketTypeCount> types{};
    std::size_t n = 0;
    for (const TFieldTypeInfo& info : FieldTypes)
        if (IsHeldFieldType(info.Type))
            types[n++] = info.Type;
    return types;
}();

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
        char* end = column.Kind->Text(*column.Field, column.View.Stored(row), start);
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

// The namespace of a validator's attributes (xsi:noNamespaceSchemaLocation).
constexpr const char* SchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

constexpr bool IsXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One field of the rows: its values go through the appender.
struct TCellPlan
{
    const TField* Field;
    bool Text;
};

// Reads the document with expat, fed a piece at a time from the device, as a
// state machine over the one structure a packet has: anything else is refused
// at once, so nesting never grows. A document type declaration stops the
// parser at its start, so no entity is ever declared or expanded.
class TXmlReader
{
public:
    TXmlReader(QIODevice& device, TPacketRows& rows) : FDevice(device), FRows(rows)
    {
        FParser = XML_ParserCreate(nullptr);
        if (!FParser)
            throw std::bad_alloc();
        XML_SetUserData(FParser, this);
        XML_SetElementHandler(FParser, &TXmlReader::OnStart, &TXmlReader::OnEnd);
        XML_SetCharacterDataHandler(FParser, &TXmlReader::OnText);
        XML_SetStartCdataSectionHandler(FParser, &TXmlReader::OnCdata);
        XML_SetStartDoctypeDeclHandler(FParser, &TXmlReader::OnDoctype);
        XML_SetXmlDeclHandler(FParser, &TXmlReader::OnXmlDecl);
        XML_SetSkippedEntityHandler(FParser, &TXmlReader::OnSkippedEntity);
        XML_SetUnknownEncodingHandler(FParser, &TXmlReader::OnUnknownEncoding, nullptr);
        XML_SetParamEntityParsing(FParser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~TXmlReader() { XML_ParserFree(FParser); }
    TXmlReader(const TXmlReader&) = delete;
    TXmlReader& operator=(const TXmlReader&) = delete;

    void Run()
    {
        char head[3];
        FByteOrderMark = FDevice.peek(head, 3) == 3 && QByteArrayView(head, 3) == "\xEF\xBB\xBF";
        for (;;) {
            void* buffer = XML_GetBuffer(FParser, Piece);
            if (!buffer)
                throw std::bad_alloc();
            const qint64 got = std::max<qint64>(FDevice.read(static_cast<char*>(buffer), Piece), 0);
            const bool last = got == 0;
            FBufferKnown = false;
            if (XML_ParseBuffer(FParser, static_cast<int>(got), last) != XML_STATUS_OK) {
                if (FError)
                    std::rethrow_exception(FError);
                Fail(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(FParser))));
            }
            FFed += got;
            // Expat scans a token it has not seen the end of again with each
            // piece: a long one would cost its length squared.
            const XML_Index unparsed = XML_GetCurrentByteIndex(FParser);
            if (unparsed >= 0 && FFed - unparsed > MaxMarkup)
                Fail(QStringLiteral("a tag, comment or processing instruction runs past %1 MiB")
                         .arg(MaxMarkup / (1024 * 1024)));
            // The next piece may move expat's buffer under a value read so far.
            if (FState == TState::Value)
                OwnValue();
            if (last)
                break;
        }
        if (FState != TState::Epilog) // expat has refused a document cut short already
            Fail(QStringLiteral("it ends too soon"));
    }

private:
    static constexpr int Piece = 128 * 1024;
    // The longest markup read (a text value is never held to it): no packet's
    // comes near.
    static constexpr qint64 MaxMarkup = 1024 * 1024;
    // Rows read before the store makes room for the rest as they foretell.
    static constexpr int ForeseeAfter = 4096;

    // The rows to come, as far as the bytes read so far and the file's size tell.
    void Foresee()
    {
        const qint64 at = XML_GetCurrentByteIndex(FParser);
        if (FDevice.isSequential() || at <= 0 || FDevice.size() <= at)
            return;
        FRows.Foresee(static_cast<std::size_t>(static_cast<double>(FRow) *
                                                       static_cast<double>(FDevice.size()) / static_cast<double>(at)));
    }

    enum class TState : std::uint8_t { Prolog, Root, Fields, Field, BeforeRows, Rows, Row, Value, Null, AfterRows, Epilog };

    [[noreturn]] void Fail(const QString& why) const
    {
        throw EPacketError(QStringLiteral("The XML data packet is damaged: %1 (line %2, column %3)")
                               .arg(why)
                               .arg(XML_GetCurrentLineNumber(FParser))
                               .arg(XML_GetCurrentColumnNumber(FParser) + 1));
    }

    // Exceptions must not cross expat's frames: the first one stops the parser
    // and is raised again once it has returned.
    template <typename F> static void Guard(void* self, F&& f)
    {
        auto* reader = static_cast<TXmlReader*>(self);
        if (reader->FError)
            return;
        try {
            f(*reader);
        } catch (...) {
            reader->FError = std::current_exception();
            XML_StopParser(reader->FParser, XML_FALSE);
        }
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        Guard(self, [&](TXmlReader& r) {
            ++r.FDepth;
            r.Start(name, attributes);
        });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*)
    {
        Guard(self, [&](TXmlReader& r) {
            r.End();
            while (!r.FInstancePrefixes.empty() && r.FInstancePrefixes.back().first == r.FDepth)
                r.FInstancePrefixes.pop_back();
            --r.FDepth;
        });
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length)
    {
        Guard(self, [&](TXmlReader& r) { r.Text(text, static_cast<std::size_t>(length)); });
    }
    static void XMLCALL OnCdata(void* self)
    {
        Guard(self, [](TXmlReader& r) {
            // The schema takes no CDATA section where only elements go, not even of blanks.
            if (r.FState != TState::Value)
                r.Fail(QStringLiteral("unexpected text"));
        });
    }
    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        Guard(self, [](TXmlReader& r) {
            r.Fail(QStringLiteral("it holds a document type declaration, which data packets never have"));
        });
    }
    // Expat takes any version number; a packet is XML 1.0, as it always was read.
    // After a UTF-8 byte order mark expat would switch to a declared single-byte
    // encoding and read every UTF-8 sequence as two or three other letters.
    static void XMLCALL OnXmlDecl(void* self, const XML_Char* version, const XML_Char* encoding, int)
    {
        Guard(self, [&](TXmlReader& r) {
            if (version && std::strcmp(version, "1.0") != 0)
                r.Fail(QStringLiteral("it declares XML version '%1', not 1.0")
                           .arg(MessageValue(QString::fromUtf8(version))));
            if (r.FByteOrderMark && encoding && QByteArrayView(encoding).compare("UTF-8", Qt::CaseInsensitive) != 0)
                r.Fail(QStringLiteral("it starts with a UTF-8 byte order mark but declares the encoding '%1'")
                           .arg(MessageValue(QString::fromUtf8(encoding))));
        });
    }
    static void XMLCALL OnSkippedEntity(void* self, const XML_Char* name, int)
    {
        Guard(self, [&](TXmlReader& r) {
            r.Fail(QStringLiteral("it refers to the entity '%1'").arg(QString::fromUtf8(name)));
        });
    }
    // Other single-byte encodings that keep ASCII, as Qt's converters know them.
    static int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
    {
        QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
        if (!decoder.isValid())
            return XML_STATUS_ERROR;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString c = decoder.decode(QByteArrayView(&byte, 1));
            if (b < 0x80 && (c.size() != 1 || c[0].unicode() != b))
                return XML_STATUS_ERROR;
            info->map[b] = c.size() == 1 && c[0] != QChar::ReplacementCharacter && !c[0].isSurrogate()
                               ? c[0].unicode()
                               : -1;
        }
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }

    // An element's local name when it is in no namespace; "" otherwise, which nothing matches.
    static const XML_Char* Name(const XML_Char* name, const XML_Char** attributes)
    {
        for (const XML_Char** a = attributes; *a; a += 2)
            if (std::strncmp(a[0], "xmlns", 5) == 0 && (a[0][5] == '\0') && a[1][0] != '\0')
                return "";
        return name;
    }

    // Compares up to the first difference: no length to count first.
    static bool Is(const XML_Char* name, const char* want)
    {
        while (*want != '\0' && *name == *want) {
            ++name;
            ++want;
        }
        return *name == *want;
    }

    void Text(const XML_Char* text, std::size_t size)
    {
        if (FState == TState::Value) {
            // Most values come in one piece, in expat's buffer: read where they lie.
            if (FValue.empty() && !FValueOwned && InBuffer(text, size)) {
                FValue = std::string_view(text, size);
                return;
            }
            OwnValue();
            FText.append(text, size);
            FValue = FText;
            return;
        }
        // <field> and <null> are empty; blanks go between the other elements.
        if (FState == TState::Field || FState == TState::Null)
            Fail(QStringLiteral("unexpected text"));
        for (std::size_t i = 0; i < size; ++i)
            if (!IsXmlBlank(text[i]))
                Fail(QStringLiteral("unexpected text"));
    }

    // Whether bytes lie in expat's buffer, where they stay until this piece is parsed.
    bool InBuffer(const char* text, std::size_t size)
    {
        if (!FBufferKnown) {
            int offset = 0;
            int length = 0;
            const char* base = XML_GetInputContext(FParser, &offset, &length);
            FBufferBegin = reinterpret_cast<std::uintptr_t>(base);
            FBufferEnd = base ? FBufferBegin + static_cast<std::size_t>(length) : 0;
            FBufferKnown = true;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(text);
        return at >= FBufferBegin && at <= FBufferEnd && size <= FBufferEnd - at;
    }

    // Copies a value read in place so far, to go on with or to keep past this piece.
    void OwnValue()
    {
        if (FValueOwned)
            return;
        FText.assign(FValue);
        FValue = FText;
        FValueOwned = true;
    }

    // Refuses an attribute not in `allowed`, as the schema does. Namespace
    // declarations are no attributes to it, nor are a validator's hints where
    // to find the schema, which it takes on any element.
    void CheckAttributes(const XML_Char* element, const XML_Char** attributes,
                         std::initializer_list<const char*> allowed)
    {
        for (const XML_Char** a = attributes; *a; a += 2)
            if (std::strncmp(a[0], "xmlns:", 6) == 0 && std::strcmp(a[1], SchemaInstance) == 0)
                FInstancePrefixes.emplace_back(FDepth, std::string(a[0] + 6));
        for (const XML_Char** a = attributes; *a; a += 2) {
            if (std::strncmp(a[0], "xmlns", 5) == 0 && (a[0][5] == '\0' || a[0][5] == ':'))
                continue;
            if (IsSchemaHint(a[0]))
                continue;
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* n) { return Is(a[0], n); }))
                Fail(QStringLiteral("<%1> has the unknown attribute '%2'")
                         .arg(QString::fromUtf8(element), MessageValue(Utf8::Decode(QByteArrayView(a[0])))));
        }
    }

    // xsi:noNamespaceSchemaLocation or xsi:schemaLocation, its prefix bound
    // to the schema instance namespace.
    bool IsSchemaHint(std::string_view name) const
    {
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos)
            return false;
        const std::string_view local = name.substr(colon + 1);
        if (local != "noNamespaceSchemaLocation" && local != "schemaLocation")
            return false;
        const std::string_view prefix = name.substr(0, colon);
        return std::any_of(FInstancePrefixes.begin(), FInstancePrefixes.end(),
                           [&](const auto& bound) { return bound.second == prefix; });
    }

    // An attribute of a type the schema collapses (a token, an integer):
    // the blanks at its ends do not count.
    static std::string_view Collapsed(std::string_view value)
    {
        while (!value.empty() && IsXmlBlank(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && IsXmlBlank(value.back()))
            value.remove_suffix(1);
        return value;
    }

    static const XML_Char* Find(const XML_Char** attributes, const char* name)
    {
        for (const XML_Char** a = attributes; *a; a += 2)
            if (std::strcmp(a[0], name) == 0)
                return a[1];
        return nullptr;
    }

    QString Attribute(const XML_Char** attributes, const char* name) const
    {
        const XML_Char* value = Find(attributes, name);
        if (!value)
            Fail(QStringLiteral("attribute '%1' missing").arg(QLatin1String(name)));
        return Utf8::Decode(QByteArrayView(value));
    }

    int IntAttribute(const XML_Char** attributes, const char* name) const
    {
        const QString text = Attribute(attributes, name);
        const std::string_view digits = Collapsed(Find(attributes, name));
        int value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
            digits.front() == '+')
            Fail(QStringLiteral("attribute '%1' is not an integer: '%2'").arg(QLatin1String(name), text));
        return value;
    }

    TField ReadField(const XML_Char** attributes, int index) const
    {
        TField field;
        field.Index = index;
        field.FieldName = Attribute(attributes, "name");
        const QString type = Attribute(attributes, "type");
        for (const TFieldType t : PacketTypes)
            if (FieldTypeName(t) == type)
                field.DataType = t;
        if (field.DataType == ftUnknown)
            Fail(QStringLiteral("field '%1' has the unknown type '%2'").arg(field.FieldName, type));
        field.Size = IntAttribute(attributes, "size");
        field.Precision = IntAttribute(attributes, "precision");
        const QString fixed = Attribute(attributes, "fixed");
        if (fixed != u"true" && fixed != u"false")
            Fail(QStringLiteral("field '%1' has fixed='%2'").arg(field.FieldName, fixed));
        field.FixedChar = fixed == u"true";
        if (field.FixedChar && !field.IsStringType())
            Fail(QStringLiteral("field '%1' is marked fixed-length but is no string").arg(field.FieldName));
        return field;
    }

    void Start(const XML_Char* rawName, const XML_Char** attributes)
    {
        const XML_Char* name = Name(rawName, attributes);
        // A row's value or null, by far the most common, before the other states.
        if (FState == TState::Row) {
            if (FField == FPlans.size())
                Fail(QStringLiteral("row %1 has more values than there are fields").arg(FRow + 1));
            if (Is(name, "v")) {
                FValue = {};
                FValueOwned = false;
                FState = TState::Value;
            } else if (Is(name, "null")) {
                FRows.Appender().AppendNull(static_cast<int>(FField));
                FState = TState::Null;
            } else {
                Fail(QStringLiteral("expected <v> or <null/>"));
            }
            if (*attributes)
                CheckAttributes(name, attributes, {});
            return;
        }
        switch (FState) {
        case TState::Row: // above
            return;
        case TState::Rows:
            if (!Is(name, "row"))
                Fail(QStringLiteral("expected <row>"));
            if (*attributes)
                CheckAttributes(name, attributes, {});
            FField = 0;
            FState = TState::Row;
            return;
        case TState::Prolog: {
            if (!Is(name, "datapacket"))
                Fail(QStringLiteral("the root element is not <datapacket>"));
            CheckAttributes(name, attributes, {"version"});
            const QString version = Attribute(attributes, "version");
            if (Collapsed(Find(attributes, "version")) != std::to_string(Version))
                throw EPacketError(QStringLiteral("Unsupported XML data packet version %1").arg(version));
            FState = TState::Root;
            return;
        }
        case TState::Root:
            if (!Is(name, "fields"))
                Fail(QStringLiteral("expected <fields>"));
            CheckAttributes(name, attributes, {});
            FState = TState::Fields;
            return;
        case TState::Fields:
            if (!Is(name, "field"))
                Fail(QStringLiteral("expected <field>"));
            CheckAttributes(name, attributes, {"name", "type", "size", "precision", "fixed"});
            FFields.push_back(ReadField(attributes, static_cast<int>(FFields.size())));
            FState = TState::Field;
            return;
        case TState::BeforeRows:
            if (!Is(name, "rows"))
                Fail(QStringLiteral("expected <rows>"));
            CheckAttributes(name, attributes, {});
            FState = TState::Rows;
            return;
        case TState::Value:
            Fail(QStringLiteral("a value holds an element"));
        case TState::Field:
            Fail(QStringLiteral("expected </field>"));
        case TState::Null:
            Fail(QStringLiteral("expected </null>"));
        case TState::AfterRows:
        case TState::Epilog:
            Fail(QStringLiteral("expected </datapacket>"));
        }
    }

    void End()
    {
        // The end of a value, by far the most common, before the other states.
        if (FState == TState::Value) {
            ReadCell(FPlans[FField]);
            ++FField;
            FState = TState::Row;
            return;
        }
        switch (FState) {
        case TState::Value: // above
            return;
        case TState::Null:
            ++FField;
            FState = TState::Row;
            return;
        case TState::Row:
            if (FField != FPlans.size())
                Fail(QStringLiteral("row %1 has %2 values for %3 fields").arg(FRow + 1).arg(FField).arg(FPlans.size()));
            FRows.EndRow();
            ++FRow;
            if (FRow == ForeseeAfter)
                Foresee();
            FState = TState::Rows;
            return;
        case TState::Rows:
            FState = TState::AfterRows;
            return;
        case TState::Field:
            FState = TState::Fields;
            return;
        case TState::Fields: {
            if (FFields.empty())
                Fail(QStringLiteral("it describes no fields"));
            const std::vector<TField>& made = FRows.SetFields(FFields);
            for (const TField& field : made)
                FPlans.push_back({&field, FieldKind(field.DataType).IsText()});
            FState = TState::BeforeRows;
            return;
        }
        case TState::Root:
            Fail(QStringLiteral("expected <fields>"));
        case TState::BeforeRows:
            Fail(QStringLiteral("expected <rows>"));
        case TState::AfterRows:
            FState = TState::Epilog;
            return;
        case TState::Prolog:
        case TState::Epilog:
            Fail(QStringLiteral("content after </datapacket>"));
        }
    }

    // The text of a <v> element, handed to the appender.
    void ReadCell(const TCellPlan& plan)
    {
        const TField& field = *plan.Field;
        const std::string_view text = FValue;
        TRowAppender& to = FRows.Appender();
        if (plan.Text) {
            if (auto refusal = to.AppendText(field.Index, QByteArrayView(text)))
                FRows.Refused(*refusal);
            return;
        }
        if (text.empty())
            Fail(QStringLiteral("field '%1', row %2 has an empty value").arg(field.FieldName).arg(FRow + 1));
        if (auto refusal = to.AppendTyped(field.Index, text))
            Fail(QStringLiteral("row %1: %2").arg(FRow + 1).arg(RefusalText(*refusal, field)));
    }

    QIODevice& FDevice;
    TPacketRows& FRows;
    XML_Parser FParser = nullptr;
    qint64 FFed = 0; // bytes given to expat
    std::exception_ptr FError;
    bool FByteOrderMark = false;
    TState FState = TState::Prolog;
    int FDepth = 0; // of the element being read
    // Prefixes bound to the schema instance namespace, each with the depth of
    // the element that binds it.
    std::vector<std::pair<int, std::string>> FInstancePrefixes;
    std::vector<TField> FFields;
    std::vector<TCellPlan> FPlans;
    std::size_t FField = 0;
    int FRow = 0;
    // The text of the value being read: in expat's buffer, or gathered in FText.
    std::string_view FValue;
    bool FValueOwned = false;
    std::string FText;
    // Expat's buffer during the current piece, once asked for.
    bool FBufferKnown = false;
    std::uintptr_t FBufferBegin = 0;
    std::uintptr_t FBufferEnd = 0;
};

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
    TXmlReader(device, rows).Run();
}

} // namespace XmlPacket
