// The record store against a plain table of values: every insert, update and
// remove, anywhere, with nulls and empty texts among the values, must leave the
// same cells as the table. Rows cross many 64-row words of the presence bits.

#include "../FieldSetup.h"
#include "store/Columns.h"
#include "store/RecordStore.h"
#include "store/RowAppender.h"

#include <QtTest>

#include <random>

namespace {

using TTable = std::vector<std::vector<TValue>>;

std::vector<TField> Fields()
{
    const auto ds = MakeDataSet({{QStringLiteral("I"), ftInteger},
                                 {QStringLiteral("S"), ftString, 20},
                                 {QStringLiteral("M"), ftMemo},
                                 {QStringLiteral("F"), ftFloat},
                                 {QStringLiteral("Q"), ftSmallint},
                                 {QStringLiteral("D"), ftFMTBcd, 2}});
    std::vector<TField> fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
        fields.push_back(ds->Fields(i));
    return fields;
}

// A text pool's narrow limit lowered for a test, so that small columns widen.
struct TNarrowPoolLimit
{
    explicit TNarrowPoolLimit(std::size_t bytes) { TTextData::NarrowPoolBytes = bytes; }
    ~TNarrowPoolLimit() { TTextData::NarrowPoolBytes = Old; }
    std::size_t Old = TTextData::NarrowPoolBytes;
};

// Mostly nulls in some columns, so the held values' places among the rows
// matter; smallints over their whole range, decimals past 64 bits when `wide`
// (from the 500th row on, so that a column widens with values in it).
std::vector<TValue> RandomRow(std::mt19937& random, int serial, bool wide = false)
{
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::vector<TValue> row(6);
    if (!chance(30))
        row[0] = serial;
    if (chance(50))
        row[1] = chance(20) ? QStringLiteral("") : QStringLiteral("s%1").arg(serial);
    if (chance(10))
        row[2] = QStringLiteral("memo %1 \u00E9\u65E5 ").arg(serial).repeated(1 + serial % 9);
    if (chance(70))
        row[3] = serial / 4.0;
    if (chance(80))
        row[4] = static_cast<std::int32_t>(random() % 65536) - 32768;
    if (chance(60)) {
        const auto small = static_cast<TDecimal::Int>(random() % 2000001) - 1000000;
        const bool big = wide && serial >= 500 && chance(20);
        row[5] = TDecimal(big ? small * (TDecimal::Int(1) << 70) + 1 : small, 2);
    }
    return row;
}

// Where the store first differs from the table, if it does.
QString Difference(const TRecordStore& store, const TTable& table)
{
    if (store.Count() != static_cast<int>(table.size()))
        return QStringLiteral("%1 rows, not %2").arg(store.Count()).arg(table.size());
    for (int r = 0; r < store.Count(); ++r)
        for (int f = 0; f < store.FieldCount(); ++f)
            if (!(store.Get(r, f) == table[static_cast<std::size_t>(r)][static_cast<std::size_t>(f)]))
                return QStringLiteral("row %1, field %2 differs").arg(r).arg(f);
    return {};
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT
private slots:
    void keepsEveryCellThroughChanges_data();
    void keepsEveryCellThroughChanges();
    void movesAnotherStoresRowsToTheEnd_data();
    void movesAnotherStoresRowsToTheEnd();
    void largeColumnsLieOnHugePages();
    void appenderTakesNoRowPastItsLimit();
    void loadedColumnsStayNarrow_data();
    void loadedColumnsStayNarrow();
};

void TestRecordStore::keepsEveryCellThroughChanges_data()
{
    // Percentages of appends, inserts anywhere, updates and removes; the rest of 100 are removes of the last row.
    QTest::addColumn<int>("appends");
    QTest::addColumn<int>("inserts");
    QTest::addColumn<int>("updates");
    QTest::addColumn<int>("removes");
    // Whether replaced and removed texts come to more than half a pool, so that it compacts.
    QTest::addColumn<bool>("compacts");
    // Decimals past 64 bits come; text pools pass a narrow limit of this many bytes (0: the real one).
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("poolLimit");
    QTest::newRow("appends only") << 100 << 0 << 0 << 0 << false << false << 0;
    QTest::newRow("inserts anywhere") << 0 << 100 << 0 << 0 << false << false << 0;
    QTest::newRow("appends and updates") << 60 << 0 << 40 << 0 << false << false << 0;
    QTest::newRow("mostly updates") << 15 << 0 << 85 << 0 << true << false << 0;
    QTest::newRow("everything") << 35 << 25 << 15 << 15 << true << false << 0;
    QTest::newRow("appends and removes at the end") << 60 << 0 << 0 << 0 << true << false << 0;
    QTest::newRow("appends only, widened") << 100 << 0 << 0 << 0 << false << true << 6000;
    QTest::newRow("inserts anywhere, widened") << 0 << 100 << 0 << 0 << false << true << 6000;
    QTest::newRow("everything, widened") << 35 << 25 << 15 << 15 << true << true << 6000;
    QTest::newRow("mostly updates, widened") << 15 << 0 << 85 << 0 << true << true << 6000;
}

void TestRecordStore::keepsEveryCellThroughChanges()
{
    QFETCH(int, appends);
    QFETCH(int, inserts);
    QFETCH(int, updates);
    QFETCH(int, removes);
    QFETCH(bool, compacts);
    QFETCH(bool, wide);
    QFETCH(int, poolLimit);
    const TNarrowPoolLimit limit(poolLimit ? std::size_t(poolLimit) : TTextData::NarrowPoolBytes);
    std::mt19937 random(20261216);
    TRecordStore store(Fields());
    TTable table;
    // Long enough for replaced and removed texts to make a pool compact.
    constexpr int steps = 3000;
    for (int step = 0; step < steps; ++step) {
        const int pick = static_cast<int>(random() % 100);
        const int count = static_cast<int>(table.size());
        const int anywhere = count ? static_cast<int>(random() % static_cast<unsigned>(count)) : 0;
        if (pick < appends || count == 0) {
            auto row = RandomRow(random, step, wide);
            store.Insert(count, row);
            table.push_back(row);
        } else if (pick < appends + inserts) {
            auto row = RandomRow(random, step, wide);
            store.Insert(anywhere, row);
            table.insert(table.begin() + anywhere, row);
        } else if (pick < appends + inserts + updates) {
            auto row = RandomRow(random, step, wide);
            store.Update(anywhere, row);
            table[static_cast<std::size_t>(anywhere)] = row;
        } else {
            const int row = pick < appends + inserts + updates + removes ? anywhere : count - 1;
            store.Remove(row);
            table.erase(table.begin() + row);
        }
        if (step % 25 == 0 || step == steps - 1) {
            const QString difference = Difference(store, table);
            QVERIFY2(difference.isNull(), qPrintable(QStringLiteral("after step %1: ").arg(step) + difference));
        }
    }
    QVERIFY(table.size() > 64); // the rows spanned more than one word of bits
    QCOMPARE(store.TextCompactions() > 0, compacts);
    // A smallint in 16 bits throughout; a decimal in 64 until one is past them.
    QCOMPARE(store.View(4).Form, THeldForm::Int16);
    QCOMPARE(store.View(5).Form, wide ? THeldForm::Int128 : THeldForm::Int64);
    if (!poolLimit)
        QCOMPARE(store.Widenings(), std::size_t(wide ? 1 : 0));
    else
        QVERIFY(store.Widenings() >= 2); // the memo's pool too
}

void TestRecordStore::movesAnotherStoresRowsToTheEnd_data()
{
    // Rows of the store appended to and of the one moved after them: the join
    // falls on a word of bits or inside one.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // A text pool's narrow limit, so that the joined pools pass it (0: the real one).
    QTest::addColumn<int>("poolLimit");
    QTest::newRow("onto an empty store") << 0 << 150 << 0;
    QTest::newRow("an empty store") << 70 << 0 << 0;
    QTest::newRow("at a word's end") << 128 << 150 << 0;
    QTest::newRow("one bit into a word") << 65 << 200 << 0;
    QTest::newRow("last bit of a word") << 63 << 64 << 0;
    QTest::newRow("one row after many") << 300 << 1 << 0;
    QTest::newRow("within one word") << 10 << 20 << 0;
    QTest::newRow("a wide store onto a narrow one") << 10 << 300 << 1200;
    QTest::newRow("two narrow ones past the limit") << 130 << 130 << 1500;
}

void TestRecordStore::movesAnotherStoresRowsToTheEnd()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, poolLimit);
    const TNarrowPoolLimit limit(poolLimit ? std::size_t(poolLimit) : TTextData::NarrowPoolBytes);
    std::mt19937 random(static_cast<unsigned>(first * 1000 + second));
    TRecordStore store(Fields());
    TRecordStore other(Fields());
    TTable table;
    for (int r = 0; r < first; ++r) {
        table.push_back(RandomRow(random, r));
        store.Insert(r, table.back());
    }
    TTable moved;
    for (int r = 0; r < second; ++r) {
        moved.push_back(RandomRow(random, first + r));
        other.Insert(r, moved.back());
    }
    // Texts replaced and removed leave unused bytes in the moved store's pools.
    for (int r = 0; r + 3 < static_cast<int>(moved.size()); r += 7) {
        auto row = RandomRow(random, 5000 + r);
        other.Update(r, row);
        moved[static_cast<std::size_t>(r)] = row;
        other.Remove(r + 3);
        moved.erase(moved.begin() + r + 3);
    }
    QCOMPARE(Difference(other, moved), QString());
    table.insert(table.end(), moved.begin(), moved.end());

    store.MoveAppend(other);
    QCOMPARE(store.Widenings() > 0, poolLimit > 0);
    QCOMPARE(other.Count(), 0);
    QCOMPARE(other.Bytes(), std::size_t(0)); // its memory was given back
    // A reader goes on appending after the moved rows, a value at a time.
    const std::vector<TField> fields = Fields();
    TRowAppender to(store, fields);
    QVERIFY(!to.AppendTyped(0, "5"));
    QVERIFY(!to.AppendText(1, QByteArrayView("x")));
    to.AppendNull(2);
    QVERIFY(!to.AppendTyped(3, "2.5"));
    QVERIFY(!to.AppendTyped(4, "-32768"));
    QVERIFY(!to.AppendTyped(5, "-12.25"));
    QVERIFY(to.EndRow());
    table.push_back({5, QStringLiteral("x"), std::monostate{}, 2.5, -32768, TDecimal(-1225, 2)});
    const QString difference = Difference(store, table);
    QVERIFY2(difference.isNull(), qPrintable(difference));

    // The store goes on as one: the values' places among the rows were kept.
    for (int step = 0; step < 40 && !table.empty(); ++step) {
        const int at = static_cast<int>(random() % table.size());
        auto row = RandomRow(random, 9000 + step);
        if (step % 3 == 0) {
            store.Insert(at, row);
            table.insert(table.begin() + at, row);
        } else if (step % 3 == 1) {
            store.Update(at, row);
            table[static_cast<std::size_t>(at)] = row;
        } else {
            store.Remove(at);
            table.erase(table.begin() + at);
        }
    }
    auto last = RandomRow(random, 9999);
    store.Insert(store.Count(), last);
    table.push_back(last);
    const QString after = Difference(store, table);
    QVERIFY2(after.isNull(), qPrintable(QStringLiteral("after changes: ") + after));
}

