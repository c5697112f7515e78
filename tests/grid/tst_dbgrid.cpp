/*
 * Drives a data grid through real key and mouse events and compares three views of the outcome:
 * the data set's state and texts, the rows and marks its source model reports, and the grid's
 * current cell and open editor. Before a test, init builds a fresh window holding a closed data
 * set, its source, the grid and a second control that can take the focus away; the test then opens
 * a table, adds rows and acts as a user. Key presses go to whichever widget has the focus, so the
 * window must be active first. Where a message box is expected, an answering object must exist
 * before the key or click that raises it.
 */
#include "GridInput.h"
#include "GridTestUtil.h"
#include "model/DataSource.h"
#include "ui/DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

// QtTest stores table columns as variants, so these types must be known to the meta type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)
Q_DECLARE_METATYPE(TDataSetState)

namespace {

// Answers every modal box that appears while it lives, as a user would: it
// reads the box's text and presses the given button.
class TBoxAnswerer : public QObject
{
public:
    // The button must be one the box offers, because button() returns null for a standard button
    // that the box lacks.
    explicit TBoxAnswerer(QMessageBox::StandardButton button) : FButton(button)
    {
        // A modal box runs its own event loop inside the key press or click that raised it. The
        // timer fires in that nested loop, so the box is answered while the test is still waiting
        // for the input call to return.
        connect(&FTimer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no box up, or one not yet visible, the tick does nothing and the next one looks
            // again.
            if (!box || !box->isVisible())
                return;
            // Text and name are read before the click, since the click ends the box and its owner
            // may then destroy it.
            Texts << box->text();
            Names << box->objectName();
            box->button(FButton)->click();
        });
        // The timer repeats every 10 ms, so several boxes in a row are each answered, not just the
        // first.
        FTimer.start(10);
    }
    // Gains one entry for each button press, so its size tells how many boxes came up, and an
    // empty list means none did.
    QStringList Texts;
    QStringList Names;

private:
    QMessageBox::StandardButton FButton;
    QTimer FTimer;
};

} // namespace

// QtTest runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data, once per row. The helpers are plain private members, not slots, so they are not run as
// tests.
class TstDBGrid : public QObject
{
    Q_OBJECT

private:
    // Owns the whole fixture: the four raw pointers below are children of this window and dangle
    // once it is reset.
    std::unique_ptr<QWidget> FWindow;
    TClientDataSet* FDataSet = nullptr;
    TDataSource* FSource = nullptr;
    TDBGrid* FGrid = nullptr;
    QLineEdit* FOther = nullptr;

    // Name STRING 10, Age INTEGER, Notes MEMO, Born DATE.
    void OpenPeople()
    {
        // The order fixes the column numbers used throughout the tests: 0 Name, 1 Age, 2 Notes, 3
        // Born.
        CreateOpen(*FDataSet,
                   {{"Name", ftString, 10}, {"Age", ftInteger}, {"Notes", ftMemo}, {"Born", ftDate}});
    }
    // Keys go where the keyboard sends them: to the focused widget.
    static QWidget* Focused() { return QApplication::focusWidget(); }
    static void Type(const QString& text)
    {
        // The focus is looked up anew for each character: the first one goes to the grid and opens
        // an editor, which must receive the rest. toLatin1 limits this helper to Latin-1 text.
        for (const QChar c : text)
            QTest::keyClick(Focused(), c.toLatin1());
    }
    // Any text, one key event a character as a keyboard layout sends it: the
    // character's upper case as the key, the character (a surrogate pair
    // beyond the BMP) as the text.
    static void TypeAnyText(const QString& text)
    {
        // Walks code points, not UTF-16 units, so U+1F600 is one key event carrying a text of two
        // QChars instead of two events with half a pair each.
        for (const char32_t c : text.toUcs4())
            QTest::sendKeyEvent(QTest::Click, Focused(), Qt::Key(QChar::toUpper(c)),
                                QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Focused(), key, modifiers);
        QCoreApplication::processEvents(); // the editor commits on Enter through a queued call
    }
    // A cell editor is open: a visible line edit inside the grid.
    bool Editing() const
    {
        // An editor that has been closed can linger as a hidden child until the event loop deletes
        // it, so finding one is not enough and visibility decides.
        const QList<QLineEdit*> editors = FGrid->findChildren<QLineEdit*>();
        return std::any_of(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); });
    }
    // Reads the display text through the model, as the view does, whereas Text and CellText ask
    // the data set itself. Tests compare both to see that they agree.
    QString Shown(int row, int column) const { return FSource->index(row, column).data().toString(); }
    // The row's mark in the indicator column is the model's vertical header text.
    QString Mark(int row) const { return FSource->headerData(row, Qt::Vertical).toString(); }
    // The leading :: is required: inside the class the member's name hides the free helper of the
    // same name.
    void ClickCell(int row, int column) { ::ClickCell(FGrid, row, column); }
    void GoTo(int row, int column) { ClickCell(row, column); }
    // Leaves the cell editor by a key, or by a click: 0 on another control,
    // -1 on another row.
    void Leave(int how)
    {
        // Key codes are positive as int, which leaves 0 and -1 free to stand for the two clicks.
        if (how > 0)
            Key(Qt::Key(how));
        else if (how == 0)
            QTest::mouseClick(FOther, Qt::LeftButton);
        else
            ClickCell(0, 0);
    }
    void ActivateAgain() { ::ActivateAgain(FWindow.get(), FGrid); }

