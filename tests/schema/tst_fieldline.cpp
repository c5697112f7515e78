/*
 * Tests how one line of the form name,type,size fills a TFieldDefRec. SplitFieldLine and StrToInt
 * are first checked alone, then ParseFieldLine is checked as a whole, where a missing part, a
 * stray blank or a hex size shows its combined effect. A bad size must raise EConvertError with a
 * message quoting the size part, and the MessageValue rows fix how a long or awkward value is
 * shortened for such quoting.
 */
#include "core/Errors.h"
#include "core/SysUtils.h"
#include "schema/FieldLine.h"

#include <QtTest>

Q_DECLARE_METATYPE(TFieldType)

namespace {

// Builds the expected text without shortening anything, so callers pass a long value already cut.
QString NotAnInteger(const QString& text)
{
    return "'" + text + "' is not a valid integer value";
}

} // namespace

// There is no shared state: each slot makes its own record or calls a free function, so slots and
// rows can be added in any order.
class TestFieldLine : public QObject
{
    Q_OBJECT

private slots:
    void splitCutsAtTheFirstTwoCommas_data();
    void splitCutsAtTheFirstTwoCommas();
    void strToIntAccepts_data();
    void strToIntAccepts();
    void strToIntRefusesWithWholeText_data();
    void strToIntRefusesWithWholeText();
    void parseFillsRecord_data();
    void parseFillsRecord();
    void parseRefusesBadSize_data();
    void parseRefusesBadSize();
    void parseSetsNameBeforeSizeFails();
    void messageValueCutsOnACharacterBoundary_data();
    void messageValueCutsOnACharacterBoundary();
};

void TestFieldLine::splitCutsAtTheFirstTwoCommas_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("three parts") << "Id,INTEGER,0" << QStringList{"Id", "INTEGER", "0"};
    QTest::newRow("after the third comma ignored") << "A,B,C,D" << QStringList{"A", "B", "C"};
    // When the commas run out, the last part found fills the remaining places, so "A,B" gives A,
    // B, B. A line without a size therefore offers its type as the size.
    QTest::newRow("last part repeated") << "A,B" << QStringList{"A", "B", "B"};
    QTest::newRow("one part thrice") << "A" << QStringList{"A", "A", "A"};
    QTest::newRow("empty line") << "" << QStringList{"", "", ""};
    QTest::newRow("empty middle part") << "A,,5" << QStringList{"A", "", "5"};
    QTest::newRow("only commas") << ",," << QStringList{"", "", ""};
    // Here the second comma exists, so the third part is truly empty and B is not repeated.
    QTest::newRow("trailing comma") << "A,B," << QStringList{"A", "B", ""};
    QTest::newRow("nothing trimmed") << " Name , string , 20" << QStringList{" Name ", " string ", " 20"};
}

void TestFieldLine::splitCutsAtTheFirstTwoCommas()
{
    QFETCH(QString, line);
    QFETCH(QStringList, parts);
    const std::array<QString, 3> split = SplitFieldLine(line);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    QCOMPARE((QStringList{split[0], split[1], split[2]}), parts);
}

void TestFieldLine::strToIntAccepts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("decimal") << "20" << 20;
    // Range is judged by value and not by length, so leading zeros never cause an overflow.
    QTest::newRow("leading zeros") << "0000000000000000020" << 20;
    QTest::newRow("plus") << "+20" << 20;
    QTest::newRow("minus") << "-20" << -20;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("leading spaces skipped") << "   20" << 20;
    QTest::newRow("space before sign") << " -5" << -5;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // The number is written as long long because 2147483648 does not fit an int before the minus
    // is applied.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483648LL);
    // All the hex prefixes give the same value: 14 in hex is 1 * 16 + 4 = 20.
    QTest::newRow("dollar") << "$14" << 20;
    QTest::newRow("x") << "x14" << 20;
    QTest::newRow("X") << "X14" << 20;
    QTest::newRow("0x") << "0x14" << 20;
    QTest::newRow("0X") << "0X14" << 20;
    QTest::newRow("hex either case") << "$aBcD" << 0xABCD;
    QTest::newRow("space before hex") << "  $10" << 16;
    QTest::newRow("eight hex digits") << "$7FFFFFFF" << 2147483647;
    // Eight hex digits fill all 32 bits and are taken as two's complement, so the top bit makes
    // the value negative, whereas decimal 4294967295 would be out of range.
    QTest::newRow("FFFFFFFF is -1") << "$FFFFFFFF" << -1;
    QTest::newRow("80000000 is the smallest") << "0x80000000" << int(-2147483648LL);
    QTest::newRow("zeros beyond eight hex digits") << "$0000000000FFFFFFFF" << -1;
    QTest::newRow("hex zero") << "$0" << 0;
    QTest::newRow("many hex zeros") << "$000000000000" << 0;
}

