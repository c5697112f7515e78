#pragma once

#include "store/RecordStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TClientDataSet;

// How a field's values go into SQLite, for the SQL script and the database
// alike: the one place that decides a column's type.
//   Integer  whole numbers stored as integers
//   Real     floats
//   Numeric  decimals whose every value has at most NumericDigits digits
//            (those of the scale counted): SQLite keeps such a value as an
//            integer or a double, which reads back as the same number and
//            compares as a number
//   Text     dates, times, texts, and decimals with a longer value (a double
//            would round it), which then sort as texts: a warning says so
enum class TSqlType { Integer, Real, Numeric, Text };

constexpr int NumericDigits = 15;

// Told each field whose decimals go as TEXT.
using TSqlWarning = std::function<void(const QString&)>;

struct TSqlColumn
{
    const TField* Field;
    const TFieldKind* Kind;
    TColumnView View;
    TSqlType Type;
    int Number = 0; // the field's number in the dataset
};

// The columns of the dataset's fields (those numbered in `fields`, in that
// order, or all), their types decided over the rows to write (every posted
// row when `rows` is null).
std::vector<TSqlColumn> SqlColumns(const TClientDataSet& dataSet, const std::vector<std::uint32_t>* rows,
                                   const TSqlWarning& warning, const std::vector<int>* fields = nullptr);

QString SqlTypeName(TSqlType type);
// A name in double quotes, each double quote doubled, so that no name ends
// the identifier early. Raises EConvertError for a zero character, which ends
// a statement in SQLite whatever quotes it.
QString SqlIdentifier(const QString& name);
// CREATE TABLE with the columns in field order.
QString SqlCreateTable(const QString& table, const std::vector<TSqlColumn>& columns);