// A column of 2 MiB or more is taken on its own 2 MiB-aligned memory, which
// the system may back with huge pages: without them a loaded store paid for
// a page fault every 4 KiB (bench_packet's binary load took seven times as
// long).
void TestRecordStore::largeColumnsLieOnHugePages()
{
    TField field;
    field.FieldName = QStringLiteral("Stamp");
    field.DataType = ftDateTime;
    const std::vector<TField> fields{field};
    TRecordStore store(fields);
    TRowAppender to(store, fields);
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    TStored stored;
    stored.Int = BinaryValue::FirstJulianDay * BinaryValue::MSecsPerDay;
    for (int row = 0; row < 300000; ++row) { // 8 bytes a value: past 2 MiB
        QVERIFY(!to.AppendStored(0, stored));
        QVERIFY(to.EndRow());
    }
    QCOMPARE(reinterpret_cast<std::uintptr_t>(store.View(0).Data) % huge, std::uintptr_t(0));
}

// The one check of the number of rows, for every reader: the row past the
// limit is refused, not counted.
void TestRecordStore::appenderTakesNoRowPastItsLimit()
{
    TField field;
    field.FieldName = QStringLiteral("N");
    field.DataType = ftInteger;
    const std::vector<TField> fields{field};
    TRecordStore store(fields);
    TRowAppender to(store, fields, 2);
    QCOMPARE(to.MaxRows(), std::int64_t(2));
    for (int row = 0; row < 2; ++row) {
        QVERIFY(!to.AppendTyped(0, "1"));
        QVERIFY(to.EndRow());
    }
    QVERIFY(!to.AppendTyped(0, "1"));
    QVERIFY(!to.EndRow());
    QCOMPARE(store.Count(), 2);
    // No appender takes more than a store holds.
    TRecordStore other(fields);
    QCOMPARE(TRowAppender(other, fields, std::numeric_limits<std::int64_t>::max()).MaxRows(), TRecordStore::MaxRows);
}


