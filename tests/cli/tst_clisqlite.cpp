/*
 * Runs structa-cli's ways into and out of SQLite and checks the results with the sqlite3 shell, so
 * that the database is judged by SQLite itself and not by the code that wrote it. A typical test
 * saves a packet, turns it into a database through ToDatabase() or convert, and asks Query() what
 * is there; the reading tests go the other way, from a database made by the shell to a packet
 * shown by dump. Tests of refusals compare the exit code and message and often check that no
 * target file appears. Each test works in its own TCliFiles folder.
 */
#include "CliFixture.h"
#include "PacketFiles.h"
#include "../FileSizeLimit.h"

#include <QDir>
#include <QSet>

#include "formats/SqliteDatabase.h"

namespace {

// The rows of a database as the sqlite3 shell prints them, columns apart by |.
QByteArray Query(const QString& database, const QByteArray& sql)
{
    // The shell's closing line feed is kept in the result, which is why the expected values below
    // end in \n.
    return Sqlite(database, sql + '\n', {"-separator", "|"});
}

// Writes the packet's table into a database, the way the data row names: by
// piping the SQL script into sqlite3, or by convert. The table is "t".
void ToDatabase(const QString& way, const QString& packet, const QString& database, TCliRun* run = nullptr)
{
    // The script names its table after the packet, so callers save it as t.cds; convert would take
    // the name from the database file and is therefore told --table t. A check that fails here
    // returns from this function alone, before `run` is filled in. `run` may be null when the
    // caller has no use for the output.
    TCliRun done;
    if (way == QLatin1String("script")) {
        done = RunCli({"dump", packet, "--as", "sql"});
        QCOMPARE(done.Code, 0);
        Sqlite(database, done.Out.toUtf8());
    } else {
        done = RunCli({"convert", packet, "-o", database, "--table", "t"});
        QVERIFY2(done.Code == 0, qPrintable(done.Err));
    }
    if (run)
        *run = done;
}

QStringList FilesIn(const QString& folder)
{
    // Hidden files are listed too, so a temporary file left behind shows up whatever its name;
    // sorting by name makes the list fit for an exact comparison.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// SQLite directly: decimals that sort as numbers, names that stay names, a
// database written and read back, and what a database that does not fit says.
class TestCliSqlite : public QObject
{
    Q_OBJECT

private slots:
    // Shared rows for the tests that must hold for both ways of making a database. Qt Test does
    // not run a slot whose name ends in _data as a test of its own.
    void ways_data();
    // Qt Test finds a test's data by the test's name plus _data, so each test that uses the shared
    // rows needs a forwarding slot like this one.
    void decimalsSortAsNumbersAndKeepTheirDigits_data() { ways_data(); }
    void decimalsSortAsNumbersAndKeepTheirDigits();
    void longDecimalsStayTextWithAWarning_data() { ways_data(); }
    void longDecimalsStayTextWithAWarning();
    void hostileNamesStayNames_data() { ways_data(); }
    void hostileNamesStayNames();
    void scriptRefusesANameTheShellWouldChange();
    void roundTripGivesThePacketBack_data();
    void roundTripGivesThePacketBack();
    void columnsMatchFieldsByName();
    void realsReadAsTheSameTextInACsvFile_data();
    void realsReadAsTheSameTextInACsvFile();
    void importedCsvReadsAsCreateReadsIt();
    void viewsAndTablesWithoutRowidsRead_data();
    void viewsAndTablesWithoutRowidsRead();
    void damagedDatabaseIsRefused();
    void statementsBindNoMoreThanSqliteAllows();
    void tableThatDoesNotFitWritesNothing_data();
    void tableThatDoesNotFitWritesNothing();
    void databaseIsChosenByNameOrFormat();
    void failedWriteLeavesTheOldFile();
    void rowsPastOneStatementGoInAsTheScriptPutsThem();
};

void TestCliSqlite::ways_data()
{
    // The value is what ToDatabase() compares with: "script" goes through the shell, anything else
    // through convert.
    QTest::addColumn<QString>("way");
    QTest::newRow("dump --as sql | sqlite3") << QStringLiteral("script");
    QTest::newRow("convert -o .sqlite") << QStringLiteral("database");
}

void TestCliSqlite::decimalsSortAsNumbersAndKeepTheirDigits()
{
    QFETCH(QString, way);
    TCliFiles files;
    const QString packet = files.Path("t.cds");
    // 15 digits at most, the scale's counted: a double keeps each.
    SavePacket(packet, {MakeField("Id", ftInteger), MakeField("Price", ftBCD, 2), MakeField("Money", ftCurrency)},
               {{1, TDecimal(1050, 2), TDecimal(1, 4)},
                {2, TDecimal(999, 2), TDecimal(-123456789, 4)},
                {3, TDecimal(-1, 2), TDecimal(99999999999LL * 10000 + 9999, 4)},
                {4, TDecimal(10000, 2), std::monostate{}},
                {5, TDecimal(999999999999999LL, 2), TDecimal(0, 4)},
                {6, TDecimal(-999999999999999LL, 2), TDecimal(25000, 4)},
                {7, TDecimal(10, 2), TDecimal(-1, 4)},
                {8, std::monostate{}, TDecimal(1000000000, 4)},
                {9, TDecimal(200, 2), TDecimal(-99999999999LL * 10000 - 9999, 4)}});
    // As texts, 10.50 would sort before 9.99 and -0.01 before -9999999999999.99; the queries below
    // tell the two orders apart.
    const QString db = files.Path("t.db");
    TCliRun run;
    ToDatabase(way, packet, db, &run);
    // The longest values here have exactly 15 digits, such as 9999999999999.99, so this also fixes
    // the limit from below: one digit more and the column gets a warning, as the next test shows.
    QVERIFY2(!run.Err.contains(QStringLiteral("warning")), qPrintable(run.Err));

    // NUMERIC is the declared type that makes SQLite store and compare these values as numbers.
    QCOMPARE(Query(db, "SELECT group_concat(type, ',') FROM pragma_table_info('t');"),
             QByteArray("INTEGER,NUMERIC,NUMERIC\n"));
    // Numeric order, nulls first; each value's digits again at the field's scale.
    QCOMPARE(Query(db, "SELECT group_concat(iif(Price IS NULL, 'null', printf('%.2f', Price)), ' ') FROM "
                       "(SELECT Price FROM t ORDER BY Price);"),
             QByteArray("null -9999999999999.99 -0.01 0.10 2.00 9.99 10.50 100.00 9999999999999.99\n"));
    // SQLite takes null as less than any value, so turning the order round moves it from the front
    // to the end. The -0.0001 next to 0.0000 shows that the smallest step of the scale survives.
    QCOMPARE(Query(db, "SELECT group_concat(iif(Money IS NULL, 'null', printf('%.4f', Money)), ' ') FROM "
                       "(SELECT Money FROM t ORDER BY Money DESC);"),
             QByteArray("99999999999.9999 100000.0000 2.5000 0.0001 0.0000 -0.0001 -12345.6789 "
                        "-99999999999.9999 null\n"));
    // A number compares with a number.
    QCOMPARE(Query(db, "SELECT group_concat(Id) FROM t WHERE Price > 9.5 AND Price < 100;"), QByteArray("1,2\n"));
}

void TestCliSqlite::longDecimalsStayTextWithAWarning()
{
    QFETCH(QString, way);
    TCliFiles files;
    const QString packet = files.Path("t.cds");
    // 12345678901234.56 has 16 digits, one more than a double is sure to keep. Small holds short
    // values with leading zeros, to show that the choice is made for each column by itself.
    SavePacket(packet, {MakeField("Big", ftBCD, 2), MakeField("Small", ftBCD, 2)},
               {{TDecimal(1234567890123456LL, 2), TDecimal(5, 2)}, {TDecimal(999, 2), TDecimal(-5, 2)}});
    const QString db = files.Path("t.db");
    TCliRun run;
    ToDatabase(way, packet, db, &run);
    // One line for the column, not one for each row, and nothing about Small.
    QCOMPARE(run.ErrLines().size(), 1);
    QVERIFY2(run.ErrLines()[0].startsWith(packet + QStringLiteral(": warning: field 'Big' ")), qPrintable(run.Err));
    // One long value is enough to make the whole column TEXT.
    QCOMPARE(Query(db, "SELECT group_concat(type, ',') FROM pragma_table_info('t');"), QByteArray("TEXT,NUMERIC\n"));
    // 9.99 would fit a number but is text as well, so that the column holds one kind of value.
    // Ordering by rowid gives the rows as they were inserted.
    QCOMPARE(Query(db, "SELECT Big, typeof(Big), Small FROM t ORDER BY rowid;"),
             QByteArray("12345678901234.56|text|0.05\n9.99|text|-0.05\n"));
}

void TestCliSqlite::hostileNamesStayNames()
{
    QFETCH(QString, way);
    TCliFiles files;
    // The names try what could end or change a quoted name: a double quote followed by SQL, quotes
    // already doubled, a line feed, a CR alone, an apostrophe, and the other quoting marks SQLite
    // accepts. None has a CR right before a line feed, which the script form refuses and a later
    // test covers.
    const QStringList names{QStringLiteral("x\" INTEGER); DROP TABLE t; --"), QStringLiteral("a\"\"b"),
                            QStringLiteral("new\nline"), QStringLiteral("lone\rcr"), QStringLiteral("it's"),
                            QStringLiteral("[br]`q`")};
    std::vector<TField> fields;
    std::vector<TValue> row;
    // Each field holds its own name as its value, so a column that is renamed or swapped can be
    // told from its content. The size of 40 leaves room for the longest name.
    for (const QString& name : names) {
        fields.push_back(MakeField(name, ftString, 40));
        row.push_back(name);
    }
    const QString packet = files.Path("t.cds");
    SavePacket(packet, fields, {row});
    const QString db = files.Path("t.db");
    ToDatabase(way, packet, db);

    // One table, its columns named as the fields, each holding its own name.
    QCOMPARE(Query(db, "SELECT count(*), name FROM sqlite_schema;"), QByteArray("1|t\n"));
    // Names are compared in hexadecimal, since their line feeds would otherwise break up the
    // shell's output. SQLite's hex() writes capital digits, hence toUpper().
    QByteArray expected;
    for (const QString& name : names)
        expected += name.toUtf8().toHex().toUpper() + ',';
    // Drops the comma after the last name, which group_concat does not write.
    expected.chop(1);
    QCOMPARE(Query(db, "SELECT group_concat(hex(name)) FROM pragma_table_info('t');"), expected + '\n');
    // Reads the values back through the quoted names, with the double quote inside the first one
    // doubled as SQL requires.
    QCOMPARE(Query(db, "SELECT hex(\"x\"\" INTEGER); DROP TABLE t; --\") || ',' || hex(\"new\nline\") FROM t;"),
             names[0].toUtf8().toHex().toUpper() + ',' + names[2].toUtf8().toHex().toUpper() + '\n');
}

// The sqlite3 shell drops a CR before a line feed, even in a quoted name: the
// script refuses such a name; the database keeps it, and a table named anything.
void TestCliSqlite::scriptRefusesANameTheShellWouldChange()
{
    // Both names here hold a CR before a line feed: a field's, which is tried in both forms, and a
    // table's, which is given to convert alone.
    TCliFiles files;
    const QString name = QStringLiteral("cr\r\nlf");
    const QString packet = files.Path("t.cds");
    SavePacket(packet, {MakeField(name, ftInteger)}, {{7}});
    const TCliRun sql = RunCli({"dump", packet, "--as", "sql"});
    // Exit code 1, not 2: the command line is right, but this packet cannot be written in this
    // form. Output must be empty too, since a script cut off midway could still be run by a shell
    // reading the pipe.
    QCOMPARE(sql.Code, 1);
    QVERIFY2(sql.Err.contains(QStringLiteral("holds a CR before a line feed")), qPrintable(sql.Err));
    QVERIFY(sql.Out.isEmpty());

    const QString table = QStringLiteral("t\"; DROP TABLE t; --\r\n");
    const QString db = files.Path("t.sqlite");
    const TCliRun convert = RunCli({"convert", packet, "-o", db, "--table", table});
    QVERIFY2(convert.Code == 0, qPrintable(convert.Err));
    // A single line in the result also shows that the DROP TABLE inside the name was not run and
    // that no second table was made.
    QCOMPARE(Query(db, "SELECT hex(name) FROM sqlite_schema;"), table.toUtf8().toHex().toUpper() + '\n');
    // The table's name is taken from sqlite_schema by a subquery, because typing it into the
    // shell's input would lose its CR.
    QCOMPARE(Query(db, "SELECT hex(name) FROM pragma_table_info((SELECT name FROM sqlite_schema));"),
             name.toUtf8().toHex().toUpper() + '\n');
}

void TestCliSqlite::roundTripGivesThePacketBack_data()
{
    // The path of a packet to convert; a row without one has its packet made by the test.
    QTest::addColumn<QString>("packet");
    QTest::newRow("every type") << Golden("every-type.cds");
    QTest::newRow("fields only") << Golden("fields-only.cds");
    QTest::newRow("texts and limits") << QString();
}

void TestCliSqlite::roundTripGivesThePacketBack()
{
    QFETCH(QString, packet);
    TCliFiles files;
    if (packet.isEmpty()) {
        packet = files.Path("made.cds");
        // The first row takes values at their limits: a text with a zero character and a CR before
        // a line feed, the least 32-bit integer, the least positive double, years 1 and 9999, and
        // times to the millisecond. The second row is all nulls and must stay distinct from the
        // empty texts in the others. In the third, 1234567890123.4567 has 17 digits, so B goes
        // through the database as text and must come back as a decimal.
        SavePacket(packet,
                   {MakeField("S", ftString, 8), MakeField("W", ftWideString, 8), MakeField("M", ftMemo),
                    MakeField("I", ftInteger), MakeField("Wd", ftWord), MakeField("F", ftFloat),
                    MakeField("B", ftBCD, 4), MakeField("D", ftDate), MakeField("T", ftTime),
                    MakeField("DT", ftDateTime)},
                   {{QString(), QStringLiteral("\u00e9\u4e2d\U0001F600"), QString(QStringLiteral("a")) + QChar(0) + "b\r\nc",
                     std::numeric_limits<std::int32_t>::min(), 65535,
                     5e-324, TDecimal(-1, 4), QDate(1, 1, 1), QTime(23, 59, 59, 999),
                     QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)},
                    {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                     std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}},
                    {QStringLiteral("'\"; --"), QString(), QString(), 0, 0, 1.0 / 3, TDecimal(12345678901234567LL, 4),
                     QDate(2026, 12, 16), QTime(0, 0), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)}});
    }
    // The database does not carry the packet's field types and sizes, so the schema is dumped
    // first and given to the way back.
    const TCliRun schema = RunCli({"dump", packet, "--as", "schema"});
    QCOMPARE(schema.Code, 0);
    files.Write("s.schema", schema.Out.toUtf8());
    const TCliRun to = RunCli({"convert", packet, "-o", files.Path("db.sqlite")});
    QVERIFY2(to.Code == 0, qPrintable(to.Err));
    const TCliRun back =
        RunCli({"convert", files.Path("db.sqlite"), "--schema", files.Path("s.schema"), "-o", files.Path("back.cds")});
    QVERIFY2(back.Code == 0, qPrintable(back.Err));
    // Whole files are compared byte by byte, so a changed field definition counts as much as a
    // changed value.
    QCOMPARE(files.Read("back.cds"), ReadFile(packet));
}

