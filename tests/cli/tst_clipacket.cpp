/*
 * Checks dump and convert on packets that the tests build themselves and on golden files kept on
 * disk. Tables are compared character by character at given widths. The schema, CSV, SQL and XML
 * forms are fed back into create, convert or SQLite to show what survives the trip, the packet
 * files byte for byte. Damaged packets, names a schema cannot hold and floats that are not finite
 * have to end in an error, with no output file left where one was asked for. Each test works in
 * its own TCliFiles, so none depends on another.
 */
#include "CliFixture.h"
#include "PacketFiles.h"

// dump and convert: the four dump forms, round trips through every form, damaged packets.
class TestCliPacket : public QObject
{
    Q_OBJECT

private slots:
    void tableAlignsAndCutsToWidth();
    void tableCountsTerminalCells();
    void tableNeverCutsNumbersAndLeavesOutWholeColumns_data();
    void tableNeverCutsNumbersAndLeavesOutWholeColumns();
    void tableOnAPipeIsNeverCut();
    void columnsChooseTheFieldsOfEveryForm();
    void columnsNamingNoFieldIsAUsageError_data();
    void columnsNamingNoFieldIsAUsageError();
    void dumpedSchemaAndCsvRecreateThePacket_data();
    void dumpedSchemaAndCsvRecreateThePacket();
    void convertRoundTripsExactly_data();
    void convertRoundTripsExactly();
    void sqlLoadsIntoSqliteWhateverTheNames();
    void sqlWritesFloatsAsRealLiterals();
    void damagedPacketIsReportedInOneLine_data();
    void damagedPacketIsReportedInOneLine();
    void schemaDumpRefusesNamesASchemaCannotHold();
    void notFiniteFloatsAreRefusedAtEveryDoor_data();
    void notFiniteFloatsAreRefusedAtEveryDoor();
};

void TestCliPacket::tableAlignsAndCutsToWidth()
{
    TCliFiles files;
    // A std::monostate stands for a null and prints as blanks. The line end and the tab are there
    // to show that a value cannot break its row: the first is drawn as an arrow, the second
    // becomes a blank.
    SavePacket(files.Path("t.cds"), {MakeField("Id", ftInteger), MakeField("Name", ftString, 30)},
               {{1, QStringLiteral("Ann")}, {22, QStringLiteral("A very long name that goes on")},
                {std::monostate{}, QStringLiteral("x\ny")}, {4, QStringLiteral("a long\ttabbed name")}});
    const TCliRun run = RunCli({"dump", files.Path("t.cds")});
    QCOMPARE(run.Code, 0);
    // Numbers are set to the right together with their headings, text to the left without trailing
    // blanks. The Name column is as wide as its longest value, 29 characters, not the 30 that its
    // type allows.
    QCOMPARE(run.Out, QStringLiteral("     Id  Name\n"
                                     "INTEGER  STRING(30)\n"
                                     "-------  -----------------------------\n"
                                     "      1  Ann\n"
                                     "     22  A very long name that goes on\n"
                                     "         x\u21B5y\n"
                                     "      4  a long tabbed name\n"
                                     "(4 rows)\n"));

    // The second argument of RunCli is the width the table has to keep to. Of 24 cells Id takes 7
    // and the gap 2, which leaves 15 for Name: fourteen characters and the ellipsis.
    const TCliRun narrow = RunCli({"dump", files.Path("t.cds"), "--as", "table"}, 24);
    QCOMPARE(narrow.Code, 0);
    const QStringList lines = narrow.Out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 8);
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 24, qPrintable(line));
    // Three heading lines and the first row come before it, so index 4 is the second row, the one
    // with the long name.
    QCOMPARE(lines[4], QStringLiteral("     22  A very long na\u2026"));
}

