/*
 * Feeds CSV text to the create command and to AppendCsvRows directly, and checks the rows and
 * problem messages that come back. The command tests write a schema and a CSV into a temporary
 * folder, run the program in-process, then load or dump the packet it saved. The halves test skips
 * the command: it fills an in-memory dataset through ReadCsv with different size thresholds and
 * compares the results as lists of strings. Both paths use the same four fields, so the expected
 * rows have the same shape, with values in schema order joined by '|'.
 */
#include "CliFixture.h"

#include "../FieldSetup.h"
#include "cli/CsvRows.h"
#include "dataset/ClientDataSet.h"

namespace {

// The field order here is the column order of every expected row, whatever order the CSV header
// uses. ReadCsv builds the same four fields by hand, so a change here must be made there too.
const QByteArray Schema("// rows\nId,INTEGER,0\nName,STRING,20\nNote,MEMO,0\nPrice,BCD,2\n");

// Shares its name with the fixture's Rows, which takes a dataset. The inner call still reaches
// that one, although this overload hides it from ordinary lookup, because argument-dependent
// lookup searches the global namespace of TClientDataSet.
QStringList Rows(const QString& packet)
{
    TClientDataSet dataSet;
    dataSet.LoadFromFile(packet);
    return Rows(dataSet);
}

// What reading a CSV file into a fresh dataset of the Schema's fields gave:
// each problem as "line: reason", then each row as Rows shows them.
QStringList ReadCsv(const QString& path, std::uint64_t twoHalvesFrom)
{
    TClientDataSet dataSet;
    CreateOpen(dataSet, {{QStringLiteral("Id"), ftInteger},
                         {QStringLiteral("Name"), ftString, 20},
                         {QStringLiteral("Note"), ftMemo},
                         {QStringLiteral("Price"), ftBCD, 2}});
    QFile csv(path);
    // Opened without QIODevice::Text, so CR LF and lone CR reach the reader unchanged. A failure
    // ends in qFatal because QVERIFY returns without a value and cannot stand in a function that
    // returns a list.
    if (!csv.open(QIODevice::ReadOnly))
        qFatal("cannot open a test file");
    std::ostringstream out, err;
    TConsole console{out, err, false, 0};
    QStringList result;
    // The line goes in before the reason, so a percent sign and digit inside a reason are not
    // taken for a place marker.
    for (const TCsvProblem& p : AppendCsvRows(csv, dataSet, console, twoHalvesFrom))
        result << QStringLiteral("%1: %2").arg(p.Line).arg(p.Reason);
    // Rows are added even when there were problems, so a comparison also covers what the dataset
    // holds after a failed read.
    return result + Rows(dataSet);
}

// Rows of every kind of value: nulls, empty texts, quoted commas, quotes and
// line breaks of both kinds inside quoted fields, non-ASCII texts.
QByteArray MixedRows(int from, int count, const QByteArray& lineEnd)
{
    QByteArray rows;
    // The cycles of 7, 5, 4 and 13 drift against each other, so nulls fall in changing
    // combinations. Row 3 has no id, row 1 no name, row 2 an empty but not null name, and row 5 no
    // price.
    for (int i = from; i < from + count; ++i) {
        const QByteArray id = i % 7 == 3 ? QByteArray() : QByteArray::number(i);
        const QByteArray name = i % 5 == 1 ? QByteArray() : i % 5 == 2 ? QByteArray("\"\"") : "n" + QByteArray::number(i);
        // Every fourth note holds LF, CR and CR LF whatever lineEnd is, so a line break in the
        // text does not prove that a record ends there.
        const QByteArray note = i % 4 == 0   ? "\"a, \"\"b\"\"" + lineEnd + "c\nd\re\r\nf\""
                                : i % 4 == 1 ? QByteArray("\xC3\xA9") + QByteArray::number(i)
                                             : QByteArray();
        // Prices run from negative to positive with two decimals, as scale 2 shows them: row 0
        // gives -150.25, row 150 gives 0.25.
        const QByteArray price = i % 13 == 5 ? QByteArray() : QByteArray::number(i - 150) + ".25";
        rows += id + ',' + name + ',' + note + ',' + price + lineEnd;
    }
    return rows;
}

} // namespace

