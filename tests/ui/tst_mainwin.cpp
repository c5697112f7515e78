/*
 * Drives the main window as a user would, from its layout through choosing a schema file and
 * creating the dataset to closing, and checks the status line, grid, field definitions and
 * dialogs. Each test gets a fresh window from init and gives it up in cleanup, so what is left to
 * share is process-wide: the override cursor, the current folder, MainFrm. Where dialogs are
 * expected, their answers are queued in a TModalScript before the click, because the click returns
 * when the step and its dialogs are over. Schemas come from the data folder or from a temporary
 * one.
 */
#include "ModalScript.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "engine/PacketFormat.h"
#include "schema/CDSStringList.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/MainCode.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Records every text the status line paints, in order: proof that progress is
// shown while a step runs, not only at its end.
class TStatusRecorder : public QObject
{
public:
    explicit TStatusRecorder(QLabel* label) : FLabel(label) { label->installEventFilter(this); }
    QStringList Texts;

protected:
    // Sees the paint event before the label does and notes the text about to be drawn. Repaints of
    // an unchanged text add nothing, so the list shows the texts as they followed each other.
    // Returning false lets the label go on and paint.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FLabel && event->type() == QEvent::Paint &&
            (Texts.isEmpty() || Texts.last() != FLabel->text()))
            Texts << FLabel->text();
        return false;
    }

private:
    // Owned by the form, not by the recorder.
    QLabel* FLabel;
};

// Gives the path, or an empty string when the file cannot be opened or takes fewer bytes than
// given. The file is closed on return, so its content is on hand for the next reader.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Copies the lines out so that one comparison covers their number, order and text.
QStringList SchemaLines(const TCommentedStringList& list)
{
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines << list.Strings(i);
    return lines;
}

} // namespace

// Browse, Create and VerifyCleanSchemaLoaded hold checks of their own. A failed QVERIFY or
// QCOMPARE marks the test as failed but leaves just the function it stands in, so the calling test
// runs on after it.
class TstMainWin : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowHasItsCaptionAndPlace();
    void controlsSitInPlaceAndShowWholeCaptions_data();
    void controlsSitInPlaceAndShowWholeCaptions();
    void bottomButtonsDoNotOverlap();
    void tabOrderFollowsTheLayout();
    void tabKeyMovesThroughButtons();
    void closedGridShowsOneEmptyUntitledCell();
    void onlyTheStatusBarFollowsResizing();
    void openDialogIsSetUpForSchemaFiles();

    void browseLoadsChosenFileWithoutComments();
    void browseOffersLastChosenPathAgain();
    void browseCancelledChangesNothing();
    void unreadableFileClearsAndReports_data();
    void unreadableFileClearsAndReports();
    void fileGivenAtStartIsOpenedAsBrowseWouldWithItsFullPath();

    void createBuildsColumnsInFileOrderWithProgress();
    void createShowsBusyCursorPerLineAndRestoresIt();
    void createKeepsAnOuterCursor();
    void createReportsFieldFailuresAndGoesOn_data();
    void createReportsFieldFailuresAndGoesOn();
    void createWithDuplicateNameReportsItAndGoesOn();
    void createWithRejectedSizeFailsAtCreation();
    void createStopsAtSizeThatIsNotANumber();
    void createWithoutFieldsIsRefused();
    void createTwiceRefusesAndKeepsTheGrid();
    void createWithTooLongNameKeepsDefinitions();
    void browseAfterFailedCreationStartsAfresh();
    void acceleratorsPressTheirButtons();
    void longStatusTextIsCutAndKeepsTheWindowSize();
    void createdNamesOfAnyEncodingCanBeSaved_data();
    void createdNamesOfAnyEncodingCanBeSaved();

    void closeDuringAStepWaitsForItsEnd();
    void closeButtonEndsTheProgram();
    void closeBoxEndsTheProgram();

private:
    void Browse(const QString& path);
    void Create();
    QStringList OfferedByNextBrowse();
    void VerifyCleanSchemaLoaded(const QString& path) const;
    QStringList GridTitles() const;

    std::unique_ptr<TMainFrm> FForm;
    // Filters the events of a label that FForm owns, and is therefore reset before it.
    std::unique_ptr<TStatusRecorder> FStatus;
};