// Double-width characters take two cells, a combining mark none (and a lone
// one is still written), when the table aligns its columns and cuts values to
// a width.
void TestCliPacket::tableCountsTerminalCells()
{
    TCliFiles files;
    // The longest name has seven characters but takes 14 cells, which sets the width of the
    // column. The emoji with ' ok' takes 5, and the e with its combining accent takes 3 together
    // with 'te'.
    SavePacket(files.Path("t.cds"), {MakeField("Name", ftString, 20), MakeField("Id", ftInteger)},
               {{QStringLiteral("東京"), 1},
                {QStringLiteral("\U0001F600 ok"), 22},
                {QStringLiteral("e\u0301te"), 3},
                {QStringLiteral("東京大阪名古屋"), 4},
                {QStringLiteral("\u0301"), 5},
                {QStringLiteral("Zoë Ørsted"), 6}});
    const TCliRun wide = RunCli({"dump", files.Path("t.cds")});
    QCOMPARE(wide.Code, 0);
    QCOMPARE(wide.Out, QStringLiteral("Name                 Id\n"
                                      "STRING(20)      INTEGER\n"
                                      "--------------  -------\n"
                                      "東京                  1\n"
                                      "\U0001F600 ok" "                22\n"
                                      "e\u0301te                   3\n"
                                      "東京大阪名古屋        4\n"
                                      "\u0301                      5\n"
                                      "Zoë Ørsted            6\n"
                                      "(6 rows)\n"));

    // 15 cells: the name column narrows to 6, where a third wide character no longer fits.
    const TCliRun narrow = RunCli({"dump", files.Path("t.cds")}, 15);
    QCOMPARE(narrow.Code, 0);
    // The column holds 東京 in four cells and the ellipsis in a fifth; a blank fills the sixth so
    // that the numbers still line up. The heading STRING(20) is cut by the same rule, to five
    // letters and the ellipsis.
    QCOMPARE(narrow.Out, QStringLiteral("Name         Id\n"
                                        "STRIN\u2026  INTEGER\n"
                                        "------  -------\n"
                                        "東京          1\n"
                                        "\U0001F600 ok" "        22\n"
                                        "e\u0301te           3\n"
                                        "東京\u2026         4\n"
                                        "\u0301              5\n"
                                        "Zoë Ø\u2026        6\n"
                                        "(6 rows)\n"));
}

void TestCliPacket::tableNeverCutsNumbersAndLeavesOutWholeColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");

    // A width of 0 means no limit. The missing date of the second row leaves nothing behind, not
    // even trailing blanks.
    QTest::newRow("all fit") << 0
                             << QStringList{"     Id         Amount  Name         Born",
                                            "INTEGER         BCD(3)  STRING(20)   DATE",
                                            "-------  -------------  -----------  ----------",
                                            "      1       2710.349  Ann          1958-03-29",
                                            "     22  123456789.125  Bartholomew",
                                            "(2 rows)"};
    // The text narrows to its name; the number and the date keep every character.
    QTest::newRow("a text cut") << 40
                                << QStringList{"     Id         Amount  Name  Born",
                                               "INTEGER         BCD(3)  STR\u2026  DATE",
                                               "-------  -------------  ----  ----------",
                                               "      1       2710.349  Ann   1958-03-29",
                                               "     22  123456789.125  Bar\u2026",
                                               "(2 rows)"};
    // 28 cells are exactly Id, Amount and the narrowed Name: 7 + 2 + 13 + 2 + 4. The date would
    // need 12 more and is left out whole. The closing note is longer than the table is wide and is
    // still written in full, as it tells what is missing.
    QTest::newRow("a date left out") << 28
                                     << QStringList{"     Id         Amount  Name",
                                                    "INTEGER         BCD(3)  STR\u2026",
                                                    "-------  -------------  ----",
                                                    "      1       2710.349  Ann",
                                                    "     22  123456789.125  Bar\u2026",
                                                    "(2 rows)", "\u2026 1 more column (--as csv shows all)"};
    // Id and Amount need 22 cells, two more than there are. Name is left out as well, although its
    // four cells would fit beside Id: columns go from the right, so those shown are the first ones
    // of the packet without a gap between them.
    QTest::newRow("numbers left out whole") << 20
                                            << QStringList{"     Id", "INTEGER", "-------", "      1", "     22",
                                                           "(2 rows)", "\u2026 3 more columns (--as csv shows all)"};
    // One column at least, however narrow, and still whole.
    QTest::newRow("narrower than a number") << 5
                                            << QStringList{"     Id", "INTEGER", "-------", "      1", "     22",
                                                           "(2 rows)", "\u2026 3 more columns (--as csv shows all)"};
}

