/*
 * Runs the forms' writers against devices in memory and checks the exact bytes, the error raised
 * when the device refuses a write, and the progress calls. Fill makes rows whose values follow
 * from the row number, and Dump looks a form up by name and returns what it wrote. Two tests go
 * further: one feeds the SQL script to the sqlite3 shell and reads the texts back, the other
 * compares the table with CSV, row by row, over a very long float column.
 */
#include "../FieldSetup.h"
#include "OneCellEach.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "formats/Dump.h"
#include "formats/FileForm.h"
#include "formats/Progress.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A device that takes `room` bytes and refuses the rest, as a full disk does.
class TFullDevice final : public QIODevice
{
public:
    // The device opens itself because QIODevice::write refuses a closed device before writeData is
    // ever reached.
    explicit TFullDevice(qint64 room) : FRoom(room) { open(QIODevice::WriteOnly); }
    QByteArray Written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write is taken whole or not at all. With room for 10, a write of 8 is kept, and a
    // following write of 3 returns -1 and leaves the 8 bytes as they were. The error text has to
    // be set before returning, since the writer's exception is expected to carry it.
    qint64 writeData(const char* data, qint64 size) override
    {
        if (Written.size() + size > FRoom) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        Written.append(data, size);
        return size;
    }

private:
    qint64 FRoom;
};

// What a writer told its sink, in order.
class TRecordedProgress final : public TProgressSink
{
public:
    // Holds the Begin and End calls only; Advance goes into the two counters below, so a long run
    // does not swell the list.
    QStringList Calls;
    std::uint64_t Last = 0;
    int Advances = 0;
    void Begin(const QString& label, std::uint64_t total) override
    {
        Calls << QStringLiteral("begin %1 %2").arg(label).arg(total);
    }
    void Advance(std::uint64_t done) override
    {
        ++Advances;
        Last = done;
    }
    void End() override { Calls << QStringLiteral("end"); }
};

void Fill(TClientDataSet& dataSet, int rows)
{
    CreateOpen(dataSet, {{QStringLiteral("Id"), ftInteger},
                         {QStringLiteral("Name"), ftString, 10},
                         {QStringLiteral("Price"), ftBCD, 2},
                         {QStringLiteral("R"), ftFloat}});
    // Row 1, for example, is 1, "n1", 0.25 (25 at scale 2) and 0.25 (1 / 4.0). Quarters are exact
    // in binary, so the float texts are short and predictable.
    for (int i = 0; i < rows; ++i)
        dataSet.AppendRecord({i, QStringLiteral("n%1").arg(i), TDecimal(i * 25, 2), i / 4.0});
}

// The dataset in the form of this name.
QByteArray Dump(TClientDataSet& dataSet, const char* form, TProgressSink* progress = nullptr)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const TOneCellEach cells;
    FileFormNamed(QString::fromLatin1(form))->Write(dataSet, buffer, {QStringLiteral("t"), 0, &cells, progress});
    return bytes;
}

} // namespace

// The forms' writers on a device, with no terminal.
class TestFormatWriters : public QObject
{
    Q_OBJECT

private slots:
    void everyFormWritesToADevice();
    void refusedWriteRaises_data();
    void refusedWriteRaises();
    void progressCountsRows();
    void sqlKeepsCarriageReturnsThroughTheShell();
    void tableShowsEveryFloatAsCsvDoes();
};

