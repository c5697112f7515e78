#include "PacketFixture.h"
#include "core/Errors.h"
#include "engine/BinaryPacket.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PacketFixture;

Q_DECLARE_METATYPE(TDataPacketFormat)

namespace {

QByteArray Packet(TClientDataSet& ds, TDataPacketFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ds.SaveToStream(buffer, format);
    return bytes;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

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

TForm FormOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray(BinaryPacket::Signature, 8)))
        return TForm::Binary;
    if (bytes.startsWith("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"))
        return TForm::Xml;
    if (bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        return TForm::XmlUtf8;
    return TForm(-1);
}

std::unique_ptr<TClientDataSet> OneRow()
{
    auto ds = MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("Name"), ftString, 20}});
    ds->AppendRecord({std::int32_t{1}, QStringLiteral("Ann")});
    return ds;
}

} // namespace

Q_DECLARE_METATYPE(TForm)

class TestSaveToFile : public QObject
{
    Q_OBJECT

private slots:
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
    void failedWriteLeavesTheOldFileAndNoTemporary_data();
    void failedWriteLeavesTheOldFileAndNoTemporary();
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
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("out.cds")});
}

void TestSaveToFile::xmlExtensionChoosesTheForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TDataPacketFormat>("format");
    QTest::addColumn<TForm>("form");
    const auto bin = TDataPacketFormat::Binary;
    QTest::newRow("a.xml") << "a.xml" << bin << TForm::Xml;
    QTest::newRow("a.XML") << "a.XML" << bin << TForm::Xml;
    QTest::newRow("a.Xml") << "a.Xml" << bin << TForm::Xml;
    QTest::newRow(".xml") << ".xml" << bin << TForm::Xml;
    QTest::newRow("a.xml.bak") << "a.xml.bak" << bin << TForm::Binary;
    QTest::newRow("a.xmlx") << "a.xmlx" << bin << TForm::Binary;
    QTest::newRow("a.ml") << "a.ml" << bin << TForm::Binary;
    QTest::newRow("dir.xml/a") << "dir.xml/a" << bin << TForm::Binary;
    QTest::newRow("a") << "a" << bin << TForm::Binary;
    QTest::newRow("Xml to a.cds") << "a.cds" << TDataPacketFormat::Xml << TForm::Xml;
    QTest::newRow("XmlUtf8 to a.cds") << "a.cds" << TDataPacketFormat::XmlUtf8 << TForm::XmlUtf8;
    QTest::newRow("XmlUtf8 to a.xml") << "a.xml" << TDataPacketFormat::XmlUtf8 << TForm::XmlUtf8;
    QTest::newRow("Xml to a") << "a" << TDataPacketFormat::Xml << TForm::Xml;
}

void TestSaveToFile::xmlExtensionChoosesTheForm()
{
    QFETCH(QString, name);
    QFETCH(TDataPacketFormat, format);
    QFETCH(TForm, form);
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("dir.xml")));
    const auto ds = OneRow();
    ds->SaveToFile(Path(name), format);
    QCOMPARE(FormOf(FileBytes(Path(name))), form);
}

void TestSaveToFile::nameIsUsedAsTypedWithoutExtension()
{
    QVERIFY(QDir::setCurrent(FDir->path()));
    const auto ds = OneRow();
    ds->SaveToFile(QStringLiteral("plain"), TDataPacketFormat::Binary);
    ds->SaveToFile(QStringLiteral("with blank.xml "), TDataPacketFormat::Binary);
    QCOMPARE(Entries(FDir->path()),
             (QStringList{QStringLiteral("plain"), QStringLiteral("with blank.xml ")}));
    QCOMPARE(FormOf(FileBytes(Path(QStringLiteral("plain")))), TForm::Binary);
    // The extension is ".xml " with its blank: not XML.
    QCOMPARE(FormOf(FileBytes(Path(QStringLiteral("with blank.xml ")))), TForm::Binary);
}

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
    const QStringList before = Entries(FDir->path());
    const auto ds = OneRow();
    try {
        ds->SaveToFile(name, TDataPacketFormat::Binary);
        QFAIL("the file was created");
    } catch (const EFCreateError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot create file ") + name);
    }
    QCOMPARE(Entries(FDir->path()), before);
    QVERIFY(Entries(FDir->filePath(QStringLiteral("folder"))).isEmpty());
    QVERIFY(ds->Active());
    QVERIFY(!QFileInfo(QStringLiteral("pipe")).isFile());
}