void TestCliPacket::tableNeverCutsNumbersAndLeavesOutWholeColumns()
{
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    TCliFiles files;
    // TDecimal takes the digits as a whole number and the count of decimals, so 2710349 with 3 is
    // 2710.349. The second amount, thirteen characters long, sets the width of its column.
    SavePacket(files.Path("t.cds"),
               {MakeField("Id", ftInteger), MakeField("Amount", ftBCD, 3), MakeField("Name", ftString, 20),
                MakeField("Born", ftDate)},
               {{1, TDecimal(2710349, 3), QStringLiteral("Ann"), QDate(1958, 3, 29)},
                {22, TDecimal(123456789125, 3), QStringLiteral("Bartholomew"), std::monostate{}}});
    const TCliRun run = RunCli({"dump", files.Path("t.cds")}, width);
    QCOMPARE(run.Code, 0);
    QCOMPARE(run.Out.split(u'\n', Qt::SkipEmptyParts), lines);
}

// COLUMNS tells a terminal's width; a pipe takes every cell whole whatever it says.
void TestCliPacket::tableOnAPipeIsNeverCut()
{
    TCliFiles files;
    SavePacket(files.Path("t.cds"), {MakeField("Id", ftInteger), MakeField("Name", ftString, 40)},
               {{1, QStringLiteral("A very long name that goes on and on")}});
    // The program is started directly here, with its output going into a real pipe, because the
    // question is what it does when no terminal is there.
    QProcess process;
    // setProcessEnvironment replaces the whole environment. Starting from the system's own keeps
    // what the program may need to run, such as library paths, and COLUMNS is only added to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("COLUMNS"), QStringLiteral("20"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(STRUCTA_CLI), {"dump", files.Path("t.cds")});
    // This is false when the program cannot be started or has not ended after 60 seconds, so a
    // hanging program fails the test instead of blocking the run.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // RunCli without a width gives the uncut table, so equality means that COLUMNS had no effect
    // on the pipe.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), RunCli({"dump", files.Path("t.cds")}).Out);
}

// The chosen fields in the given order, in each form; the schema and the CSV
// of them recreate a packet of just those fields.
void TestCliPacket::columnsChooseTheFieldsOfEveryForm()
{
    TCliFiles files;
    SavePacket(files.Path("t.cds"),
               {MakeField("Id", ftInteger), MakeField("Name", ftString, 20), MakeField("Born", ftDate)},
               {{1, QStringLiteral("Ann"), QDate(1958, 3, 29)}, {2, QStringLiteral("Bob"), std::monostate{}}});
    // The names are given in other letter case, with a blank after the comma and in another order
    // than in the packet. Case and blank are overlooked, the order is kept, and the headings use
    // the packet's own spelling.
    const QStringList chosen{"dump", files.Path("t.cds"), "--columns", "born, NAME"};
    const TCliRun table = RunCli(chosen);
    QCOMPARE(table.Out, QStringLiteral("Born        Name\n"
                                       "DATE        STRING(20)\n"
                                       "----------  ----------\n"
                                       "1958-03-29  Ann\n"
                                       "            Bob\n"
                                       "(2 rows)\n"));
    const TCliRun csv = RunCli(chosen + QStringList{"--as", "csv"});
    QCOMPARE(csv.Out, QStringLiteral("Born,Name\n1958-03-29,Ann\n,Bob\n"));
    const TCliRun schema = RunCli(chosen + QStringList{"--as", "schema"});
    QCOMPARE(schema.Out, QStringLiteral("// name,TYPE,size\nBorn,DATE,0\nName,STRING,20\n"));
    // The condition uses Id, which is not among the chosen columns. Rows are therefore picked on
    // the whole record, whatever is left out of the output.
    const TCliRun sql = RunCli(chosen + QStringList{"--as", "sql", "--where", "Id = 2"});
    QCOMPARE(sql.Out, QStringLiteral("BEGIN TRANSACTION;\nCREATE TABLE \"t\" (\"Born\" TEXT, \"Name\" TEXT);\n"
                                     "INSERT INTO \"t\" VALUES (NULL,'Bob');\nCOMMIT;\n"));
    // The schema and the CSV were dumped with the same choice, so their columns match and create
    // needs no option to skip any.
    const TCliRun create = RunCli({"create", files.Write("s.schema", schema.Out.toUtf8()), "-o", files.Path("b.cds"),
                                   "--rows", files.Write("r.csv", csv.Out.toUtf8()), "-q"});
    QCOMPARE(create.Code, 0);
    // The new packet has only the two fields and is dumped without --columns. The same table shows
    // that names, types, order and values all came through.
    QCOMPARE(RunCli({"dump", files.Path("b.cds")}).Out, table.Out);
}

