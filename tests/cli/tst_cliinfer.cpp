/*
 * Drives structa-cli infer and create on small CSV files and compares exit codes, printed schemas
 * and error lines word for word. Most tests come as a table of rows and a function that fetches
 * one row, writes its CSV through a fresh TCliFiles and runs the command on it. The central one
 * feeds the schema that infer prints to create with the same options, then dumps the packet as
 * CSV, so drafting, reading and writing have to agree. The rest look at one command at a time:
 * refused input, usage errors, header warnings and the hints on a column's comment line. The tests
 * share no state, so they can run alone or in any order.
 */
#include "CliFixture.h"

// structa-cli infer: a draft schema that create --rows reads the same file
// back with, for the CSV forms people meet; and the dialect options of both.
class TestCliInfer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots. A slot ending in _data is not run as a
    // test of its own: it fills the table for the slot whose name it extends, so the two names
    // have to be changed together.
    void inferThenCreate_data();
    void inferThenCreate();
    void refusesWhatCannotBeDrafted_data();
    void refusesWhatCannotBeDrafted();
    void readsOnlyTheRowsAskedFor();
    void wrongOptionsAreUsageErrors_data();
    void wrongOptionsAreUsageErrors();
    void createSkipsUnknownColumnsWhenAsked();
    void warnsOfAHeaderThatLooksLikeARow_data();
    void warnsOfAHeaderThatLooksLikeARow();
    void hintsAtTheOptionThatReadsAColumn_data();
    void hintsAtTheOptionThatReadsAColumn();
    void countsOneRow();
    void refusesWhatADialectDoesNotRead_data();
    void refusesWhatADialectDoesNotRead();
};

namespace {

// The schema's field lines, its comments left out.
QStringList FieldLines(const QString& schema)
{
    // SkipEmptyParts drops the empty piece after the last line end, so a draft with one field
    // gives a list of exactly one entry. Tests that care about the comment lines look at the whole
    // output instead.
    QStringList lines;
    for (const QString& line : schema.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("//")))
            lines << line;
    return lines;
}

} // namespace

