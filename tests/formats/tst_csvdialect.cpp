/*
 * Checks how CSV text in various dialects is read into a dataset, and what is said when a value is
 * refused. Most tests are tables: Dialect turns a short option string into a TCsvDialect,
 * WriteCsvFile puts the bytes into a temporary file, and Read returns the problems and rows as
 * strings to compare. Two tests read one file whole and then in two halves and require equal
 * results. Date formats, delimiter detection, name drafting and type inference are called
 * directly, the last two being the steps that draft a schema from a file.
 */
#include "CsvFiles.h"
#include "formats/CsvDialect.h"
#include "formats/CsvInfer.h"
#include "formats/CsvRows.h"
#include "dataset/ClientDataSet.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The order here is the order of the values in the expected rows, and of the columns where a file
// has no header. A file that gives just Id and Name therefore reads as "1|x" followed by four
// nulls.
const std::vector<TFieldShape> Shapes{{QStringLiteral("Id"), ftInteger},
                                      {QStringLiteral("Name"), ftString, 20},
                                      {QStringLiteral("Born"), ftDate},
                                      {QStringLiteral("Price"), ftBCD, 2},
                                      {QStringLiteral("Ratio"), ftFloat},
                                      {QStringLiteral("At"), ftDateTime}};

// Null shown as <null>.
QStringList Read(const QString& path, const TCsvReadOptions& options, bool* twoHalves = nullptr,
                 const std::vector<TFieldShape>& shapes = Shapes)
{
    // ReadCsvFile shows a null as empty text unless told otherwise, which would look the same as
    // an empty string; the marker keeps the two apart.
    return ReadCsvFile(path, options, shapes, twoHalves, QStringLiteral("<null>"));
}

// Builds a dialect from words such as "comma thousands=. delim=;". Blanks separate the words, so a
// blank inside a date format or as thousands separator is written ~. An unknown word ends the
// program, so a misspelt option cannot pass as a default.
TCsvDialect Dialect(const QString& options)
{
    // What no word sets keeps the default of TCsvDialect; with no delim= the delimiter is found
    // from the file.
    TCsvDialect dialect;
    for (const QString& option : options.split(u' ', Qt::SkipEmptyParts)) {
        if (option == QLatin1String("noheader"))
            dialect.Header = false;
        else if (option == QLatin1String("comma"))
            dialect.DecimalComma = true;
        else if (option == QLatin1String("names"))
            dialect.NameOptions = true;
        else if (option.startsWith(QLatin1String("delim=")))
            dialect.Delimiter = DelimiterNamed(option.mid(6));
        else if (option.startsWith(QLatin1String("null=")))
            dialect.Null = option.mid(5).toUtf8();
        else if (option.startsWith(QLatin1String("date=")))
            dialect.DateFormat = *TDateFormat::Make(option.mid(5).replace(u'~', u' ')); // ~ for a blank
        else if (option.startsWith(QLatin1String("thousands=")))
            dialect.Thousands = ThousandsNamed(option.mid(10).replace(u'~', u' '));
        else if (option.startsWith(QLatin1String("tz=")))
            dialect.TimeZone = *TimeZoneNamed(option.mid(3));
        else if (option == QLatin1String("lenient"))
            dialect.LenientQuotes = true;
        else
            qFatal("unknown test option");
    }
    return dialect;
}

} // namespace

// The CSV dialects beside RFC 4180's commas: delimiters, no header, a null
// text, date forms, decimal commas; the words of refused values; drafting a
// schema from a file.
class TestCsvDialect : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first to fill the table, then the slot of the same name
    // once for each row. The pairs must keep matching names; the slots without a _data partner run
    // once.
    void dateFormats_data();
    void dateFormats();
    void refusedDateFormats();
    void delimiterFromTheFirstLine_data();
    void delimiterFromTheFirstLine();
    void draftNames_data();
    void draftNames();
    void readsEachDialect_data();
    void readsEachDialect();
    void twoHalvesReadEachDialectAsOne_data();
    void twoHalvesReadEachDialectAsOne();
    void numbersInEveryKind_data();
    void numbersInEveryKind();
    void lenientQuotesInBothHalves();
    void refusalsSayWhatWasExpected_data();
    void refusalsSayWhatWasExpected();
    void infersTheNarrowestType_data();
    void infersTheNarrowestType();
};

void TestCsvDialect::dateFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("canonical"); // empty: does not follow the format
    // With no separators the widths alone divide the digits: four for the year, two for the month,
    // two for the day.
    QTest::newRow("compact") << "%Y%m%d" << QByteArray("19580329") << QByteArray("1958-03-29");
    QTest::newRow("dots") << "%d.%m.%Y" << QByteArray("29.03.1958") << QByteArray("1958-03-29");
    // Between separators day and month may have one digit; the canonical form pads them to 03 and
    // 09.
    QTest::newRow("dots, one digit") << "%d.%m.%Y" << QByteArray("9.3.1958") << QByteArray("1958-03-09");
    // The canonical text uses T and has seconds even where the format has none: 7:05 becomes
    // T07:05:00.
    QTest::newRow("slashes with time") << "%m/%d/%Y %H:%M" << QByteArray("03/29/1958 7:05")
                                       << QByteArray("1958-03-29T07:05:00");
    // Reads as %Y, %%, %m, %%, %d, so a single percent sign stands between the numbers of the
    // value.
    QTest::newRow("percent sign") << "%Y%%%m%%%d" << QByteArray("1958%03%29") << QByteArray("1958-03-29");
    // %Y does not take a short year, so 58 is refused and not read as the year 58 or 1958.
    QTest::newRow("two-digit year") << "%d.%m.%Y" << QByteArray("29.03.58") << QByteArray();
    // The two-digit years turn between 68 and 69: 69 is 1969, while 68 in the next row is 2068.
    QTest::newRow("%y of the 1900s") << "%d.%m.%y" << QByteArray("29.03.69") << QByteArray("1969-03-29");
    QTest::newRow("%y of the 2000s") << "%d.%m.%y" << QByteArray("29.03.68") << QByteArray("2068-03-29");
    // %y takes the 19 of 1958, and the 58 left over makes the value fail.
    QTest::newRow("%y takes two digits only") << "%d.%m.%y" << QByteArray("29.03.1958") << QByteArray();
    QTest::newRow("%b") << "%d-%b-%Y" << QByteArray("29-Mar-1958") << QByteArray("1958-03-29");
    QTest::newRow("%b, any case") << "%d-%b-%y" << QByteArray("1-dEC-99") << QByteArray("1999-12-01");
    // %b and %B accept the same spellings, the full English name or its first three letters, in
    // any case. "Marc" below is neither, and a number is no name.
    QTest::newRow("%b takes a full name") << "%b %d %Y" << QByteArray("September 9 1958") << QByteArray("1958-09-09");
    QTest::newRow("%B") << "%B %d, %Y" << QByteArray("MAY 9, 1958") << QByteArray("1958-05-09");
    QTest::newRow("%B takes three letters") << "%B %d, %Y" << QByteArray("Jun 9, 1958") << QByteArray("1958-06-09");
    QTest::newRow("a name cut elsewhere") << "%d-%b-%Y" << QByteArray("29-Marc-1958") << QByteArray();
    QTest::newRow("no English month") << "%d-%b-%Y" << QByteArray("29-Mrz-1958") << QByteArray();
    QTest::newRow("a month's number for %b") << "%d-%b-%Y" << QByteArray("29-03-1958") << QByteArray();
    // The format has to use up the whole value; a valid date with something after it does not
    // count.
    QTest::newRow("trailing text") << "%Y%m%d" << QByteArray("19580329x") << QByteArray();
    QTest::newRow("other separator") << "%d.%m.%Y" << QByteArray("29-03-1958") << QByteArray();
    // A given format replaces the ISO form, it is not tried beside it.
    QTest::newRow("ISO form") << "%d.%m.%Y" << QByteArray("1958-03-29") << QByteArray();
    QTest::newRow("empty") << "%Y%m%d" << QByteArray("") << QByteArray();
}

