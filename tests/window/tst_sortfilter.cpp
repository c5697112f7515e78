/*
 * Drives a dataset window with simulated clicks and keys and checks that sorting and filtering
 * change the view while the stored row order stays put. Each test writes the same small packet,
 * opens a window on it, acts through the helpers, and compares what the grid shows with what the
 * dataset or the saved file holds. Sorting and filtering may go on after the click returns, so the
 * helpers wait for the view to finish before anything is compared. Shown row numbers and stored
 * row numbers differ once a sort or filter is on, and many checks rest on that difference. Windows
 * are deleted after each test, while the temporary directory serves the whole run.
 */
#include "ModalScript.h"
#include "OpenedWindow.h"
#include "dataset/ClientDataSet.h"
#include "model/DataSource.h"
#include "tests/FieldSetup.h"
#include "store/RowGather.h"
#include "ui/DBGrid.h"
#include "formats/FileForm.h"
#include "window/DataSetWindow.h"
#include "window/FilterBar.h"
#include "window/RowView.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <atomic>

namespace {

// The stored rows as "Name|Amount".
QStringList Stored(const TClientDataSet& dataSet)
{
    // A null cell reads as empty text, so Eve's row comes out as "Eve|".
    QStringList rows;
    for (int r = 0; r < dataSet.RowCount(); ++r)
        rows << dataSet.CellText(r, 0) + u'|' + dataSet.CellText(r, 1);
    return rows;
}

// Loads into a dataset of its own, so the comparison is with what reached the disk and not with
// the window's rows in memory.
QStringList StoredInFile(const QString& path)
{
    TClientDataSet dataSet;
    dataSet.LoadFromFile(path);
    return Stored(dataSet);
}

// A column as the grid shows it, top to bottom.
QStringList Shown(DataSetWindow* window, int column = 0)
{
    QStringList cells;
    const QAbstractItemModel* model = window->Grid()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        cells << model->data(model->index(r, column)).toString();
    return cells;
}

// The sort marks are part of the header text, so this one string shows both the field and its
// place in the sort.
QString Title(DataSetWindow* window, int column)
{
    return window->Grid()->model()->headerData(column, Qt::Horizontal).toString();
}

// A missing label gives an empty text, which fails the caller's comparison instead of crashing the
// test.
QString RowsText(DataSetWindow* window)
{
    auto* label = window->findChild<QLabel*>(QStringLiteral("RowsLabel"));
    return label ? label->text() : QString();
}

// Asked again for each key, because opening or closing a cell editor moves the focus in the middle
// of a sequence. It is null when no window of the application is active.
QWidget* Focused()
{
    return QApplication::focusWidget();
}

// Events are processed after the key so that whatever it queued has run before the next key or
// check.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Focused(), key, modifiers);
    QCoreApplication::processEvents();
}

// Takes Latin-1 characters; others would be sent as a zero character. The focus is looked up per
// character, since the first one may open an editor that has to receive the rest.
void Type(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(Focused(), c.toLatin1());
}

// Uses the platform's first binding for the action, so the tests name Undo or Redo and no fixed
// keys. The action must have at least one binding there.
void Press(QKeySequence::StandardKey action)
{
    const QKeyCombination combination = QKeySequence::keyBindings(action).first()[0];
    QTest::keyClick(Focused(), combination.key(), combination.keyboardModifiers());
    QCoreApplication::processEvents();
}

// The rows show once the work on them has ended.
bool Settled(DataSetWindow* window)
{
    // Asked first because a spy sees no signal emitted before it was made: waiting on finished
    // work would run out the 20 seconds and return false.
    if (!window->View().IsWorking())
        return true;
    QSignalSpy finished(&window->View(), &RowView::Finished);
    return finished.wait(20000);
}

// Clicks the middle of the title, away from the edges where a press would resize the column. A
// failed QVERIFY in a helper marks the test as failed but returns from the helper alone, so the
// caller goes on.
void ClickTitle(DataSetWindow* window, int column, Qt::KeyboardModifiers modifiers = {})
{
    QHeaderView* titles = window->Grid()->horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, modifiers, at);
    QVERIFY(Settled(window));
}

