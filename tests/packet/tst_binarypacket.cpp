/*
 * Tests the binary form of a data packet: what the writer puts out, and which bytes the reader
 * takes or refuses. The tests put packets together with TPacketBuilder, or take them from a real
 * dataset through Write, then load them into a TClientDataSet or straight into a TPacketRows. A
 * packet as built here is a 20-byte header, the field descriptions, the rows and a CRC-32 of all
 * the bytes before it, with numbers in little-endian order. Each row begins with one null bit per
 * field, rounded up to whole bytes, and holds values only for the fields that are not null.
 */
#include "PacketFixture.h"
#include "core/Errors.h"
#include "engine/BinaryPacket.h"
#include "engine/Packet.h"
#include "engine/PacketRows.h"
#include "engine/PacketSink.h"
#include "store/RecordStore.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include <limits>

using namespace PacketFixture;

namespace {

QByteArray Write(TClientDataSet& ds)
{
    return WritePacketBytes(ds, TDataPacketFormat::Binary);
}

void Read(const QByteArray& bytes, TClientDataSet& ds)
{
    ReadPacketBytes(bytes, ds);
}

// Builds packets byte by byte, for the layouts the writer never makes.
class TPacketBuilder
{
public:
    TPacketBuilder& Raw(QByteArrayView bytes)
    {
        FBytes.append(bytes);
        return *this;
    }
    TPacketBuilder& U8(quint8 v)
    {
        FBytes.append(char(v));
        return *this;
    }
    // The argument's type sets how many bytes are written, so callers name it or cast wherever the
    // width matters; the order is little-endian whatever the host's is.
    template <typename T> TPacketBuilder& LE(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        FBytes.append(b, sizeof(T));
        return *this;
    }
    TPacketBuilder& Text(QByteArrayView utf8) { return LE<quint32>(quint32(utf8.size())).Raw(utf8); }
    // Takes the counts as given and never compares them with what follows, so a test can claim
    // rows or fields that are not there. The sizes add up to 8 + 2 + 2 + 4 + 4 = 20 bytes.
    TPacketBuilder& Header(quint32 fields, quint32 rows, quint16 version = 1, quint16 flags = 0)
    {
        return Raw(QByteArrayView(BinaryPacket::Signature, 8))
            .LE<quint16>(version)
            .LE<quint16>(flags)
            .LE(fields)
            .LE(rows);
    }
    // Nothing here checks that type, flags, size and precision fit together; the flag value 1
    // marks a fixed-length field.
    TPacketBuilder& Field(QByteArrayView name, quint8 type, qint32 size = 0, quint8 flags = 0,
                          qint32 precision = 0)
    {
        return Text(name).U8(type).U8(flags).LE(size).LE(precision);
    }
    // Works on a copy, so the builder can go on after it. With a right checksum at its end, a
    // malformed packet can only be refused for its content.
    QByteArray Sealed() const
    {
        QByteArray b = FBytes;
        char crc[4];
        qToLittleEndian(PacketCrc32(0, b.constData(), std::size_t(b.size())), crc);
        b.append(crc, 4);
        return b;
    }

private:
    QByteArray FBytes;
};

// A packet of one field of the given type and one row whose value bytes are `value`.
QByteArray OneValue(quint8 type, QByteArrayView value, qint32 size = 0)
{
    // The reader holds a field to its type's precision, hence 32 for the two decimal types and 0
    // otherwise. The zero byte says that the row's one field is not null.
    return TPacketBuilder()
        .Header(1, 1)
        .Field("F", type, size, 0, type == ftBCD || type == ftFMTBcd ? 32 : 0)
        .U8(0)
        .Raw(value)
        .Sealed();
}

// A packet of `fields` integer fields and one row whose null bits are `bits`
// and whose values are the cells the bits leave non-null.
QByteArray NullBits(int fields, QByteArrayView bits)
{
    TPacketBuilder b;
    b.Header(quint32(fields), 1);
    for (int f = 0; f < fields; ++f)
        b.Field("F" + QByteArray::number(f), ftInteger);
    b.Raw(bits);
    // Field f has bit f % 8 of byte f / 8, lowest bit first. The bits 00 02 set bit 9, so with
    // nine fields, 0 to 8, all nine values follow and the set bit belongs to no field.
    for (int f = 0; f < fields; ++f)
        if (!(bits[f / 8] & (1 << (f % 8))))
            b.LE<qint32>(f);
    return b.Sealed();
}

QByteArray LE64(qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    return QByteArray(b, 8);
}

QByteArray LE32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// A packet as large as its header says, without the bytes: the given head,
// then as many 0x01 bytes (a row of one null field each) as the claimed size
// leaves. The checksum at the end is never right.
class TClaimedSizeDevice final : public QIODevice
{
public:
    TClaimedSizeDevice(QByteArray head, qint64 size) : FHead(std::move(head)), FSize(size)
    {
        // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so FAt moves
        // along with pos().
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return FSize; }
    bool seek(qint64 at) override
    {
        // The base class knows nothing of FAt, so both positions are set together; otherwise
        // readData would go on from the old place.
        FAt = at;
        return QIODevice::seek(at);
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Gives 0 at the end of the claimed size. The filler is made as it is asked for, so a size
        // of two gigabytes costs no memory.
        const qint64 n = std::min(max, FSize - FAt);
        for (qint64 i = 0; i < n; ++i)
            data[i] = FAt + i < FHead.size() ? FHead[FAt + i] : char(1);
        FAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FHead;
    qint64 FSize;
    qint64 FAt = 0;
};

} // namespace

// Each test makes its own datasets and devices, so the tests share nothing and can run in any
// order. Qt Test runs a slot ending in _data first and then calls its partner once for each row
// that it added.
class TestBinaryPacket : public QObject
{
    Q_OBJECT

private slots:
    void crcMatchesTheCommonCheckValue();
    void crcInPiecesEqualsCrcOfWhole();
    void startsWithTheSignatureAndEndsWithTheChecksum();
    void readRefusesEveryFlippedBit();
    void readRefusesHostilePackets_data();
    void readRefusesHostilePackets();
    void readsDecimalsOfEveryLength_data();
    void readsDecimalsOfEveryLength();
    void readsTheNullBitsOfRowsOfAnyWidth_data();
    void readsTheNullBitsOfRowsOfAnyWidth();
    void textsAreHeldToTheirFieldsLengthInCharacters_data();
    void textsAreHeldToTheirFieldsLengthInCharacters();
    void aRefusedTextIsQuotedByItsStart();
    void nullsAndEmptyTextsCostBitsNotValues_data();
    void nullsAndEmptyTextsCostBitsNotValues();
    void editsAmongNullsAndEmptyTextsKeepEveryCell();
    void readRefusesTextModeDamage();
    void readRefusesMoreRowsThanADatasetHolds();
    void readTakesRowsUpToTheLimitOnly_data();
    void readTakesRowsUpToTheLimitOnly();
    void readRefusesUnknownForms_data();
    void readRefusesUnknownForms();
    void readRefusesADeviceNotOpenForReading();
    void readingReplacesAnOpenDataset();
    void fieldNamesAreReadExactly_data();
    void fieldNamesAreReadExactly();
    void writeRefusesClosedAndCompletesEditingDatasets();
};

void TestBinaryPacket::crcMatchesTheCommonCheckValue()
{
    // The CRC-32 of the digits 1 to 9 is the usual check value for this variant. An empty input
    // gives back the start value, 0.
    QCOMPARE(PacketCrc32(0, "123456789", 9), 0xCBF43926u);
    QCOMPARE(PacketCrc32(0, "", 0), 0u);
}

void TestBinaryPacket::crcInPiecesEqualsCrcOfWhole()
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(char(i * 7 + i / 13));
    const std::uint32_t whole = PacketCrc32(0, data.constData(), std::size_t(data.size()));
    // The result of one call is the start value of the next, which lets data be summed while it
    // arrives in blocks. The cuts here are 1000 single bytes, then 333 + 667.
    std::uint32_t bytewise = 0;
    for (const char c : data)
        bytewise = PacketCrc32(bytewise, &c, 1);
    QCOMPARE(bytewise, whole);
    const std::uint32_t split =
        PacketCrc32(PacketCrc32(0, data.constData(), 333), data.constData() + 333, 667);
    QCOMPARE(split, whole);
}

