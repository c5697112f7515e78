#pragma once

#include <QString>

class TClientDataSet;
struct TConsole;

enum class TDumpForm { Table, Csv, Schema, Sql };

// Writes the open dataset's structure and rows to the console's output:
//  Table   aligned columns under names and types, values cut with an ellipsis
//          to fit the console's width; then the number of rows
//  Csv     a header of the field names and one record a row, as create --rows reads it
//  Schema  one field line a field, which create turns into the same structure
//  Sql     a SQLite script: CREATE TABLE named `tableName`, one INSERT a row, in a transaction
// Raises EConvertError when the structure cannot be written as a schema file.
void DumpDataSet(const TClientDataSet& dataSet, TDumpForm form, const QString& tableName, TConsole& console);
