#include "formats/Dump.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "formats/Progress.h"
#include "formats/SqlTypes.h"
#include "store/RecordStore.h"
#include "store/RowGather.h"
#include "store/Utf8.h"

#include <QIODevice>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Writes in large pieces: one write a row would dominate a big dump. Rows are
// built in place, a few bytes at a time, so the appends are plain copies.
// Every write is checked; Finish writes the rest.
class TBufferedOut
{
public:
    explicit TBufferedOut(QIODevice& out) : FOut(out), FBytes(new char[Chunk + 4096]), FCapacity(Chunk + 4096) {}
    void Append(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        Put(bytes);
        EndPiece();
    }
    void Put(QByteArrayView bytes)
    {
        // An empty view may hold no address, which memcpy must not be given.
        const auto size = std::size_t(bytes.size());
        if (size == 0)
            return;
        if (FCapacity - FSize < size)
            Grow(size);
        std::memcpy(FBytes.get() + FSize, bytes.data(), size);
        FSize += size;
    }
    void Put(char c)
    {
        if (FSize == FCapacity)
            Grow(1);
        FBytes[FSize++] = c;
    }
    // A table's padding is mostly short: a fixed 32 bytes copy in two stores
    // where a call to set a few would take longer.
    void Blanks(std::size_t count)
    {
        static constexpr char Spaces[] = "                                ";
        constexpr std::size_t Short = sizeof Spaces - 1;
        if (FCapacity - FSize < count + Short)
            Grow(count + Short);
        if (count <= Short)
            std::memcpy(FBytes.get() + FSize, Spaces, Short);
        else
            std::memset(FBytes.get() + FSize, ' ', count);
        FSize += count;
    }
    // Drops blanks at the end, back to the last line end at most.
    void TrimBlanks()
    {
        while (FSize > 0 && FBytes[FSize - 1] == ' ')
            --FSize;
    }
    // After a line or more: written once a chunk has gathered.
    void EndPiece()
    {
        if (FSize >= Chunk)
            Flush();
    }
    void Finish() { Flush(); }

private:
    void Grow(std::size_t more)
    {
        const std::size_t capacity = std::max(2 * FCapacity, FSize + more);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        std::memcpy(bytes.get(), FBytes.get(), FSize);
        FBytes = std::move(bytes);
        FCapacity = capacity;
    }
    void Flush()
    {
        if (FOut.write(FBytes.get(), qint64(FSize)) != qint64(FSize))
            throw EWriteError(QStringLiteral("write error: ") + FOut.errorString());
        FSize = 0;
    }

    static constexpr std::size_t Chunk = 1 << 16;
    QIODevice& FOut;
    std::unique_ptr<char[]> FBytes;
    std::size_t FCapacity;
    std::size_t FSize = 0;
};

// The rows a writer goes through: the given ones in their order, or all as stored.
class TRowsToWrite
{
public:
    TRowsToWrite(const TClientDataSet& dataSet, const std::vector<std::uint32_t>* rows)
        : FRows(rows), FCount(rows ? static_cast<int>(rows->size()) : dataSet.RecordCount())
    {
    }
    int Count() const { return FCount; }
    bool InStoredOrder() const { return FRows == nullptr; }
    // The row numbers, null for every row as stored (as TRowGather takes them).
    const std::uint32_t* Numbers() const { return FRows ? FRows->data() : nullptr; }

private:
    const std::vector<std::uint32_t>* FRows;
    int FCount;
};

// The fields a writer goes through: the given ones in their order, or all.
class TFieldsToWrite
{
public:
    TFieldsToWrite(const TClientDataSet& dataSet, const std::vector<int>* fields)
        : FFields(fields), FCount(fields ? static_cast<int>(fields->size()) : dataSet.FieldCount())
    {
    }
    int Count() const { return FCount; }
    int operator[](int i) const { return FFields ? (*FFields)[std::size_t(i)] : i; }

private:
    const std::vector<int>* FFields;
    int FCount;
};

