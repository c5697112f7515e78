#include "CliFixture.h"

#include "../FieldSetup.h"
#include "cli/Progress.h"
#include "dataset/ClientDataSet.h"

#include <QProcess>

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What a terminal of `width` columns shows after these bytes: carriage
// return, line feed, erase to the end of the line ("\033[K"), and characters
// of one cell each that wrap onto a new line past the last column.
struct TScreen
{
    explicit TScreen(int width) : Width(width) {}

    void Feed(const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\r') {
                Column = 0;
            } else if (c == u'\n') {
                NewLine();
            } else if (c == u'\033') {
                QVERIFY2(text.mid(i, 3) == QStringLiteral("\033[K"), qPrintable(text.mid(i, 8)));
                Lines[Row].truncate(Column);
                i += 2;
            } else {
                if (Column == Width) {
                    Wrapped = true;
                    NewLine();
                }
                QString& line = Lines[Row];
                if (line.size() <= Column)
                    line.resize(Column + 1, u' ');
                line[Column++] = c;
                Drawn += c;
            }
        }
    }
    // The lines with something on them.
    QStringList Shown() const
    {
        QStringList shown;
        for (const QString& line : Lines) {
            if (!line.trimmed().isEmpty())
                shown << line;
        }
        return shown;
    }

    int Width;
    QStringList Lines{QString()};
    int Row = 0;
    int Column = 0;
    bool Wrapped = false;
    QString Drawn; // every character ever drawn

private:
    void NewLine()
    {
        ++Row;
        Column = 0;
        if (Row == Lines.size())
            Lines << QString();
    }
};

// A console whose stderr is a terminal of `width` columns; bars without delay.
TConsole TerminalConsole(std::ostream& out, std::ostream& err, int width, bool terminal = true)
{
    TConsole console{out, err, terminal};
    console.ErrWidth = [width] { return width; };
    console.ProgressDelayMs = 0;
    return console;
}

// The real program under a pseudo-terminal of `width` columns, as typed at a
// prompt (standard output to the terminal too unless `outFile` is given);
// everything the terminal received.
QByteArray RunOnTerminal(const QString& folder, const QStringList& args, int width, const QString& outFile = {})
{
    const QByteArray dir = folder.toLocal8Bit();
    std::vector<QByteArray> bytes{QByteArray(STRUCTA_CLI)};
    for (const QString& arg : args)
        bytes.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray out = outFile.toLocal8Bit();

    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(width);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        qFatal("forkpty failed");
    if (pid == 0) {
        if (::chdir(dir.constData()) != 0)
            ::_exit(126);
        if (!out.isEmpty()) {
            const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
        }
        ::setenv("STRUCTA_PROGRESS_DELAY", "0", 1);
        ::unsetenv("COLUMNS");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has ended
        received.append(buffer, got);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("structa-cli failed on the terminal: %s", received.constData());
    return received;
}

// A CSV of this many rows for Id INTEGER, Name STRING(20).
QByteArray RowsCsv(int rows)
{
    QByteArray csv("Id,Name\n");
    for (int r = 0; r < rows; ++r)
        csv += QByteArray::number(r) + ",name " + QByteArray::number(r % 97) + '\n';
    return csv;
}

} // namespace

// The progress bar: one line in the terminal's width, erased when done, only on a terminal.
class TestCliTerminal : public QObject
{
    Q_OBJECT

private slots:
    void barFitsTheWidthAndIsErased_data();
    void barFitsTheWidthAndIsErased();
    void nothingWhenStderrIsNoTerminal();
    void createRowsShowsABarOnATerminal();
    void dumpBarFitsANarrowTerminal();
};

void TestCliTerminal::barFitsTheWidthAndIsErased_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("label"); // whether the label still fits beside a bar
    QTest::newRow("80 columns") << 80 << true;
    QTest::newRow("40 columns") << 40 << true;
    QTest::newRow("20 columns") << 20 << false;
    QTest::newRow("8 columns") << 8 << false;
    QTest::newRow("200 columns") << 200 << true;
}