// The dump column is always comma-separated, with a decimal point and ISO dates, whatever dialect
// the input uses. Where it differs from the csv column, an option or a drafted type has done its
// work. Byte columns need the explicit QByteArray, because Qt Test stores a bare literal as a
// QString and the fetched type has to match the column's.
void TestCliInfer::inferThenCreate_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("dump"); // dump --as csv of what create made

    // Without a header the columns are named by position, from Column1. The empty last value of
    // the second row is a null and has no say in the type, so one date is enough for DATE; the
    // size 3 is the length of Ann and Bob.
    QTest::newRow("header-less") << QByteArray("1,Ann,1958-03-29\n2,Bob,\n") << QStringList{"--no-header"}
                                 << QStringList{"Column1,SMALLINT,0", "Column2,STRING,3", "Column3,DATE,0"}
                                 << QByteArray("Column1,Column2,Column3\n1,Ann,1958-03-29\n2,Bob,\n");
    // The tab is found without being told, although a value holds a comma. 70000 is past the 32767
    // a 16-bit integer reaches, hence INTEGER. The dump has to quote 'x, y' because its own
    // delimiter is the comma.
    QTest::newRow("tab, found") << QByteArray("id\tname\n70000\tx, y\n") << QStringList()
                                << QStringList{"id,INTEGER,0", "name,STRING,4"}
                                << QByteArray("id,name\n70000,\"x, y\"\n");
    // The semicolons in the value would be a tempting delimiter; with the tab given they stay
    // text, five characters in all.
    QTest::newRow("tab, given as a word") << QByteArray("id\tname\n1\tx;y;z\n") << QStringList{"--delimiter", "tab"}
                                          << QStringList{"id,SMALLINT,0", "name,STRING,5"}
                                          << QByteArray("id,name\n1,x;y;z\n");
    // Köln is five bytes in UTF-8 but four characters, and the size counts characters. The scale
    // of Wert comes from its longest fraction, 12,25, so 3,5 comes back as 3.50. 1.1.2000 shows
    // that %d and %m also take a single digit.
    QTest::newRow("semicolon, decimal comma, dotted dates")
        << QByteArray("Ort;Wert;Datum\nK\xC3\xB6ln;3,5;29.03.1958\nBonn;-12,25;1.1.2000\n")
        << QStringList{"--decimal-comma", "--date-format", "%d.%m.%Y"}
        << QStringList{"Ort,STRING,4", "Wert,BCD,2", "Datum,DATE,0"}
        << QByteArray("Ort,Wert,Datum\nK\xC3\xB6ln,3.50,1958-03-29\nBonn,-12.25,2000-01-01\n");
    // 19580329 is also a plain whole number, so a date form that was asked for has to win over the
    // number types. The values 1 and 2 do not fit the form and leave their column a SMALLINT.
    QTest::newRow("compact dates") << QByteArray("day,n\n19580329,1\n20261231,2\n")
                                   << QStringList{"--date-format", "%Y%m%d"} << QStringList{"day,DATE,0", "n,SMALLINT,0"}
                                   << QByteArray("day,n\n1958-03-29,1\n2026-12-31,2\n");
    // A comma or a blank in a header becomes an underscore, one for each, so 'Total, 2020' turns
    // into Total__2020, while parentheses stay. The third header already has that name and gets _2
    // added, since two fields must not end up with the same name.
    QTest::newRow("quoted header with commas")
        << QByteArray("\"Total, 2020\",\"Rate (per 100,000)\",Total__2020\n1,2.5,x\n")
        << QStringList() << QStringList{"Total__2020,SMALLINT,0", "Rate_(per_100_000),BCD,1", "Total__2020_2,STRING,1"}
        << QByteArray("Total__2020,Rate_(per_100_000),Total__2020_2\n1,2.5,x\n");
    // With no value to judge by, a column becomes a STRING of size 1, not of size 0, and its nulls
    // come back as empty values.
    QTest::newRow("all-null column") << QByteArray("a,b\n1,\n2,\n") << QStringList() << QStringList{"a,SMALLINT,0", "b,STRING,1"}
                                     << QByteArray("a,b\n1,\n2,\n");
    // The null text is taken out before the types are judged: NA would otherwise make both columns
    // text. The dump writes the nulls as empty values, not as NA.
    QTest::newRow("null text, pipes") << QByteArray("a|b\nNA|1.5\n2|NA\n") << QStringList{"--null", "NA", "--delimiter", "|"}
                                      << QStringList{"a,SMALLINT,0", "b,BCD,1"} << QByteArray("a,b\n,1.5\n2,\n");
    // A header without rows is enough for a draft, with the columns treated as all null. Only a
    // file with no line at all is refused, in refusesWhatCannotBeDrafted.
    QTest::newRow("header only") << QByteArray("a,b\n") << QStringList() << QStringList{"a,STRING,1", "b,STRING,1"}
                                 << QByteArray("a,b\n");
    // Values come back as they went in: codes keep their zeros, measurements their digits.
    QTest::newRow("zip codes and coordinates")
        << QByteArray("zip,lat,state\n00501,40.922326,NY\n01067,-72.63,MA\n99950,55.5,AK\n") << QStringList()
        << QStringList{"zip,STRING,5", "lat,FLOAT,0", "state,STRING,2"}
        << QByteArray("zip,lat,state\n00501,40.922326,NY\n01067,-72.63,MA\n99950,55.5,AK\n");
    // Fifteen decimals make the first column a FLOAT, which gives the same digits back. Two
    // decimals stay an exact BCD, padded to 1.50. The nineteen digits of the last column are more
    // than a 32-bit integer holds and more than a double keeps exactly, so it is a BCD with scale
    // 0.
    QTest::newRow("measurements, money, long whole numbers")
        << QByteArray("t,p,n\n22.766666666666666,1.5,1234567890123456789\n3.1,2.25,-1\n") << QStringList()
        << QStringList{"t,FLOAT,0", "p,BCD,2", "n,BCD,0"}
        << QByteArray("t,p,n\n22.766666666666666,1.50,1234567890123456789\n3.1,2.25,-1\n");
    // As a number the first value would lose its sign and the second its zero. Kept as text they
    // come back unchanged, with the size of the longer one, eight characters.
    QTest::newRow("phone numbers with a + sign") << QByteArray("tel\n+4930123\n030123\n") << QStringList()
                                                 << QStringList{"tel,STRING,8"} << QByteArray("tel\n+4930123\n030123\n");
    // Points are removed and the comma becomes the decimal mark, so 1.234,5 is 1234.5 and 1.000 is
    // the whole number 1000. The scale belongs to the column: -2 comes back as -2.0 next to one
    // decimal, and 3 as 3.000 next to three.
    QTest::newRow("decimal comma, points between thousands")
        << QByteArray("a;b;c\n1.234,5;1.000;\"1.234.567,891\"\n-2;12;3\n")
        << QStringList{"--decimal-comma", "--thousands", "."} << QStringList{"a,BCD,1", "b,SMALLINT,0", "c,BCD,3"}
        << QByteArray("a,b,c\n1234.5,1000,1234567.891\n-2.0,12,3.000\n");
    // The values with separators are quoted because the comma is the delimiter too. The type is
    // chosen from the number without its commas: 1234567 is past SMALLINT, so INTEGER.
    QTest::newRow("commas between thousands") << QByteArray("n,x\n\"1,234,567\",\"1,000.5\"\n12,2\n")
                                              << QStringList{"--thousands", ","} << QStringList{"n,INTEGER,0", "x,BCD,1"}
                                              << QByteArray("n,x\n1234567,1000.5\n12,2.0\n");
    // %y reads 99 as 1999 and 00 as 2000, a leap year, so the 29th of February is a real date. The
    // lower-case feb shows that month names match in either case.
    QTest::newRow("month names, two-digit years") << QByteArray("d\n01-Jan-99\n29-feb-00\n") << QStringList{"--date-format", "%d-%b-%y"}
                                                  << QStringList{"d,DATE,0"} << QByteArray("d\n1999-01-01\n2000-02-29\n");
    // The option describes the date alone. A time behind it is still read, with or without
    // seconds, and turns the column into a DATETIME; the dump fills the missing seconds with 00.
    QTest::newRow("slash date-times") << QByteArray("t\n2015/01/01 01:00:00\n2015/12/31 23:59\n")
                                      << QStringList{"--date-format", "%Y/%m/%d"} << QStringList{"t,DATETIME,0"}
                                      << QByteArray("t\n2015-01-01T01:00:00\n2015-12-31T23:59:00\n");
    // One o'clock at +02:00 is 23:00 UTC of the day before, which here moves the value into the
    // old year. The value ending in Z is UTC already and keeps its time.
    QTest::newRow("zones in UTC") << QByteArray("t\n2015-01-01T01:00:00+02:00\n2015-01-01T01:00:00Z\n")
                                  << QStringList{"--time-zone", "utc"} << QStringList{"t,DATETIME,0"}
                                  << QByteArray("t\n2014-12-31T23:00:00\n2015-01-01T01:00:00\n");
    // Dropping keeps the local time as written, 01:00, where the row above moves the same value to
    // 23:00. The capitals check that the option's word is taken in either case.
    QTest::newRow("zones dropped") << QByteArray("t\n2015-01-01T01:00:00+02:00\n") << QStringList{"--time-zone", "DROP"}
                                   << QStringList{"t,DATETIME,0"} << QByteArray("t\n2015-01-01T01:00:00\n");
    // A quote in the middle of an unquoted field is text here, while a field that begins with a
    // quote still follows the usual rules, so its doubled quotes become single ones. The sizes
    // count the text after that: 5'10" has five characters, 12" pizza nine. The dump quotes and
    // doubles them again.
    QTest::newRow("quotes inside unquoted fields") << QByteArray("h,n\n5'10\",12\" pizza\n6'1\",\"a \"\"b\"\"\"\n")
                                                   << QStringList{"--lenient-quotes"} << QStringList{"h,STRING,5", "n,STRING,9"}
                                                   << QByteArray("h,n\n\"5'10\"\"\",\"12\"\" pizza\"\n\"6'1\"\"\",\"a \"\"b\"\"\"\n");
    // One value for each type infer drafts in this table. The exponent makes 1e5 a FLOAT, dumped
    // as 1e+05. The euro sign gives a WIDESTRING, where the ö of the semicolon row stayed a
    // STRING, and 300 characters give a MEMO, whose size is 0.
    QTest::newRow("every type") << QByteArray("s,i,d,f,dt,t,ts,w,m\n"
                                              "1,100000,1.25,1e5,2026-01-02,13:45,2026-01-02 13:45,\xE2\x82\xAC," +
                                              QByteArray(300, 'm') + "\n")
                                << QStringList()
                                << QStringList{"s,SMALLINT,0", "i,INTEGER,0",  "d,BCD,2",        "f,FLOAT,0", "dt,DATE,0",
                                               "t,TIME,0",     "ts,DATETIME,0", "w,WIDESTRING,1", "m,MEMO,0"}
                                << QByteArray("s,i,d,f,dt,t,ts,w,m\n1,100000,1.25,1e+05,2026-01-02,13:45:00,"
                                              "2026-01-02T13:45:00,\xE2\x82\xAC," + QByteArray(300, 'm') + "\n");
}

