#include "formats/SqliteDatabase.h"

#include "core/Errors.h"
#include "core/TemporaryFiles.h"
#include "dataset/ClientDataSet.h"
#include "dataset/SaveFileSystem.h"
#include "engine/PacketRows.h"
#include "formats/Progress.h"
#include "formats/ValueReader.h"
#include "store/RowGather.h"
#include "store/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

struct TCloseDatabase
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct TFinalize
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TDatabase = std::unique_ptr<sqlite3, TCloseDatabase>;
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

QString Reason(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

TStatement Prepare(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return TStatement(statement);
}

// --- writing

class TDatabaseWriter
{
public:
    TDatabaseWriter(const QString& path, sqlite3* db) : FPath(path), FDb(db) {}

    void Exec(const char* sql) const
    {
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
    }
    TStatement Prepare(const QString& sql) const
    {
        TStatement statement = ::Prepare(FDb, sql);
        if (!statement)
            Fail();
        return statement;
    }
    // The most values one statement binds.
    int Variables() const { return sqlite3_limit(FDb, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }
    [[noreturn]] void Fail() const
    {
        throw EWriteError(QStringLiteral("cannot write '%1': %2").arg(FPath, Reason(FDb)));
    }

private:
    const QString& FPath;
    sqlite3* FDb;
};

// Rows an INSERT statement takes at once: one step a row spent a third of
// the time in starting and ending statements.
constexpr int RowsAStatement = 256;

QString InsertSql(const QString& table, std::size_t columns, int rows)
{
    QString row = QStringLiteral("(");
    for (std::size_t f = 0; f < columns; ++f)
        row += f > 0 ? QStringLiteral(",?") : QStringLiteral("?");
    row += u')';
    QString sql = QStringLiteral("INSERT INTO ") + SqlIdentifier(table) + QStringLiteral(" VALUES ");
    for (int r = 0; r < rows; ++r)
        sql += (r > 0 ? QStringLiteral(",") : QString()) + row;
    return sql;
}

// Binds row i of the gathered block from parameter `first` on; false when
// SQLite refuses one. `texts` holds a buffer a value: each stays as bound
// until the step, so none is copied.
bool BindRow(sqlite3_stmt* insert, int first, const TRowGather& gather, std::size_t i,
             const std::vector<TSqlColumn>& columns, std::array<char, TFieldKind::MaxText>* texts)
{
    for (std::size_t f = 0; f < columns.size(); ++f) {
        const TSqlColumn& c = columns[f];
        const int at = first + int(f);
        int bound = SQLITE_OK;
        const TRowGather::TCell cell = gather.Cell(f, i);
        if (cell == TRowGather::TCell::Null) {
            bound = sqlite3_bind_null(insert, at);
        } else if (cell == TRowGather::TCell::Empty) {
            bound = sqlite3_bind_text(insert, at, "", 0, SQLITE_STATIC);
        } else if (c.Kind->IsText()) {
            // The store outlives the step: its bytes need no copy.
            const QByteArrayView utf8 = gather.Text(f, i);
            bound = sqlite3_bind_text(insert, at, utf8.data(), int(utf8.size()), SQLITE_STATIC);
        } else {
            const TStored& stored = gather.Stored(f, i);
            switch (c.Type) {
            case TSqlType::Integer:
                bound = sqlite3_bind_int64(insert, at, static_cast<sqlite3_int64>(stored.Int));
                break;
            case TSqlType::Real:
                bound = sqlite3_bind_double(insert, at, stored.Float);
                break;
            case TSqlType::Numeric:
            case TSqlType::Text:
                // A decimal's canonical text: the column's affinity makes
                // of it what it makes of the script's literal.
                char* text = texts[f].data();
                bound = sqlite3_bind_text(insert, at, text, int(c.Kind->Text(*c.Field, stored, text) - text),
                                          SQLITE_STATIC);
                break;
            }
        }
        if (bound != SQLITE_OK)
            return false;
    }
    return true;
}

void Insert(const TClientDataSet& dataSet, const TSqliteWriteOptions& options, const std::vector<TSqlColumn>& columns,
            const TDatabaseWriter& db)
{
    const int count = options.Rows ? int(options.Rows->size()) : dataSet.RecordCount();
    TProgressStep progress(options.Progress, QStringLiteral("writing rows"), std::uint64_t(count));
    // As many rows as the values a statement may bind allow, as this SQLite
    // says, and a block of the gathering holds; a statement's rows are gathered at once.
    const std::size_t width = std::max<std::size_t>(1, columns.size());
    const int many = std::max(
        1, std::min({RowsAStatement, int(TRowGather::Block), int(std::size_t(db.Variables()) / width)}));
    const TStatement full = db.Prepare(InsertSql(options.Table, columns.size(), many));
    TStatement rest;
    std::vector<std::array<char, TFieldKind::MaxText>> texts(width * std::size_t(many));
    std::vector<TRowGather::TColumnSource> sources;
    for (const TSqlColumn& c : columns)
        sources.push_back({c.View, c.Kind->Form()});
    TRowGather gather(std::move(sources), options.Rows ? options.Rows->data() : nullptr, std::size_t(count),
                      options.Statistics);
    for (int first = 0; first < count; first += many) {
        const int rows = int(gather.Fetch(std::size_t(first), std::size_t(many)));
        if (rows < many)
            rest = db.Prepare(InsertSql(options.Table, columns.size(), rows));
        sqlite3_stmt* insert = rows < many ? rest.get() : full.get();
        for (int r = 0; r < rows; ++r) {
            if (!BindRow(insert, r * int(columns.size()) + 1, gather, std::size_t(r), columns,
                         &texts[std::size_t(r) * width]))
                db.Fail();
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            db.Fail();
        sqlite3_reset(insert);
        progress.Advance(std::uint64_t(first + rows - 1));
    }
}

} // namespace

void WriteSqliteDatabase(const TClientDataSet& dataSet, const QString& path, const TSqliteWriteOptions& options)
{
    const std::vector<TSqlColumn> columns = SqlColumns(dataSet, options.Rows, options.Warning);
    const QString create = SqlCreateTable(options.Table, columns);

    const QFileInfo target(path);
    if (target.isDir())
        throw EFCreateError(QStringLiteral("cannot create '%1': %2").arg(path, qt_error_string(EISDIR)));
    // Beside the target, so that the rename stays on one file system; named
    // so that one left by kill -9 tells whose it is, and removed on the
    // signals that can be caught.
    QTemporaryFile temporary(TemporaryFileTemplate(target.absoluteFilePath()));
    TRemovedOnSignal removed;
    if (!OpenRemovedOnSignal(temporary, removed))
        throw EFCreateError(QStringLiteral("cannot create '%1': %2").arg(path, temporary.errorString()));
    temporary.setPermissions(target.exists() ? QFile::permissions(path)
                                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                   QFile::ReadOther);
    const QString temporaryPath = temporary.fileName();
    {
        sqlite3* opened = nullptr;
        const int code = sqlite3_open_v2(QFile::encodeName(temporaryPath).constData(), &opened,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        TDatabase db(opened);
        if (code != SQLITE_OK)
            throw EFCreateError(QStringLiteral("cannot create '%1': %2")
                                    .arg(path, opened ? Reason(opened) : QString::fromUtf8(sqlite3_errstr(code))));
        if (options.VariableLimit > 0)
            sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, options.VariableLimit);
        const TDatabaseWriter writer(path, db.get());
        // A file nobody sees until it is whole needs no journal; one sync at the commit.
        writer.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=FULL; BEGIN");
        writer.Exec(create.toUtf8().constData());
        // Its statements are finalized when it returns: one left open would keep the database from closing.
        Insert(dataSet, options, columns, writer);
        writer.Exec("COMMIT");
        if (sqlite3_close(db.release()) != SQLITE_OK)
            throw EWriteError(QStringLiteral("cannot write '%1': the database did not close").arg(path));
    }
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw EWriteError(QStringLiteral("cannot write '%1': %2").arg(path, qt_error_string(errno)));
    removed.Forget();
    temporary.setAutoRemove(false);
    QString why;
    if (!TSaveFileSystem().SyncFolder(target.absolutePath(), why))
        throw EWriteError(QStringLiteral("cannot write '%1': %2").arg(path, why));
}

// --- reading

namespace {

// A real in the shortest fixed-point text that gives the same double again
// (the decimal reader takes no exponent): the value read is the value
// stored, every digit of it, as a CSV file would write it.
std::string_view RealText(double value, std::array<char, 400>& buffer)
{
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return error == std::errc() ? std::string_view(buffer.data(), std::size_t(end - buffer.data())) : std::string_view();
}

using TPlan = TValueReader::TPlan;

class TTableReader
{
public:
    TTableReader(sqlite3* db, TClientDataSet& dataSet, const TSqliteReadOptions& options)
        : FDb(db), FDataSet(dataSet), FRows(dataSet.Name()), FOptions(options),
          FReader(FRows.SetFields(dataSet.FieldList()), FOptions.Dialect)
    {
    }

    [[noreturn]] void Fail() const { throw EConvertError(Reason(FDb)); }

    // SQLite's own check of the whole file, which reading alone does not
    // make: a damaged page may give rows twice and lose others.
    void CheckWhole() const
    {
        const TStatement check = Prepare(FDb, QStringLiteral("PRAGMA quick_check(%1)").arg(ListedDamage));
        if (!check)
            Fail();
        QStringList damage;
        for (;;) {
            const int code = sqlite3_step(check.get());
            if (code == SQLITE_DONE)
                break;
            if (code != SQLITE_ROW)
                Fail();
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
            if (text == QLatin1String("ok"))
                return;
            for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
                if (!line.startsWith(QLatin1String("***")))
                    damage << line;
            }
        }
        if (damage.isEmpty())
            return;
        throw EConvertError(QStringLiteral("the database is damaged (SQLite's quick_check: %1)")
                                .arg(damage.join(QStringLiteral("; "))));
    }

    // The table's or view's name as the database spells it, and whether its
    // rows have rowids; throws when there is none of that name.
    std::pair<QString, bool> Table(const QString& name) const
    {
        const TStatement find = Prepare(
            FDb, QStringLiteral("SELECT name, type = 'table' AND NOT wr FROM pragma_table_list WHERE schema = 'main' "
                                "AND type IN ('table', 'view', 'virtual') AND name NOT LIKE 'sqlite^_%' ESCAPE '^' "
                                "ORDER BY name = ?1 COLLATE NOCASE DESC, name"));
        if (!find)
            Fail();
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(find.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        QStringList names;
        for (;;) {
            const int code = sqlite3_step(find.get());
            if (code == SQLITE_DONE)
                break;
            if (code != SQLITE_ROW)
                Fail();
            const QString found = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0)));
            if (names.isEmpty() && QString::compare(found, name, Qt::CaseInsensitive) == 0)
                return {found, sqlite3_column_int(find.get(), 1) != 0};
            names << found;
        }
        throw EConvertError(
            names.isEmpty()
                ? QStringLiteral("no table '%1': the database holds none").arg(name)
                : QStringLiteral("no table '%1': the tables are %2").arg(name, names.join(QStringLiteral(", "))));
    }

    TSqliteReadResult Read(const QString& table, bool rowIds)
    {
        const QString from = QStringLiteral(" FROM ") + SqlIdentifier(table);
        const TStatement all = Prepare(FDb, QStringLiteral("SELECT *") + from);
        if (!all)
            Fail();
        std::vector<QString> names;
        for (int c = 0; c < sqlite3_column_count(all.get()); ++c)
            names.push_back(QString::fromUtf8(sqlite3_column_name(all.get(), c)));
        // A row's place is its rowid, by a name no column takes; else its position.
        TStatement withIds;
        if (rowIds) {
            for (const char* id : {"_rowid_", "rowid", "oid"}) {
                if (std::none_of(names.begin(), names.end(), [&](const QString& n) {
                        return n.compare(QLatin1String(id), Qt::CaseInsensitive) == 0;
                    })) {
                    withIds = Prepare(FDb, QStringLiteral("SELECT %1, *").arg(QLatin1String(id)) + from);
                    if (!withIds)
                        Fail();
                    break;
                }
            }
        }
        sqlite3_stmt* select = withIds ? withIds.get() : all.get();
        const int first = withIds ? 1 : 0; // the first column of values

        const TColumnMatch match = MatchColumns(names, FDataSet, FOptions.SkipUnknownColumns);
        for (const TColumnProblem& p : match.Problems)
            Problem(std::nullopt, ColumnProblemText(p));
        if (FResult.Failed())
            return std::move(FResult);
        const std::vector<TPlan>& plans = FReader.Plans();
        std::vector<const TPlan*> columns;
        std::vector<bool> filled(plans.size());
        for (const int f : match.Fields) {
            columns.push_back(f < 0 ? nullptr : &plans[std::size_t(f)]);
            if (f >= 0)
                filled[std::size_t(f)] = true;
        }
        std::vector<int> unfilled;
        for (std::size_t f = 0; f < filled.size(); ++f) {
            if (!filled[f])
                unfilled.push_back(int(f));
        }
        TRowAppender& to = FRows.Appender();
        for (std::int64_t position = 1;; ++position) {
            const int code = sqlite3_step(select);
            if (code == SQLITE_DONE)
                break;
            if (code != SQLITE_ROW)
                Fail();
            const std::int64_t place = withIds ? sqlite3_column_int64(select, 0) : position;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (columns[c])
                    Value(select, first + int(c), *columns[c], place);
            }
            if (FKeep) {
                for (int f : unfilled)
                    to.AppendNull(f);
                FRows.EndRow();
            }
        }
        if (!FResult.Failed())
            FDataSet.LoadFromRows(FRows);
        return std::move(FResult);
    }

