#include "cli/CsvReader.h"

#include <csv.h>

#include <cstring>

namespace {

// What libcsv's callbacks fill in: the current record's bytes and cells, and
// the line count. libcsv reports every unquoted line end (CSV_REPALL_NL), so
// each one ends a line; line ends inside quoted fields are counted from the
// field's bytes.
struct TState
{
    const TCsvReader::TRecordFn* OnRecord = nullptr;
    std::string Bytes;
    std::vector<std::size_t> Offsets;
    std::vector<TCsvCell> Cells;
    int Line = 1;       // line of the next byte the callbacks see
    int RecordLine = 0; // line where the current record started; 0 between records
    bool LastWasCR = false;
    std::exception_ptr Error;
};

int CountLineEnds(const char* data, std::size_t size, bool& lastWasCR)
{
    // Most fields hold no line end: two library scans settle that.
    if (size == 0)
        return 0;
    if (!std::memchr(data, '\n', size) && !std::memchr(data, '\r', size)) {
        lastWasCR = false;
        return 0;
    }
    int count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            ++count;
        } else if (data[i] == '\n') {
            if (!(i > 0 ? data[i - 1] == '\r' : lastWasCR))
                ++count;
        }
    }
    if (size > 0)
        lastWasCR = data[size - 1] == '\r';
    return count;
}

void OnField(void* data, std::size_t size, void* context)
{
    auto& s = *static_cast<TState*>(context);
    if (s.RecordLine == 0)
        s.RecordLine = s.Line;
    s.LastWasCR = false;
    if (data == nullptr) {
        s.Offsets.push_back(s.Bytes.size());
        s.Cells.push_back({nullptr, 0, true});
        return;
    }
    const char* bytes = static_cast<const char*>(data);
    s.Offsets.push_back(s.Bytes.size());
    s.Bytes.append(bytes, size);
    s.Cells.push_back({nullptr, size, false});
    bool cr = false;
    s.Line += CountLineEnds(bytes, size, cr);
}

void OnRecordEnd(int terminator, void* context)
{
    auto& s = *static_cast<TState*>(context);
    const bool crlfTail = terminator == '\n' && s.LastWasCR && s.RecordLine == 0;
    if (s.RecordLine != 0) {
        if (!s.Error) {
            for (std::size_t i = 0; i < s.Cells.size(); ++i)
                s.Cells[i].Data = s.Bytes.data() + s.Offsets[i];
            try {
                (*s.OnRecord)(s.RecordLine, s.Cells);
            } catch (...) {
                s.Error = std::current_exception();
            }
        }
        s.Bytes.clear();
        s.Offsets.clear();
        s.Cells.clear();
        s.RecordLine = 0;
    }
    if (terminator == '\r' || (terminator == '\n' && !crlfTail))
        ++s.Line;
    s.LastWasCR = terminator == '\r';
}

int NoSpace(unsigned char)
{
    return 0;
}

} // namespace

QString TCsvReader::Read(QIODevice& device, const TRecordFn& onRecord, int& line, const TProgressFn& onProgress)
{
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0)
        return QStringLiteral("out of memory");
    struct TFree
    {
        csv_parser* P;
        ~TFree() { csv_free(P); }
    } freeParser{&parser};
    csv_set_space_func(&parser, NoSpace);

    TState state;
    state.OnRecord = &onRecord;
    bool first = true;
    std::uint64_t total = 0;
    QByteArray block;
    constexpr qint64 BlockSize = 1 << 20;
    for (;;) {
        block.resize(BlockSize);
        const qint64 got = device.read(block.data(), BlockSize);
        if (got < 0) {
            line = state.Line;
            return QStringLiteral("read error: ") + device.errorString();
        }
        if (got == 0)
            break;
        const char* data = block.constData();
        std::size_t size = std::size_t(got);
        if (first && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            data += 3;
            size -= 3;
        }
        first = false;
        const std::size_t parsed = csv_parse(&parser, data, size, OnField, OnRecordEnd, &state);
        if (state.Error)
            std::rethrow_exception(state.Error);
        if (parsed != size) {
            line = state.RecordLine != 0 ? state.RecordLine : state.Line;
            return QStringLiteral("malformed quoting: a quote inside an unquoted field, or text after a "
                                  "closing quote");
        }
        total += std::uint64_t(got);
        if (onProgress)
            onProgress(total);
    }
    if (csv_fini(&parser, OnField, OnRecordEnd, &state) != 0) {
        line = state.RecordLine != 0 ? state.RecordLine : state.Line;
        return QStringLiteral("a quoted field is not closed before the end of the file");
    }
    if (state.Error)
        std::rethrow_exception(state.Error);
    return {};
}