void TestBinaryPacket::startsWithTheSignatureAndEndsWithTheChecksum()
{
    const QByteArray bytes = Write(*MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}}));
    QCOMPARE(bytes.first(8), QByteArray::fromHex("8F5344500D0A1A0A"));
    // header, one field "ID" (4 + 2 + 1 + 1 + 4 + 4), checksum
    QCOMPARE(bytes.size(), 20 + 16 + 4);
    // The checksum covers every byte in front of it, signature included, but not itself: here the
    // first 36 of 40.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4),
             PacketCrc32(0, bytes.constData(), std::size_t(bytes.size() - 4)));
}

void TestBinaryPacket::readRefusesEveryFlippedBit()
{
    // One bit is flipped in each byte, and which one changes from byte to byte: bit 0 in byte 0,
    // bit 3 in byte 11. Damage may hit the signature, a count, a value or the checksum itself, and
    // each has to end in the same exception type.
    const QByteArray bytes = Write(*MakeEveryType());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QByteArray damaged = bytes;
        damaged[i] = char(damaged[i] ^ (1 << (i % 8)));
        TClientDataSet ds;
        QVERIFY_THROWS_EXCEPTION(EPacketError, Read(damaged, ds));
        QVERIFY(!ds.Active());
    }
}

void TestBinaryPacket::readRefusesHostilePackets_data()
{
    // The fragment is a piece of the expected message, so a packet that is refused for some other
    // reason fails the test.
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("fragment");

    const auto one = [](quint8 type) { return TPacketBuilder().Header(1, 0).Field("F", type).Sealed(); };
    QTest::newRow("unknown version") << TPacketBuilder().Header(1, 0, 2).Field("F", ftInteger).Sealed()
                                     << "version 2";
    QTest::newRow("header flags") << TPacketBuilder().Header(1, 0, 1, 4).Field("F", ftInteger).Sealed()
                                  << "flags";
    QTest::newRow("no fields") << TPacketBuilder().Header(0, 0).Sealed() << "no fields";
    QTest::newRow("absurd field count")
        << TPacketBuilder().Header(0xFFFFFFFF, 0).Field("F", ftInteger).Sealed() << "field count";
    QTest::newRow("absurd row count")
        << TPacketBuilder().Header(1, 0xFFFFFFFF).Field("F", ftInteger).Sealed() << "row count";
    // Every row takes at least its null bits, one byte here, so two rows cannot fit in the single
    // byte left before the checksum.
    QTest::newRow("rows missing") << TPacketBuilder().Header(1, 2).Field("F", ftInteger).U8(1).Sealed()
                                  << "row count";
    QTest::newRow("name past the end")
        << TPacketBuilder().Header(1, 0).LE<quint32>(0x7FFFFFF0).Raw(QByteArray(40, 'F')).Sealed()
        << "field name";
    QTest::newRow("type unknown") << one(ftUnknown) << "type code 0";
    QTest::newRow("type fixed-char") << one(ftFixedChar) << "type code 23";
    QTest::newRow("type out of list") << one(99) << "type code 99";
    QTest::newRow("field flags") << TPacketBuilder().Header(1, 0).Field("F", ftString, 5, 2).Sealed()
                                 << "flags";
    QTest::newRow("fixed integer") << TPacketBuilder().Header(1, 0).Field("F", ftInteger, 0, 1).Sealed()
                                   << "fixed-length";
    QTest::newRow("bad field for the dataset")
        << TPacketBuilder().Header(2, 0).Field("F", ftInteger).Field("f", ftInteger).Sealed()
        << "cannot be created";
    QTest::newRow("BCD of precision 7")
        << TPacketBuilder().Header(1, 0).Field("F", ftBCD, 2, 0, 7).Sealed()
        << "Field 'F' has the precision 7; its type's is 32";
    QTest::newRow("integer of precision 32")
        << TPacketBuilder().Header(1, 0).Field("F", ftInteger, 0, 0, 32).Sealed() << "precision 32";
    // C0 80 is an overlong form of NUL, and ED A0 80 further down is a lone surrogate; strict
    // UTF-8 allows neither.
    QTest::newRow("name not UTF-8") << TPacketBuilder().Header(1, 0).Field("F\xC0\x80", ftInteger).Sealed()
                                    << "UTF-8";
    QTest::newRow("text past the end") << OneValue(ftString, LE32(0xFFFFFFF0) + "abc", 10) << "past the end";
    QTest::newRow("text not UTF-8") << OneValue(ftString, LE32(3) + "\xED\xA0\x80", 10) << "UTF-8";
    QTest::newRow("text too long for the field") << OneValue(ftString, LE32(3) + "abc", 2) << "Row 1";
    QTest::newRow("decimal of no bytes") << OneValue(ftBCD, QByteArray(1, 0), 2) << "0 bytes";
    // A decimal has a length byte in front and at most 16 bytes of value. Sixteen bytes of 0x7F,
    // the next case, keep that rule but make a 39-digit number, too long for a precision of 32.
    QTest::newRow("decimal of 17 bytes")
        << OneValue(ftBCD, QByteArray(1, 17) + QByteArray(17, 1), 2) << "17 bytes";
    QTest::newRow("decimal past precision")
        << OneValue(ftBCD, QByteArray(1, 16) + QByteArray(16, 0x7F), 2) << "Row 1";
    // Dates are day counts in which 0 is 1 January of year 1. Years 1 to 9999 have 3652059 days,
    // so the last valid number is 3652058; 0xFFFFFFFF reads as -1.
    QTest::newRow("date before year 1") << OneValue(ftDate, LE32(0xFFFFFFFF)) << "date out of range";
    QTest::newRow("date after 9999") << OneValue(ftDate, LE32(3652059)) << "date out of range";
    // A day has 86400000 milliseconds, so times end at 86399999. A date-time counts milliseconds
    // from the same day 0, and its first value past the range is 3652059 of those days.
    QTest::newRow("time of 24 hours") << OneValue(ftTime, LE32(86400000)) << "time out of range";
    QTest::newRow("date-time negative") << OneValue(ftDateTime, LE64(-1)) << "date-time out of range";
    QTest::newRow("date-time after 9999") << OneValue(ftDateTime, LE64(3652059LL * 86400000)) << "date-time";
    QTest::newRow("date-time at the top of 64 bits")
        << OneValue(ftDateTime, LE64(std::numeric_limits<qint64>::max())) << "date-time out of range";
    QTest::newRow("date at the top of 32 bits") << OneValue(ftDate, LE32(0x7FFFFFFF)) << "date out of range";
    QTest::newRow("float NaN") << OneValue(ftFloat, QByteArray::fromHex("000000000000F87F")) << "not finite";
    QTest::newRow("float infinite") << OneValue(ftFloat, QByteArray::fromHex("000000000000F07F"))
                                    << "not finite";
    // Only one byte is left for a two-byte value, and the reader must stop there rather than take
    // the checksum's bytes for the rest.
    QTest::newRow("word past a smallint")
        << OneValue(ftSmallint, QByteArray::fromHex("FF")) << "past the end";
    // Bit 0 makes the only field null and bit 1 stands for a second field that the header does not
    // count. The wider cases also set the first bit past the last field: 9, 63 and 70, on both
    // sides of the end of a 64-bit word.
    QTest::newRow("stray null bits") << TPacketBuilder().Header(1, 1).Field("F", ftInteger).U8(0x03).Sealed()
                                     << "fields that do not exist";
    QTest::newRow("stray null bit after nine fields") << NullBits(9, QByteArray::fromHex("0002"))
                                                      << "fields that do not exist";
    QTest::newRow("stray null bit after 63 fields")
        << NullBits(63, QByteArray::fromHex("0000000000000080")) << "fields that do not exist";
    QTest::newRow("stray null bit after 70 fields")
        << NullBits(70, QByteArray::fromHex("000000000000000040")) << "fields that do not exist";
    QTest::newRow("bytes after the last row")
        << TPacketBuilder().Header(1, 1).Field("F", ftInteger).U8(1).U8(0).Sealed() << "follow the last row";
}

