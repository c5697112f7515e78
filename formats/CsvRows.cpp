#include "formats/CsvRows.h"

#include "formats/CsvReader.h"
#include "formats/Progress.h"
#include "formats/ValueReader.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "engine/PacketRows.h"
#include "store/Columns.h"
#include "store/Utf8.h"

#include <QFile>
#include <QFileDevice>
#include <QIODevice>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

namespace {

// A column's name, every character kept (a leading U+FEFF too: the file's
// own byte-order mark is dropped before); bytes that are no UTF-8 with
// replacement characters, which no field's name matches.
QString Name(const TCsvCell& cell)
{
    std::size_t chars = 0;
    if (Utf8::Check(cell.Data, cell.Size, chars))
        return Utf8::Decode(QByteArrayView(cell.Data, qsizetype(cell.Size)));
    return QString::fromUtf8(cell.Data, qsizetype(cell.Size));
}

// Rows read before the store makes room for the rest as they foretell.
constexpr std::uint64_t ForeseeAfter = 4096;
constexpr std::uint64_t All = std::numeric_limits<std::uint64_t>::max();

// Problems in file order: the first ListedCsvProblems listed, the rest counted.
struct TProblems
{
    std::vector<TCsvProblem> Listed;
    std::uint64_t More = 0;

    void Add(std::uint64_t line, QString reason)
    {
        if (Listed.size() < ListedCsvProblems)
            Listed.push_back({line, std::move(reason)});
        else
            ++More;
    }
    // The words are made only for a problem that is listed.
    template <typename TWords> void Add(std::uint64_t line, TWords words)
    {
        if (Listed.size() < ListedCsvProblems)
            Listed.push_back({line, words()});
        else
            ++More;
    }
    // Whether a problem is listed when `pending` others come before it.
    bool Lists(std::size_t pending) const { return Listed.size() + pending < ListedCsvProblems; }
    bool Any() const { return !Listed.empty() || More > 0; }
    // Those of the rest of the file, whose lines count from `lineOffset` + 1.
    void Follow(TProblems&& rest, std::uint64_t lineOffset)
    {
        for (TCsvProblem& p : rest.Listed)
            Add(p.Line + lineOffset, std::move(p.Reason));
        More += rest.More;
    }
};

using TPlan = TValueReader::TPlan;

// Reads the CSV's values straight into a new store in their stored form, each
// value checked once as the parser hands it over, as a packet reader does;
// the dataset adopts the store only when the whole file had no problem.
class TRowFiller
{
public:
    TRowFiller(TClientDataSet& dataSet, const TCsvReadOptions& options, std::uint64_t maxRows)
        : FRows(dataSet.Name()), FDataSet(dataSet), FDialect(options.Dialect),
          FIgnoreUnknown(options.IgnoreUnknownColumns), FReader(FRows.SetFields(FieldsOf(dataSet)), FDialect),
          FMaxRows(maxRows)
    {
        if (!FDialect.Header) {
            // The columns are the fields in order.
            for (std::size_t f = 0; f < FReader.Plans().size(); ++f)
                FColumnFields.push_back(int(f));
            Map(FColumnFields);
        }
    }

    // Called once the header row has given each column its field.
    void OnHeader(std::function<void(const std::vector<int>&)> onHeader) { FOnHeader = std::move(onHeader); }

    // The parser's sink.
    void Field(const TCsvCell& cell)
    {
        if (!FHeaderDone) {
            FHeaderNames.push_back(Name(cell));
            return;
        }
        const std::size_t c = FColumn++;
        if (c < FColumns.size()) {
            if (const TPlan* plan = FColumns[c])
                Value(*plan, cell);
        }
    }

    void EndRecord(std::uint64_t line)
    {
        if (!FHeaderDone)
            return Header(line);
        const std::size_t width = std::exchange(FColumn, 0);
        const std::size_t refused = std::exchange(FRowRefused, 0);
        if (width != FColumns.size()) {
            // A row of the wrong width is reported for its width alone.
            FRowProblems.clear();
            FProblems.Add(line, [&] {
                return FDialect.Header
                           ? QStringLiteral("%1 values in a row, the header has %2 columns").arg(width).arg(FColumns.size())
                           : QStringLiteral("%1 values in a row, the schema has %2 fields (no header)")
                                 .arg(width)
                                 .arg(FColumns.size());
            });
        } else if (refused > 0) {
            // Only the first of the file's problems have words; the rest count.
            for (QString& reason : FRowProblems)
                Problem(line, std::move(reason));
            FProblems.More += refused - FRowProblems.size();
            FRowProblems.clear();
        } else if (FKeep) {
            if (FRowCount == FMaxRows) {
                Problem(line, QStringLiteral("more rows than a dataset holds (at most %1)").arg(FMaxRows));
            } else {
                for (const TPlan* plan : FUnfilled)
                    FRows.Appender().AppendNull(plan->Field->Index);
                FRows.Appender().EndRow();
                if (++FRowCount == ForeseeAfter)
                    FForesee = true;
            }
        }
        // Once there is a problem nothing will be saved: values are only checked.
        FKeep = !Failed();
    }

