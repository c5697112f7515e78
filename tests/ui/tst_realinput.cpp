#include "MainWindowFixture.h"
#include "ModalScript.h"
#include "XTestInput.h"
#include "dataset/ClientDataSet.h"
#include "ui/CDSSaveAsFileCode.h"
#include "ui/DBGrid.h"
#include "ui/MainCode.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The main window driven as a person drives it: keys and clicks go through the
// X server (run under xvfb-run, no window manager), so the platform decides
// which window is active, which control has the focus and whether Alt+S is an
// accelerator or a typed "s". Modal windows are answered the same way.
class TstRealInput : public QObject, public TMainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveAfterARefusalShowsItAgain_data();
    void saveAfterARefusalShowsItAgain();
    void createAfterARefusalTypesNothing();
    void leavingARefusedEditorTriesItAgain_data();
    void leavingARefusedEditorTriesItAgain();
    void altWithALetterNoButtonHasTypesNothing();
    void acceleratorsAnswerAfterADialog_data();
    void acceleratorsAnswerAfterADialog();

private:
    // A click coming back from another program's window reaches the main window
    // before the platform has activated it: no focus change reaches the cell
    // editor first.
    enum THow { ByAltS, ByClick, ByClickFromAnotherProgram };
    // A posted row 6, zed, then a row appended with Down and x1 typed into its
    // Id and refused: the box is answered with Enter.
    void RefuseInANewRow();
    // Waits for the window to take keys again, the focus in the open editor:
    // false when it does not.
    bool WaitForTheEditor() const;
    // Waits for the first sign of a key or click on the refused x1: a modal
    // window, or the editor's text changed. What came is checked after.
    void WaitForAnAnswer(const TModalScript& script) const;
    // Waits for every modal window to be gone and the step to have ended.
    void WaitForTheWindow() const;
    void StartSave(THow how);
    void Click(QWidget* widget, QPoint at);
    void Click(QWidget* widget) { Click(widget, widget->rect().center()); }
    void ClickCell(int row, int column);
    QLineEdit* Editor() const;
    QString EditorText() const { return Editor() ? Editor()->text() : QStringLiteral("(no editor)"); }
    static QWidget* Focused() { return QApplication::focusWidget(); }

    // Answers a modal window with Enter once it has the keyboard.
    TModalScript::TAction Enter();
    // Answers the save dialog with a click on Cancel.
    TModalScript::TAction CancelSave();

    TXTestInput FInput;
    QString FRefusal = QStringLiteral("'x1' is not a valid integer value for field 'Id'");
};

void TstRealInput::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(FInput.Ready(), "no X server with the XTest extension at DISPLAY");
}

void TstRealInput::init()
{
    StartWindow(false); // the platform activates it on the first click, as it would a person's
    if (QTest::currentTestFailed())
        return;
    const QString schema = FDir->filePath(QStringLiteral("people.schema"));
    QFile file(schema);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("Id,INTEGER,0\nName,STRING,8\n") > 0);
    file.close();
    FForm->StartWithFile(schema);
    Click(FForm->CreateBtn);
    QTRY_COMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QTRY_VERIFY(FForm->isActiveWindow());
}

void TstRealInput::cleanup()
{
    FInput.Dismiss();
    StopWindow();
}

void TstRealInput::Click(QWidget* widget, QPoint at)
{
    FInput.Click(widget->mapToGlobal(at));
}

void TstRealInput::ClickCell(int row, int column)
{
    TDBGrid* grid = FForm->DBGrid1;
    Click(grid->viewport(), grid->visualRect(grid->model()->index(row, column)).center());
}