// Runs before each test and each data row. The recorder is attached before show(), so that it
// catches the first paint as well.
void TstMainWin::init()
{
    FForm = std::make_unique<TMainFrm>();
    MainFrm = FForm.get();
    // A new window pauses 500 ms, as windowHasItsCaptionAndPlace checks, which would make every
    // schema line cost half a second here.
    FForm->SetLinePauseMs(1);
    FStatus =
        std::make_unique<TStatusRecorder>(FForm->findChild<QLabel*>(QStringLiteral("OperationStatusText")));
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

// Runs after each test, failed ones included. The recorder goes first because it points at a label
// of the form.
void TstMainWin::cleanup()
{
    FStatus.reset();
    FForm.reset();
    // init set this global by hand; destroying the form has to clear it, or later code would find
    // a dead window.
    QCOMPARE(MainFrm, nullptr);
    // No step may leave its busy cursor behind.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Chooses path in the open dialog. The file must be readable: an error box would be a second
// window with no answer queued, and AllExpected would fail.
void TstMainWin::Browse(const QString& path)
{
    TModalScript script;
    script.Then(ChooseFile(path));
    QTest::mouseClick(FForm->BreowseBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QVERIFY(script.AllExpected());
}

// For creations that should raise no window. With no answer queued, a window that does open is
// closed by the script, and its text becomes the failure message.
void TstMainWin::Create()
{
    TModalScript script;
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY2(script.Seen().isEmpty(), qPrintable(script.Seen().value(0).Text));
}

// The path the open dialog starts from; the dialog is cancelled.
QStringList TstMainWin::OfferedByNextBrowse()
{
    TModalScript script;
    QStringList offered;
    script.Then([&](QWidget* w) {
        // Taken before the cancel, while the dialog still holds the path it was opened with.
        offered = qobject_cast<QFileDialog*>(w)->selectedFiles();
        CancelDialog(w);
    });
    QTest::mouseClick(FForm->BreowseBtn, Qt::LeftButton);
    return offered;
}

// The state after a good load: path shown, four lines without the file's comments, and nothing
// built yet. The dataset stays closed and without definitions until Create.
void TstMainWin::VerifyCleanSchemaLoaded(const QString& path) const
{
    QCOMPARE(FForm->SchemaFileEdit->text(), path);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Loaded ") + path);
    QCOMPARE(SchemaLines(FForm->SchemaList()),
             QStringList({"Id,INTEGER,0", "Name,STRING,30", "Balance,BCD,2", "Born,DATE,0"}));
    QVERIFY(!FForm->ClientDataSet1->Active());
    QCOMPARE(FForm->ClientDataSet1->FieldDefs().Count(), 0);
}

// The column titles from left to right. A closed grid still has one untitled column, so it gives a
// list of one empty string, not an empty list; the tests compare with QStringList{QString()} for
// that reason.
QStringList TstMainWin::GridTitles() const
{
    QStringList titles;
    const QAbstractItemModel* model = FForm->DBGrid1->model();
    for (int i = 0; i < model->columnCount(); ++i)
        titles << model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

void TstMainWin::windowHasItsCaptionAndPlace()
{
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Structa 1.0"));
    QCOMPARE(FForm->pos(), QPoint(192, 107));
    QCOMPARE(FForm->size(), QSize(685, 301));
    // The bar sits at the bottom of the 301 high window: 282 + 19 = 301.
    QCOMPARE(FForm->OperationStatus->geometry(), QRect(0, 282, 685, 19));
    QCOMPARE(FForm->StatusText(), QString());
    QCOMPARE(FForm->font().pointSize(), 8);
    QCOMPARE(FForm->SchemaFileEdit->text(), QString());
    // Needs a second window, since init has already changed the pause of FForm.
    QCOMPARE(TMainFrm().LinePauseMs(), 500);
}

// The rectangles are relative to each control's parent, which is why the edit field and the grid
// can both stand at (8, 16). An & in a caption marks the letter used with Alt.
void TstMainWin::controlsSitInPlaceAndShowWholeCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("planned");
    QTest::addColumn<QString>("caption");
    QTest::newRow("GroupBox1") << "GroupBox1" << QRect(0, 8, 681, 49) << "Schema file name ";
    QTest::newRow("SchemaFileEdit") << "SchemaFileEdit" << QRect(8, 16, 585, 21) << "";
    QTest::newRow("BreowseBtn") << "BreowseBtn" << QRect(600, 16, 75, 25) << "Browse...";
    QTest::newRow("GroupBox2") << "GroupBox2" << QRect(0, 56, 681, 193) << " Database preview ";
    QTest::newRow("DBGrid1") << "DBGrid1" << QRect(8, 16, 665, 169) << "";
    QTest::newRow("CreateBtn") << "CreateBtn" << QRect(8, 256, 89, 25) << "&Create structure";
    QTest::newRow("CloseBtn") << "CloseBtn" << QRect(608, 256, 75, 25) << "Close";
    QTest::newRow("SaveToFileBtn") << "SaveToFileBtn" << QRect(306, 256, 75, 25) << "&Save to file...";
}

// Place and height must match the plan exactly. A button may be wider than planned, because its
// caption depends on the font in use; other controls may not.
void TstMainWin::controlsSitInPlaceAndShowWholeCaptions()
{
    QFETCH(QString, name);
    QFETCH(QRect, planned);
    QFETCH(QString, caption);
    auto* w = FForm->findChild<QWidget*>(name);
    QVERIFY(w);
    const QRect actual = w->geometry();
    QCOMPARE(actual.topLeft(), planned.topLeft());
    QCOMPARE(actual.height(), planned.height());
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(button->text(), caption);
        // Widened only when the caption would be clipped, and then just enough.
        QString shown = caption;
        // The mark is not drawn, so it must not count towards the width.
        shown.remove(u'&');
        const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const int textWidth = button->fontMetrics().horizontalAdvance(shown);
        QVERIFY(actual.width() >= planned.width());
        QVERIFY2(textWidth + margins <= actual.width(), qPrintable(QString::number(textWidth)));
        // A wider button has to be justified: text and margins must need more than the planned
        // width less 8. For CreateBtn, planned at 89, that means more than 81.
        if (actual.width() > planned.width())
            QVERIFY(textWidth + margins > planned.width() - 8);
    } else {
        QCOMPARE(actual.width(), planned.width());
        if (auto* box = qobject_cast<QGroupBox*>(w))
            QCOMPARE(box->title(), caption);
    }
}

// Guards the widening allowed above. CreateBtn starts at 8 and SaveToFileBtn at 306, so the first
// can grow to 298 before they touch.
void TstMainWin::bottomButtonsDoNotOverlap()
{
    const QRect create = FForm->CreateBtn->geometry();
    const QRect save = FForm->SaveToFileBtn->geometry();
    const QRect close = FForm->CloseBtn->geometry();
    QVERIFY(!create.intersects(save));
    QVERIFY(!save.intersects(close));
    // right() is the last column inside, left + width - 1, so the strict comparison means the
    // button fits: 608 + 75 - 1 = 682 against 685.
    QVERIFY(close.right() < FForm->centralWidget()->width());
    QVERIFY(FForm->BreowseBtn->geometry().right() < FForm->GroupBox1->width());
}

// The focus chain is a ring that also runs through widgets this test does not care about. The walk
// keeps the six named ones in the order met and ends back at its start. SaveToFileBtn is last
// although it stands between the other two buttons.
void TstMainWin::tabOrderFollowsTheLayout()
{
    const QList<QWidget*> expected{FForm->SchemaFileEdit, FForm->BreowseBtn, FForm->DBGrid1,
                                   FForm->CreateBtn,      FForm->CloseBtn,   FForm->SaveToFileBtn};
    QList<QWidget*> chain;
    QWidget* w = FForm->SchemaFileEdit;
    do {
        if (expected.contains(w) && !chain.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != FForm->SchemaFileEdit);
    QCOMPARE(chain, expected);
}

void TstMainWin::tabKeyMovesThroughButtons()
{
    FForm->activateWindow();
    // Without an active window focusWidget() is null and the comparisons below could not hold.
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    FForm->SchemaFileEdit->setFocus();
    QTest::keyClick(FForm->SchemaFileEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), FForm->BreowseBtn);
    // Picks up again behind the grid; the chain through it is covered by tabOrderFollowsTheLayout.
    FForm->CreateBtn->setFocus();
    QTest::keyClick(FForm->CreateBtn, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), FForm->CloseBtn);
    QTest::keyClick(FForm->CloseBtn, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), FForm->SaveToFileBtn);
}

