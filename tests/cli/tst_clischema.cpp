/*
 * Drives the command-line program through RunCli and compares its exit code, stdout and stderr
 * with exact expected text. The tests that need files write small schemas, CSV rows or packets
 * through TCliFiles, then read the output's bytes or load it into a TClientDataSet to see what was
 * really saved. The test class holds no fields, so what a test needs is set up in its own body or
 * its data rows. Exit codes carry much of the meaning: 0 for done, 1 for problems with the input,
 * 2 for wrong usage. The last test runs no command and compares the manual page with the program's
 * own lists of file forms.
 */
#include "CliFixture.h"

#include "dataset/ClientDataSet.h"

// check and create on schema files, and the command line itself.
class TestCliSchema : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the
    // table first, then the test runs once for each row. Renaming one of the two breaks the pair.
    void checkListsEveryProblemAtItsLine_data();
    void checkListsEveryProblemAtItsLine();
    void checkOfMissingFile();
    void aFieldWithoutANameIsToldWithoutAnEmptyDatasetName();
    void createWarnsOnNoticesAndSaves();
    void createWritesNothingOnErrors();
    void createAppliesXmlNameRuleAndFormats_data();
    void createAppliesXmlNameRuleAndFormats();
    void unknownTypeSuggestsTypesOfTheTable_data();
    void unknownTypeSuggestsTypesOfTheTable();
    void checkWarnsOfATypeNameReadAsAShorterOne();
    void fileErrorsTellTheSystemsReason();
    void createTellsASummaryOrEachStep();
    void usage_data();
    void usage();
    void helpNamesCommandsAndExitCodes();
    void manualOffersTheFormsTheProgramTakes();
};

void TestCliSchema::checkListsEveryProblemAtItsLine_data()
{
    // QFETCH looks columns up by name and type, so these must agree with the fetches in the test
    // itself.
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("clean, comments and CR LF") << QByteArray("// people\r\nId,INTEGER,0\r\n// x\r\nName,STRING,40\r\n")
                                               << 0 << QStringList();
    QTest::newRow("several problems") << QByteArray("// customer\n"
                                                    "Id,INTEGER,0\n"
                                                    "Name,STRNG,40\n"
                                                    "// comment\n"
                                                    "id,STRING,10\n"
                                                    "Age,INTEGER,4\n"
                                                    "Price,BCD,40\n"
                                                    "Note,STRING,abc\n"
                                                    "\n"
                                                    "Code,STRING,0\n"
                                                    ",INTEGER,0\n"
                                                    "AVeryLongFieldNameOf32Characters,INTEGER,0\n"
                                                    "Memo,MEMO,-1\n")
                                      << 1
                                      << QStringList{
                                             "F:3: error: unknown type 'STRNG' (did you mean STRING?)",
                                             "F:5: error: duplicate field name 'id' (first on line 2)",
                                             "F:6: warning: invalid size 4 for type INTEGER (INTEGER takes size 0)",
                                             "F:7: error: invalid size 40 for type BCD (BCD takes sizes 0 to 32); no dataset "
                                             "can be created with it",
                                             "F:8: error: size: 'abc' is not a valid integer value",
                                             "F:9: error: blank line: every line that is not a comment must be a field "
                                             "line name,TYPE,size",
                                             "F:10: error: Field 'Code' has an invalid length 0",
                                             "F:11: error: Field name missing",
                                             "F:12: error: Fieldname AVeryLongFieldNameOf32Characters exceeds 31 chars",
                                             "F:13: error: Field 'Memo' has an invalid memo size -1",
                                         };
    // An invalid size is only a warning, yet check ends with 1 here. Compare
    // checkWarnsOfATypeNameReadAsAShorterOne, where the warnings leave the code at 0.
    QTest::newRow("a notice alone fails the check") << QByteArray("When,DATE,8\nName,STRING,5\n") << 1
                                                    << QStringList{"F:1: warning: invalid size 8 for type DATE (DATE takes size 0)"};
    // The mark is dropped, as the window's list drops it: the first line is a comment.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF// c\nX,FOO,0\n") << 1
                                     << QStringList{"F:2: error: unknown type 'FOO'"};
    // This problem belongs to the file as a whole, so the message has no line number after the
    // name.
    QTest::newRow("comments only")
        << QByteArray("// a\n// b\n") << 1
        << QStringList{"F: error: cannot create the dataset: No fields defined.  Cannot create dataset"};
}