void TestFormatWriters::everyFormWritesToADevice()
{
    TClientDataSet dataSet;
    Fill(dataSet, 2);
    QCOMPARE(Dump(dataSet, "csv"), QByteArray("Id,Name,Price,R\n0,n0,0.00,0\n1,n1,0.25,0.25\n"));
    QCOMPARE(Dump(dataSet, "schema"),
             QByteArray("// name,TYPE,size\nId,INTEGER,0\nName,STRING,10\nPrice,BCD,2\nR,FLOAT,0\n"));
    // Row 0 holds the float 0, which CSV writes as 0 but SQL as 0.0, a literal that SQLite reads
    // as a real and not as an integer.
    QCOMPARE(Dump(dataSet, "sql"),
             QByteArray("BEGIN TRANSACTION;\nCREATE TABLE \"t\" (\"Id\" INTEGER, \"Name\" TEXT, \"Price\" NUMERIC, "
                        "\"R\" REAL);\nINSERT INTO \"t\" VALUES (0,'n0',0.00,0.0);\n"
                        "INSERT INTO \"t\" VALUES (1,'n1',0.25,0.25);\nCOMMIT;\n"));
    // A column is as wide as the longest of its name, type and values: Id takes 7 from "INTEGER",
    // R takes 5 from "FLOAT". Numbers and their headings stand to the right, texts to the left.
    QCOMPARE(Dump(dataSet, "table"), QByteArray("     Id  Name         Price      R\n"
                                                         "INTEGER  STRING(10)  BCD(2)  FLOAT\n"
                                                         "-------  ----------  ------  -----\n"
                                                         "      0  n0            0.00      0\n"
                                                         "      1  n1            0.25   0.25\n"
                                                         "(2 rows)\n"));

    TClientDataSet empty;
    // With no rows the three heading lines and the count must still appear.
    Fill(empty, 0);
    QCOMPARE(Dump(empty, "table"), QByteArray("     Id  Name         Price      R\n"
                                                       "INTEGER  STRING(10)  BCD(2)  FLOAT\n"
                                                       "-------  ----------  ------  -----\n"
                                                       "(0 rows)\n"));
}

// A full disk part way: the writer raises with the device's reason rather than
// stopping short in silence.
void TestFormatWriters::refusedWriteRaises_data()
{
    QTest::addColumn<QString>("form");
    // Only forms that can write to a device get a row; the others have no stream to refuse.
    for (const TFileForm* form : FileForms())
        if (form->Streams())
            QTest::newRow(qPrintable(form->Name())) << form->Name();
}

void TestFormatWriters::refusedWriteRaises()
{
    QFETCH(QString, form);
    TClientDataSet dataSet;
    // The schema lists fields, not rows, so it needs none: its first line alone is longer than the
    // 10 bytes of room. The other forms get 5000 rows, far more output than the device takes.
    Fill(dataSet, form == QLatin1String("schema") ? 0 : 5000);
    TFullDevice full(10);
    const TOneCellEach cells;
    try {
        FileFormNamed(form)->Write(dataSet, full, {QStringLiteral("t"), 0, &cells, nullptr});
        QFAIL("a refused write passed");
    } catch (const EWriteError& e) {
        // The exception's type is not enough: its message must repeat the text that TFullDevice
        // set.
        QVERIFY2(e.Message().contains(QStringLiteral("No space left on device")), qPrintable(e.Message()));
    }
}

void TestFormatWriters::progressCountsRows()
{
    TClientDataSet dataSet;
    Fill(dataSet, 300);
    TRecordedProgress progress;
    Dump(dataSet, "csv", &progress);
    QCOMPARE(progress.Calls, (QStringList{"begin writing rows 300", "end"}));
    // One call for each of the 300 rows, yet the last number is 299: the writer reports rows
    // counted from 0, not the total finished.
    QCOMPARE(progress.Advances, 300);
    QCOMPARE(progress.Last, 299u);
}