    // After `bytes` of `size` were read.
    void Read(std::uint64_t bytes, std::uint64_t size)
    {
        if (!FForesee || Failed() || bytes == 0 || size <= bytes)
            return;
        FForesee = false;
        FRows.Store().Foresee(static_cast<std::size_t>(static_cast<double>(FRowCount) * static_cast<double>(size) /
                                                       static_cast<double>(bytes)));
    }

    // Each CSV column's field (-1: a column that was reported), as another
    // part of the same file reads them.
    void Map(const std::vector<int>& columnFields)
    {
        FHeaderDone = true;
        const std::vector<TPlan>& plans = FReader.Plans();
        std::vector<bool> filled(plans.size());
        for (int f : columnFields) {
            FColumns.push_back(f < 0 ? nullptr : &plans[std::size_t(f)]);
            if (f >= 0)
                filled[std::size_t(f)] = true;
        }
        for (std::size_t f = 0; f < plans.size(); ++f) {
            if (!filled[f])
                FUnfilled.push_back(&plans[f]);
        }
    }

    // The rows another filler of the same dataset read after these.
    void Follow(TRowFiller& rest) { FRows.Store().MoveAppend(rest.FRows.Store()); }
    int Foresights() const { return FRows.Fields().empty() ? 0 : FRows.Store().Foresights(); }

    // Opens the dataset with the rows; only when there was no problem.
    void Hand() { FDataSet.LoadFromRows(FRows); }

    bool HeaderDone() const { return FHeaderDone; }
    // Once the header row is done: each column's field, as Map takes them.
    const std::vector<int>& Columns() const { return FColumnFields; }
    bool Failed() const { return FProblems.Any(); }
    TProblems& Problems() { return FProblems; }
    // Rows kept so far: those before the first problem.
    std::uint64_t Rows() const { return FRowCount; }

private:
    void Header(std::uint64_t line)
    {
        const TColumnMatch match = MatchColumns(FHeaderNames, FDataSet, FIgnoreUnknown);
        for (const TColumnProblem& p : match.Problems)
            Problem(line, ColumnProblemText(p));
        const std::vector<int>& columnFields = match.Fields;
        FHeaderNames.clear();
        FColumnFields = columnFields;
        Map(columnFields);
        FKeep = !Failed();
        if (FOnHeader)
            FOnHeader(columnFields);
    }

    // An empty unquoted value is null; an empty quoted one an empty text, or
    // null for a field that is no text. A refused value is reported once its
    // row is known to have the header's width.
    void Value(const TPlan& plan, const TCsvCell& cell)
    {
        const std::string_view value(cell.Data, cell.Size);
        if (cell.Null || FReader.IsNull(plan, value)) {
            if (FKeep)
                FRows.Appender().AppendNull(plan.Field->Index);
            return;
        }
        if (const std::optional<TValueMiss> miss = FReader.Put(FRows.Appender(), plan, value, FKeep)) [[unlikely]]
            RowProblem([&] { return FReader.Words(*miss, *plan.Field, value); });
    }

    // A refused value of the current row. Its words are made only when the
    // file's problems list it: past those only the count grows, so a file of
    // refused values reads about as fast as one of good ones.
    template <typename TWords> void RowProblem(TWords words)
    {
        if (FProblems.Lists(FRowProblems.size()))
            FRowProblems.push_back(words());
        ++FRowRefused;
        FKeep = false;
    }

    void Problem(std::uint64_t line, QString reason) { FProblems.Add(line, std::move(reason)); }