QLineEdit* TstRealInput::Editor() const
{
    for (QLineEdit* editor : FForm->DBGrid1->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

TModalScript::TAction TstRealInput::Enter()
{
    return [this](QWidget* w) {
        QTRY_VERIFY(w->isActiveWindow());
        FInput.Key("Return");
    };
}

TModalScript::TAction TstRealInput::CancelSave()
{
    return [this](QWidget* w) {
        auto* dialog = qobject_cast<TCDSSaveAsFileFrm*>(w);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        Click(dialog->CancelBtn);
    };
}

void TstRealInput::RefuseInANewRow()
{
    TClientDataSet* data = FForm->ClientDataSet1;
    TDBGrid* grid = FForm->DBGrid1;
    ClickCell(0, 0);
    QTRY_VERIFY(Focused() == grid);
    FInput.Type("6");
    QTRY_COMPARE(EditorText(), QStringLiteral("6"));
    FInput.Key("Tab");
    QTRY_COMPARE(grid->currentIndex().column(), 1);
    FInput.Type("zed");
    QTRY_COMPARE(EditorText(), QStringLiteral("zed"));
    FInput.Key("Return");
    QTRY_VERIFY(!Editor());
    FInput.Key("Down"); // posts the row and appends one
    QTRY_COMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(data->RecordCount(), 1);
    QCOMPARE(data->State(), TDataSetState::dsInsert);
    FInput.Key("Home");
    QTRY_COMPARE(grid->currentIndex(), grid->model()->index(1, 0));
    FInput.Type("x1");
    QTRY_COMPARE(EditorText(), QStringLiteral("x1"));

    TModalScript script;
    script.Then(Enter());
    FInput.Key("Return");
    QTRY_VERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{FRefusal});
    WaitForTheWindow();
}

bool TstRealInput::WaitForTheEditor() const
{
    return QTest::qWaitFor([this] { return FForm->isActiveWindow() && Editor() && Focused() == Editor(); });
}

void TstRealInput::WaitForAnAnswer(const TModalScript& script) const
{
    static_cast<void>(
        QTest::qWaitFor([&] { return !script.Seen().isEmpty() || EditorText() != QStringLiteral("x1"); }));
}

void TstRealInput::WaitForTheWindow() const
{
    QTRY_VERIFY(!QApplication::activeModalWidget() && !FForm->InStep());
}

void TstRealInput::StartSave(THow how)
{
    if (how == ByAltS)
        FInput.Key("s", {"Alt_L"});
    else
        Click(FForm->SaveToFileBtn);
}

void TstRealInput::saveAfterARefusalShowsItAgain_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Alt+S") << int(ByAltS);
    QTest::newRow("click on Save to file...") << int(ByClick);
    QTest::newRow("click on Save to file... back from another program") << int(ByClickFromAnotherProgram);
}

void TstRealInput::saveAfterARefusalShowsItAgain()
{
    QFETCH(int, how);
    TClientDataSet* data = FForm->ClientDataSet1;
    RefuseInANewRow();
    if (QTest::currentTestFailed())
        return;
    // Checked once the user has seen what the save does: a window that never
    // takes keys again is one way of getting it wrong.
    const bool editorBack = WaitForTheEditor();
    if (how == ByClickFromAnotherProgram) {
        FInput.FocusAnotherProgram(QRect(100, 500, 200, 100));
        QTRY_VERIFY(!FForm->isActiveWindow());
    }

    {
        TModalScript script;
        script.Then(Enter());
        StartSave(THow(how));
        WaitForAnAnswer(script);
        QCOMPARE(EditorText(), QStringLiteral("x1"));
        QTRY_COMPARE(script.Texts(QStringLiteral("error")), QStringList{FRefusal});
        QTRY_VERIFY(script.Done());
        WaitForTheWindow();
        // The refusal alone: no save dialog.
        QCOMPARE(script.Seen().size(), 1);
        QVERIFY(script.AllExpected());
    }
    QVERIFY(editorBack);
    QVERIFY2(WaitForTheEditor(), "the focus is not back in the cell editor");
    QCOMPARE(EditorText(), QStringLiteral("x1"));
    QCOMPARE(FForm->DBGrid1->currentIndex(), FForm->DBGrid1->model()->index(1, 0));
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QCOMPARE(data->State(), TDataSetState::dsInsert);
    QCOMPARE(data->RecordCount(), 1);
    QCOMPARE(data->CellText(0, 0), QStringLiteral("6"));

    // Esc takes the cell back, Esc again the new row; then the save goes on.
    FInput.Key("Escape");
    QTRY_VERIFY(!Editor());
    FInput.Key("Escape");
    QTRY_COMPARE(data->State(), TDataSetState::dsBrowse);
    QCOMPARE(data->RecordCount(), 1);
    TModalScript script;
    script.Then(CancelSave());
    StartSave(THow(how));
    QTRY_VERIFY(script.Done());
    WaitForTheWindow();
    QCOMPARE(script.Seen().size(), 1);
    QCOMPARE(script.Seen()[0].Kind, QStringLiteral("save"));
}