void TestBinaryPacket::readRefusesHostilePackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, fragment);
    TClientDataSet ds;
    // The second load below tests for the exception type only: without a size to compare the
    // counts with, the reader may refuse the packet at a later point and with other words.
    try {
        Read(packet, ds);
        QFAIL("the packet was accepted");
    } catch (const EPacketError& e) {
        QVERIFY2(e.Message().contains(fragment), qPrintable(e.Message()));
    }
    QVERIFY(!ds.Active());
    // Without the size to check counts against, it is refused all the same.
    QVERIFY_THROWS_EXCEPTION(EPacketError, ReadPacketTrickling(packet, ds));
    QVERIFY(!ds.Active());
}

void TestBinaryPacket::readsDecimalsOfEveryLength_data()
{
    QTest::addColumn<QByteArray>("bytes"); // little-endian two's complement
    QTest::addColumn<QString>("value");
    // Lengths run from 1 to 16 bytes, and the top bit of the last byte is the sign: 80 is -128,
    // while ff00 keeps a zero byte to stay 255. Longer forms than needed are read too, such as
    // sixteen ff bytes for -1.
    const struct
    {
        const char* Hex;
        const char* Value;
    } cases[] = {
        {"01", "1"},
        {"ff", "-1"},
        {"80", "-128"},
        {"7f", "127"},
        {"0080", "-32768"},
        {"ff00", "255"},
        {"000080", "-8388608"},
        {"0102030485", "-528213671423"},
        {"ffffffffffffff7f", "9223372036854775807"},
        {"0000000000000080", "-9223372036854775808"},
        {"000000000000000001", "18446744073709551616"},
        {"fffffffffffffffffe", "-18446744073709551617"},
        {"010000000000000000000000", "1"},
        {"0000000000000000000000000001", "20282409603651670423947251286016"},
        {"ffffffffffffffffffffffffffffffff", "-1"},
        {"00000000000000000000000001000000", "79228162514264337593543950336"},
    };
    for (const auto& c : cases)
        QTest::addRow("%s", c.Hex) << QByteArray::fromHex(c.Hex) << QString::fromLatin1(c.Value);
}

