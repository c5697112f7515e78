/*
 * Writes a dataset as a little-endian binary packet and reads it back. The packet is a header, the
 * field descriptions, then for each row a null bitmap followed by the values that are not null,
 * and last a CRC-32 of everything before it. Write puts it all through one TPacketSink; Read takes
 * it through one TByteReader, which sums the bytes as they are consumed. PutValue and ReadValue
 * are mirror images, as are the field loop in Write and ReadField, so a change to one side needs
 * the same change to the other. Read checks counts and ranges before it uses them and raises
 * EPacketError on a mismatch.
 */
#include "dataset/BinaryPacket.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "dataset/PacketSink.h"
#include "dataset/PacketValues.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>
#include <bit>
#include <cstring>

namespace BinaryPacket {

namespace {

constexpr std::size_t TrailerSize = 4;   // the CRC-32
// With an empty name that is 4 + 1 + 1 + 4 + 4 bytes, the least a field description can take; Read
// bounds the field count with it.
constexpr std::size_t MinFieldSize = 14; // name length, type, flags, size, precision
constexpr quint8 FixedCharFlag = 0x01;

template <typename T> void PutLE(TPacketSink& sink, T value)
{
    char* p = sink.Reserve(sizeof(T));
    qToLittleEndian(value, p);
    sink.Advance(sizeof(T));
}

// A u32 byte count, then the text in UTF-8. Short texts are encoded in place
// in the sink's buffer, long ones beside it first.
void PutText(TPacketSink& sink, const QString& text, const TField* field, int row)
{
    const auto who = [&] {
        return field ? QStringLiteral("Field '%1', row %2").arg(field->FieldName).arg(row + 1)
                     : QStringLiteral("Field name '%1'").arg(text);
    };
    // One UTF-16 unit becomes at most three bytes of UTF-8 (a surrogate pair takes four for its
    // two units), and four more bytes hold the count.
    const auto room = static_cast<std::size_t>(text.size()) * 3 + 4;
    std::vector<char> large;
    char* start;
    if (room <= TPacketSink::MaxReserve) {
        start = sink.Reserve(room);
    } else {
        large.resize(room);
        start = large.data();
    }
    // The text is encoded behind a gap of four bytes, because its byte length is known only
    // afterwards and is then written into the gap.
    const char* end = PacketValues::EncodeUtf8(QStringView(text).utf16(), text.size(), start + 4);
    if (!end)
        throw EDBClient(QStringLiteral("%1 holds text with an unpaired surrogate").arg(who()));
    const auto length = static_cast<std::size_t>(end - (start + 4));
    if (length > UINT32_MAX)
        throw EDBClient(QStringLiteral("%1 holds a text too long for a data packet").arg(who()));
    qToLittleEndian(static_cast<quint32>(length), start);
    // A text that went through `large` made it at least four bytes long, so an empty vector means
    // the bytes already lie in the sink and need only be counted.
    if (large.empty())
        sink.Advance(length + 4);
    else
        sink.Put(large.data(), length + 4);
}

// Writes a length byte, then the value's low byte first. 128 goes out as 02 80 00, since 80 alone
// would read back as -128; -128 itself is 01 80, and 0 is 01 00.
void PutDecimal(TPacketSink& sink, TDecimal::Int unscaled)
{
    // Shortest two's complement form that sign-extends back to the value.
    char bytes[16];
    // Unsigned, so that the shifts bring in zeros and the bytes are those of the two's complement
    // form.
    auto u = static_cast<unsigned __int128>(unscaled);
    for (char& b : bytes) {
        b = static_cast<char>(static_cast<unsigned char>(u & 0xFF));
        u >>= 8;
    }
    int length = 16;
    while (length > 1) {
        const auto top = static_cast<unsigned char>(bytes[length - 1]);
        const auto next = static_cast<unsigned char>(bytes[length - 2]);
        // The top byte may go only when it repeats the sign bit of the byte below it; at least one
        // byte stays.
        if ((top == 0x00 && !(next & 0x80)) || (top == 0xFF && (next & 0x80)))
            --length;
        else
            break;
    }
    sink.Put(static_cast<char>(length));
    sink.Put(bytes, static_cast<std::size_t>(length));
}

// Writes one value in the form its field type has in the packet, with neither type nor null mark:
// Write calls it only for values that are not null, and the reader knows the type from the field
// description. The row number, counted from zero, serves the error texts.
void PutValue(TPacketSink& sink, const TField& field, const TValue& value, int row)
{
    switch (field.DataType) {
    case ftSmallint: {
        // The bounds are those of the stored type; the narrowing cast below relies on Integer
        // keeping to them.
        const std::int32_t v = PacketValues::Integer(field, value, row, -32768, 32767);
        PutLE<qint16>(sink, static_cast<qint16>(v));
        break;
    }
    case ftWord: {
        const std::int32_t v = PacketValues::Integer(field, value, row, 0, 65535);
        PutLE<quint16>(sink, static_cast<quint16>(v));
        break;
    }
    case ftInteger:
        PutLE<qint32>(sink, PacketValues::Integer(field, value, row, INT32_MIN, INT32_MAX));
        break;
    case ftFloat:
        // The bit pattern is stored as an integer, so the byte order is fixed and the value comes
        // back bit for bit.
        PutLE<quint64>(sink, std::bit_cast<quint64>(PacketValues::Float(field, value, row)));
        break;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        // The scale is not written with the value; ReadValue takes it from the field.
        PutDecimal(sink, PacketValues::Decimal(field, value, row).Unscaled());
        break;
    case ftDate:
        PutLE<qint32>(sink,
                      static_cast<qint32>(PacketValues::DayNumber(PacketValues::Date(field, value, row))));
        break;
    case ftTime:
        PutLE<quint32>(sink,
                       static_cast<quint32>(PacketValues::Time(field, value, row).msecsSinceStartOfDay()));
        break;
    case ftDateTime:
        PutLE<qint64>(sink, PacketValues::DateTimeMSecs(PacketValues::DateTime(field, value, row)));
        break;
    default: {
        PutText(sink, PacketValues::Text(field, value, row), &field, row);
        break;
    }
    }
}

// Reads the packet from the device front to back, a piece at a time, and sums
// the CRC-32 of what it consumed. Memory grows only with bytes actually read:
// a count or length is never trusted for an allocation. When the device knows
// its size, lengths are also checked against what is left up front.
class TByteReader
{
public:
    explicit TByteReader(QIODevice& device)
        : FDevice(device), FEnd(device.isSequential() ? -1 : device.size())
    {
    }

