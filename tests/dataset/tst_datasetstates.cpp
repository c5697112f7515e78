/*
 * Drives a dataset through browse, edit and insert mode and checks the rows shown, the current row
 * and the signals sent. A row being edited or inserted stays in a buffer until Post stores it or
 * Cancel drops it; moving away posts it if it was changed. MakeNumbers opens the dataset, Column
 * reads the first field as displayed, pending row included, and Rows and TSignalLog turn signals
 * into lists that can be compared. The last two tests repeat a long run of changes on a plain list
 * and expect the same result from both.
 */
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "tests/FieldSetup.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An open dataset with one integer field "N" and one string field "S",
// holding the given numbers as rows.
std::unique_ptr<TClientDataSet> MakeNumbers(std::initializer_list<int> rows)
{
    // Appending makes the first row current and then leaves it so. Tests therefore start in browse
    // mode on row 0, or on -1 when the list of rows is empty.
    auto ds = MakeDataSet({{QStringLiteral("N"), ftInteger}, {QStringLiteral("S"), ftString}});
    for (const int r : rows)
        ds->AppendRecord({std::int32_t(r), QString::number(r)});
    return ds;
}

// The N column in display order; pending rows show as their buffer (null: -1).
QList<int> Column(const TClientDataSet& ds)
{
    QList<int> out;
    // RowCount includes a new row that is not posted yet, RecordCount does not. Since -1 stands
    // for null, tests must not use it as a number.
    for (int r = 0; r < ds.RowCount(); ++r) {
        const TValue v = ds.Cell(r, 0);
        out << (IsNull(v) ? -1 : std::get<std::int32_t>(v));
    }
    return out;
}

// Takes the first argument of every recorded emission, so it fits only signals that carry a row
// number there. The spy is not cleared: a second call returns the earlier rows again.
QList<int> Rows(const QSignalSpy& spy)
{
    QList<int> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toInt();
    return out;
}

// Records every signal of a dataset, in order, as text.
class TSignalLog : public QObject
{
public:
    // Only signals sent after construction are logged, so a test creates the log after its setup.
    // The lambdas run inside the emitting call, which makes the order of the entries the order of
    // the signals. With this object as context, the connections end when it is destroyed.
    explicit TSignalLog(TClientDataSet& ds)
    {
        connect(&ds, &TClientDataSet::StructureChanged, this, [this] { Log << QStringLiteral("structure"); });
        connect(&ds, &TClientDataSet::RowInserted, this,
                [this](int r) { Log << QStringLiteral("inserted %1").arg(r); });
        connect(&ds, &TClientDataSet::RowRemoved, this,
                [this](int r) { Log << QStringLiteral("removed %1").arg(r); });
        connect(&ds, &TClientDataSet::RowChanged, this,
                [this](int r) { Log << QStringLiteral("changed %1").arg(r); });
        connect(&ds, &TClientDataSet::CurrentChanged, this,
                [this](int r) { Log << QStringLiteral("current %1").arg(r); });
        connect(&ds, &TClientDataSet::StateChanged, this, [this](TDataSetState s) {
            // Indexed by the numeric value of the state, so the order must match TDataSetState. A
            // state added to the enum needs a name here, or the lookup reads past the array.
            static const char* const names[] = {"inactive", "browse", "edit", "insert"};
            Log << QStringLiteral("state %1").arg(QLatin1String(names[int(s)]));
        });
    }
    // Empties the log as it returns it, so the next comparison covers only what has happened
    // since.
    QStringList Take()
    {
        QStringList out = Log;
        Log.clear();
        return out;
    }
    QStringList Log;
};

} // namespace

class TestDataSetStates : public QObject
{
    Q_OBJECT
private slots:
    void textsComeBackExactly_data()
    {
        QTest::addColumn<QString>("text");
        // U+FEFF at the start of a text is easily taken for an encoding mark and dropped when
        // bytes are decoded. The rows put it first, alone and last; if it were lost when alone, an
        // empty string would come back.
        const QChar mark(0xFEFF);
        QTest::newRow("byte-order mark first") << mark + QStringLiteral("abc");
        QTest::newRow("only a byte-order mark") << QString(mark);
        QTest::newRow("mark last") << QStringLiteral("abc") + mark;
        QTest::newRow("non-BMP") << QStringLiteral("\U0001F600x");
    }

