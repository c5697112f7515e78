/*
 * Saves datasets to files in a temporary folder made anew for each test run, and compares the file
 * with what SaveToStream gives for the same dataset. Failures are staged by TFaultySteps, which
 * stands between the save and the disk: it notes each step, and at a chosen call changes the disk,
 * reports an error, or both. TrySave turns the outcome into plain values, and TrySaveUnderLimit
 * brings the same values back from a child process with a file size limit. The tests then check
 * the error raised, the dataset, and the folder down to hidden files, so a leftover temporary
 * shows.
 */
#include "PacketFixture.h"
#include "core/Errors.h"
#include "dataset/SaveFileSystem.h"
#include "engine/BinaryPacket.h"
#include "tests/FileSizeLimit.h"
#include "tests/XmlNameRule.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace PacketFixture;

namespace {

// The bytes a file should hold: the tests compare saved files with this, so file and stream must
// give one and the same packet.
QByteArray Packet(TClientDataSet& ds, TDataPacketFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ds.SaveToStream(buffer, format);
    return bytes;
}

// A file that cannot be opened yields a text no packet equals, so a missing file is not mistaken
// for an empty one.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Hidden entries are listed too, so that a temporary file left behind by a save makes the
// comparison fail. Sorted by name, to be compared with a fixed list.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

enum class TForm
{
    Binary,
    Xml,
    XmlUtf8
};

// Tells the form by the first bytes alone. The XML declaration has to match to the letter,
// including its quotes and the encoding name.
TForm FormOf(const QByteArray& bytes)
{
    // The length is passed, so exactly eight bytes of the signature are compared and no terminator
    // is looked for.
    if (bytes.startsWith(QByteArray(BinaryPacket::Signature, 8)))
        return TForm::Binary;
    if (bytes.startsWith("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"))
        return TForm::Xml;
    if (bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        return TForm::XmlUtf8;
    // Matches no enumerator, so a comparison with an expected form fails. An enum class has int
    // beneath it by default, which makes -1 a valid value.
    return TForm(-1);
}

// The smallest useful dataset; its packet is small enough to go out in a single write, on which
// the test of the step order relies.
std::unique_ptr<TClientDataSet> OneRow()
{
    auto ds = MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("Name"), ftString, 20}});
    ds->AppendRecord({std::int32_t{1}, QStringLiteral("Ann")});
    return ds;
}

using TStep = TSaveFileSystem::TStep;

// Every file and folder under `dir`, folders with a trailing '/'.
QStringList Tree(const QString& dir)
{
    QStringList tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        tree << QDir(dir).relativeFilePath(info.filePath()) + (info.isDir() ? QStringLiteral("/") : QString());
    }
    // QDirIterator promises no order. Sorted, a folder such as "data/" comes just before
    // "data/file.cds", as the expected lists have it.
    tree.sort();
    return tree;
}

// Save steps that note every call and, at the chosen call of one step, first
// change the disk under the save, then fail with `Error` or, when it is 0,
// take the real step on the changed disk.
class TFaultySteps final : public TSaveFileSystem
{
public:
    // Together with FaultCall this picks the one call that goes wrong: Write and 3 mean the third
    // write, with the first two done for real.
    TStep FaultStep = TStep::Open;
    int FaultCall = 0; // 1 for the first call of FaultStep; 0: never
    int Error = 0;
    // Runs once, at the chosen call and before the step itself; may be empty when the disk is to
    // stay as it is.
    std::function<void()> Before;
    // Every step asked for, in order, including the one made to fail.
    QList<TStep> Calls;
    QStringList Folders;