void TestCsvDialect::dateFormats()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, canonical);
    const std::optional<TDateFormat> made = TDateFormat::Make(format);
    QVERIFY(made);
    std::string out;
    const bool follows = made->Canonical(value.toStdString(), out);
    // An empty canonical column means the value must be refused; the output string is looked at
    // just when the value was accepted.
    QCOMPARE(follows, !canonical.isEmpty());
    if (follows)
        QCOMPARE(QByteArray::fromStdString(out), canonical);
}

void TestCsvDialect::refusedDateFormats()
{
    QString why;
    // This format also lacks a month, but the unsupported directive is what gets reported.
    QVERIFY(!TDateFormat::Make(QStringLiteral("%d/%j/%Y"), &why));
    QCOMPARE(why, QStringLiteral("%j is not supported (only %Y %y %m %b %B %d %H %M %S %%)"));
    // Here the year is missing and in the next format the month; both get the same message, which
    // names the whole requirement.
    QVERIFY(!TDateFormat::Make(QStringLiteral("%d.%m"), &why));
    QCOMPARE(why, QStringLiteral("it needs a year (%Y or %y), a month (%m, %b or %B) and %d"));
    QVERIFY(!TDateFormat::Make(QStringLiteral("%d %Y"), &why));
    QCOMPARE(why, QStringLiteral("it needs a year (%Y or %y), a month (%m, %b or %B) and %d"));
    // Year, month and day are all there, so the lone % at the end is the sole reason for the
    // refusal.
    QVERIFY(!TDateFormat::Make(QStringLiteral("%Y%m%d%"), &why));
    QCOMPARE(why, QStringLiteral("a % at the end names no directive"));
}

void TestCsvDialect::delimiterFromTheFirstLine_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<char>("delimiter");
    // The second line holds a semicolon, a comma and a tab, none of which may count: the first
    // line decides.
    QTest::newRow("commas") << QByteArray("a,b,c\n1;2,3\t4\n") << ',';
    QTest::newRow("tabs") << QByteArray("a\tb\tc\n1,2,3\n") << '\t';
    QTest::newRow("semicolons, commas in values below") << QByteArray("a;b;c\n1,5;2,5;3\n") << ';';
    // Two semicolons against one comma, but the semicolons are inside quotes and so are part of a
    // name.
    QTest::newRow("semicolons in a quoted name") << QByteArray("\"a;b;c\",d\n") << ',';
    // The line end inside the quotes does not end the first line, so the two semicolons after it
    // are still seen.
    QTest::newRow("a quoted line end") << QByteArray("\"a\nb\";c;d\n") << ';';
    // With no candidate in the line the answer is a comma, as it is for empty input and for a tie.
    QTest::newRow("one column") << QByteArray("a\n1\n") << ',';
    QTest::newRow("empty") << QByteArray() << ',';
    // A lone CR ends the line too. Otherwise the three commas after it would outweigh the one
    // semicolon.
    QTest::newRow("CR line end") << QByteArray("a;b\rc,d,e,f\r") << ';';
    QTest::newRow("a tie") << QByteArray("a,b;c\n") << ',';
}

void TestCsvDialect::delimiterFromTheFirstLine()
{
    QFETCH(QByteArray, head);
    QFETCH(char, delimiter);
    // Both overloads must agree, the one on a piece of text and the one on an open device.
    QCOMPARE(DetectDelimiter(std::string_view(head.constData(), std::size_t(head.size()))), delimiter);
    QBuffer buffer(&head);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(DetectDelimiter(buffer), delimiter);
    // Peeked, not read.
    QCOMPARE(buffer.pos(), 0);
}

void TestCsvDialect::draftNames_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("kept") << QStringList{"Id", "Name"} << QStringList{"Id", "Name"};
    // The comma and the blank after it each become an underscore, hence two in Total__2020. Blanks
    // at the ends are trimmed, not replaced.
    QTest::newRow("commas and blanks") << QStringList{"Total, 2020", " Murder rate "}
                                       << QStringList{"Total__2020", "Murder_rate"};
    // An empty name is made from the column's position. Of a leading // the first slash is
    // replaced, which is enough to stop the name from looking like a comment.
    QTest::newRow("empty and comment-like") << QStringList{"", "//x", "a\nb"} << QStringList{"Column1", "_/x", "a_b"};
    // A repeats a and becomes A_2. The third column's own a_2 now clashes with that, so it gets a
    // suffix as well: a_2_2.
    QTest::newRow("same without regard to case") << QStringList{"a", "A", "a_2"} << QStringList{"a", "A_2", "a_2_2"};
    // Both are cut to 31 characters and are then equal. The second gives up two more for its
    // suffix, 29 + 2 = 31, so it stays within the limit.
    QTest::newRow("too long, then the same") << QStringList{QString(40, u'x'), QString(35, u'x')}
                                             << QStringList{QString(31, u'x'), QString(29, u'x') + "_2"};
}

