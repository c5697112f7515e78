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
