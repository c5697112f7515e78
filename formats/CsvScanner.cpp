/*
 * Finds the structure of CSV text 64 bytes at a time and keeps the buffers for fields that cannot
 * be handed over in place. A kernel turns each block into bit masks of its quotes, delimiters, CRs
 * and LFs, and Classify makes field ends, line ends and the carry for the next block from them.
 * The constructor picks the kernel once; when it is null, Parse reads byte by byte, as it does for
 * a block the kernel refuses. Carry reports a buffer that cannot grow by returning false, Quoted
 * by throwing TOutOfMemory, which Parse and Finish catch.
 */
#include "formats/CsvScanner.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CsvScan {
namespace {

// The structure of a block from its byte masks, and the carry to the next;
// false, with the carry untouched, when its quoting is not well-formed.
// `inside` is the prefix XOR of the quotes: bit i set when an odd number of
// quotes stand at or before byte i.
[[gnu::always_inline]] inline bool Classify(std::uint64_t quotes, std::uint64_t delimiters, std::uint64_t crs,
                                            std::uint64_t lfs, std::uint64_t inside, TCarry& carry,
                                            TBlock& out)
{
    // All ones flip every bit, so a block that starts inside quotes has its parity reversed.
    inside ^= carry.InQuotes;
    // In "a""b", the quotes are bits 0, 2, 3 and 5: 0 and 3 open, 2 and 5 close. Bit 3 passes the
    // check below because it directly follows the close at bit 2, and the comma at bit 6 because
    // it follows the close at bit 5.
    const std::uint64_t opening = quotes & inside;
    const std::uint64_t closing = quotes & ~inside;
    const std::uint64_t ends = (delimiters | crs | lfs) & ~inside;
    const std::uint64_t fieldStarts = (ends << 1) | std::uint64_t(carry.FieldStart);
    const std::uint64_t afterClose = (closing << 1) | std::uint64_t(carry.AfterClose);
    // A quote opens only at a field's start or doubles one just closed; a
    // closing quote is followed by a field's end or the quote that doubles it.
    if (((opening & ~(fieldStarts | afterClose)) | (afterClose & ~(ends | quotes))) != 0)
        return false;
    out.Ends = ends;
    // A CR LF counts once: with a CR at bit 3, the LF at bit 4 is masked out. AfterCR does the
    // same for a pair split between two blocks.
    out.Lines = crs | (lfs & ~((crs << 1) | std::uint64_t(carry.AfterCR)));
    // The arithmetic shift spreads the top bit over the whole word: all ones when the block ends
    // inside quotes, else 0.
    carry.InQuotes = std::uint64_t(std::int64_t(inside) >> 63);
    carry.FieldStart = ends >> 63;
    carry.AfterClose = closing >> 63;
    carry.AfterCR = crs >> 63;
    return true;
}

#if defined(__x86_64__)

// Each step doubles the distance a bit has reached, so six steps cover 64 bits. Quotes at bits 2
// and 5 give bits 2, 3 and 4: the opening quote and the text, without the closing quote.
std::uint64_t PrefixXor(std::uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

std::size_t Sse2(const char* data, std::size_t blocks, char delimiter, TCarry& carry, TBlock* out)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i delim = _mm_set1_epi8(delimiter);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (std::size_t b = 0; b < blocks; ++b, data += 64) {
        std::uint64_t q = 0, d = 0, r = 0, l = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
            const int shift = 16 * part;
            q |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)))) << shift;
            d |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, delim)))) << shift;
            r |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))) << shift;
            l |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << shift;
        }
        // A refused block leaves the carry as it stood after block b - 1, so the caller can go on
        // from exactly there.
        if (!Classify(q, d, r, l, PrefixXor(q), carry, out[b]))
            return b;
    }
    return blocks;
}

// The cast to unsigned matters: a match in byte 31 makes the int negative, and sign extension
// would then set the upper 32 bits, which belong to the block's other half.
[[gnu::target("avx2,pclmul")]] std::uint64_t Mask(__m256i bytes, __m256i of)
{
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, of)));
}

[[gnu::target("avx2,pclmul")]] std::size_t Avx2(const char* data, std::size_t blocks, char delimiter,
                                                TCarry& carry, TBlock* out)
{
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i delim = _mm256_set1_epi8(delimiter);
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m128i ones = _mm_set1_epi8(-1);
    for (std::size_t b = 0; b < blocks; ++b, data += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
        const std::uint64_t q = Mask(low, quote) | Mask(high, quote) << 32;
        const std::uint64_t d = Mask(low, delim) | Mask(high, delim) << 32;
        const std::uint64_t r = Mask(low, cr) | Mask(high, cr) << 32;
        const std::uint64_t l = Mask(low, lf) | Mask(high, lf) << 32;
        // Multiplying by all ones without carries XORs each bit into every bit above it.
        const std::uint64_t inside = std::uint64_t(
            _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(std::int64_t(q)), ones, 0)));
        if (!Classify(q, d, r, l, inside, carry, out[b]))
            return b;
    }
    return blocks;
}

