#pragma once

#include "formats/CsvDialect.h"

#include <QIODevice>
#include <QString>

#include <csv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

// One field of a CSV record, valid during the call it is handed to.
struct TCsvCell
{
    const char* Data = nullptr;
    std::size_t Size = 0;
    // Empty and unquoted: no value. An empty quoted field ("") is not null.
    bool Null = false;
};

// Which quote stopped a reader, and those words for it; `nameOptions` names
// the option that helps where a quote inside a field is the fault.
enum class TQuotingFault { QuoteInUnquoted, AfterClosingQuote, Either };
QString MalformedQuoting(TQuotingFault fault, bool nameOptions);

// RFC 4180 records, parsed by libcsv: fields with commas, quotes and line
// breaks quoted, quotes doubled; records end at CR LF, LF or CR; empty lines
// are skipped; blanks around a field belong to it. The files are read by
// TCsvScanner (formats/CsvScanner.h), which tests hold to this parser. Each field is handed over
// as it is read, sink.Field(cell), then the record's end with the number of
// the file's line where it starts, sink.EndRecord(line). Lines count in 64
// bits: a file of more than 2^31 lines is read like any other.
class TCsvParser
{
public:
    using TRealloc = void* (*)(void*, std::size_t);
    // Lines count from `firstLine`. `realloc` grows the field buffer (the C
    // library's when null; a test gives one that fails). Raises
    // std::bad_alloc when libcsv cannot start.
    explicit TCsvParser(std::uint64_t firstLine = 1, TRealloc realloc = nullptr);
    ~TCsvParser();
    TCsvParser(const TCsvParser&) = delete;
    TCsvParser& operator=(const TCsvParser&) = delete;

    // False at malformed quoting (a quote inside an unquoted field unless
    // quotes are lenient, text after a closing quote), or when the field
    // buffer cannot grow (OutOfMemory). What the sink raises comes out here.
    template <typename TSink> bool Parse(const char* data, std::size_t size, TSink& sink)
    {
        TContext<TSink> context{&FLines, &sink};
        std::size_t parsed = csv_parse(&FParser, data, size, &OnField<TSink>, &OnRecordEnd<TSink>, &context);
        // libcsv stops at such a quote in strict mode; it is taken as text and parsing goes on.
        while (parsed < size && !FLines.Error && AtLooseQuote(data[parsed])) {
            if (!TakeLooseQuote(data + parsed))
                break;
            ++parsed;
            parsed += csv_parse(&FParser, data + parsed, size - parsed, &OnField<TSink>, &OnRecordEnd<TSink>, &context);
        }
        Rethrow();
        return parsed == size;
    }
    // At the end of the bytes: false when a quoted field was never closed.
    template <typename TSink> bool Finish(TSink& sink)
    {
        TContext<TSink> context{&FLines, &sink};
        const int result = csv_fini(&FParser, &OnField<TSink>, &OnRecordEnd<TSink>, &context);
        Rethrow();
        return result == 0;
    }

    // After Parse returned false: whether it stopped for want of memory
    // rather than at malformed quoting.
    bool OutOfMemory() const;
    // After Parse returned false, not for want of memory: what is wrong, in
    // words that name the option which helps when the dialect names options.
    QString Malformed() const;

    // ',' unless set; before the first byte.
    void SetDelimiter(char delimiter) { csv_set_delim(&FParser, static_cast<unsigned char>(delimiter)); }
    // The delimiter (found already, when the dialect's is 0), the quotes'
    // leniency and the wording of the dialect; before the first byte.
    void SetDialect(const TCsvDialect& dialect, char delimiter);

    // The line of the next byte.
    std::uint64_t Line() const { return FLines.Line; }
    // Where parsing stopped: the line where the record it stopped in starts.
    std::uint64_t StopLine() const { return FLines.RecordLine != 0 ? FLines.RecordLine : FLines.Line; }
    // Line ends that ended a record or stood between records, so far: one
    // more after a byte means that byte ended a record outside quotes, and
    // the parser stands where a new one starts.
    std::uint64_t RecordEnds() const { return FLines.Ends; }

private:
    struct TLines
    {
        std::uint64_t Line = 1;       // line of the next byte the callbacks see
        std::uint64_t RecordLine = 0; // line where the current record started; 0 between records
        bool LastWasCR = false;
        std::uint64_t Ends = 0;
        std::exception_ptr Error;
    };

    template <typename TSink> struct TContext
    {
        TLines* Lines;
        TSink* Sink;
    };

