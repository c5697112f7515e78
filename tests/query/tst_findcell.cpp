// Find next and previous over the shown order of the rows: all columns or
// one, case, whole values, wrapping round at either end.

#include "QueryFixture.h"
#include "query/Find.h"

#include <QtTest>

namespace {

// Rows 0..3 shown in the order 2, 0, 3, 1.
TQueryFixture Grid()
{
    TQueryFixture f({{u"Name"_qs, ftString, 20}, {u"Born"_qs, ftDate}, {u"Note"_qs, ftMemo}});
    f.Add({u"Anna"_qs, u"1969-12-31"_qs, u"tea"_qs});        // shown 1
    f.Add({u"Tea Room"_qs, u"2024-06-30"_qs, Null});         // shown 3
    f.Add({u"anna maria"_qs, u"1970-01-01"_qs, u"TEA"_qs});  // shown 0
    f.Add({Null, Null, u"a café with anna"_qs});             // shown 2
    return f;
}

// An entry's position here is the row number that searches start from and report; its value is the
// stored row. A match reported in row 0 is therefore stored row 2, "anna maria".
const TRowIndex Shown{2, 0, 3, 1};

} // namespace

// Qt Test runs each private slot as a test, except that finds_data supplies the table for finds,
// which runs once per row.
class TestFindCell : public QObject
{
    Q_OBJECT

private slots:
    void finds_data()
    {
        // The rows below stream their values in the order of these columns, with exactly these
        // types; finds fetches them by name.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column"); // -1: all
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("fromRow");
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("row"); // -1: none found
        QTest::addColumn<int>("foundColumn");
        QTest::addColumn<bool>("wrapped");

        // Row -1 lies before the grid, so cell 0, 0 itself can match without wrapping. A start
        // inside the grid is passed over until the search comes round to it.
        QTest::newRow("from before the first") << u"anna"_qs << -1 << false << false << false << -1 << 0 << 0 << 0 << false;
        QTest::newRow("next along the row") << u"tea"_qs << -1 << false << false << false << 0 << 0 << 0 << 2 << false;
        QTest::newRow("next row") << u"anna"_qs << -1 << false << false << false << 0 << 0 << 1 << 0 << false;
        QTest::newRow("case matters") << u"anna"_qs << -1 << true << false << false << 0 << 0 << 2 << 2 << false;
        QTest::newRow("whole value") << u"tea"_qs << -1 << false << true << false << 0 << 2 << 1 << 2 << false;
        // From 1, 0 the "tea" in the same row fails on case and "Tea Room" is not the whole value,
        // so the search wraps to "TEA" in row 0.
        QTest::newRow("whole value and case") << u"TEA"_qs << -1 << true << true << false << 1 << 0 << 0 << 2 << true;
        QTest::newRow("wraps past the end") << u"anna"_qs << -1 << false << false << false << 2 << 2 << 0 << 0 << true;
        // "Tea Room" is the only match and also the start, so it is found after a full circle and
        // counts as wrapped.
        QTest::newRow("the start comes last") << u"room"_qs << -1 << false << false << false << 3 << 0 << 3 << 0 << true;
        QTest::newRow("previous") << u"anna"_qs << -1 << false << false << true << 2 << 2 << 1 << 0 << false;
        QTest::newRow("previous in the row") << u"anna"_qs << -1 << false << false << true << 0 << 2 << 0 << 0 << false;
        QTest::newRow("previous wraps") << u"room"_qs << -1 << false << false << true << 0 << 0 << 3 << 0 << true;
        // Row 4 is one past the last, the backward counterpart of -1.
        QTest::newRow("previous from after the last") << u"tea"_qs << -1 << false << false << true << 4 << 0 << 3 << 0 << false;
        // "Anna" at 1, 0 would come first, but only column 2 is searched.
        QTest::newRow("one column") << u"anna"_qs << 2 << false << false << false << 0 << 2 << 2 << 2 << false;
        // The start column need not be the searched one: column 2 of the start row still lies
        // ahead of column 0.
        QTest::newRow("one column, from another") << u"tea"_qs << 2 << false << false << false << 0 << 0 << 0 << 2 << false;
        QTest::newRow("a date's text") << u"12-31"_qs << -1 << false << false << false << -1 << 0 << 1 << 1 << false;
        QTest::newRow("letters in no date") << u"1970-01-01x"_qs << 1 << false << false << false << -1 << 0 << -1 << -1 << false;
        QTest::newRow("accents, any case") << u"CAFÉ"_qs << -1 << false << false << false << -1 << 0 << 2 << 2 << false;
        QTest::newRow("nothing") << u"zebra"_qs << -1 << false << false << false << 1 << 1 << -1 << -1 << false;
        // An empty text is contained in every value, yet the search must report no match.
        QTest::newRow("empty finds nothing") << QString() << -1 << false << false << false << 1 << 1 << -1 << -1 << false;
    }
    void finds()
    {
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(bool, matchCase);
        QFETCH(bool, whole);
        QFETCH(bool, backward);
        QFETCH(int, fromRow);
        QFETCH(int, fromColumn);
        QFETCH(int, row);
        QFETCH(int, foundColumn);
        QFETCH(bool, wrapped);
        const TQueryFixture f = Grid();
        TFindRequest request;
        request.Text = text;
        request.Column = column;
        request.MatchCase = matchCase;
        request.WholeValue = whole;
        request.Backward = backward;
        const std::optional<TFoundCell> found = FindCell(*f.Store, f.Fields, Shown, fromRow, fromColumn, request);
        // With no match expected, foundColumn and wrapped are not compared.
        if (row < 0) {
            QVERIFY2(!found, found ? qPrintable(u"found %1, %2"_qs.arg(found->Row).arg(found->Column)) : "");
            return;
        }
        // QVERIFY leaves the function on failure, so found is dereferenced below only when it
        // holds a cell.
        QVERIFY(found);
        QCOMPARE(found->Row, row);
        QCOMPARE(found->Column, foundColumn);
        QCOMPARE(found->Wrapped, wrapped);
    }

