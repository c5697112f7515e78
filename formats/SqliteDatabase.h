#pragma once

#include "formats/CsvDialect.h"
#include "formats/SqlTypes.h"

#include <QString>

#include <cstdint>
#include <optional>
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
    // Values one statement may bind, below SQLite's own limit (a test lowers it); 0: SQLite's.
    int VariableLimit = 0;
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

// A value of the table that its field refuses, or a column no field takes.
struct TSqliteProblem
{
    // The row's rowid; in a view or a table without rowids its position in
    // the result (1 the first). None where the table is concerned as a whole.
    std::optional<std::int64_t> Row;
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

struct TSqliteReadOptions
{
    // How the table's texts are written: its null text, date format,
    // decimal comma and the like, as a CSV file's (the delimiter and the
    // header do not apply).
    TCsvDialect Dialect;
    // A column that names no field is skipped rather than a problem.
    bool SkipUnknownColumns = false;
};

// Fills the open, empty dataset with the rows of `table` (a table or view of
// the database at `path`, named without regard to case, opened read-only),
// by the rules a CSV file is read with (formats/ValueReader.h): columns
// matched to fields by name or by the name infer drafts of them, a field
// without a column null in every row; each value read by its text (a text as
// stored, an integer in digits, a real in the shortest text that gives the
// same double; a float field takes a real as the double itself), an empty
// text in a field that is no text null, the dialect's forms turned, every
// value checked as a CSV value is. SQLite's quick_check runs first: a
// damaged database is refused before a row is read. The dataset opens with
// the rows only when there was no problem. Raises EFOpenError (naming the
// file) when the file cannot be opened, EConvertError when it is no
// database, is damaged, or has no such table.
TSqliteReadResult ReadSqliteTable(const QString& path, const QString& table, TClientDataSet& dataSet,
                                  const TSqliteReadOptions& options = {});
