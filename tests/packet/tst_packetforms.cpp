/*
 * Writes datasets as packets in the binary, XML and XML UTF-8 forms and reads them back, with the
 * form given as a data row so that one test body serves several forms. WritePacketBytes makes the
 * bytes, ReadPacketBytes and ReadPacketTrickling load them into a dataset, and Difference tells
 * what changed, an empty text meaning nothing did. The test of foresights goes to Packet::Read
 * with a TPacketRows instead, because it asks the row store for its count. Golden files pin the
 * layout from run to run, while cut or lengthened packets must raise EPacketError and leave the
 * dataset closed.
 */
#include "PacketFixture.h"
#include "core/Errors.h"
#include "engine/Packet.h"
#include "engine/PacketRows.h"

#include <QtTest>

using namespace PacketFixture;

// Qt Test hands column values through the metatype system, so addColumn and QFETCH need this enum
// declared to it.
Q_DECLARE_METATYPE(TDataPacketFormat)

// What every packet form keeps alike: a round trip, the same bytes each time,
// its golden layout, and no truncated packet read.

namespace {

// Serves the tests that vary by form alone. Qt Test calls the slot ending in _data first, then
// runs the test of the same name once for each row added here.
void AddFormats()
{
    QTest::addColumn<TDataPacketFormat>("format");
    QTest::newRow("binary") << TDataPacketFormat::Binary;
    QTest::newRow("XML") << TDataPacketFormat::Xml;
    QTest::newRow("XML UTF8") << TDataPacketFormat::XmlUtf8;
}

} // namespace

class TestPacketForms : public QObject
{
    Q_OBJECT

private slots:
    // Once a few thousand rows are in, a reader makes room for the rest as
    // far as it can tell how many come: the row count of a binary packet, the
    // bytes left of an XML packet on a device that knows its size.
    void readersForeseeTheRowsToCome_data()
    {
        QTest::addColumn<TDataPacketFormat>("format");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("sized");
        QTest::addColumn<int>("foresights");
        QTest::newRow("binary") << TDataPacketFormat::Binary << 10000 << true << 1;
        QTest::newRow("binary, from a pipe") << TDataPacketFormat::Binary << 10000 << false << 1;
        // At 8192 rows nothing is foreseen yet, though the packet states its count; at 10000 it is
        // foreseen once.
        QTest::newRow("binary, few rows") << TDataPacketFormat::Binary << 8192 << true << 0;
        QTest::newRow("XML") << TDataPacketFormat::Xml << 10000 << true << 1;
        QTest::newRow("XML UTF8") << TDataPacketFormat::XmlUtf8 << 10000 << true << 1;
        // Without a device size the bytes left are unknown, so the same 10000 rows that give 1
        // from a buffer give 0 here.
        QTest::newRow("XML, from a pipe") << TDataPacketFormat::Xml << 10000 << false << 0;
        QTest::newRow("XML, few rows") << TDataPacketFormat::Xml << 4095 << true << 0;
    }
    void readersForeseeTheRowsToCome()
    {
        QFETCH(TDataPacketFormat, format);
        QFETCH(int, rows);
        QFETCH(bool, sized);
        QFETCH(int, foresights);
        const auto ds = MakeDataSet({{QStringLiteral("N"), ftInteger, 0}, {QStringLiteral("S"), ftString, 10}});
        for (int i = 0; i < rows; ++i)
            ds->AppendRecord({std::int32_t{i}, QString::number(i)});
        QByteArray bytes = WritePacketBytes(*ds, format);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        TTrickleDevice pipe(bytes);
        TPacketRows read(QStringLiteral("ds"));
        // The cast gives both arms the common type QIODevice; buffer and pipe are unrelated
        // classes, and the conditional would not compile without it.
        Packet::Read(sized ? static_cast<QIODevice&>(buffer) : pipe, read);
        QCOMPARE(read.Store().Count(), rows);
        // Compared for equality, so a reader that made room again and again while the rows came in
        // would fail as well.
        QCOMPARE(read.Store().Foresights(), foresights);
    }

    void roundTripKeepsEveryTypeNullsAndTexts_data() { AddFormats(); }
    void roundTripKeepsEveryTypeNullsAndTexts()
    {
        QFETCH(TDataPacketFormat, format);
        const auto original = MakeEveryType();
        TClientDataSet copy;
        ReadPacketBytes(WritePacketBytes(*original, format), copy);
        const QString difference = Difference(*original, copy);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(copy.RecNo(), 0);
        // Empty strings stay strings, nulls stay null.
        QVERIFY(std::holds_alternative<QString>(copy.Cell(2, 10)));
        // Rows 1 and 2 differ in this field only by null against empty text, which a form that
        // left out both alike would lose.
        QVERIFY(IsNull(copy.Cell(1, 10)));
        // An XML parser turns a literal CR LF or a lone CR into LF, so this text survives only if
        // the writer escapes its carriage returns.
        QCOMPARE(copy.Cell(0, 13), TValue(QStringLiteral("line 1\r\nline 2\ttab\rCR alone")));

        // The same from a device that cannot tell its size and gives a few bytes a read.
        TClientDataSet fromPipe;
        ReadPacketTrickling(WritePacketBytes(*original, format), fromPipe);
        const QString pipeDifference = Difference(*original, fromPipe);
        QVERIFY2(pipeDifference.isEmpty(), qPrintable(pipeDifference));
    }