void TestCsvDialect::draftNames()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, names);
    const std::vector<QString> got = DraftFieldNames({columns.begin(), columns.end()});
    QCOMPARE(QStringList(got.begin(), got.end()), names);
}

// "rows" holds what Read returns: problems as "line: reason" or rows as joined values. In the rows
// of this table with a problem no data row is expected beside it.
void TestCsvDialect::readsEachDialect_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("ignoreUnknown");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("rows");

    // No option is given, so the tab comes from the header line, and the comma in "a, b" is plain
    // text.
    QTest::newRow("tab found") << "" << false << QByteArray("Id\tName\n1\ta, b\n")
                               << QStringList{"1|a, b|<null>|<null>|<null>|<null>"};
    // Decimals are read with the comma but shown with a point, and a BCD of scale 2 shows two
    // places: 3,5 gives 3.50 and 4 gives 4.00. The float takes an exponent as well, 1e3 being
    // 1000.
    QTest::newRow("semicolon found, decimal comma")
        << "comma" << false << QByteArray("Id;Price;Ratio\n1;3,5;-0,25\n2;4;1e3\n")
        << QStringList{"1|<null>|<null>|3.50|-0.25|<null>", "2|<null>|<null>|4.00|1000|<null>"};
    QTest::newRow("semicolons without decimal comma refuse 3,5")
        << "" << false << QByteArray("Id;Price\n1;3,5\n")
        << QStringList{"2: '3,5' is not a valid BCD value for field 'Price': decimals are written with a point"};
    QTest::newRow("pipe given") << "delim=|" << false << QByteArray("Id|Name\n1|x,y\n")
                                << QStringList{"1|x,y|<null>|<null>|<null>|<null>"};
    // Without a header the values go to the fields by position. The second row needs its five
    // commas to make six values.
    QTest::newRow("no header") << "noheader" << false
                               << QByteArray("1,Ann,1958-03-29,2.50,0.5,2026-01-02T03:04:05\n2,,,,,\n")
                               << QStringList{"1|Ann|1958-03-29|2.50|0.5|2026-01-02T03:04:05",
                                              "2|<null>|<null>|<null>|<null>|<null>"};
    // The first row ends in a comma and so has six values; the second has two. The good first row
    // does not appear in the result either.
    QTest::newRow("no header, a short row")
        << "noheader" << false << QByteArray("1,Ann,1958-03-29,2.50,0.5,\n2,Bob\n")
        << QStringList{"2: 2 values in a row, the schema has 6 fields (no header)"};
    QTest::newRow("no header: a first row of names is a row") << "noheader" << false
                                                              << QByteArray("Id,Name,,,,\n")
                                                              << QStringList{"1: 'Id' is not a valid integer value for field 'Id': an integer is written in digits, like -12"};
    // The null text counts inside quotes too, but as the whole value: NAB stays text. An empty
    // value is still null beside it, as Born and the quoted empty Price show.
    QTest::newRow("null text, quoted too, in every type")
        << "null=NA" << false << QByteArray("Id,Name,Born,Price\nNA,NA,NA,\"NA\"\n1,NAB,,\"\"\n")
        << QStringList{"<null>|<null>|<null>|<null>|<null>|<null>", "1|NAB|<null>|<null>|<null>|<null>"};
    // A format without a time also applies to the date part of a date-time; the time after it is
    // read in the usual way.
    QTest::newRow("compact dates") << "date=%Y%m%d" << false << QByteArray("Born,At\n19580329,20260102 03:04\n")
                                   << QStringList{"<null>|<null>|1958-03-29|<null>|<null>|2026-01-02T03:04:00"};
    // With the time in the format, the whole date-time value has to follow it, down to the
    // underscore.
    QTest::newRow("dotted date-times with the time in the form")
        << "date=%d.%m.%Y_%H:%M:%S" << false << QByteArray("At\n29.03.1958_13:45:00\n")
        << QStringList{"<null>|<null>|<null>|<null>|<null>|1958-03-29T13:45:00"};
    // The value fits the form, so the message is about the date and not about how dates are
    // written.
    QTest::newRow("a date in the form that is no date") << "date=%d.%m.%Y" << false << QByteArray("Born\n30.02.1958\n")
                                                        << QStringList{"2: '30.02.1958' is not a valid date value for field 'Born': there is no such date"};
    QTest::newRow("unknown column: an error by default")
        << "" << false << QByteArray("Id,Extra\n1,x\n")
        << QStringList{"1: unknown column 'Extra' (column 2): no field has this name"};
    // The skipped column must not shift the others: y, the third value, still reaches Name.
    QTest::newRow("unknown column skipped when asked") << "" << true << QByteArray("Id,Extra,Name\n1,x,y\n")
                                                       << QStringList{"1|y|<null>|<null>|<null>|<null>"};
    // Ignoring unknown columns does not cover this one, since 'id' is known: it matches Id without
    // regard to case.
    QTest::newRow("a repeated column is still an error")
        << "" << true << QByteArray("Id,id\n1,2\n") << QStringList{"1: column 'id' (column 2) repeats column 1"};
    // Subtracting the offset can cross midnight either way: 01:00 at +02:00 is 23:00 the day
    // before, and 22:30 at -0130 is 00:00 the day after. Offsets are accepted with a colon,
    // without one or as hours alone, and Z or UTC means zero.
    QTest::newRow("zones turned into UTC") << "tz=utc" << false
                                           << QByteArray("Id,At\n1,2015-01-01T01:00:00+02:00\n2,2015-01-01 22:30:00-0130\n"
                                                         "3,2015-01-01T01:00Z\n4,2015-01-01T01:00:00 UTC\n5,2015-01-01T01:00:00+05\n")
                                           << QStringList{"1|<null>|<null>|<null>|<null>|2014-12-31T23:00:00",
                                                          "2|<null>|<null>|<null>|<null>|2015-01-02T00:00:00",
                                                          "3|<null>|<null>|<null>|<null>|2015-01-01T01:00:00",
                                                          "4|<null>|<null>|<null>|<null>|2015-01-01T01:00:00",
                                                          "5|<null>|<null>|<null>|<null>|2014-12-31T20:00:00"};
    // The clock time stays as written and just the zone is removed, be it an offset or a small z.
    // A fraction is shown in milliseconds, .5 as .500.
    QTest::newRow("zones dropped") << "tz=drop" << false
                                   << QByteArray("Id,At\n1,2015-01-01T01:00:00+02:00\n2,2015-01-01 01:00:00.5z\n")
                                   << QStringList{"1|<null>|<null>|<null>|<null>|2015-01-01T01:00:00",
                                                  "2|<null>|<null>|<null>|<null>|2015-01-01T01:00:00.500"};
    // The format covers the date alone; the zone is found after the time, and 01:00 at +01:00
    // becomes midnight.
    QTest::newRow("a zone after a date in its format") << "tz=utc date=%Y/%m/%d" << false
                                                       << QByteArray("At\n2015/01/01 01:00:00+01:00\n")
                                                       << QStringList{"<null>|<null>|<null>|<null>|<null>|2015-01-01T00:00:00"};
    // Half past midnight at +01:00 is 23:30 of the previous day in UTC, which falls before the
    // year 1. The value is refused, not wrapped or cut to the limit.
    QTest::newRow("a zone's date-time past the years") << "tz=utc names" << false
                                                       << QByteArray("At\n0001-01-01T00:30:00+01:00\n")
                                                       << QStringList{"2: '0001-01-01T00:30:00+01:00' is not a valid date-time "
                                                                      "value for field 'At': in UTC it is no date-time of "
                                                                      "the years 1 to 9999"};
    // The "-01" at the end of a plain date must not be taken for a zone offset.
    QTest::newRow("dates keep their hyphens") << "tz=utc" << false << QByteArray("Born\n2015-01-01\n")
                                              << QStringList{"<null>|<null>|2015-01-01|<null>|<null>|<null>"};
    // A quote after the start of a field is text. A field that begins with a quote keeps the usual
    // rules, so doubled quotes become one there, while the unquoted a""b keeps both.
    QTest::newRow("a quote inside an unquoted field, lenient")
        << "lenient" << false << QByteArray("Id,Name\n1,5'10\"\n2,12\" pizza\n3,\"quoted \"\"x\"\"\"\n4,a\"\"b\n")
        << QStringList{"1|5'10\"|<null>|<null>|<null>|<null>", "2|12\" pizza|<null>|<null>|<null>|<null>",
                       "3|quoted \"x\"|<null>|<null>|<null>|<null>", "4|a\"\"b|<null>|<null>|<null>|<null>"};
    // The "names" option adds the command-line option to the message. The next row has the same
    // input without it and expects the shorter words.
    QTest::newRow("a quote inside an unquoted field, strict") << "names" << false << QByteArray("Id,Name\n1,5'10\"\n")
                                                              << QStringList{"2: malformed quoting: a quote inside an unquoted "
                                                                             "field (--lenient-quotes reads it as text)"};
    QTest::newRow("a quote inside an unquoted field, the window's words")
        << "" << false << QByteArray("Id,Name\n1,5'10\"\n") << QStringList{"2: malformed quoting: a quote inside an unquoted field"};
    // Leniency ends at a field that begins with a quote: after its closing quote a delimiter or
    // line end must follow.
    QTest::newRow("text after a closing quote stays malformed, lenient")
        << "lenient" << false << QByteArray("Id,Name\n1,\"Hello\" she said\n2,x\n")
        << QStringList{"2: malformed quoting: text after a closing quote (a field that begins with a quote ends with one)"};
    // Blanks around a header name are trimmed before it is matched, even inside quotes, just as in
    // the drafted names.
    QTest::newRow("a column named as infer names it") << "" << false << QByteArray("\" Id \",\"Name\"\n1,x\n")
                                                      << QStringList{"1|x|<null>|<null>|<null>|<null>"};
}

