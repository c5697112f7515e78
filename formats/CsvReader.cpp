#include "formats/CsvReader.h"

#include <new>

namespace {

int NoSpace(unsigned char)
{
    return 0;
}

// libcsv's parser states (its csv_parser::pstate), which its header does not name.
constexpr int FieldBegun = 2;
constexpr int FieldMightHaveEnded = 3;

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

QString MalformedQuoting(TQuotingFault fault, bool nameOptions)
{
    switch (fault) {
    case TQuotingFault::QuoteInUnquoted:
        return QStringLiteral("malformed quoting: a quote inside an unquoted field") +
               (nameOptions ? QStringLiteral(" (--lenient-quotes reads it as text)") : QString());
    case TQuotingFault::AfterClosingQuote:
        return QStringLiteral("malformed quoting: text after a closing quote (a field that begins with a quote "
                              "ends with one)");
    case TQuotingFault::Either:
        break;
    }
    return QStringLiteral("malformed quoting: a quote inside an unquoted field, or text after a closing quote");
}

QString TCsvParser::Malformed() const
{
    if (FParser.pstate == FieldBegun && !FParser.quoted)
        return MalformedQuoting(TQuotingFault::QuoteInUnquoted, FNameOptions);
    if (FParser.pstate == FieldMightHaveEnded)
        return MalformedQuoting(TQuotingFault::AfterClosingQuote, FNameOptions);
    return MalformedQuoting(TQuotingFault::Either, FNameOptions);
}

void TCsvParser::SetDialect(const TCsvDialect& dialect, char delimiter)
{
    SetDelimiter(delimiter);
    FLenientQuotes = dialect.LenientQuotes;
    FNameOptions = dialect.NameOptions;
}

bool TCsvParser::AtLooseQuote(char c) const
{
    return FLenientQuotes && static_cast<unsigned char>(c) == FParser.quote_char && FParser.pstate == FieldBegun &&
           !FParser.quoted && csv_error(const_cast<csv_parser*>(&FParser)) == CSV_EPARSE;
}

bool TCsvParser::TakeLooseQuote(const char* quote)
{
    // Outside strict mode libcsv keeps such a quote as text, and the one
    // byte fires no callback. Text after a closing quote stays an error: the
    // lenient reading of it would swallow the rest of the file into a field.
    const int options = csv_get_opts(&FParser);
    csv_set_opts(&FParser, static_cast<unsigned char>(options & ~CSV_STRICT));
    const std::size_t taken = csv_parse(&FParser, quote, 1, nullptr, nullptr, nullptr);
    csv_set_opts(&FParser, static_cast<unsigned char>(options));
    if (taken != 1)
        return false;
    // The header's struct is the only way to clear the stop's status.
    FParser.status = CSV_SUCCESS;
    return true;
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