// Columns by name without regard to case, in any order; a field without a column is null.
void TestCliSqlite::columnsMatchFieldsByName()
{
    TCliFiles files;
    const QString db = files.Path("people.db");
    // The table's columns stand in another order and another case than the schema's fields. '3' is
    // inserted as a text, but the INTEGER column turns it into the number 3.
    Sqlite(db, "CREATE TABLE People (name TEXT, ID INTEGER, born TEXT);"
               "INSERT INTO People VALUES ('Ann', 1, '1958-03-29'), (NULL, 2, NULL), ('Bo', '3', '2001-01-01');");
    files.Write("s.schema", "Id,INTEGER,0\nName,STRING,10\nBorn,DATE,0\nNote,STRING,5\n");
    // The table is asked for in another case too: people finds People.
    const TCliRun run = RunCli({"convert", db, "--table", "people", "--schema", files.Path("s.schema"), "-o",
                                files.Path("p.cds")});
    QVERIFY2(run.Code == 0, qPrintable(run.Err));
    // Nulls are written as nothing between the commas, so Note, which has no column, is blank in
    // each line.
    QCOMPARE(RunCli({"dump", files.Path("p.cds"), "--as", "csv"}).Out,
             QStringLiteral("Id,Name,Born,Note\n1,Ann,1958-03-29,\n2,,,\n3,Bo,2001-01-01,\n"));
}