void TestCsvDialect::readsEachDialect()
{
    QFETCH(QString, options);
    QFETCH(bool, ignoreUnknown);
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    TCsvReadOptions read;
    read.Dialect = Dialect(options);
    read.IgnoreUnknownColumns = ignoreUnknown;
    QCOMPARE(Read(WriteCsvFile(dir, csv), read), rows);
}

// Every option holds in the second half as in the first: a big file read in
// two halves gives what reading it whole gives.
void TestCsvDialect::twoHalvesReadEachDialectAsOne_data()
{
    // "problems" is the number of refusals expected; 0 stands for a file of 600 good rows.
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("problems");

    // Makes rows of five values. Row 7 with ';' and NA is 7;n7;NA;7,25;"a;b": every fifth name and
    // every seventh date is null, and days run from 21 to 29 so that they all exist. The last
    // value has the delimiter inside quotes, so splitting at each delimiter would give six values.
    const auto rows = [](int count, char d, bool comma, const QByteArray& nullText, bool compact) {
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            const QByteArray date = compact ? "1958032" + QByteArray::number(i % 9 + 1)
                                            : "1958-03-2" + QByteArray::number(i % 9 + 1);
            const QByteArray price = QByteArray::number(i) + (comma ? ",25" : ".25");
            out += QByteArray::number(i) + d + (i % 5 == 0 ? nullText : "n" + QByteArray::number(i)) + d +
                   (i % 7 == 0 ? nullText : date) + d + price + d + "\"a" + d + "b\"" + '\n';
        }
        return out;
    };
    QTest::newRow("no header, semicolons, decimal comma, compact dates, null text")
        << "noheader delim=; comma date=%Y%m%d null=NA" << rows(600, ';', true, "NA", true) << 0;
    // The delimiter is found from the header, which stands in the first half alone; the rows of
    // the second half have to be split by the same tab.
    QTest::newRow("tab found, decimal comma") << "comma" << "Id\tName\tBorn\tPrice\tNote\n" + rows(600, '\t', true, "", false)
                                              << 0;
    // The date 19580399 has day 99. The row stands between two equal blocks of 300 rows, so the
    // problem's line number must come out right after 300 good lines.
    QByteArray bad = rows(300, ';', true, "NA", true) + "7;a;19580399;1;2\n" + rows(300, ';', true, "NA", true);
    QTest::newRow("no header, a refused value in the second half")
        << "noheader delim=; comma date=%Y%m%d null=NA" << bad << 1;
}