// Each step works on what the one before it made: the draft goes into the schema file, the packet
// into the dump. The options go to infer and create alike, since the rows must be read in the
// dialect they were drafted in.
void TestCliInfer::inferThenCreate()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, options);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, dump);
    TCliFiles files;
    const QString data = files.Write("data.csv", csv);
    const TCliRun infer = RunCli(QStringList{"infer", data} + options);
    // A failed QCOMPARE leaves the test at once, so comparing the error text before the exit code
    // shows what the command said. It also requires that no row of the table sets off the header
    // warning.
    QCOMPARE(infer.Err, QString());
    QCOMPARE(infer.Code, 0);
    QCOMPARE(FieldLines(infer.Out), fields);
    // The output of infer is written as it is, comment lines included, so create has to accept
    // those lines in a schema file as well.
    const TCliRun create = RunCli(QStringList{"create", files.Write("data.schema", infer.Out.toUtf8()), "--rows", data,
                                              "-o", files.Path("data.cds")} +
                                  options);
    // No problem: only the summary.
    QCOMPARE(create.ErrLines().size(), 1);
    // The counts before the arrow differ from row to row, so only the end of the summary is fixed
    // here. createSkipsUnknownColumnsWhenAsked compares one summary in full.
    QVERIFY2(create.Err.endsWith(QStringLiteral(" -> ") + files.Path("data.cds") + u'\n'), qPrintable(create.Err));
    QCOMPARE(create.Code, 0);
    // The dump gets none of the options: they describe how a CSV file is read, and the packet no
    // longer knows of them.
    const TCliRun back = RunCli({"dump", files.Path("data.cds"), "--as", "csv"});
    QCOMPARE(back.Out.toUtf8(), dump);
}

