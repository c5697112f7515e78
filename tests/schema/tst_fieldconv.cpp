/*
 * Tests how a field type name becomes a TFieldType when known words are searched for inside it.
 * The rows name the word that wins when several occur, what may stand around a word and which
 * letters fold. Every test reads the answer from FieldType, nearly all through Converted, which
 * takes the extended converter as well as its base. Together they show that the date and time
 * words come with the extended converter, and that a converter carries nothing over from one name
 * to the next.
 */
#include "schema/FieldConv.h"

#include <QtTest>

// Qt Test keeps table cells by meta type, so the TFieldType columns and their QFETCH rely on this.
Q_DECLARE_METATYPE(TFieldType)

namespace {

// Taking the base by reference lets both converter classes through, and the object keeps its state
// for callers that use it again.
TFieldType Converted(TFieldConversion& conversion, const QString& name)
{
    conversion.SetTypeName(name);
    return conversion.FieldType();
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// Each run builds its own converter, so rows cannot influence each other.
class TestFieldConv : public QObject
{
    Q_OBJECT

private slots:
    void typeNameGivesFieldType_data();
    void typeNameGivesFieldType();
    void baseConversionKnowsNoDateNames_data();
    void baseConversionKnowsNoDateNames();
    void newConverterIsUnknown();
    void reusedConverterConvertsAfresh_data();
    void reusedConverterConvertsAfresh();
};

void TestFieldConv::typeNameGivesFieldType_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<TFieldType>("expected");

    // Every table entry on its own.
    QTest::newRow("SMALLINT") << "SMALLINT" << ftSmallint;
    QTest::newRow("INTEGER") << "INTEGER" << ftInteger;
    QTest::newRow("WORD") << "WORD" << ftWord;
    QTest::newRow("FLOAT") << "FLOAT" << ftFloat;
    QTest::newRow("CURRENCY") << "CURRENCY" << ftCurrency;
    QTest::newRow("BCD") << "BCD" << ftBCD;
    // The text also contains BCD, so two entries match and the later one must replace the earlier.
    QTest::newRow("FMTBCD: later position wins") << "FMTBCD" << ftFMTBcd;
    QTest::newRow("STRING") << "STRING" << ftString;
    QTest::newRow("WIDESTRING: later position wins") << "WIDESTRING" << ftWideString;
    QTest::newRow("FIXEDCHAR") << "FIXEDCHAR" << ftFixedChar;
    QTest::newRow("MEMO") << "MEMO" << ftMemo;
    QTest::newRow("FMTMEMO: later position wins") << "FMTMEMO" << ftFmtMemo;
    QTest::newRow("DATE") << "DATE" << ftDate;
    QTest::newRow("TIME") << "TIME" << ftTime;
    QTest::newRow("DATETIME: later position wins") << "DATETIME" << ftDateTime;

    // Position in the table decides, not position in the text.
    QTest::newRow("TIMEDATE") << "TIMEDATE" << ftTime;
    QTest::newRow("BCDFMTBCD") << "BCDFMTBCD" << ftFMTBcd;
    QTest::newRow("CURRENCYINTEGER") << "CURRENCYINTEGER" << ftCurrency;

    // An earlier table that found a name is never overridden.
    QTest::newRow("FLOATSTRING") << "FLOATSTRING" << ftFloat;
    // Together these rows give the search order: number words, then text words, then date words.
    QTest::newRow("WORDMEMO") << "WORDMEMO" << ftWord;
    QTest::newRow("CURRENCYDATE") << "CURRENCYDATE" << ftCurrency;
    QTest::newRow("STRINGDATE") << "STRINGDATE" << ftString;

    // A name may be surrounded by anything.
    QTest::newRow("BIGINTEGER") << "BIGINTEGER" << ftInteger;
    QTest::newRow("LONGWORD") << "LONGWORD" << ftWord;
    QTest::newRow("TIMESTAMP") << "TIMESTAMP" << ftTime;
    QTest::newRow("VARSTRING") << "VARSTRING" << ftString;
    QTest::newRow("STRING between blanks") << " STRING " << ftString;

    // Nothing found.
    QTest::newRow("INT") << "INT" << ftUnknown;
    // The whole table word must occur in the name: CHAR is only a part of FIXEDCHAR, so it finds
    // nothing.
    QTest::newRow("CHAR") << "CHAR" << ftUnknown;
    QTest::newRow("VARCHAR") << "VARCHAR" << ftUnknown;
    QTest::newRow("BOOLEAN") << "BOOLEAN" << ftUnknown;
    QTest::newRow("BLOB") << "BLOB" << ftUnknown;
    QTest::newRow("empty") << "" << ftUnknown;
    QTest::newRow("split by a blank") << "STR ING" << ftUnknown;

    // Letter case of a to z does not matter; nothing else is folded.
    QTest::newRow("lower case") << "string" << ftString;
    QTest::newRow("mixed case") << "String" << ftString;
    QTest::newRow("lower fmtbcd") << "fmtBcd" << ftFMTBcd;
    QTest::newRow("lower datetime") << "dateTime" << ftDateTime;
    QTest::newRow("accented letter") << QString::fromUtf8("dätE") << ftUnknown;
    // Unicode upper-casing turns this letter into a plain I, and the long s below into S, so a
    // general upper-case call would wrongly find INTEGER and STRING.
    QTest::newRow("dotless i is no i") << QString::fromUtf8("ınteger") << ftUnknown;
    QTest::newRow("long s is no s") << QString::fromUtf8("ſtring") << ftUnknown;
    QTest::newRow("fullwidth letters") << QString::fromUtf8("ＳＴＲＩＮＧ") << ftUnknown;
    QTest::newRow("non-ASCII around a name") << QString::fromUtf8("éstringé") << ftString;
}

void TestFieldConv::typeNameGivesFieldType()
{
    QFETCH(QString, typeName);
    QFETCH(TFieldType, expected);
    TExtendedFieldConversion conversion;
    QCOMPARE(Converted(conversion, typeName), expected);
}

void TestFieldConv::baseConversionKnowsNoDateNames_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<TFieldType>("expected");

