#include "MainWindowFixture.h"
#include "ModalScript.h"
#include "tests/grid/GridInput.h"
#include "dataset/ClientDataSet.h"
#include "ui/CDSSaveAsFileCode.h"
#include "ui/DBGrid.h"
#include "ui/MainCode.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A save started from the main window writes what the grid shows: text still
// in a cell editor, and never a row the save dropped under a refused value.
class TstSaveWhatIsShown : public QObject, public TMainWindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textInAnOpenEditorIsSaved_data();
    void textInAnOpenEditorIsSaved();
    void refusedValueStopsTheSaveAndKeepsItsEditor_data();
    void refusedValueStopsTheSaveAndKeepsItsEditor();
    void browseStillDropsARowUnderARefusedValue();

private:
    enum THow { ByAltS, ByClick };
    // Loads and creates, then takes the activation back from the open dialog.
    void LoadAndCreateActive();
    // A new row after a posted 5, its Id cell's editor holding the refused x1.
    void RefuseInANewRow();
    // Ann's row, posted: Id 7, Name Ann.
    void AddAnn();
    void ClickCell(int row, int column) { ::ClickCell(FForm->DBGrid1, row, column); }
    static QWidget* Focused() { return QApplication::focusWidget(); }
    // Each key goes where the keyboard sends it: the first opens the editor.
    static void Type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(Focused(), c.toLatin1());
    }
    static void Key(Qt::Key key)
    {
        QTest::keyClick(Focused(), key);
        QCoreApplication::processEvents(); // the editor commits on Enter through a queued call
    }
    // Starts a save as the user would; the key goes where the keyboard sends it.
    void StartSave(THow how);
    // The open cell editor, if any.
    QLineEdit* Editor() const;
    void ActivateAgain() { ::ActivateAgain(FForm.get(), FForm->DBGrid1); }
    // Saves through the dialog as XML; the saved file, loaded.
    static TModalScript::TAction SaveAs(const QString& path);
    QStringList Loaded(const QString& path, int field) const;
};

void TstSaveWhatIsShown::init()
{
    StartWindow(true);
}

void TstSaveWhatIsShown::cleanup()
{
    StopWindow();
}

void TstSaveWhatIsShown::LoadAndCreateActive()
{
    LoadAndCreate();
    if (QTest::currentTestFailed())
        return;
    // The open dialog took the activation; the window manager gives it back.
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
}

void TstSaveWhatIsShown::RefuseInANewRow()
{
    ClickCell(0, 0);
    Type(QStringLiteral("5"));
    Key(Qt::Key_Return);
    Key(Qt::Key_Down); // posts 5, appends a row
    QCOMPARE(FForm->ClientDataSet1->State(), TDataSetState::dsInsert);
    Type(QStringLiteral("x1"));
    TModalScript script;
    script.Then(PressOk);
    Key(Qt::Key_Return);
    QTRY_VERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("error")),
             QStringList{QStringLiteral("'x1' is not a valid integer value for field 'Id'")});
    ActivateAgain();
}

void TstSaveWhatIsShown::AddAnn()
{
    TClientDataSet* data = FForm->ClientDataSet1;
    data->Append();
    data->SetText(0, QStringLiteral("7"));
    data->SetText(1, QStringLiteral("Ann"));
    data->Post();
}

void TstSaveWhatIsShown::StartSave(THow how)
{
    if (how == ByAltS)
        QTest::keyClick(Focused(), Qt::Key_S, Qt::AltModifier);
    else
        QTest::mouseClick(FForm->SaveToFileBtn, Qt::LeftButton);
}

QLineEdit* TstSaveWhatIsShown::Editor() const
{
    for (QLineEdit* editor : FForm->DBGrid1->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

TModalScript::TAction TstSaveWhatIsShown::SaveAs(const QString& path)
{
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<TCDSSaveAsFileFrm*>(w);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->FormatItem(1), Qt::LeftButton);
        QTest::mouseClick(dialog->FileNameEdit, Qt::LeftButton);
        QTest::keyClicks(dialog->FileNameEdit, path);
        QTest::mouseClick(dialog->SaveBtn, Qt::LeftButton);
    };
}

QStringList TstSaveWhatIsShown::Loaded(const QString& path, int field) const
{
    TClientDataSet loaded;
    loaded.LoadFromFile(path);
    QStringList texts;
    for (int row = 0; row < loaded.RecordCount(); ++row)
        texts << loaded.CellText(row, field);
    return texts;
}

void TstSaveWhatIsShown::textInAnOpenEditorIsSaved_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("savedRow"); // false: the first row of the new dataset
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("new row, Alt+S") << int(ByAltS) << false << 0 << "5" << QStringList{"5"};
    QTest::newRow("new row, click") << int(ByClick) << false << 0 << "5" << QStringList{"5"};
    QTest::newRow("saved row, Alt+S") << int(ByAltS) << true << 1 << "zed" << QStringList{"7"};
    QTest::newRow("saved row, click") << int(ByClick) << true << 1 << "zed" << QStringList{"7"};
}