void TestCliInfer::refusesWhatCannotBeDrafted_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("errors"); // after "data.csv"
    // An empty file has no line to point at, so the path is followed directly by the message. The
    // wording depends on what was expected first, a header or a row.
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList{": error: no header row: the file is empty"};
    QTest::newRow("empty file, no header") << QByteArray() << QStringList{"--no-header"}
                                           << QStringList{": error: no rows: the file is empty"};
    QTest::newRow("a row of the wrong width")
        << QByteArray("a,b\n1,2\n3\n") << QStringList() << QStringList{":3: error: 1 values in a row, the header has 2 columns"};
    // The byte FF occurs in no valid UTF-8 text. The message names the column by number and by
    // header instead of repeating the value.
    QTest::newRow("no UTF-8") << QByteArray("a\n\xFF\n") << QStringList()
                              << QStringList{":2: error: the value in column 1 ('a') is not valid UTF-8"};
    // The line reported is the one where the quote opens. The field itself swallows the line end
    // after x and runs on to the end of the file.
    QTest::newRow("a quote never closed") << QByteArray("a\n\"x\n") << QStringList()
                                          << QStringList{":2: error: a quoted field is not closed before the end of the file"};
}

// A refused file must leave standard output empty, so that a caller who redirects it into a schema
// file does not get half a draft.
void TestCliInfer::refusesWhatCannotBeDrafted()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, options);
    QFETCH(QStringList, errors);
    TCliFiles files;
    const QString data = files.Write("data.csv", csv);
    const TCliRun infer = RunCli(QStringList{"infer", data} + options);
    QCOMPARE(infer.Code, 1);
    QCOMPARE(infer.Out, QString());
    // The path is known only once the file is written, so it is put in front of the expected
    // messages here, in the fetched copy of the row.
    for (QString& e : errors)
        e.prepend(data);
    QCOMPARE(infer.ErrLines(), errors);
}

// --rows N drafts from the first rows only, and says so; a value past them
// may not fit (create then tells which).
void TestCliInfer::readsOnlyTheRowsAskedFor()
{
    TCliFiles files;
    // The type hangs on the last row: 1 and 2 fit a SMALLINT, 70000 does not. The draft therefore
    // shows whether the third row was read.
    const QString data = files.Write("data.csv", "n\n1\n2\n70000\n");
    const TCliRun two = RunCli({"infer", data, "--rows", "2"});
    QCOMPARE(two.Code, 0);
    QCOMPARE(FieldLines(two.Out), QStringList{"n,SMALLINT,0"});
    QVERIFY2(two.Out.startsWith(QStringLiteral("// drafted by structa-cli infer from ") + data + QStringLiteral(": 2 rows (the first ones only), delimiter ','\n")),
             qPrintable(two.Out));
    // A limit equal to the number of rows leaves nothing out, so the remark about the first rows
    // must be gone. Expecting it whenever --rows is given would be wrong.
    const TCliRun all = RunCli({"infer", data, "--rows", "3"});
    QCOMPARE(FieldLines(all.Out), QStringList{"n,INTEGER,0"});
    QVERIFY2(all.Out.contains(u": 3 rows, delimiter ','\n"_qs), qPrintable(all.Out));
    QVERIFY2(all.Out.contains(u"\n// 3 values, 0 null, widest '70000' (5 characters)\nn,INTEGER,0\n"_qs), qPrintable(all.Out));
    // One row of three: the count takes the singular, and the remark still follows because rows
    // were left out.
    const TCliRun one = RunCli({"infer", data, "--rows", "1"});
    QVERIFY2(one.Out.contains(u": 1 row (the first ones only), delimiter ','\n"_qs), qPrintable(one.Out));
}