// Types into a column's filter entry, then (when `enter`) applies it with Enter.
void Filter(DataSetWindow* window, int column, const QString& text, bool enter = true)
{
    // Selecting all and erasing first makes the text replace what an earlier call left; an empty
    // `text` leaves the entry empty. Without Enter the entry is typed but not applied.
    QLineEdit* entry = window->Filters().Entry(column);
    QTest::mouseClick(entry, Qt::LeftButton);
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, text);
    if (enter) {
        QTest::keyClick(entry, Qt::Key_Return);
        QVERIFY(Settled(window));
    }
}

} // namespace

class TstSortFilter : public QObject
{
    Q_OBJECT

private:
    // Holds the packet, the exports and the settings path for the whole run, and is removed with
    // the test object.
    QTemporaryDir FDir;

    // Name STRING 10, Amount INTEGER; stored as bob 20, Ann 10, cy 20, Eve (null), Dan 10.
    QString Packet()
    {
        // Each call writes the same path again, so a test starts from these five rows even if an
        // earlier one saved over them. The equal amounts give ties to sort, the mixed case tests
        // the collation, and Eve supplies the null.
        auto dataSet = MakeDataSet({{"Name", ftString, 10}, {"Amount", ftInteger}});
        dataSet->AppendRecord({QStringLiteral("bob"), 20});
        dataSet->AppendRecord({QStringLiteral("Ann"), 10});
        dataSet->AppendRecord({QStringLiteral("cy"), 20});
        dataSet->AppendRecord({QStringLiteral("Eve"), TValue{}});
        dataSet->AppendRecord({QStringLiteral("Dan"), 10});
        const QString path = FDir.filePath(QStringLiteral("amounts.cds"));
        dataSet->SaveToFile(path, TDataPacketFormat::Binary);
        return path;
    }
    // Packet()'s rows in the form Stored() gives; the two have to change together.
    const QStringList FStored{"bob|20", "Ann|10", "cy|20", "Eve|", "Dan|10"};

