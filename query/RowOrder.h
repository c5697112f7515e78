#pragma once

#include "query/Progress.h"
#include "store/Field.h"

#include <vector>

class QCollator;
class TRecordStore;

// One key of a sort: a field, ascending or descending.
struct TSortKey
{
    int Field = 0;
    bool Descending = false;
};

// What a sort of texts did, for tests that must see which way each text went.
struct TSortStatistics
{
    std::uint64_t TableKeys = 0;    // texts keyed from the table learnt from the collator
    std::uint64_t CollatorKeys = 0; // texts keyed by the collator itself (or compared by it)
    std::uint64_t CodeUnitKeys = 0; // texts keyed from their bytes as the C locale compares them
    std::uint64_t KeyedOnce = 0;    // texts not keyed, being equal to one keyed before (texts that repeat)
    std::uint64_t ParallelParts = 0; // parts of the work run on a second core
    std::uint64_t WorkBytes = 0;    // the most memory a text sort held besides the index and the store
};

// Puts `rows` (row numbers of the store) in the order of the keys, the first
// key first. Stable: rows whose keys are equal keep the order they came in.
// Each field sorts by its kind: numbers and decimals by value (decimals
// exactly, -0 equal to 0), dates and times in time order, texts by the
// collator. A null is below every value and an empty text below every other
// text, so nulls come first ascending and last descending. Needs at most 24
// bytes a row besides the index while it works; a large text sort uses a
// second core where there is one.
void SortRows(const TRecordStore& store, const std::vector<TField>& fields, const std::vector<TSortKey>& keys,
              TRowIndex& rows, const QCollator& collator, TQueryProgress* progress = nullptr,
              TSortStatistics* statistics = nullptr);