// These rows name files that the test never writes. The exit code 2 therefore also shows that the
// options are judged before a file is opened, since a missing file ends with 1.
void TestCliInfer::wrongOptionsAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("delimiter") << QStringList{"infer", "data.csv", "--delimiter", "x"}
                               << "structa-cli: --delimiter 'x': the delimiter is one of , ; | tab (structa-cli --help shows the usage)";
    // The only row for create, which takes the same dialect options as infer. The names s and o
    // merely fill the places that the command line requires. A single unsupported letter refuses
    // the whole format.
    QTest::newRow("date format") << QStringList{"create", "s", "-o", "o", "--rows", "data.csv", "--date-format", "%j"}
                                 << "structa-cli: --date-format '%j': %j is not supported (only %Y %y %m %b %B %d %H %M %S "
                                    "%%) (structa-cli --help shows the usage)";
    QTest::newRow("thousands") << QStringList{"infer", "data.csv", "--thousands", "_"}
                               << "structa-cli: --thousands '_': the separator is one of . , ' or a blank (structa-cli "
                                  "--help shows the usage)";
    // The point is the decimal mark unless --decimal-comma is given, and 1.234 could not be read
    // if it were both. The same --thousands . is accepted together with --decimal-comma in
    // inferThenCreate.
    QTest::newRow("thousands the decimal point") << QStringList{"infer", "data.csv", "--thousands", "."}
                                                 << "structa-cli: --thousands .: the point is the decimal mark; give "
                                                    "--decimal-comma too when decimals are written with a comma "
                                                    "(structa-cli --help shows the usage)";
    // The reverse case. The semicolon is given so that the clash between decimal comma and comma
    // delimiter, which has a message of its own, does not come into it.
    QTest::newRow("thousands the decimal comma") << QStringList{"infer", "data.csv", "--thousands", ",", "--decimal-comma", "--delimiter", ";"}
                                                 << "structa-cli: --thousands , with --decimal-comma: the comma is the "
                                                    "decimal mark (structa-cli --help shows the usage)";
    // Numbers with commas are quoted in a file of commas, as any value with one.
    QTest::newRow("thousands the delimiter") << QStringList{"infer", "no such file.csv", "--thousands", ",", "--delimiter", ","}
                                             << QString();
    // Refused because the comma is given outright as the delimiter. With --decimal-comma alone the
    // delimiter is looked for in the file, as the semicolon row of inferThenCreate shows.
    QTest::newRow("decimal comma with commas")
        << QStringList{"infer", "data.csv", "--decimal-comma", "--delimiter", ","}
        << "structa-cli: --decimal-comma with --delimiter ',': decimals would need quotes; give --delimiter ';' "
           "(structa-cli --help shows the usage)";
}

// Exit code 2 stands for a command line that cannot be used, 1 for a command that was understood
// and then failed on its files.
void TestCliInfer::wrongOptionsAreUsageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const TCliRun run = RunCli(args);
    // An empty error marks a row whose options are fine. The run still fails, and the kind of
    // failure is the proof: it got past the options and stopped at the file.
    if (error.isEmpty()) {
        // Not a usage error: the file is missing.
        QCOMPARE(run.Code, 1);
        return;
    }
    QCOMPARE(run.Code, 2);
    QCOMPARE(run.ErrLines(), QStringList{error});
}

void TestCliInfer::createSkipsUnknownColumnsWhenAsked()
{
    TCliFiles files;
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\n");
    const QString data = files.Write("data.csv", "Id,Extra\n1,x\n");
    const TCliRun strict = RunCli({"create", schema, "--rows", data, "-o", files.Path("a.cds")});
    QCOMPARE(strict.Code, 1);
    QCOMPARE(strict.ErrLines(), QStringList{data + ":1: error: unknown column 'Extra' (column 2): no field has this name"});
    const TCliRun skipping =
        RunCli({"create", schema, "--rows", data, "-o", files.Path("b.cds"), "--ignore-unknown-columns"});
    // The summary counts the packet's fields, not the columns of the file: two columns were read
    // and one field was made. It goes to stderr, and it is all that is said about the skipped
    // column.
    QCOMPARE(skipping.Err, "1 row, 1 field -> " + files.Path("b.cds") + u'\n');
    QCOMPARE(skipping.Code, 0);
    QCOMPARE(RunCli({"dump", files.Path("b.cds"), "--as", "csv"}).Out, QStringLiteral("Id\n1\n"));
}

// A header-less file read with a header drafts fields named after its first
// row: said on stderr, the draft still printed.
void TestCliInfer::warnsOfAHeaderThatLooksLikeARow_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("warning"); // after "data.csv:1: "; empty: none
    // One telling value is enough, in any column: Buzz could be a name, 1.1 hardly.
    QTest::newRow("a number") << QByteArray("Buzz\t1.1\nRex\t1.2\n") << QStringList()
                              << "warning: the first line looks like a row ('1.1' is a number): give --no-header if the "
                                 "file has no header";
    // The file has this one line, so taken as a header it leaves no rows. The draft is made all
    // the same, next to the warning.
    QTest::newRow("a date") << QByteArray("Buzz,1993-08-16\n") << QStringList()
                            << "warning: the first line looks like a row ('1993-08-16' is a date): give --no-header if "
                               "the file has no header";
    // Digits alone count as a number even when the given date form would read them, which is why
    // the message does not call the value a date.
    QTest::newRow("a compact date asked for") << QByteArray("x;19930816\n") << QStringList{"--date-format", "%Y%m%d"}
                                              << "warning: the first line looks like a row ('19930816' is a number): "
                                                 "give --no-header if the file has no header";
    // A number inside a longer name, as in 'Created 2020', is no reason to warn; the whole value
    // has to read as one. With --no-header, in the next row, the first line is data and is not
    // questioned.
    QTest::newRow("names") << QByteArray("Version,Created 2020\n1.1,1993-08-16\n") << QStringList() << QString();
    QTest::newRow("no header given") << QByteArray("1.1,1993-08-16\n") << QStringList{"--no-header"} << QString();
}

