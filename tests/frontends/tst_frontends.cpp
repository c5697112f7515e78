/*
 * Runs one schema file through the window and through the command line and holds both to the same
 * verdict. A data row names the file and what either side is expected to say. RunTheWindow loads
 * the file into a real form and clicks its create button, RunTheCli calls check and then create,
 * and both boil the outcome down to a report. The test compares the reports with the row, then
 * with one another: whether a dataset came about, its fields, and the names complained of. The
 * global MainFrm is set for the length of a window run, and main makes the TApplication first.
 */
#include "tests/cli/CliFixture.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "tests/ui/ModalScript.h"
#include "ui/Application.h"
#include "ui/MainCode.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sstream>

namespace {

// Fields stays empty when no dataset is open after the click, and the test takes an empty list to
// mean that none was made.
struct TWindowReport
{
    QStringList Notices; // the names the notices quote
    QStringList Errors;
    std::vector<TField> Fields; // when the dataset was created
};

// The codes start at -1, which matches neither expected code of check (0 or 1) and does not count
// as success for create.
struct TCliReport
{
    int CheckCode = -1;
    QStringList CheckLines; // stderr of check, the file's path shown as F
    int CreateCode = -1;
    QStringList CreateLines;
    std::vector<TField> Fields; // of the packet create wrote
};

// Puts F in place of the path, so the expected lines do not depend on where the sources or the
// temporary directory lie. Skipping empty parts drops the piece after the last line end, so
// silence gives an empty list.
QStringList Lines(const std::ostringstream& stream, const QString& path)
{
    QString text = QString::fromStdString(stream.str());
    text.replace(path, QStringLiteral("F"));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

int Cli(const QStringList& args, std::ostringstream& out, std::ostringstream& err)
{
    TConsole console{out, err, false, 0};
    return RunCliOn(console, args);
}

TCliReport RunTheCli(const QString& schema, const QTemporaryDir& dir)
{
    TCliReport report;
    {
        // The inner scope gives check its own streams; create gets fresh ones below, so the two
        // reports do not run together.
        std::ostringstream out, err;
        report.CheckCode = Cli({"check", schema}, out, err);
        report.CheckLines = Lines(err, schema);
    }
    const QString packet = dir.filePath(QStringLiteral("made.cds"));
    // QFile::exists below decides whether create wrote a packet, so one left in the directory
    // would pass for its result.
    QFile::remove(packet);
    std::ostringstream out, err;
    report.CreateCode = Cli({"create", schema, "-o", packet, "-q"}, out, err);
    report.CreateLines = Lines(err, schema);
    if (QFile::exists(packet)) {
        // Read back from disk, so the fields are what the packet really holds.
        TClientDataSet loaded;
        loaded.LoadFromFile(packet);
        for (int i = 0; i < loaded.FieldCount(); ++i)
            report.Fields.push_back(loaded.Fields(i));
    }
    return report;
}

// Returns a value, so QVERIFY, which leaves a function with a bare return, cannot be used here; a
// broken setup ends the program through qFatal.
TWindowReport RunTheWindow(const QString& schema)
{
    TMainFrm form;
    MainFrm = &form;
    form.SetLinePauseMs(0);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the window never showed");
    TWindowReport report;
    {
        // This script has no answers queued. Anything it has seen by the end of the load is
        // unexpected, since the problems under test are to come up at the click.
        TModalScript script;
        form.StartWithFile(schema);
        if (!script.Seen().isEmpty())
            qFatal("the schema file did not load");
    }
    TModalScript script;
    // The presses are queued before the click, because a modal box holds the click up until it is
    // answered. Ten is more than a row's notices and error together; the greatest number expected
    // is two.
    for (int i = 0; i < 10; ++i)
        script.Then(PressOk);
    QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
    const QString noticeStart = QStringLiteral("Exception on field ");
    // "Exception on field Age" is cut to "Age". A notice with another start gets a question mark
    // in front, so it cannot pass for an expected name and shows up whole in the failure.
    for (const QString& notice : script.Texts(QStringLiteral("notice")))
        report.Notices << (notice.startsWith(noticeStart) ? notice.mid(noticeStart.size()) : u'?' + notice);
    report.Errors = script.Texts(QStringLiteral("error"));
    if (form.ClientDataSet1->Active()) {
        for (int i = 0; i < form.ClientDataSet1->FieldCount(); ++i)
            report.Fields.push_back(form.ClientDataSet1->Fields(i));
    }
    // MainFrm points at the local form, so it is cleared before the form goes out of scope.
    MainFrm = nullptr;
    return report;
}

// The name written on a line of the file (1-based, comments counted).
QString NameOnLine(const QString& schema, int line)
{
    QFile file(schema);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Blank and comment lines stay in the list, which keeps its positions in step with the line
    // numbers the CLI prints.
    const QList<QByteArray> lines = file.readAll().split('\n');
    return line >= 1 && line <= lines.size() ? QString::fromUtf8(lines[line - 1].split(',').first()) : QString();
}

// Joins five properties of each field into one text, so that one QCOMPARE covers the whole list,
// order included, and prints both sides when they differ.
QString Describe(const std::vector<TField>& fields)
{
    QStringList parts;
    for (const TField& f : fields)
        parts << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(f.FieldName, FieldTypeName(f.DataType))
                     .arg(f.Size)
                     .arg(f.Precision)
                     .arg(f.FixedChar);
    return parts.join(QStringLiteral("; "));
}

} // namespace

class TestFrontEnds : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this after each data row, so a cursor the window left set fails the row that
    // caused it.
    void cleanup() { QCOMPARE(QApplication::overrideCursor(), nullptr); }

    void bothReportTheSameSchemaAlike_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("notices");     // the window's, by field name
        QTest::addColumn<QStringList>("windowError"); // the window's error box
        QTest::addColumn<QStringList>("cliLines");    // check's report