    TPacketRows FRows;
    TClientDataSet& FDataSet;
    const TCsvDialect& FDialect;
    bool FIgnoreUnknown;
    TValueReader FReader;
    TProblems FProblems;
    std::vector<const TPlan*> FColumns;    // the field of each CSV column; nullptr for one that is reported
    std::vector<const TPlan*> FUnfilled;   // fields without a column
    std::vector<int> FColumnFields;        // the header's: each column's field, -1 for one reported
    std::vector<QString> FHeaderNames;     // the header row's cells as they come
    std::vector<QString> FRowProblems;     // the words of the current row's refused values that are listed
    std::function<void(const std::vector<int>&)> FOnHeader;
    std::size_t FColumn = 0;               // the current row's next column
    std::size_t FRowRefused = 0;           // the current row's refused values
    bool FHeaderDone = false;
    bool FKeep = true;                     // values are appended (no problem so far)
    bool FForesee = false;
    std::uint64_t FMaxRows;
    std::uint64_t FRowCount = 0;
};

// Where a file's second half starts: just after the first line end past its
// middle, CR LF taken whole. Only a guess at a record's end: the line end may
// lie inside a quoted field. 0 when there is none.
std::uint64_t SplitPoint(QFile& file, std::uint64_t size)
{
    const std::uint64_t middle = size / 2;
    if (!file.seek(qint64(middle)))
        return 0;
    QByteArray block(1 << 16, Qt::Uninitialized);
    std::uint64_t at = middle;
    bool afterCR = false;
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got <= 0)
            return afterCR ? at : 0;
        for (qint64 i = 0; i < got; ++i, ++at) {
            const char c = block[i];
            if (afterCR)
                return c == '\n' ? at + 1 : at;
            if (c == '\n')
                return at + 1;
            afterCR = c == '\r';
        }
    }
}

// The second half of a regular file, read into a filler of its own on a
// thread of its own, once the first half's header has mapped the columns.
// Its lines and problems count from its own start.
class TSecondHalf
{
public:
    // Null when the device is no file that can be opened again, or is
    // smaller than `from` bytes, or has no line end past its middle.
    static std::unique_ptr<TSecondHalf> Start(QIODevice& csv, TClientDataSet& dataSet,
                                              const TCsvReadOptions& options, char delimiter)
    {
        const std::uint64_t from = options.TwoHalvesFrom;
        auto* device = qobject_cast<QFileDevice*>(&csv);
        if (!device || device->fileName().isEmpty() || csv.isSequential() || csv.pos() != 0 || csv.size() < 0 ||
            std::uint64_t(csv.size()) < from)
            return nullptr;
        const std::uint64_t size = std::uint64_t(csv.size());
        auto file = std::make_unique<QFile>(device->fileName());
        if (!file->open(QIODevice::ReadOnly) || std::uint64_t(file->size()) != size)
            return nullptr;
        const std::uint64_t split = SplitPoint(*file, size);
        // The first half's first read must see a whole byte-order mark, as reading whole does.
        if (split < 4 || split >= size || !file->seek(qint64(split)))
            return nullptr;
        return std::unique_ptr<TSecondHalf>(new TSecondHalf(std::move(file), dataSet, options, delimiter, split, size));
    }

    ~TSecondHalf()
    {
        FCancel = true;
        GiveHeader(std::nullopt);
        FThread.join();
    }

    std::uint64_t Split() const { return FSplit; }
    std::uint64_t BytesRead() const { return FBytes.load(std::memory_order_relaxed); }

    // The first half's header; none when it has not one before the split.
    void GiveHeader(std::optional<std::vector<int>> columnFields)
    {
        if (!FHeaderGiven) {
            FHeaderGiven = true;
            FHeader.set_value(std::move(columnFields));
        }
    }

    // Waits for the half to be read, calling `onWait` now and then.
    template <typename TOnWait> void Wait(TOnWait onWait)
    {
        while (FDone.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            onWait();
    }

    // Once Wait returned: whether the half was read to its end with nothing
    // that a wrong split could cause (a parse error is not one once the
    // split stood between records: the half then reads as the whole file would).
    bool Read() const { return FRead; }
    TRowFiller& Filler() { return FFiller; }
    const TCsvStop& Stop() const { return FStop; }

private:
    // Its rows are not limited: the first half's filler knows how many came before them.
    TSecondHalf(std::unique_ptr<QFile> file, TClientDataSet& dataSet, const TCsvReadOptions& options, char delimiter,
                std::uint64_t split, std::uint64_t size)
        : FFile(std::move(file)), FFiller(dataSet, options, All), FDelimiter(delimiter), FSplit(split),
          FSize(size - split)
    {
        auto header = FHeader.get_future();
        FThread = std::thread([this, header = std::move(header)]() mutable { Run(header); });
    }

    void Run(std::future<std::optional<std::vector<int>>>& header)
    {
        try {
            const std::optional<std::vector<int>> columnFields = header.get();
            if (columnFields && !FCancel) {
                if (!FFiller.HeaderDone())
                    FFiller.Map(*columnFields);
                TCsvParser parser;
                parser.SetDelimiter(FDelimiter);
                FStop = ReadCsv(*FFile, parser, FFiller, All, false, [this](std::uint64_t bytes) {
                    FFiller.Read(bytes, FSize);
                    FBytes.store(bytes, std::memory_order_relaxed);
                    return !FCancel.load(std::memory_order_relaxed);
                });
                if (FStop.Reason.isEmpty()) {
                    // Read to its end as it was when split: else it is read again with the first half.
                    if (FStop.Bytes != FSize || FCancel)
                        return Done(false);
                    FStop = FinishCsv(parser, FFiller);
                }
                return Done(!FStop.ReadError);
            }
        } catch (...) {
        }
        Done(false);
    }

    void Done(bool read)
    {
        FRead = read;
        FDoneSet.set_value();
    }

    std::unique_ptr<QFile> FFile;
    TRowFiller FFiller;
    char FDelimiter;
    std::uint64_t FSplit;
    std::uint64_t FSize; // of the half
    std::promise<std::optional<std::vector<int>>> FHeader;
    bool FHeaderGiven = false;
    std::promise<void> FDoneSet;
    std::future<void> FDone = FDoneSet.get_future();
    std::atomic<bool> FCancel = false;
    std::atomic<std::uint64_t> FBytes = 0;
    bool FRead = false;
    TCsvStop FStop;
    std::thread FThread;
};

} // namespace