// A warning leaves the exit code at 0 and the draft on standard output; only stderr differs
// between the rows with and without one.
void TestCliInfer::warnsOfAHeaderThatLooksLikeARow()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, options);
    QFETCH(QString, warning);
    TCliFiles files;
    const QString data = files.Write("data.csv", csv);
    const TCliRun infer = RunCli(QStringList{"infer", data} + options);
    QCOMPARE(infer.Code, 0);
    QCOMPARE(infer.ErrLines(), warning.isEmpty() ? QStringList() : QStringList{data + ":1: " + warning});
    QVERIFY(!FieldLines(infer.Out).isEmpty());
}

// A column drafted as text or numbers that an option would read as dates or
// decimals says which, on its comment line.
void TestCliInfer::hintsAtTheOptionThatReadsAColumn_data()
{
    // A hint is given only when the other reading fits the whole column, so the rows pair values
    // that fit a form with values that just miss it.
    QTest::addColumn<QByteArray>("values"); // after a header line "c"
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("comment");    // the column's comment line
    // 16 can be no month, so the day comes first, and only that one form is offered.
    QTest::newRow("dotted dates") << QByteArray("16.08.1993\n1.2.2000\n") << QStringList()
                                  << "// 2 values, 0 null, widest '16.08.1993' (10 characters); every value reads as "
                                     "a date with --date-format %d.%m.%Y";
    // The digits are drafted as a number without any trouble; the hint is there because they would
    // make valid dates as well.
    QTest::newRow("compact dates") << QByteArray("19930816\n") << QStringList()
                                   << "// 1 value, 0 null, widest '19930816' (8 characters); every value reads as a "
                                      "date with --date-format %Y%m%d";
    // 31 can be no month, which leaves the month-first form alone. Compare 1/2/2000 further down,
    // which fits both.
    QTest::newRow("month first") << QByteArray("12/31/2000\n") << QStringList()
                                 << "// 1 value, 0 null, widest '12/31/2000' (10 characters); every value reads as a "
                                    "date with --date-format %m/%d/%Y";
    // The 2 has no comma but reads as a number either way, so it does not stand against the hint.
    // The quotes around 1,5 keep it one value in a file of commas.
    QTest::newRow("decimal commas") << QByteArray("\"1,5\"\n2\n") << QStringList()
                                    << "// 2 values, 0 null, widest '1,5' (3 characters); every value reads as a "
                                       "number with --decimal-comma";
    QTest::newRow("numbers need none") << QByteArray("12\n") << QStringList()
                                       << "// 1 value, 0 null, widest '12' (2 characters)";
    QTest::newRow("one character") << QByteArray("7\n") << QStringList()
                                   << "// 1 value, 0 null, widest '7' (1 character)";
    // The form fits but the day does not exist: February has no 31st. The values are checked
    // against the calendar, not just by their shape, so no hint is given.
    QTest::newRow("no such dates") << QByteArray("31.02.2000\n") << QStringList()
                                   << "// 1 value, 0 null, widest '31.02.2000' (10 characters)";
    // The option has been given and the column is read with it, so there is nothing left to
    // suggest.
    QTest::newRow("given already") << QByteArray("16.08.1993\n") << QStringList{"--date-format", "%d.%m.%Y"}
                                   << "// 1 value, 0 null, widest '16.08.1993' (10 characters)";
    // A given option stops the other hints too: the other forms are no longer tried.
    QTest::newRow("a text, a date form given") << QByteArray("Anna\n") << QStringList{"--date-format", "%Y%m%d"}
                                               << "// 1 value, 0 null, widest 'Anna' (4 characters)";
    QTest::newRow("a number, a date form given") << QByteArray("12\n") << QStringList{"--date-format", "%d.%m.%Y"}
                                                 << "// 1 value, 0 null, widest '12' (2 characters)";
    QTest::newRow("a text, decimal commas given") << QByteArray("Anna\n") << QStringList{"--decimal-comma"}
                                                  << "// 1 value, 0 null, widest 'Anna' (4 characters)";
    // The hint gives the form of the date part only, as the option expects it, and says date-time
    // because a time follows.
    QTest::newRow("slash date-times") << QByteArray("2015/01/01 01:00:00\n") << QStringList()
                                      << "// 1 value, 0 null, widest '2015/01/01 01:00:00' (19 characters); every value "
                                         "reads as a date-time with --date-format %Y/%m/%d";
    // %b takes the short and the full name of a month, so one form covers both values. The form
    // holds blanks, so the hint puts it in quotes, ready for a command line.
    QTest::newRow("month names") << QByteArray("Jan 1 2000\nDecember 31 2001\n") << QStringList()
                                 << "// 2 values, 0 null, widest 'December 31 2001' (16 characters); every value reads as a "
                                    "date with --date-format '%b %d %Y'";
    QTest::newRow("day, month name, two-digit year") << QByteArray("01-Jan-99\n") << QStringList()
                                                     << "// 1 value, 0 null, widest '01-Jan-99' (9 characters); every value "
                                                        "reads as a date with --date-format %d-%b-%y";
    // The first of February or the second of January: nothing in the value decides it, so both
    // forms are named and the choice is left to the reader.
    QTest::newRow("two readings") << QByteArray("1/2/2000\n") << QStringList()
                                  << "// 1 value, 0 null, widest '1/2/2000' (8 characters); every value reads as a date "
                                     "with --date-format %d/%m/%Y, or with --date-format %m/%d/%Y";
    // 1,500 is one and a half with a decimal comma and fifteen hundred with commas between
    // thousands. Both fit, so both options are offered.
    QTest::newRow("a comma before three digits") << QByteArray("\"1,500\"\n") << QStringList()
                                                 << "// 1 value, 0 null, widest '1,500' (5 characters); every value reads "
                                                    "as a number with --decimal-comma, or with --thousands ,";
    // A point after the comma settles it: the comma can only separate thousands, so
    // --decimal-comma is not offered.
    QTest::newRow("commas between thousands") << QByteArray("\"1,234.5\"\n") << QStringList()
                                              << "// 1 value, 0 null, widest '1,234.5' (7 characters); every value reads "
                                                 "as a number with --thousands ,";
    // The other way round, and one option is not enough: without --decimal-comma the point is the
    // decimal mark and may not separate thousands.
    QTest::newRow("points between thousands") << QByteArray("\"1.234,5\"\n") << QStringList()
                                              << "// 1 value, 0 null, widest '1.234,5' (7 characters); every value reads "
                                                 "as a number with --decimal-comma --thousands .";
    // Only the option still lacking is named. The delimiter has to be given as a semicolon here,
    // so that the unquoted comma stays inside the value.
    QTest::newRow("points between thousands, decimal comma given")
        << QByteArray("1.234,5\n") << QStringList{"--decimal-comma", "--delimiter", ";"}
        << "// 1 value, 0 null, widest '1.234,5' (7 characters); every value reads as a number with --thousands .";
    QTest::newRow("a zone") << QByteArray("2015-01-01T01:00:00Z\n") << QStringList()
                            << "// 1 value, 0 null, widest '2015-01-01T01:00:00Z' (20 characters); every value reads "
                               "as a date-time with --time-zone utc (or drop)";
    // The reason quotes the value that stops the column from being a number; 12 alone would not.
    // Here it happens to be the widest value too.
    QTest::newRow("a leading zero") << QByteArray("12\n00501\n") << QStringList()
                                    << "// 2 values, 0 null, widest '00501' (5 characters); '00501' has a leading zero "
                                       "that a number would drop";
    QTest::newRow("a + sign") << QByteArray("+49\n") << QStringList()
                              << "// 1 value, 0 null, widest '+49' (3 characters); '+49' has a + sign that a number "
                                 "would drop";
    QTest::newRow("NaN") << QByteArray("NaN\n1.5\n") << QStringList()
                         << "// 2 values, 0 null, widest 'NaN' (3 characters); 'NaN' is no number a FLOAT holds "
                            "(finite numbers only; --null NaN reads it as null)";
    // Thirty digits, the point and five more make the 36 characters. A double keeps about 17
    // significant digits, so the number would come back changed.
    QTest::newRow("more digits than a FLOAT keeps") << QByteArray("0.1\n123456789012345678901234567890.12345\n")
                                                    << QStringList()
                                                    << "// 2 values, 0 null, widest '123456789012345678901234567890.12345' "
                                                       "(36 characters); '123456789012345678901234567890.12345' has "
                                                       "more digits than a FLOAT keeps";
    // Here the remark explains the type drafted instead of suggesting an option. The range is that
    // of the column: one decimal in 3.1, fifteen in the other value.
    QTest::newRow("measurements") << QByteArray("22.766666666666666\n3.1\n") << QStringList()
                                  << "// 2 values, 0 null, widest '22.766666666666666' (18 characters); FLOAT gives each "
                                     "back as the number written (1 to 15 decimals)";
}

