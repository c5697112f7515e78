/*
 * Checks the XML form of data packets from both sides: what the writer produces and what the
 * reader takes or refuses. Tests of the writer fill a small dataset, turn it into bytes with Write
 * and look at the text. Tests of the reader assemble a document with Doc and the field helpers,
 * load it and compare cells or the refusal's message. The program xmllint, run against the schema
 * in docs, serves as a second opinion, so that reader, writer and schema cannot drift apart
 * unnoticed. Cases mostly come in pairs, a _data slot that fills a table and a slot that runs once
 * for each row, where an empty refusal text means the document must load.
 */
#include "PacketFixture.h"
#include "core/Errors.h"
#include "engine/Packet.h"
#include "engine/PacketRows.h"
#include "engine/XmlPacket.h"

#include <QBuffer>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace PacketFixture;

// Registers the types with Qt's meta-type system, without which addColumn and QFETCH could not
// carry them through a test's data table.
Q_DECLARE_METATYPE(TDataPacketFormat)
Q_DECLARE_METATYPE(TFieldType)
Q_DECLARE_METATYPE(TValue)

namespace {

// Runs no schema check, unlike its counterpart Read; a test that wants a written document
// validated passes the bytes to SchemaComplaints itself.
QByteArray Write(TClientDataSet& ds, TDataPacketFormat format)
{
    return WritePacketBytes(ds, format);
}


// A packet of the given fields and rows, written by hand.
QByteArray Doc(const QByteArray& fields, const QByteArray& rows, const QByteArray& version = "1")
{
    // The exact spelling matters to the callers. Several tests insert text after the first line
    // end, which must therefore follow the XML declaration directly, and others replace literal
    // pieces such as the encoding, the datapacket tag or the opening rows tag. The arguments go in
    // unescaped, so a test can pass character references or broken markup.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datapacket version=\"" + version + "\">\n<fields>" +
           fields + "</fields>\n<rows>" + rows + "</rows>\n</datapacket>\n";
}

// The name can be changed so that a document can hold two integer fields, such as F and G, or the
// clashing pair F and f.
QByteArray IntField(const QByteArray& name = "F")
{
    return "<field name=\"" + name + "\" type=\"INTEGER\" size=\"0\" precision=\"0\" fixed=\"false\"/>";
}

// The name is fixed as S, which lets this field stand beside the default F of IntField without a
// clash.
QByteArray StringField(int size = 10)
{
    return "<field name=\"S\" type=\"STRING\" size=\"" + QByteArray::number(size) +
           "\" precision=\"0\" fixed=\"false\"/>";
}

// Runs xmllint on the document against docs/packet.xsd; its complaints, or empty.
QString SchemaComplaints(const QByteArray& document)
{
    // Each call gets a directory of its own, removed with its contents when the function returns,
    // so calls never see one another's document.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("packet.xml"));
    QFile file(path);
    // A failed or short write comes back as a complaint, so that xmllint is never run on a
    // truncated document.
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return QStringLiteral("cannot write %1").arg(path);
    // QFile buffers what is written; closing flushes it, and without that xmllint could find an
    // empty or partial file.
    file.close();
    QProcess lint;
    // noout keeps xmllint from printing the parsed document back, and nonet keeps it from fetching
    // anything over the network. STRUCTA_SOURCE_DIR has to be a string literal, since it is joined
    // to the rest of the path at compile time.
    lint.start(QStringLiteral("/usr/bin/xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                QStringLiteral(STRUCTA_SOURCE_DIR "/docs/packet.xsd"), path});
    // False covers both a program that could not be started and one still running after 60
    // seconds; errorString tells which.
    if (!lint.waitForFinished(60000))
        return QStringLiteral("xmllint did not run: %1 (scripts/deps installs it)").arg(lint.errorString());
    // The exit code means something only after a normal exit, so the status is tested first.
    if (lint.exitStatus() != QProcess::NormalExit || lint.exitCode() != 0)
        return QString::fromLocal8Bit(lint.readAllStandardError());
    return {};
}

// Reads a packet; an XML one the reader takes must be valid against
// docs/packet.xsd too, or the test fails.
void Read(const QByteArray& bytes, TClientDataSet& ds)
{
    // A refused packet throws from here and the exception goes on to the caller, so the schema is
    // asked only about documents the reader took.
    ReadPacketBytes(bytes, ds);
    // A binary packet has no schema to follow; the tests that read one back stop here.
    if (!XmlPacket::LooksLikeXml(bytes))
        return;
    const QString complaints = SchemaComplaints(bytes);
    // qFail marks the running test as failed but does not end it: control goes back to the caller,
    // whose own checks still run. The place reported is this line, not the caller's.
    if (!complaints.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("the reader took a document the schema refuses: ") + complaints),
                     __FILE__, __LINE__);
}

// Every XML packet kept beside the tests and the fuzz targets.
QStringList PacketFiles()
{
    QStringList files;
    for (const char* folder : {"tests/packet/data", "fuzz/corpus/xml", "fuzz/corpus/xml_utf8",
                               "fuzz/corpus/roundtrip", "fuzz/regressions/xml", "fuzz/regressions/xml_utf8",
                               "fuzz/regressions/roundtrip"}) {
        // Only files directly in the folder are listed, not those of its subfolders. A folder that
        // does not exist simply adds nothing, which is why the test using the list counts what it
        // has read.
        QDirIterator it(QStringLiteral(STRUCTA_SOURCE_DIR "/") + QLatin1String(folder), QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    // QDirIterator promises no order; sorting makes the first failing file the same on each
    // machine.
    files.sort();
    return files;
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not a test of its own: it fills the table for the slot of the same name,
// so the two names must be kept in step.
class TestXmlPacket : public QObject
{
    Q_OBJECT

private slots:
    void documentsFollowTheSchema_data();
    void documentsFollowTheSchema();
    void xmlFormIsPureAsciiWithWholeCodePointReferences();
    void utf8FormDeclaresUtf8AndHoldsTheText();
    void valueTextsAreTheCanonicalTexts_data();
    void valueTextsAreTheCanonicalTexts();
    void valueTextsReadBackAsTheirValues();
    void writeRefusesCharactersXmlCannotCarry_data();
    void writeRefusesCharactersXmlCannotCarry();
    void writeRefusesAFieldNameXmlCannotCarry();
    void readAcceptsOtherWellFormedSpellings();
    void readKeepsALeadingByteOrderMark();
    void readsValuesCutByThePiecesOfTheFile();
    void readsLongValuesOfAConvertedEncoding();
    void readTakesRowsUpToTheLimitOnly_data();
    void readTakesRowsUpToTheLimitOnly();
    void readTakesLongTextsButNotLongMarkup_data();
    void readTakesLongTextsButNotLongMarkup();
    void packetFilesTheReaderTakesFollowTheSchema();
    void readTakesWhatTheSchemaTakes_data();
    void readTakesWhatTheSchemaTakes();
    void readRefusesHostileOrDamagedDocuments_data();
    void readRefusesHostileOrDamagedDocuments();
};

void TestXmlPacket::documentsFollowTheSchema_data()
{
    QTest::addColumn<TDataPacketFormat>("format");
    QTest::addColumn<bool>("withRows");
    QTest::newRow("XML, rows") << TDataPacketFormat::Xml << true;
    QTest::newRow("XML UTF8, rows") << TDataPacketFormat::XmlUtf8 << true;
    // This case gives a document with a field but no row, so the schema is also tried on an empty
    // dataset.
    QTest::newRow("XML, fields only") << TDataPacketFormat::Xml << false;
}

void TestXmlPacket::documentsFollowTheSchema()
{
    QFETCH(TDataPacketFormat, format);
    QFETCH(bool, withRows);
    const auto ds = withRows ? MakeEveryType() : MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}});
    const QString complaints = SchemaComplaints(Write(*ds, format));
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
}

void TestXmlPacket::xmlFormIsPureAsciiWithWholeCodePointReferences()
{
    const QByteArray bytes = Write(*MakeEveryType(), TDataPacketFormat::Xml);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"));
    // Plain char may be signed, and then a byte such as 0xE9 would be negative and slip under
    // 0x80; the cast makes the comparison hold on each platform.
    for (const char c : bytes)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    QVERIFY(bytes.contains("&#128512;")); // U+1F600 as one reference, never two surrogate halves
    // 55357 is 0xD83D, the first surrogate of U+1F600 in UTF-16. XML allows no reference to a
    // surrogate, so a writer going through the string one QChar at a time would produce a document
    // no parser takes.
    QVERIFY(!bytes.contains("&#55357;"));
    // A parser turns a bare CR, or CR followed by LF, into a single LF, so a CR survives only as a
    // reference. The LF and the tab may stand as they are in element text.
    QVERIFY(bytes.contains("line 1&#13;\nline 2\ttab&#13;CR alone"));
    // A field name lies in an attribute rather than in element text, and has to be kept ASCII
    // there as well.
    QVERIFY(bytes.contains("name=\"Caf&#233;\""));
}

void TestXmlPacket::utf8FormDeclaresUtf8AndHoldsTheText()
{
    const QByteArray bytes = Write(*MakeEveryType(), TDataPacketFormat::XmlUtf8);
    // As the bytes must start with the declaration, this also shows that no byte order mark is
    // written in front.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    QVERIFY(bytes.contains(QStringLiteral("Zoë 日本 😀").toUtf8()));
    // UTF-8 could hold the CR directly, but line ends are normalized whatever the encoding, so the
    // reference is needed in this form too.
    QVERIFY(bytes.contains("&#13;"));
}

void TestXmlPacket::valueTextsAreTheCanonicalTexts_data()
{
    QTest::addColumn<TFieldType>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<TValue>("value");
    QTest::addColumn<QString>("text");
    // For the decimal types the size column is the number of places after the point, for example 4
    // for a BCD whose -0.5 becomes -0.5000; the other rows pass 0.
    const auto row = [](const char* name, TFieldType type, int size, const TValue& value, const char* text) {
        QTest::newRow(name) << type << size << value << QString::fromLatin1(text);
    };
    // 2147483648 does not fit a 32-bit int, so the least value is reached from -2147483647 by one
    // more step.
    row("integer, least", ftInteger, 0, std::int32_t{-2147483647 - 1}, "-2147483648");
    row("smallint, least", ftSmallint, 0, std::int32_t{-32768}, "-32768");
    row("word, most", ftWord, 0, std::int32_t{65535}, "65535");
    row("float zero", ftFloat, 0, 0.0, "0");
    row("float negative zero", ftFloat, 0, -0.0, "-0");
    row("float third", ftFloat, 0, 1.0 / 3, "0.3333333333333333");
    // The product is not the double nearest to 0.3 but a neighbour, and 17 digits are needed to
    // tell them apart. One third gets by with 16: the text has as many digits as reading back the
    // same double takes.
    row("float 0.1 times 3", ftFloat, 0, 0.1 * 3, "0.30000000000000004");
    // The float rows agree with taking the shorter of the two notations, and the plain one on a
    // tie. Here 1e+16 has 5 characters against 17. The 18-digit number below stays plain, since
    // its exponent form would be longer, and 0.000123 ties at 8 characters with 1.23e-04.
    row("float 1e16", ftFloat, 0, 1e16, "1e+16");
    row("float 1e22", ftFloat, 0, 1e22, "1e+22");
    row("float 18 digits", ftFloat, 0, 123456789012345678.0, "123456789012345680");
    row("float 1e-7", ftFloat, 0, 1e-7, "1e-07");
    row("float 0.000123", ftFloat, 0, 0.000123, "0.000123");
    row("float near the least normal", ftFloat, 0, -2.5e-308, "-2.5e-308");
    // A currency has four places although its size is given as 0.
    row("currency", ftCurrency, 0, Dec("-1.5"), "-1.5000");
    row("BCD, scale 0", ftBCD, 0, Dec("12345678901234567890123456789012"), "12345678901234567890123456789012");
    row("BCD, scale 4", ftBCD, 4, Dec("-0.5"), "-0.5000");
    row("FMTBCD, scale 32", ftFMTBcd, 32, Dec("-0.0000000001"), "-0.00000000010000000000000000000000");
    row("date, first", ftDate, 0, QDate(1, 1, 1), "0001-01-01");
    row("date, last", ftDate, 0, QDate(9999, 12, 31), "9999-12-31");
    row("time, a millisecond", ftTime, 0, QTime(0, 0, 0, 1), "00:00:00.001");
    // The fraction appears only when there are milliseconds: 12:00:00 here, but 00:00:00.001 in
    // the row above.
    row("time, whole seconds", ftTime, 0, QTime(12, 0), "12:00:00");
    row("date-time, whole seconds", ftDateTime, 0, Stamp(1, 1, 1, 0, 0, 0, 0), "0001-01-01T00:00:00");
    row("date-time, milliseconds", ftDateTime, 0, Stamp(2024, 2, 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999");
}

void TestXmlPacket::valueTextsAreTheCanonicalTexts()
{
    QFETCH(TFieldType, type);
    QFETCH(int, size);
    QFETCH(TValue, value);
    QFETCH(QString, text);
    const auto ds = MakeDataSet({{QStringLiteral("F"), type, size}});
    ds->AppendRecord({value});
    for (const auto format : {TDataPacketFormat::Xml, TDataPacketFormat::XmlUtf8}) {
        // Decoding as UTF-8 serves both forms, because ASCII text is also valid UTF-8.
        const QString document = QString::fromUtf8(Write(*ds, format));
        // Takes the first v element, the only one in a dataset of one field and one row. Were
        // there none, the capture would be empty and the comparison would fail, as no row of the
        // table expects an empty text.
        QCOMPARE(QRegularExpression(QStringLiteral("<v>([^<]*)</v>")).match(document).captured(1), text);
    }
    // The grid shows the same text.
    QCOMPARE(ds->CellText(0, 0), text);
}

void TestXmlPacket::valueTextsReadBackAsTheirValues()
{
    // The values appended further down are given in this order of fields; a field added or moved
    // here has to be added or moved there as well.
    const auto ds = MakeDataSet({{QStringLiteral("I"), ftInteger, 0},
                                 {QStringLiteral("S"), ftSmallint, 0},
                                 {QStringLiteral("W"), ftWord, 0},
                                 {QStringLiteral("F"), ftFloat, 0},
                                 {QStringLiteral("C"), ftCurrency, 0},
                                 {QStringLiteral("B0"), ftBCD, 0},
                                 {QStringLiteral("B4"), ftBCD, 4},
                                 {QStringLiteral("M"), ftFMTBcd, 32},
                                 {QStringLiteral("D"), ftDate, 0},
                                 {QStringLiteral("T"), ftTime, 0},
                                 {QStringLiteral("DT"), ftDateTime, 0}});
    const double floats[] = {0.0,  -0.0,     1.0 / 3,   1e22, 1e21, 123456789012345678.0,
                             1e-7, 0.000123, -2.5e-308, 1e300};
    // Builds 10 to the 31st, a number of 32 digits, by multiplication, since no integer literal
    // can be that large.
    TDecimal::Int big = 1;
    for (int i = 0; i < 31; ++i)
        big *= 10;
    for (int i = 0; i < 400; ++i) {
        // Sweeps through magnitudes and both signs. Row 0 gives 10^31, row 1 gives -5*10^30 + 1,
        // and row 99 divides by 2^99 to get 15, then -15 + 99 = 84. No result needs more than 32
        // digits, which also fits the field of scale 32.
        const TDecimal::Int scaled = (big / (TDecimal::Int(1) << (i % 100))) * (i % 2 ? -1 : 1) + i;
        // The factors keep each value within its type over 400 rows. The integer runs from
        // -1073741824 to 1068373067 without overflowing on the way, the smallint from -32768 to
        // 32269 and the word up to 65037. The currency takes at most nine digits, so it stays
        // below 100000. The last dates lie about 3651250 days after the first, short of the
        // 3652058 that lead to 9999-12-31. More rows or larger factors need this worked out again.
        ds->AppendRecord({std::int32_t(i * 5368709 - 1073741824), std::int32_t(i * 163 % 65536 - 32768),
                          std::int32_t(i * 163 % 65536), floats[i % 10] * (i + 1),
                          TDecimal(scaled % 1000000000, 4), TDecimal(scaled, 0), TDecimal(scaled, 4),
                          TDecimal(scaled, 32), QDate(1, 1, 1).addDays(i * 9151),
                          QTime::fromMSecsSinceStartOfDay(i * 215999 % 86400000),
                          QDateTime(QDate(1, 1, 1).addDays(i * 9151 + 7),
                                    QTime::fromMSecsSinceStartOfDay(i * 3600007 % 86400000), Qt::UTC)});
    }
    // Each text, typed in, gives back the value written: the text loses nothing.
    const QString text = QString::fromUtf8(Write(*ds, TDataPacketFormat::XmlUtf8));
    const QRegularExpression value(QStringLiteral("<v>([^<]*)</v>"));
    // No cell is null, so the document holds one v element for each cell, in the same order as the
    // loops below: row by row, and field by field within a row.
    auto match = value.globalMatch(text);
    for (int r = 0; r < ds->RecordCount(); ++r) {
        for (int f = 0; f < ds->FieldCount(); ++f) {
            QVERIFY(match.hasNext());
            const QString written = match.next().captured(1);
            QVERIFY2(ParseFieldText(ds->Fields(f), written) == ds->Cell(r, f),
                     qPrintable(QStringLiteral("row %1, field %2: %3").arg(r).arg(f).arg(written)));
        }
    }
    // A text left over would mean that more values were written than the dataset has cells, and
    // that the pairs compared above could be out of step.
    QVERIFY(!match.hasNext());
}

void TestXmlPacket::writeRefusesCharactersXmlCannotCarry_data()
{
    // XML 1.0 allows just tab, LF and CR below U+0020, and excludes U+FFFE and U+FFFF. A character
    // reference does not help, as it may not name these characters either.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("code");
    // Built from a QChar, this is a string of length one that holds the NUL, not an empty string.
    QTest::newRow("NUL") << QString(QChar(0)) << "U+0000";
    QTest::newRow("U+0001") << QStringLiteral("a\x01") << "U+0001";
    QTest::newRow("vertical tab") << QStringLiteral("\x0B") << "U+000B";
    QTest::newRow("U+001F") << QStringLiteral("x\x1Fy") << "U+001F";
    QTest::newRow("U+FFFE") << QString(QChar(0xFFFE)) << "U+FFFE";
    QTest::newRow("U+FFFF") << QString(QChar(0xFFFF)) << "U+FFFF";
}

void TestXmlPacket::writeRefusesCharactersXmlCannotCarry()
{
    QFETCH(QString, value);
    QFETCH(QString, code);
    const auto ds = MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("Notes"), ftMemo, 0}});
    // A harmless first row makes sure that the message names the row at fault. It counts from 1,
    // so the value appended next is row 2 there but Cell(1, 1) below.
    ds->AppendRecord({std::int32_t{1}, QStringLiteral("fine")});
    ds->AppendRecord({std::int32_t{2}, value});
    for (const auto format : {TDataPacketFormat::Xml, TDataPacketFormat::XmlUtf8}) {
        try {
            Write(*ds, format);
            // QFAIL returns from the test instead of throwing an EDBClient, so the handler below
            // cannot mistake it for the expected refusal.
            QFAIL("the value was written");
        } catch (const EDBClient& e) {
            QCOMPARE(e.Message(), QStringLiteral("Field 'Notes', row 2 holds %1, which XML cannot carry; "
                                                 "save in the binary form")
                                      .arg(code));
        }
    }
    // The binary form carries it.
    TClientDataSet copy;
    Read(Write(*ds, TDataPacketFormat::Binary), copy);
    QCOMPARE(copy.Cell(1, 1), TValue(value));
}

void TestXmlPacket::writeRefusesAFieldNameXmlCannotCarry()
{
    // No record is appended, so the name alone must cause the refusal. Creating the dataset with
    // such a name has to work, as it stands outside the check for the exception.
    const auto ds = MakeDataSet({{QStringLiteral("Bell\x07"), ftInteger, 0}});
    QVERIFY_THROWS_EXCEPTION(EDBClient, Write(*ds, TDataPacketFormat::XmlUtf8));
}

void TestXmlPacket::readAcceptsOtherWellFormedSpellings()
{
    // One document gathers many spellings: a byte order mark, single quotes, comments, processing
    // instructions, an empty default namespace, an unused prefix, an empty tag, CDATA next to
    // character references, and null written as a pair of tags. The only thing the reader minds is
    // the blank before the 7.
    const QByteArray doc = "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- a comment -->\n"
                           "<?xml-stylesheet href='p.xsl'?><?xml2 only begins with xml?>\n"
                           "<datapacket version='1' xmlns='' xmlns:p='urn:p'><fields>" +
                           IntField() + StringField() +
                           "</fields><rows>"
                           "<row><v> 7</v><v/></row>"
                           "<row><v>8</v><v><![CDATA[<a&b>]]>&#x41;&#66;</v></row>"
                           "<row><null></null><v>  </v></row>"
                           "</rows></datapacket>";
    TClientDataSet ds;
    // An integer is canonical digits: a blank in front is refused.
    QVERIFY_THROWS_EXCEPTION(EPacketError, Read(doc, ds));
    // The same document without that blank must load, which shows that none of the other spellings
    // caused the refusal.
    QByteArray fixed = doc;
    fixed.replace("<v> 7</v>", "<v>7</v>");
    Read(fixed, ds);
    QCOMPARE(ds.RecordCount(), 3);
    // An empty v element is an empty string, not a null; null has an element of its own, as the
    // third row shows.
    QCOMPARE(ds.Cell(0, 1), TValue(QStringLiteral("")));
    // The CDATA section and the two references arrive as one value: 0x41 is A and 66 is B.
    QCOMPARE(ds.Cell(1, 1), TValue(QStringLiteral("<a&b>AB")));
    QVERIFY(IsNull(ds.Cell(2, 0)));
    QCOMPARE(ds.Cell(2, 1), TValue(QStringLiteral("  ")));
}

void TestXmlPacket::readKeepsALeadingByteOrderMark()
{
    TClientDataSet ds;
    // 65279 is 0xFEFF. Inside a value the character is text and not a sign of the encoding, so a
    // conversion that drops a leading mark, as QString::fromUtf8 does, would lose it.
    Read(Doc(StringField(), "<row><v>&#65279;abc</v></row><row><v>&#xFEFF;</v></row>"), ds);
    QCOMPARE(ds.Cell(0, 0), TValue(QChar(0xFEFF) + QStringLiteral("abc")));
    QCOMPARE(ds.CellText(0, 0).size(), 4);
    // A value made up of the mark alone must not turn into an empty string.
    QCOMPARE(ds.Cell(1, 0), TValue(QString(QChar(0xFEFF))));
}

void TestXmlPacket::readsValuesCutByThePiecesOfTheFile()
{
    // Several times the reader's piece of the file: the cuts fall within values.
    constexpr int rows = 40000;
    // Lengths vary from row to row, so the cuts fall at different places: in digits, in tags, and
    // inside the amp reference. Row 24 has one x and reads back as tx&24. The longest value has 29
    // characters once decoded, within the field's 40.
    const auto text = [](int r) { return "t" + QByteArray(r % 23, 'x') + "&amp;" + QByteArray::number(r); };
    QByteArray body;
    // The rows come to a little over 2 MB, and the largest integer, 39999 * 7919, still fits 32
    // bits.
    for (int r = 0; r < rows; ++r)
        body += "<row><v>" + QByteArray::number(r * 7919) + "</v><v>" + text(r) + "</v></row>\n";
    TClientDataSet ds;
    Read(Doc(IntField() + StringField(40), body), ds);
    QCOMPARE(ds.RecordCount(), rows);
    for (int r = 0; r < rows; ++r) {
        const QString expected = QString::fromLatin1(text(r)).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        if (ds.Cell(r, 0) != TValue(std::int32_t(r * 7919)) || ds.Cell(r, 1) != TValue(expected))
            QFAIL(qPrintable(QStringLiteral("row %1: %2, %3").arg(r).arg(ds.CellText(r, 0), ds.CellText(r, 1))));
    }
}

void TestXmlPacket::readsLongValuesOfAConvertedEncoding()
{
    // Expat hands ISO-8859-1 text over converted, a bounded piece at a time.
    QByteArray latin1;
    QString expected;
    for (int i = 0; i < 3000; ++i) {
        // Every third character is é, a single byte in ISO-8859-1 but two in UTF-8, so the text
        // grows when converted and a cut at a byte count could split a letter.
        const char c = i % 3 == 0 ? char(0xE9) : char('a' + i % 26);
        latin1 += c;
        // A Latin-1 byte is its own code point, but a signed char holding 0xE9 is negative; uchar
        // keeps it at 233.
        expected += QChar(uchar(c));
    }
    QByteArray doc = Doc("<field name=\"M\" type=\"MEMO\" size=\"0\" precision=\"0\" fixed=\"false\"/>",
                         "<row><v>" + latin1 + "\r\n" + latin1 + "</v></row>");
    // The body is already in Latin-1 bytes; only the declaration has to be brought into line with
    // it.
    doc.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
    TClientDataSet ds;
    Read(doc, ds);
    // The CR LF between the halves arrives as one LF, as XML line ends are normalized by the
    // parser.
    QCOMPARE(ds.Cell(0, 0), TValue(expected + u'\n' + expected));
}

// An XML packet does not say how many rows come: the row past the limit is
// refused (the limit lowered here from the store's 2^31 - 1).
void TestXmlPacket::readTakesRowsUpToTheLimitOnly_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("at the limit") << 3 << QString();
    QTest::newRow("one past") << 4
                              << QStringLiteral("The data packet holds more than 3 rows; a dataset holds at most 3");
}