void TestCliTerminal::barFitsTheWidthAndIsErased()
{
    QFETCH(int, width);
    QFETCH(bool, label);
    std::ostringstream out, err;
    TConsole console = TerminalConsole(out, err, width);
    TScreen screen(width);
    {
        TConsoleProgress progress(console);
        progress.Begin(QStringLiteral("reading rows"), 1000);
        for (std::uint64_t done : {0, 400, 1000}) {
            progress.Advance(done);
            screen.Feed(QString::fromStdString(err.str()));
            err.str({});
            // The bar is one line, redrawn where it is, never longer than the terminal.
            QCOMPARE(screen.Row, 0);
            QVERIFY(!screen.Wrapped);
            QVERIFY2(screen.Lines[0].size() < width, qPrintable(screen.Lines[0]));
            QVERIFY2(screen.Lines[0].endsWith(QStringLiteral("%1%").arg(done / 10, 3)), qPrintable(screen.Lines[0]));
            QCOMPARE(screen.Lines[0].startsWith(QStringLiteral("reading rows [")), label);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        if (width >= 40)
            QVERIFY2(screen.Lines[0].contains(QString(width / 3, u'#')), qPrintable(screen.Lines[0]));
        progress.End();
    }
    screen.Feed(QString::fromStdString(err.str()));
    QCOMPARE(screen.Shown(), QStringList());
    QVERIFY(out.str().empty());
}

void TestCliTerminal::nothingWhenStderrIsNoTerminal()
{
    std::ostringstream out, err;
    TConsole console = TerminalConsole(out, err, 80, false);
    {
        TConsoleProgress progress(console);
        progress.Begin(QStringLiteral("reading rows"), 10);
        progress.Advance(5);
        progress.End();
        TBusyNote note(console, QStringLiteral("writing x"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QCOMPARE(err.str(), std::string());

    // The real program with stderr a pipe: its one summary line, no bar.
    TCliFiles files;
    files.Write("s.schema", "Id,INTEGER,0\nName,STRING,20\n");
    files.Write("r.csv", RowsCsv(20000));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STRUCTA_PROGRESS_DELAY"), QStringLiteral("0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(STRUCTA_CLI),
                  {"create", files.Path("s.schema"), "-o", files.Path("t.cds"), "--rows", files.Path("r.csv")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray("20000 rows, 2 fields -> " + files.Path("t.cds").toUtf8() + '\n'));
}

// As typed at a prompt: standard output and standard error on one terminal.
void TestCliTerminal::createRowsShowsABarOnATerminal()
{
    TCliFiles files;
    files.Write("s.schema", "Id,INTEGER,0\nName,STRING,20\n");
    files.Write("r.csv", RowsCsv(200000));
    TScreen screen(40);
    screen.Feed(QString::fromUtf8(
        RunOnTerminal(files.Path("."), {"create", "s.schema", "-o", "t.cds", "--rows", "r.csv"}, 40)));
    QVERIFY2(screen.Drawn.contains(QStringLiteral("reading rows [#")), qPrintable(screen.Drawn));
    QVERIFY(!screen.Wrapped);
    // Nothing of the bar is left: only the summary.
    QCOMPARE(screen.Shown(), QStringList{"200000 rows, 2 fields -> t.cds"});
}

// The rows written to a file, the bar on a 40-column terminal.
void TestCliTerminal::dumpBarFitsANarrowTerminal()
{
    TCliFiles files;
    TClientDataSet dataSet;
    CreateOpen(dataSet, {{"Id", ftInteger}, {"Name", ftString, 20}});
    for (int r = 0; r < 200000; ++r)
        dataSet.AppendRecord({r, QStringLiteral("name %1").arg(r % 97)});
    dataSet.SaveToFile(files.Path("t.cds"), TDataPacketFormat::Binary);
    for (const char* form : {"csv", "table", "sql"}) {
        TScreen screen(40);
        screen.Feed(QString::fromUtf8(
            RunOnTerminal(files.Path("."), {"dump", "t.cds", "--as", form}, 40, files.Path("out.txt"))));
        QVERIFY2(screen.Drawn.contains(QStringLiteral("writing rows [")), form);
        QVERIFY2(!screen.Wrapped, form);
        QCOMPARE(screen.Shown(), QStringList());
        QVERIFY(files.Read("out.txt").size() > 200000);
    }
    // A table on the terminal itself: no bar breaks into its lines.
    TScreen table(40);
    table.Feed(QString::fromUtf8(RunOnTerminal(files.Path("."), {"dump", "t.cds"}, 40)));
    QVERIFY2(!table.Drawn.contains(QStringLiteral("writing rows")), qPrintable(table.Drawn.left(200)));
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cliterminal.moc"