void TestCliInfer::hintsAtTheOptionThatReadsAColumn()
{
    QFETCH(QByteArray, values);
    QFETCH(QStringList, options);
    QFETCH(QString, comment);
    TCliFiles files;
    // The header c is put in front here, so that the table rows hold nothing but values. It does
    // not look like a value, so the header warning stays out of the way.
    const TCliRun infer = RunCli(QStringList{"infer", files.Write("data.csv", "c\n" + values)} + options);
    QCOMPARE(infer.Code, 0);
    const QStringList lines = infer.Out.split(u'\n');
    // The column's comment is the third line of the draft. The split keeps empty lines so that
    // this position holds, and value() gives an empty string when there are fewer lines, which
    // fails the comparison instead of reading past the end.
    QCOMPARE(lines.value(2), comment);
}

void TestCliInfer::countsOneRow()
{
    TCliFiles files;
    const QString data = files.Write("data.csv", "n\n1\n");
    const TCliRun infer = RunCli({"infer", data});
    QCOMPARE(infer.Code, 0);
    // No --rows was given, so the remark about the first rows must be missing. The line end in the
    // expected text makes sure that nothing follows the delimiter.
    QVERIFY2(infer.Out.startsWith(QStringLiteral("// drafted by structa-cli infer from ") + data +
                                  QStringLiteral(": 1 row, delimiter ','\n")),
             qPrintable(infer.Out));
}