    // Each override asks Take first and goes on to the real step only when it returns true, so a
    // staged failure never touches the disk.
    bool Open(QSaveFile& file, QString& why) override
    {
        return Take(TStep::Open, why) && TSaveFileSystem::Open(file, why);
    }
    qint64 Write(QSaveFile& file, const char* data, qint64 size, QString& why) override
    {
        // Write reports a count of bytes, so failure is -1 here and not false.
        return Take(TStep::Write, why) ? TSaveFileSystem::Write(file, data, size, why) : -1;
    }
    bool Flush(QSaveFile& file, QString& why) override
    {
        return Take(TStep::Flush, why) && TSaveFileSystem::Flush(file, why);
    }
    bool Sync(QSaveFile& file, QString& why) override
    {
        return Take(TStep::Sync, why) && TSaveFileSystem::Sync(file, why);
    }
    bool Close(QSaveFile& file, QString& why) override
    {
        return Take(TStep::Close, why) && TSaveFileSystem::Close(file, why);
    }
    bool Commit(QSaveFile& file, QString& why) override
    {
        return Take(TStep::Commit, why) && TSaveFileSystem::Commit(file, why);
    }
    bool SyncFolder(const QString& folder, QString& why) override
    {
        // Noted before Take, so the folder is known even when its sync is made to fail.
        Folders << folder;
        return Take(TStep::SyncFolder, why) && TSaveFileSystem::SyncFolder(folder, why);
    }

private:
    // Returns true when the real step should go ahead. Otherwise `why` holds the system's text for
    // `Error`, the same text the tests expect at the end of the message.
    bool Take(TStep step, QString& why)
    {
        // Added before counting, so the first call counts as 1. That is also why a FaultCall of 0
        // never matches.
        Calls << step;
        if (step != FaultStep || Calls.count(step) != FaultCall)
            return true;
        if (Before)
            Before();
        // No error to fake: the real step now meets whatever Before did to the disk and must fail,
        // or not, by itself.
        if (Error == 0)
            return true;
        why = qt_error_string(Error);
        return false;
    }
};

// What a failed save must leave as it was: fields and rows (the packet), the
// number of rows, the current row and the state.
QByteArray Snapshot(TClientDataSet& ds)
{
    // The packet enters as a hash, which keeps the snapshot short enough to send from the child
    // process and to read in a failure message.
    return QByteArray::number(int(ds.State())) + ' ' + QByteArray::number(ds.RecNo()) + ' ' +
           QByteArray::number(ds.RowCount()) + ' ' +
           QCryptographicHash::hash(Packet(ds, TDataPacketFormat::Binary), QCryptographicHash::Sha256).toHex();
}

struct TOutcome
{
    // Stays empty when the save raised nothing.
    QString Error; // the class raised
    QString Message;
    QByteArray After; // Snapshot() after the save
};

// Calls SaveToFile and turns an exception into its class name and message, so that a child process
// can send them on. The general Exception is caught last: handlers are tried in order, and placed
// earlier it would take every class derived from it.
TOutcome TrySave(TClientDataSet& ds, const QString& path, TDataPacketFormat format, TSaveFileSystem& steps)
{
    TOutcome outcome;
    try {
        ds.SaveToFile(path, format, steps);
    } catch (const EFCreateError& e) {
        outcome = {QStringLiteral("EFCreateError"), e.Message(), {}};
    } catch (const EWriteError& e) {
        outcome = {QStringLiteral("EWriteError"), e.Message(), {}};
    } catch (const Exception& e) {
        outcome = {QStringLiteral("Exception"), e.Message(), {}};
    }
    // Taken whether or not the save failed, and after the handlers, so it shows the dataset as the
    // caller finds it.
    outcome.After = Snapshot(ds);
    return outcome;
}

