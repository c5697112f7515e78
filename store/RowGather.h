#pragma once

#include "store/RecordStore.h"

#include <cstdint>
#include <vector>

// What a gather did, for tests that must see it run.
struct TGatherStatistics
{
    std::uint64_t Blocks = 0;     // blocks of rows fetched
    std::uint64_t Cells = 0;      // cells fetched
    std::uint64_t Prefetched = 0; // values asked for ahead of rows in an order of their own
};

// The cells of some columns for rows in an order of their own (a sort's or a
// filter's) or as stored, fetched a block of rows at a time and, within it, a
// column at a time: first every place among the held values, then a prefetch
// of every value, then the values (and a prefetch of each text's bytes). Row
// by row across all the columns, each cell waited for its own cache miss; a
// column's block asks for all of them at once. The writers read cells only
// through it, so that every form writes a view as fast as the stored order.
class TRowGather
{
public:
    static constexpr std::size_t Block = 256;
    enum class TCell : std::uint8_t { Null, Empty, Held };
    struct TColumnSource
    {
        TColumnView View;
        TStoredForm Form;
    };

    // `rows` (row numbers of the store, `count` of them) stay as given; null:
    // the first `count` rows as stored.
    TRowGather(std::vector<TColumnSource> columns, const std::uint32_t* rows, std::size_t count,
               TGatherStatistics* statistics = nullptr);

    std::size_t Count() const { return FCount; }
    // Fetches the rows from `first` on, `most` at the most (up to Block);
    // returns how many it fetched.
    std::size_t Fetch(std::size_t first, std::size_t most = Block);

    // Row i of the block fetched last.
    TCell Cell(std::size_t column, std::size_t i) const { return FColumns[column].Cells[i]; }
    // A held value of a fixed-size form.
    const TStored& Stored(std::size_t column, std::size_t i) const { return FColumns[column].Stored[i]; }
    // A held text.
    QByteArrayView Text(std::size_t column, std::size_t i) const { return FColumns[column].Texts[i]; }

private:
    struct TColumn
    {
        TColumnSource Source;
        std::vector<std::uint32_t> Places;
        std::vector<TCell> Cells;
        std::vector<TStored> Stored;
        std::vector<QByteArrayView> Texts;
    };
    void PlacesInOrder(TColumn& column, std::size_t first, std::size_t count) const;

    std::vector<TColumn> FColumns;
    const std::uint32_t* FRows;
    std::size_t FCount;
    TGatherStatistics* FStatistics;
};
