// The writers given a view (rows sorted, filtered or both, as a row index)
// against the same rows stored in that order and written whole: every form,
// every kind of field, nulls and empty texts, byte for byte; and the block
// gathering that serves a view seen to run.

#include "../FieldSetup.h"
#include "OneCellEach.h"
#include "dataset/ClientDataSet.h"
#include "formats/Dump.h"
#include "formats/FileForm.h"
#include "formats/SqliteDatabase.h"
#include "query/Condition.h"
#include "query/RowOrder.h"
#include "store/RowGather.h"

#include <QBuffer>
#include <QCollator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <random>

namespace {

// One field of each type a field may have.
std::vector<TFieldShape> EveryKind()
{
    // Each field is named after its type, and the view tests rely on that when they look up
    // "STRING" or filter on "INTEGER > 0". Text and decimal types get a size; the rest are left
    // without one.
    std::vector<TFieldShape> shapes;
    for (const TFieldTypeInfo& info : FieldTypes) {
        if (!IsHeldFieldType(info.Type))
            continue;
        std::optional<int> size;
        if (info.Class == TTypeClass::Text)
            size = 12;
        else if (info.Class == TTypeClass::Decimal)
            size = info.Type == ftFMTBcd ? 30 : 2;
        shapes.push_back({QString::fromLatin1(info.Name), info.Type, size});
    }
    return shapes;
}

// A value of the field's type, a seventh of them null and some texts empty;
// texts with what CSV and SQL quote (commas, quotes, line ends, U+0000) and
// letters beyond ASCII.
TValue RandomValue(const TField& field, std::mt19937& random)
{
    if (random() % 7 == 0)
        return {};
    // Gives a number from 0 to n - 1, so n must be above 0.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    switch (FieldTypeInfo(field.DataType).Class) {
    case TTypeClass::Text:
    case TTypeClass::Memo: {
        static const QStringList pieces = {u"a"_qs, u"Zo\u00eb"_qs, u","_qs, u"\""_qs, u"'"_qs, u"\r\n"_qs,
                                           u"\u65e5"_qs, u" "_qs, u"x"_qs, QString(QChar(0))};
        QString text;
        // Zero to four pieces are joined, so about one text in five is empty. The longest piece
        // has three characters, which gives 12 at most, the size EveryKind sets for text fields;
        // with more pieces the cut below would begin to bite.
        for (int i = pick(5); i > 0; --i)
            text += pieces[pick(int(pieces.size()))];
        return text.left(field.IsMemo() ? 1000 : 12);
    }
    case TTypeClass::Int16:
        // Covers the whole signed range, -32768 to 32767.
        return std::int32_t(pick(65536) - 32768);
    case TTypeClass::UInt16:
        return std::int32_t(pick(65536));
    case TTypeClass::Int32:
        // The generator's 32 bits are kept as they are, so numbers from 2^31 up come out negative
        // and a filter on the sign splits the rows.
        return std::int32_t(random());
    case TTypeClass::Float:
        // One value in ten is negative zero, whose sign a writer could lose on one path and keep
        // on the other.
        return pick(10) == 0 ? -0.0 : (double(random()) - 2e9) / double(1 + pick(1000));
    case TTypeClass::Currency:
        // The number is in ten-thousandths: a draw of 1 gives 1000 - 5 = 995, or 0.0995, and a
        // draw of 0 gives -0.0005.
        return TDecimal(TDecimal::Int(random()) * 1000 - 5, 4);
    case TTypeClass::Decimal:
        // The product of two draws can need 64 bits, and the field's size sets the scale: with
        // size 2, a product of 0 gives -77, or -0.77.
        return TDecimal(TDecimal::Int(random()) * TDecimal::Int(random()) - 77, field.Size);
    case TTypeClass::Date:
        // The day stops at 28 so that it is valid in each month.
        return QDate(1 + pick(9999), 1 + pick(12), 1 + pick(28));
    case TTypeClass::Time:
        // A day has 86,400,000 milliseconds, so the latest time is 23:59:59.999.
        return QTime::fromMSecsSinceStartOfDay(pick(86400000));
    case TTypeClass::DateTime:
        return QDateTime(QDate(1 + pick(9999), 1 + pick(12), 1 + pick(28)),
                         QTime::fromMSecsSinceStartOfDay(pick(86400000)), Qt::UTC);
    case TTypeClass::None:
        break;
    }
    return {};
}