void TestCliSchema::checkListsEveryProblemAtItsLine()
{
    QFETCH(QByteArray, schema);
    QFETCH(int, code);
    QFETCH(QStringList, problems);
    TCliFiles files;
    const QString path = files.Write("F", schema);
    // The schema is passed by its bare name so that messages begin with "F:", as the data rows
    // expect, and not with the full path of a folder that differs from run to run. The current
    // folder belongs to the process, so it is set for every row.
    QVERIFY(QDir::setCurrent(QFileInfo(path).path()));
    const TCliRun run = RunCli({"check", "F"});
    QCOMPARE(run.Code, code);
    QCOMPARE(run.ErrLines(), problems);
    // The expected summary has a fixed count, so a row with code 0 must have exactly two fields
    // and no warnings.
    if (code == 0)
        QCOMPARE(run.Out, QStringLiteral("F: 2 fields, no problems\n"));
}

void TestCliSchema::checkOfMissingFile()
{
    TCliFiles files;
    const TCliRun run = RunCli({"check", files.Path("none.schema")});
    QCOMPARE(run.Code, 1);
    // The file could not be opened, so the message starts with "error:" and has no file and line
    // prefix.
    QCOMPARE(run.ErrLines(), QStringList{"error: cannot open '" + files.Path("none.schema") + "': No such file or directory"});
}

// The command line's datasets have no name: nothing stands in front of the reason.
void TestCliSchema::aFieldWithoutANameIsToldWithoutAnEmptyDatasetName()
{
    TCliFiles files;
    // A well-formed packet whose only field has an empty name: reading gets as far as creating the
    // fields and fails there.
    const QString packet = files.Write("p.xml", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"
                                                "<datapacket version=\"1\">\n <fields>\n"
                                                "  <field name=\"\" type=\"INTEGER\" size=\"0\" precision=\"0\" "
                                                "fixed=\"false\"/>\n </fields>\n <rows>\n </rows>\n</datapacket>\n");
    const TCliRun dump = RunCli({"dump", packet});
    QCOMPARE(dump.Code, 1);
    QCOMPARE(dump.ErrLines(), QStringList{packet + ": error: The data packet's fields cannot be created: Field name missing"});

    // The same fault in a schema file is told with its line, 2, because the reader knows where the
    // field stands.
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\n,STRING,5\n");
    const TCliRun create = RunCli({"create", schema, "-o", files.Path("t.cds")});
    QCOMPARE(create.Code, 1);
    QCOMPARE(create.ErrLines(), QStringList{schema + ":2: error: Field name missing"});
    QVERIFY(!files.Exists("t.cds"));
}

void TestCliSchema::createWarnsOnNoticesAndSaves()
{
    TCliFiles files;
    const QString schema = files.Write("s.schema", "// t\nAge,INTEGER,4\nCode,FIXEDCHAR,3\nAmount,BCD,2\n");
    const TCliRun run = RunCli({"create", schema, "-o", files.Path("t.cds")});
    QCOMPARE(run.Code, 0);
    // The closing summary goes to stderr as well, after the warnings, so it counts among ErrLines.
    QCOMPARE(run.ErrLines(), (QStringList{schema + ":2: warning: invalid size 4 for type INTEGER (INTEGER takes size 0)",
                                          "0 rows, 3 fields -> " + files.Path("t.cds")}));

    // Loading the file back shows that the field with the warning was still created, as a plain
    // integer, and that FIXEDCHAR became a field with FixedChar set and its size kept.
    TClientDataSet loaded;
    loaded.LoadFromFile(files.Path("t.cds"));
    QCOMPARE(loaded.FieldCount(), 3);
    QCOMPARE(loaded.RecordCount(), 0);
    QCOMPARE(loaded.Fields(0).DataType, ftInteger);
    QVERIFY(loaded.Fields(1).FixedChar);
    QCOMPARE(loaded.Fields(1).Size, 3);
    QCOMPARE(loaded.Fields(2).DataType, ftBCD);
    QCOMPARE(loaded.Fields(2).Size, 2);
}

void TestCliSchema::createWritesNothingOnErrors()
{
    TCliFiles files;
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\nId,STRING,5\n");
    // The target exists beforehand, so the test can tell that a failed create leaves an older file
    // as it was, not emptied or removed.
    const QString target = files.Write("t.cds", "old bytes");
    const TCliRun run = RunCli({"create", schema, "-o", target});
    QCOMPARE(run.Code, 1);
    QCOMPARE(run.ErrLines(), QStringList{schema + ":2: error: duplicate field name 'Id' (first on line 1)"});
    QCOMPARE(files.Read("t.cds"), QByteArray("old bytes"));

    // Here the schema itself is missing and the target does not exist yet; the failure must not
    // leave a new file behind.
    const TCliRun missing = RunCli({"create", files.Path("none"), "-o", files.Path("n.cds")});
    QCOMPARE(missing.Code, 1);
    QVERIFY(!files.Exists("n.cds"));
}