void TestCliSqlite::realsReadAsTheSameTextInACsvFile_data()
{
    QTest::addColumn<QByteArray>("real");  // the SQL of a REAL value
    QTest::addColumn<QByteArray>("csv");   // the same number as a CSV file writes it
    QTest::addColumn<QByteArray>("field"); // the schema line of field V
    QTest::addColumn<QString>("read");     // dump --as csv's value, or the error after the place

    // The sum is not exactly 0.3 as a double. Its digits are not rounded away to fit scale 2; the
    // value is refused.
    QTest::newRow("0.1 + 0.2 into BCD,2") << QByteArray("0.1 + 0.2") << QByteArray("0.30000000000000004")
                                          << QByteArray("V,BCD,2")
                                          << "error: '0.30000000000000004' is not a valid BCD value for field 'V': "
                                             "scale 2 allows two decimal places";
    // The text has 17 decimals and the scale is 18, so one zero is added at the end and no digit
    // of the double's binary expansion comes in.
    QTest::newRow("0.1 + 0.2 into BCD,18") << QByteArray("0.1 + 0.2") << QByteArray("0.30000000000000004")
                                           << QByteArray("V,BCD,18") << "0.300000000000000040";
    QTest::newRow("17 digits into BCD,9") << QByteArray("1234567.123456789") << QByteArray("1234567.123456789")
                                          << QByteArray("V,BCD,9") << "1234567.123456789";
    // An exponent is written out for a decimal field: 1e20 becomes a 1 with twenty zeros.
    QTest::newRow("1e20 into BCD,0") << QByteArray("1e20") << QByteArray("100000000000000000000")
                                     << QByteArray("V,BCD,0") << "100000000000000000000";
    QTest::newRow("1e-5 into BCD,5") << QByteArray("1e-5") << QByteArray("0.00001") << QByteArray("V,BCD,5")
                                     << "0.00001";
    // A REAL column stores 12 as a real, yet an integer field takes it because nothing stands
    // after the point.
    QTest::newRow("a whole real into INTEGER") << QByteArray("12.0") << QByteArray("12") << QByteArray("V,INTEGER,0")
                                               << "12";
    QTest::newRow("a fraction into INTEGER") << QByteArray("2.5") << QByteArray("2.5") << QByteArray("V,INTEGER,0")
                                             << "error: '2.5' is not a valid integer value for field 'V': an integer "
                                                "is a whole number";
    // The text is 19 characters long and fits the field's 20.
    QTest::newRow("into STRING") << QByteArray("0.1 + 0.2") << QByteArray("0.30000000000000004")
                                 << QByteArray("V,STRING,20") << "0.30000000000000004";
    QTest::newRow("into FLOAT") << QByteArray("0.1 + 0.2") << QByteArray("0.30000000000000004")
                                << QByteArray("V,FLOAT,0") << "0.30000000000000004";
    // The least double above zero: a conversion that loses range on the way would give 0.
    QTest::newRow("the least into FLOAT") << QByteArray("5e-324") << QByteArray("5e-324") << QByteArray("V,FLOAT,0")
                                          << "5e-324";
}

