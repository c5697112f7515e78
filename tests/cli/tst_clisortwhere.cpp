// dump --sort and --where: the order and the rows each form writes, and the
// usage errors that name the column and the word.

#include "CliFixture.h"

#include "dataset/ClientDataSet.h"

namespace {

// What `size` means depends on the type: for ftString it is the length (20 shows as STRING(20) in
// the table form), for ftBCD the number of decimals (2 shows as BCD(2)). The integer and date
// fields here leave it at 0.
TField MakeField(const QString& name, TFieldType type, int size = 0)
{
    TField field;
    field.FieldName = name;
    field.DataType = type;
    field.Size = size;
    return field;
}

// Ids 1..5.
QString People(const TCliFiles& files)
{
    // The rows are chosen to make ties and gaps: 1 and 3 share a date, as do 2 and 5, and 1 and 4
    // share an amount. Row 3 has a null name while row 5 has an empty one, and 4 and 5 lack a date
    // and an amount. Changing a value here changes the Ids expected by the tests below.
    TClientDataSet dataSet;
    dataSet.CreateDataSet({MakeField(u"Id"_qs, ftInteger), MakeField(u"Name"_qs, ftString, 20),
                           MakeField(u"Born"_qs, ftDate), MakeField(u"Amount"_qs, ftBCD, 2)});
    const auto day = [](int y, int m, int d) { return TValue(QDate(y, m, d)); };
    // A decimal is given as its digits and its scale: 1000 at scale 2 is 10.00, and -550 is -5.50.
    dataSet.AppendRecord({1, u"anna"_qs, day(1969, 12, 31), TDecimal(1000, 2)});
    dataSet.AppendRecord({2, u"Bert"_qs, day(1980, 5, 1), TDecimal(-550, 2)});
    dataSet.AppendRecord({3, {}, day(1969, 12, 31), TDecimal(2000, 2)});
    dataSet.AppendRecord({4, u"Cleo Smith"_qs, {}, TDecimal(1000, 2)});
    dataSet.AppendRecord({5, u""_qs, day(1980, 5, 1), {}});
    const QString path = files.Path(u"p.cds"_qs);
    dataSet.SaveToFile(path, TDataPacketFormat::Binary);
    return path;
}

// The first column of each CSV record after the header.
QStringList Ids(const QString& csv)
{
    // Splitting at line feeds and commas is enough because Id comes first and no value of People()
    // holds a line feed. Output with a header alone gives an empty list, which the row "nothing"
    // relies on.
    QStringList ids;
    const QStringList lines = csv.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        ids << lines[i].section(u',', 0, 0);
    return ids;
}

} // namespace