void TestXmlPacket::readTakesRowsUpToTheLimitOnly()
{
    QFETCH(int, rows);
    QFETCH(QString, refusal);
    QBuffer buffer;
    buffer.setData(Doc(IntField(), QByteArray("<row><v>1</v></row>").repeated(rows)));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The limit is an argument of TPacketRows, so this test calls Packet::Read with its own rows
    // object instead of going through the local Read, which offers no way to lower it.
    TPacketRows read(QStringLiteral("ds"), 3);
    try {
        Packet::Read(buffer, read);
        QVERIFY2(refusal.isEmpty(), "the packet was accepted");
        QCOMPARE(read.TakeStore()->Count(), 3);
    } catch (const EPacketError& e) {
        // At the limit the refusal is empty, so an unexpected exception fails here as well: its
        // message would have to equal an empty text.
        QCOMPARE(e.Message(), refusal);
    }
}

// Expat scans an unfinished token again with each piece it is given, so a long
// one costs its length squared: markup past 1 MiB is refused, a text value of
// any length is read.
void TestXmlPacket::readTakesLongTextsButNotLongMarkup_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("refusal");
    const QByteArray memo = "<field name=\"M\" type=\"MEMO\" size=\"0\" precision=\"0\" fixed=\"false\"/>";
    const QByteArray row = "<row><v>x</v></row>";
    // Checked between the pieces of 128 KiB the reader hands expat.
    const QByteArray past = QByteArray(2 << 20, 'a');
    const QString markup = QStringLiteral("a tag, comment or processing instruction runs past 1 MiB");
    QTest::newRow("text of 8 MiB") << Doc(memo, "<row><v>" + QByteArray(8 << 20, 't') + "</v></row>") << QString();
    QTest::newRow("CDATA of 8 MiB") << Doc(memo, "<row><v><![CDATA[" + QByteArray(8 << 20, 't') + "]]></v></row>")
                                    << QString();
    // A million characters with their delimiters stay below the 1048576 bytes of 1 MiB.
    QTest::newRow("comment just under") << Doc(memo, "<!--" + QByteArray(1000 * 1000, 'c') + "-->" + row)
                                        << QString();
    QTest::newRow("comment") << Doc(memo, "<!--" + past + "-->" + row) << markup;
    QByteArray prolog = Doc(memo, row);
    // Puts the comment between the XML declaration and the root element, where the reader has not
    // yet seen a datapacket.
    prolog.insert(prolog.indexOf('\n') + 1, "<!--" + past + "-->");
    QTest::newRow("comment before the root") << prolog << markup;
    // This document and the next two would be refused at any length, for an unknown attribute, an
    // unknown element or an end tag that does not match. Only the message shows that the length
    // was what stopped them.
    QTest::newRow("attribute") << Doc(memo, "<row x=\"" + past + "\"><v>x</v></row>") << markup;
    QTest::newRow("element name") << Doc(memo, "<row><" + past + "/></row>") << markup;
    QTest::newRow("end tag name") << Doc(memo, "<row><v>x</v" + past + "></row>") << markup;
    QTest::newRow("processing instruction") << Doc(memo, "<?pi " + past + "?>" + row) << markup;
}