// TrySave in a child process whose files may grow to `limit` bytes at most.
TOutcome TrySaveUnderLimit(TClientDataSet& ds, const QString& path, TDataPacketFormat format,
                           TSaveFileSystem& steps, int limit)
{
    // The lambda runs in the child, on the child's copies of `ds` and `steps`. What they go
    // through there is not seen by the parent, so the snapshot has to travel back with the error,
    // while the noted calls stay behind.
    const std::optional<QByteArray> sent = RunUnderFileSizeLimit(rlim_t(limit), [&] {
        const TOutcome outcome = TrySave(ds, path, format, steps);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << outcome.Error << outcome.Message << outcome.After;
        return bytes;
    });
    // Stays in place when the child sends nothing back, and then matches no expected error class.
    TOutcome outcome{QStringLiteral("child failed"), {}, {}};
    if (sent) {
        // Reads the three values in the order they were written; a QDataStream carries no names to
        // put a mismatch right.
        QDataStream in(*sent);
        in >> outcome.Error >> outcome.Message >> outcome.After;
    }
    return outcome;
}

// How the disk is changed under a save.
enum class TDisk
{
    Unchanged,
    FolderMoved,    // the target's folder renamed away, old file and all
    TargetIsFolder, // the target removed and a folder made in its place
};

// What a save reports.
enum class TReport
{
    CreateError, // EFCreateError, not created
    WriteError,  // EWriteError, not saved
    Unsynced,    // EWriteError, saved but the folder was not synced
};

// What is at the target's place afterwards.
enum class TTarget
{
    Old,
    New,
    Folder
};

// One way a save can fail. The file is data/file.cds under the test's folder.
struct TFault
{
    // The rows name these fields with designated initializers, which must follow the order of
    // declaration; moving a field here can break rows below.
    TStep Step = TStep::Open;
    int Call = 1; // 0: no step fails
    int Error = 0; // 0: the real step meets the changed disk
    TDisk Disk = TDisk::Unchanged;
    int Limit = 0; // a file size limit (bytes) on the process, as on a full disk
    bool Large = true;
    TDataPacketFormat Format = TDataPacketFormat::Binary;
    TReport Report = TReport::WriteError;
    // Needed when Error is 0 because the disk or the limit causes the failure, and the errno then
    // comes from the system.
    int Reason = 0; // the errno the message gives; Error when 0
    TTarget Target = TTarget::Old;
    // Where to look for the target afterwards, relative to the test's folder; it differs from the
    // saved path once the folder has been moved.
    QString Where = QStringLiteral("data/file.cds");
};

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template, which is only
// allowed from an enclosing scope.
Q_DECLARE_METATYPE(TForm)
Q_DECLARE_METATYPE(TFault)

class TestSaveToFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test run, once for each data row, so no
    // row sees the files of another.
    void init();
    void cleanup();

    void eachFormatWritesItsPacket_data();
    void eachFormatWritesItsPacket();
    void xmlExtensionChoosesTheForm_data();
    void xmlExtensionChoosesTheForm();
    void nameIsUsedAsTypedWithoutExtension();
    void cannotCreateFile_data();
    void cannotCreateFile();
    void savingTwiceReplacesTheFile();
    void everyFailureKeepsTheOldFileAndTheDataset_data();
    void everyFailureKeepsTheOldFileAndTheDataset();
    void folderIsSyncedAfterTheRename_data();
    void folderIsSyncedAfterTheRename();
    void refusedPacketLeavesTheOldFile();
    void pendingChangedRowIsPosted();
    void untouchedInsertedRowIsDropped();
    void datasetStaysOpenOnTheSameRow();
    void closedDatasetIsRefused();
    void loadFromFileReadsEveryForm_data();
    void loadFromFileReadsEveryForm();
    void loadFromWhatIsNoFileIsRefused_data();
    void loadFromWhatIsNoFileIsRefused();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    // The working folder before the test; some tests move into the temporary folder to use
    // relative names.
    QString FOldCurrent;
    QString Path(const QString& name) const { return FDir->filePath(name); }
};

void TestSaveToFile::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FOldCurrent = QDir::currentPath();
}

void TestSaveToFile::cleanup()
{
    // Goes back before the folder is removed, so the process is not left standing in a folder that
    // is gone.
    QDir::setCurrent(FOldCurrent);
    FDir.reset();
}

