#include "formats/Dump.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "formats/Progress.h"
#include "formats/SqlTypes.h"
#include "store/RecordStore.h"
#include "store/Utf8.h"

#include <QIODevice>

#include <algorithm>

namespace {

// Writes in large pieces: one write a row would dominate a big dump. Every
// write is checked; Finish writes the rest.
class TBufferedOut
{
public:
    explicit TBufferedOut(QIODevice& out) : FOut(out) { FBuffer.reserve(Chunk + 4096); }
    void Append(const QString& text) { AppendBytes(text.toUtf8()); }
    void AppendBytes(QByteArrayView bytes)
    {
        FBuffer.append(bytes);
        if (FBuffer.size() >= Chunk)
            Flush();
    }
    void Finish() { Flush(); }

private:
    void Flush()
    {
        if (FOut.write(FBuffer.constData(), FBuffer.size()) != FBuffer.size())
            throw EWriteError(QStringLiteral("write error: ") + FOut.errorString());
        FBuffer.clear();
    }

    static constexpr qsizetype Chunk = 1 << 16;
    QIODevice& FOut;
    QByteArray FBuffer;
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
    int operator[](int i) const { return FRows ? static_cast<int>((*FRows)[std::size_t(i)]) : i; }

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
};

// A cell's value: the stored UTF-8 of a text, the kind's canonical text of
// anything else (in `buffer`); empty for null.
QByteArrayView CellBytes(const TTableColumn& column, std::size_t row, char* buffer)
{
    if (column.View.IsNull(row))
        return {};
    if (column.Kind->IsText())
        return column.View.Text(row);
    return {buffer, column.Kind->Text(*column.Field, column.View.Stored(row, column.Kind->Form()), buffer) - buffer};
}

// The cells of UTF-8 that needs no change to stand on one line; -1 when it
// holds a control character (or a sequence cut short), which OneLine changes.
// Characters below U+0300 (Latin, Greek and Cyrillic letters come later) take
// one cell each without being asked.
int CleanCells(QByteArrayView bytes, const TTextCells& cells)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    int taken = 0;
    while (p < end) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                return -1;
            ++taken;
            ++p;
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
        taken += c < 0x300 ? 1 : cells.CodePointCells(c);
        p += length;
    }
    return taken;
}

// A canonical text of anything but a text is printable ASCII: a cell a byte.
int CellsOf(QByteArrayView bytes, bool text, const TTextCells& cells)
{
    if (!text)
        return int(bytes.size());
    const int clean = CleanCells(bytes, cells);
    return clean >= 0 ? clean : cells.Of(OneLine(Utf8::Decode(bytes)));
}

// A cell's text on one line, cut to `width` cells when longer, padded to it
// unless it is the line's last text; appended as UTF-8.
void AppendSpaces(QByteArray& line, int count)
{
    static constexpr char Blanks[] = "                                                                ";
    for (; count > 0; count -= int(sizeof Blanks - 1))
        line.append(Blanks, std::min(count, int(sizeof Blanks - 1)));
}

void AppendCell(QByteArray& line, QByteArrayView bytes, bool text, int width, bool right, bool pad,
                const TTextCells& cells)
{
    QByteArray shown;
    int taken = text ? CleanCells(bytes, cells) : int(bytes.size());
    if (taken < 0 || taken > width) {
        const QString text = Cut(OneLine(Utf8::Decode(bytes)), width, cells);
        taken = cells.Of(text);
        shown = text.toUtf8();
        bytes = shown;
    }
    const int fill = std::max(0, width - taken);
    if (right)
        AppendSpaces(line, fill);
    line.append(bytes);
    if (!right && pad)
        AppendSpaces(line, fill);
}

} // namespace

