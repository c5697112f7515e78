#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;
class TClientDataSet;
class TProgressSink;

// A problem of a CSV file at a line of the file (where its record starts).
struct TCsvProblem
{
    int Line = 0;
    QString Reason;
};

// Fills the open, empty dataset with the rows of a CSV file: a header row
// names the columns (matched to the field names without regard to case; a
// field without a column is null), then one record a row. An empty unquoted
// value is null, an empty quoted one an empty text (null for fields that are
// not text). Every problem is listed; the dataset reopens with the rows only
// when there is none, and is left as it was otherwise.
//
// A file of `twoHalvesFrom` bytes or more is read in two halves at once, on
// two threads; the result, rows and problems, is the same. Progress counts
// the bytes read, when there is a sink.
constexpr std::uint64_t TwoHalvesFrom = std::uint64_t(8) << 20;
std::vector<TCsvProblem> AppendCsvRows(QIODevice& csv, TClientDataSet& dataSet, TProgressSink* progress,
                                       std::uint64_t twoHalvesFrom = TwoHalvesFrom);