// With the dataset closed the model still reports one row and one column, both blank. Other tests
// rely on this to tell that the grid has been emptied.
void TstMainWin::closedGridShowsOneEmptyUntitledCell()
{
    const QAbstractItemModel* model = FForm->DBGrid1->model();
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->columnCount(), 1);
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    QCOMPARE(model->data(model->index(0, 0)).toString(), QString());
    QVERIFY(!FForm->ClientDataSet1->Active());
}

void TstMainWin::onlyTheStatusBarFollowsResizing()
{
    const QRect create = FForm->CreateBtn->geometry();
    const QRect grid = FForm->GroupBox2->geometry();
    FForm->resize(900, 500);
    // The window system may apply the new size later, so this waits for it before the geometry is
    // read.
    QTRY_COMPARE(FForm->size(), QSize(900, 500));
    QCOMPARE(FForm->CreateBtn->geometry(), create);
    QCOMPARE(FForm->GroupBox2->geometry(), grid);
    // The bar keeps its height and moves to the new bottom, 500 - 19 = 481, across the full width.
    QCOMPARE(FForm->OperationStatus->geometry(), QRect(0, 481, 900, 19));
}

void TstMainWin::openDialogIsSetUpForSchemaFiles()
{
    QFileDialog* dialog = FForm->OpenDialog1;
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Open schema file"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Schema files (*.schema)")});
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // Lets the name of a missing file through, so that the program reports it itself;
    // unreadableFileClearsAndReports chooses such a file.
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    // ChooseFile types into the name box of Qt's own dialog, which a native one would not have.
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // With no suffix set, the dialog leaves a typed name as it is.
    QVERIFY(dialog->defaultSuffix().isEmpty());
}