    // Next, then next again, goes through every match once and comes back.
    void roundTrip()
    {
        const TQueryFixture f = Grid();
        TFindRequest request;
        request.Text = u"a"_qs;
        for (const bool backward : {false, true}) {
            request.Backward = backward;
            QList<QPair<int, int>> seen;
            // Both starts lie outside the grid, so the first match in either direction is not yet
            // a wrapped one.
            int row = backward ? 4 : -1;
            int column = 0;
            // Six matches are expected; the bound of 20 ends the loop even if no search ever
            // reports wrapping, and the comparison then fails.
            for (int i = 0; i < 20; ++i) {
                const auto found = FindCell(*f.Store, f.Fields, Shown, row, column, request);
                QVERIFY(found);
                // The wrapped match is the first one again, so stopping before it is added keeps
                // it from being listed twice.
                if (found->Wrapped)
                    break;
                seen << qMakePair(found->Row, found->Column);
                row = found->Row;
                column = found->Column;
            }
            QList<QPair<int, int>> all{{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 2}, {3, 0}};
            if (backward)
                std::reverse(all.begin(), all.end());
            QCOMPARE(seen, all);
        }
    }

    void cancelled()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}});
        for (int i = 0; i < 1000; ++i)
            f.Add({QString::number(i)});
        TFindRequest request;
        request.Text = u"x1"_qs; // letters: no integer column is read, and nothing found
        QVERIFY(!FindCell(*f.Store, f.Fields, AllRows(1000), -1, 0, request));
        // A minus sign can occur in an integer's text, but none of 0 to 999 has one, so no match
        // ends the search before progress can cancel it.
        request.Text = u"-"_qs;
        // Returning false asks for cancellation at the first report.
        TQueryProgress progress([](std::uint64_t, std::uint64_t) { return false; }, 64);
        QVERIFY_THROWS_EXCEPTION(EQueryCancelled, FindCell(*f.Store, f.Fields, AllRows(1000), -1, 0, request, &progress));
    }
};

QTEST_GUILESS_MAIN(TestFindCell)
#include "tst_findcell.moc"
