#include "CliFixture.h"

#include "dataset/ClientDataSet.h"

namespace {

const QByteArray Schema("// rows\nId,INTEGER,0\nName,STRING,20\nNote,MEMO,0\nPrice,BCD,2\n");

// Each row as its values joined by '|', null shown as <null>.
QStringList Rows(const QString& packet)
{
    TClientDataSet dataSet;
    dataSet.LoadFromFile(packet);
    QStringList rows;
    for (int r = 0; r < dataSet.RecordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            values << (IsNull(dataSet.Cell(r, f)) ? QStringLiteral("<null>") : dataSet.CellText(r, f));
        rows << values.join(u'|');
    }
    return rows;
}

} // namespace

// create --rows: the CSV forms it reads and the problems it reports.
class TestCliCsv : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryQuotingCase_data();
    void readsEveryQuotingCase();
    void reportsProblemsAtRecordLinesAndWritesNothing_data();
    void reportsProblemsAtRecordLinesAndWritesNothing();
    void manyRowsComeBackAsWritten();
    void missingCsvFile();
};

void TestCliCsv::readsEveryQuotingCase_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("rows");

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
    QTest::newRow("empty unquoted is null, empty quoted an empty text")
        << QByteArray("id,name,note,price\n1,,\"\",\"\"\n,\"\",,\n") << QStringList{"1|<null>||<null>",
                                                                                  "<null>||<null>|<null>"};
    QTest::newRow("byte-order mark, header in any case and order, blanks kept")
        << QByteArray("\xEF\xBB\xBFNAME,Id\n  x ,7\n") << QStringList{"7|  x |<null>|<null>"};
    QTest::newRow("blank lines skipped") << QByteArray("id\n\n1\n\r\n\n2\n")
                                         << QStringList{"1|<null>|<null>|<null>", "2|<null>|<null>|<null>"};
    QTest::newRow("non-ASCII") << QByteArray("id,name\n1,Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80\n")
                               << QStringList{QStringLiteral("1|Zoë 東京 😀|<null>|<null>")};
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
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.Code, 0);
    QCOMPARE(Rows(files.Path("t.cds")), rows);
}

void TestCliCsv::reportsProblemsAtRecordLinesAndWritesNothing_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("bad value after a record of three lines")
        << QByteArray("id,note\n1,\"a\nb\"\nx,c\n")
        << QStringList{"C.csv:4: error: 'x' is not a valid integer value for field 'Id'"};
    QTest::newRow("every bad value listed")
        << QByteArray("id,name,price\r\n1,abcdefghijklmnopqrstuvwxyz,1\r\n2,b,1.234\r\n3,c,4\r\n70000000000,d,\r\n")
        << QStringList{"C.csv:2: error: 'abcdefghijklmnopqrstuvwxyz' is too long for field 'Name' (at most 20 "
                       "characters)",
                       "C.csv:3: error: '1.234' is not a valid BCD value for field 'Price'",
                       "C.csv:5: error: '70000000000' is not a valid integer value for field 'Id'"};
    QTest::newRow("unknown and repeated column")
        << QByteArray("id,nme,ID\n1,a,2\n")
        << QStringList{"C.csv:1: error: unknown column 'nme' (column 2): no field has this name",
                       "C.csv:1: error: column 'ID' (column 3) repeats column 1"};
    QTest::newRow("rows of the wrong width") << QByteArray("id,name\n1\n2,b,c\n")
                                             << QStringList{"C.csv:2: error: 1 values in a row, the header has 2 columns",
                                                            "C.csv:3: error: 3 values in a row, the header has 2 columns"};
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
    QVERIFY(QDir::setCurrent(files.Path(".")));
    const TCliRun run = RunCli({"create", "s.schema", "-o", "t.cds", "--rows", "C.csv"});
    QCOMPARE(run.Code, 1);
    QCOMPARE(run.ErrLines(), problems);
    QCOMPARE(files.Read("t.cds"), QByteArray("old bytes"));
}

// Rows past the first few words of the store's bits, with nulls and empty
// texts scattered among them, read back in order as the CSV wrote them.
void TestCliCsv::manyRowsComeBackAsWritten()
{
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
    QCOMPARE(create.Err, QString());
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
    QCOMPARE(run.ErrLines(), QStringList{"Cannot open file " + files.Path("none.csv")});
    QVERIFY(!files.Exists("t.cds"));
}

QTEST_GUILESS_MAIN(TestCliCsv)
#include "tst_clicsv.moc"