void TestSaveToFile::eachFormatWritesItsPacket_data()
{
    QTest::addColumn<TDataPacketFormat>("format");
    QTest::addColumn<TForm>("form");
    QTest::newRow("binary") << TDataPacketFormat::Binary << TForm::Binary;
    QTest::newRow("XML") << TDataPacketFormat::Xml << TForm::Xml;
    QTest::newRow("XML UTF8") << TDataPacketFormat::XmlUtf8 << TForm::XmlUtf8;
}

void TestSaveToFile::eachFormatWritesItsPacket()
{
    QFETCH(TDataPacketFormat, format);
    QFETCH(TForm, form);
    const auto ds = MakeEveryType();
    const QString path = Path(QStringLiteral("out.cds"));
    ds->SaveToFile(path, format);
    const QByteArray bytes = FileBytes(path);
    QCOMPARE(FormOf(bytes), form);
    QCOMPARE(bytes, Packet(*ds, format));
    // The target is the one entry left, so whatever the save used on its way is gone.
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("out.cds")});
}

void TestSaveToFile::xmlExtensionChoosesTheForm_data()
{
    // Supplies the columns name, asked and written: the file name, the format passed in, and the
    // format the file must have.
    AddXmlNameRuleRows();
}

void TestSaveToFile::xmlExtensionChoosesTheForm()
{
    QFETCH(QString, name);
    QFETCH(TDataPacketFormat, asked);
    QFETCH(TDataPacketFormat, written);
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("dir.xml")));
    const auto ds = OneRow();
    ds->SaveToFile(Path(name), asked);
    // Where the name overrides the argument, `written` differs from `asked`; the file has to match
    // the packet of the former, byte for byte.
    QCOMPARE(FileBytes(Path(name)), Packet(*ds, written));
}

void TestSaveToFile::nameIsUsedAsTypedWithoutExtension()
{
    // The names below are relative, so the files land in the temporary folder only after this.
    QVERIFY(QDir::setCurrent(FDir->path()));
    const auto ds = OneRow();
    ds->SaveToFile(QStringLiteral("plain"), TDataPacketFormat::Binary);
    ds->SaveToFile(QStringLiteral("with blank.xml "), TDataPacketFormat::Binary);
    // The blank at the end of the second name must survive, and neither name may gain an
    // extension.
    QCOMPARE(Entries(FDir->path()),
             (QStringList{QStringLiteral("plain"), QStringLiteral("with blank.xml ")}));
    QCOMPARE(FormOf(FileBytes(Path(QStringLiteral("plain")))), TForm::Binary);
    // The extension is ".xml " with its blank: not XML.
    QCOMPARE(FormOf(FileBytes(Path(QStringLiteral("with blank.xml ")))), TForm::Binary);
}

// Each name is taken relative to the temporary folder, where the test first makes a folder, a
// plain file and a named pipe for the rows to run into.
void TestSaveToFile::cannotCreateFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty name") << QString();
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/a.cds");
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("a folder with slash") << QStringLiteral("folder/");
    QTest::newRow("under a file") << QStringLiteral("file/a.cds");
    QTest::newRow("a named pipe") << QStringLiteral("pipe");
}