std::unique_ptr<TClientDataSet> RandomRows(int rows)
{
    auto dataSet = MakeDataSet(EveryKind());
    // The seed is fixed, so two calls with the same row count build the same data. The tests
    // depend on it: row numbers chosen from one set of 700 rows are applied to another set built
    // separately.
    std::mt19937 random(11);
    for (int r = 0; r < rows; ++r) {
        std::vector<TValue> values;
        for (int f = 0; f < dataSet->FieldCount(); ++f)
            values.push_back(RandomValue(dataSet->Fields(f), random));
        dataSet->AppendRecord(values);
    }
    return dataSet;
}

// The rows of the view stored in its order: what the view's writing must give.
std::unique_ptr<TClientDataSet> StoredInOrder(const TClientDataSet& dataSet, const std::vector<std::uint32_t>& rows)
{
    auto copy = MakeDataSet(EveryKind());
    // Row i of the copy is row rows[i] of the source, so writing the copy whole must match writing
    // the source through the view.
    for (const std::uint32_t r : rows) {
        std::vector<TValue> values;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            values.push_back(dataSet.Cell(int(r), f));
        copy->AppendRecord(values);
    }
    return copy;
}

// Null rows means the dataset as stored, and null fields means no choice of fields. The
// statistics, where given, are filled by the writer.
QByteArray Dump(TClientDataSet& dataSet, const char* form, const std::vector<std::uint32_t>* rows,
                const std::vector<int>* fields, TGatherStatistics* statistics = nullptr)
{
    static const TOneCellEach cells;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FileFormNamed(QString::fromLatin1(form))->Write(dataSet, buffer, {u"t"_qs, 0, &cells, nullptr, rows, fields, {}, statistics});
    return buffer.data();
}

// Every value of the table as SQLite gives it back, typed, row by row.
QStringList SqliteRows(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t ORDER BY rowid", -1, &select, nullptr);
    QStringList rows;
    // If the file cannot be opened or queried, the statement stays null, the loop is skipped and
    // the list is empty.
    while (select && sqlite3_step(select) == SQLITE_ROW) {
        QString row;
        for (int c = 0; c < sqlite3_column_count(select); ++c) {
            // SQLite returns a null pointer for NULL, shown here as an empty text. The length
            // comes from sqlite3_column_bytes, asked after the text so that it counts UTF-8 bytes,
            // and a U+0000 inside a value does not cut it short.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
            row += QStringLiteral("%1:%2|").arg(sqlite3_column_type(select, c))
                       .arg(QString::fromUtf8(text ? text : "", sqlite3_column_bytes(select, c)));
        }
        rows << row;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

using TRows = std::vector<std::uint32_t>;

} // namespace

// Lets Qt Test carry the row lists in a data column. It specialises a Qt template, so it must
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TRows)

class TestViewWriters : public QObject
{
    Q_OBJECT

private slots:
    void viewsAsTheirRowsStored_data();
    void viewsAsTheirRowsStored();
    void aViewIsGatheredByBlocks();
};

// Views of 700 rows (several blocks of the gathering): sorted by one and by
// several keys, filtered, both, shuffled, reversed, one row, none.
void TestViewWriters::viewsAsTheirRowsStored_data()
{
    QTest::addColumn<TRows>("rows");
    QTest::addColumn<bool>("someFields");
    static const auto dataSet = RandomRows(700);
    std::vector<TField> fields;
    for (int f = 0; f < dataSet->FieldCount(); ++f)
        fields.push_back(dataSet->Fields(f));
    const TRecordStore& store = dataSet->PostedRows();
    const QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    // The rows are taken by value, so sorting leaves the caller's list, used again by later cases,
    // in its old order.
    const auto sorted = [&](TRows rows, const std::vector<TSortKey>& keys) {
        SortRows(store, fields, keys, rows, collator);
        return rows;
    };
    // The positions are looked up by name, so they hold if the table of field types changes its
    // order.
    const int text = dataSet->FieldIndex(u"STRING"_qs);
    const int integer = dataSet->FieldIndex(u"INTEGER"_qs);
    const int bcd = dataSet->FieldIndex(u"BCD"_qs);
    const TRows all = AllRows(700);
    const TRows filtered = FilterRows(store, fields, {ParseCondition(u"INTEGER > 0"_qs, fields)}, all, collator);
    TRows shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    // The flag in a sort key is true for descending.
    QTest::newRow("by a decimal") << sorted(all, {{bcd, false}}) << false;
    QTest::newRow("by a text, then an integer down") << sorted(all, {{text, false}, {integer, true}}) << false;
    QTest::newRow("filtered, as stored") << filtered << false;
    QTest::newRow("filtered, by a text down") << sorted(filtered, {{text, true}}) << false;
    QTest::newRow("shuffled") << shuffled << false;
    QTest::newRow("shuffled, some fields") << shuffled << true;
    QTest::newRow("reversed") << TRows(all.rbegin(), all.rend()) << false;
    // 699 is the last row of the 700.
    QTest::newRow("one row") << TRows{699} << false;
    QTest::newRow("no row") << TRows{} << false;
}