        const QStringList none;
        QTest::newRow("clean") << "tests/ui/data/clean.schema" << none << none << none;
        QTest::newRow("mixed line ends") << "tests/schema/data/mixed_line_ends.schema" << none << none << none;
        QTest::newRow("UTF-16 BE") << "tests/schema/data/utf16be_bom.schema" << none << none << none;
        QTest::newRow("UTF-16 LE") << "tests/schema/data/utf16le_bom.schema" << none << none << none;
        QTest::newRow("UTF-8 mark") << "tests/schema/data/utf8_bom.schema" << none << none << none;
        // A warning does not stop creation: no error box is expected, so create has to return 0
        // and both sides have to make the dataset, while check still returns 1.
        QTest::newRow("fixed-size type with a size")
            << "tests/ui/data/fixedsize.schema" << QStringList{"Age"} << none
            << QStringList{"F:2: warning: invalid size 4 for type INTEGER (INTEGER takes size 0)"};
        QTest::newRow("two of them") << "tests/ui/data/fixedsize2.schema" << QStringList{"Age", "Born"} << none
                                     << QStringList{"F:1: warning: invalid size 2 for type SMALLINT (SMALLINT takes size 0)",
                                                    "F:3: warning: invalid size 8 for type DATETIME (DATETIME takes size 0)"};
        // The window's error names the generated definition the refused name left behind.
        QTest::newRow("duplicate") << "tests/ui/data/duplicate.schema" << QStringList{"NAME"}
                                   << QStringList{"Field 'Field1' has an unknown data type."}
                                   << QStringList{"F:3: error: duplicate field name 'NAME' (first on line 1)"};
        // Here the notice is followed by an error box, so neither side may make a dataset.
        QTest::newRow("refused scale") << "tests/ui/data/rejectedsize.schema" << QStringList{"Price"}
                                       << QStringList{"Invalid field size."}
                                       << QStringList{"F:1: error: invalid size 40 for type BCD (BCD takes sizes 0 to 32); "
                                                      "no dataset can be created with it"};
        QTest::newRow("size not a number") << "tests/ui/data/badsize.schema" << none
                                           << QStringList{"'x' is not a valid integer value."}
                                           << QStringList{"F:2: error: size: 'x' is not a valid integer value"};
        QTest::newRow("zero byte") << "tests/schema/data/zero_byte.schema" << none
                                   << QStringList{"'ST' is not a valid integer value."}
                                   << QStringList{"F:2: error: size: 'ST' is not a valid integer value"};
        QTest::newRow("long name") << "tests/ui/data/longname.schema" << none
                                   << QStringList{"Fieldname ThisFieldNameIsMuchTooLongToBeKept exceeds 31 chars."}
                                   << QStringList{"F:2: error: Fieldname ThisFieldNameIsMuchTooLongToBeKept exceeds 31 "
                                                  "chars"};
        QTest::newRow("no fields") << "tests/ui/data/nofields.schema" << none
                                   << QStringList{"No fields defined.  Cannot create dataset."}
                                   << QStringList{"F: error: cannot create the dataset: No fields defined.  Cannot "
                                                  "create dataset"};
        // Written here: the window's dataset has a name to put in front, the CLI's none.
        QTest::newRow("no name") << "nameless" << none << QStringList{"ClientDataSet1: Field name missing."}
                                 << QStringList{"F:2: error: Field name missing"};
    }
    void bothReportTheSameSchemaAlike()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, windowError);
        QFETCH(QStringList, cliLines);
        // Fresh for each row; it holds the packet and, for one row, the schema itself, so it has
        // to outlive both runs.
        QTemporaryDir dir;
        QString schema = QStringLiteral(STRUCTA_SOURCE_DIR "/") + file;
        if (file == QLatin1String("nameless")) {
            schema = dir.filePath(QStringLiteral("nameless.schema"));
            // The destructor flushes and closes the file at the end of this block, before either
            // front end opens it.
            QFile out(schema);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("Id,INTEGER,0\n,STRING,5\n");
        }
        QVERIFY2(QFile::exists(schema), qPrintable(schema));

        const TWindowReport window = RunTheWindow(schema);
        const TCliReport cli = RunTheCli(schema, dir);

        QCOMPARE(window.Notices, notices);
        QCOMPARE(window.Errors, windowError);
        QCOMPARE(cli.CheckLines, cliLines);
        QCOMPARE(cli.CheckCode, cliLines.isEmpty() ? 0 : 1);

        // Both make the dataset, or neither; when both do, the very same fields.
        const bool windowMade = !window.Fields.empty();
        // Notices alone leave the dataset made; an error box means there is none.
        QCOMPARE(windowMade, window.Errors.isEmpty());
        QCOMPARE(cli.CreateCode == 0, windowMade);
        QCOMPARE(Describe(cli.Fields), Describe(window.Fields));

        // Each notice of the window is a problem create reports at the line of that name.
        QStringList noticedByCli;
        for (const QString& line : cli.CreateLines) {
            // The search starts behind "F:". In "F:3: error: ..." it finds the colon at 3, and
            // mid(2, 1) is "3".
            const qsizetype colon = line.indexOf(u':', 2);
            if (line.contains(QLatin1String("duplicate field name")) || line.contains(QLatin1String("invalid size")))
                noticedByCli << NameOnLine(schema, line.mid(2, colon - 2).toInt());
        }
        // The order counts too: the window has to raise its notices in the order of the CLI's
        // lines.
        QCOMPARE(noticedByCli, window.Notices);
        // create says what check says, in the same words.
        QCOMPARE(cli.CreateLines, cli.CheckLines);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestFrontEnds test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frontends.moc"