void TestBinaryPacket::readsDecimalsOfEveryLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);
    // The same value in eight rows: the first ones have many bytes after
    // them, the last only the checksum.
    constexpr int rows = 8;
    TPacketBuilder packet;
    packet.Header(1, rows).Field("F", ftBCD, 0, 0, 32);
    for (int r = 0; r < rows; ++r)
        packet.U8(0).U8(quint8(bytes.size())).Raw(bytes);
    TClientDataSet ds;
    Read(packet.Sealed(), ds);
    QCOMPARE(ds.RecordCount(), rows);
    const TValue expected = *TDecimal::FromString(QStringView(value));
    for (int r = 0; r < rows; ++r)
        QVERIFY2(ds.Cell(r, 0) == expected, qPrintable(QStringLiteral("row %1: %2").arg(r).arg(ds.CellText(r, 0))));
}

void TestBinaryPacket::readsTheNullBitsOfRowsOfAnyWidth_data()
{
    QTest::addColumn<int>("fields");
    // The widths lie around the ends of a byte and of a 64-bit word of bits.
    for (const int fields : {1, 7, 8, 9, 63, 64, 65, 70})
        QTest::addRow("%d fields", fields) << fields;
}

// Rows of integers where cell (r, f) is null when r + f is a multiple of 3 or
// the row is the last (so that its bits are the packet's last bytes but the
// checksum), read cell by cell.
void TestBinaryPacket::readsTheNullBitsOfRowsOfAnyWidth()
{
    QFETCH(int, fields);
    constexpr int rows = 5;
    const auto isNull = [](int r, int f) { return (r + f) % 3 == 0 || r == rows - 1; };
    TPacketBuilder b;
    b.Header(quint32(fields), rows);
    for (int f = 0; f < fields; ++f)
        b.Field("F" + QByteArray::number(f), ftInteger);
    for (int r = 0; r < rows; ++r) {
        // Rounds up to whole bytes: 8 fields take 1 byte, 9 take 2, 65 take 9.
        QByteArray bits((fields + 7) / 8, '\0');
        for (int f = 0; f < fields; ++f)
            if (isNull(r, f))
                bits[f / 8] = char(bits[f / 8] | (1 << (f % 8)));
        b.Raw(bits);
        for (int f = 0; f < fields; ++f)
            if (!isNull(r, f))
                b.LE<qint32>(r * 1000 + f);
    }
    TClientDataSet ds;
    Read(b.Sealed(), ds);
    QCOMPARE(ds.RecordCount(), rows);
    for (int r = 0; r < rows; ++r)
        for (int f = 0; f < fields; ++f)
            QVERIFY2(ds.Cell(r, f) == (isNull(r, f) ? TValue() : TValue(std::int32_t(r * 1000 + f))),
                     qPrintable(QStringLiteral("row %1, field %2: '%3'").arg(r).arg(f).arg(ds.CellText(r, f))));
}

