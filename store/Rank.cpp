/*
 * Turns row numbers into places among the set bits of a bitmap, a block at a time. One loop is
 * inlined into two functions, of which the second is compiled with popcnt enabled on x86. The
 * first call asks the processor which to use and keeps the answer as a function pointer, and
 * HeldPlaces goes through it from then on. Both give the same places, so the choice affects speed
 * alone.
 */
#include "store/Rank.h"

namespace {

// Branch-free: a clear bit's place is masked to NotHeld.
[[gnu::always_inline]] inline void Places(const std::uint64_t* held, const std::uint32_t* ranks,
                                          const std::uint32_t* rows, std::size_t count, std::uint32_t* places)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t row = rows[i];
        const std::uint64_t word = held[row / 64];
        // Row 70 keeps bits 0 to 5 of word 1: with ranks[1] = 40 and three of them set, its place
        // is 43.
        const std::uint64_t below = word & ((std::uint64_t(1) << (row % 64)) - 1);
        const auto place = static_cast<std::uint32_t>(ranks[row / 64] + std::popcount(below));
        // A set bit gives 1 - 1 = 0, which leaves the place alone; a clear one wraps 0 - 1 to all
        // ones.
        const std::uint32_t clear = static_cast<std::uint32_t>((word >> (row % 64)) & 1U) - 1U;
        places[i] = place | clear;
    }
}

using TPlaces = void (*)(const std::uint64_t*, const std::uint32_t*, const std::uint32_t*, std::size_t,
                         std::uint32_t*);

bool HasPopcount()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

// Chosen at the first call, whenever that is.
TPlaces Chosen()
{
    static const TPlaces chosen = HasPopcount() ? RankCode::PlacesHardware : RankCode::PlacesPlain;
    return chosen;
}

} // namespace

void HeldPlaces(const std::uint64_t* held, const std::uint32_t* ranks, const std::uint32_t* rows, std::size_t count,
                std::uint32_t* places)
{
    Chosen()(held, ranks, rows, count, places);
}

namespace RankCode {

bool Hardware()
{
    return Chosen() == PlacesHardware;
}

bool ProcessorHasPopcount()
{
    return HasPopcount();
}

void PlacesPlain(const std::uint64_t* held, const std::uint32_t* ranks, const std::uint32_t* rows, std::size_t count,
                 std::uint32_t* places)
{
    Places(held, ranks, rows, count, places);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("popcnt")]]
#endif
void PlacesHardware(const std::uint64_t* held, const std::uint32_t* ranks, const std::uint32_t* rows,
                    std::size_t count, std::uint32_t* places)
{
    Places(held, ranks, rows, count, places);
}

} // namespace RankCode
