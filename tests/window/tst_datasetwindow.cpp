/*
 * Drives a real DataSetWindow with key presses, mouse clicks and answered dialogs, then compares
 * its rows, title, focus and the bytes on disk with what is expected. A typical test writes a
 * small packet into the shared temporary directory, opens it and waits until the window is loaded
 * and active, sends input to whatever widget has the focus, and reads the result back through the
 * dataset or a second load of the file. Dialogs are answered by a TModalScript, which has to be
 * filled before the input that raises them. Windows are deleted after each test, but the files
 * stay until the end of the run, so tests that share a file name rewrite or remove it first.
 */
#include "ModalScript.h"
#include "OpenedWindow.h"
#include "dataset/ClientDataSet.h"
#include "formats/CsvRows.h"
#include "formats/Dump.h"
#include "model/DataSource.h"
#include "tests/FieldSetup.h"
#include "ui/DBGrid.h"
#include "ui/MainCode.h"
#include "window/DataSetWindow.h"
#include "window/FindBar.h"
#include "window/PacketDrop.h"
#include "window/RecentFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>
#include <QtTest>

namespace {

// A file that can't be opened gives the same empty bytes as an empty file, so a comparison proves
// something only when the expected bytes are not empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates what was there. Empty bytes succeed too, since 0 written equals a
// size of 0; the "empty" damaged file is made that way.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every row of a dataset as "text|text" lines.
QStringList Rows(const TClientDataSet& dataSet)
{
    // The cells come as display text, so a comparison covers what a user would read. A cell
    // without a value leaves nothing after its bar: a row with a name but no age becomes "End|".
    QStringList rows;
    for (int r = 0; r < dataSet.RowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            cells << dataSet.CellText(r, f);
        rows << cells.join(u'|');
    }
    return rows;
}

// Loads into a dataset of its own, so the result shows what is on disk and owes nothing to an open
// window. A file the reader refuses ends in an Exception, which the damaged-file test catches for
// its message.
QStringList RowsOfFile(const QString& path)
{
    TClientDataSet dataSet;
    dataSet.LoadFromFile(path);
    return Rows(dataSet);
}

// What the window manager shows: Qt puts the modified mark in for "[*]".
QString ShownTitle(QWidget* window)
{
    // windowTitle() would still hold the "[*]" placeholder, so the native window is asked. It has
    // no handle until it is first created, and the title is then empty.
    return window->windowHandle() ? window->windowHandle()->title() : QString();
}

// Null when no widget of the application has the focus, so the window must be active before any of
// the key helpers below is used.
QWidget* Focused()
{
    return QApplication::focusWidget();
}

// The focus is asked for again at each character: when the first one opens a cell editor and the
// focus moves there, the rest follow it. Only Latin-1 characters can be typed this way, and unlike
// Key no events are processed afterwards.
void Type(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(Focused(), c.toLatin1());
}

// Processing events before returning lets queued work that follows the key run, so the caller can
// check the result on its next line.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Focused(), key, modifiers);
    QCoreApplication::processEvents();
}

// The desktop's own keys for a standard action, as the user presses them.
void Press(QKeySequence::StandardKey action)
{
    // A desktop may bind several key sequences to one action, or none. The first is taken, and of
    // it the first combination; with none the check fails here, and PressActionKey is the way for
    // such actions.
    const QList<QKeySequence> keys = QKeySequence::keyBindings(action);
    QVERIFY(!keys.isEmpty());
    const QKeyCombination combination = keys.first()[0];
    QTest::keyClick(Focused(), combination.key(), combination.keyboardModifiers());
    QCoreApplication::processEvents();
}

// The key of one of the window's actions, as its menu shows it.
void PressActionKey(QWidget* window, const char* action)
{
    // Goes by the shortcut the action really carries, so it also works for actions such as Save
    // As, for which some platforms define no standard key.
    auto* found = window->findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY(found);
    QVERIFY(!found->shortcut().isEmpty());
    const QKeyCombination combination = found->shortcut()[0];
    QTest::keyClick(Focused(), combination.key(), combination.keyboardModifiers());
    QCoreApplication::processEvents();
}