void TestSaveToFile::cannotCreateFile()
{
    QFETCH(QString, name);
    QVERIFY(QDir::setCurrent(FDir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("folder")));
    QFile file(QStringLiteral("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(::mkfifo("pipe", 0600), 0);
    // Listed after the setup, so any difference later on comes from the save.
    const QStringList before = Entries(FDir->path());
    const auto ds = OneRow();
    try {
        ds->SaveToFile(name, TDataPacketFormat::Binary);
        QFAIL("the file was created");
    } catch (const EFCreateError& e) {
        // The name appears as it was typed, not as a full path; for the empty name the message
        // ends after the blank.
        QCOMPARE(e.Message(), QStringLiteral("Cannot create file ") + name);
    }
    QCOMPARE(Entries(FDir->path()), before);
    // The row with a slash points into this folder, so a temporary made inside it would show here
    // and not in the listing above.
    QVERIFY(Entries(FDir->filePath(QStringLiteral("folder"))).isEmpty());
    QVERIFY(ds->Active());
    // A save that renames a new file into place could replace the pipe; isFile would then be true.
    QVERIFY(!QFileInfo(QStringLiteral("pipe")).isFile());
}

void TestSaveToFile::savingTwiceReplacesTheFile()
{
    const QString path = Path(QStringLiteral("twice.cds"));
    const auto ds = OneRow();
    ds->SaveToFile(path, TDataPacketFormat::XmlUtf8);
    ds->AppendRecord({std::int32_t{2}, QStringLiteral("Bob")});
    ds->SaveToFile(path, TDataPacketFormat::Binary);
    // The first save was in another form, so an exact match shows that the whole file was replaced
    // and no old bytes follow the new ones.
    QCOMPARE(FileBytes(path), Packet(*ds, TDataPacketFormat::Binary));
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("twice.cds")});
}

void TestSaveToFile::everyFailureKeepsTheOldFileAndTheDataset_data()
{
    QTest::addColumn<TFault>("fault");
    // The large packet takes three writes of 256 KiB and more; the small one
    // goes in a single write.
    QTest::newRow("open refused") << TFault{.Step = TStep::Open, .Error = EACCES, .Report = TReport::CreateError};
    QTest::newRow("disk full, first write") << TFault{.Step = TStep::Write, .Error = ENOSPC};
    // Two writes have gone through by then, so a partly written new file exists and must vanish
    // without harm to the old one.
    QTest::newRow("disk full, third write") << TFault{.Step = TStep::Write, .Call = 3, .Error = ENOSPC};
    QTest::newRow("disk full, flush") << TFault{.Step = TStep::Flush, .Error = ENOSPC, .Large = false};
    // Call 0 leaves every step real; the limit of 65536 bytes stops the packet, which is over
    // 786432 bytes long. Error stays 0, so Reason has to give the expected errno.
    QTest::newRow("size limit while writing")
        << TFault{.Step = TStep::Open, .Call = 0, .Limit = 64 * 1024, .Reason = EFBIG};
    QTest::newRow("size limit while writing XML")
        << TFault{.Step = TStep::Open, .Call = 0, .Limit = 64 * 1024, .Format = TDataPacketFormat::Xml,
                  .Reason = EFBIG};
    QTest::newRow("size limit while writing XML UTF8")
        << TFault{.Step = TStep::Open, .Call = 0, .Limit = 64 * 1024, .Format = TDataPacketFormat::XmlUtf8,
                  .Reason = EFBIG};
    // The limit is far lower here because the small packet could fit under 64 KiB and the save
    // would succeed.
    QTest::newRow("size limit, small packet")
        << TFault{.Step = TStep::Open, .Call = 0, .Limit = 512, .Large = false, .Reason = EFBIG};
    QTest::newRow("fsync fails") << TFault{.Step = TStep::Sync, .Error = EIO};
    QTest::newRow("close fails after the fsync") << TFault{.Step = TStep::Close, .Error = EIO};
    QTest::newRow("rename fails") << TFault{.Step = TStep::Commit, .Error = EXDEV};
    // Moving the folder takes the old file with it, so the old bytes are looked for under the new
    // name, while the message still gives the path asked for.
    QTest::newRow("folder moved away before the rename")
        << TFault{.Step = TStep::Commit, .Disk = TDisk::FolderMoved, .Reason = ENOENT,
                  .Where = QStringLiteral("moved/file.cds")};
    QTest::newRow("target made a folder before the rename")
        << TFault{.Step = TStep::Commit, .Disk = TDisk::TargetIsFolder, .Reason = EISDIR,
                  .Target = TTarget::Folder};
    // By this step the rename is done: the new file is in place although the save reports an
    // error, which is why the report and the target differ from the rows above.
    QTest::newRow("folder sync fails")
        << TFault{.Step = TStep::SyncFolder, .Error = EIO, .Report = TReport::Unsynced, .Target = TTarget::New};
    QTest::newRow("folder moved away after the rename")
        << TFault{.Step = TStep::SyncFolder, .Disk = TDisk::FolderMoved, .Report = TReport::Unsynced,
                  .Reason = ENOENT, .Target = TTarget::New, .Where = QStringLiteral("moved/file.cds")};
}

