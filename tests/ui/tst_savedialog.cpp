/*
 * Tests the save dialog by clicking and typing as a user would, then checks the file, the status
 * text and the boxes shown. Except in the test that builds the dialog by itself, a test first
 * queues steps in a TModalScript, then clicks the main window's save button; the steps run in
 * order as modal windows appear, and the click returns once the dialog has closed. Steps therefore
 * copy what they see into local variables, which the test compares afterwards. The main window and
 * the temporary folder come from the fixture and are set up and taken down around each test.
 */
#include "MainWindowFixture.h"
#include "ModalScript.h"
#include "dataset/ClientDataSet.h"
#include "tests/FieldSetup.h"
#include "tests/FileSizeLimit.h"
#include "tests/XmlNameRule.h"
#include "ui/Application.h"
#include "ui/CDSSaveAsFileCode.h"
#include "ui/MainCode.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Returns null when another window turned up instead, such as an error box ahead of its turn; the
// warning then names its class, which shows where the script and the windows fell out of step.
TCDSSaveAsFileFrm* SaveDialog(QWidget* w)
{
    auto* dialog = qobject_cast<TCDSSaveAsFileFrm*>(w);
    if (!dialog)
        qWarning("expected the save dialog, got %s", w->metaObject()->className());
    return dialog;
}

// What a user does in the dialog before pressing Save: pick an item (-1: none), type a name.
void Fill(TCDSSaveAsFileFrm* dialog, int format, const QString& name)
{
    if (format >= 0)
        QTest::mouseClick(dialog->FormatItem(format), Qt::LeftButton);
    // Keys add to the text already in the field, so a second call with an empty name keeps the
    // first one. saveWithoutFormatIsRefused relies on this.
    QTest::keyClicks(dialog->FileNameEdit, name);
}

// A file that can't be opened gives the same empty result as an empty file, so callers compare
// with contents that are not empty or check that the file exists.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

// QObject has to stay the first base class, because moc requires it. Qt Test runs init and cleanup
// around each private slot test, and around each data row of it.
class TstSaveDialog : public QObject, public TMainWindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dialogIsLaidOutAsPlanned();
    void everyOpeningStartsAfresh();
    void enterAndEscDoNotClose();
    void savesInTheChosenForm_data();
    void savesInTheChosenForm();
    void relativeNameIsResolvedAgainstCurrentFolder();
    void savingAgainReplacesTheFile();
    void savedRowsTypedIntoTheDataset();
    void failedSaveKeepsDialogOpen_data();
    void failedSaveKeepsDialogOpen();
    void saveWithoutFormatIsRefused();
    void savingClosedDatasetIsRefused();
    void cancelAfterTypingSavesNothing();
    void closeBoxClosesTheDialog();
    void fullDiskIsReportedAndKeepsOldFile();
    void savesWhatItIsGivenWithoutTheMainWindow();

private:
    QString SaveThroughDialog(int format, const QString& name, TModalScript& script);
};

void TstSaveDialog::init()
{
    StartWindow(false);
}

void TstSaveDialog::cleanup()
{
    StopWindow();
}