void TstMainWin::browseLoadsChosenFileWithoutComments()
{
    const QString path = QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath();
    Browse(path);
    VerifyCleanSchemaLoaded(path);
}

void TstMainWin::browseOffersLastChosenPathAgain()
{
    const QString path = QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath();
    Browse(path);
    QCOMPARE(OfferedByNextBrowse(), QStringList{path});
}

// Starts from an open dataset, so that a cancel that cleared or reloaded something would be seen.
void TstMainWin::browseCancelledChangesNothing()
{
    const QString path = QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath();
    Browse(path);
    Create();
    const QStringList titles = GridTitles();
    // Differs from the path last loaded, so writing that path back on cancel would show.
    FForm->SchemaFileEdit->setText(QStringLiteral("typed by hand"));

    TModalScript script;
    script.Then(CancelDialog);
    QTest::mouseClick(FForm->BreowseBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    // The dialog itself and nothing after it: a cancel gives no message.
    QCOMPARE(script.Seen().size(), 1);
    QCOMPARE(FForm->SchemaFileEdit->text(), QStringLiteral("typed by hand"));
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QCOMPARE(FForm->SchemaList().Count(), 4);
    QVERIFY(FForm->ClientDataSet1->Active());
    QCOMPARE(GridTitles(), titles);
}

void TstMainWin::unreadableFileClearsAndReports_data()
{
    QTest::addColumn<bool>("givenAtStart");
    QTest::newRow("chosen with Browse") << false;
    QTest::newRow("given at start") << true;
}

// Both ways of opening a missing file must end alike. A dataset is created first so that there is
// something to clear: lines, definitions and columns go, and the dataset is closed.
void TstMainWin::unreadableFileClearsAndReports()
{
    QFETCH(bool, givenAtStart);
    Browse(QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath());
    Create();
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.schema"));

    TModalScript script;
    if (givenAtStart) {
        script.Then(PressOk);
        FForm->StartWithFile(missing);
    } else {
        // Two windows follow each other here, the file dialog and then the error box; a file given
        // at start skips the dialog.
        script.Then(ChooseFile(missing)).Then(PressOk);
        QTest::mouseClick(FForm->BreowseBtn, Qt::LeftButton);
    }
    QVERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{"Cannot open file " + missing + "."});
    QCOMPARE(script.Seen().last().Title, ApplicationTitle());
    QVERIFY(!FForm->ClientDataSet1->Active());
    QCOMPARE(FForm->ClientDataSet1->FieldDefs().Count(), 0);
    QCOMPARE(FForm->SchemaList().Count(), 0);
    // The path is shown although it failed, while the status line keeps the last text set before
    // it.
    QCOMPARE(FForm->SchemaFileEdit->text(), missing);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QCOMPARE(GridTitles(), QStringList{QString()});
    // The failure must also end the step, or the window would still count as busy.
    QVERIFY(!FForm->InStep());
}

