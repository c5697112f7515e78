#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The place of a set bit among the set bits of `held`, `ranks` counting those
// before each 64: a load and a popcount. The columns' bits (TRankedBits) and
// their views (TColumnView) both rank by it.
inline std::size_t RankOf(const std::uint64_t* held, const std::uint32_t* ranks, std::size_t row)
{
    return ranks[row / 64] +
           static_cast<std::size_t>(std::popcount(held[row / 64] & ((std::uint64_t(1) << (row % 64)) - 1)));
}