void WriteTable(const TClientDataSet& dataSet, QIODevice& device, int width, const TTextCells& cells,
                TProgressSink* progressSink, const std::vector<std::uint32_t>* rowNumbers,
                const std::vector<int>* fieldNumbers)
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
    char buffer[TFieldKind::MaxText];
    for (int r = 0; r < rows; ++r) {
        const auto row = std::size_t(at[r]);
        for (TTableColumn& column : columns)
            column.Width = std::max(column.Width, CellsOf(CellBytes(column, row, buffer), column.Kind->IsText(), cells));
        progress.Advance(std::uint64_t(r));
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
    QByteArray line;
    const auto header = [&](auto textOf) {
        line.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                line += "  ";
            const TTableColumn& column = columns[c];
            const QString text = Cut(textOf(column), column.Width, cells);
            AppendCell(line, text.toUtf8(), true, column.Width, column.Numeric, c + 1 < columns.size(), cells);
        }
        line += '\n';
        out.AppendBytes(line);
    };
    header([](const TTableColumn& column) { return OneLine(column.Field->FieldName); });
    header([](const TTableColumn& column) { return TypeText(*column.Field); });
    header([](const TTableColumn& column) { return QString(column.Width, u'-'); });
    for (int r = 0; r < rows; ++r) {
        const auto row = std::size_t(at[r]);
        line.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                line += "  ";
            const TTableColumn& column = columns[c];
            AppendCell(line, CellBytes(column, row, buffer), column.Kind->IsText(), column.Width, column.Numeric,
                       c + 1 < columns.size(), cells);
        }
        // Nulls at the end leave no blanks behind.
        while (line.endsWith(' '))
            line.chop(1);
        line += '\n';
        out.AppendBytes(line);
        progress.Advance(std::uint64_t(rows) + std::uint64_t(r));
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

void AppendCsvField(QByteArray& line, QByteArrayView utf8)
{
    if (!NeedsQuotes(utf8)) {
        line.append(utf8);
        return;
    }
    line.append('"');
    for (const char c : utf8) {
        if (c == '"')
            line.append('"');
        line.append(c);
    }
    line.append('"');
}

} // namespace

// Straight from the store's columns: texts as their UTF-8, other values as
// their kind's canonical text.
void WriteCsv(const TClientDataSet& dataSet, QIODevice& device, TProgressSink* progressSink,
              const std::vector<std::uint32_t>* rowNumbers, const std::vector<int>* fieldNumbers)
{
    const TFieldsToWrite fields(dataSet, fieldNumbers);
    const int n = fields.Count();
    TBufferedOut out(device);
    QByteArray line;
    // A reader drops a byte-order mark at the start of a file: a first name
    // that begins with U+FEFF keeps its own behind one written for it.
    if (n > 0 && dataSet.Fields(fields[0]).FieldName.startsWith(QChar(0xFEFF)))
        line += "\xEF\xBB\xBF";
    for (int f = 0; f < n; ++f) {
        if (f > 0)
            line += ',';
        AppendCsvField(line, dataSet.Fields(fields[f]).FieldName.toUtf8());
    }
    line += '\n';
    out.AppendBytes(line);
    struct TCsvColumn
    {
        const TField* Field;
        const TFieldKind* Kind;
        TColumnView View;
    };
    std::vector<TCsvColumn> columns;
    for (int f = 0; f < n; ++f)
        columns.push_back({&dataSet.Fields(fields[f]), &FieldKind(dataSet.Fields(fields[f]).DataType), dataSet.PostedColumn(fields[f])});
    const TRowsToWrite at(dataSet, rowNumbers);
    const int rows = at.Count();
    TProgressStep progress(progressSink, QStringLiteral("writing rows"), std::uint64_t(rows));
    char text[TFieldKind::MaxText];
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int f = 0; f < n; ++f) {
            if (f > 0)
                line += ',';
            const TCsvColumn& c = columns[std::size_t(f)];
            const auto row = std::size_t(at[r]);
            // Null is an empty unquoted value; an empty text is quoted. A
            // lone null would make an empty line, which readers skip: it goes
            // as "", null again for a field that is no text (an empty text for
            // a text, which CSV cannot tell apart on a line of its own).
            if (c.View.IsNull(row)) {
                if (n == 1)
                    line += "\"\"";
                continue;
            }
            if (c.Kind->IsText())
                AppendCsvField(line, c.View.Text(row));
            else
                line.append(text, c.Kind->Text(*c.Field, c.View.Stored(row, c.Kind->Form()), text) - text);
        }
        line += '\n';
        out.AppendBytes(line);
        progress.Advance(std::uint64_t(r));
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