    void textsComeBackExactly()
    {
        QFETCH(QString, text);
        auto ds = MakeNumbers({});
        // The text enters by two routes, through the edit buffer with SetText and Post and through
        // AppendRecord, and is read back as display text and as a value.
        ds->Append();
        ds->SetText(1, text);
        ds->Post();
        QCOMPARE(ds->CellText(0, 1), text);
        ds->AppendRecord({std::int32_t(2), text});
        QCOMPARE(ds->Cell(1, 1), TValue(text));
        // Rewriting a value with the same bytes keeps it too.
        ds->First();
        ds->Edit();
        ds->SetText(1, text);
        ds->Post();
        QCOMPARE(ds->Text(1), text);
    }

    void editPostStoresTheChangedRow()
    {
        auto ds = MakeNumbers({1, 2, 3});
        ds->SetRecNo(1);
        // Created after SetRecNo, so the move to row 1 is not part of the expected list.
        TSignalLog log(*ds);
        ds->Edit();
        QCOMPARE(ds->State(), TDataSetState::dsEdit);
        ds->SetValue(0, std::int32_t(20));
        QVERIFY(ds->Modified());
        // The current row shows the pending value, the store still has the old one.
        QCOMPARE(Column(*ds), (QList<int>{1, 20, 3}));
        ds->Post();
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QCOMPARE(Column(*ds), (QList<int>{1, 20, 3}));
        QCOMPARE(ds->RecNo(), 1);
        // Two "changed" signals: one when the buffer gets the value, one when Post stores it. The
        // state turns to browse before the second, so a listener that repaints on it already sees
        // the final mode.
        QCOMPARE(log.Take(), (QStringList{"state edit", "changed 1", "state browse", "changed 1"}));
    }

    void cancelOfAnEditRestoresTheRow()
    {
        auto ds = MakeNumbers({1, 2});
        ds->Edit();
        ds->SetText(1, QStringLiteral("x"));
        // Starts after the edit, so the list holds the signals of Cancel alone. "changed 0" makes
        // views draw the stored text again in place of "x".
        TSignalLog log(*ds);
        ds->Cancel();
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QCOMPARE(ds->CellText(0, 1), QStringLiteral("1"));
        QCOMPARE(log.Take(), (QStringList{"state browse", "changed 0"}));
    }

    void insertStartsARowBeforeTheCurrentOne()
    {
        auto ds = MakeNumbers({1, 2, 3});
        ds->SetRecNo(1);
        TSignalLog log(*ds);
        // The new row takes the position of the current one and pushes it down: row 1 is new, the
        // 2 is now at row 2. It is displayed but not stored, hence 4 rows and 3 records.
        ds->Insert();
        QCOMPARE(ds->State(), TDataSetState::dsInsert);
        QCOMPARE(ds->RecNo(), 1);
        QCOMPARE(ds->RowCount(), 4);
        QCOMPARE(ds->RecordCount(), 3);
        QCOMPARE(Column(*ds), (QList<int>{1, -1, 2, 3}));
        // "current 1" is sent although the number has not changed, because another row now stands
        // at that position.
        QCOMPARE(log.Take(), (QStringList{"inserted 1", "state insert", "current 1"}));
        ds->SetValue(0, std::int32_t(9));
        ds->Post();
        QCOMPARE(ds->RecordCount(), 4);
        QCOMPARE(Column(*ds), (QList<int>{1, 9, 2, 3}));
        QCOMPARE(ds->RecNo(), 1);
        // Post sends no second "inserted": the row has been on display since Insert and only its
        // contents are reported as changed.
        QCOMPARE(log.Take(), (QStringList{"changed 1", "state browse", "changed 1"}));
    }