    static DataSetWindow* Open(const QString& path) { return OpenWindow(path); }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Set before any window opens, because a new path does not reach QSettings objects that
        // already exist. Where native settings are files, they go to the temporary directory
        // instead of the user's own.
        QCoreApplication::setOrganizationName(QStringLiteral("StructaTest"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.filePath(QStringLiteral("settings")));
        // Texts sort by a locale's collation, which code-point order would not match here.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // no window is carried into the next.
    void cleanup()
    {
        for (DataSetWindow* window : DataSetWindow::Windows())
            delete window;
        // Objects handed to deleteLater() would otherwise wait for an event loop to delete them;
        // this does it now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void titleClicksSortReverseAndAddKeys()
    {
        const QString path = Packet();
        DataSetWindow* window = Open(path);
        QVERIFY(window);

        ClickTitle(window, 0);
        // By code point the capitals would come first: Ann, Dan, Eve, bob, cy.
        QCOMPARE(Shown(window), (QStringList{"Ann", "bob", "cy", "Dan", "Eve"}));
        QCOMPARE(Title(window, 0), QStringLiteral("Name \u25B2"));
        QCOMPARE(Title(window, 1), QStringLiteral("Amount"));
        // ShownRows() maps a shown position to a stored row: Ann is stored at 1, bob at 0, cy at
        // 2, Dan at 4 and Eve at 3.
        QCOMPARE(window->ShownRows(), (TRowIndex{1, 0, 2, 4, 3}));

        ClickTitle(window, 0);
        QCOMPARE(Shown(window), (QStringList{"Eve", "Dan", "cy", "bob", "Ann"}));
        QCOMPARE(Title(window, 0), QStringLiteral("Name \u25BC"));

        // A new column alone; nulls first, ties in stored order.
        ClickTitle(window, 1);
        QCOMPARE(Shown(window), (QStringList{"Eve", "Ann", "Dan", "bob", "cy"}));
        QCOMPARE(Title(window, 0), QStringLiteral("Name"));
        QCOMPARE(Title(window, 1), QStringLiteral("Amount \u25B2"));

        // Shift adds Name as the second key; Shift again turns it round.
        ClickTitle(window, 0, Qt::ShiftModifier);
        ClickTitle(window, 0, Qt::ShiftModifier);
        // Amount upward first: Eve's null, then the tens, then the twenties. Name downward settles
        // each tie, so Dan precedes Ann and cy precedes bob.
        QCOMPARE(Shown(window), (QStringList{"Eve", "Dan", "Ann", "cy", "bob"}));
        // With two keys each mark carries the key's rank, 1 for Amount and 2 for Name; a single
        // key has no digit.
        QCOMPARE(Title(window, 1), QStringLiteral("Amount \u25B21"));
        QCOMPARE(Title(window, 0), QStringLiteral("Name \u25BC2"));
        QCOMPARE(RowsText(window), QStringLiteral("5 rows"));

        // The grid goes where the find bar sends it, in the shown order.
        window->GoToCell(2, 1);
        QCOMPARE(window->Grid()->currentIndex().row(), 2);
        // Shown row 2 is Ann, whose stored row is 1: GoToCell() takes the shown position, RecNo()
        // gives the stored one, both from zero.
        QCOMPARE(window->DataSet().RecNo(), 1);

        // A view only: the stored order stays, and saving keeps it.
        QCOMPARE(Stored(window->DataSet()), FStored);
        QVERIFY(window->Save());
        QCOMPARE(StoredInFile(path), FStored);

        window->findChild<QAction*>(QStringLiteral("actionUnsorted"))->trigger();
        QVERIFY(Settled(window));
        QCOMPARE(Shown(window), (QStringList{"bob", "Ann", "cy", "Eve", "Dan"}));
        QCOMPARE(Title(window, 0), QStringLiteral("Name"));
        QCOMPARE(Title(window, 1), QStringLiteral("Amount"));
        QCOMPARE(window->ShownRows(), (TRowIndex{0, 1, 2, 3, 4}));
    }

    void filterEntriesCombineAndCount_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("text contains, any case") << "an" << "" << QStringList{"Ann", "Dan"};
        QTest::newRow("greater") << "" << "> 10" << QStringList{"bob", "cy"};
        // Eve is left out: a null fails the comparison, although it sorts before every number.
        QTest::newRow("at most") << "" << "<=10" << QStringList{"Ann", "Dan"};
        QTest::newRow("bare number is equal") << "" << "20" << QStringList{"bob", "cy"};
        QTest::newRow("null") << "" << "null" << QStringList{"Eve"};
        QTest::newRow("not null") << "" << "not null" << QStringList{"bob", "Ann", "cy", "Dan"};
        // The amount alone would let four rows through; an entry narrows what the other has left.
        QTest::newRow("both columns") << "b" << ">= 10" << QStringList{"bob"};
        QTest::newRow("nothing matches") << "zz" << "" << QStringList{};
    }

    void filterEntriesCombineAndCount()
    {
        QFETCH(QString, name);
        QFETCH(QString, amount);
        QFETCH(QStringList, shown);
        DataSetWindow* window = Open(Packet());
        QVERIFY(window);
        QCOMPARE(RowsText(window), QStringLiteral("5 rows"));
        // Typed without Enter, so the Enter in the Amount entry has to apply both columns, even
        // when the Amount entry itself is empty.
        Filter(window, 0, name, false);
        Filter(window, 1, amount);
        QCOMPARE(Shown(window), shown);
        // While a filter is on, the count names both numbers, such as "2 of 5 rows", or "0 of 5
        // rows" when nothing matches.
        QCOMPARE(RowsText(window), QStringLiteral("%1 of 5 rows").arg(shown.size()));
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("FilterMessage"))->isVisible());