// The sqlite3 shell drops a CR before each LF it reads, even inside a quoted
// text: the script must reach the database with every CR, through the real shell.
void TestFormatWriters::sqlKeepsCarriageReturnsThroughTheShell()
{
    // The cases cover a CR before an LF, alone, in mid-text, in a run of pairs, among quotes, and
    // on both sides of a U+0000.
    const QStringList texts{QStringLiteral("a\r\nb"), QStringLiteral("\r"), QStringLiteral("x\ry\r\n"),
                            QStringLiteral("\r\n\r\n"), QStringLiteral("it's\r\n'q'"),
                            QString(QStringLiteral("z\r\n")) + QChar(0) + QStringLiteral("\r\n")};
    TClientDataSet dataSet;
    CreateOpen(dataSet, {{QStringLiteral("Name"), ftString, 20}, {QStringLiteral("Note"), ftMemo}});
    for (const QString& text : texts)
        dataSet.AppendRecord({text, text});
    const QByteArray script = Dump(dataSet, "sql");
    // With no raw CR in the script, the shell has none to drop; the texts' own CRs must be
    // expressed in another way.
    QVERIFY(!script.contains('\r'));

    const QString exe = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (exe.isEmpty())
        QFAIL("sqlite3 is missing: scripts/deps installs it");
    QTemporaryDir dir;
    QProcess shell;
    shell.start(exe, {QStringLiteral("-batch"), dir.filePath(QStringLiteral("t.db")), QStringLiteral("-separator"),
                      QStringLiteral("|")});
    // hex() keeps line ends, separators and U+0000 in the values from disturbing the shell's
    // output, and typeof() shows that the memo arrived as text and not as a blob. Ordering by
    // rowid keeps the order of insertion.
    shell.write(script + "SELECT hex(\"Name\"), hex(\"Note\"), typeof(\"Note\") FROM \"t\" ORDER BY rowid;\n");
    // The shell reads until its input ends; without this it would wait for more and the next line
    // would time out.
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QByteArray expected;
    for (const QString& text : texts) {
        // SQLite's hex() gives capitals and toHex() small letters, hence toUpper(). The text "\r"
        // is expected as 0D|0D|text.
        const QByteArray hex = text.toUtf8().toHex().toUpper();
        expected += hex + '|' + hex + "|text\n";
    }
    QCOMPARE(shell.readAllStandardOutput(), expected);
}

// The table writes a float column's texts once while it measures them, up to
// a bound: past it, and across nulls, every row still shows its own value.
void TestFormatWriters::tableShowsEveryFloatAsCsvDoes()
{
    TClientDataSet dataSet;
    CreateOpen(dataSet, {{QStringLiteral("R"), ftFloat}});
    // About 771,000 of these rows are not null, at some 23 characters each, which makes nearly
    // 17.7 million bytes and so passes the bound checked at the end. Fewer rows or shorter values
    // could fall below it.
    const int rows = 900000;
    for (int i = 0; i < rows; ++i) {
        if (i % 7 == 3)
            dataSet.AppendRecord({std::monostate{}});
        else
            dataSet.AppendRecord({-1.2345678901234567e-50 * (1 + i * 0x1p-40)});
    }
    const QList<QByteArray> csv = Dump(dataSet, "csv").split('\n');
    const QList<QByteArray> table = Dump(dataSet, "table").split('\n');
    // A header line, the rows and an empty last part; three header lines and a count in the table.
    QCOMPARE(csv.size(), rows + 2);
    QCOMPARE(table.size(), rows + 5);
    qsizetype bytes = 0;
    for (int i = 0; i < rows; ++i) {
        // Row i is line i + 3 of the table, after names, types and dashes, but line i + 1 of the
        // CSV. Trimming removes the padding, so a null's blank cell becomes empty.
        const QByteArray shown = table[i + 3].trimmed();
        // CSV writes a lone null as "".
        const QByteArray written = csv[i + 1] == "\"\"" ? QByteArray() : csv[i + 1];
        if (shown != written)
            QFAIL(qPrintable(QStringLiteral("row %1: '%2' in the table, '%3' in CSV")
                                 .arg(i)
                                 .arg(QString::fromLatin1(shown), QString::fromLatin1(written))));
        bytes += shown.size();
    }
    // More than the 16 MiB of texts the table keeps.
    QVERIFY(bytes > 16 * 1024 * 1024);
}

QTEST_GUILESS_MAIN(TestFormatWriters)
#include "tst_formatwriters.moc"