    // Whether any of 8 bytes is below 14 (CR is 13, LF 10): exact as a yes or no.
    static bool AnyBelow14(std::uint64_t word)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        return ((word - ones * 14) & ~word & (ones * 0x80)) != 0;
    }
    template <typename T> static T Load(const char* p)
    {
        T word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    // Nearly every field has no byte below 14: a word-wise look settles that
    // before any byte is counted.
    [[gnu::always_inline]] static bool MayHoldLineEnd(const char* data, std::size_t size)
    {
        if (size >= 8) {
            for (std::size_t i = 0; i + 8 < size; i += 8) {
                if (AnyBelow14(Load<std::uint64_t>(data + i)))
                    return true;
            }
            return AnyBelow14(Load<std::uint64_t>(data + size - 8));
        }
        if (size >= 4)
            return AnyBelow14(Load<std::uint32_t>(data) | std::uint64_t(Load<std::uint32_t>(data + size - 4)) << 32);
        bool below = false;
        for (std::size_t i = 0; i < size; ++i)
            below |= static_cast<unsigned char>(data[i]) < 14;
        return below;
    }
    // Line ends inside a field's bytes; only quoted ones hold any.
    static std::uint64_t LineEnds(const char* data, std::size_t size);

    // Whether strict parsing stopped at this byte for a quote inside an
    // unquoted field that lenient quotes take as text.
    bool AtLooseQuote(char c) const;
    // Hands the quote over as a character of its field; false when the
    // field buffer cannot grow.
    bool TakeLooseQuote(const char* quote);

    // libcsv reports every unquoted line end (CSV_REPALL_NL), so each one
    // ends a line; line ends inside quoted fields are counted from the field.
    template <typename TSink> static void OnField(void* data, std::size_t size, void* context)
    {
        auto& c = *static_cast<TContext<TSink>*>(context);
        TLines& s = *c.Lines;
        if (s.RecordLine == 0)
            s.RecordLine = s.Line;
        s.LastWasCR = false;
        TCsvCell cell;
        if (data == nullptr) {
            cell.Null = true;
        } else {
            cell.Data = static_cast<const char*>(data);
            cell.Size = size;
            if (MayHoldLineEnd(cell.Data, size))
                s.Line += LineEnds(cell.Data, size);
        }
        if (s.Error)
            return;
        try {
            c.Sink->Field(cell);
        } catch (...) {
            s.Error = std::current_exception();
        }
    }

    template <typename TSink> static void OnRecordEnd(int terminator, void* context)
    {
        auto& c = *static_cast<TContext<TSink>*>(context);
        TLines& s = *c.Lines;
        const bool crlfTail = terminator == '\n' && s.LastWasCR && s.RecordLine == 0;
        if (s.RecordLine != 0) {
            if (!s.Error) {
                try {
                    c.Sink->EndRecord(s.RecordLine);
                } catch (...) {
                    s.Error = std::current_exception();
                }
            }
            s.RecordLine = 0;
        }
        if (terminator == '\r' || (terminator == '\n' && !crlfTail))
            ++s.Line;
        s.LastWasCR = terminator == '\r';
        ++s.Ends;
    }

    void Rethrow()
    {
        if (FLines.Error)
            std::rethrow_exception(std::exchange(FLines.Error, nullptr));
    }

    csv_parser FParser;
    TLines FLines;
    bool FLenientQuotes = false;
    bool FNameOptions = false;
};

// Why reading a stretch of CSV bytes stopped early.
struct TCsvStop
{
    QString Reason;         // empty: every byte was parsed
    std::uint64_t Line = 0; // where, as the file numbers its lines
    std::uint64_t Bytes = 0; // read before it stopped
    bool ReadError = false;
};

// Reads `count` bytes from the device (all to its end when count is
// UINT64_MAX) in blocks into the parser, dropping a leading UTF-8
// byte-order mark when `fileStart`. The parser is a TCsvScanner or a TCsvParser. After each block, onBlock(bytes read by
// this call) returns whether to go on. Parse errors and read errors stop it;
// the end of the bytes is not a stop (TCsvParser::Finish tells about it).
template <typename TParser, typename TSink, typename TOnBlock>
TCsvStop ReadCsv(QIODevice& device, TParser& parser, TSink& sink, std::uint64_t count, bool fileStart,
                 TOnBlock&& onBlock)
{
    constexpr std::uint64_t BlockSize = 1 << 20;
    // A small file gets a block of its own size.
    std::uint64_t blockSize = std::min(BlockSize, count);
    if (!device.isSequential() && device.size() >= device.pos())
        blockSize = std::min(blockSize, std::uint64_t(device.size() - device.pos()) + 1);
    QByteArray block(qsizetype(blockSize), Qt::Uninitialized);
    std::uint64_t total = 0;
    bool first = fileStart;
    while (total < count) {
        const qint64 got = device.read(block.data(), qint64(std::min(blockSize, count - total)));
        if (got < 0)
            return {QStringLiteral("read error: ") + device.errorString(), parser.Line(), total, true};
        if (got == 0)
            break;
        const char* data = block.constData();
        std::size_t size = std::size_t(got);
        if (first && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            data += 3;
            size -= 3;
        }
        first = false;
        if (!parser.Parse(data, size, sink))
            return {parser.OutOfMemory()
                        ? QStringLiteral("out of memory: a field is larger than the memory left to read it in")
                        : parser.Malformed(),
                    parser.StopLine(), total};
        total += std::uint64_t(got);
        if (!onBlock(total))
            break;
    }
    return {{}, 0, total};
}

// The stop for a quoted field left open at the end of the file, if it is.
template <typename TParser, typename TSink> TCsvStop FinishCsv(TParser& parser, TSink& sink)
{
    if (!parser.Finish(sink))
        return {QStringLiteral("a quoted field is not closed before the end of the file"), parser.StopLine()};
    return {};
}
