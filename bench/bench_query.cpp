// Sorting, filtering and finding over 1,000,000 rows of nine fields, one
// thread, beside sqlite3 (libsqlite3, an in-memory database holding the same
// values) and, when `npm` has installed @duckdb/node-api into the folder named
// by STRUCTA_DUCKDB (or /tmp/structa-duckdb), DuckDB on one thread through
// bench/bench_query_duckdb.cjs. Every figure is CPU seconds, the best of three
// runs; each operation gives row numbers in the order found, as a row index.
// Also the integer sort beside std::sort of the bare values.
//
// `bench_query scale N...` sorts N rows of texts alone for each N, in en_US:
// the bench's names (almost all distinct) and customers of an orders table
// (150,000 distinct, so that they repeat), printing the seconds, the time a
// row beside the first N's, and the memory the sort held besides the index.

#include "BenchMemory.h"
#include "dataset/ClientDataSet.h"
#include "query/Condition.h"
#include "query/Find.h"
#include "query/RowOrder.h"
#include "store/RecordStore.h"
#include "store/RowAppender.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>

namespace {

constexpr int RowCount = 1000000;
constexpr int Runs = 3;
// Only the last row's note holds it.
const char* const Needle = "zebra-crossing";

// CPU time of the whole process, all its threads added together; time spent waiting does not
// count.
double CpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The step runs `Runs` times, so it must set up its own input each time. What it leaves in
// captured variables comes from the last run, which need not be the fastest.
double Best(const std::function<void()>& step)
{
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        const double start = CpuSeconds();
        step();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

// The two belong together: `Fields` describes the columns of `Store` in the same order, and the
// sort, filter and find calls take both.
struct TData
{
    std::vector<TField> Fields;
    std::unique_ptr<TRecordStore> Store;
};

// A dataset is created only to turn definitions into fields, and no row is put in it. The order of
// the shapes fixes the field numbers 0 to 8 that `MakeData`, the sorts and the columns of the SQL
// table rely on.
std::vector<TField> MakeFields()
{
    TClientDataSet ds;
    const struct
    {
        const char* Name;
        TFieldType Type;
        int Size;
    } shapes[] = {{"ID", ftInteger, 0},   {"Name", ftString, 40},   {"Amount", ftBCD, 2},
                  {"Ratio", ftFloat, 0},  {"Born", ftDate, 0},      {"Stamp", ftDateTime, 0},
                  {"Qty", ftSmallint, 0}, {"Price", ftCurrency, 0}, {"Notes", ftMemo, 0}};
    for (const auto& s : shapes) {
        TFieldDef& def = ds.FieldDefs().AddFieldDef();
        def.SetName(QString::fromLatin1(s.Name));
        def.SetDataType(s.Type);
        def.SetSize(s.Size);
    }
    ds.CreateDataSet();
    return ds.FieldList();
}

// Names of mixed case and accents, numbers in random order, a tenth nulls in
// two columns; the same seed every run.
TData MakeData()
{
    static const char* const first[] = {"Anna", "anna", "Émile", "Zoë", "Åsa", "Bjørn", "Carlos", "Đorđe",
                                        "eva", "Fatima", "Grete", "Hélène", "Ivan", "Jürgen", "Kai", "Łukasz"};
    static const char* const last[] = {"Müller", "muller", "Öberg", "Schmidt", "García", "Nguyễn", "O'Brien",
                                       "van Dijk", "Smith", "Dubois", "Ørsted", "Kowalski", "Rossi", "Berg"};
    static const char* const words[] = {"paid", "late", "call back", "gift", "returned", "VIP", "moved", "café"};
    TData d;
    d.Fields = MakeFields();
    d.Store = std::make_unique<TRecordStore>(d.Fields);
    d.Store->Reserve(RowCount);
    TRowAppender s(*d.Store, d.Fields);
    // The generator makes only values that fit.
    const auto ok = [](const std::optional<TRefusal>& refusal) {
        // A refused value would leave the store without the data the other engines are given, so
        // the run stops at once.
        if (refusal)
            std::abort();
    };
    std::mt19937_64 random(16);
    // Gives 0 to n - 1. The arguments used for the name and word lists, 16, 14 and 8, are the
    // lengths of those arrays and must change with them.
    const auto pick = [&](std::uint64_t n) { return random() % n; };
    constexpr std::int64_t day1900 = 2415021; // julian day of 1900-01-01
    for (int i = 0; i < RowCount; ++i) {
        // One variable serves all columns, so each append is preceded by setting the member that
        // column reads, `Int` or `Float`.
        TStored v;
        // The draw is at most 2,000,000,000, which still fits 32 bits, so the cast is exact and
        // the result lies between -1,000,000,000 and 1,000,000,000.
        v.Int = static_cast<std::int32_t>(pick(2000000001)) - 1000000000;
        ok(s.AppendStored(0, v));
        const QByteArray name = QByteArray(first[pick(16)]) + ' ' + last[pick(14)] + ' ' +
                                QByteArray::number(static_cast<qulonglong>(pick(100000)));
        ok(s.AppendText(1, name));
        // Counted in the smallest unit of a decimal with two places: -1,000,000,000 stands for
        // -10,000,000.00.
        v.Int = static_cast<std::int64_t>(pick(2000000001)) - 1000000000;
        ok(s.AppendStored(2, v));
        v.Float = static_cast<double>(pick(1000000)) / 7.0 - 50000;
        ok(s.AppendStored(3, v));
        v.Int = day1900 + static_cast<std::int64_t>(pick(46000));
        ok(s.AppendStored(4, v));
        // Whole days times the 86,400,000 milliseconds of a day, plus a time within the day. The
        // product is far beyond 32 bits, and `day1900` being 64-bit keeps the sum wide enough.
        v.Int = (day1900 + static_cast<std::int64_t>(pick(46000))) * 86400000 + static_cast<std::int64_t>(pick(86400000));
        ok(s.AppendStored(5, v));
        // Qty is null where i ends in 9 and Notes where it ends in 3, so no row has both nulls.
        if (i % 10 == 9) {
            s.AppendNull(6);
        } else {
            // From -30,000 to 29,999, within the range of a 16-bit integer.
            v.Int = static_cast<std::int64_t>(pick(60000)) - 30000;
            ok(s.AppendStored(6, v));
        }
        v.Int = static_cast<std::int64_t>(pick(100000000000));
        ok(s.AppendStored(7, v));
        if (i % 10 == 3) {
            s.AppendNull(8);
        } else {
            // The last row is 999,999, which ends in 9 and not in 3, so its note is never the null
            // one and the needle does get written. With another `RowCount` this has to hold again.
            const QByteArray note = i == RowCount - 1 ? QByteArray(Needle)
                                                      : QByteArray("note ") + words[pick(8)] + ' ' +
                                                            QByteArray::number(static_cast<qulonglong>(pick(1000)));
            ok(s.AppendText(8, note));
        }
        if (!s.EndRow())
            qFatal("more rows than a store holds");
    }
    return d;
}

// The canonical text of a cell; empty for a null.
QByteArray CellText(const TData& d, const TColumnView& view, int field, std::uint32_t row)
{
    const TFieldKind& kind = FieldKind(d.Fields[static_cast<std::size_t>(field)].DataType);
    if (kind.IsText())
        return view.Text(row).toByteArray();
    if (!view.Holds(row))
        return {};
    char text[TFieldKind::MaxText];
    // `Text` writes into the buffer and returns the end of what it wrote, so the difference is the
    // length. The QByteArray copies the characters, since the buffer ends with the function.
    return QByteArray(text, kind.Text(d.Fields[static_cast<std::size_t>(field)], view.Stored(row), text) - text);
}

void Check(int rc, sqlite3* db)
{
    // Three codes count as success: OK from most calls, DONE from a finished statement and ROW
    // from one that has a row to give. On anything else the benchmark ends, as its figures would
    // mean nothing.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same values: integers as integers, decimals as integers of their
// smallest unit (exact, as ours), dates as julian day numbers, date-times as
// milliseconds, texts as texts; the table keeps the rows' order as rowid.
sqlite3* LoadSqlite(const TData& d)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(":memory:", &db), db);
    // The BEGIN at the end puts all the inserts into one transaction, closed by the COMMIT below;
    // otherwise each insert would be a transaction of its own.
    Check(sqlite3_exec(db,
                       "CREATE TABLE t(ID INTEGER, Name TEXT, Amount INTEGER, Ratio REAL, Born INTEGER, "
                       "Stamp INTEGER, Qty INTEGER, Price INTEGER, Notes TEXT);BEGIN",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr), db);
    std::vector<TColumnView> views;
    for (int f = 0; f < 9; ++f)
        views.push_back(d.Store->View(f));
    for (std::uint32_t r = 0; r < RowCount; ++r) {
        for (int f = 0; f < 9; ++f) {
            const TColumnView& v = views[static_cast<std::size_t>(f)];
            const TFieldKind& kind = FieldKind(d.Fields[static_cast<std::size_t>(f)].DataType);
            if (v.IsNull(r)) {
                // Parameters of a statement are numbered from 1 and fields from 0, hence f + 1
                // here and in the other binds.
                sqlite3_bind_null(insert, f + 1);
            } else if (kind.IsText()) {
                const QByteArrayView t = v.Text(r);
                // SQLITE_TRANSIENT makes sqlite3 take its own copy of the text, so the view's
                // bytes need not stay valid until the step.
                sqlite3_bind_text(insert, f + 1, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            } else if (kind.Form() == TStoredForm::Double) {
                sqlite3_bind_double(insert, f + 1, v.Stored(r).Float);
            } else {
                sqlite3_bind_int64(insert, f + 1, static_cast<sqlite3_int64>(v.Stored(r).Int));
            }
        }
        Check(sqlite3_step(insert), db);
        // A reset makes the statement ready to run again but keeps its bound values. All nine are
        // bound anew for each row, nulls included, so nothing carries over from the row before.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

// Runs a query and keeps its rowids, as a row index.
std::size_t SqliteRows(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
    TRowIndex rows;
    int rc;
    // The rows went into an empty table in order, so sqlite3 numbered them from 1, while the store
    // counts from 0: rowid 1 is row 0.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        rows.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(st, 0) - 1));
    // The loop also ends on an error, so the code it stopped with is checked: DONE passes, a
    // failure ends the run instead of giving a short count.
    Check(rc, db);
    sqlite3_finalize(st);
    return rows.size();
}

// Writes the rows as CSV for DuckDB: canonical texts, nulls as empty fields.
void WriteCsv(const TData& d, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(1);
    QByteArray out;
    std::vector<TColumnView> views;
    for (int f = 0; f < 9; ++f)
        views.push_back(d.Store->View(f));
    for (std::uint32_t r = 0; r < RowCount; ++r) {
        for (int c = 0; c < 9; ++c) {
            if (c)
                out += ',';
            // The comma is already written by now, so skipping a null leaves an empty field and
            // the later columns keep their places.
            if (views[static_cast<std::size_t>(c)].IsNull(r))
                continue;
            QByteArray t = CellText(d, views[static_cast<std::size_t>(c)], c, r);
            // Quotes inside a text are doubled and the whole is put in quotes: a"b becomes "a""b".
            // An empty text is thus written as "", unlike a null, which leaves nothing.
            if (FieldKind(d.Fields[static_cast<std::size_t>(c)].DataType).IsText())
                t = '"' + t.replace('"', "\"\"") + '"';
            out += t;
        }
        out += '\n';
        // Written out in pieces of a little over 1 MiB, so the whole CSV is never held in memory;
        // the write after the loop takes the last piece.
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
}

struct TLine
{
    const char* What;
    double Ours;
    std::size_t OurRows;
    double Sqlite;
    std::size_t SqliteRows;
    QString Duck; // the key of DuckDB's figure
};

// A clock that does not jump when the system time is set. `Scale` shows it beside the CPU time:
// with work on a second core the CPU seconds can exceed these.
double WallSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int Scale(const std::vector<int>& sizes)
{
    static const char* const first[] = {"Anna", "anna", "Émile", "Zoë", "Åsa", "Bjørn", "Carlos", "Đorđe",
                                        "eva", "Fatima", "Grete", "Hélène", "Ivan", "Jürgen", "Kai", "Łukasz"};
    static const char* const last[] = {"Müller", "muller", "Öberg", "Schmidt", "García", "Nguyễn", "O'Brien",
                                       "van Dijk", "Smith", "Dubois", "Ørsted", "Kowalski", "Rossi", "Berg"};
    const QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    std::printf("| texts | rows | wall s | CPU s | ns a row (wall) | a row's time / the first's | work bytes a row | "
                "second-core parts |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const bool customers : {false, true}) {
        // Starts again for each kind of text, so the first size of each kind shows a ratio of 1.00
        // and the later ones are measured against it.
        double firstPerRow = 0;
        for (const int n : sizes) {
            TClientDataSet ds;
            TFieldDef& def = ds.FieldDefs().AddFieldDef();
            def.SetName(QStringLiteral("T"));
            def.SetDataType(ftString);
            def.SetSize(40);
            ds.CreateDataSet();
            const std::vector<TField> fields{ds.Fields(0)};
            TRecordStore store(fields);
            store.Reserve(static_cast<std::size_t>(n));
            {
                // The appender has a scope of its own, so it is gone before the store is sorted.
                TRowAppender s(store, fields);
                // Seeded anew for each size, so the texts of a smaller size are the first ones of
                // a larger size.
                std::mt19937_64 random(16);
                char text[64];
                for (int i = 0; i < n; ++i) {
                    const int length = customers
                                           ? std::snprintf(text, sizeof text, "Customer#%09d", int(random() % 150000))
                                           : std::snprintf(text, sizeof text, "%s %s %d", first[random() % 16],
                                                           last[random() % 14], int(random() % 100000));
                    // The two results read in opposite ways: `AppendText` gives something only
                    // when it refuses the text, while `EndRow` gives true when the row went in.
                    if (s.AppendText(0, QByteArrayView(text, length)))
                        std::abort();
                    if (!s.EndRow())
                        std::abort();
                }
            }
            TRowIndex rows = AllRows(n);
            TSortStatistics statistics;
            const double wall = WallSeconds();
            const double cpu = CpuSeconds();
            // Run once and not as the best of several, unlike the main table. `SortRows` reorders
            // `rows` in place and fills `statistics` for the columns on memory and parallel parts.
            SortRows(store, fields, {{0, false}}, rows, collator, nullptr, &statistics);
            const double tookCpu = CpuSeconds() - cpu;
            const double took = WallSeconds() - wall;
            const double perRow = took / n;
            if (firstPerRow == 0)
                firstPerRow = perRow;
            std::printf("| %s | %d | %.2f | %.2f | %.0f | %.2f | %.1f | %llu |\n",
                        customers ? "customers (150,000 distinct)" : "the bench's names", n, took, tookCpu,
                        perRow * 1e9, perRow / firstPerRow, double(statistics.WorkBytes) / n,
                        static_cast<unsigned long long>(statistics.ParallelParts));
            // A large size can take long, so each line of the table is pushed out as soon as it is
            // known.
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "scale") {
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::atoi(argv[i]));
        // Without any sizes on the command line three defaults are used, and the first of them is
        // the base of the ratios.
        return Scale(sizes.empty() ? std::vector<int>{1000000, 4000000, 10000000} : sizes);
    }
    // "ours": our figures only, without loading the other engines (for quick measuring while working).
    const bool oursOnly = argc > 1 && QByteArray(argv[1]) == "ours";
    std::printf("making %d rows...\n", RowCount);
    const TData d = MakeData();
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    const QCollator cCollator{QLocale::c()}; // as under LANG=C.UTF-8
    const std::vector<TField>& fields = d.Fields;
    const TRecordStore& store = *d.Store;

    std::vector<TLine> lines;
    TRowIndex rows;
    TSortStatistics textKeys; // of the last sort
    const auto sortBy = [&](int field, const QCollator& by) {
        return Best([&] {
            // The sort works in place, so each run needs the rows in their first order again;
            // otherwise the second run would sort what is already sorted. Making that index is
            // part of the time. The statistics are cleared too, so they count one run only.
            rows = AllRows(RowCount);
            textKeys = {};
            SortRows(store, fields, {{field, false}}, rows, by, nullptr, &textKeys);
        });
    };
    const auto filter = [&](const std::vector<QString>& texts) {
        std::vector<TCondition> conditions;
        // The conditions are parsed once, outside the timed step, so the figure is that of the
        // filtering alone.
        for (const QString& t : texts)
            conditions.push_back(ParseCondition(t, fields));
        return Best([&] { rows = FilterRows(store, fields, conditions, AllRows(RowCount), collator); });
    };
    std::optional<TFoundCell> found;
    // Measured here, ahead of the table of cases; its entry there only hands back this figure.
    const double findSeconds = Best([&] {
        TFindRequest request;
        request.Text = QString::fromLatin1(Needle);
        found = FindCell(store, fields, AllRows(RowCount), -1, 0, request);
    });

    if (!oursOnly)
        std::printf("loading sqlite3...\n");
    // With `ours` there is no database, and the null is never used: the loop over the cases goes
    // on before it calls `sql`, and main returns before the close.
    sqlite3* db = oursOnly ? nullptr : LoadSqlite(d);
    std::size_t sqliteRows = 0;
    const auto sql = [&](const char* text) { return Best([&] { sqliteRows = SqliteRows(db, text); }); };

    // `Ours` does its measuring when it is called, not when the table is built. `Duck` is the key
    // under which the script's output holds the matching figure.
    struct TCase
    {
        const char* What;
        std::function<double()> Ours;
        const char* Sql;
        const char* Duck;
    };
    // The integer sort must stay first, since the last line of the table takes `lines[0]` for it.
    // Limits on Amount differ in form between the engines: -1000000.00 here is -100000000 in
    // sqlite3, which holds the smallest units.
    const TCase cases[] = {
        {"sort by an integer (ID)", [&] { return sortBy(0, collator); }, "SELECT rowid FROM t ORDER BY ID", "sortInt"},
        {"sort by a decimal (Amount)", [&] { return sortBy(2, collator); }, "SELECT rowid FROM t ORDER BY Amount", "sortDecimal"},
        {"sort by a date (Born)", [&] { return sortBy(4, collator); }, "SELECT rowid FROM t ORDER BY Born", "sortDate"},
        {"sort by a text (Name)", [&] { return sortBy(1, collator); }, "SELECT rowid FROM t ORDER BY Name", "sortText"},
        // sqlite3 and DuckDB compare bytes here too.
        {"sort by a text (Name), C locale", [&] { return sortBy(1, cCollator); }, "SELECT rowid FROM t ORDER BY Name",
         "sortText"},
        {"filter Name contains berg", [&] { return filter({QStringLiteral("Name contains berg")}); },
         "SELECT rowid FROM t WHERE Name LIKE '%berg%'", "filterText"},
        {"filter Amount in a range",
         [&] { return filter({QStringLiteral("Amount >= -1000000.00"), QStringLiteral("Amount <= 2500000.00")}); },
         "SELECT rowid FROM t WHERE Amount >= -100000000 AND Amount <= 250000000", "filterRange"},
        {"find the last row's word, all columns", [&] { return findSeconds; },
         "SELECT rowid FROM t WHERE ID LIKE '%zebra-crossing%' OR Name LIKE '%zebra-crossing%' OR Amount LIKE "
         "'%zebra-crossing%' OR Ratio LIKE '%zebra-crossing%' OR Born LIKE '%zebra-crossing%' OR Stamp LIKE "
         "'%zebra-crossing%' OR Qty LIKE '%zebra-crossing%' OR Price LIKE '%zebra-crossing%' OR Notes LIKE "
         "'%zebra-crossing%' LIMIT 1",
         "findLast"},
    };
    for (const TCase& c : cases) {
        std::printf("%s...\n", c.What);
        const double ours = c.Ours();
        // Only a sort of texts leaves counts here. They are cleared after printing, because the
        // filter and find cases do not touch them and would print the old ones again.
        if (textKeys.TableKeys + textKeys.CollatorKeys + textKeys.CodeUnitKeys) {
            std::printf("  texts keyed from the collator's table: %llu, by the collator: %llu, from code units: %llu\n",
                        static_cast<unsigned long long>(textKeys.TableKeys),
                        static_cast<unsigned long long>(textKeys.CollatorKeys),
                        static_cast<unsigned long long>(textKeys.CodeUnitKeys));
            textKeys = {};
        }
        if (oursOnly) {
            std::printf("  %.3f s\n", ours);
            continue;
        }
        // The search gives one cell and leaves `rows` as the case before left it, so its count is
        // 1 or 0 from `found`. Comparing with a QString compares the characters, not the pointers.
        const std::size_t ourRows = c.Duck == QStringLiteral("findLast") ? (found ? 1 : 0) : rows.size();
        const double theirs = sql(c.Sql);
        lines.push_back({c.What, ours, ourRows, theirs, sqliteRows, QString::fromLatin1(c.Duck)});
    }
    if (oursOnly)
        return 0;
    sqlite3_close(db);

    // The integer sort beside std::sort of the same values, bare.
    std::vector<std::int32_t> bare;
    {
        const TColumnView v = store.View(0);
        for (std::uint32_t r = 0; r < RowCount; ++r)
            bare.push_back(v.Fixed<std::int32_t>(r));
    }
    const double stdSort = Best([&] {
        // Each run sorts a fresh copy, for the same reason as above, and the copying is part of
        // the time.
        std::vector<std::int32_t> copy = bare;
        std::sort(copy.begin(), copy.end());
    });

    // DuckDB, when installed.
    QJsonObject duck;
    const QString duckDir = qEnvironmentVariable("STRUCTA_DUCKDB", QStringLiteral("/tmp/structa-duckdb"));
    const QString script = QStringLiteral(STRUCTA_SOURCE_DIR "/bench/bench_query_duckdb.cjs");
    if (QDir(duckDir + QStringLiteral("/node_modules/@duckdb/node-api")).exists()) {
        std::printf("DuckDB...\n");
        // The folder and the CSV in it are removed at the end of this block, so the script must
        // have finished by then.
        QTemporaryDir tmp;
        const QString csv = tmp.filePath(QStringLiteral("rows.csv"));
        WriteCsv(d, csv);
        QProcess node;
        node.start(QStringLiteral("node"), {script, duckDir, csv});
        // -1 switches off the default limit of 30 seconds, which loading and measuring a million
        // rows could pass.
        node.waitForFinished(-1);
        // The script's standard output has to be one JSON object and nothing else. Anything that
        // does not parse gives an empty object; then its error output is printed and the DuckDB
        // columns show dashes.
        duck = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
        if (duck.isEmpty())
            std::printf("DuckDB gave no figures: %s\n", node.readAllStandardError().constData());
    } else {
        std::printf("DuckDB skipped: no %s/node_modules/@duckdb/node-api\n", qPrintable(duckDir));
    }

    std::printf("\n%d rows x 9 fields, one thread, CPU seconds, best of %d\n\n", RowCount, Runs);
    std::printf("| operation | ours s | sqlite3 s | DuckDB s | vs sqlite3 | vs DuckDB | rows (ours / sqlite3 / DuckDB) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|\n");
    for (const TLine& l : lines) {
        // A key that is missing gives an empty object as well, so a single absent figure becomes a
        // dash without affecting the other lines.
        const QJsonObject dl = duck.value(l.Duck).toObject();
        const bool hasDuck = !dl.isEmpty();
        const double ds = dl.value(QStringLiteral("seconds")).toDouble();
        // The strings behind `qPrintable` are temporaries that live until the call is over, so
        // they must be made inside it. The ratios divide the other's time by ours: 0.6 s against
        // 0.2 s prints 3.00x.
        std::printf("| %s | %.3f | %.3f | %s | %.2fx | %s | %zu / %zu / %s |\n", l.What, l.Ours, l.Sqlite,
                    hasDuck ? qPrintable(QString::number(ds, 'f', 3)) : "-", l.Sqlite / l.Ours,
                    hasDuck ? qPrintable(QString::number(ds / l.Ours, 'f', 2) + QLatin1Char('x')) : "-", l.OurRows,
                    l.SqliteRows, hasDuck ? qPrintable(QString::number(dl.value(QStringLiteral("rows")).toInteger())) : "-");
    }
    std::printf("| std::sort of the bare ID values | %.3f | | | | | integer sort / std::sort: %.2f |\n", stdSort,
                lines[0].Ours / stdSort);
    // Four bytes for each 32-bit row number make 4,000,000 for the million rows. The peak is that
    // of the whole process, the in-memory sqlite3 table included, but not of the separate node
    // process.
    std::printf("\nvs: the other's time over ours (above 1: ours is faster). A row index takes %d bytes; peak "
                "memory %lld MiB.\n",
                RowCount * 4, StatusKb("VmHWM:") / 1024);
    return 0;
}