void TestCliPacket::columnsNamingNoFieldIsAUsageError_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown") << "Id,Nmae" << "structa-cli: --columns 'Id,Nmae': there is no field 'Nmae'";
    QTest::newRow("empty name") << "Id,,Name" << "structa-cli: --columns 'Id,,Name': a field name is missing";
    // Names are matched without regard to case, so id repeats Id. The message quotes the second
    // spelling, the one to take out.
    QTest::newRow("twice") << "Id,id" << "structa-cli: --columns 'Id,id': field 'id' is given twice";
}

void TestCliPacket::columnsNamingNoFieldIsAUsageError()
{
    QFETCH(QString, columns);
    QFETCH(QString, says);
    TCliFiles files;
    SavePacket(files.Path("t.cds"), {MakeField("Id", ftInteger), MakeField("Name", ftString, 20)}, {{1, QStringLiteral("Ann")}});
    // Each form has a writer of its own kind, so all four are tried. An empty output shows that
    // the names are checked before the first line is written.
    for (const char* form : {"table", "csv", "schema", "sql"}) {
        const TCliRun run = RunCli({"dump", files.Path("t.cds"), "--as", form, "--columns", columns});
        QCOMPARE(run.Code, 2);
        QCOMPARE(run.Out, QString());
        QCOMPARE(run.ErrLines(), QStringList{says});
    }
}

// The packet with fields but no rows checks that a CSV holding just its header line is enough to
// rebuild it.
void TestCliPacket::dumpedSchemaAndCsvRecreateThePacket_data()
{
    QTest::addColumn<QString>("packet");
    QTest::newRow("every type, nulls, empty texts") << Golden("every-type.cds");
    QTest::newRow("fields only") << Golden("fields-only.cds");
}

void TestCliPacket::dumpedSchemaAndCsvRecreateThePacket()
{
    QFETCH(QString, packet);
    TCliFiles files;
    const TCliRun schema = RunCli({"dump", packet, "--as", "schema"});
    const TCliRun csv = RunCli({"dump", packet, "--as", "csv"});
    QCOMPARE(schema.Code, 0);
    QCOMPARE(csv.Code, 0);
    const TCliRun create = RunCli({"create", files.Write("s.schema", schema.Out.toUtf8()), "-o",
                                   files.Path("r.cds"), "--rows", files.Write("r.csv", csv.Out.toUtf8()), "-q"});
    QCOMPARE(create.Err, QString());
    // The files are compared byte for byte, so the two text forms together have to carry
    // everything the packet holds, including the difference between a null and an empty text.
    QCOMPARE(files.Read("r.cds"), ReadFile(packet));
}

// The middle step is compared with a golden file of its own. Without that, a writer and a reader
// that were wrong in the same way would cancel out and the round trip would still match.
void TestCliPacket::convertRoundTripsExactly_data()
{
    QTest::addColumn<QString>("packet");
    QTest::addColumn<QString>("via");     // format of the middle step
    QTest::addColumn<QString>("back");    // format back
    QTest::addColumn<QString>("viaFile"); // golden packet the middle step must equal
    QTest::addColumn<QString>("xmlFile"); // golden XML packet of the same dataset

    QTest::newRow("binary, XML, binary") << "every-type.cds" << "xml" << "binary" << "every-type.xml"
                                         << "every-type.xml";
    QTest::newRow("binary, UTF-8 XML, binary") << "every-type.cds" << "xml-utf8" << "binary"
                                               << "every-type-utf8.xml" << "every-type.xml";
    // The trips that start from XML check the opposite direction: binary written from XML has to
    // equal the binary golden file, not merely read back the same.
    QTest::newRow("XML, binary, XML") << "every-type.xml" << "binary" << "xml" << "every-type.cds"
                                      << "every-type.xml";
    QTest::newRow("UTF-8 XML, XML, UTF-8 XML") << "every-type-utf8.xml" << "xml" << "xml-utf8"
                                               << "every-type.xml" << "every-type.xml";
    QTest::newRow("fields only") << "fields-only.cds" << "xml" << "binary" << "fields-only.xml"
                                 << "fields-only.xml";
}

