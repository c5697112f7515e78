#pragma once

#include "formats/CsvDialect.h"
#include "formats/CsvEngine.h"
#include "store/RecordStore.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class QIODevice;
class TClientDataSet;
class TProgressSink;

// A problem of a CSV file at a line of the file (where its record starts); 0: the whole file.
struct TCsvProblem
{
    std::uint64_t Line = 0;
    QString Reason;
};

// At most this many problems are listed, each with its words; the rest are
// only counted.
constexpr std::size_t ListedCsvProblems = 100;
// A file of this many bytes or more is read in two halves at once.
constexpr std::uint64_t TwoHalvesFrom = std::uint64_t(8) << 20;

struct TCsvReadOptions
{
    // A file of this many bytes or more is read in two halves at once, on
    // two threads; the result, rows and problems, is the same.
    std::uint64_t TwoHalvesFrom = ::TwoHalvesFrom;
    // More rows than this are a problem (a test lowers it).
    std::uint64_t MaxRows = TRecordStore::MaxRows;
    // Told the bytes read, when set.
    TProgressSink* Progress = nullptr;
    // The delimiter (found from the first line when 0), header, null text,
    // date format and decimal comma.
    TCsvDialect Dialect;
    // A header column that names no field is skipped rather than a problem.
    bool IgnoreUnknownColumns = false;
    // What finds the records: the same rows and problems whichever it is.
    TCsvEngine Engine = TCsvEngine::Fastest;
};

struct TCsvReadResult
{
    // Every problem in file order (the first ListedCsvProblems with their
    // words, then how many more), and how reading stopped, if it did early.
    std::vector<TCsvProblem> Problems;
    // Whether the file's second half was read on a thread of its own.
    bool TwoHalves = false;
    // How many times the (first half's) store made room for the rows still
    // to come, as the bytes read so far foretold them (TRecordStore::Foresee).
    int Foresights = 0;
    // Bytes whose structure a vector kernel found, in both halves: the fast
    // path is seen to run.
    std::uint64_t VectorBytes = 0;
};

// Fills the open, empty dataset with the rows of a CSV file: a header row
// names the columns (matched to the field names without regard to case, or
// else to the name DraftFieldNames makes of it; a field without a column is
// null), then one record a row; without a header (options.Dialect.Header)
// each row has the fields' values in order. An empty unquoted
// value is null, an empty quoted one an empty text (null for fields that are
// not text). Every problem is listed; the dataset reopens with the rows only
// when there is none, and is left as it was otherwise.
TCsvReadResult ReadCsvRows(QIODevice& csv, TClientDataSet& dataSet, const TCsvReadOptions& options = {});

// The problems alone.
inline std::vector<TCsvProblem> AppendCsvRows(QIODevice& csv, TClientDataSet& dataSet, TProgressSink* progress,
                                              std::uint64_t twoHalvesFrom = TwoHalvesFrom)
{
    TCsvReadOptions options;
    options.TwoHalvesFrom = twoHalvesFrom;
    options.Progress = progress;
    return ReadCsvRows(csv, dataSet, options).Problems;
}