void TstMainWin::fileGivenAtStartIsOpenedAsBrowseWouldWithItsFullPath()
{
    const QFileInfo schema(QFINDTESTDATA("data/clean.schema"));
    const QString path = schema.absoluteFilePath();
    Browse(path);
    Create();
    // A relative name counts from the folder the program was started in.
    const QString startFolder = QDir::currentPath();
    // Moves to the parent of the data folder, from which the relative name below leads back to the
    // same file. path was made absolute before this, so it does not change its meaning.
    QVERIFY(QDir::setCurrent(schema.dir().filePath(QStringLiteral(".."))));
    {
        TModalScript script;
        FForm->StartWithFile(QStringLiteral("./data/../data/clean.schema"));
        // The current folder belongs to the whole process, so it is put back before a check that
        // could leave the test early.
        QVERIFY(QDir::setCurrent(startFolder));
        QVERIFY2(script.Seen().isEmpty(), qPrintable(script.Seen().value(0).Text));
    }
    // The path must come out absolute and without the detour: ./data/../data/clean.schema becomes
    // the one path would give.
    VerifyCleanSchemaLoaded(path);
    // Loading closed the dataset created before, so its four columns are gone.
    QCOMPARE(GridTitles(), QStringList{QString()});
    // Browse offers it next, and Create builds from it.
    QCOMPARE(OfferedByNextBrowse(), QStringList{path});
    Create();
    QCOMPARE(GridTitles(), QStringList({"Id", "Name", "Balance", "Born"}));
}

void TstMainWin::createBuildsColumnsInFileOrderWithProgress()
{
    const QString path = QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath();
    Browse(path);
    // Drops what Browse painted, so the list below starts with the creation.
    FStatus->Texts.clear();
    Create();
    // Each line's text must have been painted during the step. Setting them without a repaint in
    // between would leave just the last one here.
    QCOMPARE(FStatus->Texts, QStringList({"Adding Id field", "Adding Name field", "Adding Balance field",
                                          "Adding Born field", "Dataset created"}));
    QVERIFY(FForm->ClientDataSet1->Active());
    QCOMPARE(GridTitles(), QStringList({"Id", "Name", "Balance", "Born"}));
    QCOMPARE(FForm->DBGrid1->model()->rowCount(), 1);
}

// The size in this schema brings up a notice in the middle of the step, which is the moment the
// action can read the cursor from.
void TstMainWin::createShowsBusyCursorPerLineAndRestoresIt()
{
    Browse(QFileInfo(QFINDTESTDATA("data/fixedsize.schema")).absoluteFilePath());
    TModalScript script;
    // No cursor shape is -1, so the value tells when no busy cursor was set.
    int shapeDuringLine = -1;
    script.Then([&](QWidget* w) {
        if (const QCursor* cursor = QApplication::overrideCursor())
            shapeDuringLine = cursor->shape();
        PressOk(w);
    });
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QCOMPARE(shapeDuringLine, int(Qt::WaitCursor));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Override cursors are stacked. The step ends in an error here and must take off its own cursor
// and no other, leaving the cross on top.
void TstMainWin::createKeepsAnOuterCursor()
{
    Browse(QFileInfo(QFINDTESTDATA("data/badsize.schema")).absoluteFilePath());
    QApplication::setOverrideCursor(Qt::CrossCursor);
    TModalScript script;
    script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QCOMPARE(script.Texts(QStringLiteral("error")).size(), 1);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Removes the cross set by this test; cleanup would fail on it otherwise.
    QApplication::restoreOverrideCursor();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// A notice does not cost the field its place: Age is named in the notice of the first row and
// still appears among the titles.
void TstMainWin::createReportsFieldFailuresAndGoesOn_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("size given for a fixed-size type")
        << "data/fixedsize.schema" << QStringList{"Exception on field Age"} << QStringList{"Name", "Age"};
    QTest::newRow("size for a fixed-size type given twice")
        << "data/fixedsize2.schema" << QStringList{"Exception on field Age", "Exception on field Born"}
        << QStringList{"Age", "Name", "Born"};
}

void TstMainWin::createReportsFieldFailuresAndGoesOn()
{
    QFETCH(QString, schema);
    QFETCH(QStringList, notices);
    QFETCH(QStringList, titles);
    Browse(QFileInfo(QFINDTESTDATA(schema)).absoluteFilePath());
    TModalScript script;
    // One OK for each notice expected; a further window would find no answer and fail AllExpected.
    for (int i = 0; i < notices.size(); ++i)
        script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY(script.AllExpected());
    QCOMPARE(script.Texts(QStringLiteral("notice")), notices);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QCOMPARE(GridTitles(), titles);
}

// Names are compared without regard to case, so NAME on the third line collides with Name on the
// first. The first answer goes to the notice for it, the second to the error box from the
// creation.
void TstMainWin::createWithDuplicateNameReportsItAndGoesOn()
{
    Browse(QFileInfo(QFINDTESTDATA("data/duplicate.schema")).absoluteFilePath());
    TModalScript script;
    QStringList statusAtNotice;
    script
        .Then([&](QWidget* w) {
            // Read while the notice is open: the status line must already name the field that
            // failed.
            statusAtNotice << FForm->StatusText();
            PressOk(w);
        })
        .Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("notice")), QStringList{"Exception on field NAME"});
    QCOMPARE(statusAtNotice, QStringList{"Adding NAME field"});
    // The rejected name leaves a definition with a generated name and no type,
    // which the creation then refuses.
    const TFieldDefs& defs = FForm->ClientDataSet1->FieldDefs();
    QCOMPARE(defs.Count(), 3);
    QCOMPARE(defs[0].Name(), QStringLiteral("Name"));
    QCOMPARE(defs[1].Name(), QStringLiteral("City"));
    QCOMPARE(defs[2].DataType(), ftUnknown);
    QCOMPARE(script.Texts(QStringLiteral("error")).size(), 1);
    QVERIFY(script.Texts(QStringLiteral("error"))[0].contains(defs[2].Name()));
    QVERIFY(!FForm->ClientDataSet1->Active());
    // Dataset created is not reached, so the text of the last line stays.
    QCOMPARE(FForm->StatusText(), QStringLiteral("Adding NAME field"));
}