// Puts a small old file in place, saves a different dataset over it under the given fault, then
// checks three things: the error and its text, the dataset, and the whole tree of the temporary
// folder.
void TestSaveToFile::everyFailureKeepsTheOldFileAndTheDataset()
{
    QFETCH(TFault, fault);
    QDir top(FDir->path());
    QVERIFY(top.mkdir(QStringLiteral("data")));
    const QString path = Path(QStringLiteral("data/file.cds"));
    // One row in XML, while the new packet holds many field types; the old and the new file cannot
    // be taken for each other.
    OneRow()->SaveToFile(path, TDataPacketFormat::Xml);
    const QByteArray old = FileBytes(path);

    const auto ds = MakeEveryType();
    // 300 rows with 4000 characters each make 1200000 characters, well over the 786432 bytes that
    // three writes of 256 KiB hold.
    if (fault.Large) {
        std::vector<TValue> row(16);
        row[13] = QString(4000, u'n');
        for (int i = 0; i < 300; ++i)
            ds->AppendRecord(row);
    }
    // Not the first row, so a save that reset the current row to 0 would change the snapshot.
    ds->SetRecNo(2);
    const QByteArray before = Snapshot(*ds);
    const QByteArray packet = Packet(*ds, fault.Format);
    // Guards the premise of the rows: if the packet size drifted, a fault set for the third write
    // might never come up.
    QVERIFY2(fault.Large ? packet.size() > 3 * 256 * 1024 : packet.size() < 256 * 1024,
             qPrintable(QString::number(packet.size())));

    TFaultySteps steps;
    steps.FaultStep = fault.Step;
    steps.FaultCall = fault.Call;
    steps.Error = fault.Error;
    if (fault.Disk == TDisk::FolderMoved) {
        // Runs inside the save, between two steps. A QVERIFY failing here records the failure but
        // returns from the lambda only, so the save continues.
        steps.Before = [&] { QVERIFY(top.rename(QStringLiteral("data"), QStringLiteral("moved"))); };
    } else if (fault.Disk == TDisk::TargetIsFolder) {
        steps.Before = [&] { QVERIFY(QFile::remove(path) && top.mkdir(QStringLiteral("data/file.cds"))); };
    }
    const TOutcome outcome = fault.Limit > 0 ? TrySaveUnderLimit(*ds, path, fault.Format, steps, fault.Limit)
                                             : TrySave(*ds, path, fault.Format, steps);
    // Makes sure the planned fault was reached. Under a limit the steps ran in the child, and the
    // parent's list of calls is empty, so the check cannot be made.
    QVERIFY(fault.Limit > 0 || fault.Call == 0 || steps.Calls.count(fault.Step) >= fault.Call);

    // Both sides turn the errno into text through the system, so the comparison holds in any
    // language the system uses.
    const QString reason = qt_error_string(fault.Reason != 0 ? fault.Reason : fault.Error);
    switch (fault.Report) {
    case TReport::CreateError:
        QCOMPARE(outcome.Error, QStringLiteral("EFCreateError"));
        QCOMPARE(outcome.Message, QStringLiteral("Cannot create file ") + path);
        break;
    case TReport::WriteError:
        QCOMPARE(outcome.Error, QStringLiteral("EWriteError"));
        QCOMPARE(outcome.Message, QStringLiteral("Cannot write file %1: %2").arg(path, reason));
        break;
    case TReport::Unsynced:
        QCOMPARE(outcome.Error, QStringLiteral("EWriteError"));
        QCOMPARE(outcome.Message, QStringLiteral("Saved file %1, but could not sync its folder: %2. "
                                                 "The new file may not survive a power cut")
                                      .arg(path, reason));
        break;
    }
    // Holds for Unsynced as well: the error after a completed rename must leave the dataset as
    // untouched as the others do.
    QCOMPARE(outcome.After, before);
    QVERIFY(ds->Active());

    // Nothing but the target in its folder: no temporary anywhere.
    const QString where = FDir->filePath(fault.Where);
    // "data/file.cds" gives "data/", the way Tree writes folders.
    const QString folder = QFileInfo(fault.Where).path() + u'/';
    switch (fault.Target) {
    case TTarget::Old:
        QCOMPARE(FileBytes(where), old);
        QCOMPARE(Tree(FDir->path()), (QStringList{folder, fault.Where}));
        break;
    case TTarget::New:
        // Compared with the packet made before the save, so the file is complete even though an
        // error was raised.
        QCOMPARE(FileBytes(where), packet);
        QCOMPARE(Tree(FDir->path()), (QStringList{folder, fault.Where}));
        break;
    case TTarget::Folder:
        // The target is now a folder, listed with a slash, and it must be empty: anything moved
        // into it would add an entry.
        QCOMPARE(Tree(FDir->path()), (QStringList{folder, fault.Where + u'/'}));
        break;
    }
}