void TestViewWriters::viewsAsTheirRowsStored()
{
    QFETCH(TRows, rows);
    QFETCH(bool, someFields);
    static const auto dataSet = RandomRows(700);
    const auto expected = StoredInOrder(*dataSet, rows);
    // The fields are out of their stored order, so the test covers rearranging columns as well as
    // dropping them. Index 12 needs a dataset of at least 13 fields.
    const std::vector<int> chosen = {3, 0, 12, 7};
    const std::vector<int>* fields = someFields ? &chosen : nullptr;
    for (const char* form : {"table", "csv", "sql"}) {
        const QByteArray view = Dump(*dataSet, form, &rows, fields);
        const QByteArray stored = Dump(*expected, form, nullptr, fields);
        // Guards against two empty outputs passing as equal. It holds for the view of no rows too,
        // since headings are still written.
        QVERIFY(!stored.isEmpty());
        QCOMPARE(view, stored);
    }
    // The SQLite part below passes no choice of fields, so it would only repeat the plain shuffled
    // case.
    if (someFields)
        return;
    QTemporaryDir folder;
    TSqliteWriteOptions options;
    options.Table = u"t"_qs;
    WriteSqliteDatabase(*expected, folder.filePath(u"stored.sqlite"_qs), options);
    // The rows are set only after the expected copy is written: that copy already stands in the
    // view's order, and applying the view to it would rearrange it again.
    options.Rows = &rows;
    WriteSqliteDatabase(*dataSet, folder.filePath(u"view.sqlite"_qs), options);
    const QStringList stored = SqliteRows(folder.filePath(u"stored.sqlite"_qs));
    // The count is checked first, so that two failed reads, both giving empty lists, do not pass
    // for a view that has rows.
    QCOMPARE(stored.size(), qsizetype(rows.size()));
    // The databases are compared by the values read back, not by the bytes of their files as the
    // text forms are.
    QCOMPARE(SqliteRows(folder.filePath(u"view.sqlite"_qs)), stored);
}

// Each cell of a view is fetched once, in blocks, its value asked for ahead;
// rows as stored need no asking ahead.
void TestViewWriters::aViewIsGatheredByBlocks()
{
    const auto dataSet = RandomRows(1000);
    const std::uint64_t cells = 1000 * std::uint64_t(dataSet->FieldCount());
    TRows reversed = AllRows(1000);
    std::reverse(reversed.begin(), reversed.end());
    for (const char* form : {"csv", "sql"}) {
        TGatherStatistics view;
        Dump(*dataSet, form, &reversed, nullptr, &view);
        QCOMPARE(view.Cells, cells);
        // The division rounds up so that a last, partly filled block counts: if a block held 300
        // rows, 1299 / 300 would give 4.
        QCOMPARE(view.Blocks, std::uint64_t((1000 + TRowGather::Block - 1) / TRowGather::Block));
        QCOMPARE(view.Prefetched, cells);
        TGatherStatistics stored;
        Dump(*dataSet, form, nullptr, nullptr, &stored);
        QCOMPARE(stored.Cells, cells);
        // Rows written as stored pass through the same count of cells but ask for none ahead.
        QCOMPARE(stored.Prefetched, std::uint64_t(0));
    }
    // The table reads each column once more to measure it.
    TGatherStatistics table;
    Dump(*dataSet, "table", &reversed, nullptr, &table);
    QCOMPARE(table.Cells, 2 * cells);
    QCOMPARE(table.Prefetched, 2 * cells);
    QTemporaryDir folder;
    TGatherStatistics sqlite;
    TSqliteWriteOptions options;
    options.Table = u"t"_qs;
    options.Rows = &reversed;
    options.Statistics = &sqlite;
    // This writer takes the view and the statistics through its own options, and fetches each cell
    // once: it has no measuring pass like the table's.
    WriteSqliteDatabase(*dataSet, folder.filePath(u"view.sqlite"_qs), options);
    QCOMPARE(sqlite.Cells, cells);
    QCOMPARE(sqlite.Prefetched, cells);
}

QTEST_GUILESS_MAIN(TestViewWriters)
#include "tst_viewwriters.moc"
