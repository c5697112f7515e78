/*
 * Reads column cells in blocks into buffers that the accessors then index. Fetch turns rows into
 * places among a column's held values, through the given row numbers or by counting along, then
 * copies fixed-size values and takes views of texts. The next Fetch overwrites the same buffers,
 * so a block must be used before it.
 */
#include "store/RowGather.h"

#include "store/Rank.h"

#include <algorithm>

TRowGather::TRowGather(std::vector<TColumnSource> columns, const std::uint32_t* rows, std::size_t count,
                       TGatherStatistics* statistics)
    : FRows(rows), FCount(count), FStatistics(statistics)
{
    for (const TColumnSource& source : columns) {
        TColumn column{source, std::vector<std::uint32_t>(Block), std::vector<TCell>(Block), {}, {}};
        // Only the buffer matching the form gets room; the other stays empty and must not be
        // indexed.
        if (source.Form == TStoredForm::Text)
            column.Texts.resize(Block);
        else
            column.Stored.resize(Block);
        FColumns.push_back(std::move(column));
    }
}

// Stored rows come in order: places count along from the first row's.
void TRowGather::PlacesInOrder(TColumn& column, std::size_t first, std::size_t count) const
{
    const TColumnView& view = column.Source.View;
    // Null rows take no place: if the first row's rank is 200, then held, null, held give 200,
    // NotHeld, 201.
    std::uint32_t next = static_cast<std::uint32_t>(view.Rank(first));
    for (std::size_t i = 0; i < count; ++i) {
        const bool held = view.Holds(first + i);
        column.Places[i] = held ? next : NotHeld;
        next += held;
    }
}

std::size_t TRowGather::Fetch(std::size_t first, std::size_t most)
{
    // `first` must not exceed FCount, or the unsigned subtraction wraps. With 600 rows, steps of
    // Block fetch 256, 256 and 88, then 0 at 600.
    const std::size_t count = std::min({Block, most, FCount - first});
    for (TColumn& column : FColumns) {
        const TColumnView& view = column.Source.View;
        if (FRows)
            HeldPlaces(view.Held, view.Ranks, FRows + first, count, column.Places.data());
        else
            PlacesInOrder(column, first, count);
    }
    // Rows of an order of their own fall anywhere in a column: every value of
    // the block is asked for before the first is read.
    if (FRows) {
        for (const TColumn& column : FColumns)
            for (std::size_t i = 0; i < count; ++i)
                if (column.Places[i] != NotHeld)
                    column.Source.View.Prefetch(column.Places[i]);
        if (FStatistics)
            FStatistics->Prefetched += count * FColumns.size();
    }
    for (TColumn& column : FColumns) {
        const TColumnView& view = column.Source.View;
        const TStoredForm form = column.Source.Form;
        const bool text = form == TStoredForm::Text;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t place = column.Places[i];
            if (place == NotHeld) {
                // The Empty bits go by the store's row number, not by place, as an empty text has
                // no place.
                const std::size_t row = FRows ? FRows[first + i] : first + i;
                column.Cells[i] = text && view.Empty && TColumnView::Bit(view.Empty, row) ? TCell::Empty : TCell::Null;
                // Texts or Stored keeps an earlier block's value here, so readers must look at
                // Cell first.
                continue;
            }
            column.Cells[i] = TCell::Held;
            if (text) {
                column.Texts[i] = view.TextAt(place);
                // The view is known only now, so its bytes are asked for here, ahead of the
                // caller's reading.
                if (FRows)
                    __builtin_prefetch(column.Texts[i].data());
            } else {
                column.Stored[i] = view.StoredAt(place);
            }
        }
    }
    if (FStatistics) {
        ++FStatistics->Blocks;
        FStatistics->Cells += count * FColumns.size();
    }
    return count;
}