void TestSaveToFile::folderIsSyncedAfterTheRename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("a file") << "here/a.cds"
                            << "here";
    // The rename replaces the file the link points to, in its own folder.
    QTest::newRow("a link to a file elsewhere") << "here/link.cds"
                                                << "there";
}

void TestSaveToFile::folderIsSyncedAfterTheRename()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    const QDir top(FDir->path());
    QVERIFY(top.mkdir(QStringLiteral("here")) && top.mkdir(QStringLiteral("there")));
    // The link's text is relative to the folder it lies in, so it leads to there/target.cds. That
    // file does not exist yet; the save through the link has to create it.
    QVERIFY(QFile::link(QStringLiteral("../there/target.cds"), Path(QStringLiteral("here/link.cds"))));
    // FaultCall is 0, so nothing is made to fail and the object only takes notes.
    TFaultySteps steps;
    OneRow()->SaveToFile(Path(name), TDataPacketFormat::Binary, steps);
    // The order is what protects the data: flushed bytes are synced before the rename makes them
    // visible, and the folder is synced last because the rename is a change to the folder. A
    // second write would also fail here.
    QCOMPARE(steps.Calls, (QList<TStep>{TStep::Open, TStep::Write, TStep::Flush, TStep::Sync, TStep::Close,
                                        TStep::Commit, TStep::SyncFolder}));
    QCOMPARE(steps.Folders, QStringList{Path(folder)});
}

void TestSaveToFile::refusedPacketLeavesTheOldFile()
{
    const QString path = Path(QStringLiteral("old.xml"));
    const auto ds = OneRow();
    ds->SaveToFile(path, TDataPacketFormat::Xml);
    const QByteArray old = FileBytes(path);
    // The control character 7 is not allowed in XML 1.0, even escaped. The first row is valid, so
    // the refusal comes from the second one.
    ds->AppendRecord({std::int32_t{2}, QStringLiteral("bell\x07")});
    QVERIFY_THROWS_EXCEPTION(EDBClient, ds->SaveToFile(path, TDataPacketFormat::Xml));
    QCOMPARE(FileBytes(path), old);
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("old.xml")});
}

void TestSaveToFile::pendingChangedRowIsPosted()
{
    const auto ds = OneRow();
    ds->Append();
    // A value set and not posted: the row is still pending when the save begins, and the save has
    // to post it first.
    ds->SetValue(0, std::int32_t{2});
    const QString path = Path(QStringLiteral("posted.cds"));
    ds->SaveToFile(path, TDataPacketFormat::Binary);
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(ds->RecordCount(), 2);
    TClientDataSet copy;
    copy.LoadFromFile(path);
    // Read back from the file, since a save that wrote first and posted after would pass the
    // checks above.
    QCOMPARE(copy.RecordCount(), 2);
    QCOMPARE(copy.Cell(1, 0), TValue(std::int32_t{2}));
}