void TestCliPacket::convertRoundTripsExactly()
{
    QFETCH(QString, packet);
    QFETCH(QString, via);
    QFETCH(QString, back);
    QFETCH(QString, viaFile);
    QFETCH(QString, xmlFile);
    TCliFiles files;
    // The names mid and back have no ending, so the format is decided by --format alone.
    QCOMPARE(RunCli({"convert", Golden(packet), "-o", files.Path("mid"), "--format", via}).Code, 0);
    QCOMPARE(files.Read("mid"), ReadFile(Golden(viaFile)));
    QCOMPARE(RunCli({"convert", files.Path("mid"), "-o", files.Path("back"), "--format", back}).Code, 0);
    QCOMPARE(files.Read("back"), ReadFile(Golden(packet)));
    // Binary asked for a name ending in .xml writes XML, as the window does.
    QCOMPARE(RunCli({"convert", Golden(packet), "-o", files.Path("x.xml")}).Code, 0);
    // No format is given here, and the result is the plain XML golden file for each source, also
    // for the one that starts as UTF-8 XML.
    QCOMPARE(files.Read("x.xml"), ReadFile(Golden(xmlFile)));
}

void TestCliPacket::sqlLoadsIntoSqliteWhateverTheNames()
{
    TCliFiles files;
    // The table takes its name from the file, so a quote, an apostrophe and a semicolon all land
    // in the SQL script and have to be escaped there.
    const QString packet = files.Path("we\"ird';x.cds");
    QDateTime when(QDate(2026, 12, 15), QTime(13, 45, 0, 5), Qt::UTC);
    // The field names hold a double quote and an apostrophe. The texts try to end the string
    // literal and add a statement, and they carry a zero character and a line end. The last two
    // rows bring nulls of several types.
    SavePacket(packet,
               {MakeField("Id", ftInteger), MakeField("na\"me", ftString, 40), MakeField("it's", ftFloat),
                MakeField("Price", ftBCD, 2), MakeField("When", ftDateTime), MakeField("Day", ftDate)},
               {{1, QStringLiteral("'); DROP TABLE x; --"), 0.1, TDecimal(1250, 2), when, QDate(2026, 12, 15)},
                {std::monostate{}, QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b\nc"), 1e300,
                 TDecimal(-1, 2), std::monostate{}, std::monostate{}},
                {3, QString(), -0.5, std::monostate{}, std::monostate{}, std::monostate{}}});
    const TCliRun sql = RunCli({"dump", packet, "--as", "sql"});
    QCOMPARE(sql.Code, 0);
    const QString db = files.Path("t.db");
    // The script runs as a whole on a new database file; the queries below then ask what has
    // arrived in it.
    Sqlite(db, sql.Out.toUtf8());

    // hex() makes the zero character and the line end visible without breaking the output into
    // more lines. The comparison with IN gives 1 only if the stored float is exactly the one in
    // the packet, so no rounding hides behind the printed digits.
    const QByteArray rows = Sqlite(
        db,
        "SELECT \"Id\", hex(\"na\"\"me\"), typeof(\"it's\"), \"it's\" IN (0.1, 1e300, -0.5), \"Price\", "
        "typeof(\"Price\"), \"When\", \"Day\" FROM \"we\"\"ird';x\" ORDER BY rowid;\n"
        "SELECT count(*) FROM sqlite_master;\n",
        {"-separator", "|"});
    const QByteArray hostile = QByteArray("'); DROP TABLE x; --").toHex().toUpper();
    // The length is given because the text contains a zero, at which a plain literal would end
    // after the a.
    const QByteArray zero = QByteArray("a\0b\nc", 5).toHex().toUpper();
    // A null prints as nothing between the separators, and typeof calls the missing price null.
    // The final 1 is the number of objects in the database: the statement inside the text has
    // stayed text.
    QCOMPARE(rows, QByteArray("1|" + hostile + "|real|1|12.5|real|2026-12-15T13:45:00.005|2026-12-15\n"
                              "|" + zero + "|real|1|-0.01|real||\n"
                              "3||real|1||null||\n"
                              "1\n"));
}