void TestBinaryPacket::textsAreHeldToTheirFieldsLengthInCharacters_data()
{
    // A character is a Unicode code point here, neither a byte nor a UTF-16 unit: abcdefg, one
    // emoji and xyz are 14 bytes and 12 units but 11 characters. The texts put multi-byte
    // sequences at different places in an eight-byte word.
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("characters");
    QTest::newRow("short") << QByteArray("ab\xC3\xA9") << 3;
    QTest::newRow("ASCII words") << QByteArray("abcdefghijklmnopqrstu") << 21;
    QTest::newRow("two-byte in a word") << QByteArray("Customer 12345 M\xC3\xBCller") << 21;
    QTest::newRow("three-byte at the end") << QByteArray("abcdefghijkl\xE2\x82\xAC") << 13;
    QTest::newRow("four-byte across words") << QByteArray("abcdefg\xF0\x9F\x98\x80xyz") << 11;
    QTest::newRow("all multi-byte") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xC3\xA9") << 5;
}

void TestBinaryPacket::textsAreHeldToTheirFieldsLengthInCharacters()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, characters);
    const QByteArray value = LE32(quint32(utf8.size())) + utf8;
    TClientDataSet ds;
    Read(OneValue(ftString, value, characters), ds);
    QCOMPARE(ds.Cell(0, 0), TValue(QString::fromUtf8(utf8)));
    try {
        Read(OneValue(ftString, value, characters - 1), ds);
        QFAIL("a text one character too long was accepted");
    } catch (const EPacketError& e) {
        QVERIFY2(e.Message().contains(QStringLiteral("Row 1")), qPrintable(e.Message()));
    }
}

