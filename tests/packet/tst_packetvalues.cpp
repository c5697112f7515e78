// The packet forms' own readings of values agree with the dataset's: the XML
// reader takes a value text exactly as typing does, the binary reader takes
// well-formed UTF-8 exactly and nothing else. A loaded packet opens the dataset
// once, with all its rows.

#include "PacketFixture.h"
#include "core/Errors.h"
#include "engine/PacketSink.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using namespace PacketFixture;

// Lets the format travel as a test data column.
Q_DECLARE_METATYPE(TDataPacketFormat)

namespace {

// Takes the bytes by value because QBuffer wants a QByteArray it could change. What LoadFromStream
// raises passes through to the caller, which is how the tests below see a refusal.
void Load(QByteArray bytes, TClientDataSet& ds)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ds.LoadFromStream(buffer);
}

} // namespace

// Each test builds its packet itself: saved by a dataset, written out as an XML text, or saved and
// then patched, depending on which reader and which input it needs to reach.
class TstPacketValues : public QObject
{
    Q_OBJECT

private slots:
    void loadingOpensOnceWithItsRowsAndTheFirstRowCurrent_data()
    {
        QTest::addColumn<TDataPacketFormat>("format");
        QTest::newRow("binary") << TDataPacketFormat::Binary;
        QTest::newRow("XML") << TDataPacketFormat::Xml;
        QTest::newRow("XML UTF8") << TDataPacketFormat::XmlUtf8;
    }

