#include "CliFixture.h"

// structa-cli infer: a draft schema that create --rows reads the same file
// back with, for the CSV forms people meet; and the dialect options of both.
class TestCliInfer : public QObject
{
    Q_OBJECT

private slots:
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
};

namespace {

// The schema's field lines, its comments left out.
QStringList FieldLines(const QString& schema)
{
    QStringList lines;
    for (const QString& line : schema.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("//")))
            lines << line;
    return lines;
}

} // namespace

void TestCliInfer::inferThenCreate_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("dump"); // dump --as csv of what create made

    QTest::newRow("header-less") << QByteArray("1,Ann,1958-03-29\n2,Bob,\n") << QStringList{"--no-header"}
                                 << QStringList{"Column1,SMALLINT,0", "Column2,STRING,3", "Column3,DATE,0"}
                                 << QByteArray("Column1,Column2,Column3\n1,Ann,1958-03-29\n2,Bob,\n");
    QTest::newRow("tab, found") << QByteArray("id\tname\n70000\tx, y\n") << QStringList()
                                << QStringList{"id,INTEGER,0", "name,STRING,4"}
                                << QByteArray("id,name\n70000,\"x, y\"\n");
    QTest::newRow("tab, given as a word") << QByteArray("id\tname\n1\tx;y;z\n") << QStringList{"--delimiter", "tab"}
                                          << QStringList{"id,SMALLINT,0", "name,STRING,5"}
                                          << QByteArray("id,name\n1,x;y;z\n");
    QTest::newRow("semicolon, decimal comma, dotted dates")
        << QByteArray("Ort;Wert;Datum\nK\xC3\xB6ln;3,5;29.03.1958\nBonn;-12,25;1.1.2000\n")
        << QStringList{"--decimal-comma", "--date-format", "%d.%m.%Y"}
        << QStringList{"Ort,STRING,4", "Wert,BCD,2", "Datum,DATE,0"}
        << QByteArray("Ort,Wert,Datum\nK\xC3\xB6ln,3.50,1958-03-29\nBonn,-12.25,2000-01-01\n");
    QTest::newRow("compact dates") << QByteArray("day,n\n19580329,1\n20261231,2\n")
                                   << QStringList{"--date-format", "%Y%m%d"} << QStringList{"day,DATE,0", "n,SMALLINT,0"}
                                   << QByteArray("day,n\n1958-03-29,1\n2026-12-31,2\n");
    QTest::newRow("quoted header with commas")
        << QByteArray("\"Total, 2020\",\"Rate (per 100,000)\",Total__2020\n1,2.5,x\n")
        << QStringList() << QStringList{"Total__2020,SMALLINT,0", "Rate_(per_100_000),BCD,1", "Total__2020_2,STRING,1"}
        << QByteArray("Total__2020,Rate_(per_100_000),Total__2020_2\n1,2.5,x\n");
    QTest::newRow("all-null column") << QByteArray("a,b\n1,\n2,\n") << QStringList() << QStringList{"a,SMALLINT,0", "b,STRING,1"}
                                     << QByteArray("a,b\n1,\n2,\n");
    QTest::newRow("null text, pipes") << QByteArray("a|b\nNA|1.5\n2|NA\n") << QStringList{"--null", "NA", "--delimiter", "|"}
                                      << QStringList{"a,SMALLINT,0", "b,BCD,1"} << QByteArray("a,b\n,1.5\n2,\n");
    QTest::newRow("header only") << QByteArray("a,b\n") << QStringList() << QStringList{"a,STRING,1", "b,STRING,1"}
                                 << QByteArray("a,b\n");
    QTest::newRow("every type") << QByteArray("s,i,d,f,dt,t,ts,w,m\n"
                                              "1,100000,1.25,1e5,2026-01-02,13:45,2026-01-02 13:45,\xE2\x82\xAC," +
                                              QByteArray(300, 'm') + "\n")
                                << QStringList()
                                << QStringList{"s,SMALLINT,0", "i,INTEGER,0",  "d,BCD,2",        "f,FLOAT,0", "dt,DATE,0",
                                               "t,TIME,0",     "ts,DATETIME,0", "w,WIDESTRING,1", "m,MEMO,0"}
                                << QByteArray("s,i,d,f,dt,t,ts,w,m\n1,100000,1.25,1e+05,2026-01-02,13:45:00,"
                                              "2026-01-02T13:45:00,\xE2\x82\xAC," + QByteArray(300, 'm') + "\n");
}