// A value the dialect does not read is refused at its line, never read as
// something else: a point where decimals are written with a comma may
// separate thousands, a date-time's zone would be lost, a quote inside an
// unquoted field is malformed quoting unless asked for.
void TestCliInfer::refusesWhatADialectDoesNotRead_data()
{
    // The schema is written by hand here, so the type is settled and the value is at fault. infer
    // would have drafted such a column as text.
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error"); // after "data.csv:"
    // 1.500 could be one and a half or fifteen hundred, a factor of a thousand. Refusing it is the
    // only answer that cannot store the wrong amount.
    QTest::newRow("a point with --decimal-comma")
        << QByteArray("Amount,BCD,2\n") << QByteArray("Amount\n1.500\n") << QStringList{"--decimal-comma"}
        << "2: error: '1.500' is not a valid BCD value for field 'Amount': a point is no decimal mark where decimals "
           "are written with a comma (give --thousands . when it separates thousands: 1.500 for 1500)";
    QTest::newRow("a point in a currency with --decimal-comma")
        << QByteArray("Cost,CURRENCY,0\n") << QByteArray("Cost\n2.5\n") << QStringList{"--decimal-comma"}
        << "2: error: '2.5' is not a valid currency value for field 'Cost': a point is no decimal mark where decimals "
           "are written with a comma (give --thousands . when it separates thousands: 1.500 for 1500)";
    // Removing the comma would give 1234, a number nobody wrote. With a separator given, its place
    // counts too: groups of three before the decimal mark.
    QTest::newRow("thousands grouped otherwise")
        << QByteArray("N,INTEGER,0\n") << QByteArray("N\n\"12,34\"\n") << QStringList{"--thousands", ","}
        << "2: error: '12,34' is not a valid integer value for field 'N': digits are grouped by three with ',' before "
           "the decimal mark, like 1,234,567";
    QTest::newRow("a zone") << QByteArray("At,DATETIME,0\n") << QByteArray("At\n2015-01-01T01:00:00+02:00\n")
                            << QStringList()
                            << "2: error: '2015-01-01T01:00:00+02:00' is not a valid date-time value for field 'At': it "
                               "ends in the time zone +02:00, which a date-time does not hold (give --time-zone utc to "
                               "convert it to UTC, or --time-zone drop to keep the local time)";
    QTest::newRow("NaN") << QByteArray("F,FLOAT,0\n") << QByteArray("F\n1.5\nNaN\n") << QStringList()
                         << "3: error: 'NaN' is not a valid float value for field 'F': a float holds finite numbers "
                            "only, no NaN or infinity (--null NaN reads it as null)";
    // This fails while the line is split into values, before a field is known, so the message
    // names no field, unlike those of the other rows.
    QTest::newRow("a quote inside an unquoted field") << QByteArray("H,STRING,9\n") << QByteArray("H\n5'10\"\n")
                                                      << QStringList()
                                                      << "2: error: malformed quoting: a quote inside an unquoted field "
                                                         "(--lenient-quotes reads it as text)";
}

void TestCliInfer::refusesWhatADialectDoesNotRead()
{
    QFETCH(QByteArray, schema);
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    TCliFiles files;
    const QString data = files.Write("data.csv", csv);
    const TCliRun create = RunCli(QStringList{"create", files.Write("s.schema", schema), "--rows", data, "-o",
                                              files.Path("out.cds")} +
                                  options);
    // The list has a single entry, so nothing may be printed besides the error, not even a
    // summary.
    QCOMPARE(create.ErrLines(), QStringList{data + u':' + error});
    QCOMPARE(create.Code, 1);
    // A refused value must not leave a packet behind, which would hold the rows up to the error
    // and look complete.
    QVERIFY(!files.Exists("out.cds"));
}

// The macro supplies main() with a QCoreApplication, so the test needs no display. Since the class
// with Q_OBJECT is declared in a .cpp file, the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestCliInfer)
#include "tst_cliinfer.moc"