// A real goes in by the shortest text that gives its double again, checked as
// create --rows checks that text in a CSV file: no digit added or lost.
void TestCliSqlite::realsReadAsTheSameTextInACsvFile()
{
    QFETCH(QByteArray, real);
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, field);
    QFETCH(QString, read);
    TCliFiles files;
    const QString db = files.Path("t.db");
    Sqlite(db, "CREATE TABLE t (V REAL); INSERT INTO t VALUES (" + real + ");");
    // Makes sure that SQLite stored a real, so that what follows tests the conversion of a double
    // and not that of an integer or a text.
    QCOMPARE(Query(db, "SELECT typeof(V) FROM t;"), QByteArray("real\n"));
    const QString schema = files.Write("s.schema", field + '\n');
    const QString rows = files.Write("t.csv", "V\n" + csv + '\n');
    // The same schema and number through both commands, the database first; the index into `runs`
    // also picks the place and the packet's name below.
    const TCliRun runs[] = {RunCli({"convert", db, "--schema", schema, "-o", files.Path("db.cds")}),
                            RunCli({"create", schema, "--rows", rows, "-o", files.Path("csv.cds"), "-q"})};
    const QString places[] = {db + QStringLiteral(":t:1: "), rows + QStringLiteral(":2: ")};
    for (int i = 0; i < 2; ++i) {
        const TCliRun& run = runs[i];
        // The text in `read` decides which outcome is expected: a value, or an error whose message
        // must be the same for both apart from the place.
        if (read.startsWith(QLatin1String("error: "))) {
            QCOMPARE(run.Code, 1);
            QCOMPARE(run.Err, places[i] + read + u'\n');
        } else {
            QVERIFY2(run.Code == 0, qPrintable(run.Err));
            QCOMPARE(RunCli({"dump", files.Path(i == 0 ? "db.cds" : "csv.cds"), "--as", "csv"}).Out,
                     QStringLiteral("V\n") + read + u'\n');
        }
    }
}

