#pragma once

#include "formats/CsvEngine.h"
#include "formats/CsvReader.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CsvScan {

// What a vector kernel carries from one 64-byte block to the next.
struct TCarry
{
    std::uint64_t InQuotes = 0; // all ones: the block starts inside a quoted field
    bool FieldStart = false;    // the block's first byte starts a field
    bool AfterClose = false;    // the byte before was a quote that left a quoted field
    bool AfterCR = false;       // the byte before was a CR
};

// One 64-byte block's structure, bit i for byte i.
struct TBlock
{
    std::uint64_t Ends = 0;  // delimiters and line ends outside quotes: a field ends there
    std::uint64_t Lines = 0; // bytes that end a line: a CR, a LF not after a CR (quoted or not)
};

// Set bits, by arithmetic: the package's baseline processor has no popcount
// instruction, and std::popcount would call a library function.
[[gnu::always_inline]] inline std::uint64_t Ones(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (bits * 0x0101010101010101ULL) >> 56;
}

// Finds the structure of up to `blocks` 64-byte blocks, each into `out`,
// carrying from block to block. Stops before the first block whose quoting is
// not well-formed RFC 4180 (a quote that neither opens a field nor closes or
// doubles inside a quoted one), which the byte-wise path then reads; returns
// how many blocks it did.
using TKernel = std::size_t (*)(const char* data, std::size_t blocks, char delimiter, TCarry& carry,
                                TBlock* out);
TKernel Kernel(TCsvEngine engine);

} // namespace CsvScan

// RFC 4180 records as TCsvParser (libcsv) reads them, byte for byte the same
// fields, record lines, verdicts and stop lines, found 64 bytes at a time by
// a vector kernel where the quoting is well-formed, a byte at a time where it
// is not and at the end of the bytes. A field's bytes are handed over in
// place; only a field cut by the end of a Parse call, or one with doubled
// quotes, is copied. The interface is TCsvParser's.
class TCsvScanner
{
public:
    using TRealloc = TCsvParser::TRealloc;
    // `realloc` grows the buffer of a field cut between two Parse calls (the
    // C library's when null; a test gives one that fails).
    explicit TCsvScanner(std::uint64_t firstLine = 1, TCsvEngine engine = TCsvEngine::Fastest,
                         TRealloc realloc = nullptr);
    ~TCsvScanner();
    TCsvScanner(const TCsvScanner&) = delete;
    TCsvScanner& operator=(const TCsvScanner&) = delete;

    // ',' unless set; before the first byte. Never a quote or a line end.
    void SetDelimiter(char delimiter) { FDelimiter = delimiter; }
    // A quote inside an unquoted field is a character of it, not an error;
    // text after a closing quote stays one. Before the first byte.
    void SetLenientQuotes(bool lenient) { FLenient = lenient; }
    // The delimiter, the quotes' leniency and the wording of the dialect; before the first byte.
    void SetDialect(const TCsvDialect& dialect, char delimiter)
    {
        SetDelimiter(delimiter);
        SetLenientQuotes(dialect.LenientQuotes);
        FNameOptions = dialect.NameOptions;
    }

    template <typename TSink> bool Parse(const char* data, std::size_t size, TSink& sink);
    template <typename TSink> bool Finish(TSink& sink);
    bool OutOfMemory() const { return FOutOfMemory; }
    // After Parse returned false, not for want of memory: which quote was wrong.
    enum class TStop : std::uint8_t { None, QuoteInUnquoted, AfterClosingQuote };
    TStop StoppedAt() const { return FStopAt; }
    QString Malformed() const
    {
        return MalformedQuoting(FStopAt == TStop::QuoteInUnquoted     ? TQuotingFault::QuoteInUnquoted
                                : FStopAt == TStop::AfterClosingQuote ? TQuotingFault::AfterClosingQuote
                                                                      : TQuotingFault::Either,
                                FNameOptions);
    }

    std::uint64_t Line() const { return FLine; }
    std::uint64_t StopLine() const { return FRowBegun ? FRecordLine : FLine; }
    std::uint64_t RecordEnds() const { return FEnds; }
    // Bytes the vector kernel found the structure of: 0 means every byte went
    // the byte-wise way, which a test of the fast path reads.
    std::uint64_t VectorBytes() const { return FVectorBytes; }

private:
    enum class TQuote : std::uint8_t
    {
        None,  // the field is unquoted, or not begun
        In,    // inside a quoted field
        After, // a quote inside a quoted field: it closes, or doubles when a quote follows
    };
    // Blocks found by one kernel call before their fields are handed over:
    // 16 KiB, which stays in the cache between the two passes.
    static constexpr std::size_t Batch = 256;