void TestFieldLine::strToIntAccepts()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text), value);
}

void TestFieldLine::strToIntRefusesWithWholeText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("spaces only") << "   ";
    // Spaces are skipped in front only; one behind the digits makes the whole text invalid.
    QTest::newRow("trailing space") << "20 ";
    // Of the characters that count as white space, a tab and a no-break space are refused in
    // front, so a general trim before the conversion would accept too much.
    QTest::newRow("tab before") << "\t20";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("plus alone") << "+";
    QTest::newRow("two signs") << "+-1";
    QTest::newRow("space after sign") << "- 1";
    QTest::newRow("one beyond largest") << "2147483648";
    QTest::newRow("one beyond smallest") << "-2147483649";
    QTest::newRow("far beyond") << "99999999999999999999999";
    QTest::newRow("dollar alone") << "$";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("x alone") << "x";
    // This is 2 to the power of 32, the first value that needs a 33rd bit.
    QTest::newRow("nine significant hex digits") << "$100000000";
    // A sign goes with decimal digits only; before a hex prefix it is an error.
    QTest::newRow("sign before hex") << "-$1";
    QTest::newRow("plus before 0x") << "+0x1";
    QTest::newRow("not a hex digit") << "$1G";
    QTest::newRow("hex prefix twice") << "0x0x1";
    QTest::newRow("00x") << "00x1";
    QTest::newRow("decimal point") << "2.5";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("text after digits") << "20 // note";
    QTest::newRow("word") << "STRING";
    // QChar::isDigit is true for these characters, so the check has to be for '0' to '9'
    // themselves.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("٢٠");
    QTest::newRow("fullwidth digits") << QString::fromUtf8("２０");
    QTest::newRow("no-break space before") << QString::fromUtf8("\u00A020");
}

void TestFieldLine::strToIntRefusesWithWholeText()
{
    QFETCH(QString, text);
    try {
        StrToInt(text);
        // Reached only when no exception came. QFAIL records the failure and leaves the function.
        QFAIL("accepted");
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), NotAnInteger(text));
    }
}

void TestFieldLine::parseFillsRecord_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TFieldType>("type");
    QTest::addColumn<int>("size");

    QTest::newRow("string") << "Name,STRING,20"
                            << "Name" << ftString << 20;
    // The split trims nothing; this passes because the number conversion skips leading spaces.
    QTest::newRow("blank before size") << "Name,STRING, 20"
                                       << "Name" << ftString << 20;
    QTest::newRow("dollar size") << "Name,STRING,$14"
                                 << "Name" << ftString << 20;
    QTest::newRow("0x size") << "Name,STRING,0x14"
                             << "Name" << ftString << 20;
    QTest::newRow("plus size") << "Name,STRING,+20"
                               << "Name" << ftString << 20;
    QTest::newRow("fourth part ignored") << "Total,FMTBCD,4,extra"
                                         << "Total" << ftFMTBcd << 4;
    QTest::newRow("unknown type is no error") << "Flag,BOOLEAN,0"
                                              << "Flag" << ftUnknown << 0;
    QTest::newRow("name kept as written") << " My Name ,integer,0"
                                          << " My Name " << ftInteger << 0;
    QTest::newRow("empty name") << ",DATE,0"
                                << "" << ftDate << 0;
    // The blanks do no harm because the type word is searched for inside the part.
    QTest::newRow("type between blanks") << "Id, Integer ,0"
                                         << "Id" << ftInteger << 0;
    QTest::newRow("negative size") << "Scale,BCD,-2"
                                   << "Scale" << ftBCD << -2;
    QTest::newRow("non-ASCII name") << QString::fromUtf8("Größe,STRING,10") << QString::fromUtf8("Größe")
                                    << ftString << 10;
}

void TestFieldLine::parseFillsRecord()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(TFieldType, type);
    QFETCH(int, size);
    // No row expects any of these three starting values, so a member that ParseFieldLine forgot to
    // write would fail its comparison.
    TFieldDefRec rec{"old", ftMemo, 99};
    ParseFieldLine(line, rec);
    QCOMPARE(rec.Name, name);
    QCOMPARE(rec.DataType, type);
    QCOMPARE(rec.Size, size);
}