// create --rows: the CSV forms it reads and the problems it reports.
class TestCliCsv : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row its _data twin adds, matching the two by name, so they
    // must be renamed together.
    void readsEveryQuotingCase_data();
    void readsEveryQuotingCase();
    void reportsProblemsAtRecordLinesAndWritesNothing_data();
    void reportsProblemsAtRecordLinesAndWritesNothing();
    void manyRowsComeBackAsWritten();
    void missingCsvFile();
    void twoHalvesReadAsOne_data();
    void twoHalvesReadAsOne();
};

void TestCliCsv::readsEveryQuotingCase_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("rows");

    // The price 1.5 comes back as 1.50 because the field stores it at scale 2.
    QTest::newRow("plain, LF") << QByteArray("id,name,note,price\n1,Ann,hi,1.5\n2,Bob,x,-2\n")
                               << QStringList{"1|Ann|hi|1.50", "2|Bob|x|-2.00"};
    QTest::newRow("CR LF, missing columns null, no final line end")
        << QByteArray("id,name\r\n1,Ann\r\n2,Bob") << QStringList{"1|Ann|<null>|<null>", "2|Bob|<null>|<null>"};
    QTest::newRow("CR line ends") << QByteArray("id\r1\r2\r") << QStringList{"1|<null>|<null>|<null>",
                                                                            "2|<null>|<null>|<null>"};
    QTest::newRow("quoted comma, quotes and line breaks")
        << QByteArray("id,note\n1,\"a, b\"\n2,\"say \"\"hi\"\"\"\n3,\"l1\nl2\"\n4,\"c1\r\nc2\"\n5,\"\"\"\"\n")
        << QStringList{"1|<null>|a, b|<null>", "2|<null>|say \"hi\"|<null>", "3|<null>|l1\nl2|<null>",
                       "4|<null>|c1\r\nc2|<null>", "5|<null>|\"|<null>"};
    // Quotes make the difference only for text fields: the quoted empty note is an empty text,
    // while the quoted empty price is null, since a number has no empty form.
    QTest::newRow("empty unquoted is null, empty quoted an empty text")
        << QByteArray("id,name,note,price\n1,,\"\",\"\"\n,\"\",,\n") << QStringList{"1|<null>||<null>",
                                                                                  "<null>||<null>|<null>"};
    QTest::newRow("byte-order mark, header in any case and order, blanks kept")
        << QByteArray("\xEF\xBB\xBFNAME,Id\n  x ,7\n") << QStringList{"7|  x |<null>|<null>"};
    // With a single column, an empty line could also pass for a record with a null id; the
    // expected rows settle that it is no record.
    QTest::newRow("blank lines skipped") << QByteArray("id\n\n1\n\r\n\n2\n")
                                         << QStringList{"1|<null>|<null>|<null>", "2|<null>|<null>|<null>"};
    QTest::newRow("non-ASCII") << QByteArray("id,name\n1,Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80\n")
                               << QStringList{QStringLiteral("1|Zoë 東京 😀|<null>|<null>")};
    // Just the mark at the very start of the file is dropped; the same three bytes at the start of
    // a value are data.
    QTest::newRow("a value's leading U+FEFF kept") << QByteArray("\xEF\xBB\xBFid,name\n1,\xEF\xBB\xBFx\n")
                                                   << QStringList{QStringLiteral("1|\uFEFFx|<null>|<null>")};
    QTest::newRow("header only") << QByteArray("id,name\n") << QStringList();
}

void TestCliCsv::readsEveryQuotingCase()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, rows);
    TCliFiles files;
    const TCliRun run = RunCli({"create", files.Write("s.schema", Schema), "-o", files.Path("t.cds"), "--rows",
                                files.Write("r.csv", csv)});
    // No problem: only the summary.
    QCOMPARE(run.ErrLines().size(), 1);
    QVERIFY2(run.Err.endsWith(QStringLiteral(" 4 fields -> ") + files.Path("t.cds") + u'\n'), qPrintable(run.Err));
    QCOMPARE(run.Code, 0);
    QCOMPARE(Rows(files.Path("t.cds")), rows);
}

