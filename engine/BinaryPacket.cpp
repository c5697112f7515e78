#include "engine/BinaryPacket.h"

#include "core/Errors.h"
#include "engine/PacketSink.h"
#include "engine/PacketRows.h"
#include "store/Utf8.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "store/RowAppender.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace BinaryPacket {

namespace {

constexpr std::size_t TrailerSize = 4;   // the CRC-32
constexpr std::size_t MinFieldSize = 14; // name length, type, flags, size, precision
constexpr quint8 FixedCharFlag = 0x01;
// Rows read before the store makes room for the rest as they foretell.
constexpr quint32 ForeseeAfter = 4096;

template <typename T> void PutLE(TPacketSink& sink, T value)
{
    char* p = sink.Reserve(sizeof(T));
    qToLittleEndian(value, p);
    sink.Advance(sizeof(T));
}

// A u32 byte count, then the bytes.
void PutBytes(TPacketSink& sink, QByteArrayView bytes)
{
    PutLE<quint32>(sink, static_cast<quint32>(bytes.size()));
    if (!bytes.isEmpty()) // an empty text may have no bytes to point at
        sink.Put(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// Writes one non-null value of a column: texts as a u32 byte count and the
// bytes, other values as their kind encodes them. `held` counts the values
// of the column written so far: the rows go in order, so it is the row's
// value's place among them, without ranking the row.
void PutCell(TPacketSink& sink, const TFieldKind& kind, const TColumnView& column, std::size_t row,
             std::size_t& held)
{
    if (kind.IsText()) {
        PutBytes(sink, column.Holds(row) ? column.TextAt(held++) : QByteArrayView());
        return;
    }
    char* p = sink.Reserve(TFieldKind::MaxBinary);
    sink.Advance(static_cast<std::size_t>(kind.PutBinary(column.StoredAt(held++), p) - p));
}

// Reads the packet from the device front to back, a piece at a time, and sums
// the CRC-32 of what it consumed. Memory grows only with bytes actually read:
// a count or length is never trusted for an allocation. When the device knows
// its size, lengths are also checked against what is left up front.
class TByteReader
{
public:
    explicit TByteReader(QIODevice& device)
        : FDevice(device), FEnd(device.isSequential() ? -1 : device.size()),
          FData(std::make_unique_for_overwrite<char[]>(Piece)), FCapacity(Piece)
    {
    }

    // Bytes still to come, buffered ones included; the largest value when the
    // device cannot tell.
    std::uint64_t Remaining() const
    {
        if (FEnd < 0)
            return UINT64_MAX;
        const qint64 unread = std::max<qint64>(FEnd - FDevice.pos(), 0);
        return static_cast<std::uint64_t>(unread) + (FSize - FPos);
    }

    // Pointer to the next n bytes, valid until the next Take.
    [[gnu::always_inline]] const char* Take(std::size_t n, const char* what)
    {
        if (n > FSize - FPos)
            Fill(n, what);
        const char* p = FData.get() + FPos;
        FPos += n;
        return p;
    }
    template <typename T> T Get(const char* what) { return qFromLittleEndian<T>(Take(sizeof(T), what)); }
    // A u32 byte count, then that many bytes of well-formed UTF-8.
    QByteArrayView Utf8(const char* what)
    {
        const auto length = Get<quint32>(what);
        const QByteArrayView bytes(Take(length, what), length);
        if (!bytes.isValidUtf8())
            throw EPacketError(QStringLiteral("The data packet is damaged: %1 is not well-formed UTF-8")
                                   .arg(QLatin1String(what)));
        return bytes;
    }

    bool SizeKnown() const { return FEnd >= 0; }
    // Bytes buffered past the last one taken: they may be read, not taken.
    std::size_t Ahead() const { return FSize - FPos; }

    // CRC-32 of every byte taken so far.
    std::uint32_t Checksum()
    {
        Fold();
        return FCrc;
    }
    bool AtEnd() const { return FPos == FSize && FDevice.atEnd(); }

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
        FCrc = PacketCrc32(FCrc, FData.get(), FPos);
        std::memmove(FData.get(), FData.get() + FPos, FSize - FPos);
        FSize -= FPos;
        FPos = 0;
    }

    // Room for `bytes` in all; never more than twice what has been read and
    // asked for. Doubling, so that a long value costs its bytes copied twice
    // at most, not once for each piece read.
    void Room(std::size_t bytes)
    {
        if (bytes <= FCapacity)
            return;
        const std::size_t capacity = std::max(bytes, 2 * FCapacity);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(data.get(), FData.get(), FSize);
        FData = std::move(data);
        FCapacity = capacity;
    }

    [[gnu::noinline]] void Fill(std::size_t n, const char* what)
    {
        if (n > Remaining())
            PastTheEnd(what);
        Fold();
        // A device that knows its size vouches for the n bytes: room at once.
        if (SizeKnown())
            Room(n);
        while (FSize < n) {
            Room(FSize + std::min(std::max(n - FSize, Piece), 4 * Piece));
            const qint64 got = FDevice.read(FData.get() + FSize, static_cast<qint64>(FCapacity - FSize));
            if (got <= 0)
                PastTheEnd(what);
            FSize += static_cast<std::size_t>(got);
        }
    }

    QIODevice& FDevice;
    const qint64 FEnd;
    std::unique_ptr<char[]> FData;
    std::size_t FCapacity;
    std::size_t FSize = 0; // bytes in FData
    std::size_t FPos = 0;  // bytes taken
    std::uint32_t FCrc = 0;
};

[[noreturn]] void Damaged(const QString& what)
{
    throw EPacketError(QStringLiteral("The data packet is damaged: %1").arg(what));
}

TField ReadField(TByteReader& in, int index)
{
    TField field;
    field.Index = index;
    field.FieldName = Utf8::Decode(in.Utf8("a field name"));
    const auto type = in.Get<quint8>("a field type");
    const auto flags = in.Get<quint8>("a field type");
    field.Size = in.Get<qint32>("a field size");
    field.Precision = in.Get<qint32>("a field precision");
    if (!IsHeldFieldType(type))
        Damaged(QStringLiteral("field '%1' has the unknown type code %2").arg(field.FieldName).arg(type));
    field.DataType = static_cast<TFieldType>(type);
    if (flags & ~FixedCharFlag)
        Damaged(QStringLiteral("field '%1' has unknown flags %2").arg(field.FieldName).arg(flags));
    field.FixedChar = (flags & FixedCharFlag) != 0;
    if (field.FixedChar && !field.IsStringType())
        Damaged(QStringLiteral("field '%1' is marked fixed-length but is no string").arg(field.FieldName));
    return field;
}

[[noreturn]] void Refused(const TPacketRows& rows, const TRefusal& refusal)
{
    if (refusal.Kind != TRefusalKind::NoValue)
        rows.Refused(refusal);
    Damaged(QStringLiteral("field '%1', row %2 holds %3")
                .arg(rows.Fields()[static_cast<std::size_t>(refusal.Field)].FieldName)
                .arg(refusal.Row + 1)
                .arg(QLatin1String(refusal.What)));
}

using TSlot = TRowAppender::TSlot;

template <TBinaryCode C>
[[gnu::always_inline]] inline void ReadFixed(TByteReader& in, TPacketRows& rows, TRowAppender& to, const TSlot& slot)
{
    if (auto refusal = to.AppendBinary<C>(slot, in.Take(BinaryValue::Size(C), "a value")))
        Refused(rows, *refusal);
}

// Reads one non-null value and hands it to the appender.
[[gnu::always_inline]] inline void ReadCell(TByteReader& in, TPacketRows& rows, TRowAppender& to, const TSlot& slot,
                                            quint32 row)
{
    switch (slot.Code) {
    case TBinaryCode::Int16:
        return ReadFixed<TBinaryCode::Int16>(in, rows, to, slot);
    case TBinaryCode::UInt16:
        return ReadFixed<TBinaryCode::UInt16>(in, rows, to, slot);
    case TBinaryCode::Int32:
        return ReadFixed<TBinaryCode::Int32>(in, rows, to, slot);
    case TBinaryCode::Float:
        return ReadFixed<TBinaryCode::Float>(in, rows, to, slot);
    case TBinaryCode::Date:
        return ReadFixed<TBinaryCode::Date>(in, rows, to, slot);
    case TBinaryCode::Time:
        return ReadFixed<TBinaryCode::Time>(in, rows, to, slot);
    case TBinaryCode::DateTime:
        return ReadFixed<TBinaryCode::DateTime>(in, rows, to, slot);
    case TBinaryCode::Decimal: {
        const int size = in.Get<quint8>("a value");
        if (size < 1 || size > 16)
            Damaged(QStringLiteral("field '%1', row %2 holds a decimal of %3 bytes")
                        .arg(slot.Field->FieldName)
                        .arg(row + 1)
                        .arg(size));
        const char* bytes = in.Take(static_cast<std::size_t>(size), "a value");
        if (auto refusal = to.AppendBinary<TBinaryCode::Decimal>(slot, bytes, size))
            Refused(rows, *refusal);
        return;
    }
    case TBinaryCode::None: {
        const auto length = in.Get<quint32>("a text");
        const char* bytes = in.Take(length, "a text");
        std::size_t chars = 0;
        if (!Utf8::Check(bytes, length, chars))
            Damaged(QStringLiteral("a text is not well-formed UTF-8"));
        if (auto refusal = to.AppendText(slot, QByteArrayView(bytes, length), chars))
            Refused(rows, *refusal);
        return;
    }
    }
}

} // namespace

bool LooksLikeBinary(QByteArrayView head)
{
    return head.size() >= 4 && std::memcmp(head.data(), Signature, 4) == 0;
}

void Write(const std::vector<TField>& fields, const TRecordStore& records, QIODevice& device)
{
    TPacketSink sink(device);
    const int fieldCount = static_cast<int>(fields.size());
    const int rowCount = records.Count();
    sink.Put(Signature, sizeof Signature);
    PutLE<quint16>(sink, Version);
    PutLE<quint16>(sink, 0);
    PutLE<quint32>(sink, static_cast<quint32>(fieldCount));
    PutLE<quint32>(sink, static_cast<quint32>(rowCount));
    std::vector<TColumnView> columns;
    std::vector<const TFieldKind*> kinds;
    for (int f = 0; f < fieldCount; ++f) {
        const TField& field = fields[static_cast<std::size_t>(f)];
        std::vector<char> name(static_cast<std::size_t>(field.FieldName.size()) * 3);
        const char* end = Utf8::Encode(field.FieldName, name.data());
        if (!end)
            throw EDBClient(
                QStringLiteral("Field name '%1' holds text with an unpaired surrogate").arg(field.FieldName));
        PutBytes(sink, QByteArrayView(name.data(), end));
        sink.Put(static_cast<char>(field.DataType));
        sink.Put(static_cast<char>(field.FixedChar ? FixedCharFlag : 0));
        PutLE<qint32>(sink, field.Size);
        PutLE<qint32>(sink, field.Precision);
        columns.push_back(records.View(f));
        kinds.push_back(&FieldKind(field.DataType));
    }
    const auto bitmapSize = static_cast<std::size_t>((fieldCount + 7) / 8);
    std::vector<unsigned char> bitmap(bitmapSize);
    std::vector<std::size_t> held(columns.size());
    for (std::size_t row = 0; row < static_cast<std::size_t>(rowCount); ++row) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        for (std::size_t f = 0; f < columns.size(); ++f)
            if (columns[f].IsNull(row))
                bitmap[f / 8] = static_cast<unsigned char>(bitmap[f / 8] | (1U << (f % 8)));
        sink.Put(reinterpret_cast<const char*>(bitmap.data()), bitmapSize);
        for (std::size_t f = 0; f < columns.size(); ++f)
            if (!(bitmap[f / 8] & (1U << (f % 8))))
                PutCell(sink, *kinds[f], columns[f], row, held[f]);
    }
    PutLE<quint32>(sink, sink.Checksum());
    sink.Flush();
}

