#pragma once

#include "cli/Console.h"
#include "cli/Progress.h"
#include "formats/CsvRows.h"

// The formats' CSV reader with its progress drawn on the console.
inline std::vector<TCsvProblem> AppendCsvRows(QIODevice& csv, TClientDataSet& dataSet, TConsole& console,
                                              std::uint64_t twoHalvesFrom = TwoHalvesFrom)
{
    TConsoleProgress progress(console);
    return AppendCsvRows(csv, dataSet, &progress, twoHalvesFrom);
}

// The same with the dialect and column options of the command line.
inline std::vector<TCsvProblem> AppendCsvRows(QIODevice& csv, TClientDataSet& dataSet, TConsole& console,
                                              TCsvReadOptions options)
{
    TConsoleProgress progress(console);
    options.Progress = &progress;
    return ReadCsvRows(csv, dataSet, options).Problems;
}