void TestSaveToFile::untouchedInsertedRowIsDropped()
{
    const auto ds = OneRow();
    ds->Insert();
    // The row being inserted already counts here; without a value set it must be gone after the
    // save, from the dataset as well as from the file.
    QCOMPARE(ds->RowCount(), 2);
    const QString path = Path(QStringLiteral("dropped.cds"));
    ds->SaveToFile(path, TDataPacketFormat::XmlUtf8);
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(ds->RowCount(), 1);
    TClientDataSet copy;
    copy.LoadFromFile(path);
    QCOMPARE(copy.RecordCount(), 1);
}

void TestSaveToFile::datasetStaysOpenOnTheSameRow()
{
    const auto ds = MakeEveryType();
    ds->SetRecNo(2);
    // The binary packet serves as the measure though the save is in XML, so writing one form may
    // not change what the other would write.
    const QByteArray before = Packet(*ds, TDataPacketFormat::Binary);
    ds->SaveToFile(Path(QStringLiteral("same.cds")), TDataPacketFormat::Xml);
    QVERIFY(ds->Active());
    QCOMPARE(ds->RecNo(), 2);
    QCOMPARE(Packet(*ds, TDataPacketFormat::Binary), before);
}

void TestSaveToFile::closedDatasetIsRefused()
{
    TClientDataSet ds;
    const QString path = Path(QStringLiteral("closed.cds"));
    try {
        ds.SaveToFile(path, TDataPacketFormat::Binary);
        QFAIL("a closed dataset was saved");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.Message(),
                 QStringLiteral("ClientDataSet1: Cannot perform this operation on a closed dataset"));
    }
    // The refusal has to come before anything is created, even a temporary file.
    QVERIFY(Entries(FDir->path()).isEmpty());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The stream is open and writable, so only the closed dataset can be the cause, and not a byte
    // may have been written.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.SaveToStream(buffer, TDataPacketFormat::Xml));
    QVERIFY(bytes.isEmpty());
}

void TestSaveToFile::loadFromFileReadsEveryForm_data()
{
    // Borrows the rows of the writing test; the extra column `form` is simply not fetched.
    eachFormatWritesItsPacket_data();
}

void TestSaveToFile::loadFromFileReadsEveryForm()
{
    QFETCH(TDataPacketFormat, format);
    const auto ds = MakeEveryType();
    // An extension that says nothing about the form, so the load has to recognize it by the
    // content.
    const QString path = Path(QStringLiteral("any.name"));
    ds->SaveToFile(path, format);
    TClientDataSet copy;
    copy.LoadFromFile(path);
    const QString difference = Difference(*ds, copy);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Every row is made to fail: one name is never created, the others are a folder and a pipe the
// test makes itself.
void TestSaveToFile::loadFromWhatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("missing.cds");
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("a named pipe") << QStringLiteral("pipe");
}

void TestSaveToFile::loadFromWhatIsNoFileIsRefused()
{
    QFETCH(QString, name);
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("folder")));
    // mkfifo wants the path in the file system's own encoding. The encoded bytes are a temporary
    // that lives until the end of this statement, long enough for the call.
    QCOMPARE(::mkfifo(QFile::encodeName(Path(QStringLiteral("pipe"))).constData(), 0600), 0);
    TClientDataSet ds;
    const QString path = Path(name);
    try {
        // A pipe without a writer would block here for good.
        ds.LoadFromFile(path);
        QFAIL("something that is no file was loaded");
    } catch (const EFOpenError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot open file ") + path);
    }
    // The failed load must not leave the dataset open and empty.
    QVERIFY(!ds.Active());
}

QTEST_GUILESS_MAIN(TestSaveToFile)
#include "tst_savetofile.moc"