// A file imported by the sqlite3 shell holds every value as a text, an empty
// cell as an empty text, and names its columns as the header does: read with
// the same options, it gives what create --rows gives of the file.
void TestCliSqlite::importedCsvReadsAsCreateReadsIt()
{
    TCliFiles files;
    // The cells hold a decimal comma, a null written as NA, empty cells, days first in the dates,
    // and a column Extra that the schema does not have.
    const QString csv = files.Write("prices.csv", "Unit Price;Qty;Day;Note;Extra\n"
                                                  "1,50;3;29.03.1958;first;x\n"
                                                  ";NA;;second;\n"
                                                  "2,25;;1.1.2001;NA;z\n");
    const QString db = files.Path("prices.db");
    // The separator has to be set after the mode, since .mode csv sets it back to a comma. With no
    // table of that name yet, .import makes one from the header line.
    Sqlite(db, ".mode csv\n.separator ;\n.import " + csv.toUtf8() + " prices\n");
    // Confirms the starting point: empty cells are '' and not NULL, and NA is still a plain text,
    // so it is up to convert to turn them into nulls.
    QCOMPARE(Query(db, "SELECT quote(\"Unit Price\"), quote(Qty), quote(Day) FROM prices WHERE Note = 'second';"),
             QByteArray("''|'NA'|''\n"));
    // The field is Unit_Price while the column is "Unit Price": the two are matched although a
    // field's name has no space.
    const QString schema = files.Write("s.schema", "Unit_Price,BCD,2\nQty,SMALLINT,0\nDay,DATE,0\nNote,STRING,10\n");
    // How values are written is the same matter for both commands, so they share these options;
    // the delimiter concerns the file's layout and goes to create alone.
    const QStringList forms{"--decimal-comma", "--date-format", "%d.%m.%Y", "--null", "NA", "--ignore-unknown-columns"};
    const TCliRun create = RunCli(QStringList{"create", schema, "--rows", csv, "--delimiter", ";", "-o",
                                              files.Path("csv.cds"), "-q"} + forms);
    QVERIFY2(create.Code == 0, qPrintable(create.Err));
    const TCliRun convert = RunCli(QStringList{"convert", db, "--schema", schema, "-o", files.Path("db.cds")} + forms);
    QVERIFY2(convert.Code == 0, qPrintable(convert.Err));
    // 1,50 becomes 1.50 and 1.1.2001 becomes 2001-01-01, while NA is null in the number field Qty
    // and in the text field Note alike.
    const QString expected = QStringLiteral("Unit_Price,Qty,Day,Note\n1.50,3,1958-03-29,first\n,,,second\n"
                                            "2.25,,2001-01-01,\n");
    QCOMPARE(RunCli({"dump", files.Path("csv.cds"), "--as", "csv"}).Out, expected);
    QCOMPARE(RunCli({"dump", files.Path("db.cds"), "--as", "csv"}).Out, expected);

    // The same refusals too, each at its place.
    const QString strict = files.Write("strict.schema", "Unit_Price,BCD,1\nQty,SMALLINT,0\nDay,DATE,0\nNote,STRING,10\n");
    // At scale 1, 2,25 would lose a digit and is refused. 1,50 in the first row passes, since its
    // second decimal is a zero; the exact comparison below allows no error for it. The message
    // quotes the value as the table holds it, with its comma.
    const TCliRun refused = RunCli(QStringList{"convert", db, "--schema", strict, "-o", files.Path("x.cds")} + forms);
    QCOMPARE(refused.Code, 1);
    QCOMPARE(refused.Err, db + ":prices:3: error: '2,25' is not a valid BCD value for field 'Unit_Price': scale 1 "
                               "allows one decimal place\n");
    // Options of the CSV file's layout are not convert's; those of its values need --schema.
    QCOMPARE(RunCli({"convert", db, "--schema", schema, "-o", files.Path("y.cds"), "--delimiter", ";"}).Code, 2);
    // Both files are packets here, so there is no text to read and --null is a usage error, not an
    // option quietly ignored.
    QCOMPARE(RunCli({"convert", files.Path("csv.cds"), "-o", files.Path("y.cds"), "--null", "NA"}).Code, 2);
}

void TestCliSqlite::viewsAndTablesWithoutRowidsRead_data()
{
    QTest::addColumn<QByteArray>("sql"); // makes t, its second row's Id 70000
    QTest::addColumn<int>("place");      // where that row is told

    // The rowids 10 and 20 are set by hand so that a rowid cannot be taken for a position: the
    // second row must be told as 20, not 2.
    QTest::newRow("a table, by rowid") << QByteArray("CREATE TABLE t (Id INTEGER, Name TEXT);"
                                                     "INSERT INTO t (rowid, Id, Name) VALUES (10, 1, 'a'), (20, 70000, 'b');")
                                       << 20;
    // Such a table has a primary key in place of the rowid, so the second row is told as 2.
    QTest::newRow("a table without rowids") << QByteArray("CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT) WITHOUT ROWID;"
                                                          "INSERT INTO t VALUES (1, 'a'), (70000, 'b');")
                                            << 2;
    // In the base table 70000 is the first row; the view's ORDER BY makes it the second, and the
    // place follows the view.
    QTest::newRow("a view") << QByteArray("CREATE TABLE base (Id INTEGER, Name TEXT, Hidden TEXT);"
                                          "INSERT INTO base VALUES (70000, 'b', 'x'), (1, 'a', 'y');"
                                          "CREATE VIEW t AS SELECT Id, Name FROM base ORDER BY Id;")
                            << 2;
    // Each name of the rowid is a column's: the rowid cannot be asked for.
    QTest::newRow("columns named as the rowid") << QByteArray("CREATE TABLE t (Id INTEGER, Name TEXT, rowid, _rowid_, oid);"
                                                              "INSERT INTO t VALUES (1, 'a', 7, 7, 7), (70000, 'b', 9, 9, 9);")
                                                << 2;
}

// A view or a table without rowids reads like a table; a message's place is
// then the row's position in the result.
void TestCliSqlite::viewsAndTablesWithoutRowidsRead()
{
    QFETCH(QByteArray, sql);
    QFETCH(int, place);
    TCliFiles files;
    const QString db = files.Path("d.db");
    Sqlite(db, sql);
    // 70000 does not fit a SMALLINT, which forces an error and thereby shows the place. The wide
    // schema further down then reads the same table without one.
    const QString narrow = files.Write("narrow.schema", "Id,SMALLINT,0\nName,STRING,5\n");
    // The option is needed for the table with columns named rowid, _rowid_ and oid, which have no
    // field in the schema.
    const TCliRun refused = RunCli({"convert", db, "--table", "t", "--schema", narrow, "-o", files.Path("x.cds"),
                                    "--ignore-unknown-columns"});
    QCOMPARE(refused.Code, 1);
    QCOMPARE(refused.Err, QStringLiteral("%1:t:%2: error: '70000' is not a valid smallint value for field 'Id': a "
                                         "smallint holds -32768 to 32767\n")
                              .arg(db)
                              .arg(place));
    const QString wide = files.Write("wide.schema", "Id,INTEGER,0\nName,STRING,5\n");
    const TCliRun read = RunCli({"convert", db, "--table", "t", "--schema", wide, "-o", files.Path("t.cds"),
                                 "--ignore-unknown-columns"});
    QVERIFY2(read.Code == 0, qPrintable(read.Err));
    // Sorted by dump, so that the comparison does not depend on the order in which the rows were
    // read.
    const QString rows = RunCli({"dump", files.Path("t.cds"), "--as", "csv", "--sort", "Id"}).Out;
    QCOMPARE(rows, QStringLiteral("Id,Name\n1,a\n70000,b\n"));
}