    void loadingOpensOnceWithItsRowsAndTheFirstRowCurrent()
    {
        QFETCH(TDataPacketFormat, format);
        auto ds = MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}});
        for (std::int32_t i = 1; i <= 3; ++i)
            ds->AppendRecord({i});
        // Filled through the buffer in the inner block; leaving the block destroys the buffer, and
        // with it the pointer to these bytes, before they are loaded.
        QByteArray packet;
        {
            QBuffer buffer(&packet);
            buffer.open(QIODevice::WriteOnly);
            ds->SaveToStream(buffer, format);
        }
        TClientDataSet copy;
        // The spies are connected before the load, since a signal sent earlier would not be
        // counted.
        QSignalSpy opened(&copy, &TClientDataSet::StructureChanged);
        QSignalSpy inserted(&copy, &TClientDataSet::RowInserted);
        QSignalSpy current(&copy, &TClientDataSet::CurrentChanged);
        Load(packet, copy);
        QCOMPARE(opened.count(), 1);
        // Rows arrive with the opening and not one by one: three RowInserted signals here would
        // mean that views were told of rows they had already read from the open dataset.
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(current.count(), 1);
        // The one CurrentChanged carries row 0 as its first argument, matching RecNo below.
        QCOMPARE(current.at(0).at(0).toInt(), 0);
        QCOMPARE(copy.RecNo(), 0);
        QCOMPARE(copy.RecordCount(), 3);
        QCOMPARE(copy.Cell(2, 0), TValue(std::int32_t{3}));
    }

    // Each text in a value of the XML form, and the value's canonical text once
    // read; none where it is refused. Typed into the grid, the same.
    void xmlValueTextsAreReadAsTheFieldParsesThem_data()
    {
        // The field type travels as int, which the metatype system already knows, and is cast back
        // when the field is built.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        // A null Read marks a text that must be refused. Many cases sit in pairs around a limit:
        // 32767 is read as ftSmallint and 32768 refused, 65535 is read as ftWord and 65536
        // refused. Others show texts that change on the way, such as ".5" as ftFloat, which comes
        // back as "0.5".
        const struct
        {
            TFieldType Type;
            int Size;
            const char* Text;
            const char* Read;
        } cases[] = {
            {ftInteger, 0, "-2147483648", "-2147483648"},
            {ftInteger, 0, "+5", "5"},
            {ftInteger, 0, "007", "7"},
            {ftInteger, 0, "-0", "0"},
            {ftInteger, 0, "2147483648", nullptr},
            {ftInteger, 0, "1e3", nullptr},
            {ftInteger, 0, " 1", nullptr},
            {ftInteger, 0, "-", nullptr},
            {ftSmallint, 0, "-32768", "-32768"},
            {ftSmallint, 0, "32767", "32767"},
            {ftSmallint, 0, "32768", nullptr},
            {ftSmallint, 0, "-32769", nullptr},
            {ftWord, 0, "65535", "65535"},
            {ftWord, 0, "65536", nullptr},
            {ftWord, 0, "-1", nullptr},
            {ftWord, 0, "0", "0"},
            {ftFloat, 0, "0.1", "0.1"},
            {ftFloat, 0, "+1.5", "1.5"},
            {ftFloat, 0, "-1e+300", "-1e+300"},
            {ftFloat, 0, "1e309", nullptr},
            {ftFloat, 0, "inf", nullptr},
            {ftFloat, 0, "nan", nullptr},
            {ftFloat, 0, ".5", "0.5"},
            {ftFloat, 0, "5e-324", "5e-324"},
            {ftCurrency, 0, "-922337203685477.5808", "-922337203685477.5808"},
            {ftCurrency, 0, "922337203685477.5808", nullptr},
            {ftCurrency, 0, "1.23456", nullptr},
            {ftCurrency, 0, "+1.5", "1.5000"},
            {ftCurrency, 0, "1", "1.0000"},
            {ftCurrency, 0, "1.2300", "1.2300"},
            {ftBCD, 2, "-0.50", "-0.50"},
            {ftBCD, 2, "1.5", "1.50"},
            {ftBCD, 2, "1.505", nullptr},
            {ftBCD, 2, "99999999999999999999999999999999", nullptr},
            {ftBCD, 2, "9999999999999999999999999999999.99", nullptr},
            {ftFMTBcd, 10, "18446744073709551616", "18446744073709551616.0000000000"},
            {ftFMTBcd, 10, "0.0000000001", "0.0000000001"},
            {ftFMTBcd, 10, "1e5", nullptr},
            {ftFMTBcd, 10, "1.", "1.0000000000"},
            {ftFMTBcd, 10, ".1", "0.1000000000"},
            {ftDate, 0, "2000-02-29", "2000-02-29"},
            {ftDate, 0, "1900-02-29", nullptr},
            {ftDate, 0, "0000-01-01", nullptr},
            {ftDate, 0, "0001-01-01", "0001-01-01"},
            {ftDate, 0, "9999-12-31", "9999-12-31"},
            {ftDate, 0, "2000-2-29", nullptr},
            {ftDate, 0, "2000-01-01T", nullptr},
            {ftTime, 0, "23:59:59.999", "23:59:59.999"},
            {ftTime, 0, "12:00:00", "12:00:00"},
            {ftTime, 0, "23:59", "23:59:00"},
            {ftTime, 0, "24:00:00", nullptr},
            {ftTime, 0, "12:00:00.5", "12:00:00.500"},
            {ftTime, 0, "12:60:00", nullptr},
            {ftTime, 0, "1:00:00", nullptr},
            {ftDateTime, 0, "2000-01-01T12:00:00", "2000-01-01T12:00:00"},
            {ftDateTime, 0, "2000-01-01 12:00:00", "2000-01-01T12:00:00"},
            {ftDateTime, 0, "2000-01-01T12:00", "2000-01-01T12:00:00"},
            {ftDateTime, 0, "2000-01-01T12:00:00.123", "2000-01-01T12:00:00.123"},
            {ftDateTime, 0, "2000-13-01T00:00:00", nullptr},
            {ftDateTime, 0, "2000-01-01T12:00:00Z", nullptr},
        };
        // The row name joins type and text, so a failure tells its case. A refused case gets a
        // null QString, not an empty one, because the test tells the two kinds apart with isNull.
        for (const auto& c : cases)
            QTest::addRow("%s %s", qPrintable(FieldTypeName(c.Type)), c.Text)
                << int(c.Type) << c.Size << QString::fromLatin1(c.Text)
                << (c.Read ? QString::fromLatin1(c.Read) : QString());
    }

    void xmlValueTextsAreReadAsTheFieldParsesThem()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(QString, read);
        TField field;
        field.FieldName = QStringLiteral("F");
        field.DataType = TFieldType(type);
        field.Size = size;
        // The BCD types get 32 digits in all, with size as the digits after the point; the other
        // types take 0. The document below must state the same values as this field, or the two
        // readings would not be of the same column.
        field.Precision = field.DataType == ftBCD || field.DataType == ftFMTBcd ? 32 : 0;
        // Put together by hand so that the text reaches the reader as it stands; a saved dataset
        // would hold only the canonical form, never "+5" or "007". The text goes in unescaped, so
        // a new case must not contain markup characters.
        const QByteArray doc =
            "<?xml version=\"1.0\"?><datapacket version=\"1\"><fields><field name=\"F\" type=\"" +
            FieldTypeName(field.DataType).toLatin1() + "\" size=\"" + QByteArray::number(size) +
            "\" precision=\"" + QByteArray::number(field.Precision) +
            "\" fixed=\"false\"/></fields><rows><row><v>" + text.toLatin1() +
            "</v></row></rows></datapacket>";
        TClientDataSet ds;
        // Both ways must refuse the text. The load has to raise EPacketError in particular, while
        // for typing any Exception will do.
        if (read.isNull()) {
            QVERIFY_THROWS_EXCEPTION(EPacketError, Load(doc, ds));
            QVERIFY_THROWS_EXCEPTION(Exception, ParseFieldText(field, text));
            return;
        }
        Load(doc, ds);
        QCOMPARE(ds.RecordCount(), 1);
        // The cell is compared as text, which also checks the canonical form: "+1.5" as ftCurrency
        // has to come out as "1.5000".
        QCOMPARE(ds.CellText(0, 0), read);
        // The same text without a packet, parsed and formatted as typed input, has to end at the
        // same result.
        QCOMPARE(FormatFieldValue(field, ParseFieldText(field, text)), read);
    }

    // Bytes of a text in the binary form, and the text read; none where the
    // bytes are not well-formed UTF-8.
    void binaryTextsAreTakenExactlyWhenWellFormedUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("read");
        // Left null on purpose: the test takes isNull as the sign that the packet must be refused.
        const QString refused;
        QTest::newRow("ASCII") << QByteArray("abcd") << QStringLiteral("abcd");
        QTest::newRow("two-byte") << QByteArray("\xC3\xA9zz") << QStringLiteral("\u00E9zz");
        // U+FFFE is a noncharacter but well-formed UTF-8, so it has to come through unchanged and
        // not be replaced or dropped.
        QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBEz") << QString(QChar(0xFFFE)) + u'z';
        QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << QStringLiteral("\U0010FFFF");
        // Decodes to 0x110000, one past the last code point; the row above holds that last one.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << refused;
        // Two bytes for the value 0, which fits in one. UTF-8 allows only the shortest form, and
        // the three bytes E0 80 AF in the next row break the same rule for 0x2F.
        QTest::newRow("overlong NUL") << QByteArray("\xC0\x80zz") << refused;
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x80\xAFz") << refused;
        // Decodes to 0xD800, a UTF-16 surrogate, which UTF-8 may not encode.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80z") << refused;
        QTest::newRow("cut sequence") << QByteArray("zz\xE2\x82") << refused;
        QTest::newRow("lone continuation") << QByteArray("\x80zzz") << refused;
        // A lead byte F5 could only begin values from 0x140000 up, so it is wrong whatever
        // follows.
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << refused;
        // Longer texts, read eight bytes at a time and by the eight that end them.
        QTest::newRow("long ASCII") << QByteArray("abcdefghijklmnopqrstuvw")
                                    << QStringLiteral("abcdefghijklmnopqrstuvw");
        QTest::newRow("two-byte after a word") << QByteArray("abcdefgh\xC3\xA9ijklmnop")
                                               << QStringLiteral("abcdefgh\u00E9ijklmnop");
        // 15 bytes: one word takes offsets 0 to 7 and the last eight take 7 to 14, so the sequence
        // at 12 to 14 lies wholly in the end part.
        QTest::newRow("three-byte ending a long text") << QByteArray("abcdefghijkl\xE2\x82\xAC")
                                                       << QStringLiteral("abcdefghijkl\u20AC");
        // The sequence takes offsets 7 to 10 and so crosses the edge between the first word and
        // the next.
        QTest::newRow("four-byte across words") << QByteArray("abcdefg\xF0\x9F\x98\x80xyz")
                                                << QStringLiteral("abcdefg\U0001F600xyz");
        // The literal is split because a hex escape takes every hex digit after it: unsplit, the
        // "abcdef" would become part of \x80.
        QTest::newRow("four-byte first") << QByteArray("\xF0\x9F\x98\x80" "abcdefghijk")
                                         << QStringLiteral("\U0001F600abcdefghijk");
        QTest::newRow("cut sequence ending a long text") << QByteArray("abcdefghijkl\xE2\x82") << refused;
        QTest::newRow("surrogate ending a long text") << QByteArray("abcdefghij\xED\xA0\x80") << refused;
        // Nine bytes, so the bad one at offset 8 lies just behind the first word and is the last
        // of the final eight.
        QTest::newRow("lone continuation after a word") << QByteArray("abcdefgh\x80") << refused;
        QTest::newRow("overlong within a long text") << QByteArray("abcdefgh\xC0\x80ijklmnop") << refused;
        QTest::newRow("F5 lead after a word") << QByteArray("abcdefgh\xF5") << refused;
        // A whole two-byte sequence, a letter, then a stray BF as the last byte: having seen a
        // valid sequence nearby must not excuse it.
        QTest::newRow("continuation in the last eight") << QByteArray("abcdefghijk\xC3\xA9z\xBF") << refused;
    }

    void binaryTextsAreTakenExactlyWhenWellFormedUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, read);
        auto ds = MakeDataSet({{QStringLiteral("Notes"), ftMemo, 0}});
        // One '@' for each byte to be put in, so the swap below keeps the packet's size and any
        // length stored in it. QString cannot hold malformed UTF-8, hence the detour through the
        // saved bytes.
        const QString placeholder(bytes.size(), u'@');
        ds->AppendRecord({placeholder});
        QByteArray packet;
        {
            QBuffer buffer(&packet);
            buffer.open(QIODevice::WriteOnly);
            ds->SaveToStream(buffer, TDataPacketFormat::Binary);
        }
        // Replaces every run that matches, so the field name and the rest of the packet must not
        // contain the placeholder.
        packet.replace(placeholder.toLatin1(), bytes);
        char crc[4];
        // The last four bytes are the CRC of all before them, in little-endian order. It is
        // computed anew after the swap; otherwise the checksum would fail, and a refusal would say
        // nothing about the text.
        qToLittleEndian(PacketCrc32(0, packet.constData(), std::size_t(packet.size() - 4)), crc);
        packet.replace(packet.size() - 4, 4, crc, 4);

        TClientDataSet copy;
        if (read.isNull()) {
            QVERIFY_THROWS_EXCEPTION(EPacketError, Load(packet, copy));
        } else {
            Load(packet, copy);
            // Compares the whole value, so a reader that put replacement characters in the place
            // of odd but valid ones would fail.
            QCOMPARE(copy.Cell(0, 0), TValue(read));
        }
    }
};

// Runs without a GUI, which the dataset and its signals do not need here.
QTEST_GUILESS_MAIN(TstPacketValues)
#include "tst_packetvalues.moc"
