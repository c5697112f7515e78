// Reading cells for rows in an order of their own: the places HeldPlaces finds
// against RankOf, both of its copies, and TRowGather's cells against the
// store's own answer for each cell, in stored order and in views.

#include "../FieldSetup.h"
#include "store/Rank.h"
#include "store/RecordStore.h"
#include "store/RowGather.h"

#include <QtTest>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

using TPlaces = void (*)(const std::uint64_t*, const std::uint32_t*, const std::uint32_t*, std::size_t,
                         std::uint32_t*);

std::vector<TField> Fields()
{
    // The order here is the column order that RandomStore fills by index and that the cell test
    // walks. A field added or moved needs the same change in the row built there.
    const auto ds = MakeDataSet({{QStringLiteral("I"), ftInteger},
                                 {QStringLiteral("S"), ftString, 20},
                                 {QStringLiteral("D"), ftBCD, 2},
                                 {QStringLiteral("F"), ftFloat},
                                 {QStringLiteral("T"), ftDateTime}});
    std::vector<TField> fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
        fields.push_back(ds->Fields(i));
    return fields;
}

// 1,500 rows, some columns mostly null, texts now and then empty.
std::unique_ptr<TRecordStore> RandomStore(const std::vector<TField>& fields)
{
    auto store = std::make_unique<TRecordStore>(fields);
    // The fixed seed gives the same rows on each run, so a row and field named in a failure can be
    // looked at again.
    std::mt19937 random(9);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    for (int r = 0; r < 1500; ++r) {
        std::vector<TValue> row(5);
        if (chance(70))
            row[0] = std::int32_t(random());
        // About 40 rows in 100 hold a text and a quarter of those are empty, so roughly one row in
        // ten has a text that is empty yet not null. The cell test needs such rows to tell the two
        // apart.
        if (chance(40))
            row[1] = chance(25) ? QString(u""_qs) : QStringLiteral("s%1").arg(r);
        if (chance(90))
            row[2] = TDecimal(TDecimal::Int(random()) - 7, 2);
        if (chance(10))
            row[3] = double(r) / 3;
        if (chance(50))
            row[4] = QDateTime(QDate(2000, 1, 1).addDays(r), QTime(1, 2, 3), Qt::UTC);
        // Row r goes in when the store holds r rows, so each insert is an append and r stays the
        // row's number.
        store->Insert(r, row);
    }
    return store;
}

} // namespace

class TestRowGather : public QObject
{
    Q_OBJECT

private slots:
    void placesAsRankOfFinds_data();
    void placesAsRankOfFinds();
    void thePopcountInstructionIsUsedWhereThereIsOne();
    void cellsAsTheStoreHasThem_data();
    void cellsAsTheStoreHasThem();
};

void TestRowGather::placesAsRankOfFinds_data()
{
    QTest::addColumn<bool>("hardware");
    QTest::newRow("plain") << false;
    if (RankCode::ProcessorHasPopcount())
        QTest::newRow("popcount instruction") << true;
}

// Random bits at every place of their words, rows in a random order.
void TestRowGather::placesAsRankOfFinds()
{
    QFETCH(bool, hardware);
    const TPlaces places = hardware ? RankCode::PlacesHardware : RankCode::PlacesPlain;
    std::mt19937_64 random(4);
    std::vector<std::uint64_t> held(40);
    // Anding two random words leaves about a quarter of the bits set, so most rows are not held.
    for (auto& word : held)
        word = random() & random();
    // One word with no bit and one with all 64 are the extremes of a count within a word. They
    // must be set before the ranks are summed, or the ranks would not match the bits.
    held[3] = 0;
    held[4] = ~std::uint64_t(0);
    std::vector<std::uint32_t> ranks(held.size());
    // Each rank is the number of bits set in all the words before its own, starting from 0. With
    // 17 bits in word 0 and 12 in word 1, ranks[1] is 17 and ranks[2] is 29.
    for (std::size_t w = 1; w < held.size(); ++w)
        ranks[w] = ranks[w - 1] + std::uint32_t(std::popcount(held[w - 1]));
    std::vector<std::uint32_t> rows(held.size() * 64);
    std::iota(rows.begin(), rows.end(), 0U);
    std::shuffle(rows.begin(), rows.end(), random);
    std::vector<std::uint32_t> found(rows.size());
    places(held.data(), ranks.data(), rows.data(), rows.size(), found.data());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint32_t row = rows[i];
        // Row 130 is bit 2 of word 2. RankOf is asked only about rows whose bit is set; the others
        // must come back as NotHeld.
        const bool set = (held[row / 64] >> (row % 64)) & 1U;
        const std::uint32_t expected = set ? std::uint32_t(RankOf(held.data(), ranks.data(), row)) : NotHeld;
        QVERIFY2(found[i] == expected, qPrintable(QStringLiteral("row %1").arg(row)));
    }
}