void TestCliCsv::reportsProblemsAtRecordLinesAndWritesNothing_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("bad value after a record of three lines")
        << QByteArray("id,note\n1,\"a\nb\"\nx,c\n")
        << QStringList{"C.csv:4: error: 'x' is not a valid integer value for field 'Id': an integer is written in digits, like -12"};
    QTest::newRow("every bad value listed")
        << QByteArray("id,name,price\r\n1,abcdefghijklmnopqrstuvwxyz,1\r\n2,b,1.234\r\n3,c,4\r\n70000000000,d,\r\n")
        << QStringList{"C.csv:2: error: 'abcdefghijklmnopqrstuvwxyz' is too long for field 'Name' (at most 20 "
                       "characters)",
                       "C.csv:3: error: '1.234' is not a valid BCD value for field 'Price': scale 2 allows two decimal places",
                       "C.csv:5: error: '70000000000' is not a valid integer value for field 'Id': an integer holds -2147483648 to 2147483647"};
    // Column names are compared without regard to case, so ID repeats id. Both header problems are
    // reported, with columns counted from 1.
    QTest::newRow("unknown and repeated column")
        << QByteArray("id,nme,ID\n1,a,2\n")
        << QStringList{"C.csv:1: error: unknown column 'nme' (column 2): no field has this name",
                       "C.csv:1: error: column 'ID' (column 3) repeats column 1"};
    QTest::newRow("rows of the wrong width") << QByteArray("id,name\n1\n2,b,c\n")
                                             << QStringList{"C.csv:2: error: 1 values in a row, the header has 2 columns",
                                                            "C.csv:3: error: 3 values in a row, the header has 2 columns"};
    // The line given is where the unclosed record starts, not the end of the file where the reader
    // finds out.
    QTest::newRow("quote never closed") << QByteArray("id,name\n1,\"abc\n2,d\n")
                                        << QStringList{"C.csv:2: error: a quoted field is not closed before the "
                                                       "end of the file"};
    QTest::newRow("quote inside an unquoted field")
        << QByteArray("id,name\n1,a\"b\n")
        << QStringList{"C.csv:2: error: malformed quoting: a quote inside an unquoted field, or text after a "
                       "closing quote"};
    QTest::newRow("invalid UTF-8") << QByteArray("id,name\n1,a\xFF\n")
                                   << QStringList{"C.csv:2: error: the value for field 'Name' is not valid UTF-8"};
    QTest::newRow("empty file") << QByteArray()
                                << QStringList{"C.csv:1: error: no header row: the first line must name the columns"};
}

void TestCliCsv::reportsProblemsAtRecordLinesAndWritesNothing()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    TCliFiles files;
    files.Write("s.schema", Schema);
    files.Write("C.csv", csv);
    files.Write("t.cds", "old bytes");
    // Messages repeat the path as it was given, so running inside the folder lets the expected
    // texts say plain C.csv. The current directory belongs to the whole process; the other tests
    // name their files through files.Path.
    QVERIFY(QDir::setCurrent(files.Path(".")));
    const TCliRun run = RunCli({"create", "s.schema", "-o", "t.cds", "--rows", "C.csv"});
    QCOMPARE(run.Code, 1);
    QCOMPARE(run.ErrLines(), problems);
    // The output file existed before the run, so this shows that a failed create leaves an earlier
    // packet untouched.
    QCOMPARE(files.Read("t.cds"), QByteArray("old bytes"));
}