private:
    // Problems of damage SQLite's check lists at most.
    static constexpr int ListedDamage = 10;

    // A value read by its text, as a CSV file would write it: a text as
    // stored, an integer in digits, a real in its shortest text. A float
    // field takes a real as the double itself.
    void Value(sqlite3_stmt* select, int column, const TPlan& plan, std::int64_t place)
    {
        TRowAppender& to = FRows.Appender();
        const TField& field = *plan.Field;
        const int type = sqlite3_column_type(select, column);
        if (type == SQLITE_NULL) {
            if (FKeep)
                to.AppendNull(field.Index);
            return;
        }
        if (type == SQLITE_BLOB)
            return Problem(place, QStringLiteral("field '%1' takes no BLOB").arg(field.FieldName));
        std::string_view value;
        bool turn = true;
        if (type == SQLITE_FLOAT) {
            const double real = sqlite3_column_double(select, column);
            if (field.Class() == TTypeClass::Float && FKeep && !FReader.Dialect().Null) {
                TStored stored;
                stored.Float = real;
                if (const std::optional<TRefusal> refusal = to.AppendStored(field.Index, stored))
                    Problem(place, RefusalText(*refusal, field));
                return;
            }
            value = RealText(real, FReal);
            // Its text is ours, with a point: no decimal comma to turn.
            turn = false;
        } else {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
            value = std::string_view(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(select, column)));
        }
        if (FReader.IsNull(plan, value)) {
            if (FKeep)
                to.AppendNull(field.Index);
            return;
        }
        if (const std::optional<TValueMiss> miss = FReader.Put(to, plan, value, FKeep, turn))
            Problem(place, FReader.Words(*miss, field, value));
    }

    void Problem(std::optional<std::int64_t> row, const QString& reason)
    {
        FKeep = false;
        if (FResult.Problems.size() < ListedSqliteProblems)
            FResult.Problems.push_back({row, reason});
        else
            ++FResult.MoreProblems;
    }

    sqlite3* FDb;
    TClientDataSet& FDataSet;
    TPacketRows FRows;
    const TSqliteReadOptions& FOptions;
    TValueReader FReader;
    TSqliteReadResult FResult;
    std::array<char, 400> FReal; // a real's text
    bool FKeep = true;           // values are appended (no problem so far)
};

} // namespace

TSqliteReadResult ReadSqliteTable(const QString& path, const QString& table, TClientDataSet& dataSet,
                                  const TSqliteReadOptions& options)
{
    {
        // The system's reason, which SQLite does not give.
        QFile file(path);
        if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("cannot open '%1': %2")
                                  .arg(path, QFileInfo(path).isDir() ? QStringLiteral("it is a folder")
                                                                     : file.errorString()));
    }
    sqlite3* opened = nullptr;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const TDatabase db(opened);
    if (code != SQLITE_OK)
        throw EFOpenError(QStringLiteral("cannot open '%1': %2")
                              .arg(path, opened ? Reason(opened) : QString::fromUtf8(sqlite3_errstr(code))));
    TTableReader reader(db.get(), dataSet, options);
    reader.CheckWhole();
    const auto [name, rowIds] = reader.Table(table);
    return reader.Read(name, rowIds);
}
