#pragma once

#include "core/FieldType.h"
#include "formats/CsvDialect.h"
#include "formats/CsvRows.h"

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

// What one CSV column held, and the narrowest field type that takes every value.
struct TInferredColumn
{
    QString Header;      // the header's name for it; empty without a header
    QString Name;        // a field name made of it (DraftFieldNames)
    TFieldType Type = ftString;
    int Size = 0;        // texts: the most characters; decimals: the scale; else 0
    std::uint64_t Values = 0;
    std::uint64_t Nulls = 0; // empty, or the dialect's null text
    QString Widest;      // the value of the most characters, the first one of them
    std::size_t WidestChars = 0;
    // What options not given would read every value as, for a column drafted
    // as text ("a number with --decimal-comma", "a date with --date-format
    // %d.%m.%Y, or with --date-format %m/%d/%Y"); empty when none would.
    QString Hint;
    // Why the draft is what it is where a reader may wonder: a text for
    // numbers that a number type would not give back ("'01067' has a leading
    // zero that a number would drop"), a float for measurements.
    QString Why;
};

struct TInferResult
{
    std::vector<TInferredColumn> Columns;
    std::uint64_t Rows = 0;
    bool AllRows = true;     // false when reading stopped at the rows asked for
    char Delimiter = ',';
    // Why the file cannot fill a dataset as it is (rows of the wrong width,
    // bytes that are no UTF-8, bad quoting, no columns); no draft when any.
    std::vector<TCsvProblem> Problems;
    // What the draft may have wrong: a header line that looks like a row.
    std::vector<TCsvProblem> Warnings;
};

// Texts of more characters than this are drafted as memos.
constexpr std::size_t LongestDraftString = 255;

// Reads a CSV file (at most `maxRows` rows after the header; 0: all) and
// drafts a field for each column. Each type is asked of its field kind with
// the dialect's forms (DialectValue), as ReadCsvRows will ask it, so that the
// draft reads the same file back.
TInferResult InferCsvSchema(QIODevice& csv, const TCsvDialect& dialect, std::uint64_t maxRows = 0);

// The draft as a schema file: a comment with the file and what was read,
// then a comment of what each column held before its field line.
QString DraftSchemaText(const TInferResult& result, const QString& fileName);