// One byte of a table's inner page changed so that it points twice to one
// page of rows and never to another: SQLite reads such a file without a word,
// so its own check must refuse it before a row is taken.
void TestCliSqlite::damagedDatabaseIsRefused()
{
    TCliFiles files;
    const QString db = files.Path("d.db");
    // Small pages and 400 rows make the table outgrow a single page, so that its root becomes an
    // inner page pointing to pages of rows. The %04d keeps the texts equally long, so that
    // neighbouring pages hold the same number of rows.
    Sqlite(db, "PRAGMA page_size = 1024; CREATE TABLE d (Id INTEGER, Name TEXT);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
               "INSERT INTO d SELECT i, printf('row %04d of the table', i) FROM n;");
    const int root = Query(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'd';").trimmed().toInt();
    QByteArray bytes = files.Read("d.db");
    // SQLite numbers its pages from 1, so page n starts at (n - 1) * 1024.
    const qsizetype page = qsizetype(root - 1) * 1024;
    QCOMPARE(quint8(bytes[page]), quint8(0x05)); // an inner page of a table
    // Numbers in the file format have their high byte first.
    const auto u16 = [&](qsizetype at) { return (quint8(bytes[at]) << 8) | quint8(bytes[at + 1]); };
    // Bytes 3 and 4 of the page header count its cells; two are needed to make one point where the
    // other does.
    QVERIFY(u16(page + 3) >= 2);
    // The first two cells' child pages; the first made the second.
    const qsizetype first = page + u16(page + 12), second = page + u16(page + 14);
    // A cell begins with its child's page number in four bytes. The first three being equal,
    // copying the fourth is enough to copy the whole number.
    QCOMPARE(bytes.mid(first, 3), bytes.mid(second, 3));
    QVERIFY(bytes[first + 3] != bytes[second + 3]);
    bytes[first + 3] = bytes[second + 3];
    files.Write("d.db", bytes);
    // Read as it is, the file gives rows twice and loses others.
    const QList<QByteArray> ids = Query(db, "SELECT Id FROM d;").trimmed().split('\n');
    // The count is still 400, so it would not give the damage away; fewer than 400 different Ids
    // shows that some rows came twice in place of others.
    QCOMPARE(ids.size(), 400);
    QVERIFY(QSet<QByteArray>(ids.begin(), ids.end()).size() < 400);

    files.Write("s.schema", "Id,INTEGER,0\nName,STRING,30\n");
    const TCliRun run = RunCli({"convert", db, "--schema", files.Path("s.schema"), "-o", files.Path("d.cds")});
    QCOMPARE(run.Code, 1);
    QVERIFY2(run.Err.startsWith(db + QStringLiteral(": error: the database is damaged (SQLite's quick_check: ")),
             qPrintable(run.Err));
    // The reason is SQLite's own wording, and the message must stay on one line even if the check
    // finds more than one fault.
    QVERIFY2(run.Err.contains(QStringLiteral("2nd reference to page")), qPrintable(run.Err));
    QCOMPARE(run.ErrLines().size(), 1);
    QVERIFY(!files.Exists("d.cds"));
}

// The rows a statement inserts follow the values SQLite lets it bind, asked
// of SQLite: under a lowered limit, a wide table still goes in whole.
void TestCliSqlite::statementsBindNoMoreThanSqliteAllows()
{
    TCliFiles files;
    std::vector<TField> fields;
    for (int f = 0; f < 300; ++f)
        fields.push_back(MakeField(QStringLiteral("F%1").arg(f), ftInteger));
    TClientDataSet dataSet;
    dataSet.CreateDataSet(fields);
    // Each value is r * 1000 + f, so a value in the wrong row or column would change the sums
    // checked at the end.
    for (int r = 0; r < 10; ++r) {
        std::vector<TValue> row(300);
        for (int f = 0; f < 300; ++f)
            row[std::size_t(f)] = TValue(r * 1000 + f);
        dataSet.AppendRecord(row);
    }
    TSqliteWriteOptions options;
    options.Table = QStringLiteral("w");
    // A row binds 300 values, so a statement has room for three rows (900) and not for four
    // (1200). The ten rows therefore need at least four statements, the last of them shorter if
    // the others are full.
    options.VariableLimit = 999;
    const QString db = files.Path("w.sqlite");
    WriteSqliteDatabase(dataSet, db, options);
    // F0 sums to 1000 * (0 + ... + 9) = 45000, and F299 to that plus 10 * 299 = 47990.
    QCOMPARE(Query(db, "SELECT count(*), sum(F0), sum(F299) FROM w;"), QByteArray("10|45000|47990\n"));
}

void TestCliSqlite::tableThatDoesNotFitWritesNothing_data()
{
    QTest::addColumn<QByteArray>("sql");     // run on a new database f.sqlite; none: a file of these bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("errors"); // stderr lines, %1 the database's path

    // A row that fits stands before the bad ones, so a writer that stored rows as it read them
    // would leave a file behind.
    const QByteArray fits = "CREATE TABLE f (Id INTEGER, Day TEXT, Name TEXT);"
                            "INSERT INTO f VALUES (1, '2026-12-16', 'a');";
    // Reading goes on after an error: row 7 is told twice, once for each bad field, and row 9 is
    // still reached. The rowids 7 and 9 keep the place apart from the position.
    QTest::newRow("misfit values") << fits + "INSERT INTO f (rowid, Id, Day, Name) VALUES (7, 70000, 'notadate', "
                                             "'a'), (9, 1, '2026-01-01', x'00ff');"
                                   << QByteArray() << QStringLiteral("f")
                                   << QStringList{"%1:f:7: error: '70000' is not a valid smallint value for field 'Id': "
                                                  "a smallint holds -32768 to 32767",
                                                  "%1:f:7: error: 'notadate' is not a valid date value for field 'Day': "
                                                  "dates are written YYYY-MM-DD (or give --date-format)",
                                                  "%1:f:9: error: field 'Name' takes no BLOB"};
    // Both rows get their rowid from SQLite, which goes on from 1 to 2 and 3. A null Day is
    // accepted, so each row has a single error.
    QTest::newRow("too long, not UTF-8") << fits + "INSERT INTO f VALUES (2, NULL, 'abcdef'), (3, NULL, CAST(x'ff' AS TEXT));"
                                         << QByteArray() << QStringLiteral("f")
                                         << QStringList{"%1:f:2: error: 'abcdef' is too long for field 'Name' (at most 5 characters)",
                                                        "%1:f:3: error: the value for field 'Name' is not valid UTF-8"};
    // The table has no rows, so the columns must be checked against the fields before any row is
    // read; the place names the table alone.
    QTest::newRow("a column without a field") << QByteArray("CREATE TABLE f (Id INTEGER, Extra TEXT);") << QByteArray() << QStringLiteral("f")
                                              << QStringList{"%1:f: error: unknown column 'Extra' (column 2): no field has this name"};
    QTest::newRow("missing table") << fits + "CREATE TABLE g (x);" << QByteArray() << QStringLiteral("nope")
                                   << QStringList{"%1: error: no table 'nope': the tables are f, g"};
    QTest::newRow("not a database") << QByteArray() << QByteArray("Id,Day\n1,2026-12-16\n") << QStringLiteral("f")
                                    << QStringList{"%1: error: file is not a database"};
    // "damaged" and, in the next row, "none" are not file contents but words the test looks for:
    // the first has it spoil a real database, the second has it make no file.
    QTest::newRow("damaged database") << QByteArray() << QByteArray("damaged") << QStringLiteral("f")
                                      << QStringList{"%1: error: database disk image is malformed"};
    QTest::newRow("no file") << QByteArray() << QByteArray("none") << QStringLiteral("f")
                             << QStringList{"error: cannot open '%1': No such file or directory"};
}

void TestCliSqlite::tableThatDoesNotFitWritesNothing()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, table);
    QFETCH(QStringList, errors);
    TCliFiles files;
    const QString db = files.Path("f.sqlite");
    if (!sql.isEmpty()) {
        Sqlite(db, sql);
    } else if (bytes == "damaged") {
        // A real database with its second page (the table's rows) overwritten.
        Sqlite(db, "CREATE TABLE f (Id INTEGER); INSERT INTO f VALUES (1);");
        // The page holding the table's rows is the second one, bytes 4096 to 8191 at 4096 bytes a
        // page. The first is left whole, so the file still opens as a database and the damage is
        // met later. The size is checked first so that the replacement covers a full page.
        QByteArray whole = files.Read("f.sqlite");
        QVERIFY(whole.size() >= 8192);
        whole.replace(4096, 4096, QByteArray(4096, '\x5a'));
        files.Write("f.sqlite", whole);
    } else if (bytes != "none") {
        files.Write("f.sqlite", bytes);
    }
    files.Write("s.schema", "Id,SMALLINT,0\nDay,DATE,0\nName,STRING,5\n");
    const TCliRun run =
        RunCli({"convert", db, "--table", table, "--schema", files.Path("s.schema"), "-o", files.Path("out.cds")});
    QCOMPARE(run.Code, 1);
    QStringList expected;
    for (const QString& e : errors)
        expected << e.arg(db);
    // The whole list is compared, so an error too many, one missing or a changed order fails the
    // test.
    QCOMPARE(run.ErrLines(), expected);
    QVERIFY(run.Out.isEmpty());
    QVERIFY(!files.Exists("out.cds"));
}