QString SqlText(const QString& text)
{
    // A zero character would end the statement early in most readers: such a
    // text goes as its UTF-8 bytes.
    if (text.contains(QChar(0)))
        return QStringLiteral("CAST(X'%1' AS TEXT)").arg(QString::fromLatin1(text.toUtf8().toHex()));
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    // The sqlite3 shell drops a CR before each LF it reads, inside quotes too:
    // no CR is written, each goes as char(13) between the pieces around it.
    quoted.replace(u'\r', QStringLiteral("'||char(13)||'"));
    return u'\'' + quoted + u'\'';
}

// A float as a real literal: "-0" would be the integer 0 and lose the sign.
QString SqlReal(QString text)
{
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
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
              const std::vector<int>* fieldNumbers, const TSqlWarning& warning)
{
    const std::vector<TSqlColumn> columns = SqlColumns(dataSet, rowNumbers, warning, fieldNumbers);
    const QString table = ScriptIdentifier(tableName);
    for (const TSqlColumn& c : columns)
        ScriptIdentifier(c.Field->FieldName);
    TBufferedOut out(device);
    out.Append(QStringLiteral("BEGIN TRANSACTION;\n") + SqlCreateTable(tableName, columns) + QStringLiteral(";\n"));
    const QString insert = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES (");
    const TRowsToWrite at(dataSet, rowNumbers);
    const int rows = at.Count();
    TProgressStep progress(progressSink, QStringLiteral("writing rows"), std::uint64_t(rows));
    QString line;
    for (int r = 0; r < rows; ++r) {
        line = insert;
        for (std::size_t f = 0; f < columns.size(); ++f) {
            if (f > 0)
                line += u',';
            const TSqlColumn& c = columns[f];
            const TValue value = dataSet.Cell(at[r], c.Number);
            if (IsNull(value)) {
                line += QStringLiteral("NULL");
                continue;
            }
            switch (c.Type) {
            case TSqlType::Text:
                line += SqlText(FormatFieldValue(*c.Field, value));
                break;
            case TSqlType::Real:
                line += SqlReal(FormatFieldValue(*c.Field, value));
                break;
            case TSqlType::Integer:
            case TSqlType::Numeric:
                line += FormatFieldValue(*c.Field, value);
                break;
            }
        }
        out.Append(line + QStringLiteral(");\n"));
        progress.Advance(std::uint64_t(r));
    }
    out.Append(QStringLiteral("COMMIT;\n"));
    out.Finish();
}

void DumpDataSet(const TClientDataSet& dataSet, TDumpForm form, QIODevice& out, const TDumpOptions& options)
{
    switch (form) {
    case TDumpForm::Table:
        if (!options.Cells)
            throw EConvertError(QStringLiteral("the table form needs a measure of text cells"));
        WriteTable(dataSet, out, options.Width, *options.Cells, options.Progress, options.Rows, options.Fields);
        break;
    case TDumpForm::Csv:
        WriteCsv(dataSet, out, options.Progress, options.Rows, options.Fields);
        break;
    case TDumpForm::Schema:
        WriteSchema(dataSet, out, options.Fields);
        break;
    case TDumpForm::Sql:
        WriteSql(dataSet, options.TableName, out, options.Progress, options.Rows, options.Fields, options.Warning);
        break;
    }
}