void TstMainWin::createWithRejectedSizeFailsAtCreation()
{
    Browse(QFileInfo(QFINDTESTDATA("data/rejectedsize.schema")).absoluteFilePath());
    TModalScript script;
    // First the notice for the field, then the error from the creation. For the types in
    // createReportsFieldFailuresAndGoesOn the creation went through after the notice.
    script.Then(PressOk).Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QCOMPARE(script.Texts(QStringLiteral("notice")), QStringList{"Exception on field Price"});
    // The stored size went on to the creation, which refuses it as the definition did.
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{"Invalid field size."});
    QVERIFY(!FForm->ClientDataSet1->Active());
    QCOMPARE(FForm->ClientDataSet1->FieldDefs().Count(), 1);
    // The refused size stays in the definition, which is how it reaches the creation.
    QCOMPARE(FForm->ClientDataSet1->FieldDefs()[0].Size(), 40);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Adding Price field"));
}

// A size that is no number ends the whole step with an error box and no field notice, unlike a
// size that is refused for its type.
void TstMainWin::createStopsAtSizeThatIsNotANumber()
{
    Browse(QFileInfo(QFINDTESTDATA("data/badsize.schema")).absoluteFilePath());
    TModalScript script;
    script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY(script.AllExpected());
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{"'x' is not a valid integer value."});
    // The definition made before the bad line stays; the bad line adds none.
    QCOMPARE(FForm->ClientDataSet1->FieldDefs().Count(), 1);
    QCOMPARE(FForm->ClientDataSet1->FieldDefs()[0].Name(), QStringLiteral("First"));
    QVERIFY(!FForm->ClientDataSet1->Active());
    // The size is read before the status changes, so the text still names the field before the bad
    // line.
    QCOMPARE(FForm->StatusText(), QStringLiteral("Adding First field"));
    QCOMPARE(GridTitles(), QStringList{QString()});
}

void TstMainWin::createWithoutFieldsIsRefused()
{
    const QString path = QFileInfo(QFINDTESTDATA("data/nofields.schema")).absoluteFilePath();
    Browse(path);
    // The file loads without an error and leaves no lines, so the refusal comes from the creation.
    QCOMPARE(FForm->SchemaList().Count(), 0);
    TModalScript script;
    script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QCOMPARE(script.Texts(QStringLiteral("error")),
             QStringList{"No fields defined.  Cannot create dataset."});
    // With no line to add, nothing replaces the text set by the load.
    QCOMPARE(FForm->StatusText(), QStringLiteral("Loaded ") + path);
    QVERIFY(!FForm->ClientDataSet1->Active());
}

void TstMainWin::createTwiceRefusesAndKeepsTheGrid()
{
    Browse(QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath());
    Create();
    const QStringList titles = GridTitles();
    TModalScript script;
    // Five windows: a notice for each of the four fields, then the error for the dataset that is
    // already open.
    for (int i = 0; i < 5; ++i)
        script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QCOMPARE(script.Texts(QStringLiteral("notice")),
             QStringList({"Exception on field Id", "Exception on field Name", "Exception on field Balance",
                          "Exception on field Born"}));
    QCOMPARE(script.Texts(QStringLiteral("error")),
             QStringList{"ClientDataSet1: Cannot perform this operation on an open dataset."});
    // Refusing must not close or rebuild what the first creation made.
    QVERIFY(FForm->ClientDataSet1->Active());
    QCOMPARE(GridTitles(), titles);
    QCOMPARE(FForm->StatusText(), QStringLiteral("Adding Born field"));
}