// A refusal decodes only the start its message shows, and shows a NUL in it
// as \0, never as a raw byte.
void TestBinaryPacket::aRefusedTextIsQuotedByItsStart()
{
    // The explicit length 2 keeps the NUL in the array. The text has 100002 characters; the
    // message shows the a, the two signs \0 and 77 é, which is 80 signs, and then an ellipsis.
    const QByteArray utf8 = QByteArray("a\0", 2) + QByteArray("\xC3\xA9").repeated(100000);
    TClientDataSet ds;
    try {
        Read(OneValue(ftString, LE32(quint32(utf8.size())) + utf8, 20), ds);
        QFAIL("the text was accepted");
    } catch (const EPacketError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Row 1 of the data packet cannot be loaded: 'a\\0") +
                                  QString(77, QChar(0xE9)) +
                                  QStringLiteral("\u2026' is too long for field 'F' (at most 20 characters)"));
    }
}

void TestBinaryPacket::nullsAndEmptyTextsCostBitsNotValues_data()
{
    QTest::addColumn<quint8>("type");
    QTest::addColumn<QByteArray>("cell"); // one row's nine cells: null bits, then the values
    QTest::newRow("memos, all null") << quint8(ftMemo) << QByteArray("\xFF\x01", 2);
    QTest::newRow("integers, all null") << quint8(ftInteger) << QByteArray("\xFF\x01", 2);
    // An empty text is not null: its bit stays 0 and a length of 0 follows, so a row is 2 + 9 * 4
    // = 38 bytes.
    QTest::newRow("memos, all empty") << quint8(ftMemo) << QByteArray(2 + 9 * 4, '\0');
}

// A hostile packet of many rows that hold nothing must not cost the store
// more than the packet's own size: 9 * 16 bytes a row in the column vectors
// before, 54 times the packet for nulls.
void TestBinaryPacket::nullsAndEmptyTextsCostBitsNotValues()
{
    QFETCH(quint8, type);
    QFETCH(QByteArray, cell);
    constexpr quint32 rows = 1u << 16;
    TPacketBuilder builder;
    builder.Header(9, rows);
    for (int f = 0; f < 9; ++f)
        builder.Field(QByteArray("F") + char('0' + f), type);
    const QByteArray packet = builder.Raw(cell.repeated(rows)).Sealed();
    QBuffer buffer;
    buffer.setData(packet);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TPacketRows read(QStringLiteral("ds"));
    Packet::Read(buffer, read);
    const auto store = read.TakeStore();
    QCOMPARE(store->Count(), int(rows));
    // For nulls the packet is 20 + 9 * 16 + 65536 * 2 + 4 = 131240 bytes, which allows the store
    // 196860.
    QVERIFY2(store->Bytes() <= std::size_t(packet.size()) * 3 / 2,
             qPrintable(QStringLiteral("%1 bytes for a packet of %2").arg(store->Bytes()).arg(packet.size())));
    const bool empty = cell.size() > 2;
    QCOMPARE(store->Get(int(rows) - 1, 8), empty ? TValue(QString()) : TValue());
}