    void roundTripOfFieldsWithoutRows_data() { AddFormats(); }
    void roundTripOfFieldsWithoutRows()
    {
        QFETCH(TDataPacketFormat, format);
        const std::vector<std::vector<TFieldShape>> structures{
            {{QStringLiteral("A b"), ftString, 1}, {QStringLiteral("N"), ftFMTBcd, 32}},
            // Names with markup characters, blanks, controls and non-ASCII letters.
            {{QStringLiteral("a&b"), ftInteger, 0},
             {QStringLiteral("<x>"), ftInteger, 0},
             {QStringLiteral("\"q\" 'y'"), ftInteger, 0},
             {QStringLiteral("tab\tline\ncr\r"), ftInteger, 0},
             {QStringLiteral(" 日本 😀 "), ftInteger, 0}},
        };
        // With no rows to carry, the packet is its field list alone, and the copy must still open
        // with 0 records.
        for (const std::vector<TFieldShape>& fields : structures) {
            const auto original = MakeDataSet(fields);
            TClientDataSet copy;
            ReadPacketBytes(WritePacketBytes(*original, format), copy);
            const QString difference = Difference(*original, copy);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QCOMPARE(copy.RecordCount(), 0);
        }
    }

    void writingTwiceGivesTheSameBytes_data() { AddFormats(); }
    void writingTwiceGivesTheSameBytes()
    {
        QFETCH(TDataPacketFormat, format);
        const auto a = MakeEveryType();
        const auto b = MakeEveryType();
        // Two datasets built apart must agree, so nothing in a packet may depend on the instance
        // or the moment; the next check writes one dataset twice, so writing may not change it
        // either.
        QCOMPARE(WritePacketBytes(*a, format), WritePacketBytes(*b, format));
        QCOMPARE(WritePacketBytes(*a, format), WritePacketBytes(*a, format));
    }

    void layoutMatchesTheGoldenFiles_data()
    {
        QTest::addColumn<TDataPacketFormat>("format");
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<QString>("golden");
        QTest::newRow("binary") << TDataPacketFormat::Binary << true << QStringLiteral("every-type.cds");
        QTest::newRow("XML") << TDataPacketFormat::Xml << true << QStringLiteral("every-type.xml");
        QTest::newRow("XML UTF8") << TDataPacketFormat::XmlUtf8 << true << QStringLiteral("every-type-utf8.xml");
        QTest::newRow("binary, fields only")
            << TDataPacketFormat::Binary << false << QStringLiteral("fields-only.cds");
        QTest::newRow("XML, fields only") << TDataPacketFormat::Xml << false << QStringLiteral("fields-only.xml");
        QTest::newRow("XML UTF8, fields only")
            << TDataPacketFormat::XmlUtf8 << false << QStringLiteral("fields-only-utf8.xml");
    }
    void layoutMatchesTheGoldenFiles()
    {
        QFETCH(TDataPacketFormat, format);
        QFETCH(bool, withRows);
        QFETCH(QString, golden);
        const auto original = withRows ? MakeEveryType() : MakeFieldsOnly();
        const QByteArray written = WritePacketBytes(*original, format);
        QFile file(GoldenPath(golden));
        // In this mode the file is replaced and the test skipped before any comparison; a layout
        // is checked only by a run without it.
        if (WriteGolden()) {
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(written) == written.size());
            QSKIP("golden file written");
        }
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // The comparison below reads even UTF-8 documents as Latin-1, which maps each byte to one
        // character, so no differing byte is hidden by decoding.
        const QByteArray expected = file.readAll();
        // Bytes as hex, documents as text: a difference then reads best.
        if (format == TDataPacketFormat::Binary)
            QCOMPARE(written.toHex(' '), expected.toHex(' '));
        else
            QCOMPARE(QString::fromLatin1(written), QString::fromLatin1(expected));
        // And the golden file reads back as the dataset it was made of.
        TClientDataSet copy;
        ReadPacketBytes(expected, copy);
        const QString difference = Difference(*original, copy);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void readRefusesEveryTruncation_data() { AddFormats(); }
    void readRefusesEveryTruncation()
    {
        QFETCH(TDataPacketFormat, format);
        const QByteArray bytes = WritePacketBytes(*MakeEveryType(), format);
        // A document may end after its root element.
        const QByteArray close = "</datapacket>";
        // For XML this is one past the closing tag of the root: with the tag at offset 1000 and 13
        // bytes long, end is 1013 and the longest prefix tried has 1012 bytes, lacking just the
        // final '>'. Longer prefixes would be whole documents. A binary packet has no such slack
        // and is tried up to its last byte.
        const qsizetype end =
            format == TDataPacketFormat::Binary ? bytes.size() : bytes.indexOf(close) + close.size();
        // Starts at 0, so an empty input must be refused too.
        for (qsizetype n = 0; n < end; ++n) {
            TClientDataSet ds;
            QVERIFY_THROWS_EXCEPTION(EPacketError, ReadPacketBytes(bytes.first(n), ds));
            QVERIFY2(!ds.Active(), qPrintable(QString::number(n)));
            // Uses the dataset the first read failed on, so a refused load must also leave it fit
            // for another attempt.
            QVERIFY_THROWS_EXCEPTION(EPacketError, ReadPacketTrickling(bytes.first(n), ds));
            QVERIFY2(!ds.Active(), qPrintable(QString::number(n)));
        }
        // Nor one with a byte too many.
        TClientDataSet ds;
        QVERIFY_THROWS_EXCEPTION(EPacketError, ReadPacketTrickling(bytes + '\0', ds));
        QVERIFY(!ds.Active());
    }
};

// Gives a main with a QCoreApplication and no display; the moc file after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPacketForms)
#include "tst_packetforms.moc"