void TestCliInfer::inferThenCreate()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, options);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, dump);
    TCliFiles files;
    const QString data = files.Write("data.csv", csv);
    const TCliRun infer = RunCli(QStringList{"infer", data} + options);
    QCOMPARE(infer.Err, QString());
    QCOMPARE(infer.Code, 0);
    QCOMPARE(FieldLines(infer.Out), fields);
    const TCliRun create = RunCli(QStringList{"create", files.Write("data.schema", infer.Out.toUtf8()), "--rows", data,
                                              "-o", files.Path("data.cds")} +
                                  options);
    // No problem: only the summary.
    QCOMPARE(create.ErrLines().size(), 1);
    QVERIFY2(create.Err.endsWith(QStringLiteral(" -> ") + files.Path("data.cds") + u'\n'), qPrintable(create.Err));
    QCOMPARE(create.Code, 0);
    const TCliRun back = RunCli({"dump", files.Path("data.cds"), "--as", "csv"});
    QCOMPARE(back.Out.toUtf8(), dump);
}

void TestCliInfer::refusesWhatCannotBeDrafted_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("errors"); // after "data.csv"
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList{": error: no header row: the file is empty"};
    QTest::newRow("empty file, no header") << QByteArray() << QStringList{"--no-header"}
                                           << QStringList{": error: no rows: the file is empty"};
    QTest::newRow("a row of the wrong width")
        << QByteArray("a,b\n1,2\n3\n") << QStringList() << QStringList{":3: error: 1 values in a row, the header has 2 columns"};
    QTest::newRow("no UTF-8") << QByteArray("a\n\xFF\n") << QStringList()
                              << QStringList{":2: error: the value in column 1 ('a') is not valid UTF-8"};
    QTest::newRow("a quote never closed") << QByteArray("a\n\"x\n") << QStringList()
                                          << QStringList{":2: error: a quoted field is not closed before the end of the file"};
}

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
    for (QString& e : errors)
        e.prepend(data);
    QCOMPARE(infer.ErrLines(), errors);
}

// --rows N drafts from the first rows only, and says so; a value past them
// may not fit (create then tells which).
void TestCliInfer::readsOnlyTheRowsAskedFor()
{
    TCliFiles files;
    const QString data = files.Write("data.csv", "n\n1\n2\n70000\n");
    const TCliRun two = RunCli({"infer", data, "--rows", "2"});
    QCOMPARE(two.Code, 0);
    QCOMPARE(FieldLines(two.Out), QStringList{"n,SMALLINT,0"});
    QVERIFY2(two.Out.startsWith(QStringLiteral("// drafted by structa-cli infer from ") + data + QStringLiteral(": 2 rows (the first ones only), delimiter ','\n")),
             qPrintable(two.Out));
    const TCliRun all = RunCli({"infer", data, "--rows", "3"});
    QCOMPARE(FieldLines(all.Out), QStringList{"n,INTEGER,0"});
    QVERIFY2(all.Out.contains(u": 3 rows, delimiter ','\n"_qs), qPrintable(all.Out));
    QVERIFY2(all.Out.contains(u"\n// 3 values, 0 null, widest '70000' (5 characters)\nn,INTEGER,0\n"_qs), qPrintable(all.Out));
    const TCliRun one = RunCli({"infer", data, "--rows", "1"});
    QVERIFY2(one.Out.contains(u": 1 row (the first ones only), delimiter ','\n"_qs), qPrintable(one.Out));
}

void TestCliInfer::wrongOptionsAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("delimiter") << QStringList{"infer", "data.csv", "--delimiter", "x"}
                               << "structa-cli: --delimiter 'x': the delimiter is one of , ; | tab (structa-cli --help shows the usage)";
    QTest::newRow("date format") << QStringList{"create", "s", "-o", "o", "--rows", "data.csv", "--date-format", "%j"}
                                 << "structa-cli: --date-format '%j': %j is not supported (only %Y %m %d %H %M %S %%) "
                                    "(structa-cli --help shows the usage)";
    QTest::newRow("decimal comma with commas")
        << QStringList{"infer", "data.csv", "--decimal-comma", "--delimiter", ","}
        << "structa-cli: --decimal-comma with --delimiter ',': decimals would need quotes; give --delimiter ';' "
           "(structa-cli --help shows the usage)";
}

