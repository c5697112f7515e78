#pragma once

#include "formats/CsvRows.h"

#include <QString>

#include <memory>
#include <vector>

class QUndoStack;
class QWidget;
class TClientDataSet;
class TProgressSink;

// A CSV file's rows read for a dataset: into a dataset of the same fields
// first, so that all of them or none reach the window's.
struct CsvImport
{
    std::unique_ptr<TClientDataSet> Rows; // null when there were problems
    std::vector<TCsvProblem> Problems;
};

// Reads the file (a header row naming the fields) as `structa-cli create
// --rows` does. Raises EFOpenError when it cannot be opened.
CsvImport ReadCsvImport(const TClientDataSet& into, const QString& csvFile, TProgressSink* progress);

// Appends the rows read to the dataset, which is in browse state, as one undo
// step; all or none. Returns how many.
int AppendImport(TClientDataSet& dataSet, QUndoStack& undo, const TClientDataSet& rows);

// Every problem of a refused import in one list, "LINE: reason".
void ShowImportProblems(QWidget* parent, const QString& fileName, const std::vector<TCsvProblem>& problems);