void TestCliSqlite::databaseIsChosenByNameOrFormat()
{
    TCliFiles files;
    const QString packet = files.Path("t.cds");
    SavePacket(packet, {MakeField("Id", ftInteger)}, {{1}, {2}});
    // The three endings that stand for a database; b.DB shows that their case does not matter.
    for (const QString& name : {QStringLiteral("a.sqlite"), QStringLiteral("b.DB"), QStringLiteral("c.sqlite3")}) {
        QCOMPARE(RunCli({"convert", packet, "-o", files.Path(name)}).Code, 0);
        // The file's signature is 16 bytes long: the 15 characters and the zero that ends the
        // literal, which the explicit length takes in.
        QVERIFY2(files.Read(name).startsWith(QByteArray("SQLite format 3", 16)), qPrintable(name));
    }
    // Without --table the table is named after the file written, b, and not after the packet, t.
    QCOMPARE(Query(files.Path("b.DB"), "SELECT group_concat(Id) FROM b;"), QByteArray("1,2\n"));
    // An ending that says nothing needs --format, and --table replaces the name taken from the
    // file.
    QCOMPARE(RunCli({"convert", packet, "-o", files.Path("d.out"), "--format", "sqlite", "--table", "x"}).Code, 0);
    QCOMPARE(Query(files.Path("d.out"), "SELECT group_concat(Id) FROM x;"), QByteArray("1,2\n"));
    // An explicit packet form wins over the name.
    QCOMPARE(RunCli({"convert", packet, "-o", files.Path("e.db"), "--format", "binary"}).Code, 0);
    // The packet was a binary one, so writing it again in that form must give the same bytes,
    // despite the name ending in .db.
    QCOMPARE(files.Read("e.db"), files.Read("t.cds"));

    // A database cannot be streamed: the command is refused, with a message that says where it was
    // to go.
    const TCliRun stdoutDb = RunCli({"convert", packet, "-o", "-", "--format", "sqlite"});
    QCOMPARE(stdoutDb.Code, 1);
    QVERIFY2(stdoutDb.Err.contains(QStringLiteral("standard output")), qPrintable(stdoutDb.Err));
    // A database read as a packet: the schema is missing.
    const TCliRun noSchema = RunCli({"convert", files.Path("a.sqlite"), "-o", files.Path("f.cds")});
    // Exit code 2, since an option is missing from the command line, whereas standard output as a
    // target gave 1.
    QCOMPARE(noSchema.Code, 2);
    QVERIFY2(noSchema.Err.contains(QStringLiteral("--schema")), qPrintable(noSchema.Err));
    QVERIFY(!files.Exists("f.cds"));
}