    QTest::newRow("DATE") << "DATE" << ftUnknown;
    QTest::newRow("TIME") << "TIME" << ftUnknown;
    QTest::newRow("DATETIME") << "DATETIME" << ftUnknown;
    QTest::newRow("INTEGER") << "INTEGER" << ftInteger;
    // The lower-case text shows that the base class folds letter case too.
    QTest::newRow("MEMO") << "memo" << ftMemo;
}

void TestFieldConv::baseConversionKnowsNoDateNames()
{
    QFETCH(QString, typeName);
    QFETCH(TFieldType, expected);
    TFieldConversion conversion;
    QCOMPARE(Converted(conversion, typeName), expected);
}

void TestFieldConv::newConverterIsUnknown()
{
    const TExtendedFieldConversion conversion;
    QCOMPARE(conversion.FieldType(), ftUnknown);
}

void TestFieldConv::reusedConverterConvertsAfresh_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<TFieldType>("expected");

    QTest::newRow("DATE then WORD") << "DATE"
                                    << "WORD" << ftWord;
    // A leftover ftWord would look like an earlier find and keep DATE from being reported.
    QTest::newRow("WORD then DATE") << "WORD"
                                    << "DATE" << ftDate;
    // Nothing matches BOOLEAN, so a type that was not reset would show here as ftString.
    QTest::newRow("STRING then BOOLEAN") << "STRING"
                                         << "BOOLEAN" << ftUnknown;
    QTest::newRow("DATE then BOOLEAN") << "DATE"
                                       << "BOOLEAN" << ftUnknown;
    QTest::newRow("FMTBCD then STRING") << "FMTBCD"
                                        << "STRING" << ftString;
}

void TestFieldConv::reusedConverterConvertsAfresh()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(TFieldType, expected);
    TExtendedFieldConversion conversion;
    conversion.SetTypeName(first);
    QCOMPARE(Converted(conversion, second), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFieldConv)
#include "tst_fieldconv.moc"
