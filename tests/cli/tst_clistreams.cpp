/*
 * Exercises the command line program through its standard streams in two ways. RunWithInput calls
 * the command code inside the test process with string streams, which is enough for the meaning of
 * "-"; RunProgram starts the built executable where a real descriptor matters, as with /dev/full
 * and /dev/stdin. Most cases write a packet or schema into a TCliFiles folder, feed one command's
 * output to another, and compare bytes or rows at the end. Output stays a QByteArray throughout,
 * because a packet decoded as text would not survive the trip.
 */
#include "CliFixture.h"

#include "../FieldSetup.h"
#include "dataset/ClientDataSet.h"

#include <QBuffer>
#include <QProcess>

namespace {

// One in-process run with standard input; its output as bytes (a packet may be binary).
struct TStdioRun
{
    int Code = -1;
    QByteArray Out;
    QString Err;
};

// Both copies carry an explicit length, so zero bytes inside a packet neither cut the input nor
// the output short. Only the error text is decoded, as UTF-8.
TStdioRun RunWithInput(const QStringList& args, const QByteArray& input)
{
    std::ostringstream out, err;
    std::istringstream in(input.toStdString());
    // The console works on these very streams, so they have to be declared before it and outlive
    // the run.
    TConsole console{out, err, false, 0, &in};
    TStdioRun run;
    run.Code = RunCliOn(console, args);
    const std::string o = out.str();
    run.Out = QByteArray(o.data(), qsizetype(o.size()));
    run.Err = QString::fromStdString(err.str());
    return run;
}

// The real program, its standard input fed and its standard output sent to a file.
struct TProcessRun
{
    // Stays apart from the 0 and 1 the tests expect: RunProgram returns -1 when the program
    // crashed.
    int Code = -1;
    QByteArray Out;
    QByteArray Err;
};

// With outFile set, standard output goes to that file and Out comes back empty; the redirection
// has to be in place before start().
TProcessRun RunProgram(const QStringList& args, const QByteArray& input = {}, const QString& outFile = {})
{
    QProcess process;
    if (!outFile.isEmpty())
        process.setStandardOutputFile(outFile);
    process.start(QStringLiteral(STRUCTA_CLI), args);
    process.write(input);
    // Gives the program its end of input once the written bytes are delivered. Without it, a
    // command reading to the end would wait until the timeout below.
    process.closeWriteChannel();
    // Also false when the program could not be started. qFatal ends the whole test run, not just
    // the current case.
    if (!process.waitForFinished(60000))
        qFatal("structa-cli did not finish");
    // exitCode() means something only after a normal exit, hence the check first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QStringList Names(const TClientDataSet& dataSet)
{
    QStringList names;
    for (int f = 0; f < dataSet.FieldCount(); ++f)
        names << dataSet.Fields(f).FieldName;
    return names;
}

const QByteArray Schema("// rows\nId,INTEGER,0\nName,STRING,20\n");
// An unquoted empty field is null and a quoted one is an empty text: the second row, `,""`, reads
// as a null Id and an empty Name, the third, `3,`, as Id 3 and a null Name.
const QByteArray Csv("Id,Name\n1,Ann\n,\"\"\n3,\n");
const QStringList CsvRows{"1|Ann", "<null>|", "3|<null>"};

// Values in a row go by position, in the order of shapes.
void SaveRows(const QString& path, const std::vector<TFieldShape>& shapes, const std::vector<std::vector<TValue>>& rows)
{
    TClientDataSet dataSet;
    CreateOpen(dataSet, shapes);
    for (const auto& row : rows)
        dataSet.AppendRecord(row);
    dataSet.SaveToFile(path, TDataPacketFormat::Binary);
}

} // namespace

// structa-cli in pipelines: "-" for the standard streams, pipes read like
// files, write errors reported, and the CSV round trip keeping every row and name.
class TestCliStreams : public QObject
{
    Q_OBJECT

private slots:
    void writeErrorsExitOne_data();
    void writeErrorsExitOne();
    void dashMeansTheStandardStreams();
    void pipesAreReadLikeFiles();
    void csvRoundTripKeepsEveryRowAndName_data();
    void csvRoundTripKeepsEveryRowAndName();
};

void TestCliStreams::writeErrorsExitOne_data()
{
    // "@p" and "@s" stand for the packet and the schema, whose paths exist only once the test body
    // has made its folder.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("dump as table") << QStringList{"dump", "@p", "--as", "table"};
    QTest::newRow("dump as csv") << QStringList{"dump", "@p", "--as", "csv"};
    QTest::newRow("dump as schema") << QStringList{"dump", "@p", "--as", "schema"};
    QTest::newRow("dump as sql") << QStringList{"dump", "@p", "--as", "sql"};
    QTest::newRow("check") << QStringList{"check", "@s"};
    QTest::newRow("a packet to standard output") << QStringList{"convert", "@p", "-o", "-"};
    QTest::newRow("help") << QStringList{"--help"};
}

// A full disk behind standard output (/dev/full): exit 1 with the reason, never 0.
void TestCliStreams::writeErrorsExitOne()
{
    QFETCH(QStringList, args);
    TCliFiles files;
    SaveRows(files.Path("t.cds"), {{"Id", ftInteger}, {"Name", ftString, 20}}, {{1, QStringLiteral("Ann")}, {2, QString()}});
    files.Write("s.schema", Schema);
    args.replaceInStrings(QStringLiteral("@p"), files.Path("t.cds"));
    args.replaceInStrings(QStringLiteral("@s"), files.Path("s.schema"));
    // Opening /dev/full succeeds and writing to it fails with ENOSPC. Short output such as the
    // help may sit in a buffer until a flush, so the program has to notice a late failure too.
    const TProcessRun run = RunProgram(args, {}, QStringLiteral("/dev/full"));
    QCOMPARE(run.Code, 1);
    QCOMPARE(run.Err, QByteArray("error: cannot write the output: No space left on device\n"));
}

void TestCliStreams::dashMeansTheStandardStreams()
{
    TCliFiles files;
    // The relative names below resolve in the test folder, so a file wrongly created as "-" would
    // land where Exists looks.
    QVERIFY(QDir::setCurrent(files.Path(".")));
    files.Write("s.schema", Schema);

    const TStdioRun check = RunWithInput({"check", "-"}, Schema);
    QCOMPARE(check.Err, QString());
    QCOMPARE(check.Out, QByteArray("-: 2 fields, no problems\n"));

    // Rows from standard input, the packet to standard output, no file named "-".
    const TStdioRun create = RunWithInput({"create", "s.schema", "-o", "-", "--rows", "-"}, Csv);
    // The summary goes to standard error, since standard output carries the packet.
    QCOMPARE(create.Err, QStringLiteral("3 rows, 2 fields -> standard output\n"));
    QCOMPARE(create.Code, 0);
    QVERIFY(!files.Exists("-"));
    TClientDataSet dataSet;
    // QBuffer takes a pointer to a modifiable array, and create is const.
    QByteArray packet = create.Out;
    QBuffer buffer(&packet);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    dataSet.LoadFromStream(buffer);
    QCOMPARE(Rows(dataSet), CsvRows);

    const TStdioRun dump = RunWithInput({"dump", "-", "--as", "csv"}, create.Out);
    QCOMPARE(dump.Code, 0);
    QCOMPARE(dump.Out, QByteArray("Id,Name\n1,Ann\n,\"\"\n3,\n"));
    const TStdioRun sql = RunWithInput({"dump", "-", "--as", "sql"}, create.Out);
    // Input from a stream has no file name to call the table after, so it is "stdin".
    QVERIFY2(sql.Out.contains("CREATE TABLE \"stdin\""), sql.Out.constData());

    const TStdioRun xml = RunWithInput({"convert", "-", "-o", "-", "--format", "xml"}, create.Out);
    QCOMPARE(xml.Code, 0);
    QVERIFY2(xml.Out.startsWith("<?xml"), xml.Out.left(40).constData());
    // No input format is named, so the XML has to be recognised from its content; the result must
    // match the first packet byte for byte.
    const TStdioRun back = RunWithInput({"convert", "-", "-o", "-"}, xml.Out);
    QCOMPARE(back.Out, create.Out);

    // One stream cannot supply both the schema and the rows, so the command fails before leaving a
    // file.
    const TStdioRun both = RunWithInput({"create", "-", "-o", "t.cds", "--rows", "-"}, Schema);
    QCOMPARE(both.Code, 1);
    QVERIFY(!files.Exists("t.cds"));
}

// /dev/stdin is a pipe here, as a FIFO or a process substitution is.
void TestCliStreams::pipesAreReadLikeFiles()
{
    TCliFiles files;
    files.Write("s.schema", Schema);
    const TProcessRun create =
        RunProgram({"create", files.Path("s.schema"), "-o", files.Path("t.cds"), "--rows", "/dev/stdin"}, Csv);
    QCOMPARE(create.Err, "3 rows, 2 fields -> " + files.Path("t.cds").toUtf8() + '\n');
    QCOMPARE(create.Code, 0);
    const TProcessRun dump = RunProgram({"dump", "/dev/stdin", "--as", "csv"}, files.Read("t.cds"));
    QCOMPARE(dump.Code, 0);
    QCOMPARE(dump.Out, QByteArray("Id,Name\n1,Ann\n,\"\"\n3,\n"));
    const TProcessRun check = RunProgram({"check", "/dev/stdin"}, Schema);
    QCOMPARE(check.Out, QByteArray("/dev/stdin: 2 fields, no problems\n"));
}

// dump --as schema and --as csv, then create --rows from both: every row and
// every name back, a lone field's null rows and a name's leading U+FEFF too.
void TestCliStreams::csvRoundTripKeepsEveryRowAndName_data()
{
    QTest::addColumn<std::vector<TFieldShape>>("shapes");
    QTest::addColumn<std::vector<std::vector<TValue>>>("rows");
    QTest::addColumn<QStringList>("back"); // the rows that come back

    // A null in a lone field leaves nothing to write on its CSV line, which a reader could take
    // for a blank line and skip; four rows in must give four back.
    QTest::newRow("one integer field, null rows")
        << std::vector<TFieldShape>{{"Id", ftInteger}}
        << std::vector<std::vector<TValue>>{{1}, {std::monostate{}}, {std::monostate{}}, {2}}
        << QStringList{"1", "<null>", "<null>", "2"};
    QTest::newRow("one date field, only nulls")
        << std::vector<TFieldShape>{{"Day", ftDate}}
        << std::vector<std::vector<TValue>>{{std::monostate{}}, {std::monostate{}}}
        << QStringList{"<null>", "<null>"};
    // CSV cannot tell a lone null text from an empty one: it comes back empty, never lost.
    QTest::newRow("one text field, a null row")
        << std::vector<TFieldShape>{{"Name", ftString, 10}}
        << std::vector<std::vector<TValue>>{{QStringLiteral("a")}, {std::monostate{}}, {QString(QLatin1String(""))}}
        << QStringList{"a", "", ""};
    // In UTF-8 this character has the same bytes as a byte-order mark, and the first name opens
    // the CSV, where a reader would strip one.
    QTest::newRow("names beginning with U+FEFF")
        << std::vector<TFieldShape>{{QStringLiteral("\uFEFFId"), ftInteger}, {QStringLiteral("\uFEFFName"), ftString, 10}}
        << std::vector<std::vector<TValue>>{{1, QStringLiteral("\uFEFFx")}, {std::monostate{}, std::monostate{}}}
        << QStringList{QStringLiteral("1|\uFEFFx"), "<null>|<null>"};
}

void TestCliStreams::csvRoundTripKeepsEveryRowAndName()
{
    QFETCH(std::vector<TFieldShape>, shapes);
    QFETCH(std::vector<std::vector<TValue>>, rows);
    QFETCH(QStringList, back);
    TCliFiles files;
    SaveRows(files.Path("t.cds"), shapes, rows);
    // The output as bytes: decoding it as a text would drop a leading byte-order mark.
    const TStdioRun schema = RunWithInput({"dump", files.Path("t.cds"), "--as", "schema"}, {});
    const TStdioRun csv = RunWithInput({"dump", files.Path("t.cds"), "--as", "csv"}, {});
    QCOMPARE(schema.Code, 0);
    QCOMPARE(csv.Code, 0);
    // Write returns the path it wrote, so both files exist before the command runs. With -q there
    // is no summary, and anything in Err is a complaint.
    const TCliRun create = RunCli({"create", files.Write("s.schema", schema.Out), "-o", files.Path("b.cds"),
                                   "--rows", files.Write("r.csv", csv.Out), "-q"});
    QCOMPARE(create.Err, QString());
    QCOMPARE(create.Code, 0);
    TClientDataSet original, copy;
    original.LoadFromFile(files.Path("t.cds"));
    copy.LoadFromFile(files.Path("b.cds"));
    QCOMPARE(Names(copy), Names(original));
    // Compared with the expected list rather than the original's rows, because a lone null text
    // returns as an empty one.
    QCOMPARE(Rows(copy), back);
}

QTEST_GUILESS_MAIN(TestCliStreams)
#include "tst_clistreams.moc"