void TstSaveWhatIsShown::textInAnOpenEditorIsSaved()
{
    QFETCH(int, how);
    QFETCH(bool, savedRow);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QStringList, ids);
    LoadAndCreateActive();
    if (QTest::currentTestFailed())
        return;
    if (savedRow)
        AddAnn();
    ClickCell(0, column);
    Type(typed); // no Enter: the text is still in the editor
    QVERIFY(Editor());
    QCOMPARE(Editor()->text(), typed);

    const QString path = FDir->filePath(QStringLiteral("shown.xml"));
    TModalScript script;
    script.Then(SaveAs(path));
    StartSave(THow(how));
    QTRY_VERIFY(script.Done());
    QTRY_COMPARE(FForm->StatusText(), QStringLiteral("Dataset saved as ") + path);
    QCOMPARE(script.Seen().size(), 1);
    QCOMPARE(script.Seen()[0].Kind, QStringLiteral("save"));

    QCOMPARE(Loaded(path, 0), ids);
    QCOMPARE(Loaded(path, column), QStringList{typed});
    // The grid shows what was saved, with no editor left open.
    QVERIFY(!Editor());
    QCOMPARE(FForm->ClientDataSet1->State(), TDataSetState::dsBrowse);
    QCOMPARE(FForm->DBGrid1->model()->index(0, column).data().toString(), typed);
}

void TstSaveWhatIsShown::refusedValueStopsTheSaveAndKeepsItsEditor_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("savedRow"); // false: a new row appended after a posted one
    QTest::newRow("new row, Alt+S") << int(ByAltS) << false;
    QTest::newRow("new row, click") << int(ByClick) << false;
    QTest::newRow("saved row, Alt+S") << int(ByAltS) << true;
    QTest::newRow("saved row, click") << int(ByClick) << true;
}

void TstSaveWhatIsShown::refusedValueStopsTheSaveAndKeepsItsEditor()
{
    QFETCH(int, how);
    QFETCH(bool, savedRow);
    LoadAndCreateActive();
    if (QTest::currentTestFailed())
        return;
    TClientDataSet* data = FForm->ClientDataSet1;
    const QString refusal = QStringLiteral("'x1' is not a valid integer value for field 'Id'");
    if (savedRow) {
        AddAnn();
        ClickCell(0, 0);
        Type(QStringLiteral("x1"));
        TModalScript script;
        script.Then(PressOk);
        Key(Qt::Key_Return);
        QTRY_VERIFY(script.Done());
        QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{refusal});
        ActivateAgain();
    } else {
        RefuseInANewRow();
    }
    if (QTest::currentTestFailed())
        return;
    const QStringList ids{savedRow ? "7" : "5"};

    {
        // The refusal again, and no save dialog.
        TModalScript script;
        script.Then(PressOk);
        StartSave(THow(how));
        QTRY_VERIFY(script.Done());
        QTest::qWait(200); // room for a dialog that must not come
        QCOMPARE(script.Seen().size(), 1);
        QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{refusal});
        QVERIFY(script.AllExpected());
    }
    ActivateAgain();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(Editor());
    QCOMPARE(Editor()->text(), QStringLiteral("x1"));
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QCOMPARE(data->RecordCount(), 1);
    QCOMPARE(data->CellText(0, 0), ids[0]);

    // Esc undoes the cell, then the row's change; what is left saves whole.
    Key(Qt::Key_Escape);
    QVERIFY(!Editor());
    Key(Qt::Key_Escape);
    QCOMPARE(data->State(), TDataSetState::dsBrowse);
    const QString path = FDir->filePath(QStringLiteral("after.xml"));
    TModalScript script;
    script.Then(SaveAs(path));
    StartSave(THow(how));
    QTRY_VERIFY(script.Done());
    QTRY_COMPARE(FForm->StatusText(), QStringLiteral("Dataset saved as ") + path);
    QVERIFY(script.AllExpected());
    QCOMPARE(script.Seen().size(), 1);
    QCOMPARE(Loaded(path, 0), ids);
}

void TstSaveWhatIsShown::browseStillDropsARowUnderARefusedValue()
{
    LoadAndCreateActive();
    if (QTest::currentTestFailed())
        return;
    RefuseInANewRow();
    if (QTest::currentTestFailed())
        return;
    // Leaving the cell for Browse tries the value once more; Browse then clears
    // the structure with the pending row, and nothing of the grid's own reaches a box.
    const QString schema = QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath();
    {
        TModalScript script;
        script.Then(PressOk).Then(ChooseFile(schema));
        QTest::mouseClick(FForm->BreowseBtn, Qt::LeftButton);
        QTRY_VERIFY(script.Done());
        QTest::qWait(100);
        QVERIFY(script.AllExpected());
        QCOMPARE(script.Seen().size(), 2);
        QCOMPARE(script.Seen()[0].Kind, QStringLiteral("error"));
        QCOMPARE(script.Seen()[0].Text, QStringLiteral("'x1' is not a valid integer value for field 'Id'"));
        QCOMPARE(script.Seen()[1].Kind, QStringLiteral("file"));
    }
    QVERIFY(!FForm->ClientDataSet1->Active());
    QTRY_VERIFY(FForm->DBGrid1->findChildren<QLineEdit*>().isEmpty());

    // The new structure's grid takes clicks and keys, and saves what it shows.
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    ClickCell(0, 0);
    Type(QStringLiteral("9"));
    const QString path = FDir->filePath(QStringLiteral("again.xml"));
    TModalScript save;
    save.Then(SaveAs(path));
    StartSave(ByAltS);
    QTRY_VERIFY(save.Done());
    QTRY_COMPARE(FForm->StatusText(), QStringLiteral("Dataset saved as ") + path);
    QVERIFY(save.AllExpected());
    QCOMPARE(Loaded(path, 0), QStringList{"9"});
}

QTEST_MAIN(TstSaveWhatIsShown)
#include "tst_savewhatisshown.moc"
