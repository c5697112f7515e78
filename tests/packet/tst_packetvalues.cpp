// The packet forms' own readings of values agree with the dataset's: the XML
// reader takes a value text exactly as ParseFieldText does, the binary reader
// takes exactly the UTF-8 a decoder takes. A loaded packet opens the dataset
// once, with all its rows.

#include "PacketFixture.h"
#include "core/Errors.h"
#include "engine/PacketSink.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QtTest>

using namespace PacketFixture;

Q_DECLARE_METATYPE(TDataPacketFormat)

namespace {

void Load(QByteArray bytes, TClientDataSet& ds)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ds.LoadFromStream(buffer);
}

} // namespace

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
        QByteArray packet;
        {
            QBuffer buffer(&packet);
            buffer.open(QIODevice::WriteOnly);
            ds->SaveToStream(buffer, format);
        }
        TClientDataSet copy;
        QSignalSpy opened(&copy, &TClientDataSet::StructureChanged);
        QSignalSpy inserted(&copy, &TClientDataSet::RowInserted);
        QSignalSpy current(&copy, &TClientDataSet::CurrentChanged);
        Load(packet, copy);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.at(0).at(0).toInt(), 0);
        QCOMPARE(copy.RecNo(), 0);
        QCOMPARE(copy.RecordCount(), 3);
        QCOMPARE(copy.Cell(2, 0), TValue(std::int32_t{3}));
    }

    void xmlValueTextsAreReadAsTheFieldParsesThem_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        const struct
        {
            TFieldType Type;
            int Size;
            const char* Texts[8];
        } cases[] = {
            {ftInteger, 0, {"-2147483648", "+5", "007", "-0", "2147483648", "1e3", " 1", "-"}},
            {ftSmallint, 0, {"-32768", "32767", "32768", "-32769"}},
            {ftWord, 0, {"65535", "65536", "-1", "0"}},
            {ftFloat, 0, {"0.1", "+1.5", "-1e+300", "1e309", "inf", "nan", ".5", "5e-324"}},
            {ftCurrency,
             0,
             {"-922337203685477.5808", "922337203685477.5808", "1.23456", "+1.5", "1", "1.2300"}},
            {ftBCD,
             2,
             {"-0.50", "1.5", "1.505", "99999999999999999999999999999999",
              "9999999999999999999999999999999.99"}},
            {ftFMTBcd, 10, {"18446744073709551616", "0.0000000001", "1e5", "1.", ".1"}},
            {ftDate,
             0,
             {"2000-02-29", "1900-02-29", "0000-01-01", "0001-01-01", "9999-12-31", "2000-2-29",
              "2000-01-01T"}},
            {ftTime,
             0,
             {"23:59:59.999", "12:00:00", "23:59", "24:00:00", "12:00:00.5", "12:60:00", "1:00:00"}},
            {ftDateTime,
             0,
             {"2000-01-01T12:00:00", "2000-01-01 12:00:00", "2000-01-01T12:00", "2000-01-01T12:00:00.123",
              "2000-13-01T00:00:00", "2000-01-01T12:00:00Z"}},
        };
        for (const auto& c : cases)
            for (const char* text : c.Texts)
                if (text)
                    QTest::addRow("%s %s", qPrintable(FieldTypeName(c.Type)), text)
                        << int(c.Type) << c.Size << QString::fromLatin1(text);
    }

    void xmlValueTextsAreReadAsTheFieldParsesThem()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        TField field;
        field.FieldName = QStringLiteral("F");
        field.DataType = TFieldType(type);
        field.Size = size;
        field.Precision = field.DataType == ftBCD || field.DataType == ftFMTBcd ? 32 : 0;
        const QByteArray doc =
            "<?xml version=\"1.0\"?><datapacket version=\"1\"><fields><field name=\"F\" type=\"" +
            FieldTypeName(field.DataType).toLatin1() + "\" size=\"" + QByteArray::number(size) +
            "\" precision=\"" + QByteArray::number(field.Precision) +
            "\" fixed=\"false\"/></fields><rows><row><v>" + text.toLatin1() +
            "</v></row></rows></datapacket>";
        TClientDataSet ds;
        TValue expected;
        try {
            expected = ParseFieldText(field, text);
        } catch (const Exception&) {
            QVERIFY_THROWS_EXCEPTION(EPacketError, Load(doc, ds));
            return;
        }
        Load(doc, ds);
        QCOMPARE(ds.RecordCount(), 1);
        QVERIFY(ds.Cell(0, 0) == expected);
    }

    void binaryTextsAreTakenExactlyWhenWellFormedUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << QByteArray("abcd");
        QTest::newRow("two-byte") << QByteArray("\xC3\xA9zz");
        QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBEz");
        QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("overlong NUL") << QByteArray("\xC0\x80zz");
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x80\xAFz");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80z");
        QTest::newRow("cut sequence") << QByteArray("zz\xE2\x82");
        QTest::newRow("lone continuation") << QByteArray("\x80zzz");
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80");
    }

    void binaryTextsAreTakenExactlyWhenWellFormedUtf8()
    {
        QFETCH(QByteArray, bytes);
        auto ds = MakeDataSet({{QStringLiteral("Notes"), ftMemo, 0}});
        ds->AppendRecord({QStringLiteral("@@@@")});
        QByteArray packet;
        {
            QBuffer buffer(&packet);
            buffer.open(QIODevice::WriteOnly);
            ds->SaveToStream(buffer, TDataPacketFormat::Binary);
        }
        packet.replace("@@@@", bytes);
        char crc[4];
        qToLittleEndian(PacketCrc32(0, packet.constData(), std::size_t(packet.size() - 4)), crc);
        packet.replace(packet.size() - 4, 4, crc, 4);

        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        TClientDataSet copy;
        if (decoder.hasError()) {
            QVERIFY_THROWS_EXCEPTION(EPacketError, Load(packet, copy));
        } else {
            Load(packet, copy);
            QCOMPARE(copy.Cell(0, 0), TValue(text));
        }
    }

};

QTEST_GUILESS_MAIN(TstPacketValues)
#include "tst_packetvalues.moc"
