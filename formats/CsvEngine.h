#pragma once

#include <cstdint>

// Which code finds a CSV file's structure. Fastest picks the widest vector
// kernel this processor runs; the others force one, so that a test can hold
// each to the rest.
enum class TCsvEngine : std::uint8_t
{
    Fastest,
    Avx2,   // 32 bytes at a time, quote regions by a carry-less multiply; chosen at run time
    Sse2,   // 16 bytes at a time, on every x86-64 processor
    Scalar, // a byte at a time, the scanner's own state machine alone
    Libcsv, // Debian's libcsv (TCsvParser): the reference the scanner is held to
};

// Whether this processor and build run the engine; Fastest, Scalar and Libcsv always.
bool CsvEngineRuns(TCsvEngine engine);
// The engine Fastest means here: a vector kernel, or Scalar where there is none.
TCsvEngine FastestCsvEngine();
// "avx2", "sse2", "scalar", "libcsv".
const char* CsvEngineName(TCsvEngine engine);