// The checks come before the click: a dialog of another kind, or a box without the wanted button,
// fails the test instead of passing a null widget to mouseClick.
void PressButton(QWidget* w, QMessageBox::StandardButton which)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    QVERIFY(box);
    QVERIFY(box->button(which));
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Picks a filter and a name in a save dialog, then Enter.
TModalScript::TAction SaveUnder(const QString& path, int filter)
{
    // Path and filter are captured by value because the action runs when the dialog appears, long
    // after this function has returned.
    return [path, filter](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        // As the user picks it: from the file-type list by keys.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        // Home first makes the count independent of the entry the dialog starts on: filter 2 is
        // Home and then two times Down.
        QTest::keyClick(types, Qt::Key_Home);
        for (int i = 0; i < filter; ++i)
            QTest::keyClick(types, Qt::Key_Down);
        // Moving the list is not enough: the dialog itself must have taken over the filter, as the
        // form of the saved file depends on it.
        QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(filter));
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        nameBox->setText(path);
        QTest::keyClick(nameBox, Qt::Key_Return);
    };
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row, with cleanup after each
// run.
class TstDataSetWindow : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is removed with it. Whatever one test writes here is
    // still there for the next.
    QTemporaryDir FDir;

    // Name STRING 10, Age INTEGER; Ann 31, Bob 42, Cy 7.
    QString People(const QString& name = QStringLiteral("people.cds"),
                   TDataPacketFormat form = TDataPacketFormat::Binary, const QString& firstName = "Ann")
    {
        auto dataSet = MakeDataSet({{"Name", ftString, 10}, {"Age", ftInteger}});
        dataSet->AppendRecord({firstName, 31});
        dataSet->AppendRecord({QStringLiteral("Bob"), 42});
        dataSet->AppendRecord({QStringLiteral("Cy"), 7});
        // Tests that share the default name count on this save replacing the file, edits included,
        // that an earlier test left behind.
        const QString path = FDir.filePath(name);
        dataSet->SaveToFile(path, form);
        return path;
    }

    static DataSetWindow* Opened(DataSetWindow* window) { return OpenedWindow(window); }

    static DataSetWindow* Open(const QString& path) { return OpenWindow(path); }

    // visualRect is in the viewport's coordinates, so the click goes to the viewport and not to
    // the grid. The cell has to be scrolled into view. As a member this hides the free functions
    // of the same name inside the class.
    static void ClickCell(DataSetWindow* window, int row, int column)
    {
        TDBGrid* grid = window->Grid();
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QCoreApplication::processEvents();
    }

    // Name, City, Age: texts that differ in case, and numbers that contain each other.
    QString Towns()
    {
        // Without regard to case "ann" is in the cells 0,0, 1,1, 2,0 and 3,1, counted as
        // row,column from 0; as a whole value it drops 1,1, and with case it leaves 2,0. "31" is
        // in the ages of rows 0, 3 and 4, the last as part of 131. The expected lists of the find
        // tests follow from these rows, so a change here changes them.
        auto dataSet = MakeDataSet({{"Name", ftString, 10}, {"City", ftString, 10}, {"Age", ftInteger}});
        dataSet->AppendRecord({QStringLiteral("Ann"), QStringLiteral("Oslo"), 31});
        dataSet->AppendRecord({QStringLiteral("Bob"), QStringLiteral("Annecy"), 42});
        dataSet->AppendRecord({QStringLiteral("ann"), QStringLiteral("Rome"), 7});
        dataSet->AppendRecord({QStringLiteral("Cy"), QStringLiteral("ANN"), 31});
        dataSet->AppendRecord({QStringLiteral("Dee"), QStringLiteral("Lima"), 131});
        const QString path = FDir.filePath(QStringLiteral("towns.cds"));
        dataSet->SaveToFile(path, TDataPacketFormat::Binary);
        return path;
    }

    // The grid's current cell as "row,column".
    static QString Current(DataSetWindow* window)
    {
        const QModelIndex index = window->Grid()->currentIndex();
        return index.isValid() ? QStringLiteral("%1,%2").arg(index.row()).arg(index.column()) : QStringLiteral("none");
    }

    // Finds a child by object name and type together; nullptr when either does not fit, so
    // renaming a widget breaks the tests that look it up.
    template <typename T>
    static T* Part(DataSetWindow* window, const char* name)
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Recent files go to a settings file of this run.
        QCoreApplication::setOrganizationName(QStringLiteral("StructaTest"));
        // Has to come before the first QSettings object is made, because a changed path does not
        // reach objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.filePath(QStringLiteral("settings")));
    }

    // Runs after a failed test as well, so no window is carried into the next one. Deleting
    // directly skips the close event, and with it the question about unsaved changes.
    void cleanup()
    {
        // Gone without their question: each test checks its own.
        for (DataSetWindow* window : DataSetWindow::Windows())
            delete window;
        // A window closed during the test may still wait for its deferred deletion, which
        // otherwise needs a return to the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void opensEveryFormAndSavesItBackAsItWas_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("binary") << "every-type.cds";
        QTest::newRow("XML") << "every-type.xml";
        QTest::newRow("UTF-8 XML") << "every-type-utf8.xml";
    }

    void opensEveryFormAndSavesItBackAsItWas()
    {
        QFETCH(QString, fixture);
        // Under a name that does not tell the form: the content does.
        const QString path = FDir.filePath(QStringLiteral("copy-of-") + fixture + QStringLiteral(".packet"));
        // QFile::copy does not overwrite, so a copy left under this name would make the next line
        // fail.
        QFile::remove(path);
        QVERIFY(QFile::copy(QFINDTESTDATA("../packet/data/" + fixture), path));
        // Read before the window opens the file, so the later comparison is against bytes the
        // window had no chance to touch.
        const QByteArray original = ReadAll(path);

        DataSetWindow* window = Open(path);
        QVERIFY(window);
        QCOMPARE(ShownTitle(window), QFileInfo(path).fileName() + QStringLiteral(" \u2014 Structa"));
        QCOMPARE(Rows(window->DataSet()), RowsOfFile(path));
        QVERIFY(window->DataSet().RowCount() > 0);
        QCOMPARE(RecentFiles::List().value(0), path);

        // Unchanged rows saved in the form they were read in give the same bytes.
        QVERIFY(QFile::remove(path));
        // With the file just removed, the bytes read next can only come from this save. A save
        // that skipped unchanged rows would leave no file and fail the comparison.
        Press(QKeySequence::Save);
        QCOMPARE(ReadAll(path), original);
    }

    // The damaged bytes are made from a good fixture, so each row departs from a readable packet
    // in one known way where that is possible.
    void damagedFileGivesOneBoxAndShowsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray binary = ReadAll(QFINDTESTDATA("../packet/data/every-type.cds"));
        QTest::newRow("binary cut short") << binary.left(binary.size() / 2) << "damaged";
        QByteArray flipped = binary;
        // The exclusive or turns over a single bit and the length stays the same, so the reader
        // cannot notice this damage by the size of the file.
        flipped[flipped.size() - 20] = char(flipped[flipped.size() - 20] ^ 0x40);
        QTest::newRow("binary with a changed byte") << flipped << "damaged";
        // This is well-formed XML, so a general XML parser could accept it; the refusal has to
        // come from the entity declaration.
        QTest::newRow("XML with an entity")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY e \"x\">]>\n<datapacket version=\"1\"/>\n")
            << "";
        QTest::newRow("empty") << QByteArray() << "empty";
    }

    void damagedFileGivesOneBoxAndShowsNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = FDir.filePath(QStringLiteral("damaged.cds"));
        QVERIFY(WriteAll(path, bytes));
        // The reader's own words, as the dataset's loader gives them.
        QString readerSays;
        // The expected words are fetched by loading the same file directly. If the load succeeds,
        // readerSays stays empty and the check after the block fails.
        try {
            RowsOfFile(path);
        } catch (const Exception& e) {
            readerSays = e.Message();
        }
        QVERIFY(!readerSays.isEmpty());
        QVERIFY(readerSays.contains(reason));

        // From an empty window's Open: the box, and the window stays empty.
        auto* window = new DataSetWindow;
        window->show();
        QVERIFY(Opened(window));
        // The spy has to exist before the key that starts the load, or the signal could be missed.
        QSignalSpy loaded(window, &DataSetWindow::Loaded);
        QStringList errors;
        {
            TModalScript script;
            script.Then(ChooseFile(path)).Then(PressOk);
            Press(QKeySequence::Open);
            QTRY_COMPARE(loaded.size(), 1);
            // Loaded is sent for a failed load too; its first argument tells the outcome, so
            // waiting for the signal alone does not prove that there are rows.
            QCOMPARE(loaded.first().first().toBool(), false);
            QTRY_VERIFY(script.Done());
            QVERIFY(script.AllExpected());
            errors = script.Texts(QStringLiteral("error"));
        }
        QCOMPARE(errors.size(), 1);
        // The last character of the reader's message is left off, so the box may end the sentence
        // differently while the rest must appear word for word.
        QVERIFY2(errors.first().contains(readerSays.left(readerSays.size() - 1)), qPrintable(errors.first()));
        QVERIFY(errors.first().contains(QStringLiteral("damaged.cds")));
        QVERIFY(!window->DataSet().Active());
        QVERIFY(window->FileName().isEmpty());
        QCOMPARE(DataSetWindow::Windows(), QList<DataSetWindow*>{window});

        // Opened on its own (the command line, a drop): the box, and no window is left.
        TModalScript again;
        again.Then(PressOk);
        // A window whose first load fails may delete itself, so it is held in a QPointer, which
        // turns null then. The check further down accepts either a deleted or a hidden window.
        QPointer<DataSetWindow> alone = DataSetWindow::OpenFile(path);
        // OpenFile must make a window of its own here and not take the empty one that is still
        // open.
        QVERIFY(alone != window);
        QTRY_VERIFY(again.Done());
        QTRY_VERIFY(!alone || !alone->isVisible());
        QCOMPARE(again.Texts(QStringLiteral("error")).size(), 1);
    }

    void editUndoRedoAndSave()
    {
        const QString path = People();
        DataSetWindow* window = Open(path);
        QVERIFY(window);
        const QString title = QStringLiteral("people.cds \u2014 Structa");
        QCOMPARE(ShownTitle(window), title);

        // Typing on a selected cell replaces its value, so "Bob" becomes "Zed" and not "BobZed".
        ClickCell(window, 1, 0);
        Type(QStringLiteral("Zed"));
        Key(Qt::Key_Return);
        Key(Qt::Key_Down); // leaves the row: it is posted
        QCOMPARE(window->DataSet().CellText(1, 0), QStringLiteral("Zed"));
        QCOMPARE(ShownTitle(window), QStringLiteral("people.cds* \u2014 Structa"));

        Press(QKeySequence::Undo);
        QCOMPARE(Rows(window->DataSet()), (QStringList{"Ann|31", "Bob|42", "Cy|7"}));
        // The modified mark follows the undo position: back at the state that was loaded, the
        // title is plain again.
        QCOMPARE(ShownTitle(window), title);
        Press(QKeySequence::Redo);
        QCOMPARE(Rows(window->DataSet()), (QStringList{"Ann|31", "Zed|42", "Cy|7"}));
        QCOMPARE(ShownTitle(window), QStringLiteral("people.cds* \u2014 Structa"));

        // A row still pending (its editor closed, the row not left) is undone as a whole too.
        ClickCell(window, 2, 1);
        Type(QStringLiteral("8"));
        Key(Qt::Key_Return);
        QCOMPARE(ShownTitle(window), QStringLiteral("people.cds* \u2014 Structa"));
        // One Undo takes back the pending 8 and nothing more; "Zed", an earlier step, must stay.
        // Redo then brings the 8 back although the row was never left by the user.
        Press(QKeySequence::Undo);
        QCOMPARE(Rows(window->DataSet()), (QStringList{"Ann|31", "Zed|42", "Cy|7"}));
        Press(QKeySequence::Redo);
        QCOMPARE(Rows(window->DataSet()), (QStringList{"Ann|31", "Zed|42", "Cy|8"}));

        Press(QKeySequence::Save);
        // Saving makes the present undo position the unmodified one. That is why the Undo after
        // it, which leads to rows that differ from the file, brings the mark back.
        QCOMPARE(ShownTitle(window), title);
        QCOMPARE(RowsOfFile(path), (QStringList{"Ann|31", "Zed|42", "Cy|8"}));
        QVERIFY(ReadAll(path).startsWith("\x8fSDP"));
        // Undoing past the save is a change again.
        Press(QKeySequence::Undo);
        QCOMPARE(ShownTitle(window), QStringLiteral("people.cds* \u2014 Structa"));
    }

    void insertedAndDeletedRowsUndoInTurn()
    {
        DataSetWindow* window = Open(People());
        QVERIFY(window);
        TClientDataSet& dataSet = window->DataSet();
        const QStringList start{"Ann|31", "Bob|42", "Cy|7"};

        ClickCell(window, 1, 0);
        // Insert puts the new row above the current one: with the cell in row 1, "Nu" becomes row
        // 1 and "Bob" moves to row 2, which is the row deleted next.
        Key(Qt::Key_Insert);
        Type(QStringLiteral("Nu"));
        Key(Qt::Key_Tab);
        Type(QStringLiteral("5"));
        Key(Qt::Key_Up); // posts the new row
        const QStringList inserted{"Ann|31", "Nu|5", "Bob|42", "Cy|7"};
        QCOMPARE(Rows(dataSet), inserted);

        ClickCell(window, 2, 1);
        TModalScript script;
        // The answer is queued first because the delete waits for its question; without it the box
        // would stay open.
        script.Then([](QWidget* w) { PressButton(w, QMessageBox::Ok); });
        Key(Qt::Key_Delete, Qt::ControlModifier);
        QTRY_VERIFY(script.Done());
        QCOMPARE(script.Texts(QStringLiteral("question")), QStringList{"Delete record?"});
        QVERIFY(Opened(window)); // the window manager gives the window back after the box
        const QStringList deleted{"Ann|31", "Nu|5", "Cy|7"};
        QCOMPARE(Rows(dataSet), deleted);

        // Appended at the end by Down on the last row.
        ClickCell(window, 2, 0);
        Key(Qt::Key_Down);
        Type(QStringLiteral("End"));
        Key(Qt::Key_Return);
        Key(Qt::Key_Up);
        // The appended row has a name but no age, so its line ends with the bar.
        const QStringList appended{"Ann|31", "Nu|5", "Cy|7", "End|"};
        QCOMPARE(Rows(dataSet), appended);
        // Each row operation is one step, however many cells were typed: the inserted row with its
        // two cells, the deletion, and the appended row make 3.
        QCOMPARE(window->UndoStack().count(), 3);

        Press(QKeySequence::Undo);
        QCOMPARE(Rows(dataSet), deleted);
        Press(QKeySequence::Undo);
        QCOMPARE(Rows(dataSet), inserted);
        Press(QKeySequence::Undo);
        QCOMPARE(Rows(dataSet), start);
        // With all three steps undone the window must count as unchanged, not merely show the same
        // rows.
        QVERIFY(!window->HasUnsavedChanges());
        Press(QKeySequence::Redo);
        QCOMPARE(Rows(dataSet), inserted);
        Press(QKeySequence::Redo);
        QCOMPARE(Rows(dataSet), deleted);
        Press(QKeySequence::Redo);
        QCOMPARE(Rows(dataSet), appended);
    }

    // The column "saved" holds the rows expected in the file afterwards. Only the save answer
    // writes, so only there does "Cy" become "Cyd"; Esc must behave as Cancel does.
    void closingWithChangesAsks_data()
    {
        QTest::addColumn<QString>("answer"); // a button clicked, or a key pressed on the question
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("saved");
        const QStringList before{"Ann|31", "Bob|42", "Cy|7"};
        const QStringList after{"Ann|31", "Bob|42", "Cyd|7"};
        QTest::newRow("cancel") << "Cancel" << false << before;
        QTest::newRow("Esc is cancel") << "Esc" << false << before;
        QTest::newRow("discard") << "Discard" << true << before;
        QTest::newRow("save") << "Save" << true << after;
    }

    void closingWithChangesAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(QStringList, saved);
        const QString path = People();
        // A QPointer, since a closed window is deleted and a plain pointer could then not be
        // checked.
        QPointer<DataSetWindow> window = Open(path);
        QVERIFY(window);
        // Typed and still in the cell's editor when the window is closed.
        ClickCell(window, 2, 0);
        // F2 opens the editor with its value kept, and End puts the cursor behind it, so "d" turns
        // "Cy" into "Cyd". Typing straight onto the cell would replace the name.
        Key(Qt::Key_F2);
        Key(Qt::Key_End);
        Type(QStringLiteral("d"));
        TModalScript script;
        script.Then([answer](QWidget* w) {
            if (answer == QLatin1String("Esc")) {
                QTest::keyClick(w, Qt::Key_Escape);
                return;
            }
            const QMap<QString, QMessageBox::StandardButton> buttons{
                {"Save", QMessageBox::Save}, {"Discard", QMessageBox::Discard}, {"Cancel", QMessageBox::Cancel}};
            PressButton(w, buttons.value(answer));
        });
        Press(QKeySequence::Close);
        QTRY_VERIFY(script.Done());
        // Exactly one dialog may appear, whatever the answer is.
        QCOMPARE(script.Seen().size(), 1);
        QCOMPARE(script.Seen().first().Text, QStringLiteral("Save the changes to \u201Cpeople.cds\u201D before closing?"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A window that is gone and one that is merely hidden both count as closed.
        QCOMPARE(!window || !window->isVisible(), closed);
        QCOMPARE(RowsOfFile(path), saved);
        if (!closed) {
            // After a cancel the typed text is already in the dataset: closing takes in the open
            // editor before it asks. Otherwise the question would miss an edit that had not left
            // its cell.
            QCOMPARE(window->DataSet().CellText(2, 0), QStringLiteral("Cyd"));
            QVERIFY(window->HasUnsavedChanges());
        }
    }

    void closingWithoutChangesDoesNotAsk()
    {
        QPointer<DataSetWindow> window = Open(People());
        QVERIFY(window);
        ClickCell(window, 1, 0);
        Type(QStringLiteral("Bob")); // the same value again
        Key(Qt::Key_Return);
        // Nothing is queued; the script is there to record any dialog that appears. Its empty list
        // is the proof that no question was asked.
        TModalScript script;
        Press(QKeySequence::Close);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY(script.Seen().isEmpty());
    }

    void failedSaveKeepsTheOldFileAndTheChanges()
    {
        // U+0001 goes into a binary packet but no XML packet can carry it.
        const QString path = People(QStringLiteral("control.cds"), TDataPacketFormat::Binary, QStringLiteral("A\u0001"));
        // The target of the save exists already and is readable, so the test can tell an untouched
        // file from one that was cut short or half written.
        const QString old = People(QStringLiteral("old.xml"), TDataPacketFormat::Xml);
        const QByteArray oldBytes = ReadAll(old);
        DataSetWindow* window = Open(path);
        QVERIFY(window);
        ClickCell(window, 1, 1);
        Type(QStringLiteral("43"));
        Key(Qt::Key_Return);

        TModalScript script;
        // Three dialogs follow one another: the save dialog with filter 1, which is XML, the
        // question about replacing, and the error box. The order of the calls must match the order
        // in which they appear.
        script.Then(SaveUnder(old, 1))
            .Then([](QWidget* w) { PressButton(w, QMessageBox::Yes); }) // replace old.xml
            .Then(PressOk);
        PressActionKey(window, "actionSaveAs");
        QTRY_VERIFY(script.Done());
        QVERIFY(script.AllExpected());
        const QStringList errors = script.Texts(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("old.xml was not saved:")), qPrintable(errors.first()));
        QCOMPARE(ReadAll(old), oldBytes);
        // A failed Save As must not move the window to the new name, or the next plain save would
        // go to old.xml.
        QCOMPARE(window->FileName(), path);
        QVERIFY(window->HasUnsavedChanges());
        QCOMPARE(window->DataSet().CellText(1, 1), QStringLiteral("43"));
        // Hidden files are listed as well, so a temporary file left beside the target under a name
        // that starts with "old.xml" would show up as a second entry.
        QCOMPARE(QDir(FDir.path()).entryList({QStringLiteral("old.xml*")}, QDir::Files | QDir::Hidden),
                 QStringList{"old.xml"});
    }

    // The filter is the position in the dialog's file-type list, so these numbers depend on the
    // order of that list. The start is what tells the two XML forms apart, as both get the same
    // suffix.
    void saveAsWritesTheChosenForm_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("binary") << 0 << "out" << QByteArray("\x8fSDP");
        QTest::newRow("XML") << 1 << "out" << QByteArray("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>");
        QTest::newRow("UTF-8 XML") << 2 << "out" << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }

    void saveAsWritesTheChosenForm()
    {
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        // The source is UTF-8 XML, so in the first two cases the chosen form differs from the one
        // that was read, and a save that kept the old form would fail.
        DataSetWindow* window = Open(People(QStringLiteral("src.xml"), TDataPacketFormat::XmlUtf8));
        QVERIFY(window);
        QVERIFY(window->DataSet().Active());
        const QString target = FDir.filePath(name);
        // Both XML cases end in out.xml. A file left from the first would raise a question about
        // replacing in the second, and the script has no answer for it.
        for (const QString& stale : QDir(FDir.path()).entryList({name + QStringLiteral("*")}))
            QFile::remove(FDir.filePath(stale));
        TModalScript script;
        script.Then(SaveUnder(target, filter));
        PressActionKey(window, "actionSaveAs");
        QTRY_VERIFY(script.Done());
        // The name was given without a suffix, so the window has to add it by the filter: "out"
        // becomes out.cds for 0 and out.xml for 1 and 2.
        const QString written = target + (filter == 0 ? QStringLiteral(".cds") : QStringLiteral(".xml"));
        QTRY_COMPARE(window->FileName(), written);
        QVERIFY(Opened(window));
        QVERIFY(ReadAll(written).startsWith(start));
        QCOMPARE(RowsOfFile(written), (QStringList{"Ann|31", "Bob|42", "Cy|7"}));
        QCOMPARE(ShownTitle(window), QFileInfo(written).fileName() + QStringLiteral(" \u2014 Structa"));
        // The next plain save keeps the chosen form.
        ClickCell(window, 0, 1);
        Type(QStringLiteral("1"));
        Key(Qt::Key_Return);
        Press(QKeySequence::Save);
        QVERIFY(ReadAll(written).startsWith(start));
        // Age 31 was replaced by 1 and the row was not left before saving, so this also shows that
        // a save takes in a row still pending.
        QCOMPARE(RowsOfFile(written).first(), QStringLiteral("Ann|1"));
    }

    void newFromSchemaFollowsTheStructureRules_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("clean") << "clean.schema" << QStringList{} << QStringList{"Id", "Name", "Balance", "Born"};
        // The field whose size is refused brings a notice but is not lost: Age is still among the
        // expected columns.
        QTest::newRow("size given for a fixed-size type")
            << "fixedsize.schema" << QStringList{"Exception on field Age"} << QStringList{"Name", "Age"};
    }

    void newFromSchemaFollowsTheStructureRules()
    {
        QFETCH(QString, schema);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, titles);
        auto* window = new DataSetWindow;
        window->show();
        QVERIFY(Opened(window));
        TModalScript script;
        script.Then(ChooseFile(QFINDTESTDATA("../ui/data/" + schema)));
        // Each notice is a box of its own and needs its own answer after the file dialog; a clean
        // schema needs none.
        for (int i = 0; i < notices.size(); ++i)
            script.Then(PressOk);
        Press(QKeySequence::New);
        QTRY_VERIFY(script.Done());
        QVERIFY(script.AllExpected());
        QCOMPARE(script.Texts(QStringLiteral("notice")), notices);
        QVERIFY(window->DataSet().Active());
        QStringList shown;
        for (int c = 0; c < window->Grid()->model()->columnCount(); ++c)
            shown << window->Grid()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, titles);
        QCOMPARE(window->DataSet().RowCount(), 0);
        // A new table has no file name and no modified mark, so it can be closed as unchanged
        // until something is entered.
        QCOMPARE(ShownTitle(window), QStringLiteral("Untitled \u2014 Structa"));
    }

    void statusBarFollowsTheCurrentCell()
    {
        DataSetWindow* window = Open(People());
        QVERIFY(window);
        auto text = [window](const char* name) { return window->findChild<QLabel*>(name)->text(); };
        QCOMPARE(text("RowsLabel"), QStringLiteral("3 rows"));
        ClickCell(window, 2, 1);
        // The status bar counts rows from 1 while the grid's index starts at 0, so index 2 is
        // shown as "Row 3".
        QCOMPARE(text("RowLabel"), QStringLiteral("Row 3"));
        QCOMPARE(text("FieldLabel"), QStringLiteral("Age: INTEGER"));
        ClickCell(window, 0, 0);
        QCOMPARE(text("RowLabel"), QStringLiteral("Row 1"));
        QCOMPARE(text("FieldLabel"), QStringLiteral("Name: STRING(10)"));
        Key(Qt::Key_Insert);
        // The inserted row is counted at once, before anything is typed in it or it is posted.
        QCOMPARE(text("RowsLabel"), QStringLiteral("4 rows"));
    }

    // A single bad value must keep the whole file out, and a good file must go in as one step. The
    // first half uses the menu action with its dialogs, the second calls ImportCsv directly.
    void importIsAllOrNothingAndOneUndoStep()
    {
        DataSetWindow* window = Open(People());
        QVERIFY(window);
        const QStringList start{"Ann|31", "Bob|42", "Cy|7"};
        const QString bad = FDir.filePath(QStringLiteral("bad.csv"));
        QVERIFY(WriteAll(bad, "Name,Age\nDee,5\nEve,old\nFay,6\nGus,x\n"));

        // Filled from inside the dialog's action, as the list can be read only while the dialog
        // exists. It is declared before the script so that it outlives the reference captured
        // there.
        QString listed;
        TModalScript script;
        script.Then(ChooseFile(bad)).Then([&listed](QWidget* w) {
            QCOMPARE(w->objectName(), QStringLiteral("ImportProblems"));
            listed = w->findChild<QPlainTextEdit*>(QStringLiteral("ProblemList"))->toPlainText();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        QVERIFY(QMetaObject::invokeMethod(window->findChild<QAction*>(QStringLiteral("actionImportCsv")), "trigger"));
        QTRY_VERIFY(script.Done());
        QVERIFY(script.AllExpected());
        // One dialog, a line a problem, each at its line of the file.
        const QStringList lines = listed.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("3: ")) && lines[0].contains(QStringLiteral("old")), qPrintable(listed));
        QVERIFY2(lines[1].startsWith(QStringLiteral("5: ")), qPrintable(listed));
        QCOMPARE(Rows(window->DataSet()), start);
        QVERIFY(!window->HasUnsavedChanges());

        const QString good = FDir.filePath(QStringLiteral("good.csv"));
        // The columns are in the other order than in the dataset, so they have to be matched by
        // the header: "5,Dee" must become "Dee|5".
        QVERIFY(WriteAll(good, "Age,Name\n5,Dee\n6,Fay\n"));
        window->ImportCsv(good);
        QCOMPARE(Rows(window->DataSet()), (QStringList{"Ann|31", "Bob|42", "Cy|7", "Dee|5", "Fay|6"}));
        QVERIFY(Opened(window));
        // One Undo has to remove both imported rows.
        Press(QKeySequence::Undo);
        QCOMPARE(Rows(window->DataSet()), start);
        Press(QKeySequence::Redo);
        QCOMPARE(Rows(window->DataSet()).size(), 5);
    }

    void exportedCsvReadsBackAsTheRows()
    {
        DataSetWindow* window = Open(People());
        QVERIFY(window);
        const QString csv = FDir.filePath(QStringLiteral("out.csv"));
        window->Export(TDumpForm::Csv, csv);
        QVERIFY(ReadAll(csv).startsWith("Name,Age\n"));
        // The receiving dataset has the same fields as the one made by People, so equal text means
        // that the export and the CSV reader agree with each other.
        auto back = MakeDataSet({{"Name", ftString, 10}, {"Age", ftInteger}});
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(ReadCsvRows(file, *back).Problems.empty());
        QCOMPARE(Rows(*back), Rows(window->DataSet()));
        const QString schema = FDir.filePath(QStringLiteral("out.schema"));
        window->Export(TDumpForm::Schema, schema);
        QVERIFY(ReadAll(schema).contains("Name,STRING,10"));
    }

    // The standard keys travel as int, a type the test table can hold without registration, and
    // are cast back in the test.
    void menusCarryTheDesktopKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::newRow("open") << "actionOpen" << int(QKeySequence::Open);
        QTest::newRow("new") << "actionNew" << int(QKeySequence::New);
        QTest::newRow("save") << "actionSave" << int(QKeySequence::Save);
        QTest::newRow("save as") << "actionSaveAs" << int(QKeySequence::SaveAs);
        QTest::newRow("close") << "actionClose" << int(QKeySequence::Close);
        QTest::newRow("quit") << "actionQuit" << int(QKeySequence::Quit);
        QTest::newRow("undo") << "actionUndo" << int(QKeySequence::Undo);
        QTest::newRow("redo") << "actionRedo" << int(QKeySequence::Redo);
        QTest::newRow("find") << "actionFind" << int(QKeySequence::Find);
        QTest::newRow("find next") << "actionFindNext" << int(QKeySequence::FindNext);
        QTest::newRow("find previous") << "actionFindPrevious" << int(QKeySequence::FindPrevious);
    }

    void menusCarryTheDesktopKeys()
    {
        QFETCH(QString, action);
        QFETCH(int, key);
        // The window is neither shown nor given a file: the shortcuts have to be in place as soon
        // as it is constructed.
        DataSetWindow window;
        auto* found = window.findChild<QAction*>(action);
        QVERIFY(found);
        const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::StandardKey(key));
        // Some platforms have no binding for some of these actions. The action then needs a
        // shortcut of its own, except Find, which may go without one.
        if (!platform.isEmpty())
            QCOMPARE(found->shortcuts(), platform);
        else
            QVERIFY(!found->shortcut().isEmpty() || action == QLatin1String("actionFind"));
    }

    void findGoesNextAndPreviousAndSaysWhenItWraps()
    {
        DataSetWindow* window = Open(Towns());
        QVERIFY(window);
        auto* bar = Part<FindBar>(window, "FindBar");
        QVERIFY(bar && bar->isHidden());
        ClickCell(window, 0, 0);

        Press(QKeySequence::Find);
        QVERIFY(bar->isVisible());
        QCOMPARE(Focused(), Part<QLineEdit>(window, "FindText"));
        // The search starts behind the current cell: from 0,0 it passes Oslo, 31 and Bob and stops
        // at "Annecy" in 1,1. The match in 0,0 itself is reached last, after coming round.
        Type(QStringLiteral("ann"));
        Key(Qt::Key_Return); // along the row, then the next rows
        QCOMPARE(Current(window), QStringLiteral("1,1"));
        // The dataset's current record has to move along with the grid's cell; it counts from 0,
        // as the grid does.
        QCOMPARE(window->DataSet().RecNo(), 1);
        QCOMPARE(bar->Message(), QString());
        Key(Qt::Key_F3);
        QCOMPARE(Current(window), QStringLiteral("2,0"));
        Key(Qt::Key_F3);
        QCOMPARE(Current(window), QStringLiteral("3,1"));
        Key(Qt::Key_F3);
        QCOMPARE(Current(window), QStringLiteral("0,0"));
        QVERIFY2(bar->Message().contains(QStringLiteral("last row")), qPrintable(bar->Message()));
        // Going back from 0,0 leaves the top and comes in again from the end. Row 4 has no match,
        // so the first one met is 3,1.
        Key(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Current(window), QStringLiteral("3,1"));
        QVERIFY2(bar->Message().contains(QStringLiteral("first row")), qPrintable(bar->Message()));
        Key(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(Current(window), QStringLiteral("2,0"));
        // The message about wrapping belongs to a single step: the next find that does not wrap
        // clears it.
        QCOMPARE(bar->Message(), QString());
        QCOMPARE(Focused(), Part<QLineEdit>(window, "FindText")); // ready for the next Enter

        // The buttons do the same.
        QTest::mouseClick(Part<QToolButton>(window, "FindNext"), Qt::LeftButton);
        QCOMPARE(Current(window), QStringLiteral("3,1"));
        QTest::mouseClick(Part<QToolButton>(window, "FindPrevious"), Qt::LeftButton);
        QCOMPARE(Current(window), QStringLiteral("2,0"));

        // Esc gives the keys back to the grid, which edits as before.
        Part<QLineEdit>(window, "FindText")->setFocus();
        Key(Qt::Key_Escape);
        QVERIFY(bar->isHidden());
        QCOMPARE(Focused(), window->Grid());
        QCOMPARE(Current(window), QStringLiteral("2,0"));
        // Zoe replaces "ann" in 2,0, and Down then posts the row and leaves the cell at 3,0, where
        // the last find of this test begins.
        Type(QStringLiteral("Zoe"));
        Key(Qt::Key_Return);
        Key(Qt::Key_Down);
        QCOMPARE(window->DataSet().CellText(2, 0), QStringLiteral("Zoe"));

        // F3 with the bar closed opens it and finds with the text it kept, from the new current cell.
        QCOMPARE(Current(window), QStringLiteral("3,0"));
        Key(Qt::Key_F3);
        QVERIFY(bar->isVisible());
        QCOMPARE(Current(window), QStringLiteral("3,1"));
    }

    // Each list runs on until the search has come round, so its last entry is a wrapped find, and
    // the test checks the message for that. With a single match the list holds the same cell
    // twice.
    void findFollowsTheColumnAndTheOptions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column"); // steps down the column list: 0 all, 1 Name, 2 City, 3 Age
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeValue");
        QTest::addColumn<QStringList>("cells"); // F3 after F3 from the first cell
        const QStringList none{"none"};
        QTest::newRow("all columns") << "ann" << 0 << false << false << QStringList{"1,1", "2,0", "3,1", "0,0"};
        // Only 2,0 is spelled exactly "ann"; the second F3 goes past the last row and finds that
        // cell again.
        QTest::newRow("match case") << "ann" << 0 << true << false << QStringList{"2,0", "2,0"};
        QTest::newRow("whole value") << "ann" << 0 << false << true << QStringList{"2,0", "3,1", "0,0"};
        QTest::newRow("whole value, match case") << "ANN" << 0 << true << true << QStringList{"3,1", "3,1"};
        QTest::newRow("one column") << "ann" << 1 << false << false << QStringList{"2,0", "0,0"};
        QTest::newRow("other column") << "ann" << 2 << false << false << QStringList{"1,1", "3,1", "1,1"};
        // Numbers are searched as text, so 131 in row 4 contains "31"; the next case, with the
        // whole value asked for, leaves that row out.
        QTest::newRow("numbers contain") << "31" << 3 << false << false << QStringList{"0,2", "3,2", "4,2", "0,2"};
        QTest::newRow("numbers whole") << "31" << 0 << false << true << QStringList{"0,2", "3,2", "0,2"};
        QTest::newRow("not found") << "zz" << 0 << false << false << none;
        QTest::newRow("not in that column") << "Bob" << 2 << false << false << none;
        QTest::newRow("case not found") << "ANNECY" << 0 << true << false << none;
    }

    void findFollowsTheColumnAndTheOptions()
    {
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeValue);
        QFETCH(QStringList, cells);
        DataSetWindow* window = Open(Towns());
        QVERIFY(window);
        auto* bar = Part<FindBar>(window, "FindBar");
        ClickCell(window, 0, 0);
        Press(QKeySequence::Find);
        Type(text);
        Key(Qt::Key_Tab); // to the column list
        auto* columns = Part<QComboBox>(window, "FindColumn");
        QCOMPARE(Focused(), columns);
        // One entry for all columns and one for each of the three fields.
        QCOMPARE(columns->count(), 4);
        for (int i = 0; i < column; ++i)
            Key(Qt::Key_Down);
        QCOMPARE(columns->currentIndex(), column);
        // A click turns the box over, so it sets the option only if the box starts unchecked; the
        // two comparisons below confirm the result.
        if (matchCase)
            QTest::mouseClick(Part<QCheckBox>(window, "FindMatchCase"), Qt::LeftButton);
        if (wholeValue)
            QTest::mouseClick(Part<QCheckBox>(window, "FindWholeValue"), Qt::LeftButton);
        QCOMPARE(Part<QCheckBox>(window, "FindMatchCase")->isChecked(), matchCase);
        QCOMPARE(Part<QCheckBox>(window, "FindWholeValue")->isChecked(), wholeValue);

        if (cells == QStringList{"none"}) {
            Key(Qt::Key_F3);
            // A search without a match leaves the current cell where it was.
            QCOMPARE(Current(window), QStringLiteral("0,0"));
            QVERIFY2(bar->Message().contains(QStringLiteral("\u201C%1\u201D was not found").arg(text)),
                     qPrintable(bar->Message()));
            // The message names the column only when the search was limited to one.
            if (column > 0)
                QVERIFY(bar->Message().endsWith(QStringLiteral(" in ") + columns->currentText()));
            return;
        }
        QStringList visited;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            Key(Qt::Key_F3);
            visited << Current(window);
        }
        QCOMPARE(visited, cells);
        // The last step came round past the end.
        QVERIFY2(bar->Message().contains(QStringLiteral("last row")), qPrintable(bar->Message()));
    }

    void findSearchesARowStillBeingEdited()
    {
        DataSetWindow* window = Open(Towns());
        QVERIFY(window);
        ClickCell(window, 4, 1);
        Type(QStringLiteral("Quito"));
        Key(Qt::Key_Return); // the row is pending, not yet posted
        // This stays in the same row, so the row remains pending while the focus moves to the find
        // bar.
        ClickCell(window, 4, 0);
        Press(QKeySequence::Find);
        Type(QStringLiteral("quit"));
        Key(Qt::Key_Return);
        // The search has to look at the pending text: the file still says "Lima" here. "quit"
        // matches "Quito" because case does not count unless it is asked for.
        QCOMPARE(Current(window), QStringLiteral("4,1"));
        QCOMPARE(window->DataSet().CellText(4, 1), QStringLiteral("Quito"));
    }

    void longFindShowsProgressAndCancels()
    {
        // Far more rows than the find looks at between two reports, the word only in the last.
        constexpr int rows = 40000;
        auto dataSet = MakeDataSet({{"Name", ftString, 12}, {"Age", ftInteger}});
        for (int r = 0; r < rows - 1; ++r)
            dataSet->AppendRecord({QStringLiteral("Person %1").arg(r % 97), r % 90});
        dataSet->AppendRecord({QStringLiteral("Needle"), 1});
        const QString path = FDir.filePath(QStringLiteral("long.cds"));
        dataSet->SaveToFile(path, TDataPacketFormat::Binary);
        DataSetWindow* window = Open(path);
        QVERIFY(window);
        auto* bar = Part<FindBar>(window, "FindBar");
        // With no delay the progress appears even if the machine gets through the rows quickly, so
        // the test does not depend on its speed.
        bar->SetProgressDelay(0); // every find counts as long
        ClickCell(window, 0, 0);

        int shown = 0;
        bool progressVisible = false;
        QString stateDuringFind;
        // This runs in the middle of the find, while the Return key below is still being handled.
        // It tries to disturb the rows and then cancels; its variables are checked once the key
        // call returns.
        auto conn = connect(bar, &FindBar::ProgressShown, this, [&] {
            ++shown;
            progressVisible = Part<QProgressBar>(window, "FindProgress")->isVisible();
            // The rows stay as they are while the find reads them: the grid takes no keys.
            window->Grid()->setFocus();
            // The keys go straight to the grid. X would open an editor and Insert would add a row,
            // so the browse state here and the row count afterwards show that neither was taken.
            QTest::keyClick(window->Grid(), Qt::Key_X);
            QTest::keyClick(window->Grid(), Qt::Key_Insert);
            stateDuringFind = window->DataSet().State() == TDataSetState::dsBrowse ? "browse" : "editing";
            QTest::mouseClick(Part<QPushButton>(window, "FindCancel"), Qt::LeftButton);
        });
        Press(QKeySequence::Find);
        Type(QStringLiteral("needle"));
        Key(Qt::Key_Return);
        // One find reports its progress widgets once, however many rows it reads; the second find
        // below brings the count to 2.
        QCOMPARE(shown, 1);
        QVERIFY(progressVisible);
        QCOMPARE(stateDuringFind, QStringLiteral("browse"));
        QCOMPARE(bar->Message(), QStringLiteral("Find cancelled"));
        QCOMPARE(Current(window), QStringLiteral("0,0"));
        QCOMPARE(window->DataSet().RowCount(), rows);
        QVERIFY(Part<QProgressBar>(window, "FindProgress")->isHidden());
        QVERIFY(Part<QPushButton>(window, "FindCancel")->isHidden());

        // Esc cancels too.
        disconnect(conn);
        // The first handler had to be disconnected before this, or both would answer the same
        // signal. Esc stops a running find and leaves the bar open; with no find running it closes
        // the bar, as happens further down.
        conn = connect(bar, &FindBar::ProgressShown, this, [&] {
            ++shown;
            QTest::keyClick(Part<QLineEdit>(window, "FindText"), Qt::Key_Escape);
        });
        Part<QLineEdit>(window, "FindText")->setFocus();
        Key(Qt::Key_Return);
        QCOMPARE(shown, 2);
        QCOMPARE(bar->Message(), QStringLiteral("Find cancelled"));
        QVERIFY(bar->isVisible());

        // Left alone, the same find reaches the last row, and the window takes keys again.
        disconnect(conn);
        Key(Qt::Key_Return);
        // Rows count from 0, so the last of 40000 is 39999.
        QCOMPARE(Current(window), QStringLiteral("%1,0").arg(rows - 1));
        QCOMPARE(bar->Message(), QString());
        Key(Qt::Key_Escape);
        QCOMPARE(Focused(), window->Grid());
        Type(QStringLiteral("Pin"));
        Key(Qt::Key_Return);
        // Up posts the row. Down on the last row would append a new one, and the index used next
        // would no longer mean the last row.
        Key(Qt::Key_Up);
        QCOMPARE(window->DataSet().CellText(rows - 1, 0), QStringLiteral("Pin"));
    }

    void theGridTakesTheRoom()
    {
        DataSetWindow* window = Open(People());
        QVERIFY(window);
        window->resize(600, 400);
        // The window manager may apply a new size later, so it is waited for; measuring at once
        // could give the old grid size.
        QTRY_COMPARE(window->width(), 600);
        const QSize small = window->Grid()->size();
        window->resize(1000, 700);
        // The grid has to take all of the growth: 1000 - 600 is 400 in width and 700 - 400 is 300
        // in height. Any other part that grew would make the sum wrong.
        QTRY_COMPARE(window->Grid()->size(), small + QSize(400, 300));
    }

    void packetDroppedOnTheMainWindowOpensADataSetWindow()
    {
        TMainFrm form;
        new PacketDrop(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString packet = People();
        const QString schema = QFINDTESTDATA("../ui/data/clean.schema");
        const QString status = form.StatusText();
        const QPoint at = form.GroupBox2->geometry().center();

        // Plays a drag with made-up events: an enter first, and a drop only if the enter was
        // accepted, as in a real drag. The result tells whether the file was taken.
        auto drag = [&](const QString& file, bool drop) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&form, &enter);
            if (!drop || !enter.isAccepted())
                return enter.isAccepted();
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&form, &dropped);
            return dropped.isAccepted();
        };
        // The main window has its own use for schema files, so the drop handler must refuse them
        // and open nothing.
        QVERIFY(!drag(schema, true));
        QVERIFY(DataSetWindow::Windows().isEmpty());
        QVERIFY(drag(packet, true));
        QCOMPARE(DataSetWindow::Windows().size(), 1);
        // The drop only starts the opening; the rows can be counted once the load has finished.
        DataSetWindow* window = Opened(DataSetWindow::Windows().first());
        QVERIFY(window);
        QCOMPARE(window->FileName(), packet);
        QCOMPARE(Rows(window->DataSet()).size(), 3);
        // The same file again: its window comes up, no second one.
        QVERIFY(drag(packet, true));
        QCOMPARE(DataSetWindow::Windows().size(), 1);
        // Nothing else of the main window moved.
        QCOMPARE(form.StatusText(), status);
        QVERIFY(!form.ClientDataSet1->Active());
        QVERIFY(form.SchemaFileEdit->text().isEmpty());
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots. The include after
// it brings in the meta-object code, needed here because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TstDataSetWindow)
#include "tst_datasetwindow.moc"
