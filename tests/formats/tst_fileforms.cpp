/*
 * Checks the list that FileForms() gives and the lookups beside it: by name, by packet code, by
 * file name and by the bytes of a saved file. The tests that save fill a two-row dataset with Fill
 * and write into a temporary folder of their own, so no state passes from one test to the next.
 * Read shows what a failed save left on disk. The slots run without a GUI application.
 */
#include "../FieldSetup.h"
#include "OneCellEach.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "formats/Dump.h"
#include "formats/FileForm.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The second field's name is open to choice so that a test can build a dataset whose names one
// form is unable to write.
void Fill(TClientDataSet& dataSet, const QString& name = QStringLiteral("Name"))
{
    CreateOpen(dataSet, {{QStringLiteral("Id"), ftInteger}, {name, ftString, 10}});
    dataSet.AppendRecord({1, QStringLiteral("one")});
    dataSet.AppendRecord({2, QStringLiteral("two")});
}

// A file that will not open gives a marker text instead of an empty array, so it cannot pass for
// an empty file in a comparison.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// The one list of file forms that both front ends offer: its names, its
// lookups, and each form's own save and recognition.
class TestFileForms : public QObject
{
    Q_OBJECT

private slots:
    void namesAreOneWordAndFound();
    void packetFormsStandInTheirCodesOrder();
    void savedFileIsRecognised_data();
    void savedFileIsRecognised();
    void failedSaveLeavesTheOldFile();
    void saveIntoAMissingFolderRaises();
    void filtersAndNamesForPeople();
};

void TestFileForms::namesAreOneWordAndFound()
{
    QSet<QString> seen;
    for (const TFileForm* form : FileForms()) {
        const QString name = form->Name();
        QVERIFY2(!name.isEmpty() && name == name.toLower() && !name.contains(u' '), qPrintable(name));
        QVERIFY2(!seen.contains(name), qPrintable(name + QStringLiteral(" twice")));
        seen.insert(name);
        // This compares pointers: the lookup must return the list's own object, not an equal copy.
        QCOMPARE(FileFormNamed(name), form);
        QVERIFY(!form->Title().isEmpty());
        QVERIFY(!form->Carries().isEmpty());
    }
    // Names are matched exactly and a miss gives null: "json" is no form, and "CSV" is refused
    // although "csv" is in the list.
    QCOMPARE(FileFormNamed(u"json"), nullptr);
    QCOMPARE(FileFormNamed(u"CSV"), nullptr);
}

// The save dialogs list the packet forms by their codes.
void TestFileForms::packetFormsStandInTheirCodesOrder()
{
    const std::vector<const TFileForm*> packets = FileForms(TFormKind::Packet);
    QCOMPARE(packets.size(), std::size_t(3));
    for (const TDataPacketFormat format :
         {TDataPacketFormat::Binary, TDataPacketFormat::Xml, TDataPacketFormat::XmlUtf8}) {
        // The code itself is the index, so the three codes must be 0, 1 and 2; at() throws on a
        // larger one instead of reading past the end.
        QCOMPARE(packets.at(std::size_t(format))->PacketFormat(), format);
        QCOMPARE(&PacketFileForm(format), packets.at(std::size_t(format)));
    }
}

void TestFileForms::savedFileIsRecognised_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("recognised"); // empty: none claims the bytes
    QTest::newRow("binary") << "binary" << "d.cds" << "binary";
    QTest::newRow("xml") << "xml" << "d.xml" << "xml";
    // The file name is the same as in the row above, so only the saved bytes can tell the two
    // forms apart.
    QTest::newRow("xml-utf8") << "xml-utf8" << "d.xml" << "xml-utf8";
    QTest::newRow("sqlite") << "sqlite" << "d.sqlite" << "sqlite";
    QTest::newRow("csv is no packet") << "csv" << "d.csv" << "";
    QTest::newRow("schema is no packet") << "schema" << "d.schema" << "";
    QTest::newRow("sql is no packet") << "sql" << "d.sql" << "";
    QTest::newRow("table is no packet") << "table" << "d.txt" << "";
}

void TestFileForms::savedFileIsRecognised()
{
    QFETCH(QString, form);
    QFETCH(QString, file);
    QFETCH(QString, recognised);
    QTemporaryDir dir;
    TClientDataSet dataSet;
    Fill(dataSet);
    const TOneCellEach cells;
    const QString path = dir.filePath(file);
    FileFormNamed(form)->Save(dataSet, path, {QStringLiteral("t"), 0, &cells});
    const TFileForm* found = FileFormOf(path);
    // With no form found the left side is a null QString, which compares equal to the empty text
    // in the data rows.
    QCOMPARE(found ? found->Name() : QString(), recognised);
    // A folder or a missing file is no form's.
    QCOMPARE(FileFormOf(dir.path()), nullptr);
    QCOMPARE(FileFormOf(dir.filePath(QStringLiteral("none"))), nullptr);
}

// Every form's save replaces a file only once the new one is whole.
void TestFileForms::failedSaveLeavesTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.schema"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    // Closing flushes the three bytes, so the save below meets a finished old file.
    old.close();
    TClientDataSet dataSet;
    Fill(dataSet, QStringLiteral("a,b")); // no schema line can hold the name
    QVERIFY_THROWS_EXCEPTION(EConvertError, FileFormNamed(u"schema")->Save(dataSet, path, {}));
    QCOMPARE(Read(path), QByteArray("old"));
    // The failed save must also leave no second file, such as a half-written one, listed beside
    // the old.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("d.schema")});
}

void TestFileForms::saveIntoAMissingFolderRaises()
{
    QTemporaryDir dir;
    TClientDataSet dataSet;
    Fill(dataSet);
    const TOneCellEach cells;
    for (const TFileForm* form : FileForms()) {
        // The folder "missing" is never made, so opening the target must fail. value(0) gives an
        // empty text for a form with no suffix, where plain indexing would run off the list.
        const QString path = dir.filePath(QStringLiteral("missing/d.") + form->Suffixes().value(0));
        QVERIFY_THROWS_EXCEPTION(EFCreateError, form->Save(dataSet, path, {QStringLiteral("t"), 0, &cells}));
    }
}

void TestFileForms::filtersAndNamesForPeople()
{
    QCOMPARE(NameFilter(*FileFormNamed(u"csv")), QStringLiteral("CSV file (*.csv)"));
    QCOMPARE(NameFilter(*FileFormNamed(u"sqlite")), QStringLiteral("SQLite database (*.sqlite *.sqlite3 *.db)"));
    QCOMPARE(NamesOf(FileForms(TFormKind::Listing)), QStringLiteral("table, csv, schema or sql"));
    // A suffix counts only whole, after a dot, and in either case: "Shop.DB" ends in .db,
    // "shop.dbx" goes on past it, and "db" has no dot.
    QVERIFY(FileFormNamed(u"sqlite")->ClaimsName(QStringLiteral("/x/Shop.DB")));
    QVERIFY(!FileFormNamed(u"sqlite")->ClaimsName(QStringLiteral("shop.dbx")));
    QVERIFY(!FileFormNamed(u"sqlite")->ClaimsName(QStringLiteral("db")));
    QVERIFY(FileFormNamed(u"xml")->ClaimsName(QStringLiteral("a.XML")));
}

QTEST_GUILESS_MAIN(TestFileForms)
#include "tst_fileforms.moc"