    // Bytes still to come, buffered ones included; the largest value when the
    // device cannot tell.
    std::uint64_t Remaining() const
    {
        // An unknown size counts as unlimited, so the checks up front pass and a short packet is
        // noticed only when a read brings nothing.
        if (FEnd < 0)
            return UINT64_MAX;
        // The device's position is ahead of the packet's by what lies unread in the buffer, hence
        // the sum below.
        const qint64 unread = std::max<qint64>(FEnd - FDevice.pos(), 0);
        return static_cast<std::uint64_t>(unread) + (FBuffer.size() - FPos);
    }

    // Pointer to the next n bytes, valid until the next Take.
    const char* Take(std::size_t n, const char* what)
    {
        // Bytes already buffered are handed out in place; Fill moves the buffer's content, which
        // is why an earlier pointer ends with the next Take.
        if (n > FBuffer.size() - FPos)
            Fill(n, what);
        const char* p = FBuffer.data() + FPos;
        FPos += n;
        return p;
    }
    template <typename T> T Get(const char* what) { return qFromLittleEndian<T>(Take(sizeof(T), what)); }
    // A u32 byte count, then that many bytes of well-formed UTF-8.
    QString Text(const char* what)
    {
        const auto length = Get<quint32>(what);
        const char* p = Take(length, what);
        // The decoder is shared by all texts, so each starts from a clean state; being stateless,
        // it reports a sequence cut off at the end of a text as an error rather than waiting for
        // more.
        FDecoder.resetState();
        QString text = FDecoder.decode(QByteArrayView(p, length));
        if (FDecoder.hasError())
            throw EPacketError(QStringLiteral("The data packet is damaged: %1 is not well-formed UTF-8")
                                   .arg(QLatin1String(what)));
        return text;
    }

    // CRC-32 of every byte taken so far.
    std::uint32_t Checksum()
    {
        // Only bytes taken are summed. Those read ahead into the buffer stay out until they are
        // taken too.
        Fold();
        return FCrc;
    }
    bool AtEnd() const { return FPos == FBuffer.size() && FDevice.atEnd(); }

private:
    static constexpr std::size_t Piece = 256 * 1024;