// Values are kept for the rows that hold one only: inserting, changing and
// deleting rows among nulls and empty texts must keep every other cell.
void TestBinaryPacket::editsAmongNullsAndEmptyTextsKeepEveryCell()
{
    const auto ds = MakeDataSet({{QStringLiteral("I"), ftInteger, 0}, {QStringLiteral("M"), ftMemo, 0}});
    std::vector<std::vector<TValue>> expected;
    // The two cycles, of 3 and 5 rows, mix the cases: row 15 is null in both fields, row 6 has a
    // null beside an empty text, row 7 has two values.
    for (int i = 0; i < 200; ++i) {
        const TValue number = i % 3 == 0 ? TValue() : TValue(std::int32_t(i));
        const TValue text = i % 5 == 0 ? TValue() : i % 5 == 1 ? TValue(QString()) : TValue(QString::number(i));
        ds->AppendRecord({number, text});
        expected.push_back({number, text});
    }
    // The vector expected is changed next to the dataset, step by step, and compared whole after
    // each round. Nullness is compared apart from the value, so that a null and an empty text
    // cannot pass for each other.
    const auto check = [&](const TClientDataSet& d, const char* when) {
        QCOMPARE(d.RecordCount(), int(expected.size()));
        for (int r = 0; r < d.RecordCount(); ++r)
            for (int f = 0; f < 2; ++f) {
                const TValue cell = d.Cell(r, f);
                QVERIFY2(cell == expected[std::size_t(r)][std::size_t(f)] &&
                             IsNull(cell) == IsNull(expected[std::size_t(r)][std::size_t(f)]),
                         qPrintable(QStringLiteral("%1: row %2, field %3: %4, not %5")
                                        .arg(when)
                                        .arg(r)
                                        .arg(f)
                                        .arg(FormatFieldValue(d.Fields(f), cell),
                                             FormatFieldValue(d.Fields(f), expected[std::size_t(r)][std::size_t(f)]))));
            }
    };
    // A row before the 64th and one past it, so that a change crosses a word of bits.
    for (const int at : {3, 130, 64, 0}) {
        ds->SetRecNo(at);
        ds->Insert();
        ds->SetValue(0, std::int32_t(1000 + at));
        ds->SetValue(1, QStringLiteral("inserted"));
        ds->Post();
        expected.insert(expected.begin() + at, {std::int32_t(1000 + at), QStringLiteral("inserted")});
    }
    check(*ds, "inserted");
    for (const int at : {5, 70, 199, 6, 9}) {
        ds->SetRecNo(at);
        ds->Edit();
        const bool wasNull = IsNull(ds->Value(0));
        ds->SetValue(0, wasNull ? TValue(std::int32_t(-at)) : TValue());
        // The number was replaced a line ago, so its old state is asked of expected, which still
        // has it. Row 5, null and "3", becomes -5 and null; row 199, null in both, becomes -199
        // and an empty text; row 6, 4 and "4", becomes null and "x".
        ds->SetValue(1, IsNull(ds->Value(1)) ? TValue(QString()) : IsNull(expected[std::size_t(at)][0]) ? TValue() : TValue(QStringLiteral("x")));
        // Taken from the pending row, before Post, so the check afterwards also shows that posting
        // stored what was set.
        expected[std::size_t(at)] = {ds->Value(0), ds->Value(1)};
        ds->Post();
    }
    check(*ds, "changed");
    for (const int at : {0, 63, 150}) {
        ds->SetRecNo(at);
        ds->Delete();
        expected.erase(expected.begin() + at);
    }
    check(*ds, "deleted");
    TClientDataSet copy;
    Read(Write(*ds), copy);
    check(copy, "read back");
}

void TestBinaryPacket::readRefusesTextModeDamage()
{
    QByteArray bytes = Write(*MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}}));
    // The signature holds a CR LF pair, so a transfer that turns line ends into LF breaks it at
    // once, and the message names the signature rather than the checksum.
    bytes.replace("\r\n", "\n");
    TClientDataSet ds;
    try {
        Read(bytes, ds);
        QFAIL("the packet was accepted");
    } catch (const EPacketError& e) {
        QVERIFY2(e.Message().contains(QStringLiteral("signature")), qPrintable(e.Message()));
    }
}

// 2^31 + 5 null rows: a store counting in int lost them all, or crashed the
// writer. The count is refused before any row is read.
void TestBinaryPacket::readRefusesMoreRowsThanADatasetHolds()
{
    const quint32 rows = (1u << 31) + 5;
    TPacketBuilder head;
    head.Header(1, rows).Field("F", ftInteger);
    QByteArray bytes = head.Sealed();
    bytes.chop(4);
    // One byte a row and four for the checksum, so the row count agrees with the size and the
    // limit on rows has to refuse it.
    TClaimedSizeDevice device(bytes, bytes.size() + qint64(rows) + 4);
    TClientDataSet ds;
    try {
        ds.LoadFromStream(device);
        QFAIL("the packet was accepted");
    } catch (const EPacketError& e) {
        QCOMPARE(e.Message(),
                 QStringLiteral("The data packet holds 2147483653 rows; a dataset holds at most 2147483647"));
    }
    QVERIFY(!ds.Active());
    QVERIFY2(device.pos() < 1024 * 1024, "the rows were read before the count was refused");
}

// The same limit, lowered: a packet of exactly the limit is read whole.
void TestBinaryPacket::readTakesRowsUpToTheLimitOnly_data()
{
    QTest::addColumn<quint32>("rows");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("at the limit") << quint32(3) << QString();
    QTest::newRow("one past") << quint32(4)
                              << QStringLiteral("The data packet holds 4 rows; a dataset holds at most 3");
}

