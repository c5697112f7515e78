#pragma once

#include "query/Progress.h"
#include "store/Field.h"

#include <QString>

#include <optional>
#include <vector>

class TRecordStore;

// What to look for: a text in the cells' canonical texts (the grid's).
struct TFindRequest
{
    QString Text;
    int Column = -1; // a field, or -1 for all
    bool MatchCase = false;
    bool WholeValue = false;
    bool Backward = false;
};

// A cell found: Row is a place in the shown rows, not a row number.
struct TFoundCell
{
    int Row = 0;
    int Column = 0;
    bool Wrapped = false; // the search went past the last (first) cell and on from the other end
};

// The next (or previous) matching cell after (before) the cell at (row,
// column) of the shown rows, going along each row and then to the next; past
// the end it wraps round, and the starting cell itself comes last. Row -1
// starts before the first row and row shown.size() after the last. An empty
// text matches nothing; a null matches nothing.
std::optional<TFoundCell> FindCell(const TRecordStore& store, const std::vector<TField>& fields,
                                   const TRowIndex& shown, int row, int column, const TFindRequest& request,
                                   TQueryProgress* progress = nullptr);