// Runs dump on the packet of People() with various options. What must succeed is checked by the
// Ids that come out and their order; what must be refused, by the exit code and the exact message.
class TestCliSortWhere : public QObject
{
    Q_OBJECT

private slots:
    void selects_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("stored order") << QStringList{} << QStringList{"1", "2", "3", "4", "5"};
        // Nulls first ascending and last descending; ties keep their order.
        QTest::newRow("--sort Born,-Amount") << QStringList{"--sort", "Born,-Amount"}
                                             << QStringList{"4", "3", "1", "2", "5"};
        // 20.00 comes first, then 1 and 4, both 10.00, in stored order, then -5.50, and the null
        // amount of row 5 last.
        QTest::newRow("--sort -amount, case of the name") << QStringList{"--sort", "-amount"}
                                                          << QStringList{"3", "1", "4", "2", "5"};
        // The tests run in the C locale: texts by their code units, the empty one first.
        QTest::newRow("--sort Name") << QStringList{"--sort", "Name"} << QStringList{"3", "5", "2", "4", "1"};
        QTest::newRow("a decimal") << QStringList{"--where", "Amount > 0"} << QStringList{"1", "3", "4"};
        QTest::newRow("contains, any case") << QStringList{"--where", "Name contains AN"} << QStringList{"1"};
        QTest::newRow("quoted text") << QStringList{"--where", "Name = \"Cleo Smith\""} << QStringList{"4"};
        QTest::newRow("is null") << QStringList{"--where", "Born is null"} << QStringList{"4"};
        // Row 4 has no date and so does not match, though a null sorts before every date.
        QTest::newRow("before 1970") << QStringList{"--where", "Born < 1970-01-01"} << QStringList{"1", "3"};
        // Row 3 has the amount for it (20.00) but a null name, so the two conditions together
        // leave 1 and 4.
        QTest::newRow("two, AND") << QStringList{"--where", "Name is not null", "--where", "Amount >= 10"}
                                  << QStringList{"1", "4"};
        QTest::newRow("where and sort") << QStringList{"--where", "Amount is not null", "--sort", "-Born,Id"}
                                        << QStringList{"2", "1", "3", "4"};
        QTest::newRow("nothing") << QStringList{"--where", "Id > 5"} << QStringList{};
        // By the field's kind, not its scale: a value between two that the field holds.
        QTest::newRow("more decimals than the scale") << QStringList{"--where", "Amount > 9.995"}
                                                      << QStringList{"1", "3", "4"};
        QTest::newRow("a year alone") << QStringList{"--where", "Born >= 1980"} << QStringList{"2", "5"};
        // At midnight 1969-12-31 lies before that noon, so rows 1 and 3 stay out.
        QTest::newRow("a date-time against a date") << QStringList{"--where", "Born > 1969-12-31T12:00:00"}
                                                    << QStringList{"2", "5"};
        QTest::newRow("or, in one condition") << QStringList{"--where", "Id = 1 or Id = 4"} << QStringList{"1", "4"};
        // Amount > 0 is neither true nor false for the null of row 5, and negating it does not
        // make it true; -5.50 in row 2 is the one match.
        QTest::newRow("not leaves nulls out") << QStringList{"--where", "not (Amount > 0)"} << QStringList{"2"};
        QTest::newRow("in") << QStringList{"--where", "Id in (2, 5, 9)"} << QStringList{"2", "5"};
        // The quotes keep the space inside one value. Row 5 is let through since an empty name is
        // a value, while the null name of row 3 is not.
        QTest::newRow("not in, quoted") << QStringList{"--where", "Name not in (anna, \"Cleo Smith\")"}
                                        << QStringList{"2", "5"};
    }
    void selects()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, ids);
        TCliFiles files;
        const QString packet = People(files);
        const TCliRun run = RunCli(QStringList{"dump", packet, "--as", "csv"} + options);
        // Error output is compared before the exit code, so a failing run shows its message in the
        // test log and not just a number.
        QCOMPARE(run.Err, QString());
        QCOMPARE(run.Code, 0);
        QCOMPARE(Ids(run.Out), ids);
    }

    // Each --where takes one condition: the file may follow it.
    void fileAfterTheConditions()
    {
        TCliFiles files;
        const QString packet = People(files);
        const TCliRun run = RunCli({"dump", "--as", "csv", "--where", "Id > 3", "--where", "Id < 5", packet});
        QCOMPARE(run.Err, QString());
        QCOMPARE(Ids(run.Out), QStringList{"4"});
    }

    // The table and SQL forms write the same rows in the same order.
    void everyForm()
    {
        TCliFiles files;
        const QString packet = People(files);
        // Row 5 drops out for its null amount, and the tie of 1 and 4 shows whether both forms
        // keep the stored order.
        const QStringList select{"--where", "Amount is not null", "--sort", "-Amount"};
        const TCliRun table = RunCli(QStringList{"dump", packet} + select);
        QCOMPARE(table.Code, 0);
        // Nulls are left blank here (the name of row 3, the date of row 4), and the count at the
        // foot is of the rows written, 4 of the 5 stored.
        QCOMPARE(table.Out, QStringLiteral("     Id  Name        Born        Amount\n"
                                           "INTEGER  STRING(20)  DATE        BCD(2)\n"
                                           "-------  ----------  ----------  ------\n"
                                           "      3              1969-12-31   20.00\n"
                                           "      1  anna        1969-12-31   10.00\n"
                                           "      4  Cleo Smith               10.00\n"
                                           "      2  Bert        1980-05-01   -5.50\n"
                                           "(4 rows)\n"));
        const TCliRun sql = RunCli(QStringList{"dump", packet, "--as", "sql"} + select);
        QCOMPARE(sql.Code, 0);
        // Takes the text between the first parenthesis and the next comma, which is the Id as long
        // as a row's INSERT starts its own line and no list of columns stands before the values.
        QStringList firstValues;
        for (const QString& line : sql.Out.split(u'\n'))
            if (line.startsWith(u"INSERT"_qs))
                firstValues << line.section(u'(', 1).section(u',', 0, 0);
        QCOMPARE(firstValues, (QStringList{"3", "1", "4", "2"}));
    }

    void refuses_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown column") << QStringList{"--where", "Nope = 1"}
                                        << u"structa-cli: --where 'Nope = 1': There is no field 'Nope'"_qs;
        QTest::newRow("not a decimal")
            << QStringList{"--where", "Amount > ten"}
            << u"structa-cli: --where 'Amount > ten': 'ten' is not a valid BCD value for field 'Amount'"_qs;
        QTest::newRow("no value") << QStringList{"--where", "Born <"}
                                  << u"structa-cli: --where 'Born <': The condition on field 'Born' has no value after '<'"_qs;
        // The first condition is valid, so the message has to quote the second one and leave the
        // first out.
        QTest::newRow("second condition") << QStringList{"--where", "Id > 1", "--where", "Id ~ 1"}
                                          << u"structa-cli: --where 'Id ~ 1': '~' is no operator (field 'Id'); use "
                                             "=, !=, <, <=, >, >=, contains, in (...), is null or is not null"_qs;
        // The minus sign is the direction, not part of the name: the message looks for 'Nope', but
        // quotes the option as it was typed.
        QTest::newRow("unknown sort field") << QStringList{"--sort", "Born,-Nope"}
                                            << u"structa-cli: --sort 'Born,-Nope': there is no field 'Nope'"_qs;
        QTest::newRow("empty sort field") << QStringList{"--sort", "Born,,Id"}
                                          << u"structa-cli: --sort 'Born,,Id': a field name is missing"_qs;
    }
    void refuses()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        TCliFiles files;
        const QString packet = People(files);
        const TCliRun run = RunCli(QStringList{"dump", packet} + options);
        // Exit code 2 marks a usage error. Standard output must be empty as well, so the options
        // have to be checked before the first row is written.
        QCOMPARE(run.Code, 2);
        QCOMPARE(run.Out, QString());
        QCOMPARE(run.ErrLines(), QStringList{message});
    }
};

QTEST_GUILESS_MAIN(TestCliSortWhere)
#include "tst_clisortwhere.moc"