// Bytes left before the checksum, as far as the device tells.
std::uint64_t BodyLeft(const TByteReader& in)
{
    const std::uint64_t left = in.Remaining();
    return left > TrailerSize ? left - TrailerSize : 0;
}

void Read(QIODevice& device, TPacketRows& rows)
{
    TByteReader in(device);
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
    if (fieldCount == 0)
        Damaged(QStringLiteral("it describes no fields"));
    if (fieldCount > BodyLeft(in) / MinFieldSize)
        Damaged(QStringLiteral("its field count %1 exceeds what the packet can hold").arg(fieldCount));

    std::vector<TField> fields;
    fields.reserve(std::min<quint32>(fieldCount, 1024));
    for (quint32 f = 0; f < fieldCount; ++f)
        fields.push_back(ReadField(in, static_cast<int>(f)));

    const std::size_t bitmapSize = (fieldCount + 7) / 8;
    if (rowCount > BodyLeft(in) / bitmapSize)
        Damaged(QStringLiteral("its row count %1 exceeds what the packet can hold").arg(rowCount));
    rows.CheckRowCount(rowCount);

    rows.SetFields(fields);
    rows.Reserve(rowCount, in.SizeKnown() ? BodyLeft(in) : 0);
    TRowAppender& to = rows.Appender();
    const TSlot* const targets = to.Slots();
    const unsigned lastBits = fieldCount % 8;
    const auto extra = [&](quint32 row) {
        Damaged(QStringLiteral("row %1 marks fields that do not exist").arg(row + 1));
    };
    std::vector<unsigned char> bitmap(bitmapSize);
    for (quint32 row = 0; row < rowCount; ++row) {
        if (fieldCount <= 64) {
            // The null bits as one word: a load when the bytes past them are
            // buffered too, masked off.
            const char* bits = in.Take(bitmapSize, "a row");
            std::uint64_t nulls = 0;
            if (in.Ahead() + bitmapSize >= 8) {
                nulls = qFromLittleEndian<quint64>(bits);
                if (bitmapSize < 8)
                    nulls &= (std::uint64_t(1) << (8 * bitmapSize)) - 1;
            } else {
                std::memcpy(&nulls, bits, bitmapSize);
                nulls = qFromLittleEndian(nulls);
            }
            if (fieldCount < 64 && nulls >> fieldCount != 0)
                extra(row);
            for (quint32 f = 0; f < fieldCount; ++f, nulls >>= 1) {
                if (!(nulls & 1))
                    ReadCell(in, rows, to, targets[f], row);
                else
                    to.AppendNull(targets[f]);
            }
        } else {
            std::memcpy(bitmap.data(), in.Take(bitmapSize, "a row"), bitmapSize);
            if (lastBits != 0 && (bitmap[bitmapSize - 1] >> lastBits) != 0)
                extra(row);
            for (quint32 f = 0; f < fieldCount; ++f) {
                if (!(bitmap[f / 8] & (1u << (f % 8))))
                    ReadCell(in, rows, to, targets[f], row);
                else
                    to.AppendNull(targets[f]);
            }
        }
        rows.EndRow();
        if (row + 1 == ForeseeAfter && rowCount > 2 * ForeseeAfter)
            rows.Foresee(rowCount);
    }
    if (in.Remaining() != UINT64_MAX && in.Remaining() > TrailerSize)
        Damaged(QStringLiteral("%1 bytes follow the last row").arg(in.Remaining() - TrailerSize));
    const std::uint32_t sum = in.Checksum();
    if (in.Get<quint32>("the checksum") != sum)
        Damaged(QStringLiteral("the checksum does not match (truncated or altered)"));
    if (!in.AtEnd())
        Damaged(QStringLiteral("bytes follow the checksum"));
}

} // namespace BinaryPacket
