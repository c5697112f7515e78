#pragma once

#include "core/Errors.h"

#include <cstdint>
#include <functional>
#include <vector>

// Row numbers of a store in the order to show them, 4 bytes a row.
using TRowIndex = std::vector<std::uint32_t>;

// The rows 0 .. count-1 in their stored order.
TRowIndex AllRows(int count);

// Long work was given up because its caller asked.
class EQueryCancelled : public Exception
{
public:
    EQueryCancelled();
};

// Long work reports how far it is and asks whether to go on: every `every`
// rows the callback gets the work done and the whole (both in rows; one pass
// of a sort counts its rows again) and returns false to stop, which raises
// EQueryCancelled.
class TQueryProgress
{
public:
    using TCallback = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    TQueryProgress() = default;
    explicit TQueryProgress(TCallback callback, std::uint32_t every = 1U << 16)
        : FCallback(std::move(callback)), FMask(RoundedMask(every))
    {
    }

    void SetTotal(std::uint64_t total) { FTotal = total; }
    std::uint64_t Total() const { return FTotal; }
    // Cheap enough to call for every row of a loop.
    void Row(std::uint64_t i)
    {
        if ((i & FMask) == 0 && FCallback)
            Report(FDone + i);
    }
    // A part of the work is finished.
    void Advance(std::uint64_t rows)
    {
        FDone += rows;
        if (FCallback)
            Report(FDone);
    }

private:
    static std::uint64_t RoundedMask(std::uint32_t every);
    void Report(std::uint64_t done);

    TCallback FCallback;
    std::uint64_t FMask = 0;
    std::uint64_t FDone = 0;
    std::uint64_t FTotal = 0;
};