void TestCliInfer::wrongOptionsAreUsageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const TCliRun run = RunCli(args);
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
    QTest::newRow("a number") << QByteArray("Buzz\t1.1\nRex\t1.2\n") << QStringList()
                              << "warning: the first line looks like a row ('1.1' is a number): give --no-header if the "
                                 "file has no header";
    QTest::newRow("a date") << QByteArray("Buzz,1993-08-16\n") << QStringList()
                            << "warning: the first line looks like a row ('1993-08-16' is a date): give --no-header if "
                               "the file has no header";
    QTest::newRow("a compact date asked for") << QByteArray("x;19930816\n") << QStringList{"--date-format", "%Y%m%d"}
                                              << "warning: the first line looks like a row ('19930816' is a number): "
                                                 "give --no-header if the file has no header";
    QTest::newRow("names") << QByteArray("Version,Created 2020\n1.1,1993-08-16\n") << QStringList() << QString();
    QTest::newRow("no header given") << QByteArray("1.1,1993-08-16\n") << QStringList{"--no-header"} << QString();
}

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
    QTest::addColumn<QByteArray>("values"); // after a header line "c"
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("comment");    // the column's comment line
    QTest::newRow("dotted dates") << QByteArray("16.08.1993\n1.2.2000\n") << QStringList()
                                  << "// 2 values, 0 null, widest '16.08.1993' (10 characters); every value reads as "
                                     "a date with --date-format %d.%m.%Y";
    QTest::newRow("compact dates") << QByteArray("19930816\n") << QStringList()
                                   << "// 1 value, 0 null, widest '19930816' (8 characters); every value reads as a "
                                      "date with --date-format %Y%m%d";
    QTest::newRow("month first") << QByteArray("12/31/2000\n") << QStringList()
                                 << "// 1 value, 0 null, widest '12/31/2000' (10 characters); every value reads as a "
                                    "date with --date-format %m/%d/%Y";
    QTest::newRow("decimal commas") << QByteArray("\"1,5\"\n2\n") << QStringList()
                                    << "// 2 values, 0 null, widest '1,5' (3 characters); every value reads as a "
                                       "number with --decimal-comma";
    QTest::newRow("numbers need none") << QByteArray("12\n") << QStringList()
                                       << "// 1 value, 0 null, widest '12' (2 characters)";
    QTest::newRow("one character") << QByteArray("7\n") << QStringList()
                                   << "// 1 value, 0 null, widest '7' (1 character)";
    QTest::newRow("no such dates") << QByteArray("31.02.2000\n") << QStringList()
                                   << "// 1 value, 0 null, widest '31.02.2000' (10 characters)";
    QTest::newRow("given already") << QByteArray("16.08.1993\n") << QStringList{"--date-format", "%d.%m.%Y"}
                                   << "// 1 value, 0 null, widest '16.08.1993' (10 characters)";
    // A given option stops the other hints too: the other forms are no longer tried.
    QTest::newRow("a text, a date form given") << QByteArray("Anna\n") << QStringList{"--date-format", "%Y%m%d"}
                                               << "// 1 value, 0 null, widest 'Anna' (4 characters)";
    QTest::newRow("a number, a date form given") << QByteArray("12\n") << QStringList{"--date-format", "%d.%m.%Y"}
                                                 << "// 1 value, 0 null, widest '12' (2 characters)";
    QTest::newRow("a text, decimal commas given") << QByteArray("Anna\n") << QStringList{"--decimal-comma"}
                                                  << "// 1 value, 0 null, widest 'Anna' (4 characters)";
}

void TestCliInfer::hintsAtTheOptionThatReadsAColumn()
{
    QFETCH(QByteArray, values);
    QFETCH(QStringList, options);
    QFETCH(QString, comment);
    TCliFiles files;
    const TCliRun infer = RunCli(QStringList{"infer", files.Write("data.csv", "c\n" + values)} + options);
    QCOMPARE(infer.Code, 0);
    const QStringList lines = infer.Out.split(u'\n');
    QCOMPARE(lines.value(2), comment);
}

QTEST_GUILESS_MAIN(TestCliInfer)
#include "tst_cliinfer.moc"