// "-0" would be read as the integer 0; every float goes as a real literal.
// (SQLite's REAL columns keep 0.0 for either: the script itself is exact.)
void TestCliPacket::sqlWritesFloatsAsRealLiterals()
{
    TCliFiles files;
    SavePacket(files.Path("f.cds"), {MakeField("R", ftFloat)}, {{-0.0}, {5.0}, {-2.5}, {1e300}, {1e-7}});
    const TCliRun sql = RunCli({"dump", files.Path("f.cds"), "--as", "sql"});
    QCOMPARE(sql.Code, 0);
    QStringList values;
    // The script is looked at before SQLite reads it, since SQLite itself no longer shows how a
    // value was written. The table is called f after the file.
    const QString insert = QStringLiteral("INSERT INTO \"f\" VALUES (");
    for (const QString& line : sql.Out.split(u'\n')) {
        // What follows the opening bracket is the value with ');' behind it, and dropping those
        // two characters leaves the literal. This relies on one field and one INSERT to a line.
        if (line.startsWith(insert))
            values << line.sliced(insert.size()).chopped(2);
    }
    // The extra brackets keep the commas of the list from being taken as further arguments of the
    // macro.
    QCOMPARE(values, (QStringList{"-0.0", "5.0", "-2.5", "1e+300", "1e-07"}));

    const QString db = files.Path("f.db");
    Sqlite(db, sql.Out.toUtf8());
    // Minus zero equals zero in SQL, so the first row gives 1 for it. 5.0 and 1e300 are found in
    // their own rows, and -2.5 and 1e-7 match none of the three. Every row must say real, never
    // integer.
    QCOMPARE(Sqlite(db, "SELECT typeof(\"R\"), \"R\" = -0.0, \"R\" = 5.0, \"R\" = 1e300 FROM \"f\" ORDER BY rowid;\n",
                    {"-separator", "|"}),
             QByteArray("real|1|0|0\nreal|0|1|0\nreal|0|0|0\nreal|0|0|1\nreal|0|0|0\n"));
}

void TestCliPacket::damagedPacketIsReportedInOneLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Cutting a golden packet in half leaves a beginning that looks right and an end that is
    // missing, so the failure comes in the middle of reading and not at the first bytes.
    const QByteArray binary = ReadFile(Golden("every-type.cds"));
    const QByteArray xml = ReadFile(Golden("every-type.xml"));
    QTest::newRow("binary cut short") << binary.left(binary.size() / 2);
    QTest::newRow("XML cut short") << xml.left(xml.size() / 2);
    // Valid text of another kind, a schema line, and in the next row no bytes at all: neither
    // offers anything to recognise a packet by.
    QTest::newRow("not a packet") << QByteArray("Id,INTEGER,0\n");
    QTest::newRow("empty") << QByteArray();
}

void TestCliPacket::damagedPacketIsReportedInOneLine()
{
    QFETCH(QByteArray, bytes);
    TCliFiles files;
    const QString packet = files.Write("bad.cds", bytes);
    // The same bytes go through the table, the CSV and the conversion, because the error has to
    // look alike whichever command reads the packet.
    for (const QStringList& args : {QStringList{"dump", packet}, QStringList{"dump", packet, "--as", "csv"},
                                    QStringList{"convert", packet, "-o", files.Path("out.xml")}}) {
        const TCliRun run = RunCli(args);
        QCOMPARE(run.Code, 1);
        // Not even a heading may be printed, or a redirected dump would look like a packet without
        // rows.
        QCOMPARE(run.Out, QString());
        QCOMPARE(run.ErrLines().size(), 1);
        QVERIFY2(run.Err.startsWith(packet + QStringLiteral(": ")), qPrintable(run.Err));
    }
    // The file was asked for by convert, so a failed read must not leave an empty or partial one
    // behind.
    QVERIFY(!files.Exists("out.xml"));
}

void TestCliPacket::schemaDumpRefusesNamesASchemaCannotHold()
{
    TCliFiles files;
    // A schema line is name,TYPE,size. Written as it stands, the name would give a,b,INTEGER,0,
    // which reads back as a field a of a type b. The packet itself may hold such a name, so only
    // this form refuses it.
    SavePacket(files.Path("t.cds"), {MakeField("a,b", ftInteger)}, {});
    const TCliRun run = RunCli({"dump", files.Path("t.cds"), "--as", "schema"});
    QCOMPARE(run.Code, 1);
    QCOMPARE(run.ErrLines(),
             QStringList{files.Path("t.cds") + ": error: field name 'a,b' cannot be written in a schema file (a comma, a "
                                               "line end, a zero character or a leading //)"});
}