// The name has 34 characters against a limit of 31. The definition takes it, so there is no
// notice; it is the creation that refuses, and both definitions stay behind.
void TstMainWin::createWithTooLongNameKeepsDefinitions()
{
    Browse(QFileInfo(QFINDTESTDATA("data/longname.schema")).absoluteFilePath());
    TModalScript script;
    script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QCOMPARE(script.Texts(QStringLiteral("notice")), QStringList());
    QCOMPARE(script.Texts(QStringLiteral("error")),
             QStringList{"Fieldname ThisFieldNameIsMuchTooLongToBeKept exceeds 31 chars."});
    QVERIFY(!FForm->ClientDataSet1->Active());
    QCOMPARE(FForm->ClientDataSet1->FieldDefs().Count(), 2);
}

// The failed creation leaves two definitions. Browse has to drop them, or the four new fields
// would be added to them.
void TstMainWin::browseAfterFailedCreationStartsAfresh()
{
    Browse(QFileInfo(QFINDTESTDATA("data/longname.schema")).absoluteFilePath());
    {
        // Kept in a block of its own: two scripts alive at once would both poll, and this one, out
        // of answers, would close the file dialog of the next Browse.
        TModalScript script;
        script.Then(PressOk);
        QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
        QVERIFY(script.Done());
    }
    Browse(QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath());
    QCOMPARE(FForm->ClientDataSet1->FieldDefs().Count(), 0);
    Create();
    QCOMPARE(GridTitles(), QStringList({"Id", "Name", "Balance", "Born"}));
}