        // Emptied entries show every row again.
        window->findChild<QAction*>(QStringLiteral("actionClearFilter"))->trigger();
        QVERIFY(Settled(window));
        QCOMPARE(Shown(window), (QStringList{"bob", "Ann", "cy", "Eve", "Dan"}));
        QCOMPARE(RowsText(window), QStringLiteral("5 rows"));
    }

    void malformedEntryIsMarkedWhereItIs_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("entry");
        // The part of the entry that the message must quote.
        QTest::addColumn<QString>("word");
        QTest::newRow("not a number") << 1 << "> abc" << "abc";
        QTest::newRow("no such operator") << 1 << "=> 5" << "=>";
        QTest::newRow("bare word on a number") << 1 << "12x" << "12x";
        // The quoted part runs from the opening quote to the end of the entry.
        QTest::newRow("unclosed quote") << 0 << "= \"bo" << "\"bo";
    }

    void malformedEntryIsMarkedWhereItIs()
    {
        QFETCH(int, column);
        QFETCH(QString, entry);
        QFETCH(QString, word);
        DataSetWindow* window = Open(Packet());
        QVERIFY(window);
        const QString field = column == 0 ? QStringLiteral("Name") : QStringLiteral("Amount");
        auto* message = window->findChild<QLabel*>(QStringLiteral("FilterMessage"));
        QVERIFY(message);

        TModalScript script; // no box, neither while typing nor on Enter
        Filter(window, column, entry, false);
        // The entry is checked as it is typed, since no Enter has been sent yet.
        QVERIFY(window->Filters().HasProblem(column));
        // With two columns, 1 - column is the other one, which must stay unmarked.
        QVERIFY(!window->Filters().HasProblem(1 - column));
        QVERIFY(message->isVisible());
        QVERIFY2(message->text().contains(field) && message->text().contains(word), qPrintable(message->text()));
        QCOMPARE(window->Filters().Entry(column)->toolTip(), message->text());

        QTest::keyClick(window->Filters().Entry(column), Qt::Key_Return);
        QVERIFY(Settled(window));
        // Enter on a malformed entry applies nothing, so all five rows stay.
        QCOMPARE(Shown(window).size(), 5);
        QCOMPARE(RowsText(window), QStringLiteral("5 rows"));
        QVERIFY(script.Seen().isEmpty());

        // Corrected, the mark and the message go.
        Filter(window, column, column == 0 ? QStringLiteral("bo") : QStringLiteral("> 15"));
        QVERIFY(!window->Filters().HasProblem(column));
        QVERIFY(!message->isVisible());
        // "bo" matches bob alone, while "> 15" lets both twenties through, bob and cy.
        QCOMPARE(Shown(window), (QStringList{"bob"} + (column == 0 ? QStringList{} : QStringList{"cy"})));
    }

    void editedRowStaysUntilFilteredAgain()
    {
        DataSetWindow* window = Open(Packet());
        QVERIFY(window);
        ClickTitle(window, 0, {});
        Filter(window, 1, QStringLiteral("> 10"));
        QCOMPARE(Shown(window), (QStringList{"bob", "cy"}));

        // cy's amount goes below the filter's bound; the row stays where it was.
        ClickCell(window, 1, 1);
        Key(Qt::Key_F2);
        // Two Backspaces take away the "20" before the 3 is typed.
        Key(Qt::Key_Backspace);
        Key(Qt::Key_Backspace);
        Type(QStringLiteral("3"));
        Key(Qt::Key_Return);
        Key(Qt::Key_Up); // posts
        QCOMPARE(Shown(window), (QStringList{"bob", "cy"}));
        QCOMPARE(Shown(window, 1), (QStringList{"20", "3"}));
        QCOMPARE(RowsText(window), QStringLiteral("2 of 5 rows"));
        // cy is shown at row 1 but stored at row 2, so this proves that the edit reached the right
        // record.
        QCOMPARE(window->DataSet().CellText(2, 1), QStringLiteral("3"));

        // The same for a sort: bob renamed to "zed" stays first until sorted again.
        ClickCell(window, 0, 0);
        Key(Qt::Key_F2);
        Key(Qt::Key_Home);
        // Home and Delete take the first letter, so "bob" becomes "zob", which would sort after
        // cy.
        Key(Qt::Key_Delete);
        Type(QStringLiteral("z"));
        Key(Qt::Key_Return);
        Key(Qt::Key_Down); // posts
        QCOMPARE(Shown(window), (QStringList{"zob", "cy"}));

        // Enter in the filter applies it again, to every row.
        QTest::mouseClick(window->Filters().Entry(1), Qt::LeftButton);
        QTest::keyClick(window->Filters().Entry(1), Qt::Key_Return);
        QVERIFY(Settled(window));
        // Now cy's 3 fails "> 10" and the row goes; zob still has 20.
        QCOMPARE(Shown(window), (QStringList{"zob"}));
        QCOMPARE(RowsText(window), QStringLiteral("1 of 5 rows"));
    }

    void filterPostsTheRowBeingEditedFirst()
    {
        const QString path = Packet();
        DataSetWindow* window = Open(path);
        QVERIFY(window);
        // Ann's amount typed and the cell left by Enter: the row is still being edited.
        ClickCell(window, 1, 1);
        Type(QStringLiteral("30"));
        Key(Qt::Key_Return);
        // Enter closed the cell editor without posting the row, which is the state this test
        // needs.
        QCOMPARE(window->DataSet().State(), TDataSetState::dsEdit);

        TModalScript script;
        Filter(window, 1, QStringLiteral("> 15"));
        // Ann passes with the typed 30; her stored 10 would have failed "> 15". So the row was
        // posted before the filter read it.
        QCOMPARE(Shown(window), (QStringList{"bob", "Ann", "cy"}));
        QCOMPARE(Shown(window, 1), (QStringList{"20", "30", "20"}));
        QCOMPARE(RowsText(window), QStringLiteral("3 of 5 rows"));
        QCOMPARE(window->DataSet().State(), TDataSetState::dsBrowse);
        QCOMPARE(Stored(window->DataSet()).at(1), QStringLiteral("Ann|30"));
        QVERIFY(script.Seen().isEmpty());
        // Posted as a change of its own.
        QCOMPARE(window->UndoStack().count(), 1);
    }

    void insertDeleteAndUndoUnderASort()
    {
        const QString path = Packet();
        DataSetWindow* window = Open(path);
        QVERIFY(window);
        TClientDataSet& dataSet = window->DataSet();
        ClickTitle(window, 0);
        const QStringList sorted{"Ann", "bob", "cy", "Dan", "Eve"};
        QCOMPARE(Shown(window), sorted);

        // Insert shows the new row where it was asked for, before cy, and stores it before cy too.
        ClickCell(window, 2, 0);
        Key(Qt::Key_Insert);
        Type(QStringLiteral("Al"));
        Key(Qt::Key_Tab);
        Type(QStringLiteral("1"));
        Key(Qt::Key_Up); // posts
        // Sorted afresh, Al would come before Ann; he stays where he was inserted.
        const QStringList inserted{"Ann", "bob", "Al", "cy", "Dan", "Eve"};
        QCOMPARE(Shown(window), inserted);
        // cy is stored at 2, so Al takes that place and cy moves to 3.
        const QStringList storedInserted{"bob|20", "Ann|10", "Al|1", "cy|20", "Eve|", "Dan|10"};
        QCOMPARE(Stored(dataSet), storedInserted);
        QCOMPARE(RowsText(window), QStringLiteral("6 rows"));

        // Delete Dan, shown fifth and stored last.
        ClickCell(window, 4, 0);
        QCOMPARE(dataSet.CellText(dataSet.RecNo(), 0), QStringLiteral("Dan"));
        TModalScript script;
        // The answer is queued before the key that brings up the confirmation box.
        script.Then([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        Key(Qt::Key_Delete, Qt::ControlModifier);
        QTRY_VERIFY(script.Done());
        const QStringList deleted{"Ann", "bob", "Al", "cy", "Eve"};
        QCOMPARE(Shown(window), deleted);

        // Undo puts Dan back at his place in the view and the grid on him; then Al goes.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->Grid()->setFocus();
        // Moves the current cell away from Dan's place, so that finding it at row 4 later shows
        // that Undo moved it.
        ClickCell(window, 0, 0);
        Press(QKeySequence::Undo);
        QCOMPARE(Shown(window), inserted);
        QCOMPARE(Stored(dataSet), storedInserted);
        QCOMPARE(window->Grid()->currentIndex().row(), 4);
        Press(QKeySequence::Undo);
        QCOMPARE(Shown(window), sorted);
        QCOMPARE(Stored(dataSet), FStored);

        // Redo brings Al back where he was shown, current.
        Press(QKeySequence::Redo);
        QCOMPARE(Shown(window), inserted);
        QCOMPARE(window->Grid()->currentIndex().row(), 2);
        QCOMPARE(Stored(dataSet), storedInserted);

        // The file gets the stored order, with Al before cy, and not the order of the sort.
        QVERIFY(window->Save());
        QCOMPARE(StoredInFile(path), storedInserted);
    }

    void longWorkShowsProgressAndCancels()
    {
        DataSetWindow* window = Open(Packet());
        QVERIFY(window);
        Filter(window, 1, QStringLiteral("not null"));
        QCOMPARE(Shown(window), (QStringList{"bob", "Ann", "cy", "Dan"}));

        // The work is held at its first report until the test lets it go.
        QSemaphore reached;
        // `reached` tells the test that the work has begun; `go` lets the work continue. The hook
        // has to run on another thread than the test, which goes on while the hook waits.
        QSemaphore go;
        std::atomic<bool> held{false};
        window->View().SetProgressHook([&] {
            // The exchange lets just the first report wait; later ones pass straight through.
            if (!held.exchange(true)) {
                reached.release();
                go.tryAcquire(1, 20000);
            }
        });
        // Made before the click, so the end of the work cannot be missed.
        QSignalSpy finished(&window->View(), &RowView::Finished);
        QHeaderView* titles = window->Grid()->horizontalHeader();
        // ClickTitle() would not do here: it waits for the work to end, and the work is being
        // held.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(0) + 5, titles->height() / 2));
        QVERIFY(reached.tryAcquire(1, 20000));
        QVERIFY(window->View().IsWorking());
        QVERIFY(!window->Grid()->isEnabled()); // read-only meanwhile
        auto* cancel = window->findChild<QPushButton*>(QStringLiteral("CancelLoad"));
        auto* progress = window->findChild<QProgressBar*>(QStringLiteral("LoadProgress"));
        QTRY_VERIFY(cancel->isVisible() && progress->isVisible());

        // Cancel comes before the release, so the request is already made when the work resumes.
        QTest::mouseClick(cancel, Qt::LeftButton);
        go.release();
        QVERIFY(finished.wait(20000));
        // Finished carries false for work that was cancelled.
        QCOMPARE(finished.first().first().toBool(), false);

        // As it was: filtered, unsorted, no marks, editable.
        QCOMPARE(Shown(window), (QStringList{"bob", "Ann", "cy", "Dan"}));
        QCOMPARE(Title(window, 0), QStringLiteral("Name"));
        QVERIFY(window->View().SortKeys().empty());
        QVERIFY(window->Grid()->isEnabled());
        QVERIFY(!cancel->isVisible());
        QCOMPARE(RowsText(window), QStringLiteral("4 of 5 rows"));

        // The next click sorts.
        window->View().SetProgressHook({});
        ClickTitle(window, 0);
        // The filter still holds, so Eve stays out and the four remaining rows are sorted.
        QCOMPARE(Shown(window), (QStringList{"Ann", "bob", "cy", "Dan"}));
    }

    // The export of the view: its rows in its order and the fields chosen, the cells gathered by blocks.
    void theViewExportsAsShown()
    {
        DataSetWindow* window = Open(Packet());
        QVERIFY(window);
        ClickTitle(window, 0);
        // The second click turns the sort round: Eve, Dan, cy, bob, Ann.
        ClickTitle(window, 0);
        const QString path = FDir.filePath(QStringLiteral("view.csv"));
        // Amount before Name, the reverse of the stored field order.
        const std::vector<int> fields{1, 0};
        TGatherStatistics statistics;
        FileFormNamed(u"csv")->Save(window->DataSet(), path,
                                    {QStringLiteral("t"), 0, nullptr, nullptr, &window->ShownRows(), &fields, {}, &statistics});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The header has the plain field names without a sort mark, and Eve's null amount is an
        // empty field before the comma.
        QCOMPARE(file.readAll(), QByteArray("Amount,Name\n,Eve\n10,Dan\n20,cy\n20,bob\n10,Ann\n"));
        // Five rows by two fields make ten cells, and all ten must have come through the block
        // gathering.
        QCOMPARE(statistics.Cells, std::uint64_t(10));
        QCOMPARE(statistics.Prefetched, std::uint64_t(10));
    }
};

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstSortFilter)
#include "tst_sortfilter.moc"