void TestXmlPacket::readTakesLongTextsButNotLongMarkup()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, refusal);
    TClientDataSet ds;
    try {
        Read(document, ds);
        QVERIFY2(refusal.isEmpty(), "the document was accepted");
        QCOMPARE(ds.RecordCount(), 1);
    } catch (const EPacketError& e) {
        // The test for an empty refusal is needed because contains is true for an empty text, and
        // a refused document that ought to load would otherwise pass.
        QVERIFY2(!refusal.isEmpty() && e.Message().contains(refusal), qPrintable(e.Message()));
    }
}

// The reader is as strict as the schema: what it takes, xmllint validates
// (Read checks each document the other tests read; this, the files).
void TestXmlPacket::packetFilesTheReaderTakesFollowTheSchema()
{
    int taken = 0;
    for (const QString& path : PacketFiles()) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        // The folders may hold files that do not look like XML; the schema has nothing to say
        // about those.
        if (!XmlPacket::LooksLikeXml(bytes))
            continue;
        TClientDataSet ds;
        try {
            // Calls ReadPacketBytes and not Read, so that the schema is asked here and a complaint
            // can name the file.
            ReadPacketBytes(bytes, ds);
        } catch (const EPacketError&) {
            // A refusal is no failure: this test asks only that what is taken be valid, not that
            // what is valid be taken.
            continue;
        }
        ++taken;
        const QString complaints = SchemaComplaints(bytes);
        QVERIFY2(complaints.isEmpty(), qPrintable(path + QStringLiteral(": ") + complaints));
    }
    // Without this count the test would pass on an empty list, for instance after a folder was
    // moved.
    QVERIFY2(taken >= 6, "the golden files were not found");
}