void TestCsvDialect::twoHalvesReadEachDialectAsOne()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, csv);
    QFETCH(int, problems);
    QTemporaryDir dir;
    const QString path = WriteCsvFile(dir, csv);
    // The last field is no Shapes field: skipped by name with a header, by a
    // dataset of five fields without.
    TCsvReadOptions whole;
    whole.Dialect = Dialect(options);
    whole.IgnoreUnknownColumns = true;
    // No file reaches this size, so the file is read in one go and gives the result to compare
    // with.
    whole.TwoHalvesFrom = UINT64_MAX;
    // Five fields for five values: with no header the counts must agree, and the quoted last value
    // goes into the memo.
    const std::vector<TFieldShape> shapes{Shapes[0], Shapes[1], Shapes[2], Shapes[3], {QStringLiteral("Note"), ftMemo}};
    const auto read = [&](const TCsvReadOptions& options, bool* twoHalves) {
        return Read(path, options, twoHalves, shapes);
    };
    // Starts as true so that the check below shows the read has really cleared it. It then enters
    // the second read as false, and the last check shows that it was set.
    bool twoHalves = true;
    const QStringList expected = read(whole, &twoHalves);
    QVERIFY(!twoHalves);
    if (problems == 0) {
        QCOMPARE(expected.size(), 600);
        // Index 7 is the row with a name but a null date. The quotes are gone from the last value
        // and the delimiter within it is kept, tab or semicolon as in the file.
        QCOMPARE(expected[7], QStringLiteral("7|n7|<null>|7.25|a%1b").arg(QChar(csv.contains('\t') ? u'\t' : u';')));
    } else {
        // One refused value leaves one entry in all; the 600 good rows are not in the result.
        QCOMPARE(expected.size(), problems);
        QVERIFY2(expected[0].contains(u"there is no such date"_qs), qPrintable(expected[0]));
    }
    TCsvReadOptions halves = whole;
    // The files here are far larger than 64 bytes, so this limit makes the read use two halves.
    // The result must equal the first one in problems, line numbers and order of rows.
    halves.TwoHalvesFrom = 64;
    QCOMPARE(read(halves, &twoHalves), expected);
    QVERIFY(twoHalves);
}

// A decimal comma and digit group separators in each kind of number: whole
// numbers, decimals, currency, floats; a point where decimals are written
// with a comma is refused, never read as a decimal point.
void TestCsvDialect::numbersInEveryKind_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("row"); // of Int;Small;Price;Cost;Ratio
    QTest::addColumn<QStringList>("read");
    // The expected texts show the kinds apart: BCD of scale 2 as 3.50, currency with four places
    // as 4.2500, a float as short as it can be.
    QTest::newRow("decimal comma") << "comma delim=;" << QByteArray("3;-2;3,5;4,25;-0,5")
                                   << QStringList{"3|-2|3.50|4.2500|-0.5"};
    // The points are dropped as group separators and the comma is the decimal mark: -1.234.567,5
    // is -1234567.50.
    QTest::newRow("decimal comma, points between thousands")
        << "comma thousands=. delim=;" << QByteArray("1.234;1.000;-1.234.567,5;1.000,25;1.500,5")
        << QStringList{"1234|1000|-1234567.50|1000.2500|1500.5"};
    // The delimiter is a comma too, so the values need quotes. A grouped float may also carry an
    // exponent: 1,500.5e3 is 1500500.
    QTest::newRow("commas between thousands") << "thousands=," << QByteArray("\"1,234\",\"1,000\",\"1,234,567.5\",\"-1,000.25\",\"1,500.5e3\"")
                                              << QStringList{"1234|1000|1234567.50|-1000.2500|1500500"};
    QTest::newRow("apostrophes between thousands") << "thousands='" << QByteArray("1'234,1'000,1'234.5,1'000,1'500")
                                                   << QStringList{"1234|1000|1234.50|1000.0000|1500"};
    // A blank as separator also stands for the no-break space (C2 A0) and the narrow no-break
    // space (E2 80 AF). The literals are broken before digits because a hex escape would otherwise
    // take the digits in.
    QTest::newRow("blanks and no-break spaces between thousands")
        << "comma thousands=~ delim=;" << QByteArray("1 234;1\xC2\xA0""000;1\xE2\x80\xAF""234\xE2\x80\xAF""567,5;1 000;2")
        << QStringList{"1234|1000|1234567.50|1000.0000|2"};
    // Separators are optional in a number even when one is set, and a decimal may begin with its
    // mark: ,5 is 0.5.
    QTest::newRow("no separator is needed") << "comma thousands=. delim=;" << QByteArray("1234;1000;1234567,5;1000;,5")
                                            << QStringList{"1234|1000|1234567.50|1000.0000|0.5"};
    // 1.500 could mean 1.5 or 1500 here, so it is refused, and the message names the option that
    // would settle it. The empty values around it are nulls and raise nothing.
    QTest::newRow("a point with a decimal comma, in a currency")
        << "comma delim=; names" << QByteArray(";;;1.500;")
        << QStringList{"2: '1.500' is not a valid currency value for field 'Cost': a point is no decimal mark where "
                       "decimals are written with a comma (give --thousands . when it separates thousands: 1.500 for 1500)"};
    QTest::newRow("a point with a decimal comma, in every kind")
        << "comma delim=;" << QByteArray("1.000;1.000;1.5;1.5;1.5")
        << QStringList{"2: '1.000' is not a valid integer value for field 'Int': a point is no decimal mark where decimals are written with a comma",
                       "2: '1.000' is not a valid smallint value for field 'Small': a point is no decimal mark where decimals are written with a comma",
                       "2: '1.5' is not a valid BCD value for field 'Price': a point is no decimal mark where decimals are written with a comma",
                       "2: '1.5' is not a valid currency value for field 'Cost': a point is no decimal mark where decimals are written with a comma",
                       "2: '1.5' is not a valid float value for field 'Ratio': a point is no decimal mark where decimals are written with a comma"};
    // Five ways to group wrongly: a last group of two digits, a first group of four, an empty
    // first group, a separator after the decimal mark, and an empty group in the middle.
    QTest::newRow("digits grouped otherwise")
        << "thousands=, names" << QByteArray("\"12,34\",\"1234,567\",\",123\",\"1,234.567,8\",\"1,,234\"")
        << QStringList{"2: '12,34' is not a valid integer value for field 'Int': digits are grouped by three with ',' before the decimal mark, like 1,234,567",
                       "2: '1234,567' is not a valid smallint value for field 'Small': digits are grouped by three with ',' before the decimal mark, like 1,234,567",
                       "2: ',123' is not a valid BCD value for field 'Price': digits are grouped by three with ',' before the decimal mark, like 1,234,567",
                       "2: '1,234.567,8' is not a valid currency value for field 'Cost': digits are grouped by three with ',' before the decimal mark, like 1,234,567",
                       "2: '1,,234' is not a valid float value for field 'Ratio': digits are grouped by three with ',' before the decimal mark, like 1,234,567"};
    // The hint depends on the value. 1,234 could be a decimal or a grouped number, so both options
    // are named; 1,234.50 already has its point, and in 2,5 the comma cannot separate thousands.
    // Cost is empty, so there are four problems.
    QTest::newRow("separators without the option") << "names" << QByteArray("\"1,234\",\"1,500\",\"1,234.50\",,\"2,5\"")
        << QStringList{"2: '1,234' is not a valid integer value for field 'Int': decimals are written with a point, and "
                       "numbers without digit group separators (or give --decimal-comma, or --thousands , if the comma separates thousands)",
                       "2: '1,500' is not a valid smallint value for field 'Small': decimals are written with a point, and "
                       "numbers without digit group separators (or give --decimal-comma, or --thousands , if the comma separates thousands)",
                       "2: '1,234.50' is not a valid BCD value for field 'Price': numbers are written without digit group separators (or give --thousands ,)",
                       "2: '2,5' is not a valid float value for field 'Ratio': decimals are written with a point (or give --decimal-comma)"};
}