// The database is built beside its file and renamed over it only when whole.
void TestCliSqlite::failedWriteLeavesTheOldFile()
{
    TCliFiles files;
    const QString packet = files.Path("t.cds");
    std::vector<std::vector<TValue>> rows;
    // Each text has at least 40 characters, so 20000 rows take over 800000 bytes, well past the
    // limit of 262144.
    for (int i = 0; i < 20000; ++i)
        rows.push_back({i, QStringLiteral("row %1 of a table that outgrows the limit").arg(i)});
    // Saved before the limit is set, so that the limit is met by the database and not by the
    // packet.
    SavePacket(packet, {MakeField("Id", ftInteger), MakeField("Text", ftString, 60)}, rows);
    const QByteArray old("the old file");
    const QString db = files.Write("t.sqlite", old);
    // The callback hands back a single byte array, so the exit code and the message travel in one,
    // parted by a space; "1 error: ..." below is code 1 and then the text. The result is empty if
    // the run gave nothing back, which is checked before it is used.
    const std::optional<QByteArray> err = RunUnderFileSizeLimit(256 * 1024, [&] {
        const TCliRun run = RunCli({"convert", packet, "-o", db});
        return QByteArray::number(run.Code) + ' ' + run.Err.toUtf8();
    });
    QVERIFY(err);
    QVERIFY2(err->startsWith("1 error: cannot write '" + db.toUtf8() + "': "), err->constData());
    QCOMPARE(files.Read("t.sqlite"), old);
    // The exact list shows that the unfinished database was removed as well, not just that the old
    // file is intact.
    QCOMPARE(FilesIn(files.Path(".")), (QStringList{"t.cds", "t.sqlite"}));

    // The same command without the limit replaces the old file, which shows that the limit alone
    // made it fail, and again leaves nothing else in the folder.
    QCOMPARE(RunCli({"convert", packet, "-o", db}).Code, 0);
    QCOMPARE(Query(db, "SELECT count(*) FROM t;"), QByteArray("20000\n"));
    QCOMPARE(FilesIn(files.Path(".")), (QStringList{"t.cds", "t.sqlite"}));
}

// Convert inserts many rows a statement: past several statements and a
// shorter last one, with nulls and empty texts among the rows, the database
// holds what the script gives sqlite3.
void TestCliSqlite::rowsPastOneStatementGoInAsTheScriptPutsThem()
{
    TCliFiles files;
    std::vector<std::vector<TValue>> rows;
    for (int i = 0; i < 1000; ++i) {
        // The test for 5 comes first: row 35 is null, row 7 is empty. The two periods, and the 3
        // of the amounts, mix nulls with values in changing patterns, so a value bound to the
        // wrong place in a statement of many rows would show.
        const TValue name = i % 5 == 0 ? TValue() : i % 7 == 0 ? TValue(QString()) : TValue(QStringLiteral("n%1").arg(i));
        // Amounts run from below zero to above it: row 7 has 707 - 5000 = -4293, which is -42.93
        // at scale 2.
        const TValue amount = i % 3 == 0 ? TValue() : TValue(TDecimal(i * 101 - 5000, 2));
        rows.push_back({i, name, amount});
    }
    const QString packet = files.Path("t.cds");
    SavePacket(packet, {MakeField("Id", ftInteger), MakeField("Name", ftString, 8), MakeField("Amount", ftBCD, 2)},
               rows);
    // Both databases come from the same packet, so any difference between them is due to the way
    // they were written.
    ToDatabase(QStringLiteral("script"), packet, files.Path("script.db"));
    ToDatabase(QStringLiteral("database"), packet, files.Path("direct.db"));
    // Null and empty names both print as nothing, so IS NULL is asked for separately, and typeof
    // tells a number from a text with the same digits. Ordering by rowid compares the order of
    // insertion too.
    const QByteArray select = "SELECT Id, Name IS NULL, Name, typeof(Amount), Amount FROM t ORDER BY rowid;";
    const QByteArray direct = Query(files.Path("direct.db"), select);
    QCOMPARE(direct, Query(files.Path("script.db"), select));
    const QList<QByteArray> lines = direct.trimmed().split('\n');
    QCOMPARE(lines.size(), 1000);
    // Three lines are also checked by value, as two equal databases could both be wrong: row 0 has
    // two nulls, row 7 an empty name and a negative amount, and row 999 is the last of the last
    // statement.
    QCOMPARE(lines[0], QByteArray("0|1||null|"));
    QCOMPARE(lines[7], QByteArray("7|0||real|-42.93"));
    QCOMPARE(lines[999], QByteArray("999|0|n999|null|"));
}

// Starts the tests without a GUI. The include after it brings in the moc code, which a Q_OBJECT
// class declared in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestCliSqlite)
#include "tst_clisqlite.moc"