    [[noreturn]] static void PastTheEnd(const char* what)
    {
        throw EPacketError(
            QStringLiteral("The data packet is damaged: %1 runs past the end").arg(QLatin1String(what)));
    }

    // Sums and drops the bytes taken.
    void Fold()
    {
        // The sum must be brought up to date before the erase, as the bytes are gone afterwards.
        FCrc = PacketCrc32(FCrc, FBuffer.data(), FPos);
        FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FPos));
        FPos = 0;
    }

    // Makes at least n untaken bytes available at the front of the buffer, or raises. Fold has set
    // FPos to 0, so the buffer's size is then the count of untaken bytes.
    void Fill(std::size_t n, const char* what)
    {
        if (n > Remaining())
            PastTheEnd(what);
        Fold();
        while (FBuffer.size() < n) {
            const std::size_t had = FBuffer.size();
            // Each step asks for what is missing, but for no less than 256 KiB and no more than 1
            // MiB. A false length of 4 GB on a device of unknown size thus costs at most 1 MiB
            // beyond the bytes that really arrive.
            FBuffer.resize(had + std::min(std::max(n - had, Piece), 4 * Piece));
            const qint64 got = FDevice.read(FBuffer.data() + had, static_cast<qint64>(FBuffer.size() - had));
            // Cut back to what was really read, so that no filler bytes are handed out or summed.
            FBuffer.resize(had + static_cast<std::size_t>(std::max<qint64>(got, 0)));
            if (got <= 0)
                PastTheEnd(what);
        }
    }

    QIODevice& FDevice;
    // The device's size when reading began, or -1 for a sequential device, which cannot tell it.
    const qint64 FEnd;
    std::vector<char> FBuffer;
    std::size_t FPos = 0;
    std::uint32_t FCrc = 0;
    QStringDecoder FDecoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

[[noreturn]] void Damaged(const QString& what)
{
    throw EPacketError(QStringLiteral("The data packet is damaged: %1").arg(what));
}

// Reads one field description in the order Write puts it: name, type, flags, size, precision. The
// members are all read before the type and flags are judged, so the messages can name the field.
TField ReadField(TByteReader& in, int index)
{
    TField field;
    field.Index = index;
    field.FieldName = in.Text("a field name");
    const auto type = in.Get<quint8>("a field type");
    const auto flags = in.Get<quint8>("a field type");
    field.Size = in.Get<qint32>("a field size");
    field.Precision = in.Get<qint32>("a field precision");
    // ftFixedChar is refused as a type code because fixed length travels in the flags, beside a
    // string type.
    if (!IsKnownFieldType(type) || type == ftUnknown || type == ftFixedChar)
        Damaged(QStringLiteral("field '%1' has the unknown type code %2").arg(field.FieldName).arg(type));
    field.DataType = static_cast<TFieldType>(type);
    // An unknown bit is refused rather than ignored, as its meaning for the values would be lost.
    if (flags & ~FixedCharFlag)
        Damaged(QStringLiteral("field '%1' has unknown flags %2").arg(field.FieldName).arg(flags));
    field.FixedChar = (flags & FixedCharFlag) != 0;
    if (field.FixedChar && !field.IsStringType())
        Damaged(QStringLiteral("field '%1' is marked fixed-length but is no string").arg(field.FieldName));
    return field;
}

TValue ReadValue(TByteReader& in, const TField& field, int row)
{
    switch (field.DataType) {
    case ftSmallint:
        return std::int32_t{in.Get<qint16>("a value")};
    case ftWord:
        return std::int32_t{in.Get<quint16>("a value")};
    case ftInteger:
        return std::int32_t{in.Get<qint32>("a value")};
    case ftFloat: {
        const double v = std::bit_cast<double>(in.Get<quint64>("a value"));
        if (!std::isfinite(v))
            Damaged(QStringLiteral("field '%1', row %2 holds a float that is not finite")
                        .arg(field.FieldName)
                        .arg(row + 1));
        return v;
    }
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        const auto length = in.Get<quint8>("a value");
        // Sixteen bytes fill the 128-bit integer; with none, the sign byte read below would lie
        // before the data.
        if (length < 1 || length > 16)
            Damaged(QStringLiteral("field '%1', row %2 holds a decimal of %3 bytes")
                        .arg(field.FieldName)
                        .arg(row + 1)
                        .arg(length));
        const auto* p = reinterpret_cast<const unsigned char*>(in.Take(length, "a value"));
        // Starts as all ones for a negative value, so the bytes shifted in from the top are
        // sign-extended. 01 80 gives -128, while 02 80 00 starts from zero and gives 128.
        unsigned __int128 u = (p[length - 1] & 0x80) ? ~static_cast<unsigned __int128>(0) : 0;
        for (int i = length - 1; i >= 0; --i)
            u = (u << 8) | p[i];
        return TDecimal(static_cast<TDecimal::Int>(u), field.Scale());
    }
    case ftDate: {
        const qint32 day = in.Get<qint32>("a value");
        if (day < 0 || day > PacketValues::LastDayNumber)
            Damaged(QStringLiteral("field '%1', row %2 holds a date out of range")
                        .arg(field.FieldName)
                        .arg(row + 1));
        return PacketValues::DateOfDayNumber(day);
    }
    case ftTime: {
        const quint32 ms = in.Get<quint32>("a value");
        if (ms >= PacketValues::MSecsPerDay)
            Damaged(QStringLiteral("field '%1', row %2 holds a time out of range")
                        .arg(field.FieldName)
                        .arg(row + 1));
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    }
    case ftDateTime: {
        const qint64 ms = in.Get<qint64>("a value");
        // The limit is the midnight after the last valid day, so that day's final millisecond
        // still passes.
        if (ms < 0 || ms >= (qint64{PacketValues::LastDayNumber} + 1) * PacketValues::MSecsPerDay)
            Damaged(QStringLiteral("field '%1', row %2 holds a date-time out of range")
                        .arg(field.FieldName)
                        .arg(row + 1));
        return PacketValues::DateTimeOfMSecs(ms);
    }
    default:
        return in.Text("a text");
    }
}

} // namespace