const TFieldKind& Kind(const TField& field)
{
    return FieldKind(field.DataType);
}

// The size belongs to the type where the kind takes one (texts, memos, BCDs).
bool SizeOfType(const TField& field)
{
    return Kind(field).SizeAccepted(1);
}

// A memo's size limits nothing: the table leaves it out.
QString TypeText(const TField& field)
{
    const QString name = FieldTypeName(field.FixedChar ? ftFixedChar : field.DataType);
    if (SizeOfType(field) && !field.IsMemo())
        return QStringLiteral("%1(%2)").arg(name, QString::number(field.Size));
    return name;
}

// --- table

// Line ends and tabs would break the alignment.
QString OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\u21B5"));
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n')
            c = QChar(0x21B5);
        else if (c.unicode() < 0x20)
            c = u' ';
    }
    return text;
}

// What fits in `width` cells, the last one an ellipsis when cut.
QString Cut(const QString& text, int width, const TTextCells& cells)
{
    if (cells.Of(text) <= width)
        return text;
    int used = 0;
    return text.first(cells.Fitting(text, width - 1, used)) + QChar(0x2026);
}

// A column of the table: its field, its values and the cells it takes.
struct TTableColumn
{
    const TField* Field;
    const TFieldKind* Kind;
    TColumnView View;
    bool Numeric;
    int Width = 0;
    // Narrowed to this at most: a text to its name's width (4 to 12 cells),
    // anything else (a number, a date) never.
    int Least = 0;
    // A float's texts as the measuring pass wrote them, the first KeptBytes
    // of them: the shortest form that reads back costs the most to find.
    std::string Kept{};
    std::vector<std::uint8_t> KeptLengths{};
};

constexpr std::size_t KeptBytes = std::size_t(1) << 24;

// The cells of characters of the basic plane, asked of the display once for
// each block of 256 they fall in: a column of Greek or Chinese names asks
// about the same few characters again and again.
class TCodePointCells
{
public:
    explicit TCodePointCells(const TTextCells& cells) : FCells(cells) {}
    const TTextCells& Display() const { return FCells; }
    int Of(char32_t c)
    {
        if (c > 0xFFFF)
            return FCells.CodePointCells(c);
        std::unique_ptr<TBlock>& block = FBlocks[c >> 8];
        if (!block) {
            block = std::make_unique<TBlock>();
            const char32_t first = c & ~char32_t(0xFF);
            for (char32_t i = 0; i < 256; ++i)
                (*block)[i] = static_cast<std::int8_t>(FCells.CodePointCells(first + i));
        }
        return (*block)[c & 0xFF];
    }

private:
    using TBlock = std::array<std::int8_t, 256>;
    const TTextCells& FCells;
    std::array<std::unique_ptr<TBlock>, 256> FBlocks;
};

// The cells of UTF-8 that needs no change to stand on one line; -1 when it
// holds a control character (or a sequence cut short), which OneLine changes.
// Characters below U+0300 (Latin, Greek and Cyrillic letters come later) take
// one cell each without being asked.
int CleanCells(QByteArrayView bytes, TCodePointCells& cells)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    int taken = 0;
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while each is printable ASCII, the lead of a
        // character from U+00C0 to U+02FF or a byte that continues one: a
        // cell for each that is no continuation. Read as signed bytes.
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i ascii = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                                   _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)));
            const __m128i follow = _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0)));
            const __m128i latin = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xC2))),
                                                _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xCC))));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ascii, follow), latin)) == 0xFFFF) {
                taken += 16 - std::popcount(unsigned(_mm_movemask_epi8(follow)));
                p += 16;
                continue;
            }
        }
