#include "formats/CsvReader.h"

#include <new>

namespace {

int NoSpace(unsigned char)
{
    return 0;
}

} // namespace

TCsvParser::TCsvParser(std::uint64_t firstLine, TRealloc realloc)
{
    FLines.Line = firstLine;
    if (csv_init(&FParser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0)
        throw std::bad_alloc();
    // Without it libcsv trims blanks around unquoted fields, which a value keeps here.
    csv_set_space_func(&FParser, NoSpace);
    if (realloc)
        csv_set_realloc_func(&FParser, realloc);
}

bool TCsvParser::OutOfMemory() const
{
    const int error = csv_error(const_cast<csv_parser*>(&FParser));
    return error == CSV_ENOMEM || error == CSV_ETOOBIG;
}

TCsvParser::~TCsvParser()
{
    csv_free(&FParser);
}

std::uint64_t TCsvParser::LineEnds(const char* data, std::size_t size)
{
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r')
            ++count;
        else if (data[i] == '\n' && !(i > 0 && data[i - 1] == '\r'))
            ++count;
    }
    return count;
}