bool LooksLikeBinary(QByteArrayView head)
{
    return head.size() >= 4 && std::memcmp(head.data(), Signature, 4) == 0;
}

// The counts go out before the data, so the dataset must not change while this runs. The row count
// is that of the posted records, which matches the rows Cell gives only in browse state.
void Write(const TClientDataSet& dataSet, QIODevice& device)
{
    TPacketSink sink(device);
    const int fieldCount = dataSet.FieldCount();
    const int rowCount = dataSet.RecordCount();
    sink.Put(Signature, sizeof Signature);
    PutLE<quint16>(sink, Version);
    // The header flags: Read refuses a packet where they are not zero.
    PutLE<quint16>(sink, 0);
    PutLE<quint32>(sink, static_cast<quint32>(fieldCount));
    PutLE<quint32>(sink, static_cast<quint32>(rowCount));
    for (int f = 0; f < fieldCount; ++f) {
        const TField& field = dataSet.Fields(f);
        PutText(sink, field.FieldName, nullptr, -1);
        sink.Put(static_cast<char>(field.DataType));
        sink.Put(static_cast<char>(field.FixedChar ? FixedCharFlag : 0));
        PutLE<qint32>(sink, field.Size);
        PutLE<qint32>(sink, field.Precision);
    }
    // One bit for each field, rounded up to whole bytes: 8 fields take one byte, 9 take two.
    const auto bitmapSize = static_cast<std::size_t>((fieldCount + 7) / 8);
    std::vector<TValue> values(static_cast<std::size_t>(fieldCount));
    std::vector<char> bitmap(bitmapSize);
    for (int row = 0; row < rowCount; ++row) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        for (int f = 0; f < fieldCount; ++f) {
            // Kept for the second loop, since the bitmap must be complete before the row's first
            // value is written.
            values[std::size_t(f)] = dataSet.Cell(row, f);
            // Field 10 is bit 2 of byte 1, a set bit meaning null.
            if (IsNull(values[std::size_t(f)]))
                bitmap[std::size_t(f / 8)] = static_cast<char>(bitmap[std::size_t(f / 8)] | (1 << (f % 8)));
        }
        sink.Put(bitmap.data(), bitmapSize);
        for (int f = 0; f < fieldCount; ++f)
            if (!IsNull(values[std::size_t(f)]))
                PutValue(sink, dataSet.Fields(f), values[std::size_t(f)], row);
    }
    // The argument is worked out before PutLE writes, so the sum covers everything but its own
    // four bytes.
    PutLE<quint32>(sink, sink.Checksum());
    sink.Flush();
}