    CsvScan::TCarry CarryAt(const char* data, std::size_t at) const
    {
        CsvScan::TCarry carry;
        carry.InQuotes = FQuote == TQuote::In ? ~std::uint64_t(0) : 0;
        carry.AfterClose = FQuote == TQuote::After;
        carry.FieldStart = FQuote == TQuote::None && FStart == at && !FCarried;
        carry.AfterCR = at > 0 ? data[at - 1] == '\r' : FAfterCR;
        return carry;
    }

    // The fields ending in one block found by the kernel.
    template <typename TSink>
    [[gnu::always_inline]] void Walk(const char* data, std::size_t at, const CsvScan::TBlock& block,
                                     TSink& sink)
    {
        std::uint64_t ends = block.Ends;
        while (ends != 0) {
            const std::size_t end = at + std::size_t(std::countr_zero(ends));
            ends &= ends - 1;
            const bool lineEnd = data[end] != FDelimiter;
            if (!FRowBegun) {
                if (end == FStart && lineEnd) {
                    // A line with nothing on it, or the LF of a CR LF.
                    ++FEnds;
                    FStart = end + 1;
                    continue;
                }
                BeginRecord(LineIn(block, at, FStart));
            }
            EndField(data, end, sink);
            FStart = end + 1;
            if (lineEnd) {
                ++FEnds;
                FRowBegun = false;
                sink.EndRecord(FRecordLine);
            }
        }
        const std::size_t next = at + 64;
        if (FStart < next && !FRowBegun)
            BeginRecord(LineIn(block, at, FStart));
        if (block.Lines != 0)
            FLine += CsvScan::Ones(block.Lines);
    }

    // The line of byte `byte` of the block at `at`.
    std::uint64_t LineIn(const CsvScan::TBlock& block, std::size_t at, std::size_t byte) const
    {
        const std::size_t bit = byte - at;
        return FLine + CsvScan::Ones(block.Lines & ((std::uint64_t(1) << bit) - 1));
    }

    void BeginRecord(std::uint64_t line)
    {
        FRowBegun = true;
        FRecordLine = line;
    }

    // Hands over the field from FStart (or the bytes carried) to `end`.
    template <typename TSink>
    [[gnu::always_inline]] void EndField(const char* data, std::size_t end, TSink& sink)
    {
        TCsvCell cell;
        const char* bytes = data + FStart;
        std::size_t size = end - FStart;
        if (FCarried) [[unlikely]] {
            if (!Carry(bytes, size))
                throw TOutOfMemory();
            bytes = FCarry;
            size = FCarrySize;
            FCarried = false;
            FCarrySize = 0;
        }
        FQuote = TQuote::None;
        if (size == 0)
            cell.Null = true;
        else if (*bytes != '"') [[likely]]
            cell = {bytes, size, false};
        else
            cell = Quoted(bytes, size);
        sink.Field(cell);
    }

    // A quoted field's value: the bytes between its quotes, a doubled quote made one.
    TCsvCell Quoted(const char* bytes, std::size_t size);

    // The byte-wise path from `from` to `to`; false at malformed quoting.
    template <typename TSink> bool Bytes(const char* data, std::size_t from, std::size_t to, TSink& sink);

    // Appends to the carried field; false when the buffer cannot grow.
    bool Carry(const char* bytes, std::size_t size);
    bool Reserve(char*& buffer, std::size_t& capacity, std::size_t size);

    struct TOutOfMemory
    {
    };

    CsvScan::TKernel FKernel;
    TRealloc FRealloc;
    char FDelimiter = ',';
    bool FLenient = false;
    bool FNameOptions = false;
    bool FFailed = false;
    bool FOutOfMemory = false;
    TStop FStopAt = TStop::None;

    TQuote FQuote = TQuote::None;
    bool FRowBegun = false; // the current record has begun: FRecordLine holds its line
    bool FCarried = false;  // the current field began in an earlier call: its bytes so far are in FCarry
    bool FAfterCR = false;  // the last byte of the earlier calls was a CR
    std::size_t FStart = 0; // where the current field begins in this call's bytes
    std::uint64_t FLine = 1;
    std::uint64_t FRecordLine = 0;
    std::uint64_t FEnds = 0;
    std::uint64_t FVectorBytes = 0;