void TestCsvDialect::numbersInEveryKind()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, row);
    QFETCH(QStringList, read);
    QTemporaryDir dir;
    TCsvReadOptions readOptions;
    readOptions.Dialect = Dialect(options);
    // Without delim= the dialect holds 0 here, and the header is then written with commas for the
    // reader to detect.
    const char d = readOptions.Dialect.Delimiter ? readOptions.Dialect.Delimiter : ',';
    const QByteArray header = QByteArray("Int,Small,Price,Cost,Ratio").replace(',', d);
    const std::vector<TFieldShape> shapes{{QStringLiteral("Int"), ftInteger},
                                          {QStringLiteral("Small"), ftSmallint},
                                          {QStringLiteral("Price"), ftBCD, 2},
                                          {QStringLiteral("Cost"), ftCurrency},
                                          {QStringLiteral("Ratio"), ftFloat}};
    QCOMPARE(Read(WriteCsvFile(dir, header + '\n' + row + '\n'), readOptions, nullptr, shapes), read);
}

// Quotes inside unquoted fields in both halves of a large file read as in one.
void TestCsvDialect::lenientQuotesInBothHalves()
{
    QByteArray csv = "Id,Name\n";
    // Every third row has one unpaired quote, so counting quotes cannot tell whether a line end is
    // inside a quoted field. The others hold a comma and doubled quotes: row 3 reads as 5'13" and
    // row 4 as a,"b".
    for (int i = 0; i < 600; ++i)
        csv += QByteArray::number(i) + (i % 3 == 0 ? ",5'1" + QByteArray::number(i % 10) + "\"\n" : ",\"a,\"\"b\"\"\"\n");
    QTemporaryDir dir;
    const QString path = WriteCsvFile(dir, csv);
    TCsvReadOptions whole;
    whole.Dialect = Dialect(QStringLiteral("lenient"));
    whole.TwoHalvesFrom = UINT64_MAX;
    bool twoHalves = true;
    const QStringList expected = Read(path, whole, &twoHalves);
    QVERIFY(!twoHalves);
    QCOMPARE(expected.size(), 600);
    QCOMPARE(expected[3], QStringLiteral("3|5'13\"|<null>|<null>|<null>|<null>"));
    QCOMPARE(expected[4], QStringLiteral("4|a,\"b\"|<null>|<null>|<null>|<null>"));
    TCsvReadOptions halves = whole;
    // Small enough for this file to be read in two halves; the flag, false after the first read,
    // must be true afterwards.
    halves.TwoHalvesFrom = 64;
    QCOMPARE(Read(path, halves, &twoHalves), expected);
    QVERIFY(twoHalves);
}