#endif
        // Eight printable ASCII characters at a time, the most of most texts:
        // no high bit, no byte below 0x20 and none equal to 0x7F.
        if (end - p >= 8) {
            constexpr std::uint64_t Ones = 0x0101010101010101u;
            constexpr std::uint64_t Highs = 0x8080808080808080u;
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t del = word ^ (0x7Fu * Ones);
            if (((word | ((word - 0x20u * Ones) & ~word) | ((del - Ones) & ~del)) & Highs) == 0) {
                taken += 8;
                p += 8;
                continue;
            }
        }
        const unsigned lead = *p;
        // The end of a character the sixteen before began and counted.
        if ((lead & 0xC0) == 0x80) {
            ++p;
            continue;
        }
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                return -1;
            ++taken;
            ++p;
            continue;
        }
        // Two bytes from U+00A0 to U+02FF: a cell, nothing to ask.
        if (lead >= 0xC2 && lead < 0xCC && end - p >= 2 && (lead > 0xC2 || p[1] >= 0xA0)) {
            ++taken;
            p += 2;
            continue;
        }
        const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (end - p < length)
            return -1;
        char32_t c = lead & (0xFFu >> (length + 1));
        for (int i = 1; i < length; ++i)
            c = (c << 6) | (p[i] & 0x3Fu);
        if (c < 0xA0)
            return -1;
        taken += c < 0x300 ? 1 : cells.Of(c);
        p += length;
    }
    return taken;
}

// A column's width over the rows. A canonical text of anything but a text is
// printable ASCII: a cell a byte. A text is read only when its bytes pass the
// width so far, so most are read once, when written. A column at a time: its
// values lie together in the store.
// Calls `each` with each value the rows to write hold, in their order: a
// stored value of a fixed-size form, or a text. In stored order those are
// the column's own values, in order: the rows' bits need no reading, nulls and
// empty texts taking no width. Otherwise they are gathered a block at a time.
template <typename TEach>
void EachHeld(const TColumnView& view, TStoredForm form, const TRowsToWrite& at, int rows,
              TGatherStatistics* statistics, TEach each)
{
    const bool text = form == TStoredForm::Text;
    if (at.InStoredOrder()) {
        const std::size_t last = std::size_t(rows) - 1;
        const std::size_t count = rows > 0 ? view.Rank(last) + (view.Holds(last) ? 1 : 0) : 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (text)
                each(TStored{}, view.TextAt(k));
            else
                each(view.StoredAt(k), QByteArrayView());
        }
        return;
    }
    TRowGather gather({{view, form}}, at.Numbers(), std::size_t(rows), statistics);
    for (std::size_t first = 0; first < gather.Count();) {
        const std::size_t count = gather.Fetch(first);
        for (std::size_t i = 0; i < count; ++i) {
            if (gather.Cell(0, i) != TRowGather::TCell::Held)
                continue;
            if (text)
                each(TStored{}, gather.Text(0, i));
            else
                each(gather.Stored(0, i), QByteArrayView());
        }
        first += count;
    }
}

void MeasureColumn(TTableColumn& column, const TRowsToWrite& at, int rows, TCodePointCells& cells,
                   TGatherStatistics* statistics)
{
    const TColumnView& view = column.View;
    int width = column.Width;
    if (!column.Kind->IsText()) {
        const TStoredForm form = column.Kind->Form();
        if (form != TStoredForm::Double) {
            EachHeld(view, form, at, rows, statistics, [&](const TStored& stored, QByteArrayView) {
                width = std::max(width, column.Kind->TextLength(*column.Field, stored));
            });
            column.Width = width;
            return;
        }
        // Room for the longest texts (a shortest double takes 24 bytes at
        // most): growing would copy them, and only the pages used are touched.
        column.Kept.reserve(std::min(KeptBytes + TFieldKind::MaxText, std::size_t(rows) * 24));
        char text[TFieldKind::MaxText];
        EachHeld(view, form, at, rows, statistics, [&](const TStored& stored, QByteArrayView) {
            if (column.Kept.size() < KeptBytes) {
                const auto length = column.Kind->Text(*column.Field, stored, text) - text;
                column.Kept.append(text, std::size_t(length));
                column.KeptLengths.push_back(std::uint8_t(length));
                width = std::max(width, int(length));
            } else {
                width = std::max(width, column.Kind->TextLength(*column.Field, stored));
            }
        });
        column.Width = width;
        return;
    }
    // A text takes no more cells than it has bytes.
    EachHeld(view, TStoredForm::Text, at, rows, statistics, [&](const TStored&, QByteArrayView bytes) {
        if (bytes.size() <= width)
            return;
        const int clean = CleanCells(bytes, cells);
        width = std::max(width, clean >= 0 ? clean : cells.Display().Of(OneLine(Utf8::Decode(bytes))));
    });
    column.Width = width;
}