private slots:
    // QtTest calls this before each test function and again for each data row, so no records or
    // pending edits carry over from one case to the next.
    void init()
    {
        FWindow = std::make_unique<QWidget>();
        FDataSet = new TClientDataSet(FWindow.get());
        FSource = new TDataSource(FDataSet, FWindow.get());
        FGrid = new TDBGrid(FWindow.get());
        FOther = new QLineEdit(FWindow.get());
        auto* layout = new QVBoxLayout(FWindow.get());
        layout->addWidget(FGrid);
        layout->addWidget(FOther);
        // The grid is connected while the data set is still closed, so tests that open a table
        // also exercise the grid's reaction to the opening.
        FGrid->SetDataSource(FSource);
        FWindow->resize(700, 400);
        FWindow->show();
        // Without an active window focusWidget() is null and the typing helpers would have no
        // target.
        QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
        FGrid->setFocus();
        // Focus may arrive through the event loop, so this retries for a while instead of
        // comparing once.
        QTRY_COMPARE(Focused(), FGrid);
    }
    // Deleting the window deletes its children too, including an editor or a pending row that the
    // test left open.
    void cleanup() { FWindow.reset(); }

    // With no table open the model still reports one row and one column, which gives the view
    // something to draw. That cell can be clicked and typed at, yet it is never selected, opens no
    // editor and does not activate the data set.
    void closedGridShowsAnUnmarkedIndicatorAndOneEmptyUntitledCell()
    {
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FSource->columnCount(), 1);
        QVERIFY(FGrid->horizontalHeader()->isVisible());
        QVERIFY(FGrid->verticalHeader()->isVisible());
        QCOMPARE(FGrid->verticalHeader()->width(), TDBGrid::IndicatorWidth);
        QCOMPARE(Mark(0), QString());
        QVERIFY(!FGrid->currentIndex().isValid());
        ClickCell(0, 0);
        QVERIFY(!FGrid->selectionModel()->hasSelection());
        Type(QStringLiteral("x"));
        QVERIFY(!Editing());
        QVERIFY(!FDataSet->Active());
    }

    void createdDataSetShowsItsEmptyRowAsCurrent()
    {
        OpenPeople();
        QCOMPARE(FSource->columnCount(), 4);
        // Opening the table alone makes the first cell current; no click or key is sent.
        QCOMPARE(FGrid->currentIndex(), FSource->index(0, 0));
        QCOMPARE(Mark(0), TDataSource::CurrentMark());
    }

    // Fills a record by keyboard alone: typing opens an editor, Tab moves to the next column, and
    // Enter ends the last cell.
    void typingIntoTheEmptyDataSetStartsARecord()
    {
        OpenPeople();
        Type(QStringLiteral("Ann"));
        QVERIFY(Editing());
        QCOMPARE(Mark(0), TDataSource::InsertMark());
        Key(Qt::Key_Tab);
        Type(QStringLiteral("-42"));
        Key(Qt::Key_Tab); // onto the memo column: no editor there
        QVERIFY(!Editing());
        Key(Qt::Key_Tab);
        Type(QStringLiteral("2024-02-29"));
        Key(Qt::Key_Return);
        QVERIFY(!Editing());
        // Enter commits the cell, not the record, so the row is still pending as an insert.
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Ann"));
        QCOMPARE(FDataSet->Text(1), QStringLiteral("-42"));
        QCOMPARE(FDataSet->Text(3), QStringLiteral("2024-02-29"));
        QCOMPARE(Shown(0, 3), QStringLiteral("2024-02-29"));
        // The new record takes the place of the empty row instead of adding a second one.
        QCOMPARE(FSource->rowCount(), 1);
    }

    void typingIntoAPostedRowEditsIt()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        GoTo(0, 1);
        Type(QStringLiteral("31"));
        // The state changes while the editor is still open, before Enter has committed anything.
        QCOMPARE(FDataSet->State(), TDataSetState::dsEdit);
        QCOMPARE(Mark(0), TDataSource::EditMark());
        Key(Qt::Key_Return);
        // Text reads the current record and CellText a row by number; both must give the new
        // value.
        QCOMPARE(FDataSet->Text(1), QStringLiteral("31"));
        QCOMPARE(FDataSet->CellText(0, 1), QStringLiteral("31"));
    }

    // With Ann and Bob and the cursor on Bob, the new row takes index 1 and Bob moves to 2. The
    // new row becomes current.
    void insertKeyInsertsARowBeforeTheCurrentOne()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        AddRow(*FDataSet, {"Bob"});
        GoTo(1, 0);
        Key(Qt::Key_Insert);
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        QCOMPARE(FDataSet->RecNo(), 1);
        QCOMPARE(FSource->rowCount(), 3);
        QCOMPARE(FGrid->currentIndex().row(), 1);
        QCOMPARE(Mark(1), TDataSource::InsertMark());
        QCOMPARE(Shown(2, 0), QStringLiteral("Bob"));
    }

    // Follows Down from row 0 of two: the first press moves to Bob, the second appends row 2, the
    // third does nothing because row 2 is untouched. Once Cid is typed there, Down posts it and
    // appends row 3.
    void downOnTheLastRowAppendsUnlessItIsAnUntouchedNewRow()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        AddRow(*FDataSet, {"Bob"});
        GoTo(0, 0);
        Key(Qt::Key_Down); // not the last row: moves
        QCOMPARE(FDataSet->RecNo(), 1);
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        Key(Qt::Key_Down);
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        QCOMPARE(FDataSet->RecNo(), 2);
        QCOMPARE(FGrid->currentIndex().row(), 2);
        Key(Qt::Key_Down); // untouched: stays
        QCOMPARE(FSource->rowCount(), 3);
        QCOMPARE(FDataSet->RecNo(), 2);
        Type(QStringLiteral("Cid"));
        Key(Qt::Key_Down); // from the editor: the value is kept, the row posted, a new one appended
        // RecordCount leaves out the pending row: Ann, Bob and Cid make 3, while the new row
        // already stands at index 3.
        QCOMPARE(FDataSet->RecordCount(), 3);
        QCOMPARE(FDataSet->CellText(2, 0), QStringLiteral("Cid"));
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        QCOMPARE(FDataSet->RecNo(), 3);
        QCOMPARE(FGrid->currentIndex().row(), 3);
    }

    void downOnTheEmptyRowAppends()
    {
        OpenPeople();
        Key(Qt::Key_Down);
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        // Down turns the empty row into the pending record, so the count stays at 1 and only the
        // state and the mark change.
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(Mark(0), TDataSource::InsertMark());
    }

    // Bob is the record aimed at, so "left" lacks him after OK and holds all three names after
    // Cancel.
    void ctrlDeleteDeletesTheRecordOnlyWhenConfirmed_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("OK") << int(QMessageBox::Ok) << QStringList{"Ann", "Cid"};
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringList{"Ann", "Bob", "Cid"};
    }
    void ctrlDeleteDeletesTheRecordOnlyWhenConfirmed()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        GoTo(1, 0);
        // Must be created before the key is sent, because Key does not return until the question
        // box has been closed.
        TBoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        Key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(answerer.Texts, QStringList{QStringLiteral("Delete record?")});
        QStringList names;
        for (int row = 0; row < FDataSet->RecordCount(); ++row)
            names << FDataSet->CellText(row, 0);
        QCOMPARE(names, left);
        // Whatever the answer, the grid's current row and the data set's position must still
        // match.
        QCOMPARE(FGrid->currentIndex().row(), FDataSet->RecNo());
        QCOMPARE(FSource->rowCount(), left.size());
    }

    void ctrlDeleteOnTheEmptyRowAsksNothing()
    {
        OpenPeople();
        // No box is expected, but the answerer is still needed: if one did appear it would be
        // recorded and closed, and the test would fail instead of hanging.
        TBoxAnswerer answerer{QMessageBox::Ok};
        Key(Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(answerer.Texts.isEmpty());
        QVERIFY(FDataSet->IsEmpty());
    }

    // Esc works in two steps. The first closes the editor and throws away its text but keeps the
    // pending row; the second drops the row and makes Ann current again.
    void escUndoesTheCellThenDropsTheNewRow()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        Key(Qt::Key_Down);
        Type(QStringLiteral("Bob"));
        Key(Qt::Key_Escape);
        QVERIFY(!Editing());
        QCOMPARE(Shown(1, 0), QString());
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        Key(Qt::Key_Escape);
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FDataSet->RecNo(), 0);
        QCOMPARE(FGrid->currentIndex().row(), 0);
    }

    void escOnAnInsertedRowReturnsToTheRecordThatWasCurrent()
    {
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        GoTo(1, 0);
        Key(Qt::Key_Insert);
        Key(Qt::Key_Escape);
        // Three rows again, and the current one is Bob, who had been pushed from index 1 to 2 by
        // the insert and is now back at 1.
        QCOMPARE(FSource->rowCount(), 3);
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Bob"));
        QCOMPARE(FGrid->currentIndex().row(), FDataSet->RecNo());
        QCOMPARE(Mark(FDataSet->RecNo()), TDataSource::CurrentMark());
    }

    // Name was committed by Tab, so the first Esc takes back only the open Age cell: Zed stays and
    // Age shows 30. The second Esc undoes the committed Name as well, giving Ann.
    void escRevertsTheChangesOfAnEditedRow()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        GoTo(0, 0);
        Type(QStringLiteral("Zed"));
        Key(Qt::Key_Tab);
        Type(QStringLiteral("99"));
        Key(Qt::Key_Escape); // the Age cell only
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Zed"));
        QCOMPARE(FDataSet->Text(1), QStringLiteral("30"));
        Key(Qt::Key_Escape); // the whole row
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(Shown(0, 0), QStringLiteral("Ann"));
        QCOMPARE(FSource->rowCount(), 1);
    }

    void refusedValueIsShownAndItsEditorStaysOpen_data()
    {
        QTest::addColumn<int>("leave"); // a key; 0, -1: a click on another control, another row
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("Up") << int(Qt::Key_Up);
        QTest::newRow("click on another control") << 0;
        QTest::newRow("click on another row") << -1;
    }
    // Whichever way the user tries to leave, a bad value must raise exactly one box, keep the
    // editor open with its text, and leave both the current cell and the stored 40 alone.
    void refusedValueIsShownAndItsEditorStaysOpen()
    {
        QFETCH(int, leave);
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        AddRow(*FDataSet, {"Bob", "40"});
        GoTo(1, 1);
        Type(QStringLiteral("abc"));
        // The same text tried again is a new try: refused again, with one box.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            {
                // Scoped to one attempt, so the lists start empty each time and no timer is left
                // running for the checks below.
                TBoxAnswerer answerer{QMessageBox::Ok};
                Leave(leave);
                // Boxes come and go within the key or click. No period added: the
                // message ends in a quote.
                QCOMPARE(answerer.Texts,
                         QStringList{QStringLiteral("'abc' is not a valid integer value for field 'Age'")});
                QCOMPARE(answerer.Names, QStringList{QStringLiteral("ErrorBox")});
            }
            QVERIFY(Editing());
            // Retried because the view may need the event loop to settle back on the refused cell,
            // for example after a click on another row.
            QTRY_COMPARE(FGrid->currentIndex(), FSource->index(1, 1));
            QCOMPARE(FDataSet->RecNo(), 1);
            ActivateAgain();
            // A failed check inside a helper returns only from the helper, so the test has to ask
            // and stop by itself.
            if (QTest::currentTestFailed())
                return;
            auto* editor = qobject_cast<QLineEdit*>(Focused());
            // The focus must be in an editor within the grid, not merely anywhere in the window,
            // for the user to go on typing.
            QVERIFY(FGrid->isAncestorOf(editor));
            QCOMPARE(editor->text(), QStringLiteral("abc"));
            QCOMPARE(FDataSet->CellText(1, 1), QStringLiteral("40"));
        }

        // Corrected, it goes in.
        qobject_cast<QLineEdit*>(Focused())->selectAll();
        Type(QStringLiteral("41"));
        Key(Qt::Key_Return);
        QVERIFY(!Editing());
        QCOMPARE(FDataSet->Text(1), QStringLiteral("41"));
    }

    // Every case starts on Cid, the last of three rows. Plain Insert puts an empty row before him
    // and plain Down one after him; among the Delete combinations listed, only Ctrl alone asks and
    // deletes.
    void modifiersTurnInsertDownAndDeleteIntoOtherKeys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QStringList>("rows"); // names, in display order, afterwards
        QTest::addColumn<TDataSetState>("state");
        QTest::addColumn<int>("boxes");
        const QStringList all{"Ann", "Bob", "Cid"};
        // Typed as KeyboardModifiers because a data row's values must have exactly the type of
        // their column; a bare Qt::NoModifier is of the enum type.
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const TDataSetState browse = TDataSetState::dsBrowse;
        // Each plain key first: what the others must not do.
        QTest::newRow("Insert") << Qt::Key_Insert << none << QStringList{"Ann", "Bob", "", "Cid"}
                                << TDataSetState::dsInsert << 0;
        QTest::newRow("Ctrl+Insert") << Qt::Key_Insert << ctrl << all << browse << 0;
        QTest::newRow("Shift+Insert") << Qt::Key_Insert << shift << all << browse << 0;
        QTest::newRow("Down") << Qt::Key_Down << none << QStringList{"Ann", "Bob", "Cid", ""}
                              << TDataSetState::dsInsert << 0;
        QTest::newRow("Shift+Down") << Qt::Key_Down << shift << all << browse << 0;
        QTest::newRow("Ctrl+Down") << Qt::Key_Down << ctrl << all << browse << 0;
        QTest::newRow("Ctrl+Delete") << Qt::Key_Delete << ctrl << QStringList{"Ann", "Bob"} << browse << 1;
        QTest::newRow("Delete") << Qt::Key_Delete << none << all << browse << 0;
        QTest::newRow("Shift+Delete") << Qt::Key_Delete << shift << all << browse << 0;
        // Converted explicitly for the same reason: Qt::AltModifier alone would not match the
        // column's type. Below, ctrl | shift already has it.
        QTest::newRow("Alt+Delete") << Qt::Key_Delete << Qt::KeyboardModifiers(Qt::AltModifier) << all
                                    << browse << 0;
        QTest::newRow("Ctrl+Shift+Delete") << Qt::Key_Delete << (ctrl | shift) << all << browse << 0;
    }
    void modifiersTurnInsertDownAndDeleteIntoOtherKeys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QStringList, rows);
        QFETCH(TDataSetState, state);
        QFETCH(int, boxes);
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        GoTo(2, 0); // the last row, where Down appends
        TBoxAnswerer answerer{QMessageBox::Ok};
        Key(key, modifiers);
        QCOMPARE(answerer.Texts.size(), boxes);
        QStringList names;
        // Goes up to RowCount, not RecordCount, so that a pending new row shows up in the list as
        // an empty name.
        for (int row = 0; row < FDataSet->RowCount(); ++row)
            names << FDataSet->CellText(row, 0);
        QCOMPARE(names, rows);
        QCOMPARE(FSource->rowCount(), rows.size());
        QCOMPARE(FDataSet->State(), state);
        QVERIFY(!Editing());
        QCOMPARE(FGrid->currentIndex().row(), FDataSet->RecNo());
    }

    // Pairs plain Esc with Ctrl+Esc, both in an open editor and on an untouched new row. Plain Esc
    // undoes one step, leaving 2 rows or 1; with Ctrl the editor, the row and the insert state all
    // stay.
    void ctrlEscNeitherUndoesTheCellNorDropsTheRow_data()
    {
        QTest::addColumn<bool>("typed"); // an open editor holds "Bob"
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("rows");
        QTest::addColumn<TDataSetState>("state");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("Esc in the editor") << true << none << false << 2 << TDataSetState::dsInsert;
        QTest::newRow("Ctrl+Esc in the editor") << true << ctrl << true << 2 << TDataSetState::dsInsert;
        QTest::newRow("Esc on the new row") << false << none << false << 1 << TDataSetState::dsBrowse;
        QTest::newRow("Ctrl+Esc on the new row") << false << ctrl << false << 2 << TDataSetState::dsInsert;
    }
    void ctrlEscNeitherUndoesTheCellNorDropsTheRow()
    {
        QFETCH(bool, typed);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, editing);
        QFETCH(int, rows);
        QFETCH(TDataSetState, state);
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        Key(Qt::Key_Down);
        if (typed)
            Type(QStringLiteral("Bob"));
        Key(Qt::Key_Escape, modifiers);
        QCOMPARE(Editing(), editing);
        QCOMPARE(FSource->rowCount(), rows);
        QCOMPARE(FDataSet->State(), state);
        // Only the case of Ctrl+Esc in the editor goes on; in the others there is no text left to
        // commit.
        if (!editing)
            return;
        // The typed text is still there to be committed.
        Key(Qt::Key_Return);
        QVERIFY(!Editing());
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Bob"));
    }

    // The texts lie wholly or partly outside Latin-1, and the last one mixes one-unit characters
    // with a surrogate pair, so a loss or split at any stage would show as a difference.
    void textBeyondLatin1TypedIntoACellIsStoredExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Greek") << QStringLiteral("Αλφάβητο");
        QTest::newRow("CJK") << QStringLiteral("漢字かな");
        QTest::newRow("emoji, a surrogate pair") << QStringLiteral("\U0001F600");
        QTest::newRow("mixed") << QStringLiteral("Zoë 😀 字");
    }
    void textBeyondLatin1TypedIntoACellIsStoredExactly()
    {
        QFETCH(QString, text);
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        Key(Qt::Key_Down);
        TypeAnyText(text);
        QVERIFY(Editing());
        auto* editor = qobject_cast<QLineEdit*>(Focused());
        QVERIFY(editor);
        // Checked before the commit too, so a failure tells whether the text was lost on its way
        // into the editor or on its way into the data set.
        QCOMPARE(editor->text(), text);
        Key(Qt::Key_Return);
        QVERIFY(!Editing());
        QCOMPARE(FDataSet->Text(0), text);
        ClickCell(0, 0); // posts the row
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        // After posting, the text is read by row number and through the model, since Text now
        // refers to the row that was clicked.
        QCOMPARE(FDataSet->CellText(1, 0), text);
        QCOMPARE(Shown(1, 0), text);
    }

    // A refused value must not trap the user: the first Esc gives up abc and shows 30 again, and a
    // second one leaves the data set browsing with 30 still stored.
    void escAfterARefusedValueUndoesTheCell()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        GoTo(0, 1);
        Type(QStringLiteral("abc"));
        {
            TBoxAnswerer answerer{QMessageBox::Ok};
            Key(Qt::Key_Return);
            QCOMPARE(answerer.Texts.size(), 1);
        }
        ActivateAgain();
        if (QTest::currentTestFailed())
            return;
        Key(Qt::Key_Escape);
        QVERIFY(!Editing());
        QCOMPARE(Shown(0, 1), QStringLiteral("30"));
        Key(Qt::Key_Escape);
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(FDataSet->CellText(0, 1), QStringLiteral("30"));
    }

    // A new row in which nothing was entered is not kept when the user goes elsewhere; Ann is
    // current again and no blank record is posted.
    void untouchedNewRowIsDroppedWhenTheGridLosesFocus()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        Key(Qt::Key_Down);
        QCOMPARE(FSource->rowCount(), 2);
        QTest::mouseClick(FOther, Qt::LeftButton);
        QTRY_COMPARE(Focused(), FOther);
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FGrid->currentIndex().row(), 0);
    }

    void untouchedNewRowWithAnOpenEditorIsDroppedWhenTheGridLosesFocus()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        Key(Qt::Key_Down);
        // F2 opens the editor without entering anything, so the row still counts as untouched
        // although an editor is open on it.
        Key(Qt::Key_F2);
        QVERIFY(Editing());
        QTest::mouseClick(FOther, Qt::LeftButton);
        QTRY_COMPARE(Focused(), FOther);
        QVERIFY(!Editing());
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FDataSet->RecordCount(), 1);
    }

    void changedNewRowSurvivesFocusLoss()
    {
        OpenPeople();
        Type(QStringLiteral("Ann"));
        QTest::mouseClick(FOther, Qt::LeftButton);
        QTRY_COMPARE(Focused(), FOther);
        // Focus loss commits the open editor's text to the pending record but does not post it:
        // the state is still insert.
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Ann"));
    }

    // Tries three usual ways to open an editor, namely typing, F2 and a double click. None may
    // open one or take the data set out of browse state.
    void memoColumnIsNotEditedInPlace()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "", "a note"});
        GoTo(0, 2);
        Type(QStringLiteral("x"));
        QVERIFY(!Editing());
        Key(Qt::Key_F2);
        QVERIFY(!Editing());
        // visualRect is in viewport coordinates, which is why the double click goes to the
        // viewport and not to the grid.
        const QRect rect = FGrid->visualRect(FSource->index(0, 2));
        QTest::mouseDClick(FGrid->viewport(), Qt::LeftButton, {}, rect.center());
        QVERIFY(!Editing());
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(Shown(0, 2), QStringLiteral("a note"));
    }

    void currentRowFollowsClicksAndTheDataSet()
    {
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        ClickCell(0, 1);
        QCOMPARE(FDataSet->RecNo(), 0);
        QCOMPARE(Mark(0), TDataSource::CurrentMark());
        FDataSet->SetRecNo(2);
        // Moving the data set changes only the row; column 1 from the earlier click is kept.
        QCOMPARE(FGrid->currentIndex(), FSource->index(2, 1));
        const QRect indicator = FGrid->verticalHeader()->geometry();
        // Clicks the indicator column level with row 1: the row's top edge comes from the grid,
        // and 2 pixels more put the point inside the row.
        QTest::mouseClick(FGrid->verticalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(indicator.width() / 2, FGrid->rowViewportPosition(1) + 2));
        QCOMPARE(FDataSet->RecNo(), 1);
    }

    // One click does it all: it commits the open editor, posts Amy into row 0 and then moves to
    // row 1.
    void leavingAChangedRowPostsIt()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        AddRow(*FDataSet, {"Bob"});
        GoTo(0, 0);
        Type(QStringLiteral("Amy"));
        ClickCell(1, 0);
        QVERIFY(!Editing());
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(FDataSet->RecNo(), 1);
        QCOMPARE(FDataSet->CellText(0, 0), QStringLiteral("Amy"));
    }

    void clickingBelowAnUntouchedNewRowLandsOnTheClickedRecord()
    {
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        GoTo(0, 0);
        Key(Qt::Key_Insert); // rows: new, Ann, Bob, Cid
        // Leaving the untouched row drops it, so Bob slides from index 2 to 1 while the click is
        // handled. Going by the clicked number would land on Cid; the record under the mouse is
        // what counts.
        ClickCell(2, 0);     // Bob
        QCOMPARE(FSource->rowCount(), 3);
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Bob"));
        QCOMPARE(FGrid->currentIndex().row(), FDataSet->RecNo());
    }

    // A refused editor the view lets go with its row (here the program completes
    // the pending row, as a save does) leaves nothing to wait for: clicks move again.
    void refusedEditorLetGoWithItsRowLeavesClicksWorking()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        AddRow(*FDataSet, {"Bob", "40"});
        GoTo(1, 1);
        // Down keeps the Age column, so the text typed next is refused as an integer.
        Key(Qt::Key_Down); // an untouched new row
        Type(QStringLiteral("x1"));
        {
            TBoxAnswerer answerer{QMessageBox::Ok};
            Key(Qt::Key_Return);
            QCOMPARE(answerer.Texts.size(), 1);
        }
        ActivateAgain();
        if (QTest::currentTestFailed())
            return;
        FDataSet->CheckBrowseMode(); // drops the untouched row and its editor
        QCOMPARE(FSource->rowCount(), 2);
        // Waits until the editor is really deleted, not just hidden, before the clicks are tried.
        QTRY_VERIFY(FGrid->findChildren<QLineEdit*>().isEmpty());
        ClickCell(0, 0);
        QCOMPARE(FDataSet->RecNo(), 0);
        QCOMPARE(FGrid->currentIndex(), FSource->index(0, 0));
        ClickCell(1, 1);
        QCOMPARE(FDataSet->RecNo(), 1);
        // Typing and committing must work again too, not only moving between rows.
        Type(QStringLiteral("41"));
        Key(Qt::Key_Return);
        QCOMPARE(FDataSet->Text(1), QStringLiteral("41"));
    }

    // The question box takes the focus from the grid; that is no leaving of the
    // grid, so the untouched new row it asks about is the row deleted.
    void ctrlDeleteOnAnUntouchedNewRowDeletesNoPostedRecord()
    {
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        GoTo(2, 0);
        Key(Qt::Key_Down);
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        TBoxAnswerer answerer{QMessageBox::Ok};
        Key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(answerer.Texts, QStringList{QStringLiteral("Delete record?")});
        QStringList names;
        for (int row = 0; row < FDataSet->RecordCount(); ++row)
            names << FDataSet->CellText(row, 0);
        // If the new row had been dropped when the box took the focus, the deletion would have hit
        // a posted record such as Cid. All three names must survive.
        QCOMPARE(names, (QStringList{"Ann", "Bob", "Cid"}));
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
        QCOMPARE(FSource->rowCount(), 3);
        QCOMPARE(FGrid->currentIndex().row(), FDataSet->RecNo());
    }

    // Sizes 30 and 200 give equal widths, so growth with the field size stops at 30 or earlier,
    // while size 5 is narrower. A size of 1 under a long title shows that the title sets a lower
    // limit.
    void columnsAreSizedFromTheFieldSizeAndTitle()
    {
        CreateOpen(*FDataSet, {{"A", ftString, 30},
                               {"B", ftString, 200},
                               {"C", ftString, 5},
                               {"AFairlyLongColumnTitle", ftString, 1}});
        QCOMPARE(FGrid->columnWidth(1), FGrid->columnWidth(0));
        QVERIFY(FGrid->columnWidth(2) < FGrid->columnWidth(0));
        const int title = FGrid->horizontalHeader()->fontMetrics().horizontalAdvance(
            QStringLiteral("AFairlyLongColumnTitle"));
        QVERIFY(FGrid->columnWidth(3) > title);
        // The computed widths are only a start; the user can still drag the columns.
        QCOMPARE(FGrid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TstDBGrid)
#include "tst_dbgrid.moc"