void TestBinaryPacket::readTakesRowsUpToTheLimitOnly()
{
    QFETCH(quint32, rows);
    QFETCH(QString, refusal);
    TPacketBuilder builder;
    builder.Header(1, rows).Field("F", ftInteger);
    for (quint32 r = 0; r < rows; ++r)
        builder.U8(0).LE<qint32>(qint32(r));
    QBuffer buffer;
    buffer.setData(builder.Sealed());
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The second argument lowers the limit to 3 rows, so both sides of it are tested with small
    // packets.
    TPacketRows read(QStringLiteral("ds"), 3);
    try {
        Packet::Read(buffer, read);
        QVERIFY2(refusal.isEmpty(), "the packet was accepted");
        QCOMPARE(read.TakeStore()->Count(), 3);
    } catch (const EPacketError& e) {
        QCOMPARE(e.Message(), refusal);
    }
}

void TestBinaryPacket::readRefusesUnknownForms_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("ID,INTEGER,0\n");
    QTest::newRow("zeros") << QByteArray(64, 0);
}

void TestBinaryPacket::readRefusesUnknownForms()
{
    QFETCH(QByteArray, packet);
    TClientDataSet ds;
    QVERIFY_THROWS_EXCEPTION(EPacketError, Read(packet, ds));
    QVERIFY(!ds.Active());
}

void TestBinaryPacket::readRefusesADeviceNotOpenForReading()
{
    QByteArray bytes = Write(*MakeEveryType());
    QBuffer buffer(&bytes);
    TClientDataSet ds;
    QVERIFY_THROWS_EXCEPTION(EPacketError, ds.LoadFromStream(buffer));
    QVERIFY(!ds.Active());
}

void TestBinaryPacket::readingReplacesAnOpenDataset()
{
    const QByteArray bytes = Write(*MakeEveryType());
    auto ds = MakeDataSet({{QStringLiteral("Other"), ftDate, 0}});
    // The old field Other gives way to the 16 fields and 4 rows of the packet. One byte cut off
    // the end further down is enough to have the packet refused, and the dataset that was open
    // ends up closed.
    Read(bytes, *ds);
    QCOMPARE(ds->FieldCount(), 16);
    QCOMPARE(ds->RecordCount(), 4);
    // A refused packet leaves it closed, not half loaded.
    QVERIFY_THROWS_EXCEPTION(EPacketError, Read(bytes.first(bytes.size() - 1), *ds));
    QVERIFY(!ds->Active());
}

void TestBinaryPacket::fieldNamesAreReadExactly_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("name");
    // U+FEFF is EF BB BF in UTF-8. A decoder that strips it at the start of a text would lose it
    // from the first name and leave the second empty.
    const QChar mark(0xFEFF);
    QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBFN") << mark + QStringLiteral("N");
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << QString(mark);
    QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << QString(2, mark);
    QTest::newRow("mark last") << QByteArray("N\xEF\xBB\xBF") << QStringLiteral("N") + mark;
    QTest::newRow("non-BMP") << QByteArray("\xF0\x9F\x98\x80") << QStringLiteral("\U0001F600");
}

void TestBinaryPacket::fieldNamesAreReadExactly()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, name);
    TClientDataSet ds;
    Read(TPacketBuilder().Header(1, 0).Field(utf8, ftInteger).Sealed(), ds);
    QCOMPARE(ds.Fields(0).FieldName, name);
    QCOMPARE(ds.FieldDefs()[0].Name(), name);
}

void TestBinaryPacket::writeRefusesClosedAndCompletesEditingDatasets()
{
    // A closed dataset is a wrong call, not a bad packet, so the expected type is EDatabaseError.
    TClientDataSet closed;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, Write(closed));
    // The engine sees posted rows only: a pending row is completed first.
    auto editing = MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}});
    editing->Append();
    // No Post follows: Write has to post the row, which the change to dsBrowse and the one row in
    // the copy show.
    editing->SetValue(0, std::int32_t{7});
    TClientDataSet copy;
    Read(Write(*editing), copy);
    QCOMPARE(editing->State(), TDataSetState::dsBrowse);
    QCOMPARE(copy.RecordCount(), 1);
    QCOMPARE(copy.Cell(0, 0), TValue(std::int32_t{7}));
}

QTEST_GUILESS_MAIN(TestBinaryPacket)
#include "tst_binarypacket.moc"