[[gnu::always_inline]] inline void PutPadded(TBufferedOut& out, QByteArrayView bytes, int taken, int width, bool right,
                                             bool pad)
{
    const auto fill = std::size_t(std::max(0, width - taken));
    if (right)
        out.Blanks(fill);
    out.Put(bytes);
    if (!right && pad)
        out.Blanks(fill);
}

// A cell's text of `taken` cells (-1: unknown until put on one line), cut to
// `width` cells when longer, padded to it unless it is the line's last text;
// appended as UTF-8.
void PutCell(TBufferedOut& out, QByteArrayView bytes, int taken, int width, bool right, bool pad,
             const TTextCells& cells)
{
    if (taken >= 0 && taken <= width) {
        PutPadded(out, bytes, taken, width, right, pad);
        return;
    }
    const QString text = Cut(OneLine(Utf8::Decode(bytes)), width, cells);
    PutPadded(out, text.toUtf8(), cells.Of(text), width, right, pad);
}

} // namespace

void WriteTable(const TClientDataSet& dataSet, QIODevice& device, int width, const TTextCells& cells,
                TProgressSink* progressSink, const std::vector<std::uint32_t>* rowNumbers,
                const std::vector<int>* fieldNumbers, TGatherStatistics* statistics)
{
    const TFieldsToWrite fields(dataSet, fieldNumbers);
    const TRowsToWrite at(dataSet, rowNumbers);
    const int rows = at.Count();
    TProgressStep progress(progressSink, QStringLiteral("writing rows"), 2 * std::uint64_t(rows));

    std::vector<TTableColumn> columns;
    for (int i = 0; i < fields.Count(); ++i) {
        const TField& field = dataSet.Fields(fields[i]);
        const TFieldKind& kind = FieldKind(field.DataType);
        TTableColumn column{&field, &kind, dataSet.PostedColumn(fields[i]), kind.IsNumeric()};
        const int name = cells.Of(OneLine(field.FieldName));
        column.Width = std::max(name, cells.Of(TypeText(field)));
        column.Least = std::min(std::max(name, 4), 12);
        columns.push_back(column);
    }
    TCodePointCells characters(cells);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        MeasureColumn(columns[c], at, rows, characters, statistics);
        progress.Advance(std::uint64_t(rows) * (c + 1) / columns.size());
    }
    for (TTableColumn& column : columns)
        column.Least = column.Kind->IsText() ? std::min(column.Least, column.Width) : column.Width;

    // As many whole columns as fit at their narrowest (one at least), then the
    // widest text among them narrowed, one cell at a time, until the line fits.
    std::size_t shown = columns.size();
    if (width > 0) {
        int sum = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            sum += (c > 0 ? 2 : 0) + columns[c].Least;
            if (sum > width && c > 0) {
                shown = c;
                break;
            }
        }
        columns.resize(shown);
        int total = 2 * (int(shown) - 1);
        for (const TTableColumn& column : columns)
            total += column.Width;
        while (total > width) {
            TTableColumn* widest = nullptr;
            for (TTableColumn& column : columns) {
                if (column.Width > column.Least && (!widest || column.Width > widest->Width))
                    widest = &column;
            }
            if (!widest)
                break;
            --widest->Width;
            --total;
        }
    }

    TBufferedOut out(device);
    const auto header = [&](auto textOf) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out.Put("  ");
            const TTableColumn& column = columns[c];
            const QString text = Cut(textOf(column), column.Width, cells);
            PutCell(out, text.toUtf8(), cells.Of(text), column.Width, column.Numeric, c + 1 < columns.size(), cells);
        }
        out.Put('\n');
        out.EndPiece();
    };
    header([](const TTableColumn& column) { return OneLine(column.Field->FieldName); });
    header([](const TTableColumn& column) { return TypeText(*column.Field); });
    header([](const TTableColumn& column) { return QString(column.Width, u'-'); });
    std::vector<TRowGather::TColumnSource> sources;
    for (const TTableColumn& column : columns)
        sources.push_back({column.View, column.Kind->Form()});
    TRowGather gather(std::move(sources), at.Numbers(), std::size_t(rows), statistics);
    // Per column: the kept texts used, and the bytes they took.
    std::vector<std::pair<std::size_t, std::size_t>> kept(columns.size());
    char buffer[TFieldKind::MaxText];
    for (std::size_t first = 0; first < gather.Count();) {
        const std::size_t count = gather.Fetch(first);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (c > 0)
                    out.Put("  ");
                const TTableColumn& column = columns[c];
                const bool pad = c + 1 < columns.size();
                if (gather.Cell(c, i) != TRowGather::TCell::Held) {
                    PutPadded(out, {}, 0, column.Width, column.Numeric, pad);
                } else if (column.Kind->IsText()) {
                    const QByteArrayView bytes = gather.Text(c, i);
                    PutCell(out, bytes, CleanCells(bytes, characters), column.Width, false, pad, cells);
                } else if (auto& [used, offset] = kept[c]; used < column.KeptLengths.size()) {
                    const int length = column.KeptLengths[used++];
                    PutPadded(out, {column.Kept.data() + offset, length}, length, column.Width, column.Numeric, pad);
                    offset += std::size_t(length);
                } else {
                    const char* end = column.Kind->Text(*column.Field, gather.Stored(c, i), buffer);
                    PutPadded(out, {buffer, end - buffer}, int(end - buffer), column.Width, column.Numeric, pad);
                }
            }
            // Nulls at the end leave no blanks behind.
            out.TrimBlanks();
            out.Put('\n');
            out.EndPiece();
            progress.Advance(std::uint64_t(rows) + first + i);
        }
        first += count;
    }
    out.Append(rows == 1 ? QStringLiteral("(1 row)\n") : QStringLiteral("(%1 rows)\n").arg(rows));
    if (const std::size_t hidden = std::size_t(fields.Count()) - shown; hidden > 0)
        out.Append(QStringLiteral("\u2026 %1 more column%2 (--as csv shows all)\n")
                       .arg(QString::number(hidden), hidden == 1 ? QString() : QStringLiteral("s")));
    out.Finish();
}