void TstRealInput::createAfterARefusalTypesNothing()
{
    TClientDataSet* data = FForm->ClientDataSet1;
    RefuseInANewRow();
    if (QTest::currentTestFailed())
        return;
    const bool editorBack = WaitForTheEditor();

    // Create structure on an open dataset: a notice for each line, then the
    // creation's refusal; the grid and its editor stay as they were.
    TModalScript script;
    script.Then(Enter()).Then(Enter()).Then(Enter());
    FInput.Key("c", {"Alt_L"});
    WaitForAnAnswer(script);
    QCOMPARE(EditorText(), QStringLiteral("x1"));
    QTRY_VERIFY(script.Done());
    WaitForTheWindow();
    QCOMPARE(script.Texts(QStringLiteral("notice")),
             (QStringList{"Exception on field Id", "Exception on field Name"}));
    QCOMPARE(script.Texts(QStringLiteral("error")),
             QStringList{"ClientDataSet1: Cannot perform this operation on an open dataset."});
    QCOMPARE(script.Seen().size(), 3);
    QVERIFY(editorBack);
    QVERIFY2(WaitForTheEditor(), "the focus is not back in the cell editor");
    QCOMPARE(EditorText(), QStringLiteral("x1"));
    QCOMPARE(data->State(), TDataSetState::dsInsert);
    QCOMPARE(data->RecordCount(), 1);
}

void TstRealInput::leavingARefusedEditorTriesItAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click on Close") << "close";
    QTest::newRow("click on the schema name") << "schema";
    QTest::newRow("click on another cell") << "cell";
    QTest::newRow("Tab") << "tab";
}

// The focus leaving the refused editor tries its value again: the refusal
// once, and the editor keeps its text and the focus; nothing else happens
// (Close closes nothing).
void TstRealInput::leavingARefusedEditorTriesItAgain()
{
    QFETCH(QString, how);
    TClientDataSet* data = FForm->ClientDataSet1;
    RefuseInANewRow();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(WaitForTheEditor(), "the focus is not back in the cell editor");

    TModalScript script;
    script.Then(Enter());
    if (how == QLatin1String("close"))
        Click(FForm->CloseBtn);
    else if (how == QLatin1String("schema"))
        Click(FForm->SchemaFileEdit);
    else if (how == QLatin1String("cell"))
        ClickCell(0, 1);
    else
        FInput.Key("Tab");
    QTRY_VERIFY(script.Done());
    WaitForTheWindow();
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{FRefusal});
    QCOMPARE(script.Seen().size(), 1);
    QVERIFY(FForm->isVisible());
    QVERIFY2(WaitForTheEditor(), "the focus is not back in the cell editor");
    QCOMPARE(EditorText(), QStringLiteral("x1"));
    QTRY_COMPARE(FForm->DBGrid1->currentIndex(), FForm->DBGrid1->model()->index(1, 0));
    QCOMPARE(data->State(), TDataSetState::dsInsert);
    QCOMPARE(data->RecordCount(), 1);
}

void TstRealInput::altWithALetterNoButtonHasTypesNothing()
{
    ClickCell(0, 0);
    QTRY_VERIFY(Focused() == FForm->DBGrid1);
    FInput.Type("4");
    QTRY_COMPARE(EditorText(), QStringLiteral("4"));
    // No button has X: nothing answers the accelerator, and the cell takes no text.
    FInput.Key("x", {"Alt_L"});
    FInput.Type("2");
    QTRY_COMPARE(EditorText(), QStringLiteral("42"));
}

void TstRealInput::acceleratorsAnswerAfterADialog_data()
{
    QTest::addColumn<bool>("browse");
    QTest::newRow("save dialog") << false;
    QTest::newRow("open dialog") << true;
}

// A dialog closed, the window takes its accelerators again.
void TstRealInput::acceleratorsAnswerAfterADialog()
{
    QFETCH(bool, browse);
    {
        TModalScript script;
        if (browse) {
            script.Then([this](QWidget* w) {
                QTRY_VERIFY(w->isActiveWindow());
                FInput.Key("Escape");
            });
            Click(FForm->BreowseBtn);
        } else {
            script.Then(CancelSave());
            Click(FForm->SaveToFileBtn);
        }
        QTRY_VERIFY(script.Done());
        WaitForTheWindow();
        QCOMPARE(script.Seen().size(), 1);
        QCOMPARE(script.Seen()[0].Kind, QString::fromLatin1(browse ? "file" : "save"));
    }
    TModalScript script;
    script.Then(CancelSave());
    FInput.Key("s", {"Alt_L"});
    QTRY_COMPARE(script.Seen().size(), 1);
    QCOMPARE(script.Seen()[0].Kind, QStringLiteral("save"));
    QTRY_VERIFY(script.Done());
    WaitForTheWindow();
}

QTEST_MAIN(TstRealInput)
#include "tst_realinput.moc"