void TestCsvDialect::refusalsSayWhatWasExpected_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("problem");
    // A third decimal is refused, not rounded away.
    QTest::newRow("scale 2") << "" << QByteArray("Price\n1.234\n")
                             << "2: '1.234' is not a valid BCD value for field 'Price': scale 2 allows two decimal places";
    // The semicolon is given so that 1,5 stays one value; with a comma as delimiter it would be
    // two.
    QTest::newRow("a decimal comma, options named") << "names delim=;" << QByteArray("Price\n1,5\n")
                                                    << "2: '1,5' is not a valid BCD value for field 'Price': decimals are "
                                                       "written with a point (or give --decimal-comma)";
    // The value has 31 digits, one more than the 30 that scale 2 leaves before the point.
    QTest::newRow("too many digits") << "" << QByteArray("Price\n1234567890123456789012345678901\n")
                                     << "2: '1234567890123456789012345678901' is not a valid BCD value for field "
                                        "'Price': a BCD of scale 2 holds at most 30 digits before the point";
    QTest::newRow("no decimal") << "" << QByteArray("Price\nabc\n")
                                << "2: 'abc' is not a valid BCD value for field 'Price': decimals are written like -12.50";
    // Written correctly but too large, so the message gives the range and not the form. The
    // fraction in the next case gets a third wording.
    QTest::newRow("integer out of range") << "" << QByteArray("Id\n70000000000\n")
                                          << "2: '70000000000' is not a valid integer value for field 'Id': an integer "
                                             "holds -2147483648 to 2147483647";
    QTest::newRow("integer with a fraction") << "" << QByteArray("Id\n1.5\n")
                                             << "2: '1.5' is not a valid integer value for field 'Id': an integer is a "
                                                "whole number";
    QTest::newRow("date in another form, options named")
        << "names" << QByteArray("Born\n29.03.1958\n")
        << "2: '29.03.1958' is not a valid date value for field 'Born': dates are written YYYY-MM-DD (or give "
           "--date-format)";
    // The same value as above without "names": the reason stays, the option in brackets goes.
    QTest::newRow("date in another form, options not named")
        << "" << QByteArray("Born\n29.03.1958\n")
        << "2: '29.03.1958' is not a valid date value for field 'Born': dates are written YYYY-MM-DD";
    // When a format is set the message quotes that format, not YYYY-MM-DD, which this value would
    // have matched.
    QTest::newRow("date not in the given form") << "names date=%d.%m.%Y" << QByteArray("Born\n1958-03-29\n")
                                                << "2: '1958-03-29' is not a valid date value for field 'Born': dates "
                                                   "are written %d.%m.%Y (--date-format)";
    QTest::newRow("no such date") << "" << QByteArray("Born\n1958-02-30\n")
                                  << "2: '1958-02-30' is not a valid date value for field 'Born': there is no such date";
    // A date alone is not completed with midnight; a date-time field wants the time as well.
    QTest::newRow("date-time") << "" << QByteArray("At\n1958-03-29\n")
                               << "2: '1958-03-29' is not a valid date-time value for field 'At': date-times are "
                                  "written YYYY-MM-DDTHH:MM:SS (or a blank for the T; seconds optional)";
    // The hint uses the spelling found in the file, so giving it as the null text would match
    // these values.
    QTest::newRow("NaN, options named") << "names" << QByteArray("Ratio\nNaN\n")
                                        << "2: 'NaN' is not a valid float value for field 'Ratio': a float holds finite "
                                           "numbers only, no NaN or infinity (--null NaN reads it as null)";
    QTest::newRow("an infinity") << "" << QByteArray("Ratio\n-Infinity\n")
                                 << "2: '-Infinity' is not a valid float value for field 'Ratio': a float holds finite "
                                    "numbers only, no NaN or infinity";
    // 1e999 has the form of a float but overflows a double. It is refused with the general words,
    // not those for an infinity.
    QTest::newRow("past a double") << "" << QByteArray("Ratio\n1e999\n")
                                   << "2: '1e999' is not a valid float value for field 'Ratio': floats are written like "
                                      "-12.5 or 1.5e-3";
    // The zone is quoted as it stands in the value, here +02:00 and in the next case Z, and the
    // two ways to handle it are named.
    QTest::newRow("a zone, options named") << "names" << QByteArray("At\n2015-01-01T01:00:00+02:00\n")
                                           << "2: '2015-01-01T01:00:00+02:00' is not a valid date-time value for field "
                                              "'At': it ends in the time zone +02:00, which a date-time does not hold "
                                              "(give --time-zone utc to convert it to UTC, or --time-zone drop to keep "
                                              "the local time)";
    QTest::newRow("a zone Z") << "" << QByteArray("At\n2015-01-01 01:00Z\n")
                              << "2: '2015-01-01 01:00Z' is not a valid date-time value for field 'At': it ends in the "
                                 "time zone Z, which a date-time does not hold";
    QTest::newRow("float") << "" << QByteArray("Ratio\nhalf\n")
                           << "2: 'half' is not a valid float value for field 'Ratio': floats are written like -12.5 "
                              "or 1.5e-3";
}

void TestCsvDialect::refusalsSayWhatWasExpected()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, csv);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    TCsvReadOptions read;
    read.Dialect = Dialect(options);
    // The list has one entry, so the test also fails if a second problem or a row appears.
    QCOMPARE(Read(WriteCsvFile(dir, csv), read), QStringList{problem});
}