// Rows past the first few words of the store's bits, with nulls and empty
// texts scattered among them, read back in order as the CSV wrote them.
void TestCliCsv::manyRowsComeBackAsWritten()
{
    // The dump is compared byte for byte, so this text must already be in the form dump writes:
    // field names in the schema's case, quotes just where needed, two decimals and LF line ends.
    QByteArray csv("Id,Name,Note,Price\n");
    for (int i = 0; i < 300; ++i) {
        const QByteArray id = i % 7 == 3 ? QByteArray() : QByteArray::number(i);
        const QByteArray name = i % 5 == 1 ? QByteArray() : i % 5 == 2 ? QByteArray("\"\"") : "n" + QByteArray::number(i * 3);
        const QByteArray note = i % 11 == 0 ? QByteArray("\"a, \"\"b\"\"\nc\"") : QByteArray("\xC3\xA9") + QByteArray::number(i);
        const QByteArray price = i % 13 == 5 ? QByteArray() : QByteArray::number(i - 150) + ".25";
        csv += id + ',' + name + ',' + note + ',' + price + '\n';
    }
    TCliFiles files;
    const TCliRun create = RunCli({"create", files.Write("s.schema", Schema), "-o", files.Path("t.cds"), "--rows",
                                   files.Write("r.csv", csv)});
    QCOMPARE(create.ErrLines().size(), 1);
    QVERIFY2(create.Err.endsWith(QStringLiteral(" 4 fields -> ") + files.Path("t.cds") + u'\n'), qPrintable(create.Err));
    QCOMPARE(create.Code, 0);
    const TCliRun dump = RunCli({"dump", files.Path("t.cds"), "--as", "csv"});
    QCOMPARE(dump.Code, 0);
    QCOMPARE(dump.Out.toUtf8(), csv);
}

void TestCliCsv::missingCsvFile()
{
    TCliFiles files;
    const TCliRun run = RunCli({"create", files.Write("s.schema", Schema), "-o", files.Path("t.cds"), "--rows",
                                files.Path("none.csv")});
    QCOMPARE(run.Code, 1);
    QCOMPARE(run.ErrLines(), QStringList{"error: cannot open '" + files.Path("none.csv") + "': No such file or directory"});
    QVERIFY(!files.Exists("t.cds"));
}

