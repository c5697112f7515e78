#pragma once

#include "formats/SqlTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

class TClientDataSet;
class TProgressSink;
struct TGatherStatistics;

struct TSqliteWriteOptions
{
    QString Table;                     // the table's name
    TProgressSink* Progress = nullptr; // rows written, when set
    // The rows to write and their order; every row as stored when null.
    const std::vector<std::uint32_t>* Rows = nullptr;
    TSqlWarning Warning;               // told each decimal field written as TEXT
    TGatherStatistics* Statistics = nullptr; // what gathering the cells did, when set (store/RowGather.h)
};

// Writes the open dataset as a new SQLite database of one table, its columns
// typed by SqlColumns as the SQL script types them, every row inserted
// through one prepared statement with bound values in one transaction. The
// database is built in a temporary file beside `path`, renamed over it once
// complete: an existing file is replaced only then, and on any failure it is
// left as it was and the temporary removed. Raises EFCreateError when the
// file cannot be made, EWriteError with SQLite's reason otherwise,
// EConvertError for a name SQL cannot hold.
void WriteSqliteDatabase(const TClientDataSet& dataSet, const QString& path, const TSqliteWriteOptions& options);

// Whether the file's first bytes are those of a SQLite database.
bool IsSqliteDatabase(const QString& path);

// A value of the table that its field refuses, or a column no field takes
// (RowId 0, where the table is concerned as a whole).
struct TSqliteProblem
{
    std::int64_t RowId = 0;
    QString Reason;
};

struct TSqliteReadResult
{
    // The first ListedSqliteProblems problems in row order, with their words.
    std::vector<TSqliteProblem> Problems;
    std::uint64_t MoreProblems = 0; // past those, only counted
    bool Failed() const { return !Problems.empty(); }
};

constexpr std::size_t ListedSqliteProblems = 100;

// Fills the open, empty dataset with the rows of `table` (a table of the
// database at `path`, named without regard to case, opened read-only). Its
// columns are matched to the fields by name without regard to case; a field
// without a column is null in every row, a column without a field is a
// problem. Each value goes in through the store's row appender and is checked
// as a CSV or packet value is: integers and texts by their text, reals by
// their text to 15 significant digits, as SQLite shows them (a float field
// takes the double itself). The
// dataset opens with the rows only when there was no problem. Raises
// EFOpenError (naming the file) when the file cannot be opened,
// EConvertError when it is no database or has no such table.
TSqliteReadResult ReadSqliteTable(const QString& path, const QString& table, TClientDataSet& dataSet);