void TestCsvDialect::infersTheNarrowestType_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("values"); // one a line, after a header line "c"
    QTest::addColumn<QString>("field");
    // Both ends of the 16-bit range still fit; 32768 in the next case is one past it and needs
    // INTEGER.
    QTest::newRow("smallint") << "" << QByteArray("1\n-32768\n32767\n") << "c,SMALLINT,0";
    QTest::newRow("integer") << "" << QByteArray("1\n32768\n") << "c,INTEGER,0";
    // One past the largest 32-bit integer. The column goes to BCD with scale 0, which keeps whole
    // numbers exact.
    QTest::newRow("whole numbers past integer") << "" << QByteArray("1\n2147483648\n") << "c,BCD,0";
    // The scale is the largest number of decimals in the column, here the two of -2.25.
    QTest::newRow("decimals: the most places") << "" << QByteArray("1.5\n-2.25\n3\n") << "c,BCD,2";
    QTest::newRow("decimal comma") << "comma" << QByteArray("\"1,5\"\n2\n") << "c,BCD,1";
    // One value with an exponent makes the column FLOAT, whatever the others look like.
    QTest::newRow("exponent") << "" << QByteArray("1.5\n1e300\n") << "c,FLOAT,0";
    // No number type keeps all 35 digits, so the column stays text; with the point the value has
    // 36 characters.
    QTest::newRow("more digits than a BCD or a FLOAT holds") << "" << QByteArray("0.1\n123456789012345678901234567890.12345\n")
                                                             << "c,STRING,36";
    // A number would lose the leading zeros, so the column is text as wide as its longest value.
    // One such value is enough, as the next case shows with -08123 and its six characters.
    QTest::newRow("leading zeros: codes") << "" << QByteArray("00501\n01067\n") << "c,STRING,5";
    QTest::newRow("one leading zero makes codes") << "" << QByteArray("501\n1067\n-08123\n") << "c,STRING,6";
    QTest::newRow("a leading zero before a point") << "" << QByteArray("00.5\n1\n") << "c,STRING,4";
    QTest::newRow("a + sign") << "" << QByteArray("+49\n1\n") << "c,STRING,3";
    // A single zero before the point, or alone, is no leading zero, and -0 is a number too.
    QTest::newRow("zeros that are numbers") << "" << QByteArray("0\n0.5\n-0.25\n-0\n") << "c,BCD,2";
    // The values have 15, 1, 1 and 0 decimals. A number of decimals that varies and goes past four
    // is taken as measured data and becomes FLOAT.
    QTest::newRow("measurements: floats as written") << "" << QByteArray("22.766666666666666\n3.1\n-0.5\n7\n")
                                                     << "c,FLOAT,0";
    QTest::newRow("measurements, trailing zeros") << "" << QByteArray("22.76666\n3.10\n") << "c,FLOAT,0";
    // The decimals vary here too, from one to four, but four is still within what BCD is used for.
    QTest::newRow("money: at most four decimals") << "" << QByteArray("1.5\n2.25\n3.125\n4.0625\n") << "c,BCD,4";
    // Six decimals are more than four, but both values have six, so BCD keeps them as written.
    QTest::newRow("one number of decimals") << "" << QByteArray("47.606210\n-122.332070\n") << "c,BCD,6";
    // The decimals vary between 20 and 1, which would mean FLOAT, but a double cannot hold 20
    // digits, so BCD is used.
    QTest::newRow("more digits than a double keeps") << "" << QByteArray("0.12345678901234567890\n0.5\n")
                                                     << "c,BCD,20";
    QTest::newRow("19 digits") << "" << QByteArray("1234567890123456789\n-1\n") << "c,BCD,0";
    // NaN and the infinities are refused by a float field, so a column that has one is drafted as
    // text and not as FLOAT.
    QTest::newRow("NaN") << "" << QByteArray("1.5\nNaN\n") << "c,STRING,3";
    QTest::newRow("an infinity") << "" << QByteArray("-inf\n2\n") << "c,STRING,4";
    QTest::newRow("thousands given") << "thousands=," << QByteArray("\"1,234\"\n5\n") << "c,SMALLINT,0";
    // The point is no decimal mark in this dialect and no separator was given, so 1.500 is text of
    // five characters. With the separator in the next case it is 1500, and 2,5 gives the scale.
    QTest::newRow("a point where decimals have a comma") << "comma" << QByteArray("1.500\n") << "c,STRING,5";
    QTest::newRow("points between thousands") << "comma thousands=." << QByteArray("1.500\n\"2,5\"\n") << "c,BCD,1";
    // A date-time field refuses the zone unless the dialect says what to do with it, so the same
    // value is text here and DATETIME in the next case.
    QTest::newRow("date-times in a zone") << "" << QByteArray("2015-01-01T01:00:00Z\n") << "c,STRING,20";
    QTest::newRow("date-times in a zone, in UTC") << "tz=utc" << QByteArray("2015-01-01T01:00:00Z\n") << "c,DATETIME,0";
    QTest::newRow("dates") << "" << QByteArray("1958-03-29\n2026-12-31\n") << "c,DATE,0";
    // Eight digits are a number that fits INTEGER. They become a date just when the dialect gives
    // the format.
    QTest::newRow("compact dates are numbers") << "" << QByteArray("19580329\n") << "c,INTEGER,0";
    QTest::newRow("compact dates asked for") << "date=%Y%m%d" << QByteArray("19580329\n") << "c,DATE,0";
    // The form is right but the day does not exist, so a DATE field would refuse it and the column
    // is text.
    QTest::newRow("no such date") << "" << QByteArray("1958-02-30\n") << "c,STRING,10";
    QTest::newRow("times") << "" << QByteArray("13:45\n00:00:00.5\n") << "c,TIME,0";
    QTest::newRow("date-times") << "" << QByteArray("2026-01-02 03:04\n2026-01-02T03:04:05\n") << "c,DATETIME,0";
    // Neither DATE nor DATETIME takes both forms, so the column is text, as wide as the longer
    // value.
    QTest::newRow("dates and date-times") << "" << QByteArray("2026-01-02\n2026-01-02T03:04:05\n") << "c,STRING,19";
    // The size counts characters, not bytes: three letters of two bytes each give 3, not 6.
    QTest::newRow("text: the most characters") << "" << QByteArray("ab\n\xC3\xA9\xC3\xA9\xC3\xA9\n1\n") << "c,STRING,3";
    // The euro sign is outside Latin-1, so the column needs WIDESTRING, again counted in
    // characters.
    QTest::newRow("past Latin-1") << "" << QByteArray("\xE2\x82\xAC\n") << "c,WIDESTRING,1";
    // 256 characters are one too many for STRING; the next case shows that 255 still fit.
    QTest::newRow("long text") << "" << QByteArray(256, 'x') + "\n" << "c,MEMO,0";
    QTest::newRow("longest string") << "" << QByteArray(255, 'x') + "\n" << "c,STRING,255";
    // The null text, a quoted empty value and an empty line tell nothing about a type, so the
    // narrowest STRING is drafted.
    QTest::newRow("nothing but nulls") << "null=NA" << QByteArray("NA\n\"\"\n\n") << "c,STRING,1";
    // The null values are left out before the type is chosen, otherwise the lone hyphen would turn
    // the column into text.
    QTest::newRow("null text among numbers") << "null=-" << QByteArray("-\n5\n") << "c,SMALLINT,0";
}

void TestCsvDialect::infersTheNarrowestType()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, values);
    QFETCH(QString, field);
    // With the single name "c" as first line the delimiter falls back to the comma, so values with
    // a comma are quoted in the table.
    QByteArray csv = "c\n" + values;
    QBuffer buffer(&csv);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TInferResult result = InferCsvSchema(buffer, Dialect(options));
    QCOMPARE(result.Problems.size(), std::size_t(0));
    QCOMPARE(result.Columns.size(), std::size_t(1));
    const TInferredColumn& column = result.Columns[0];
    // Put together in the form of a schema line, name, type and size, which is how the expected
    // column is written.
    QCOMPARE(QStringLiteral("%1,%2,%3").arg(column.Name, FieldTypeName(column.Type)).arg(column.Size), field);
}

// Needs no display, as the tests use a QCoreApplication. The .moc include belongs after the class,
// whose Q_OBJECT is in this .cpp.
QTEST_GUILESS_MAIN(TestCsvDialect)
#include "tst_csvdialect.moc"