void TestSaveToFile::savingTwiceReplacesTheFile()
{
    const QString path = Path(QStringLiteral("twice.cds"));
    const auto ds = OneRow();
    ds->SaveToFile(path, TDataPacketFormat::XmlUtf8);
    ds->AppendRecord({std::int32_t{2}, QStringLiteral("Bob")});
    ds->SaveToFile(path, TDataPacketFormat::Binary);
    QCOMPARE(FileBytes(path), Packet(*ds, TDataPacketFormat::Binary));
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("twice.cds")});
}

void TestSaveToFile::failedWriteLeavesTheOldFileAndNoTemporary_data()
{
    QTest::addColumn<TDataPacketFormat>("format");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    // Large packets fail in a write; small ones sit in the file's own buffer
    // and fail only when it is flushed.
    QTest::newRow("binary, fails writing") << TDataPacketFormat::Binary << 1000 << 64 * 1024;
    QTest::newRow("XML, fails writing") << TDataPacketFormat::Xml << 1000 << 64 * 1024;
    QTest::newRow("XML UTF8, fails writing") << TDataPacketFormat::XmlUtf8 << 1000 << 64 * 1024;
    QTest::newRow("binary, fails flushing") << TDataPacketFormat::Binary << 10 << 4096;
    QTest::newRow("XML, fails flushing") << TDataPacketFormat::Xml << 10 << 4096;
}

void TestSaveToFile::failedWriteLeavesTheOldFileAndNoTemporary()
{
    QFETCH(TDataPacketFormat, format);
    QFETCH(int, rows);
    QFETCH(int, limit);
    const QString path = Path(QStringLiteral("full.cds"));
    OneRow()->SaveToFile(path, format);
    const QByteArray old = FileBytes(path);

    // Far more than the file size limit the child runs under, as on a full disk.
    const auto ds = MakeDataSet({{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("Notes"), ftMemo, 0}});
    const QString text(1000, u'x');
    for (int i = 0; i < rows; ++i)
        ds->AppendRecord({std::int32_t{i}, text});
    QVERIFY(Packet(*ds, format).size() > limit);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{rlim_t(limit), rlim_t(limit)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            _exit(10);
        int code = 1;
        try {
            ds->SaveToFile(path, format);
        } catch (const EWriteError& e) {
            code = e.Message().startsWith(QStringLiteral("Cannot write file ") + path + QStringLiteral(": "))
                       ? 0
                       : 2;
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 1: reported as saved; 2: other message; 3: other error
    QCOMPARE(FileBytes(path), old);
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("full.cds")});
}

void TestSaveToFile::refusedPacketLeavesTheOldFile()
{
    const QString path = Path(QStringLiteral("old.xml"));
    const auto ds = OneRow();
    ds->SaveToFile(path, TDataPacketFormat::Xml);
    const QByteArray old = FileBytes(path);
    ds->AppendRecord({std::int32_t{2}, QStringLiteral("bell\x07")});
    QVERIFY_THROWS_EXCEPTION(EDBClient, ds->SaveToFile(path, TDataPacketFormat::Xml));
    QCOMPARE(FileBytes(path), old);
    QCOMPARE(Entries(FDir->path()), QStringList{QStringLiteral("old.xml")});
}

void TestSaveToFile::pendingChangedRowIsPosted()
{
    const auto ds = OneRow();
    ds->Append();
    ds->SetValue(0, std::int32_t{2});
    const QString path = Path(QStringLiteral("posted.cds"));
    ds->SaveToFile(path, TDataPacketFormat::Binary);
    QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    QCOMPARE(ds->RecordCount(), 2);
    TClientDataSet copy;
    copy.LoadFromFile(path);
    QCOMPARE(copy.RecordCount(), 2);
    QCOMPARE(copy.Cell(1, 0), TValue(std::int32_t{2}));
}

void TestSaveToFile::untouchedInsertedRowIsDropped()
{
    const auto ds = OneRow();
    ds->Insert();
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
    QVERIFY(Entries(FDir->path()).isEmpty());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.SaveToStream(buffer, TDataPacketFormat::Xml));
    QVERIFY(bytes.isEmpty());
}

void TestSaveToFile::loadFromFileReadsEveryForm_data()
{
    eachFormatWritesItsPacket_data();
}

void TestSaveToFile::loadFromFileReadsEveryForm()
{
    QFETCH(TDataPacketFormat, format);
    const auto ds = MakeEveryType();
    const QString path = Path(QStringLiteral("any.name"));
    ds->SaveToFile(path, format);
    TClientDataSet copy;
    copy.LoadFromFile(path);
    const QString difference = Difference(*ds, copy);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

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
    QVERIFY(!ds.Active());
}

QTEST_GUILESS_MAIN(TestSaveToFile)
#include "tst_savetofile.moc"