void TstSaveDialog::savesWhatItIsGivenWithoutTheMainWindow()
{
    // With the main window gone and its global pointer cleared, the dialog can work only with the
    // dataset and the two callbacks passed to its constructor.
    FForm.reset();
    MainFrm = nullptr;
    TClientDataSet dataSet;
    CreateOpen(dataSet, {{QStringLiteral("ID"), ftInteger}});
    dataSet.AppendRecord({std::int32_t{42}});
    QStringList statuses;
    int busySteps = 0;
    TCDSSaveAsFileFrm dialog(
        dataSet, [&](const QString& text) { statuses << text; },
        [&](const std::function<void()>& step) {
            // The dialog hands over its work as a function, and this callback has to run it.
            // Counting the calls shows that one save asks for one busy step.
            ++busySteps;
            step();
        });
    // Shown without a modal loop, so the test keeps control and can click by itself, with no
    // script.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString path = FDir->filePath(QStringLiteral("given.cds"));
    Fill(&dialog, 0, path);
    QTest::mouseClick(dialog.SaveBtn, Qt::LeftButton);
    QCOMPARE(statuses, QStringList{QStringLiteral("Dataset saved as ") + path});
    QCOMPARE(busySteps, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Reading the file into a second dataset shows that the value 42 really reached the disk.
    TClientDataSet copy;
    copy.LoadFromFile(path);
    QCOMPARE(copy.Cell(0, 0), TValue(std::int32_t{42}));
}

void TstSaveDialog::dialogIsLaidOutAsPlanned()
{
    TModalScript script;
    QString caption;
    QPoint pos;
    QSize size;
    QStringList items;
    QList<bool> checked;
    QStringList clipped;
    bool exclusive = false;
    // Starts with a value the test doesn't expect, so a step that never ran can't pass for an
    // empty field. anyDefault starts as true for the same reason.
    QString name = QStringLiteral("not looked at");
    QStringList buttons;
    bool anyDefault = true;
    QString formatTitle;
    QString fileTitle;
    bool ownedByMainWindow = false;
    // The values are copied out because the dialog no longer exists when the click below returns.
    // The comparisons also wait until then, since a failing QCOMPARE in here would leave only the
    // lambda, before Cancel is pressed.
    script.Then([&](QWidget* w) {
        TCDSSaveAsFileFrm* dialog = SaveDialog(w);
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        pos = dialog->pos();
        size = dialog->size();
        for (int i = 0; i < 3; ++i) {
            QRadioButton* item = dialog->FormatItem(i);
            items << item->text();
            checked << item->isChecked();
            const QStyle* style = item->style();
            // The width a radio button needs is its indicator, the gap and its text. With 13, 6
            // and 90 pixels, say, an item narrower than 109 would cut its text off.
            const int needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, item) +
                               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, item) +
                               item->fontMetrics().horizontalAdvance(item->text());
            // geometry() is in the parent's coordinates and rect() in the group's own, so this
            // holds only while the items are direct children of the group.
            if (needed > item->width() || !dialog->FormatGroup->rect().contains(item->geometry()))
                clipped << item->text();
        }
        exclusive = dialog->FormatButtons->exclusive();
        name = dialog->FileNameEdit->text();
        buttons << dialog->SaveBtn->text() << dialog->CancelBtn->text();
        // In a QDialog either flag lets Enter press a button, so all four must be off.
        // enterAndEscDoNotClose checks the resulting behaviour.
        anyDefault = dialog->SaveBtn->isDefault() || dialog->SaveBtn->autoDefault() ||
                     dialog->CancelBtn->isDefault() || dialog->CancelBtn->autoDefault();
        formatTitle = dialog->FormatGroup->title();
        fileTitle = dialog->GroupBox1->title();
        ownedByMainWindow = dialog->parent() == FForm.get();
        QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(caption, QStringLiteral("Save client dataset as file"));
    QCOMPARE(pos, QPoint(298, 171));
    QCOMPARE(size, QSize(356, 87));
    QCOMPARE(items, QStringList({"CDS binary file", "XML format", "XML UTF8 format"}));
    QCOMPARE(checked, QList<bool>({false, false, false}));
    QCOMPARE(clipped, QStringList());
    QVERIFY(exclusive);
    QCOMPARE(name, QString());
    QCOMPARE(buttons, QStringList({"&Save", "Cancel"}));
    QVERIFY(!anyDefault);
    QCOMPARE(formatTitle, QStringLiteral(" Format "));
    QCOMPARE(fileTitle, QStringLiteral(" File name "));
    QVERIFY(ownedByMainWindow);
    // Freed once closed.
    QCOMPARE(FForm->findChildren<TCDSSaveAsFileFrm*>().size(), 0);
}

void TstSaveDialog::everyOpeningStartsAfresh()
{
    TModalScript script;
    // checkedId() gives -1 when nothing is checked, which is the expected result, so the start
    // value has to be something else.
    int checkedSecondTime = -2;
    QString nameSecondTime = QStringLiteral("not looked at");
    script
        .Then([](QWidget* w) {
            Fill(SaveDialog(w), 1, QStringLiteral("first.xml"));
            QTest::mouseClick(SaveDialog(w)->CancelBtn, Qt::LeftButton);
        })
        .Then([&](QWidget* w) {
            checkedSecondTime = SaveDialog(w)->FormatButtons->checkedId();
            nameSecondTime = SaveDialog(w)->FileNameEdit->text();
            QTest::mouseClick(SaveDialog(w)->CancelBtn, Qt::LeftButton);
        });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(checkedSecondTime, -1);
    QCOMPARE(nameSecondTime, QString());
}

void TstSaveDialog::enterAndEscDoNotClose()
{
    LoadAndCreate();
    const QString path = FDir->filePath(QStringLiteral("keys.cds"));
    TModalScript script;
    QList<bool> open;
    script.Then([&](QWidget* w) {
        TCDSSaveAsFileFrm* dialog = SaveDialog(w);
        // The dialog is filled in completely, so an Enter that did press Save would write the
        // file, change the status and close the dialog, and the checks below would notice.
        Fill(dialog, 0, path);
        QTest::keyClick(dialog->FileNameEdit, Qt::Key_Return);
        open << dialog->isVisible();
        QTest::keyClick(dialog->FileNameEdit, Qt::Key_Escape);
        open << dialog->isVisible();
        // A focused button is where Enter is most likely to act. Key_Enter is the keypad key;
        // Key_Return above is the main one.
        dialog->SaveBtn->setFocus();
        QTest::keyClick(dialog->SaveBtn, Qt::Key_Enter);
        open << dialog->isVisible();
        // Sent to the dialog itself, where a plain QDialog would reject and close.
        QTest::keyClick(dialog, Qt::Key_Escape);
        open << dialog->isVisible();
        QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QVERIFY(script.AllExpected());
    QCOMPARE(open, QList<bool>({true, true, true, true}));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
}

// Queues one step that fills in the dialog and presses Save, then opens the dialog. The script
// belongs to the caller, who can queue an answer to a further box or inspect what was seen.
// Returns the status text left after the dialog closed.
QString TstSaveDialog::SaveThroughDialog(int format, const QString& name, TModalScript& script)
{
    script.Then([format, name](QWidget* w) {
        Fill(SaveDialog(w), format, name);
        QTest::mouseClick(SaveDialog(w)->SaveBtn, Qt::LeftButton);
    });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    return FForm->StatusText();
}

void TstSaveDialog::savesInTheChosenForm_data()
{
    AddXmlNameRuleRows();
}

void TstSaveDialog::savesInTheChosenForm()
{
    QFETCH(QString, name);
    QFETCH(TDataPacketFormat, asked);
    // The item picked and the form expected in the file are separate columns, because the two may
    // differ for some names.
    QFETCH(TDataPacketFormat, written);
    LoadAndCreate();
    // A folder whose own name ends in .xml. It must exist beforehand, since saving into a missing
    // folder fails, as failedSaveKeepsDialogOpen shows.
    QVERIFY(QDir(FDir->path()).mkpath(QStringLiteral("dir.xml")));
    const QString path = FDir->filePath(name);

    TModalScript script;
    // The enum value doubles as the index of the radio button, so the order of the items must
    // follow the enum.
    const QString status = SaveThroughDialog(int(asked), path, script);
    QVERIFY(script.Done());
    QVERIFY2(script.AllExpected(), qPrintable(script.Seen().last().Text));
    QCOMPARE(status, QStringLiteral("Dataset saved as ") + path);
    QCOMPARE(FForm->findChildren<TCDSSaveAsFileFrm*>().size(), 0);
    QVERIFY(QFile::exists(path));
    // The name is used as typed: no extension may be added to it.
    QVERIFY(!QFile::exists(path + QStringLiteral(".cds")));
    QVERIFY(!QFile::exists(path + QStringLiteral(".xml")));

    // The expected bytes come from the same dataset, written to memory in the expected form, so
    // the file has to match byte for byte.
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    FForm->ClientDataSet1->SaveToStream(expected, written);
    QCOMPARE(FileBytes(path), expected.data());
    QVERIFY(FForm->ClientDataSet1->Active());
}

void TstSaveDialog::relativeNameIsResolvedAgainstCurrentFolder()
{
    LoadAndCreate();
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(FDir->path()));
    TModalScript script;
    const QString status = SaveThroughDialog(1, QStringLiteral("relative.xml"), script);
    // The current folder belongs to the whole process. It is put back before the checks, because a
    // failing one returns at once and would leave later tests in the temporary folder.
    QDir::setCurrent(before);
    QVERIFY(script.AllExpected());
    QCOMPARE(status, QStringLiteral("Dataset saved as relative.xml"));
    QVERIFY(QFile::exists(FDir->filePath(QStringLiteral("relative.xml"))));
}

void TstSaveDialog::savingAgainReplacesTheFile()
{
    LoadAndCreate();
    const QString path = FDir->filePath(QStringLiteral("twice.dat"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Much longer than a saved dataset without rows, so if the old file were overwritten
        // without being cut, its tail of z would remain and the comparison would fail.
        old.write(QByteArray(100000, 'z'));
    }
    TModalScript script;
    SaveThroughDialog(2, path, script);
    QVERIFY(script.AllExpected());
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    FForm->ClientDataSet1->SaveToStream(expected, TDataPacketFormat::XmlUtf8);
    QCOMPARE(FileBytes(path), expected.data());
}

void TstSaveDialog::savedRowsTypedIntoTheDataset()
{
    LoadAndCreate();
    TClientDataSet* data = FForm->ClientDataSet1;
    data->Append();
    data->SetText(0, QStringLiteral("7"));
    data->SetText(1, QStringLiteral("Ada"));
    // Left pending: the save completes the row first.
    const QString path = FDir->filePath(QStringLiteral("rows.xml"));
    TModalScript script;
    SaveThroughDialog(1, path, script);
    QVERIFY(script.AllExpected());
    // The typed row counts as one record, so the save posted it rather than dropping it.
    QCOMPARE(data->RecordCount(), 1);
    const QByteArray bytes = FileBytes(path);
    QVERIFY(bytes.contains("Ada"));
}

void TstSaveDialog::failedSaveKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty name") << ""
                                << "Cannot create file ";
    QTest::newRow("missing folder") << "nofolder/out.cds"
                                    << "Cannot create file %1.";
}

void TstSaveDialog::failedSaveKeepsDialogOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    LoadAndCreate();
    // An empty name stays empty; joined to the folder it would become a path.
    const QString typed = name.isEmpty() ? name : FDir->filePath(name);
    // Only the second row has a place for the path. For "nofolder/out.cds" the expected text
    // becomes "Cannot create file", the full path and a full stop.
    if (shown.contains(QStringLiteral("%1")))
        shown = shown.arg(typed);

    TModalScript script;
    bool openAfterError = false;
    bool cursorRestoredBeforeBox = false;
    script
        .Then([&](QWidget* w) {
            TCDSSaveAsFileFrm* dialog = SaveDialog(w);
            Fill(dialog, 0, typed);
            // The error box opens inside this click, and the second step answers it before the
            // click returns. The next line thus sees the dialog after the box has gone.
            QTest::mouseClick(dialog->SaveBtn, Qt::LeftButton);
            openAfterError = dialog->isVisible();
            QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
        })
        .Then([&](QWidget* w) {
            // An override cursor still set here would show a busy pointer over a box that waits
            // for the user.
            cursorRestoredBeforeBox = QApplication::overrideCursor() == nullptr;
            PressOk(w);
        });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{shown});
    QVERIFY(openAfterError);
    QVERIFY(cursorRestoredBeforeBox);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    // The folder must list no entries at all, so neither the target nor a partial file beside it
    // is left.
    QCOMPARE(QDir(FDir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TstSaveDialog::saveWithoutFormatIsRefused()
{
    LoadAndCreate();
    const QString path = FDir->filePath(QStringLiteral("noformat.cds"));
    TModalScript script;
    bool openAfterError = false;
    script
        .Then([&](QWidget* w) {
            Fill(SaveDialog(w), -1, path);
            QTest::mouseClick(SaveDialog(w)->SaveBtn, Qt::LeftButton);
            openAfterError = w->isVisible();
            // The user then picks a format and saves.
            Fill(SaveDialog(w), 1, QString());
            QTest::mouseClick(SaveDialog(w)->SaveBtn, Qt::LeftButton);
        })
        .Then(PressOk);
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{"Choose a format for the file."});
    QVERIFY(openAfterError);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset saved as ") + path);
    // The picked format decides, although the name ends in .cds: item 1 writes XML.
    QVERIFY(FileBytes(path).startsWith("<?xml"));
}

void TstSaveDialog::savingClosedDatasetIsRefused()
{
    // No LoadAndCreate here, so the dataset is still closed when Save is pressed, and the status
    // is still empty at the end.
    const QString path = FDir->filePath(QStringLiteral("closed.cds"));
    TModalScript script;
    bool openAfterError = false;
    script
        .Then([&](QWidget* w) {
            Fill(SaveDialog(w), 0, path);
            QTest::mouseClick(SaveDialog(w)->SaveBtn, Qt::LeftButton);
            openAfterError = w->isVisible();
            QTest::mouseClick(SaveDialog(w)->CancelBtn, Qt::LeftButton);
        })
        .Then(PressOk);
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("error")).size(), 1);
    QVERIFY(openAfterError);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(FForm->StatusText(), QString());
}

