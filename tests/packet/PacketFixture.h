#pragma once

// Datasets the packet tests write and read back, and a comparison of two
// datasets' fields and rows.

#include "dataset/ClientDataSet.h"
#include "tests/FieldSetup.h"
#include "store/FieldKind.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace PacketFixture {

inline QDateTime Stamp(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

inline TDecimal Dec(const char* text)
{
    return *TDecimal::FromString(QString::fromLatin1(text));
}

// One field of every type, with names holding blanks and a non-ASCII letter,
// and rows with extreme values, nulls, empty strings, XML-special and
// non-ASCII characters (a non-BMP one included), CR, LF and tab.
inline std::unique_ptr<TClientDataSet> MakeEveryType()
{
    auto ds = MakeDataSet({
        {QStringLiteral("ID"), ftInteger, 0},
        {QStringLiteral("Small"), ftSmallint, 0},
        {QStringLiteral("Count"), ftWord, 0},
        {QStringLiteral("Ratio"), ftFloat, 0},
        {QStringLiteral("Price"), ftCurrency, 0},
        {QStringLiteral("Amount"), ftBCD, 2},
        {QStringLiteral("Big"), ftFMTBcd, 10},
        {QStringLiteral("Born"), ftDate, 0},
        {QStringLiteral("Starts"), ftTime, 0},
        {QStringLiteral("Stamp"), ftDateTime, 0},
        {QStringLiteral("First name"), ftString, 20},
        {QStringLiteral("Code"), ftFixedChar, 4},
        {QStringLiteral("Wide"), ftWideString, 30},
        {QStringLiteral("Notes"), ftMemo, 0},
        {QStringLiteral("Styled notes"), ftFmtMemo, 10},
        {QStringLiteral("Café"), ftString, 10},
    });
    ds->AppendRecord({std::int32_t{2147483647}, std::int32_t{-32768}, std::int32_t{65535}, 0.1,
                      Dec("-922337203685477.5808"), Dec("-0.50"), Dec("1234567890123456789012.0123456789"),
                      QDate(1, 1, 1), QTime(23, 59, 59, 999), Stamp(9999, 12, 31, 23, 59, 59, 999),
                      QStringLiteral("A&B <c> \"q\" 'x' ]]>"), QStringLiteral("AB  "),
                      QStringLiteral("Zoë 日本 😀"), QStringLiteral("line 1\r\nline 2\ttab\rCR alone"),
                      QStringLiteral("  spaced  "), QStringLiteral("Ünïcödé")});
    ds->AppendRecord(std::vector<TValue>(16));
    ds->AppendRecord({std::int32_t{-2147483647 - 1}, std::int32_t{32767}, std::int32_t{0}, -1e300,
                      Dec("922337203685477.5807"), Dec("0.00"), Dec("-0.0000000001"), QDate(9999, 12, 31),
                      QTime(0, 0), Stamp(1, 1, 1, 0, 0, 0, 0), QStringLiteral(""), QStringLiteral(""),
                      QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral("")});
    ds->AppendRecord({std::int32_t{0}, std::monostate{}, std::int32_t{7}, 5e-324, Dec("0.0001"),
                      std::monostate{}, Dec("0.0000000000"), QDate(2024, 2, 29), QTime(12, 0, 0, 1),
                      Stamp(2000, 2, 29, 12, 30, 0, 0), QStringLiteral("\n"), std::monostate{},
                      QStringLiteral("\U0001D11E\U0010FFFD"), QStringLiteral("&lt; &amp;#13; &#x41;"),
                      std::monostate{}, QStringLiteral("x")});
    return ds;
}

// A dataset as Create structure leaves it: fields, no rows.
inline std::unique_ptr<TClientDataSet> MakeFieldsOnly()
{
    return MakeDataSet({{QStringLiteral("ID"), ftInteger, 0},
                        {QStringLiteral("Name"), ftString, 30},
                        {QStringLiteral("Code"), ftFixedChar, 3},
                        {QStringLiteral("Balance"), ftBCD, 2},
                        {QStringLiteral("Joined"), ftDate, 0}});
}

inline QString Describe(const TField& f)
{
    return QStringLiteral("%1 %2 size %3 precision %4%5")
        .arg(f.FieldName, FieldTypeName(f.DataType))
        .arg(f.Size)
        .arg(f.Precision)
        .arg(f.FixedChar ? QStringLiteral(" fixed") : QString());
}

// The first difference between two datasets' fields and posted rows, or an
// empty text when they are the same.
inline QString Difference(const TClientDataSet& a, const TClientDataSet& b)
{
    if (!a.Active() || !b.Active())
        return QStringLiteral("a dataset is closed");
    if (a.FieldCount() != b.FieldCount())
        return QStringLiteral("%1 fields against %2").arg(a.FieldCount()).arg(b.FieldCount());
    for (int f = 0; f < a.FieldCount(); ++f)
        if (Describe(a.Fields(f)) != Describe(b.Fields(f)))
            return QStringLiteral("field %1: %2 against %3")
                .arg(f)
                .arg(Describe(a.Fields(f)), Describe(b.Fields(f)));
    if (a.RecordCount() != b.RecordCount())
        return QStringLiteral("%1 rows against %2").arg(a.RecordCount()).arg(b.RecordCount());
    for (int r = 0; r < a.RecordCount(); ++r) {
        for (int f = 0; f < a.FieldCount(); ++f) {
            const TValue x = a.Cell(r, f);
            const TValue y = b.Cell(r, f);
            if (x.index() != y.index() || x != y)
                return QStringLiteral("row %1, field %2: '%3' (kind %4) against '%5' (kind %6)")
                    .arg(r)
                    .arg(a.Fields(f).FieldName, FormatFieldValue(a.Fields(f), x))
                    .arg(x.index())
                    .arg(FormatFieldValue(b.Fields(f), y))
                    .arg(y.index());
        }
    }
    return {};
}

// A device that cannot tell its size and hands out a few bytes a read, as a
// pipe or a socket does.
class TTrickleDevice : public QIODevice
{
public:
    explicit TTrickleDevice(QByteArray bytes) : FBytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return FBytes.size() - FPos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>({maxSize, 7, FBytes.size() - FPos});
        std::memcpy(data, FBytes.constData() + FPos, static_cast<std::size_t>(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    qint64 FPos = 0;
};

// Where a golden file of tests/packet/data lives. With STRUCTA_WRITE_GOLDEN=1
// in the environment the tests write the golden files anew (after a deliberate
// change of a form) instead of comparing with them.
inline bool WriteGolden()
{
    return qEnvironmentVariableIntValue("STRUCTA_WRITE_GOLDEN") == 1;
}
inline QString GoldenPath(const QString& name)
{
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/data/") + name;
}

// The packet of a dataset in one form, made in memory.
inline QByteArray WritePacketBytes(TClientDataSet& ds, TDataPacketFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ds.SaveToStream(buffer, format);
    return bytes;
}

inline void ReadPacketBytes(const QByteArray& bytes, TClientDataSet& ds)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    ds.LoadFromStream(buffer);
}

// The same through a device that cannot tell its size.
inline void ReadPacketTrickling(const QByteArray& bytes, TClientDataSet& ds)
{
    TTrickleDevice device(bytes);
    ds.LoadFromStream(device);
}

} // namespace PacketFixture