// Values of the usual sizes, appended as every reader appends them, keep the
// narrow forms: a fallback to the wide ones would pass every other test and
// only cost memory. One value past 64 bits then widens its column in place.
void TestRecordStore::loadedColumnsStayNarrow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("typed") << QStringLiteral("typed");
    QTest::newRow("stored") << QStringLiteral("stored");
    QTest::newRow("binary") << QStringLiteral("binary");
}

void TestRecordStore::loadedColumnsStayNarrow()
{
    QFETCH(QString, how);
    const auto ds = MakeDataSet({{QStringLiteral("Q"), ftSmallint},
                                 {QStringLiteral("D"), ftBCD, 2},
                                 {QStringLiteral("S"), ftString, 20}});
    std::vector<TField> fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
        fields.push_back(ds->Fields(i));
    TRecordStore store(fields);
    TRowAppender to(store, fields);
    constexpr int rows = 100000;
    const auto decimal = [](int r) { return TDecimal::Int(r) * 9'999'991 - 499'999'000'000; };
    const auto append = [&](int r, TDecimal::Int d) {
        const std::int16_t q = static_cast<std::int16_t>(r % 65536 - 32768);
        const QByteArray text = QByteArray::number(r).rightJustified(10, 'x');
        if (how == QLatin1String("typed")) {
            QVERIFY(!to.AppendTyped(0, QByteArray::number(q).toStdString()));
            QVERIFY(!to.AppendTyped(1, TDecimal(d, 2).ToString().toStdString()));
        } else if (how == QLatin1String("stored")) {
            TStored stored;
            stored.Int = q;
            QVERIFY(!to.AppendStored(0, stored));
            stored.Int = d;
            QVERIFY(!to.AppendStored(1, stored));
        } else {
            char bytes[16];
            qToLittleEndian<qint16>(q, bytes);
            QVERIFY(!to.AppendBinary<TBinaryCode::Int16>(0, bytes));
            for (int i = 0; i < 16; ++i)
                bytes[i] = static_cast<char>(static_cast<unsigned __int128>(d) >> (8 * i));
            const bool narrow = d == static_cast<std::int64_t>(d);
            QVERIFY(!to.AppendBinary<TBinaryCode::Decimal>(1, bytes, narrow ? 8 : 16));
        }
        QVERIFY(!to.AppendText(2, QByteArrayView(text)));
        QVERIFY(to.EndRow());
    };
    for (int r = 0; r < rows; ++r) {
        append(r, decimal(r));
        if (r == 999)
            store.Foresee(rows); // as the readers foresee
    }
    QCOMPARE(store.View(0).Form, THeldForm::Int16);
    QCOMPARE(store.View(1).Form, THeldForm::Int64);
    QVERIFY(!store.View(2).Offsets);
    QCOMPARE(store.Widenings(), std::size_t(0));
    // 2 + 8 + 10 + 8 bytes a row and the bits; wide, 4 + 16 + 10 + 12.
    const double perRow = static_cast<double>(store.Bytes()) / rows;
    QVERIFY2(perRow < 29.5, qPrintable(QString::number(perRow)));

    const TDecimal::Int past = (TDecimal::Int(1) << 64) + 5;
    append(rows, past);
    QCOMPARE(store.View(1).Form, THeldForm::Int128);
    QCOMPARE(store.Widenings(), std::size_t(1));
    for (const int r : {0, 1, rows / 2, rows - 1})
        QCOMPARE(store.Get(r, 1), TValue(TDecimal(decimal(r), 2)));
    QCOMPARE(store.Get(rows, 1), TValue(TDecimal(past, 2)));
    QCOMPARE(store.Get(rows - 1, 0), TValue(std::int32_t((rows - 1) % 65536 - 32768)));
    QCOMPARE(store.Get(rows - 1, 2), TValue(QStringLiteral("xxxxx99999")));
}

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
