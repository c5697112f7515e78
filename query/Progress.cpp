#include "query/Progress.h"

#include <algorithm>
#include <bit>
#include <numeric>

TRowIndex AllRows(int count)
{
    TRowIndex rows(static_cast<std::size_t>(count));
    std::iota(rows.begin(), rows.end(), 0U);
    return rows;
}

EQueryCancelled::EQueryCancelled() : Exception(QStringLiteral("Cancelled")) {}

std::uint64_t TQueryProgress::RoundedMask(std::uint32_t every)
{
    // A power of two, so that the check in a row loop is a mask.
    return std::bit_ceil(std::max<std::uint32_t>(every, 1)) - 1;
}

void TQueryProgress::Report(std::uint64_t done)
{
    if (!FCallback(std::min(done, FTotal), FTotal))
        throw EQueryCancelled();
}