// NaN and the infinities are no FLOAT values: no form keeps them (SQLite turns
// a NaN into NULL), so each door refuses them with the row, and none reaches a file.
void TestCliPacket::notFiniteFloatsAreRefusedAtEveryDoor_data()
{
    // The value is text because it goes into CSV, XML and a condition as written, and the messages
    // have to quote that same spelling.
    QTest::addColumn<QString>("value");
    QTest::newRow("NaN") << "NaN";
    QTest::newRow("inf") << "inf";
    QTest::newRow("-Infinity") << "-Infinity";
}

void TestCliPacket::notFiniteFloatsAreRefusedAtEveryDoor()
{
    QFETCH(QString, value);
    TCliFiles files;
    const QString schema = files.Write("f.schema", "F,FLOAT,0\n");

    // A CSV value, and what infer drafts of it.
    const QString csv = files.Write("f.csv", "F\n1.5\n" + value.toUtf8() + "\n");
    const TCliRun create = RunCli({"create", schema, "--rows", csv, "-o", files.Path("csv.cds")});
    QCOMPARE(create.Code, 1);
    QCOMPARE(create.ErrLines(), QStringList{csv + ":3: error: '" + value + "' is not a valid float value for field 'F': a "
                                            "float holds finite numbers only, no NaN or infinity (--null " + value +
                                            " reads it as null)"});
    // infer does not fail on such a value: it drafts the column as STRING and says why on the
    // comment line.
    const TCliRun infer = RunCli({"infer", csv});
    QVERIFY2(infer.Out.contains(u"\nF,STRING,"_qs), qPrintable(infer.Out));
    QVERIFY2(infer.Out.contains(u"'"_qs + value + u"' is no number a FLOAT holds"_qs), qPrintable(infer.Out));

    // An XML packet's value.
    SavePacket(files.Path("f.cds"), {MakeField("F", ftFloat)}, {{1.5}, {2.5}});
    QCOMPARE(RunCli({"convert", files.Path("f.cds"), "-o", files.Path("f.xml")}).Code, 0);
    // No packet with such a value can be made with the tool, so a good one is converted to XML and
    // its second value is replaced in the text.
    const QByteArray changed = ReadFile(files.Path("f.xml")).replace("<v>2.5</v>", "<v>" + value.toUtf8() + "</v>");
    // Replacing finds nothing if the number is written differently. Without this check the packet
    // would stay unchanged and the test would blame the reader.
    QVERIFY(changed.contains("<v>" + value.toUtf8() + "</v>"));
    const QString xml = files.Write("nan.xml", changed);
    const TCliRun read = RunCli({"convert", xml, "-o", files.Path("xml.cds")});
    QCOMPARE(read.Code, 1);
    QVERIFY2(read.Err.contains(u"'"_qs + value + u"' is not a valid float value for field 'F'"_qs), qPrintable(read.Err));

    // A SQLite REAL (an infinity; SQLite keeps no NaN, which comes back as NULL).
    if (value != QLatin1String("NaN")) {
        const QString db = files.Path("f.db");
        // 9e999 is beyond the range of a double, so SQLite stores it as an infinity, with the sign
        // taken from the value under test.
        Sqlite(db, "CREATE TABLE f(F REAL); INSERT INTO f VALUES (1.5), (" +
                       QByteArray(value.startsWith(u'-') ? "-9e999" : "9e999") + ");\n");
        const TCliRun sqlite = RunCli({"convert", db, "--schema", schema, "-o", files.Path("db.cds")});
        QCOMPARE(sqlite.Code, 1);
        // A database has no line numbers, so the place is given as the table and the row: f, row
        // 2.
        QVERIFY2(sqlite.Err.startsWith(db + u":f:2: error: "_qs) && sqlite.Err.contains(u"for field 'F'"_qs),
                 qPrintable(sqlite.Err));
    }

    // A condition's value.
    const TCliRun where = RunCli({"dump", files.Path("f.cds"), "--where", "F < " + value});
    // The value is part of the command line here, so it ends with the code for a usage error and
    // not with the 1 of bad data.
    QCOMPARE(where.Code, 2);
    // All three names are checked at the end. For NaN the SQLite step is skipped, so db.cds was
    // never asked for and is absent in any case.
    for (const char* name : {"csv.cds", "xml.cds", "db.cds"})
        QVERIFY(!files.Exists(name));
}

// This macro defines main(), as the one in tst_cliinfer.cpp does, so the two files have to be
// built as separate programs.
QTEST_GUILESS_MAIN(TestCliPacket)
#include "tst_clipacket.moc"