// A valid document written by another program loads, and one the schema
// refuses does not: the reader and xmllint agree on each.
void TestXmlPacket::readTakesWhatTheSchemaTakes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("valid");
    const QByteArray row = "<row><v>1</v></row>";
    // Size and precision are passed as raw text and not as numbers, so that a row can give blanks,
    // signs and character references.
    const auto field = [](const QByteArray& size, const QByteArray& precision = "0") {
        return "<field name=\"F\" type=\"INTEGER\" size=\"" + size + "\" precision=\"" + precision +
               "\" fixed=\"false\"/>";
    };
    // Tokens and integers are collapsed: blanks at their ends do not count.
    QTest::newRow("version with blanks") << Doc(IntField(), row, " 1 ") << true;
    // A tab or line end typed directly into an attribute is turned into a blank by the parser.
    // Written as references they reach the reader as themselves and must be trimmed there.
    QTest::newRow("version with a tab and a line end") << Doc(IntField(), row, "&#9;1&#10;") << true;
    QTest::newRow("version 01") << Doc(IntField(), row, "01") << false;
    QTest::newRow("version 1 1") << Doc(IntField(), row, "1 1") << false;
    QTest::newRow("size with a blank before") << Doc(field(" 0"), row) << true;
    QTest::newRow("size and precision with blanks") << Doc(field("0 ", "&#13; 0 "), row) << true;
    QTest::newRow("size with a plus") << Doc(field("+0"), row) << false;
    QTest::newRow("size of two numbers") << Doc(field("0 0"), row) << false;
    // Strings are not: a type or a mark with a blank is none of the names.
    QTest::newRow("type with a blank")
        << Doc("<field name=\"F\" type=\" INTEGER\" size=\"0\" precision=\"0\" fixed=\"false\"/>", row) << false;
    QTest::newRow("fixed with a blank")
        << Doc("<field name=\"F\" type=\"INTEGER\" size=\"0\" precision=\"0\" fixed=\"false \"/>", row) << false;
    // A validator's hints where its schema lies go on any element.
    QByteArray hinted = Doc(IntField(), row);
    hinted.replace("<datapacket version=\"1\">",
                   "<datapacket xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:noNamespaceSchemaLocation=\"packet.xsd\" version=\"1\">");
    QTest::newRow("xsi:noNamespaceSchemaLocation") << hinted << true;
    // The prefix is declared on fields and used on a field inside it, so it is in scope. It is
    // called i here, since the namespace counts and not the usual prefix.
    QByteArray inner = Doc(IntField(), row);
    inner.replace("<fields>", "<fields xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">");
    inner.replace("<field name", "<field i:noNamespaceSchemaLocation=\"packet.xsd\" name");
    QTest::newRow("hint bound on an outer element") << inner << true;
    // Here the declaration sits on rows, which does not enclose the field, so the prefix is
    // unbound where it is used.
    QByteArray outOfScope = Doc(IntField(), row);
    outOfScope.replace("<rows>", "<rows xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">");
    outOfScope.replace("<field name", "<field i:noNamespaceSchemaLocation=\"packet.xsd\" name");
    QTest::newRow("hint whose prefix is bound elsewhere") << outOfScope << false;
    // The familiar prefix is bound to a different namespace, which makes the attribute an ordinary
    // unknown one.
    QByteArray other = Doc(IntField(), row);
    other.replace("<datapacket version=\"1\">",
                  "<datapacket xmlns:xsi=\"urn:other\" xsi:noNamespaceSchemaLocation=\"packet.xsd\" version=\"1\">");
    QTest::newRow("hint of another namespace") << other << false;
}

void TestXmlPacket::readTakesWhatTheSchemaTakes()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    const QString complaints = SchemaComplaints(document);
    // The schema's verdict is checked against the table before the reader is tried, so a failure
    // tells which of the two disagrees.
    QVERIFY2(complaints.isEmpty() == valid, qPrintable(QStringLiteral("xmllint: ") + complaints));
    TClientDataSet ds;
    QString refusal;
    try {
        ReadPacketBytes(document, ds);
    } catch (const EPacketError& e) {
        refusal = e.Message();
    }
    // The refusal stays empty exactly when nothing was thrown, given that a thrown message has
    // some text.
    QVERIFY2(refusal.isEmpty() == valid, qPrintable(QStringLiteral("the reader: ") + refusal));
    if (valid)
        QCOMPARE(ds.Cell(0, 0), TValue(std::int32_t{1}));
}

