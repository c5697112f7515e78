#include "formats/SqliteDatabase.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "dataset/SaveFileSystem.h"
#include "engine/PacketRows.h"
#include "formats/Progress.h"
#include "store/RowGather.h"
#include "store/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
    // SQLite takes at most 32766 values a statement; a statement's rows are gathered at once.
    const std::size_t width = std::max<std::size_t>(1, columns.size());
    const int many = std::max(1, std::min({RowsAStatement, int(TRowGather::Block), int(32766 / width)}));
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
        throw EFCreateError(QStringLiteral("cannot create '%1': it is a folder").arg(path));
    // Beside the target, so that the rename stays on one file system.
    QTemporaryFile temporary(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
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
    temporary.setAutoRemove(false);
    QString why;
    if (!TSaveFileSystem().SyncFolder(target.absolutePath(), why))
        throw EWriteError(QStringLiteral("cannot write '%1': %2").arg(path, why));
}

bool IsSqliteDatabase(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// --- reading

namespace {

// A real as SQLite shows it, to 15 significant digits, but in fixed notation
// (the decimal reader takes no exponent): a decimal of up to 15 digits that a
// NUMERIC column made a double comes back whole, whatever the last bit of the
// double.
QByteArray RealText(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QByteArray("0") : QByteArray::number(value);
    // The exponent after rounding to 15 digits, as %.14e finds it.
    char scientific[32];
    std::snprintf(scientific, sizeof scientific, "%.14e", value);
    const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    QByteArray text = QByteArray::number(value, 'f', std::clamp(14 - exponent, 0, 40));
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return text;
}

class TTableReader
{
public:
    TTableReader(sqlite3* db, TClientDataSet& dataSet)
        : FDb(db), FRows(dataSet.Name())
    {
        std::vector<TField> fields;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            fields.push_back(dataSet.Fields(f));
        FRows.SetFields(fields);
    }

    [[noreturn]] void Fail() const { throw EConvertError(Reason(FDb)); }

    // The table's name as the database spells it; throws when there is none.
    QString Table(const QString& name) const
    {
        const TStatement find = Prepare(
            FDb, QStringLiteral("SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') ORDER BY name = ?1 "
                                "COLLATE NOCASE DESC, name"));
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
                return found;
            names << found;
        }
        throw EConvertError(
            names.isEmpty()
                ? QStringLiteral("no table '%1': the database holds none").arg(name)
                : QStringLiteral("no table '%1': the tables are %2").arg(name, names.join(QStringLiteral(", "))));
    }

    TSqliteReadResult Read(const QString& table, TClientDataSet& dataSet)
    {
        const TStatement select = Prepare(FDb, QStringLiteral("SELECT _rowid_, * FROM ") + SqlIdentifier(table));
        if (!select)
            Fail();
        const int columns = sqlite3_column_count(select.get());
        std::vector<bool> filled(std::size_t(dataSet.FieldCount()));
        for (int c = 1; c < columns; ++c) {
            const QString name = QString::fromUtf8(sqlite3_column_name(select.get(), c));
            const int f = dataSet.FieldIndex(name);
            if (f < 0)
                Problem(0, QStringLiteral("column '%1' has no field of its name in the schema").arg(name));
            else if (filled[std::size_t(f)])
                Problem(0, QStringLiteral("column '%1' is the second for field '%2'").arg(name, dataSet.Fields(f).FieldName));
            else
                filled[std::size_t(f)] = true;
            FColumns.push_back(f);
        }
        std::vector<int> unfilled;
        for (std::size_t f = 0; f < filled.size(); ++f) {
            if (!filled[f])
                unfilled.push_back(int(f));
        }
        if (FResult.Failed())
            return std::move(FResult);
        TRowAppender& to = FRows.Appender();
        for (;;) {
            const int code = sqlite3_step(select.get());
            if (code == SQLITE_DONE)
                break;
            if (code != SQLITE_ROW)
                Fail();
            const std::int64_t rowId = sqlite3_column_int64(select.get(), 0);
            for (int c = 1; c < columns; ++c)
                Value(select.get(), c, FColumns[std::size_t(c - 1)], rowId);
            if (FKeep) {
                for (int f : unfilled)
                    to.AppendNull(f);
                FRows.EndRow();
            }
        }
        if (!FResult.Failed())
            dataSet.LoadFromRows(FRows);
        return std::move(FResult);
    }

private:
    void Value(sqlite3_stmt* select, int column, int f, std::int64_t rowId)
    {
        TRowAppender& to = FRows.Appender();
        const TField& field = to.Field(f);
        const int type = sqlite3_column_type(select, column);
        if (type == SQLITE_NULL) {
            if (FKeep)
                to.AppendNull(f);
            return;
        }
        if (type == SQLITE_BLOB)
            return Problem(rowId, QStringLiteral("field '%1' takes no BLOB").arg(field.FieldName));
        std::optional<TRefusal> refusal;
        if (to.IsText(f)) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
            const auto size = std::size_t(sqlite3_column_bytes(select, column));
            std::size_t chars = 0;
            if (!Utf8::Check(bytes ? bytes : "", size, chars))
                return Problem(rowId, QStringLiteral("the value for field '%1' is not valid UTF-8").arg(field.FieldName));
            const QByteArrayView utf8(bytes ? bytes : "", qsizetype(size));
            refusal = FKeep ? to.AppendText(f, utf8, chars) : to.CheckText(f, utf8, chars);
        } else if (type != SQLITE_TEXT && FieldKind(field.DataType).Form() == TStoredForm::Double) {
            TStored stored;
            stored.Float = sqlite3_column_double(select, column);
            if (FKeep)
                refusal = to.AppendStored(f, stored);
        } else {
            QByteArray shortest;
            std::string_view text;
            if (type == SQLITE_FLOAT) {
                shortest = RealText(sqlite3_column_double(select, column));
                text = std::string_view(shortest.constData(), std::size_t(shortest.size()));
            } else {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
                text = std::string_view(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(select, column)));
            }
            refusal = FKeep ? to.AppendTyped(f, text) : to.CheckTyped(f, text);
        }
        if (refusal)
            Problem(rowId, RefusalText(*refusal, field));
    }

    void Problem(std::int64_t rowId, const QString& reason)
    {
        FKeep = false;
        if (FResult.Problems.size() < ListedSqliteProblems)
            FResult.Problems.push_back({rowId, reason});
        else
            ++FResult.MoreProblems;
    }

    sqlite3* FDb;
    TPacketRows FRows;
    std::vector<int> FColumns; // each column's field (after the row id), -1 for none
    TSqliteReadResult FResult;
    bool FKeep = true; // values are appended (no problem so far)
};

} // namespace

TSqliteReadResult ReadSqliteTable(const QString& path, const QString& table, TClientDataSet& dataSet)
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
    TTableReader reader(db.get(), dataSet);
    return reader.Read(reader.Table(table), dataSet);
}