void TstSaveDialog::cancelAfterTypingSavesNothing()
{
    LoadAndCreate();
    const QString path = FDir->filePath(QStringLiteral("cancelled.cds"));
    TModalScript script;
    script.Then([&](QWidget* w) {
        Fill(SaveDialog(w), 0, path);
        QTest::mouseClick(SaveDialog(w)->CancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QVERIFY(script.AllExpected());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QCOMPARE(FForm->findChildren<TCDSSaveAsFileFrm*>().size(), 0);
}

void TstSaveDialog::closeBoxClosesTheDialog()
{
    TModalScript script;
    // Closes the native window under the dialog, which is the path a click on the title bar's
    // close box takes, unlike the Cancel button.
    script.Then([](QWidget* w) { w->windowHandle()->close(); });
    QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(FForm->findChildren<TCDSSaveAsFileFrm*>().size(), 0);
}

void TstSaveDialog::fullDiskIsReportedAndKeepsOldFile()
{
    // A write cut short by the file size limit stands for a full disk. It runs in
    // a child process so the limit touches nothing else.
    FForm->SchemaFileEdit->setText(QFINDTESTDATA("data/clean.schema"));
    FForm->LoadSchemaFile();
    FForm->CreateStructure();
    const QString path = FDir->filePath(QStringLiteral("full.cds"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    // What the lambda assigns stays in the child process; only the returned bytes reach the test.
    // The outcome is therefore packed into a text instead of being checked with QVERIFY inside.
    const std::optional<QByteArray> result = RunUnderFileSizeLimit(16, [&] {
        TModalScript script;
        QString error;
        script
            .Then([&](QWidget* w) {
                Fill(SaveDialog(w), 1, path);
                QTest::mouseClick(SaveDialog(w)->SaveBtn, Qt::LeftButton);
                QTest::mouseClick(SaveDialog(w)->CancelBtn, Qt::LeftButton);
            })
            .Then([&](QWidget* w) {
                error = TModalScript::TextOf(w);
                PressOk(w);
            });
        QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
        const bool reported = script.Done() && !error.isEmpty();
        const bool statusKept = FForm->StatusText() == QStringLiteral("Dataset created");
        // Both parts are spelled out, so a failure tells which one broke: "not reported, status
        // kept" means that no error box was seen.
        return QByteArray(reported ? "reported" : "not reported") + (statusKept ? ", status kept" : "");
    });
    // There is no value when the child failed or didn't end, so this must come before the result
    // is read.
    QVERIFY2(result, "the saving child process failed or did not end");
    QCOMPARE(*result, QByteArray("reported, status kept"));
    // Read by the parent from the shared disk: the failed save must leave the earlier file whole,
    // neither emptied nor half replaced.
    QCOMPARE(FileBytes(path), QByteArray("old contents"));
}

// Written out because the tests need a TApplication, where QTEST_MAIN would create a plain
// QApplication.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TstSaveDialog test;
    // Lets QFINDTESTDATA find data/clean.schema relative to this source file, which QTEST_MAIN
    // would otherwise arrange.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savedialog.moc"