TCsvReadResult ReadCsvRows(QIODevice& csv, TClientDataSet& dataSet, const TCsvReadOptions& options)
{
    TRowFiller filler(dataSet, options, options.MaxRows);
    const char delimiter = options.Dialect.Delimiter ? options.Dialect.Delimiter : DetectDelimiter(csv);
    const std::uint64_t size = std::uint64_t(std::max<qint64>(csv.size(), 0));
    TProgressStep progress(options.Progress, QStringLiteral("reading rows"), size);
    const std::uint64_t known = csv.isSequential() ? 0 : size;
    TCsvParser parser;
    parser.SetDelimiter(delimiter);
    std::uint64_t done = 0; // bytes of this device read by finished steps
    const auto onBlock = [&](std::uint64_t bytes) {
        filler.Read(done + bytes, known);
        progress.Advance(done + bytes);
        return true;
    };

    TCsvStop stop;
    bool finished = false;
    if (std::unique_ptr<TSecondHalf> second = TSecondHalf::Start(csv, dataSet, options, delimiter)) {
        filler.OnHeader([&second](const std::vector<int>& columnFields) { second->GiveHeader(columnFields); });
        // Without a header the columns are known before the first byte.
        if (filler.HeaderDone())
            second->GiveHeader(filler.Columns());
        const auto onFirstBlock = [&](std::uint64_t bytes) {
            filler.Read(done + bytes, known);
            progress.Advance(done + bytes + second->BytesRead());
            return true;
        };
        // The split's last byte alone: whether it ends a record tells whether
        // the split stands between records.
        stop = ReadCsv(csv, parser, filler, second->Split() - 1, true, onFirstBlock);
        done += stop.Bytes;
        if (stop.Reason.isEmpty() && done == second->Split() - 1) {
            const std::uint64_t ends = parser.RecordEnds();
            stop = ReadCsv(csv, parser, filler, 1, false, onFirstBlock);
            done += stop.Bytes;
            const bool between = stop.Reason.isEmpty() && stop.Bytes == 1 && parser.RecordEnds() > ends;
            second->GiveHeader(filler.HeaderDone() && between ? std::optional(filler.Columns()) : std::nullopt);
            if (between && filler.HeaderDone()) {
                second->Wait([&] { progress.Advance(done + second->BytesRead()); });
                // Too many rows in all: read on from the split, so that the
                // problem has the line the whole file's read gives it.
                const bool tooMany =
                    !filler.Failed() && second->Filler().Rows() > options.MaxRows - std::min(options.MaxRows, filler.Rows());
                if (second->Read() && !tooMany) {
                    const std::uint64_t lineOffset = parser.Line() - 1;
                    filler.Problems().Follow(std::move(second->Filler().Problems()), lineOffset);
                    stop = second->Stop();
                    if (!stop.Reason.isEmpty())
                        stop.Line += lineOffset;
                    else if (!filler.Failed())
                        filler.Follow(second->Filler());
                    finished = true;
                }
            }
        }
        filler.OnHeader({});
    }
    if (!finished && stop.Reason.isEmpty()) {
        stop = ReadCsv(csv, parser, filler, All, done == 0, onBlock);
        if (stop.Reason.isEmpty())
            stop = FinishCsv(parser, filler);
    }

    TCsvReadResult result;
    result.TwoHalves = finished;
    result.Foresights = filler.Foresights();
    TProblems& problems = filler.Problems();
    std::vector<TCsvProblem>& listed = result.Problems;
    listed = std::move(problems.Listed);
    if (!stop.Reason.isEmpty())
        listed.push_back({stop.Line, stop.Reason});
    else if (!filler.HeaderDone())
        listed.push_back({1, QStringLiteral("no header row: the first line must name the columns")});
    if (problems.More > 0)
        listed.push_back({0, QStringLiteral("%1 more problems not shown").arg(problems.More)});
    if (listed.empty())
        filler.Hand();
    return result;
}