void TestCliSchema::createAppliesXmlNameRuleAndFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("start");

    // The binary packet's first bytes are its signature; the XML forms start with their declaration.
    QTest::newRow("binary by default") << "t.cds" << QStringList() << QByteArray("\x8FSDP\r\n\x1A\n");
    // The capital letters are deliberate: the extension is matched without regard to case.
    QTest::newRow(".XML asks for XML") << "t.XML" << QStringList() << QByteArray("<?xml");
    QTest::newRow("xml-utf8 whatever the name") << "t.cds" << QStringList{"--format", "xml-utf8"}
                                                << QByteArray("<?xml");
    // The length 16 is given because the signature ends in a zero byte. Without it QByteArray
    // would stop at that byte and hold 15, leaving the last one unchecked.
    QTest::newRow(".db asks for SQLite") << "t.db" << QStringList() << QByteArray("SQLite format 3\0", 16);
    QTest::newRow("sqlite whatever the name") << "t.cds" << QStringList{"--format", "sqlite"}
                                              << QByteArray("SQLite format 3\0", 16);
    // The option wins over the extension in this direction too: a .db name does not force SQLite.
    QTest::newRow("binary asked for a .db") << "t.db" << QStringList{"--format", "binary"}
                                            << QByteArray("\x8FSDP\r\n\x1A\n");
}

void TestCliSchema::createAppliesXmlNameRuleAndFormats()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, start);
    TCliFiles files;
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\n");
    const TCliRun run = RunCli(QStringList{"create", schema, "-o", files.Path(name)} + options);
    QCOMPARE(run.Code, 0);
    // Only the start is compared, since the rest depends on the format. On failure the first 16
    // bytes are shown in hex, as many as the longest expected start.
    QVERIFY2(files.Read(name).startsWith(start), files.Read(name).left(16).toHex().constData());
}

void TestCliSchema::unknownTypeSuggestsTypesOfTheTable_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("says");
    QTest::newRow("SQL text") << "VARCHAR" << "unknown type 'VARCHAR' (did you mean STRING or WIDESTRING?)";
    QTest::newRow("SQL text, small letters") << "varchar" << "unknown type 'varchar' (did you mean STRING or WIDESTRING?)";
    QTest::newRow("SQL long text") << "TEXT" << "unknown type 'TEXT' (did you mean MEMO or FMTMEMO?)";
    QTest::newRow("SQL decimal") << "NUMERIC" << "unknown type 'NUMERIC' (did you mean BCD or FMTBCD?)";
    // INT is not read as INTEGER: a type name is accepted when the text contains it, as TIMESTAMP
    // contains TIME, and not the other way round.
    QTest::newRow("SQL integer") << "INT" << "unknown type 'INT' (did you mean INTEGER?)";
    QTest::newRow("a typing slip") << "SMALINT" << "unknown type 'SMALINT' (did you mean SMALLINT?)";
    // The whole line is compared, so this row also proves that no "did you mean" is added when
    // there is no suggestion.
    QTest::newRow("nothing near") << "BOOLEAN" << "unknown type 'BOOLEAN'";
}

void TestCliSchema::unknownTypeSuggestsTypesOfTheTable()
{
    QFETCH(QString, type);
    QFETCH(QString, says);
    TCliFiles files;
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\nX," + type.toUtf8() + ",10\n");
    const TCliRun check = RunCli({"check", schema});
    QCOMPARE(check.Code, 1);
    QCOMPARE(check.ErrLines(), QStringList{schema + ":2: error: " + says});
    // create must word the problem just as check does.
    const TCliRun create = RunCli({"create", schema, "-o", files.Path("t.cds")});
    QCOMPARE(create.ErrLines(), QStringList{schema + ":2: error: " + says});
}