// --- CSV

namespace {

bool NeedsQuotes(QByteArrayView text)
{
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return text.isEmpty();
}

void PutCsvField(TBufferedOut& out, QByteArrayView utf8)
{
    if (!NeedsQuotes(utf8)) {
        out.Put(utf8);
        return;
    }
    out.Put('"');
    for (const char c : utf8) {
        if (c == '"')
            out.Put('"');
        out.Put(c);
    }
    out.Put('"');
}

} // namespace

// Straight from the store's columns: texts as their UTF-8, other values as
// their kind's canonical text.
void WriteCsv(const TClientDataSet& dataSet, QIODevice& device, TProgressSink* progressSink,
              const std::vector<std::uint32_t>* rowNumbers, const std::vector<int>* fieldNumbers,
              TGatherStatistics* statistics)
{
    const TFieldsToWrite fields(dataSet, fieldNumbers);
    const int n = fields.Count();
    TBufferedOut out(device);
    // A reader drops a byte-order mark at the start of a file: a first name
    // that begins with U+FEFF keeps its own behind one written for it.
    if (n > 0 && dataSet.Fields(fields[0]).FieldName.startsWith(QChar(0xFEFF)))
        out.Put("\xEF\xBB\xBF");
    for (int f = 0; f < n; ++f) {
        if (f > 0)
            out.Put(',');
        PutCsvField(out, dataSet.Fields(fields[f]).FieldName.toUtf8());
    }
    out.Put('\n');
    std::vector<std::pair<const TField*, const TFieldKind*>> columns;
    std::vector<TRowGather::TColumnSource> sources;
    for (int f = 0; f < n; ++f) {
        const TField& field = dataSet.Fields(fields[f]);
        columns.emplace_back(&field, &Kind(field));
        sources.push_back({dataSet.PostedColumn(fields[f]), Kind(field).Form()});
    }
    const TRowsToWrite at(dataSet, rowNumbers);
    const int rows = at.Count();
    TRowGather gather(std::move(sources), at.Numbers(), std::size_t(rows), statistics);
    TProgressStep progress(progressSink, QStringLiteral("writing rows"), std::uint64_t(rows));
    char text[TFieldKind::MaxText];
    for (std::size_t first = 0; first < gather.Count();) {
        const std::size_t count = gather.Fetch(first);
        for (std::size_t i = 0; i < count; ++i) {
            for (int f = 0; f < n; ++f) {
                if (f > 0)
                    out.Put(',');
                const auto c = std::size_t(f);
                // Null is an empty unquoted value; an empty text is quoted. A
                // lone null would make an empty line, which readers skip: it goes
                // as "", null again for a field that is no text (an empty text for
                // a text, which CSV cannot tell apart on a line of its own).
                switch (gather.Cell(c, i)) {
                case TRowGather::TCell::Null:
                    if (n == 1)
                        out.Put("\"\"");
                    break;
                case TRowGather::TCell::Empty:
                    out.Put("\"\"");
                    break;
                case TRowGather::TCell::Held:
                    if (const auto [field, kind] = columns[c]; kind->IsText())
                        PutCsvField(out, gather.Text(c, i));
                    else
                        out.Put({text, kind->Text(*field, gather.Stored(c, i), text) - text});
                    break;
                }
            }
            out.Put('\n');
            out.EndPiece();
            progress.Advance(first + i);
        }
        first += count;
    }
    out.Finish();
}

