#include "cli/CsvReader.h"

#include <new>

namespace {

int NoSpace(unsigned char)
{
    return 0;
}

// Whether any of 8 bytes is below 14 (CR is 13, LF 10): exact as a yes or no.
bool AnyBelow14(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    return ((word - ones * 14) & ~word & (ones * 0x80)) != 0;
}

std::uint64_t Load8(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

} // namespace

TCsvParser::TCsvParser()
{
    if (csv_init(&FParser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0)
        throw std::bad_alloc();
    // Without it libcsv trims blanks around unquoted fields, which a value keeps here.
    csv_set_space_func(&FParser, NoSpace);
}

TCsvParser::~TCsvParser()
{
    csv_free(&FParser);
}

int TCsvParser::LineEnds(const char* data, std::size_t size)
{
    // Nearly every field has no byte below 14: a word-wise look settles that
    // before any byte is counted.
    bool maybe = false;
    if (size >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= size && !maybe; i += 8)
            maybe = AnyBelow14(Load8(data + i));
        maybe = maybe || AnyBelow14(Load8(data + size - 8));
    } else {
        for (std::size_t i = 0; i < size; ++i)
            maybe |= static_cast<unsigned char>(data[i]) < 14;
    }
    if (!maybe)
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r')
            ++count;
        else if (data[i] == '\n' && !(i > 0 && data[i - 1] == '\r'))
            ++count;
    }
    return count;
}