void TestXmlPacket::readRefusesHostileOrDamagedDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("fragment");

    const QByteArray row = "<row><v>1</v></row>";
    // Each entity repeats the one before it ten times, so e9 would expand to 10^9 copies of ha,
    // some 2 GB. The message expected is about the declaration, which means the refusal comes
    // before any expansion.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE datapacket [\n<!ENTITY e0 \"ha\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY e" + QByteArray::number(i) + " \"" +
                  ("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n<datapacket version=\"1\"><fields>" + StringField() +
              "</fields><rows><row><v>&e9;</v></row></rows></datapacket>\n";
    QTest::newRow("entity expansion") << laughs << "document type declaration";
    QTest::newRow("external entity")
        << QByteArray(
               "<?xml version=\"1.0\"?>\n<!DOCTYPE datapacket [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
               "<datapacket version=\"1\"><fields>" +
               StringField() +
               "</fields><rows><row><v>&x;</v></row>"
               "</rows></datapacket>\n")
        << "document type declaration";
    QByteArray doctype = Doc(IntField(), row);
    doctype.insert(doctype.indexOf('\n') + 1, "<!DOCTYPE datapacket>\n");
    QTest::newRow("plain doctype") << doctype << "document type";
    QByteArray version2 = Doc(IntField(), row);
    // Changes the XML declaration only: the root's version is written as 1 and does not match 1.0.
    version2.replace("version=\"1.0\"", "version=\"2.0\"");
    QTest::newRow("XML version 2.0") << version2 << "XML version '2.0'";
    QByteArray subset = Doc(IntField(), row);
    subset.insert(subset.indexOf('\n') + 1, "<!DOCTYPE datapacket [<!ELEMENT datapacket ANY>]>\n");
    QTest::newRow("internal subset") << subset << "document type declaration";
    QByteArray parameter = Doc(StringField(), "<row><v>x</v></row>");
    parameter.insert(parameter.indexOf('\n') + 1,
                     "<!DOCTYPE datapacket [<!ENTITY % p \"<!ENTITY e 'boom'>\"> %p;]>\n");
    QTest::newRow("parameter entity") << parameter << "document type declaration";
    QByteArray utf16 = Doc(StringField(), "<row><v>x</v></row>");
    // Only the declared name changes while the bytes stay UTF-8, so the declaration contradicts
    // the content.
    utf16.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
    QTest::newRow("UTF-16 declared, UTF-8 bytes") << utf16 << "encoding";
    // Read as Latin-1, the é would come back as two letters.
    for (const char* encoding : {"ISO-8859-1", "US-ASCII"}) {
        QByteArray marked = "\xEF\xBB\xBF" + Doc(StringField(), "<row><v>caf\xC3\xA9</v></row>");
        marked.replace("encoding=\"UTF-8\"", QByteArray("encoding=\"") + encoding + '"');
        QTest::addRow("UTF-8 byte order mark, %s declared", encoding) << marked << "byte order mark";
    }
    QTest::newRow("undeclared entity") << Doc(StringField(), "<row><v>&x;</v></row>") << "is damaged";
    // The message expected is the one for an element inside v, which the first a already earns;
    // the reader does not have to go through the 100000 levels or reach the missing end tags.
    QTest::newRow("deep nesting") << Doc(IntField(),
                                         "<row><v>" + QByteArray("<a>").repeated(100000) + "</v></row>")
                                  << "holds an element";
    QTest::newRow("unknown version") << Doc(IntField(), row, "2") << "version 2";
    // Written out by hand, since Doc always supplies a version.
    QTest::newRow("no version") << QByteArray("<?xml version=\"1.0\"?><datapacket><fields>" + IntField() +
                                              "</fields><rows/></datapacket>")
                                << "attribute 'version' missing";
    QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><packet version=\"1\"/>")
                                << "root element";
    QTest::newRow("namespaced root")
        << QByteArray("<?xml version=\"1.0\"?><datapacket xmlns=\"urn:other\" version=\"1\"><fields>" +
                      IntField() + "</fields><rows/></datapacket>")
        << "root element";
    QTest::newRow("no fields") << Doc("", "") << "no fields";
    QTest::newRow("unknown type")
        << Doc("<field name=\"F\" type=\"BLOB\" size=\"0\" precision=\"0\" fixed=\"false\"/>", "")
        << "unknown type 'BLOB'";
    QTest::newRow("fixed-char type")
        << Doc("<field name=\"F\" type=\"FIXEDCHAR\" size=\"4\" precision=\"0\" fixed=\"false\"/>", "")
        << "unknown type";
    QTest::newRow("size not a number")
        << Doc("<field name=\"F\" type=\"STRING\" size=\"1e3\" precision=\"0\" fixed=\"false\"/>", "")
        << "size";
    QTest::newRow("size too big")
        << Doc("<field name=\"F\" type=\"STRING\" size=\"99999999999\" precision=\"0\" fixed=\"false\"/>", "")
        << "size";
    QTest::newRow("fixed neither true nor false")
        << Doc("<field name=\"F\" type=\"STRING\" size=\"4\" precision=\"0\" fixed=\"yes\"/>", "") << "fixed";
    QTest::newRow("fixed integer")
        << Doc("<field name=\"F\" type=\"INTEGER\" size=\"0\" precision=\"0\" fixed=\"true\"/>", "")
        << "fixed-length";
    QTest::newRow("name missing")
        << Doc("<field type=\"INTEGER\" size=\"0\" precision=\"0\" fixed=\"false\"/>", "")
        << "'name' missing";
    // F and f count as the same name, so the case of the letters does not tell fields apart.
    QTest::newRow("duplicate names") << Doc(IntField("F") + IntField("f"), "") << "cannot be created";
    QTest::newRow("too many values") << Doc(IntField(), "<row><v>1</v><v>2</v></row>") << "more values";
    QTest::newRow("too few values") << Doc(IntField() + IntField("G"), row) << "1 values for 2 fields";
    QTest::newRow("not an integer") << Doc(IntField(), "<row><v>abc</v></row>") << "'abc'";
    // The same empty element is a valid value for a string field; an integer has no empty form.
    QTest::newRow("empty integer") << Doc(IntField(), "<row><v/></row>") << "empty value";
    QTest::newRow("text too long") << Doc(StringField(2), "<row><v>abc</v></row>") << "Row 1";
    QTest::newRow("text among rows") << Doc(IntField(), "hello" + row) << "unexpected text";
    QTest::newRow("unknown element") << Doc(IntField(), "<row><value>1</value></row>") << "expected <v>";
    QTest::newRow("content inside null") << Doc(IntField(), "<row><null>1</null></row>") << "unexpected text";
    // Left without its closing so that the rows below can add an attribute, or content followed by
    // an end tag.
    const QByteArray field = "<field name=\"F\" type=\"INTEGER\" size=\"0\" precision=\"0\" fixed=\"false\"";
    QTest::newRow("unknown attribute on datapacket")
        << Doc(IntField(), row).replace("version=\"1\">", "version=\"1\" x=\"1\">") << "<datapacket> has the unknown attribute 'x'";
    QTest::newRow("unknown attribute on fields")
        << Doc(IntField(), row).replace("<fields>", "<fields x=\"1\">") << "<fields> has the unknown attribute 'x'";
    QTest::newRow("unknown attribute on field")
        << Doc(field + " x=\"1\"/>", row) << "<field> has the unknown attribute 'x'";
    QTest::newRow("unknown attribute on rows")
        << Doc(IntField(), row).replace("<rows>", "<rows x=\"1\">") << "<rows> has the unknown attribute 'x'";
    QTest::newRow("unknown attribute on row")
        << Doc(IntField(), "<row x=\"1\"><v>1</v></row>") << "<row> has the unknown attribute 'x'";
    QTest::newRow("unknown attribute on v")
        << Doc(IntField(), "<row><v x=\"1\">1</v></row>") << "<v> has the unknown attribute 'x'";
    // An attribute with an empty value is still an attribute and is refused like the others.
    QTest::newRow("unknown attribute on null")
        << Doc(IntField(), "<row><null x=\"\"/></row>") << "<null> has the unknown attribute 'x'";
    QTest::newRow("attribute in a namespace")
        << Doc(IntField(), "<row xmlns:p=\"urn:p\" p:x=\"1\"><v>1</v></row>") << "unknown attribute 'p:x'";
    // The xml prefix is bound without a declaration, so the document is well-formed and the
    // refusal is the reader's own.
    QTest::newRow("xml:lang") << Doc(IntField(), row).replace("version=\"1\">", "version=\"1\" xml:lang=\"en\">")
                              << "unknown attribute 'xml:lang'";
    QTest::newRow("blanks inside null") << Doc(IntField(), "<row><null> </null></row>") << "unexpected text";
    QTest::newRow("blanks inside field") << Doc(field + ">\n</field>", row) << "unexpected text";
    // Blanks between elements are allowed, such as the line end Doc puts between fields and rows.
    // The same blank in a CDATA section counts as text.
    QTest::newRow("blank CDATA among rows") << Doc(IntField(), "<![CDATA[ ]]>" + row) << "unexpected text";
    QTest::newRow("BCD of precision 7")
        << Doc("<field name=\"F\" type=\"BCD\" size=\"2\" precision=\"7\" fixed=\"false\"/>", "")
        << "Field 'F' has the precision 7; its type's is 32";
    // A precision of 32 is what a BCD has, as the message in the row above says; on a string it is
    // refused.
    QTest::newRow("string of precision 32")
        << Doc("<field name=\"F\" type=\"STRING\" size=\"2\" precision=\"32\" fixed=\"false\"/>", "")
        << "precision 32";
    QTest::newRow("second root") << Doc(IntField(), row) + "<datapacket/>" << "is damaged";
    QTest::newRow("not well-formed") << Doc(IntField(), "<row><v>1</x></row>") << "is damaged";
    QTest::newRow("unknown form") << QByteArray("datapacket") << "not a data packet";
}

void TestXmlPacket::readRefusesHostileOrDamagedDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, fragment);
    TClientDataSet ds;
    try {
        Read(document, ds);
        // Returns from the test without throwing an EPacketError, so an accepted document is not
        // taken for a refused one.
        QFAIL("the document was accepted");
    } catch (const EPacketError& e) {
        QVERIFY2(e.Message().contains(fragment), qPrintable(e.Message()));
    }
    // A refusal at any point, even after good fields or rows, must leave the dataset closed and
    // not half filled.
    QVERIFY(!ds.Active());
}

// Provides a main with a QCoreApplication, so the test runs without a display. The moc file
// included after it is needed because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestXmlPacket)
#include "tst_xmlpacket.moc"