// Bytes left before the checksum, as far as the device tells.
std::uint64_t BodyLeft(const TByteReader& in)
{
    const std::uint64_t left = in.Remaining();
    return left > TrailerSize ? left - TrailerSize : 0;
}

void Read(QIODevice& device, TClientDataSet& dataSet)
{
    TByteReader in(device);
    // A device known to be too short gets the signature message too, not the one about running
    // past the end.
    if (in.Remaining() < sizeof Signature ||
        std::memcmp(in.Take(sizeof Signature, "the signature"), Signature, sizeof Signature) != 0)
        throw EPacketError(QStringLiteral(
            "The data packet's signature is damaged: the file was probably altered in a transfer as text"));
    const auto version = in.Get<quint16>("the header");
    if (version != Version)
        throw EPacketError(QStringLiteral("Unsupported binary data packet version %1").arg(version));
    const auto flags = in.Get<quint16>("the header");
    if (flags != 0)
        Damaged(QStringLiteral("unknown header flags %1").arg(flags));
    const auto fieldCount = in.Get<quint32>("the header");
    const auto rowCount = in.Get<quint32>("the header");
    // Without fields the bitmap would have no bytes, and the row count check below would divide by
    // zero.
    if (fieldCount == 0)
        Damaged(QStringLiteral("it describes no fields"));
    if (fieldCount > BodyLeft(in) / MinFieldSize)
        Damaged(QStringLiteral("its field count %1 exceeds what the packet can hold").arg(fieldCount));

    std::vector<TField> fields;
    // On a device of unknown size the count is still unproven here, so the reservation is capped;
    // the vector grows as fields are really read.
    fields.reserve(std::min<quint32>(fieldCount, 1024));
    for (quint32 f = 0; f < fieldCount; ++f)
        fields.push_back(ReadField(in, static_cast<int>(f)));

    const std::size_t bitmapSize = (fieldCount + 7) / 8;
    // Even a row of nulls takes its bitmap, so this is the most rows that can follow. With 10
    // fields and 100 bytes left, it is 50.
    if (rowCount > BodyLeft(in) / bitmapSize)
        Damaged(QStringLiteral("its row count %1 exceeds what the packet can hold").arg(rowCount));

    // The dataset is first touched here: a packet refused earlier leaves it closed.
    PacketValues::Create(dataSet, fields);
    std::vector<TValue> values(fieldCount);
    std::vector<unsigned char> bitmap(bitmapSize);
    for (quint32 row = 0; row < rowCount; ++row) {
        // Copied, because reading the row's values calls Take again and ends the pointer's life.
        std::memcpy(bitmap.data(), in.Take(bitmapSize, "a row"), bitmapSize);
        // The spare high bits of the last byte must be zero: with 10 fields, byte 1 shifted right
        // by 2. A multiple of eight leaves no spare bits.
        if (fieldCount % 8 != 0 && (bitmap[bitmapSize - 1] >> (fieldCount % 8)) != 0)
            Damaged(QStringLiteral("row %1 marks fields that do not exist").arg(row + 1));
        for (quint32 f = 0; f < fieldCount; ++f) {
            // Every element is set anew for each row, so the reused vector carries nothing over
            // from the row before.
            if (bitmap[f / 8] & (1u << (f % 8)))
                values[f] = std::monostate{};
            else
                values[f] = ReadValue(in, fields[f], static_cast<int>(row));
        }
        PacketValues::Append(dataSet, values, static_cast<int>(row));
    }
    if (in.Remaining() != UINT64_MAX && in.Remaining() > TrailerSize)
        Damaged(QStringLiteral("%1 bytes follow the last row").arg(in.Remaining() - TrailerSize));
    // Taken before the stored sum is read, since reading it would add its own bytes to the running
    // one.
    const std::uint32_t sum = in.Checksum();
    if (in.Get<quint32>("the checksum") != sum)
        Damaged(QStringLiteral("the checksum does not match (truncated or altered)"));
    // For a device of unknown size this is where trailing bytes are noticed.
    if (!in.AtEnd())
        Damaged(QStringLiteral("bytes follow the checksum"));
}

} // namespace BinaryPacket
