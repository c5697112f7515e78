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

// What HeldPlaces gives a row whose bit is clear.
inline constexpr std::uint32_t NotHeld = 0xFFFFFFFFu;

// For each of `count` rows (numbers of the bits), its place among the set
// bits, or NotHeld: what a sort or a writer asks of a column for rows in an
// order of its own, a block at a time. The package is built for the oldest
// x86-64, whose popcount is a library call; where the processor has the
// instruction, a copy compiled for it is chosen when the program starts.
void HeldPlaces(const std::uint64_t* held, const std::uint32_t* ranks, const std::uint32_t* rows, std::size_t count,
                std::uint32_t* places);

namespace RankCode {
// Whether HeldPlaces runs the copy that uses the popcount instruction.
bool Hardware();
// Each copy, for tests that hold the two to the same answers.
void PlacesPlain(const std::uint64_t* held, const std::uint32_t* ranks, const std::uint32_t* rows,
                 std::size_t count, std::uint32_t* places);
void PlacesHardware(const std::uint64_t* held, const std::uint32_t* ranks, const std::uint32_t* rows,
                    std::size_t count, std::uint32_t* places);
// Whether this processor has the instruction (the hardware copy may run).
bool ProcessorHasPopcount();
} // namespace RankCode
