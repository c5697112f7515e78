/*
 * Checks how a data source presents a chosen list of dataset rows, and how that list keeps up
 * while the dataset is edited, inserted into, deleted from or rebuilt. Open makes a dataset, a
 * source over it and a model tester over the source; the tests then change the dataset and compare
 * what the model shows with what the dataset stores. The three objects are members shared by the
 * tests, so a test calls Open before anything else.
 */
#include "GridTestUtil.h"
#include "model/DataSource.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using TRows = std::vector<std::uint32_t>;

// A data source showing a view of the rows (a sort, a filter) while the
// dataset changes under it; Qt's model tester watches every step.
class TstShownRows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TClientDataSet> FDataSet;
    std::unique_ptr<TDataSource> FSource;
    std::unique_ptr<QAbstractItemModelTester> FTester;

    // Name STRING 10, stored A B C D E.
    void Open(std::initializer_list<const char*> names = {"A", "B", "C", "D", "E"})
    {
        FDataSet = std::make_unique<TClientDataSet>();
        CreateOpen(*FDataSet, {{"Name", ftString, 10}});
        for (const char* name : names)
            AddRow(*FDataSet, {name});
        FSource = std::make_unique<TDataSource>(FDataSet.get());
        FTester = std::make_unique<QAbstractItemModelTester>(FSource.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    QString Shown() const
    {
        QStringList cells;
        for (int r = 0; r < FSource->rowCount(); ++r)
            cells << FSource->index(r, 0).data().toString();
        return cells.join(u' ');
    }

    QString Stored() const
    {
        QStringList cells;
        for (int r = 0; r < FDataSet->RowCount(); ++r)
            cells << FDataSet->CellText(r, 0);
        return cells.join(u' ');
    }

private slots:
    void cleanup()
    {
        // Takedown runs against the order of Open, as the tester watches the source and the source
        // points to the dataset. Qt Test calls this after each test function and each data row.
        FTester.reset();
        FSource.reset();
        FDataSet.reset();
    }

    void showsTheGivenRowsUntilAskedForAll()
    {
        Open();
        QVERIFY(!FSource->IsShowingRows());
        FSource->ShowRows({4, 2, 0});
        QCOMPARE(Shown(), QStringLiteral("E C A"));
        // Shown row 1 stands for dataset row 2; shown row 3 lies past the three shown ones and
        // gives -1. ShownRowOf goes the other way: dataset row 0 is at shown row 2, and the hidden
        // row 1 gives -1.
        QCOMPARE(FSource->DataSetRow(1), 2);
        QCOMPARE(FSource->DataSetRow(3), -1);
        QCOMPARE(FSource->ShownRowOf(0), 2);
        QCOMPARE(FSource->ShownRowOf(1), -1);
        // The current row's mark follows it to its shown place.
        FDataSet->SetRecNo(0);
        QCOMPARE(FSource->headerData(2, Qt::Vertical).toString(), TDataSource::CurrentMark());
        QCOMPARE(FSource->headerData(0, Qt::Vertical).toString(), QString());

        // An edited row changes where it shows and stays there.
        QSignalSpy changed(FSource.get(), &QAbstractItemModel::dataChanged);
        // Record 0 is still current, so this edits A, which the view shows at row 2; the signal
        // must name the shown row, not the stored one.
        FDataSet->Edit();
        FDataSet->SetText(0, QStringLiteral("Z"));
        FDataSet->Post();
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 2);
        QCOMPARE(Shown(), QStringLiteral("E C Z"));

        FSource->ShowAllRows();
        QCOMPARE(Shown(), QStringLiteral("Z B C D E"));
        QCOMPARE(FSource->ShownRowOf(3), 3);
    }

    void deletedRowsLeaveTheRestInPlace_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("removals");
        // Deleting C moves D and E down one in the dataset, so the view 4, 2, 0 has to become 3, 0
        // to go on showing E and A.
        QTest::newRow("shown") << 2 << "E A" << 1;
        // A hidden row gives no removal signal, yet the numbers above it still shift: 4, 2, 0
        // becomes 3, 1, 0.
        QTest::newRow("hidden, between") << 1 << "E C A" << 0;
        QTest::newRow("shown, stored first") << 0 << "E C" << 1;
        QTest::newRow("shown, stored last") << 4 << "C A" << 1;
    }

    void deletedRowsLeaveTheRestInPlace()
    {
        QFETCH(int, row);
        QFETCH(QString, shown);
        QFETCH(int, removals);
        Open();
        FSource->ShowRows({4, 2, 0});
        QSignalSpy removed(FSource.get(), &QAbstractItemModel::rowsRemoved);
        FDataSet->SetRecNo(row);
        FDataSet->Delete();
        QCOMPARE(Shown(), shown);
        QCOMPARE(removed.size(), removals);
        QVERIFY(FSource->IsShowingRows());
    }

    void insertedRowsShowWhereTheyWereAskedFor()
    {
        Open();
        FSource->ShowRows({4, 2, 0});
        // Before the current row, shown second.
        FDataSet->SetRecNo(2);
        FDataSet->Insert();
        QCOMPARE(FSource->rowCount(), 4);
        FDataSet->SetText(0, QStringLiteral("N"));
        FDataSet->Post();
        QCOMPARE(Shown(), QStringLiteral("E N C A"));
        QCOMPARE(Stored(), QStringLiteral("A B N C D E"));
        QCOMPARE(FSource->ShownRowOf(FDataSet->RecNo()), 1);

        // Appended: last.
        AddRow(*FDataSet, {"L"});
        QCOMPARE(Shown(), QStringLiteral("E N C A L"));
        // Where the caller says, once.
        FSource->PlaceNextInsert(0);
        // The place holds for one insert: F goes to the top, G falls back to the end. The dataset
        // itself stores both at its end.
        AddRow(*FDataSet, {"F"});
        AddRow(*FDataSet, {"G"});
        QCOMPARE(Shown(), QStringLiteral("F E N C A L G"));
        QCOMPARE(Stored(), QStringLiteral("A B N C D E L F G"));

        // A new row given up goes again and leaves the view as it was.
        FDataSet->SetRecNo(0);
        FDataSet->Insert();
        FDataSet->Cancel();
        QCOMPARE(Shown(), QStringLiteral("F E N C A L G"));
    }

    void theLastRowGoingLeavesThePlaceholder_data()
    {
        QTest::addColumn<bool>("shownBefore");
        QTest::newRow("shown") << true;
        QTest::newRow("filtered out") << false;
    }

    void theLastRowGoingLeavesThePlaceholder()
    {
        QFETCH(bool, shownBefore);
        Open({"A"});
        // An empty list is a view of no rows, not the lack of a view, so the source then has no
        // row at all.
        FSource->ShowRows(shownBefore ? TRows{0} : TRows{});
        QCOMPARE(FSource->rowCount(), shownBefore ? 1 : 0);
        FDataSet->SetRecNo(0);
        FDataSet->Delete();
        // The emptied dataset shows one placeholder row in both cases, so the filtered view grows
        // from 0 rows to 1.
        QCOMPARE(FSource->rowCount(), 1);
        QVERIFY(FSource->IsPlaceholderRow(0));
        // The first new record takes the placeholder's place, and shows.
        AddRow(*FDataSet, {"N"});
        QCOMPARE(Shown(), QStringLiteral("N"));
        AddRow(*FDataSet, {"O"});
        QCOMPARE(Shown(), QStringLiteral("N O"));
    }

    void aNewStructureShowsEveryRow()
    {
        Open();
        FSource->ShowRows({1});
        FSource->SetTitleMarks({QStringLiteral(" ^")});
        QCOMPARE(FSource->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name ^"));
        FDataSet->Close();
        // Closing ends the view, as its row numbers mean nothing in the next structure. The title
        // marks are gone too once the new fields are open.
        QVERIFY(!FSource->IsShowingRows());
        FDataSet->FieldDefs().Clear();
        CreateOpen(*FDataSet, {{"Other", ftString, 10}});
        AddRow(*FDataSet, {"X"});
        AddRow(*FDataSet, {"Y"});
        QCOMPARE(Shown(), QStringLiteral("X Y"));
        QCOMPARE(FSource->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Other"));
    }
};

QTEST_MAIN(TstShownRows)
#include "tst_shownrows.moc"