    void insertIntoAnEmptyDatasetGivesTheFirstRow()
    {
        // There is no current row to insert before (RecNo is -1), so the new row goes to position
        // 0.
        auto ds = MakeNumbers({});
        ds->Insert();
        QCOMPARE(ds->RecNo(), 0);
        QCOMPARE(ds->RowCount(), 1);
        ds->SetValue(0, std::int32_t(5));
        ds->Post();
        QCOMPARE(Column(*ds), (QList<int>{5}));
    }

    void appendStartsARowAtTheEnd()
    {
        auto ds = MakeNumbers({1, 2});
        // Makes sure the current row is not the last one. The new row at position 2 then comes
        // from Append going to the end, not from where the dataset stood.
        ds->First();
        TSignalLog log(*ds);
        ds->Append();
        QCOMPARE(ds->RecNo(), 2);
        QCOMPARE(log.Take(), (QStringList{"inserted 2", "state insert", "current 2"}));
        ds->SetValue(0, std::int32_t(3));
        ds->Post();
        QCOMPARE(Column(*ds), (QList<int>{1, 2, 3}));
        QCOMPARE(ds->RecNo(), 2);
    }

    void cancelOfAnInsertRemovesTheRow_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("pendingRow");
        // Insert works at the current row, so from row 1 the pending row is 1. Append goes behind
        // the three stored rows, so from row 0 it is row 3.
        QTest::newRow("insert") << false << 1 << 1;
        QTest::newRow("append") << true << 0 << 3;
    }
    void cancelOfAnInsertRemovesTheRow()
    {
        QFETCH(bool, append);
        QFETCH(int, from);
        QFETCH(int, pendingRow);
        auto ds = MakeNumbers({1, 2, 3});
        ds->SetRecNo(from);
        append ? ds->Append() : ds->Insert();
        ds->SetValue(0, std::int32_t(7));
        TSignalLog log(*ds);
        // The position before the insert is remembered, not derived from the pending row: after an
        // append from row 0 the dataset goes from row 3 back to 0. The row is removed first, then
        // the state changes, then the current row is reported.
        ds->Cancel();
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QCOMPARE(Column(*ds), (QList<int>{1, 2, 3}));
        // Back on the row that was current before.
        QCOMPARE(ds->RecNo(), from);
        QCOMPARE(log.Take(), (QStringList{QStringLiteral("removed %1").arg(pendingRow), "state browse",
                                          QStringLiteral("current %1").arg(from)}));
    }

    void cancelOfTheOnlyNewRowLeavesNoCurrentRow()
    {
        auto ds = MakeNumbers({});
        // With no stored row to go back to, Cancel ends at -1 as in a fresh empty dataset.
        ds->Append();
        ds->Cancel();
        QCOMPARE(ds->RowCount(), 0);
        QCOMPARE(ds->RecNo(), -1);
        QVERIFY(ds->IsEmpty());
    }

    void deleteRemovesTheCurrentRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("current");
        // The position stays and the next row moves up into it: deleting row 1 leaves 1 current,
        // now showing 3. Only after the last row is deleted does it step back, from 2 to 1.
        QTest::newRow("first") << 0 << QList<int>{2, 3} << 0;
        QTest::newRow("middle") << 1 << QList<int>{1, 3} << 1;
        QTest::newRow("last") << 2 << QList<int>{1, 2} << 1;
    }
    void deleteRemovesTheCurrentRow()
    {
        QFETCH(int, row);
        QFETCH(QList<int>, after);
        QFETCH(int, current);
        auto ds = MakeNumbers({1, 2, 3});
        ds->SetRecNo(row);
        QSignalSpy removed(ds.get(), &TClientDataSet::RowRemoved);
        ds->Delete();
        QCOMPARE(Column(*ds), after);
        QCOMPARE(ds->RecNo(), current);
        // The signal carries the position the row had before it was removed.
        QCOMPARE(Rows(removed), QList<int>{row});
        // The string column moved with the rows.
        for (int r = 0; r < ds->RowCount(); ++r)
            QCOMPARE(ds->CellText(r, 1), QString::number(after[r]));
    }

    void deletingTheLastRemainingRowEmptiesTheDataset()
    {
        auto ds = MakeNumbers({1});
        QSignalSpy current(ds.get(), &TClientDataSet::CurrentChanged);
        ds->Delete();
        QCOMPARE(ds->RecordCount(), 0);
        QCOMPARE(ds->RecNo(), -1);
        QCOMPARE(Rows(current), QList<int>{-1});
        try {
            // Getting past this line means nothing was raised, and QFAIL then ends the test. An
            // exception of another class is not caught below and fails the test as well.
            ds->Delete();
            QFAIL("no error");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("ClientDataSet1: Cannot perform this operation on an empty dataset"));
        }
    }

    void deleteWhileInsertingDropsTheNewRowOnly()
    {
        auto ds = MakeNumbers({1, 2});
        ds->Insert();
        ds->SetValue(0, std::int32_t(5));
        // In insert mode Delete acts as Cancel: the pending row goes, and no stored row is
        // touched.
        ds->Delete();
        QCOMPARE(Column(*ds), (QList<int>{1, 2}));
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
    }

    void deleteWhileEditingDropsTheEditAndTheRow()
    {
        auto ds = MakeNumbers({1, 2});
        ds->Edit();
        ds->SetValue(0, std::int32_t(5));
        // Unlike a new row, an edited row also exists in the store. The pending 5 is dropped and
        // the stored row 1 is deleted with it, which leaves 2.
        ds->Delete();
        QCOMPARE(Column(*ds), (QList<int>{2}));
    }

    void checkBrowseModePostsChangedRowsAndDropsUntouchedOnes_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<bool>("change");
        QTest::addColumn<QList<int>>("after");
        // All cases start on row 1, which holds 2. An insert puts 9 before it and gives 1, 9, 2;
        // an edit overwrites it and gives 1, 9.
        QTest::newRow("changed new row is posted") << true << true << QList<int>{1, 9, 2};
        QTest::newRow("untouched new row is dropped") << true << false << QList<int>{1, 2};
        QTest::newRow("changed edit is posted") << false << true << QList<int>{1, 9};
        QTest::newRow("untouched edit is left") << false << false << QList<int>{1, 2};
    }
    void checkBrowseModePostsChangedRowsAndDropsUntouchedOnes()
    {
        QFETCH(bool, insert);
        QFETCH(bool, change);
        QFETCH(QList<int>, after);
        auto ds = MakeNumbers({1, 2});
        ds->SetRecNo(1);
        insert ? ds->Insert() : ds->Edit();
        if (change)
            ds->SetValue(0, std::int32_t(9));
        // Whether a value was set decides between posting and dropping. Either way the dataset is
        // in browse mode afterwards and RecordCount agrees with the rows shown.
        ds->CheckBrowseMode();
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QCOMPARE(Column(*ds), after);
        QCOMPARE(ds->RecordCount(), after.size());
    }

    void movingAwayFromAnUntouchedNewRowLandsOnTheChosenRow()
    {
        auto ds = MakeNumbers({1, 2, 3});
        ds->SetRecNo(1);
        ds->Insert();    // display: 1, new, 2, 3
        ds->SetRecNo(3); // the row showing 3
        // Row 3 is a position in the display that includes the new row. Leaving drops that row and
        // the later ones move up, so the chosen row is now at position 2.
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QCOMPARE(std::get<std::int32_t>(ds->Value(0)), 3);
    }

    void navigationMovesTheCurrentRow()
    {
        auto ds = MakeNumbers({1, 2, 3});
        QSignalSpy current(ds.get(), &TClientDataSet::CurrentChanged);
        ds->Last();
        ds->Prior();
        ds->Next();
        ds->Next(); // already last
        ds->First();
        ds->Prior(); // already first
        ds->SetRecNo(99);
        // Seven calls give five signals, because a move that ends on the same row sends none. The
        // two marked calls are the silent ones, and 99 is cut back to the last row, 2.
        QCOMPARE(Rows(current), (QList<int>{2, 1, 2, 0, 2}));
        QCOMPARE(ds->RecNo(), 2);
    }

    void movingPostsAChangedRow()
    {
        auto ds = MakeNumbers({1, 2});
        ds->Edit();
        ds->SetValue(0, std::int32_t(10));
        // Leaving a changed row posts it before the move, so 10 is stored without a call to Post.
        ds->Next();
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QCOMPARE(Column(*ds), (QList<int>{10, 2}));
        QCOMPARE(ds->RecNo(), 1);
    }

    void editOfAnEmptyDatasetAppends()
    {
        auto ds = MakeNumbers({});
        // There is no row to edit, so Edit starts a new one and the state is insert, not edit.
        // Code that calls Edit must not rely on dsEdit afterwards.
        ds->Edit();
        QCOMPARE(ds->State(), TDataSetState::dsInsert);
        QCOMPARE(ds->RowCount(), 1);
        ds->Edit(); // already editing: nothing
        QCOMPARE(ds->RowCount(), 1);
    }

    void valuesNeedEditOrInsertMode()
    {
        auto ds = MakeNumbers({1});
        try {
            // Row and field are both valid here; the mode alone is the reason for the refusal.
            // Post is refused in browse mode too.
            ds->SetValue(0, std::int32_t(2));
            QFAIL("no error");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QStringLiteral("ClientDataSet1: Dataset not in edit or insert mode"));
        }
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Post());
    }

    void refusedValueChangesNothing()
    {
        auto ds = MakeNumbers({1});
        ds->Edit();
        QSignalSpy changed(ds.get(), &TClientDataSet::RowChanged);
        // Text that is no number raises EConvertError, an integer for the string field
        // EDatabaseError. Both must come before the buffer or the modified flag is touched, as a
        // flag set by mistake would make the next move post the row.
        QVERIFY_THROWS_EXCEPTION(EConvertError, ds->SetText(0, QStringLiteral("abc")));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->SetValue(1, std::int32_t(3)));
        QVERIFY(!ds->Modified());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(std::get<std::int32_t>(ds->Value(0)), 1);
    }

    void appendRecordWhileEditingIsRefused()
    {
        auto ds = MakeNumbers({1});
        ds->Edit();
        // AppendRecord neither posts nor cancels a pending edit on its own; the caller has to
        // finish it first.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->AppendRecord({std::int32_t(2)}));
        QCOMPARE(ds->RecordCount(), 1);
    }

    void appendRecordKeepsTheCurrentRow()
    {
        auto ds = MakeNumbers({});
        QSignalSpy inserted(ds.get(), &TClientDataSet::RowInserted);
        QSignalSpy current(ds.get(), &TClientDataSet::CurrentChanged);
        // The row is stored at once, without passing through insert mode, so one "inserted" signal
        // is the whole report of it.
        ds->AppendRecord({std::int32_t(1)});
        ds->AppendRecord({std::int32_t(2)});
        QCOMPARE(Rows(inserted), (QList<int>{0, 1}));
        QCOMPARE(Rows(current), QList<int>{0}); // the first row becomes current, then it stays
        QCOMPARE(ds->RecNo(), 0);
    }

    void openAndCloseReportTheNewStructure()
    {
        TClientDataSet ds;
        ds.FieldDefs().AddFieldDef().SetDataType(ftInteger);
        TSignalLog log(ds);
        ds.CreateDataSet();
        QCOMPARE(log.Take(), (QStringList{"structure", "state browse"}));
        ds.AppendRecord({});
        // Leaves a pending row open, so that Close is tested in insert mode. The Take after it
        // throws away the signals of this setup.
        ds.Append();
        log.Take();
        ds.Close();
        // Close does not report rows one by one, not even the pending one. "structure" tells
        // listeners to read everything again, and the current row is announced last as -1.
        QCOMPARE(log.Take(), (QStringList{"structure", "state inactive", "current -1"}));
        QCOMPARE(ds.RowCount(), 0);
        QCOMPARE(ds.State(), TDataSetState::dsInactive);
    }

    void badPositionsRaiseDatasetErrors()
    {
        auto ds = MakeNumbers({1});
        // With one row and two fields the valid positions are row 0 and fields 0 and 1. The first
        // two calls are just one past the end, the third is before the start.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Cell(1, 0));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Cell(0, 2));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->CellText(-1, 0));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Text(5));
        ds->Close();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Text(0));
    }

    void stringsSurviveManyEditsInTheMiddle()
    {
        // Replacing and deleting texts leaves garbage that is compacted away;
        // every row must still show its own text.
        auto ds = MakeNumbers({});
        // Gets the same changes as the dataset, in the same order, and is the reference at the
        // end.
        QStringList expected;
        for (int i = 0; i < 2000; ++i) {
            ds->AppendRecord({std::int32_t(i), QStringLiteral("row %1 \u00e9\U0001F600").arg(i)});
            expected << QStringLiteral("row %1 \u00e9\U0001F600").arg(i);
        }
        for (int round = 0; round < 3; ++round) {
            // Each round replaces every third text, deletes every seventh row and inserts one in
            // the middle. The first round takes 2000 rows to 1715: 286 deleted and 1 added.
            for (int r = 0; r < ds->RowCount(); r += 3) {
                ds->SetRecNo(r);
                ds->Edit();
                const QString text = QStringLiteral("edited %1 %2").arg(round).arg(r);
                ds->SetValue(1, text);
                ds->Post();
                expected[r] = text;
            }
            // Runs from the end to the start, so that a deletion moves only rows already visited
            // and the positions still to come stay valid.
            for (int r = ds->RowCount() - 1; r >= 0; r -= 7) {
                ds->SetRecNo(r);
                ds->Delete();
                expected.removeAt(r);
            }
            ds->SetRecNo(ds->RowCount() / 2);
            ds->Insert();
            ds->SetValue(1, QStringLiteral("inserted %1").arg(round));
            ds->Post();
            // After Post the inserted row is the current one, so RecNo gives its position for the
            // reference list.
            expected.insert(ds->RecNo(), QStringLiteral("inserted %1").arg(round));
        }
        QCOMPARE(ds->RowCount(), expected.size());
        for (int r = 0; r < ds->RowCount(); ++r)
            QCOMPARE(ds->CellText(r, 1), expected[r]);
    }

    void nullsMoveWithTheirRows()
    {
        // More rows than one word of the null bitmap, with inserts and deletes
        // across word boundaries.
        auto ds = MakeNumbers({});
        QList<int> expected;
        // Every third row is null in both fields, 67 of the 200, so a bit that shifts wrongly soon
        // disagrees with the pattern.
        for (int i = 0; i < 200; ++i) {
            if (i % 3 == 0) {
                ds->AppendRecord({});
                expected << -1;
            } else {
                ds->AppendRecord({std::int32_t(i)});
                expected << i;
            }
        }
        // The positions lie at the start, on both sides of 64 and 128, and inside. Only S is set,
        // so each inserted row is null in N and all nulls behind it move by one.
        for (const int at : {0, 63, 64, 65, 127, 128, 150}) {
            ds->SetRecNo(at);
            ds->Insert();
            ds->SetValue(1, QStringLiteral("x"));
            ds->Post();
            expected.insert(at, -1);
        }
        // Each position counts in the list as the earlier deletions left it, which is why the
        // reference is changed in the same step. 207 rows are there at first and 203 before the
        // last deletion, so 199 is still valid.
        for (const int at : {0, 64, 63, 100, 199}) {
            ds->SetRecNo(at);
            ds->Delete();
            expected.removeAt(at);
        }
        QCOMPARE(Column(*ds), expected);
    }
};

// No event loop is needed: the logs and spies are called directly from within the emitting call.
QTEST_GUILESS_MAIN(TestDataSetStates)
#include "tst_datasetstates.moc"