// A file read in two halves at once gives what reading it whole gives: the
// same rows, the same problems at the same lines in the same order, wherever
// the guess at the middle's record end falls.
void TestCliCsv::twoHalvesReadAsOne_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("problems"); // how many the whole file has, so that each row tests what it says
    const QByteArray header("id,name,note,price\n");

    QTest::newRow("LF, the middle between records") << header + MixedRows(0, 400, "\n") << 0;
    QTest::newRow("CR LF") << "Id,Name,Note,Price\r\n" + MixedRows(0, 400, "\r\n") << 0;
    QTest::newRow("CR only") << "Id,Name,Note,Price\r" + MixedRows(0, 400, "\r") << 0;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + header + MixedRows(0, 400, "\n") << 0;
    QTest::newRow("blank lines about the middle")
        << header + MixedRows(0, 200, "\n") + QByteArray(30, '\n') + "\r\n\r\n" + MixedRows(200, 200, "\n") << 0;

    // A note of many lines across the middle: the first line end past it is
    // inside quotes, and so is the next.
    QByteArray lines;
    // These lines come to 3690 bytes, while the forty rows on either side stay under 1600, so the
    // middle of the file is sure to fall inside the quoted note.
    for (int i = 0; i < 400; ++i)
        lines += "line " + QByteArray::number(i) + (i % 2 ? "\n" : "\r\n");
    QTest::newRow("the middle inside a quoted field of many lines")
        << header + MixedRows(0, 40, "\n") + "7,x,\"" + lines + "\",1\n" + MixedRows(40, 40, "\n") << 0;
    // The line reported for the bad id is right only if every break inside the long note was
    // counted, with CR LF as one.
    QTest::newRow("the middle inside quotes, a bad value after it")
        << header + MixedRows(0, 40, "\n") + "7,x,\"" + lines + "\",1\nbad,y,z,2\n" + MixedRows(40, 40, "\n") << 1;
    // Each quoted line has four well-formed values, so the shape of a line cannot tell whether it
    // is a record.
    QTest::newRow("the middle on a quoted line that looks like a record")
        << header + MixedRows(0, 40, "\n") + "7,x,\"" + QByteArray("1,a,b,2\n").repeated(300) + "\",1\n" +
               MixedRows(40, 40, "\n")
        << 0;

    // Bad values, rows of the wrong width (with a bad value in them, reported
    // for their width alone) on both sides.
    QByteArray both = header + MixedRows(0, 150, "\n");
    // Four problems: a bad id, a name over 20 characters, a price with three decimals, and a row
    // of two values.
    both += "x1,a,b,1\n1,abcdefghijklmnopqrstuvwxyz,,\n2,a,b,1.234\n3,a\n";
    both += MixedRows(150, 150, "\n");
    // Four more: two rows of five values, whose bad price and bad id are not reported separately,
    // then a bad price after a two-line note, and invalid UTF-8.
    both += "4,a,b,c,d\nbad,a,b,1,extra\n5,a,\"l1\nl2\",x\n6,\"a\xFF\",,\n";
    both += MixedRows(300, 150, "\n");
    QTest::newRow("problems in both halves") << both << 8;
    // The unknown column does not stop the reading: the bad ids x and y are still found, which
    // makes three.
    QTest::newRow("unknown column, then problems in both halves")
        << "id,nme,note,price\n" + MixedRows(0, 150, "\n") + "x,a,b,1\n" + MixedRows(150, 150, "\n") + "y,a,b,1\n" +
               MixedRows(300, 100, "\n")
        << 3;
    QByteArray many = header;
    for (int i = 0; i < 300; ++i)
        many += "v" + QByteArray::number(i) + (i % 3 ? ",a,b,1\n" : ",a,\"two\nlines\",1\n");
    QTest::newRow("more problems than are listed") << many << 101;

    QTest::newRow("malformed quote in the second half")
        << header + MixedRows(0, 200, "\n") + "1,a\"b,c,1\n" + MixedRows(200, 20, "\n") << 1;
    QTest::newRow("malformed quote after problems in both halves")
        << header + MixedRows(0, 100, "\n") + "x,a,b,1\n" + MixedRows(100, 100, "\n") + "y,a,b,1\n1,\"a\"b,c,1\n" +
               MixedRows(200, 20, "\n")
        << 3;
    QTest::newRow("malformed quote in the first half")
        << header + "x,a,b,1\n" + MixedRows(0, 100, "\n") + "1,a\"b,c,1\n" + MixedRows(100, 200, "\n") << 2;
    QTest::newRow("quote never closed in the second half")
        << header + MixedRows(0, 200, "\n") + "y,a,b,1\n1,\"abc\n" + MixedRows(200, 20, "\n") << 2;
    // The blank lines outweigh the header and its twenty rows, so the first half holds no column
    // names at all.
    QTest::newRow("the header after the middle")
        << QByteArray(2000, '\n') + header + MixedRows(0, 20, "\n") << 0;
}

void TestCliCsv::twoHalvesReadAsOne()
{
    QFETCH(QByteArray, csv);
    QFETCH(int, problems);
    TCliFiles files;
    const QString path = files.Write("r.csv", csv);
    const QStringList whole = ReadCsv(path, UINT64_MAX);
    // A problem starts like "12: " and a row like "12|", so the pattern counts problems alone.
    QCOMPARE(whole.filter(QRegularExpression(QStringLiteral("^\\d+: "))).size(), problems);
    if (problems == 0)
        QVERIFY(whole.size() > 10);
    // Every file here is far larger than 64 bytes, so this threshold has each one read in halves.
    // Problems and rows must match in content and order.
    QCOMPARE(ReadCsv(path, 64), whole);
    // A threshold larger than the file reads it whole.
    QCOMPARE(ReadCsv(path, std::uint64_t(csv.size()) + 1), whole);
}

// Needs no display, as it sets up a QCoreApplication. The .moc file must be included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestCliCsv)
#include "tst_clicsv.moc"