// Must hold before Avx2 is called, since that function is compiled for both instruction sets. The
// processor is asked once and the answer kept.
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
    return has;
}

#endif

} // namespace

// Null for the engines without a kernel, and for Avx2 on a processor that lacks it. Fastest is
// resolved first, so the tests below see a concrete engine.
TKernel Kernel(TCsvEngine engine)
{
    if (engine == TCsvEngine::Fastest)
        engine = FastestCsvEngine();
#if defined(__x86_64__)
    if (engine == TCsvEngine::Avx2 && HasAvx2())
        return Avx2;
    if (engine == TCsvEngine::Sse2)
        return Sse2;
#endif
    return nullptr;
}

} // namespace CsvScan

bool CsvEngineRuns(TCsvEngine engine)
{
    switch (engine) {
    case TCsvEngine::Avx2:
    case TCsvEngine::Sse2:
        return CsvScan::Kernel(engine) != nullptr;
    case TCsvEngine::Fastest:
    case TCsvEngine::Scalar:
    case TCsvEngine::Libcsv:
        break;
    }
    return true;
}

// Sse2 needs no check, being part of every x86-64 processor.
TCsvEngine FastestCsvEngine()
{
#if defined(__x86_64__)
    return CsvScan::HasAvx2() ? TCsvEngine::Avx2 : TCsvEngine::Sse2;
#else
    return TCsvEngine::Scalar;
#endif
}

const char* CsvEngineName(TCsvEngine engine)
{
    switch (engine) {
    case TCsvEngine::Fastest:
        // Recurses only once, because FastestCsvEngine never returns Fastest.
        return CsvEngineName(FastestCsvEngine());
    case TCsvEngine::Avx2:
        return "avx2";
    case TCsvEngine::Sse2:
        return "sse2";
    case TCsvEngine::Scalar:
        return "scalar";
    case TCsvEngine::Libcsv:
        return "libcsv";
    }
    return "";
}

TCsvScanner::TCsvScanner(std::uint64_t firstLine, TCsvEngine engine, TRealloc realloc)
    : FKernel(CsvScan::Kernel(engine)), FRealloc(realloc ? realloc : std::realloc), FLine(firstLine)
{
}

TCsvScanner::~TCsvScanner()
{
    // Both buffers are released with the C library's free, so a realloc passed to the constructor
    // must return memory that free accepts. A buffer never grown is null, which free ignores.
    std::free(FCarry);
    std::free(FUnquoted);
}

// On failure the buffer and its capacity stay as they were, so the old bytes remain valid and
// owned.
bool TCsvScanner::Reserve(char*& buffer, std::size_t& capacity, std::size_t size)
{
    if (size <= capacity)
        return true;
    // Doubling keeps repeated appends cheap: from 256, a need of 257 gives 512, while a need of
    // 1000 gives 1000.
    const std::size_t grown = std::max({size, capacity * 2, std::size_t(256)});
    void* more = FRealloc(buffer, grown);
    if (!more)
        return false;
    buffer = static_cast<char*>(more);
    capacity = grown;
    return true;
}

bool TCsvScanner::Carry(const char* bytes, std::size_t size)
{
    // Nothing to append must not reach memcpy, as FCarry may still be null.
    if (size == 0)
        return true;
    // The first test keeps the sum passed to Reserve from wrapping round.
    if (size > SIZE_MAX - FCarrySize || !Reserve(FCarry, FCarryCapacity, FCarrySize + size))
        return false;
    std::memcpy(FCarry + FCarrySize, bytes, size);
    FCarrySize += size;
    return true;
}

// Needs a field that begins with its opening quote and ends with its closing one, so size is at
// least 2. Without doubled quotes the cell points into the given bytes; otherwise into FUnquoted,
// which the next such field overwrites. An empty pair of quotes gives an empty text, not a null.
TCsvCell TCsvScanner::Quoted(const char* bytes, std::size_t size)
{
    const char* from = bytes + 1;
    const std::size_t length = size - 2;
    const char* quote = static_cast<const char*>(std::memchr(from, '"', length));
    if (!quote)
        return {from, length, false};
    // The inner length is always enough, as undoubling only shortens the text.
    if (!Reserve(FUnquoted, FUnquotedCapacity, length))
        throw TOutOfMemory();
    const char* end = from + length;
    char* to = FUnquoted;
    while (quote) {
        // The run includes the first quote of the pair, and the second is skipped. For "a""b" the
        // loop copies a and one quote, then the memcpy after it adds b: 3 bytes from an inner
        // length of 4.
        const std::size_t run = std::size_t(quote - from) + 1;
        std::memcpy(to, from, run);
        to += run;
        from = quote + 1;
        // Inside quotes a quote is doubled.
        ++from;
        quote = static_cast<const char*>(std::memchr(from, '"', std::size_t(end - from)));
    }
    std::memcpy(to, from, std::size_t(end - from));
    to += end - from;
    return {FUnquoted, std::size_t(to - FUnquoted), false};
}