// The package is built for any x86-64; the copy chosen at run time must be the
// one with the instruction wherever the processor has it.
void TestRowGather::thePopcountInstructionIsUsedWhereThereIsOne()
{
    QCOMPARE(RankCode::Hardware(), RankCode::ProcessorHasPopcount());
}

void TestRowGather::cellsAsTheStoreHasThem_data()
{
    QTest::addColumn<int>("view"); // 0 stored order, 1 shuffled, 2 every third row backwards
    QTest::newRow("stored order") << 0;
    QTest::newRow("shuffled") << 1;
    QTest::newRow("a third, backwards") << 2;
}

void TestRowGather::cellsAsTheStoreHasThem()
{
    QFETCH(int, view);
    const std::vector<TField> fields = Fields();
    const auto store = RandomStore(fields);
    std::vector<std::uint32_t> rows(1500);
    std::iota(rows.begin(), rows.end(), 0U);
    if (view == 1)
        std::shuffle(rows.begin(), rows.end(), std::mt19937(2));
    if (view == 2) {
        std::vector<std::uint32_t> third;
        // The index is compared before it is decremented, so the unsigned count stops cleanly
        // after row 0. Of 1,500 rows this takes 1497, 1494 and so on down to 0, which is 500 rows.
        for (std::size_t i = rows.size(); i-- > 0;)
            if (i % 3 == 0)
                third.push_back(rows[i]);
        rows = third;
    }
    std::vector<TRowGather::TColumnSource> sources;
    // Sources are added in field order, so a field's index is also its column in the gather. The
    // views are taken once the store is filled, and it is not changed while they are read.
    for (int f = 0; f < store->FieldCount(); ++f)
        sources.push_back({store->View(f), FieldKind(fields[std::size_t(f)].DataType).Form()});
    TGatherStatistics statistics;
    // A null row list means stored order. The rows vector still counts up from 0 then, so the
    // lookups below serve all three views.
    TRowGather gather(sources, view == 0 ? nullptr : rows.data(), rows.size(), &statistics);
    std::size_t seen = 0;
    // Blocks of unequal length (a statement's worth of rows) as SQLite takes them.
    for (std::size_t first = 0; first < gather.Count();) {
        const std::size_t count = gather.Fetch(first, first == 0 ? 100 : TRowGather::Block);
        // A fetch of no rows would leave the loop in place forever, so it ends the test instead.
        QVERIFY(count > 0);
        for (std::size_t i = 0; i < count; ++i) {
            // Cells are addressed by their place in the fetched block, rows by their place in the
            // whole view, hence the added start.
            const int row = int(rows[first + i]);
            for (int f = 0; f < store->FieldCount(); ++f) {
                const TValue value = store->Get(row, f);
                const QString where = QStringLiteral("row %1, field %2").arg(row).arg(f);
                const TRowGather::TCell cell = gather.Cell(std::size_t(f), i);
                if (IsNull(value)) {
                    QVERIFY2(cell == TRowGather::TCell::Null, qPrintable(where));
                    // A null holds no value to compare, and reading it as a text below would
                    // throw.
                    continue;
                }
                const TField& field = fields[std::size_t(f)];
                const TFieldKind& kind = FieldKind(field.DataType);
                if (kind.IsText()) {
                    const QString text = std::get<QString>(value);
                    QVERIFY2(cell == (text.isEmpty() ? TRowGather::TCell::Empty : TRowGather::TCell::Held),
                             qPrintable(where));
                    if (!text.isEmpty())
                        QCOMPARE(QString::fromUtf8(gather.Text(std::size_t(f), i)), text);
                    continue;
                }
                QVERIFY2(cell == TRowGather::TCell::Held, qPrintable(where));
                char buffer[TFieldKind::MaxText];
                // The text's length comes from the returned end, not from a terminator. Comparing
                // formatted texts checks the gathered value without relying on how the column
                // holds it.
                const char* end = kind.Text(field, gather.Stored(std::size_t(f), i), buffer);
                QCOMPARE(QString::fromLatin1(buffer, end - buffer), FormatFieldValue(field, value));
            }
        }
        seen += count;
        first += count;
    }
    QCOMPARE(seen, rows.size());
    QCOMPARE(statistics.Cells, rows.size() * fields.size());
    // In stored order nothing may be prefetched; in the other views each cell counts, nulls
    // included: 7,500 when shuffled, 2,500 for the third.
    QCOMPARE(statistics.Prefetched, view == 0 ? 0 : rows.size() * fields.size());
}

QTEST_GUILESS_MAIN(TestRowGather)
#include "tst_rowgather.moc"