// --- schema

void WriteSchema(const TClientDataSet& dataSet, QIODevice& device, const std::vector<int>* fieldNumbers)
{
    const TFieldsToWrite fields(dataSet, fieldNumbers);
    TBufferedOut out(device);
    out.Append(QStringLiteral("// name,TYPE,size\n"));
    for (int f = 0; f < fields.Count(); ++f) {
        const TField& field = dataSet.Fields(fields[f]);
        const QString& name = field.FieldName;
        // A schema line is cut at its first comma and ends at a line end; a
        // leading "//" makes it a comment, a zero character ends the file.
        if (name.contains(u',') || name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0)) ||
            name.startsWith(QStringLiteral("//")))
            throw EConvertError(
                QStringLiteral("field name '%1' cannot be written in a schema file (a comma, a line end, a "
                               "zero character or a leading //)")
                    .arg(OneLine(name)));
        const QString type = FieldTypeName(field.FixedChar ? ftFixedChar : field.DataType);
        const int size = SizeOfType(field) ? field.Size : 0;
        out.Append(QStringLiteral("%1,%2,%3\n").arg(name, type, QString::number(size)));
    }
    out.Finish();
}

// --- SQL

namespace {

// A text (or a value's canonical text) as a SQL literal.
void PutSqlText(TBufferedOut& out, QByteArrayView utf8)
{
    // A zero character would end the statement early in most readers: such a
    // text goes as its UTF-8 bytes.
    if (utf8.contains('\0')) {
        static constexpr char Hex[] = "0123456789abcdef";
        out.Put("CAST(X'");
        for (const char c : utf8) {
            out.Put(Hex[static_cast<unsigned char>(c) >> 4]);
            out.Put(Hex[static_cast<unsigned char>(c) & 15]);
        }
        out.Put("' AS TEXT)");
        return;
    }
    out.Put('\'');
    for (const char c : utf8) {
        if (c == '\'')
            out.Put("''");
        // The sqlite3 shell drops a CR before each LF it reads, inside quotes too:
        // no CR is written, each goes as char(13) between the pieces around it.
        else if (c == '\r')
            out.Put("'||char(13)||'");
        else
            out.Put(c);
    }
    out.Put('\'');
}

// A name has no char(13) of its own: one whose CR the shell would drop is refused.
QString ScriptIdentifier(const QString& name)
{
    if (name.contains(QStringLiteral("\r\n")))
        throw EConvertError(QStringLiteral("the name '%1' holds a CR before a line feed, which the sqlite3 shell "
                                           "drops (convert -o FILE.sqlite keeps it)")
                                .arg(OneLine(name)));
    return SqlIdentifier(name);
}

} // namespace