    char* FCarry = nullptr;
    std::size_t FCarrySize = 0;
    std::size_t FCarryCapacity = 0;
    char* FUnquoted = nullptr;
    std::size_t FUnquotedCapacity = 0;

    std::array<CsvScan::TBlock, Batch> FBlocks;
};

template <typename TSink> bool TCsvScanner::Parse(const char* data, std::size_t size, TSink& sink)
{
    if (FFailed)
        return false;
    try {
        std::size_t at = 0;
        while (at < size) {
            const std::size_t blocks = std::min((size - at) / 64, Batch);
            if (FKernel && blocks > 0) {
                CsvScan::TCarry carry = CarryAt(data, at);
                const std::size_t done = FKernel(data + at, blocks, FDelimiter, carry, FBlocks.data());
                for (std::size_t b = 0; b < done; ++b, at += 64)
                    Walk(data, at, FBlocks[b], sink);
                FVectorBytes += done * 64;
                if (done > 0) {
                    FQuote = carry.InQuotes ? TQuote::In : carry.AfterClose ? TQuote::After : TQuote::None;
                    FAfterCR = carry.AfterCR;
                }
                if (done == blocks)
                    continue;
                // A block the kernel left: a byte at a time, then back to the kernel.
                if (!Bytes(data, at, at + 64, sink)) {
                    FFailed = true;
                    return false;
                }
                at += 64;
            } else {
                if (!Bytes(data, at, size, sink)) {
                    FFailed = true;
                    return false;
                }
                at = size;
            }
        }
        // The field the bytes end in goes on in the next call.
        if (FStart < size || FCarried) {
            if (!Carry(data + FStart, size - FStart))
                throw TOutOfMemory();
            FCarried = true;
        }
        FStart = 0;
        if (size > 0)
            FAfterCR = data[size - 1] == '\r';
        return true;
    } catch (const TOutOfMemory&) {
        FFailed = FOutOfMemory = true;
        return false;
    }
}

template <typename TSink>
bool TCsvScanner::Bytes(const char* data, std::size_t from, std::size_t to, TSink& sink)
{
    bool afterCR = from > 0 ? data[from - 1] == '\r' : FAfterCR;
    for (std::size_t i = from; i < to; ++i) {
        const char c = data[i];
        switch (FQuote) {
        case TQuote::In:
            if (c == '"')
                FQuote = TQuote::After;
            break;
        case TQuote::After:
            if (c == '"') {
                FQuote = TQuote::In;
            } else if (c == FDelimiter || c == '\r' || c == '\n') {
                EndField(data, i, sink);
                FStart = i + 1;
                if (c != FDelimiter) {
                    ++FEnds;
                    FRowBegun = false;
                    sink.EndRecord(FRecordLine);
                }
            } else {
                FStopAt = TStop::AfterClosingQuote;
                return false;
            }
            break;
        case TQuote::None: {
            const bool empty = i == FStart && !FCarried;
            if (c == FDelimiter || c == '\r' || c == '\n') {
                const bool lineEnd = c != FDelimiter;
                if (!FRowBegun) {
                    if (lineEnd) {
                        ++FEnds;
                        FStart = i + 1;
                        break;
                    }
                    BeginRecord(FLine);
                }
                EndField(data, i, sink);
                FStart = i + 1;
                if (lineEnd) {
                    ++FEnds;
                    FRowBegun = false;
                    sink.EndRecord(FRecordLine);
                }
            } else {
                if (!FRowBegun)
                    BeginRecord(FLine);
                if (c == '"') {
                    if (empty) {
                        FQuote = TQuote::In;
                    } else if (!FLenient) {
                        FStopAt = TStop::QuoteInUnquoted;
                        return false;
                    }
                }
            }
            break;
        }
        }
        if (c == '\r')
            ++FLine;
        else if (c == '\n' && !afterCR)
            ++FLine;
        afterCR = c == '\r';
    }
    return true;
}

template <typename TSink> bool TCsvScanner::Finish(TSink& sink)
{
    if (FFailed)
        return false;
    if (FQuote == TQuote::In)
        return false;
    if (FRowBegun) {
        try {
            // Every byte of the field was carried.
            static constexpr char none = 0;
            EndField(&none, 0, sink);
        } catch (const TOutOfMemory&) {
            FFailed = FOutOfMemory = true;
            return false;
        }
        FRowBegun = false;
        ++FEnds; // as libcsv counts the end of the bytes
        sink.EndRecord(FRecordLine);
    }
    return true;
}