// The reader's rule stays (the window keeps it); the command line says what it did.
void TestCliSchema::checkWarnsOfATypeNameReadAsAShorterOne()
{
    TCliFiles files;
    const QString schema =
        files.Write("s.schema", "Id,integer,0\nAt,TIMESTAMP,0\nWhen,DATETIME2,0\nName, STRING ,10\n");
    const TCliRun check = RunCli({"check", schema});
    QCOMPARE(check.Code, 0);
    QCOMPARE(check.ErrLines(), (QStringList{schema + ":2: warning: type 'TIMESTAMP' is read as TIME, the type name it contains",
                                            schema + ":3: warning: type 'DATETIME2' is read as DATETIME, the type name it contains"}));
    QCOMPARE(check.Out, schema + ": 4 fields, 2 warnings\n");
    // With -q the summary is left out, so what remains on stderr must equal the warnings of check,
    // line for line.
    const TCliRun create = RunCli({"create", schema, "-o", files.Path("t.cds"), "-q"});
    QCOMPARE(create.Code, 0);
    QCOMPARE(create.ErrLines(), check.ErrLines());
    TClientDataSet loaded;
    loaded.LoadFromFile(files.Path("t.cds"));
    // The saved types must match what the warnings said: TIMESTAMP became a time field and not a
    // date with time.
    QCOMPARE(loaded.Fields(1).DataType, ftTime);
    QCOMPARE(loaded.Fields(2).DataType, ftDateTime);
}

void TestCliSchema::fileErrorsTellTheSystemsReason()
{
    TCliFiles files;
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\n");
    const QString missing = files.Path("x.csv");
    const QString folder = files.Path(".");
    // Starts with the closing quote because it is appended straight after the path in the messages
    // below.
    const QString nothing = QStringLiteral("': No such file or directory");
    // Each entry pairs a command line with the single stderr line it must give. They cover a
    // missing input, a folder given as input, and an output whose parent folder does not exist.
    const struct
    {
        QStringList Args;
        QString Says;
    } cases[] = {
        {{"check", missing}, "error: cannot open '" + missing + nothing},
        {{"check", folder}, "error: cannot open '" + folder + "': it is a folder"},
        {{"create", missing, "-o", files.Path("t.cds")}, "error: cannot open '" + missing + nothing},
        {{"create", schema, "-o", files.Path("t.cds"), "--rows", missing}, "error: cannot open '" + missing + nothing},
        {{"dump", missing}, "error: cannot open '" + missing + nothing},
        {{"convert", folder, "-o", files.Path("t.cds")}, "error: cannot open '" + folder + "': it is a folder"},
        {{"create", schema, "-o", files.Path("none/t.cds")}, "error: Cannot create file " + files.Path("none/t.cds")},
    };
    // A failing QCOMPARE returns from the test, so the first wrong case hides those after it.
    for (const auto& c : cases) {
        const TCliRun run = RunCli(c.Args);
        QCOMPARE(run.Code, 1);
        QCOMPARE(run.ErrLines(), QStringList{c.Says});
    }
}

void TestCliSchema::createTellsASummaryOrEachStep()
{
    TCliFiles files;
    const QString schema = files.Write("s.schema", "Id,INTEGER,0\n");
    // The first line is the header naming the field, so the file holds one row. That also checks
    // the singular wording, "1 row, 1 field".
    const QString rows = files.Write("r.csv", "Id\n7\n");
    const QString out = files.Path("t.cds");
    QCOMPARE(RunCli({"create", schema, "-o", out, "--rows", rows}).Err, "1 row, 1 field -> " + out + "\n");
    QCOMPARE(RunCli({"create", schema, "-o", out, "--rows", rows, "-q"}).Err, QString());
    // The order of the lines is part of the check: schema read, rows read, writing, then the same
    // summary as without the option.
    QCOMPARE(RunCli({"create", schema, "-o", out, "--rows", rows, "--verbose"}).ErrLines(),
             (QStringList{schema + ": 1 field", rows + ": 1 row read", "writing " + out, "1 row, 1 field -> " + out}));
    // Problems are told whatever -q says.
    const TCliRun quiet = RunCli({"create", files.Write("b.schema", "Id,INTEGR,0\n"), "-o", out, "-q"});
    QCOMPARE(quiet.Code, 1);
    // The one line left is the error; no summary or other step may join it.
    QCOMPARE(quiet.ErrLines().size(), 1);
    // Giving -q and -v together ends with 2, the code for wrong usage, although the schema is
    // good.
    QCOMPARE(RunCli({"create", schema, "-o", out, "-q", "-v"}).Code, 2);
}