// Alt+C and Alt+S work in the active window, so both parts wait for activation. With no file
// loaded, Create is known to answer with an error box, which proves the press.
void TstMainWin::acceleratorsPressTheirButtons()
{
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    {
        TModalScript script;
        script.Then(PressOk);
        QTest::keyClick(FForm.get(), Qt::Key_C, Qt::AltModifier);
        // A mnemonic presses its button the way a click does, a moment later.
        QTRY_VERIFY(script.Done());
        QCOMPARE(script.Texts(QStringLiteral("error")),
                 QStringList{"No fields defined.  Cannot create dataset."});
    }
    // The closed error box hands activation back to the window.
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    {
        TModalScript script;
        // Cancelled at once: that the save window opened is proof enough, and no file is written.
        script.Then(
            [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton); });
        QTest::keyClick(FForm.get(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(script.Done());
        QCOMPARE(script.Seen().size(), 1);
        QCOMPARE(script.Seen()[0].Kind, QStringLiteral("save"));
    }
}

void TstMainWin::longStatusTextIsCutAndKeepsTheWindowSize()
{
    QTemporaryDir dir;
    // 304 characters, far wider than the status line and longer than the notice quotes.
    const QString name = QStringLiteral("Long") + QString(300, u'N');
    // Twice: the second line's notice quotes the name too.
    Browse(WriteFile(dir, QStringLiteral("long.schema"),
                     name.toUtf8() + ",INTEGER,0\n" + name.toUtf8() + ",INTEGER,0"));
    const QSize size = FForm->size();
    QCOMPARE(size, QSize(685, 301));

    TModalScript script;
    QSize sizeDuringStep;
    // Measured in the middle of the step, when the long text is set: it must not push the window
    // wider, not even for a moment.
    script.Then([&](QWidget* w) {
        sizeDuringStep = FForm->size();
        PressOk(w);
    });
    // The repeated name leads to a second window after its notice, as in
    // createWithDuplicateNameReportsItAndGoesOn.
    script.Then(PressOk);
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    // The notice keeps 80 characters of the name: Long, 75 times N and the ellipsis.
    QCOMPARE(script.Texts(QStringLiteral("notice")),
             QStringList{QStringLiteral("Exception on field Long") + QString(75, u'N') + QChar(0x2026)});
    QCOMPARE(sizeDuringStep, size);
    QCOMPARE(FForm->size(), size);
    QCOMPARE(FForm->OperationStatus->width(), size.width());

    // The text as set stays whole; only what the label shows is cut, to its width.
    const QString full = QStringLiteral("Adding ") + name + QStringLiteral(" field");
    QCOMPARE(FForm->StatusText(), full);
    auto* label = FForm->findChild<QLabel*>(QStringLiteral("OperationStatusText"));
    const QString shown = label->text();
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // Without the ellipsis, what is shown must be the beginning of the full text, so the cut is at
    // the end.
    QVERIFY(full.startsWith(shown.chopped(1)));
    // A label cut down to next to nothing would pass the other checks.
    QVERIFY(shown.size() > 20);
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QVERIFY(label->geometry().right() < FForm->width());

    // A short text shows whole again, and a wider window shows more of a long one.
    FForm->SetStatusText(QStringLiteral("Dataset created"));
    QCOMPARE(label->text(), QStringLiteral("Dataset created"));
    FForm->SetStatusText(full);
    FForm->resize(1000, 301);
    // The text is cut anew when the resize arrives, which may be later than the call.
    QTRY_VERIFY(label->text().size() > shown.size());
    QVERIFY(label->text().endsWith(QChar(0x2026)));
}

// Names that a plain ASCII schema would not test. The literals are split where the next character
// would be read into an escape: \x81 followed by Caf would take C, a and f as hex digits.
void TstMainWin::createdNamesOfAnyEncodingCanBeSaved_data()
{
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<QString>("name");
    // 0x80 is the euro sign in this encoding. 0x81 has no character there and is expected to come
    // through as U+0081.
    QTest::newRow("Windows-1252") << QByteArray("\x80\x81"
                                                "Caf\xE9,INTEGER,0")
                                  << QStringLiteral("\u20AC\u0081Caf\u00E9");
    // FF FE marks little-endian UTF-16. D800 is followed by B and not by its second half, so it
    // becomes U+FFFD. The length of 28 is given because the zero bytes would otherwise end the
    // array after the first A.
    QTest::newRow("UTF-16 with an unpaired surrogate") << QByteArray("\xFF\xFE"
                                                                     "A\0\x00\xD8"
                                                                     "B\0,\0I\0N\0T\0E\0G\0E\0R\0,\0"
                                                                     "0\0",
                                                                     28)
                                                       << QStringLiteral("A\uFFFDB");
}

// Saves the same dataset in three formats, each to a file named by the format's number, and reads
// it into a new dataset, so the name compared comes from the file alone.
void TstMainWin::createdNamesOfAnyEncodingCanBeSaved()
{
    QFETCH(QByteArray, schema);
    QFETCH(QString, name);
    QTemporaryDir dir;
    Browse(WriteFile(dir, QStringLiteral("coded.schema"), schema));
    Create();
    QCOMPARE(FForm->ClientDataSet1->Fields(0).FieldName, name);
    for (const auto format :
         {TDataPacketFormat::Binary, TDataPacketFormat::Xml, TDataPacketFormat::XmlUtf8}) {
        const QString path = dir.filePath(QStringLiteral("saved%1.packet").arg(int(format)));
        FForm->ClientDataSet1->SaveToFile(path, format);
        TClientDataSet loaded;
        loaded.LoadFromFile(path);
        QCOMPARE(loaded.Fields(0).FieldName, name);
    }
}

// The notice for Age stops the step halfway, and the window is asked to close from there. It must
// stay until the step is through and then close without being asked again.
void TstMainWin::closeDuringAStepWaitsForItsEnd()
{
    Browse(QFileInfo(QFINDTESTDATA("data/fixedsize.schema")).absoluteFilePath());
    TModalScript script;
    bool visibleAfterRequest = false;
    script.Then([&](QWidget* w) {
        FForm->close();
        // Read right after the request, while the step is still waiting for the notice.
        visibleAfterRequest = FForm->isVisible();
        PressOk(w);
    });
    QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
    QVERIFY(script.Done());
    QVERIFY(visibleAfterRequest);
    // The step ran to its end, then the window closed.
    QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    QVERIFY(!FForm->isVisible());
}

void TstMainWin::closeButtonEndsTheProgram()
{
    // Queued, so the click comes once exec() below is running; before that there would be no event
    // loop to end.
    QTimer::singleShot(0, FForm.get(), [this] { QTest::mouseClick(FForm->CloseBtn, Qt::LeftButton); });
    // A safety net only: a program that does not end fails here instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    // 99 differs from the 0 expected of exec(), so running into the limit of one minute fails the
    // comparison.
    connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    safety.start(60000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!FForm->isVisible());
}

void TstMainWin::closeBoxEndsTheProgram()
{
    // Goes through the native window, the way the box in the title bar does, and not through
    // CloseBtn.
    QTimer::singleShot(0, FForm.get(), [this] { FForm->windowHandle()->close(); });
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    safety.start(60000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!FForm->isVisible());
}

// Written out for the sake of TApplication, which the windows of the tests need before they are
// made.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TstMainWin test;
    // Tells QFINDTESTDATA where this source lies, so that data/clean.schema and the others can be
    // found from any folder.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwin.moc"