void TestFieldLine::parseRefusesBadSize_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sizePart");

    // With one comma the split repeats STRING as the third part, and so the message complains
    // about the type name.
    QTest::newRow("two parts") << "Name,STRING"
                               << "STRING";
    QTest::newRow("empty line") << ""
                                << "";
    QTest::newRow("blank line") << "  "
                                << "  ";
    QTest::newRow("comment after size") << "Name,STRING,20 // note"
                                        << "20 // note";
    QTest::newRow("trailing blank") << "Name,STRING,20 "
                                    << "20 ";
    QTest::newRow("leading blanks kept in message") << "Name,STRING,  x"
                                                    << "  x";
    QTest::newRow("empty size") << "Name,STRING,"
                                << "";
    // A whole line stands for the size when it has no comma: the message shows its start.
    QTest::newRow("long line without comma cut") << QString(100000, u'A') << QString(79, u'A') + u'\u2026';
    // Of 81 digits the first 79 stay and the ellipsis makes 80. The limit applies to the value
    // alone, without the surrounding quotes.
    QTest::newRow("long size cut") << "Name,STRING," + QString(81, u'9') << QString(79, u'9') + u'\u2026';
    QTest::newRow("size of 80 quoted whole") << "Name,STRING," + QString(80, u'9') << QString(80, u'9');
}

void TestFieldLine::parseRefusesBadSize()
{
    QFETCH(QString, line);
    QFETCH(QString, sizePart);
    TFieldDefRec rec;
    try {
        ParseFieldLine(line, rec);
        QFAIL("accepted");
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), NotAnInteger(sizePart));
    }
}

void TestFieldLine::parseSetsNameBeforeSizeFails()
{
    // On failure the record is left half filled: the name is already the new one while the size is
    // still 99. A caller that catches the error must not take the record for unchanged.
    TFieldDefRec rec{"old", ftMemo, 99};
    QVERIFY_THROWS_EXCEPTION(EConvertError, ParseFieldLine("New,STRING,oops", rec));
    QCOMPARE(rec.Name, QString("New"));
    QCOMPARE(rec.Size, 99);
}

void TestFieldLine::messageValueCutsOnACharacterBoundary_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("quoted");

    // 78 letters leave one place before the cut at 79, so whatever follows them straddles it when
    // it takes two UTF-16 units.
    const QString a78(78, u'a');
    const QString ellipsis(u'\u2026');
    QTest::newRow("short kept") << "Id" << "Id";
    QTest::newRow("empty kept") << "" << "";
    QTest::newRow("80 kept") << QString(80, u'a') << QString(80, u'a');
    QTest::newRow("81 cut to 79 and an ellipsis") << QString(81, u'a') << QString(79, u'a') + ellipsis;
    // The emoji takes units 79 and 80. A plain cut at 79 would keep half of the pair, so both
    // units go and 78 letters remain.
    QTest::newRow("surrogate pair across the cut dropped whole")
        << a78 + QStringLiteral("\U0001F600bc") << a78 + ellipsis;
    // 77 letters and the pair make exactly 79 units, so the pair fits.
    QTest::newRow("surrogate pair before the cut kept")
        << a78.left(77) + QStringLiteral("\U0001F600bcd") << a78.left(77) + QStringLiteral("\U0001F600") + ellipsis;
    // The e alone would fit, but without its accent it would show a different letter, so both are
    // dropped.
    QTest::newRow("letter and its mark across the cut dropped together")
        << a78 + QStringLiteral("e\u0301bc") << a78 + ellipsis;
    QTest::newRow("NUL shown escaped") << QStringLiteral("a") + QChar(0) + u'b' << QStringLiteral("a\\0b");
    // The cut comes before the escaping: NUL and 78 letters are the 79 units kept, and only then
    // does NUL become two characters. The result is thus 81 long, one more than the usual limit.
    QTest::newRow("NUL before the cut shown escaped")
        << QChar(0) + QString(90, u'a') << QStringLiteral("\\0") + QString(78, u'a') + ellipsis;
    // All 101 units form one visible character, so there is no boundary to fall back to. Dropping
    // it whole would leave nothing, so it is cut inside, after e and 78 marks.
    QTest::newRow("one letter with more marks than room")
        << u'e' + QString(100, QChar(0x0301)) << u'e' + QString(78, QChar(0x0301)) + ellipsis;
}

void TestFieldLine::messageValueCutsOnACharacterBoundary()
{
    QFETCH(QString, value);
    QFETCH(QString, quoted);
    QCOMPARE(MessageValue(value), quoted);
}

QTEST_GUILESS_MAIN(TestFieldLine)
#include "tst_fieldline.moc"