void TestCliSchema::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // part of the usage error, where it names the argument

    // An empty last column means that only the exit code and the shape of the output are checked
    // for that row.
    QTest::newRow("no command") << QStringList() << 2 << "";
    QTest::newRow("unknown command")
        << QStringList{"frob"} << 2 << "unknown command 'frob': the commands are check, create, infer, dump, convert";
    QTest::newRow("check without schema") << QStringList{"check"} << 2 << "";
    QTest::newRow("create without -o") << QStringList{"create", "s.schema"} << 2 << "--output";
    // The test writes none of the files named in these rows. The code is still 2 and not 1, so the
    // arguments are judged before a file is opened.
    QTest::newRow("unknown format") << QStringList{"create", "s", "-o", "x", "--format", "json"} << 2 << "json";
    QTest::newRow("unknown dump form") << QStringList{"dump", "f.cds", "--as", "json"} << 2 << "json";
    QTest::newRow("unknown option") << QStringList{"convert", "a", "-o", "b", "--fast"} << 2 << "--fast";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "";
    // Help is given although the file that dump needs is missing from the arguments.
    QTest::newRow("command help") << QStringList{"dump", "--help"} << 0 << "";
}

void TestCliSchema::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const TCliRun run = RunCli(args);
    QCOMPARE(run.Code, code);
    if (code == 2) {
        // One line on stderr, nothing on stdout.
        QCOMPARE(run.ErrLines().size(), 1);
        QVERIFY(run.Err.startsWith(QStringLiteral("structa-cli: ")));
        if (!says.isEmpty())
            QVERIFY2(run.Err.contains(says), qPrintable(run.Err));
        QVERIFY(run.Out.isEmpty());
    } else {
        // Help and version are results, not problems, so they go to stdout and leave stderr empty.
        QVERIFY(run.Err.isEmpty());
        QVERIFY(!run.Out.isEmpty());
    }
}

void TestCliSchema::helpNamesCommandsAndExitCodes()
{
    const TCliRun run = RunCli({"--help"});
    QCOMPARE(run.Code, 0);
    // The words are searched for as they stand, including the two spaces after each exit code, so
    // a change in the layout of the help fails here. The word is also the failure message and
    // tells which one is missing.
    for (const char* word : {"check", "create", "dump", "convert", "--version", "Exit codes:", "0  done",
                             "1  the input has problems", "2  wrong usage"})
        QVERIFY2(run.Out.contains(QLatin1String(word)), word);
    // The whole output is compared, so this line has to change together with the program's
    // version.
    QCOMPARE(RunCli({"--version"}).Out, QStringLiteral("structa-cli 1.0\n"));
    const TCliRun create = RunCli({"create", "--help"});
    for (const char* word : {"--rows", "--format", "xml-utf8", "-o,--output", "CSV:LINE", "Exit codes:"})
        QVERIFY2(create.Out.contains(QLatin1String(word)), word);
}

// The manual's synopsis lists the forms of every --as and --format, in the
// program's order: a form added to the list is added to the page too.
void TestCliSchema::manualOffersTheFormsTheProgramTakes()
{
    // STRUCTA_SOURCE_DIR must expand to a string literal, as it is joined with the literal after
    // it. The page is read from the source tree, not from an installed copy.
    QFile page(QStringLiteral(STRUCTA_SOURCE_DIR "/docs/structa-cli.1"));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(page.readAll()).split(u'\n');
    QStringList listings, destinations;
    for (const TFileForm* form : FileForms(TFormKind::Listing))
        listings << form->Name();
    for (const TFileForm* form : DestinationForms())
        destinations << form->Name();
    int seen = 0;
    // The bound i + 1 keeps lines[i + 1] valid, as the choices stand on the line after the option.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // The page writes hyphens as \-, and the C++ literal doubles each backslash. The whole
        // line must match, so a trailing space or another macro in the page would make the loop
        // pass over it.
        const bool as = lines[i] == QLatin1String(".RB [ \\-\\-as");
        if (!as && lines[i] != QLatin1String(".RB [ \\-\\-format"))
            continue;
        QString choices = lines[i + 1];
        QVERIFY2(choices.startsWith(QLatin1String(".BR ")) && choices.endsWith(QLatin1String(" ]")),
                 qPrintable(choices));
        // Cuts the 4 characters of ".BR " and the 2 of " ]", then drops the backslashes. For
        // example ".BR binary | xml\-utf8 ]" has 24 characters; the 18 from position 4 are kept
        // and become "binary | xml-utf8", which splits into binary and xml-utf8 once trimmed.
        choices = choices.mid(4, choices.size() - 6).remove(u'\\');
        QStringList names = choices.split(u'|');
        for (QString& name : names)
            name = name.trimmed();
        // Lists are compared in order, so the same names in another sequence fail too.
        QCOMPARE(names, as ? listings : destinations);
        ++seen;
    }
    // Without this count, a page whose option lines no longer match would pass with nothing
    // compared.
    QCOMPARE(seen, 4); // dump --as; create, convert and convert --schema --format
}

// Makes a main without a GUI application, so the tests need no display. The .moc include is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliSchema)
#include "tst_clischema.moc"
