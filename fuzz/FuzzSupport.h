#pragma once

// What the fuzz targets share: loading and saving through the dataset's public
// interface, a strict comparison of two datasets, and how a target reports a
// finding (abort, so that libFuzzer and the replay test both stop on it).

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace Fuzz {

[[noreturn]] inline void Fail(const QString& what)
{
    std::fprintf(stderr, "FUZZ FINDING: %s\n", qPrintable(what));
    std::abort();
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Reads a packet of any form. Our own errors are the reader's verdict on bad
// input; anything else thrown escapes and is a finding.
inline std::optional<QString> Load(const QByteArray& bytes, TClientDataSet& ds)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    try {
        ds.LoadFromStream(buffer);
    } catch (const Exception& e) {
        if (ds.Active())
            Fail(QStringLiteral("a refused packet left the dataset open: ") + e.Message());
        return e.Message();
    }
    return std::nullopt;
}

inline QByteArray Save(TClientDataSet& ds, TDataPacketFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ds.SaveToStream(buffer, format);
    return bytes;
}

inline const char* FormatName(TDataPacketFormat format)
{
    switch (format) {
    case TDataPacketFormat::Binary: return "binary";
    case TDataPacketFormat::Xml: return "XML";
    case TDataPacketFormat::XmlUtf8: return "UTF-8 XML";
    }
    return "?";
}

// Equal to the bit: a double's sign of zero counts, a decimal's scale counts.
inline bool SameValue(const TValue& a, const TValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* x = std::get_if<double>(&a))
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
    if (const auto* x = std::get_if<TDecimal>(&a)) {
        const auto& y = std::get<TDecimal>(b);
        return x->Unscaled() == y.Unscaled() && x->Scale() == y.Scale();
    }
    if (const auto* x = std::get_if<QDateTime>(&a)) {
        const auto& y = std::get<QDateTime>(b);
        return *x == y && x->timeSpec() == y.timeSpec();
    }
    return a == b;
}

// The first difference between the fields and rows of two open datasets, or
// an empty text.
inline QString Difference(const TClientDataSet& a, const TClientDataSet& b)
{
    if (a.FieldCount() != b.FieldCount())
        return QStringLiteral("%1 fields against %2").arg(a.FieldCount()).arg(b.FieldCount());
    for (int f = 0; f < a.FieldCount(); ++f) {
        const TField& x = a.Fields(f);
        const TField& y = b.Fields(f);
        if (x.FieldName != y.FieldName || x.DataType != y.DataType || x.Size != y.Size ||
            x.Precision != y.Precision || x.FixedChar != y.FixedChar)
            return QStringLiteral("field %1: '%2' type %3 size %4 against '%5' type %6 size %7")
                .arg(f)
                .arg(x.FieldName)
                .arg(int(x.DataType))
                .arg(x.Size)
                .arg(y.FieldName)
                .arg(int(y.DataType))
                .arg(y.Size);
    }
    if (a.RecordCount() != b.RecordCount())
        return QStringLiteral("%1 rows against %2").arg(a.RecordCount()).arg(b.RecordCount());
    for (int r = 0; r < a.RecordCount(); ++r)
        for (int f = 0; f < a.FieldCount(); ++f)
            if (!SameValue(a.Cell(r, f), b.Cell(r, f)))
                return QStringLiteral("row %1, field %2: '%3' against '%4'")
                    .arg(r)
                    .arg(f)
                    .arg(a.CellText(r, f), b.CellText(r, f));
    return {};
}

// Reads every cell of a loaded dataset, and holds the reader to the rules a
// typed value keeps: whatever it loaded, the dataset would have accepted as is.
inline void CheckLoaded(const TClientDataSet& ds)
{
    if (ds.FieldCount() < 1)
        Fail(QStringLiteral("a packet without fields loaded"));
    if (ds.RowCount() != ds.RecordCount())
        Fail(QStringLiteral("a loaded dataset has a pending row"));
    for (int r = 0; r < ds.RecordCount(); ++r)
        for (int f = 0; f < ds.FieldCount(); ++f) {
            const TValue v = ds.Cell(r, f);
            TValue checked;
            try {
                checked = CheckFieldValue(ds.Fields(f), v);
            } catch (const Exception& e) {
                Fail(QStringLiteral("row %1, field %2 loaded a value the dataset refuses: %3")
                         .arg(r)
                         .arg(f)
                         .arg(e.Message()));
            }
            if (!SameValue(v, checked))
                Fail(QStringLiteral("row %1, field %2 loaded a value that is not in its normal form").arg(r).arg(f));
            (void)ds.CellText(r, f);
        }
}

// The binary form's first bytes, and its trailing CRC-32 (that of zlib).
inline constexpr char BinarySignature[] = "\x8F" "SDP\r\n\x1A\n";
inline constexpr qsizetype BinarySignatureSize = 8;

constexpr std::uint32_t Crc32(const char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
static_assert(Crc32("123456789", 9) == 0xCBF43926u);

// Mutations rarely keep a checksum right: the packet gets the one it needs, so
// the reader's checks before it are what the fuzzer reaches.
inline void FixBinaryChecksum(QByteArray& packet)
{
    if (packet.size() < BinarySignatureSize + 4)
        return;
    const qsizetype body = packet.size() - 4;
    const std::uint32_t crc = Crc32(packet.constData(), std::size_t(body));
    for (int i = 0; i < 4; ++i)
        packet[body + i] = char((crc >> (8 * i)) & 0xFF);
}

} // namespace Fuzz