void WriteSql(const TClientDataSet& dataSet, const QString& tableName, QIODevice& device,
              TProgressSink* progressSink, const std::vector<std::uint32_t>* rowNumbers,
              const std::vector<int>* fieldNumbers, const TSqlWarning& warning, TGatherStatistics* statistics)
{
    const std::vector<TSqlColumn> columns = SqlColumns(dataSet, rowNumbers, warning, fieldNumbers);
    const QString table = ScriptIdentifier(tableName);
    for (const TSqlColumn& c : columns)
        ScriptIdentifier(c.Field->FieldName);
    TBufferedOut out(device);
    out.Append(QStringLiteral("BEGIN TRANSACTION;\n") + SqlCreateTable(tableName, columns) + QStringLiteral(";\n"));
    const QByteArray insert = (QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES (")).toUtf8();
    const TRowsToWrite at(dataSet, rowNumbers);
    const int rows = at.Count();
    TProgressStep progress(progressSink, QStringLiteral("writing rows"), std::uint64_t(rows));
    std::vector<TRowGather::TColumnSource> sources;
    for (const TSqlColumn& c : columns)
        sources.push_back({c.View, c.Kind->Form()});
    TRowGather gather(std::move(sources), at.Numbers(), std::size_t(rows), statistics);
    char buffer[TFieldKind::MaxText];
    for (std::size_t first = 0; first < gather.Count();) {
        const std::size_t count = gather.Fetch(first);
        for (std::size_t i = 0; i < count; ++i) {
            out.Put(insert);
            for (std::size_t f = 0; f < columns.size(); ++f) {
                if (f > 0)
                    out.Put(',');
                const TSqlColumn& c = columns[f];
                const TRowGather::TCell cell = gather.Cell(f, i);
                if (cell == TRowGather::TCell::Null) {
                    out.Put("NULL");
                    continue;
                }
                QByteArrayView text;
                if (cell == TRowGather::TCell::Held)
                    text = c.Kind->IsText() ? gather.Text(f, i)
                                            : QByteArrayView(buffer, c.Kind->Text(*c.Field, gather.Stored(f, i), buffer));
                switch (c.Type) {
                case TSqlType::Text:
                    PutSqlText(out, text);
                    break;
                case TSqlType::Real:
                    // A float as a real literal: "-0" would be the integer 0 and lose the sign.
                    out.Put(text);
                    if (!text.contains('.') && !text.contains('e'))
                        out.Put(".0");
                    break;
                case TSqlType::Integer:
                case TSqlType::Numeric:
                    out.Put(text);
                    break;
                }
            }
            out.Put(");\n");
            out.EndPiece();
            progress.Advance(first + i);
        }
        first += count;
    }
    out.Append(QStringLiteral("COMMIT;\n"));
    out.Finish();
}
