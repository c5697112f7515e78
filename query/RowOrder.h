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
    std::uint64_t CollatorKeys = 0; // texts keyed by the collator itself
};

// Puts `rows` (row numbers of the store) in the order of the keys, the first
// key first. Stable: rows whose keys are equal keep the order they came in.
// Each field sorts by its kind: numbers and decimals by value (decimals
// exactly, -0 equal to 0), dates and times in time order, texts by the
// collator. A null is below every value and an empty text below every other
// text, so nulls come first ascending and last descending. Needs a few bytes a
// row besides the index while it works.
void SortRows(const TRecordStore& store, const std::vector<TField>& fields, const std::vector<TSortKey>& keys,
              TRowIndex& rows, const QCollator& collator, TQueryProgress* progress = nullptr,
              TSortStatistics* statistics = nullptr);
