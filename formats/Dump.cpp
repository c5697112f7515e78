#include "formats/Dump.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "formats/Progress.h"
#include "formats/SqlTypes.h"
#include "store/RecordStore.h"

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

bool IsNumeric(const TField& field)
{
    return Kind(field).IsNumeric();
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

QString Pad(const QString& text, int width, bool right, const TTextCells& cells)
{
    const QString fill(std::max(0, width - cells.Of(text)), u' ');
    return right ? fill + text : text + fill;
}

} // namespace

void WriteTable(const TClientDataSet& dataSet, QIODevice& device, int width, const TTextCells& cells,
                TProgressSink* progressSink, const std::vector<std::uint32_t>* rowNumbers)
{
    const int n = dataSet.FieldCount();
    const TRowsToWrite at(dataSet, rowNumbers);
    const int rows = at.Count();
    std::vector<int> widths(static_cast<std::size_t>(n));
    for (int f = 0; f < n; ++f) {
        const TField& field = dataSet.Fields(f);
        widths[std::size_t(f)] = std::max(cells.Of(field.FieldName), cells.Of(TypeText(field)));
        for (int r = 0; r < rows; ++r)
            widths[std::size_t(f)] = std::max(widths[std::size_t(f)], cells.Of(OneLine(dataSet.CellText(at[r], f))));
    }
    // Narrow the widest column, one cell at a time, until the line fits.
    constexpr int MinWidth = 4;
    const auto total = [&] {
        int sum = 2 * (n - 1);
        for (int w : widths)
            sum += w;
        return sum;
    };
    while (width > 0 && total() > width) {
        auto widest = std::max_element(widths.begin(), widths.end());
        if (*widest <= MinWidth)
            break;
        --*widest;
    }

    TBufferedOut out(device);
    const auto line = [&](auto cellAt) {
        QString text;
        for (int f = 0; f < n; ++f) {
            if (f > 0)
                text += QStringLiteral("  ");
            const QString cell = Cut(cellAt(f), widths[std::size_t(f)], cells);
            text += f + 1 < n || IsNumeric(dataSet.Fields(f))
                        ? Pad(cell, widths[std::size_t(f)], IsNumeric(dataSet.Fields(f)), cells)
                        : cell;
        }
        out.Append(text + u'\n');
    };
    line([&](int f) { return dataSet.Fields(f).FieldName; });
    line([&](int f) { return TypeText(dataSet.Fields(f)); });
    line([&](int f) { return QString(widths[std::size_t(f)], u'-'); });
    TProgressStep progress(progressSink, QStringLiteral("writing rows"), std::uint64_t(rows));
    for (int r = 0; r < rows; ++r) {
        line([&](int f) { return OneLine(dataSet.CellText(at[r], f)); });
        progress.Advance(std::uint64_t(r));
    }
    out.Append(rows == 1 ? QStringLiteral("(1 row)\n") : QStringLiteral("(%1 rows)\n").arg(rows));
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
              const std::vector<std::uint32_t>* rowNumbers)
{
    const int n = dataSet.FieldCount();
    TBufferedOut out(device);
    QByteArray line;
    // A reader drops a byte-order mark at the start of a file: a first name
    // that begins with U+FEFF keeps its own behind one written for it.
    if (n > 0 && dataSet.Fields(0).FieldName.startsWith(QChar(0xFEFF)))
        line += "\xEF\xBB\xBF";
    for (int f = 0; f < n; ++f) {
        if (f > 0)
            line += ',';
        AppendCsvField(line, dataSet.Fields(f).FieldName.toUtf8());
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
        columns.push_back({&dataSet.Fields(f), &FieldKind(dataSet.Fields(f).DataType), dataSet.PostedColumn(f)});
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

void WriteSchema(const TClientDataSet& dataSet, QIODevice& device)
{
    TBufferedOut out(device);
    out.Append(QStringLiteral("// name,TYPE,size\n"));
    for (int f = 0; f < dataSet.FieldCount(); ++f) {
        const TField& field = dataSet.Fields(f);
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
              TProgressSink* progressSink, const std::vector<std::uint32_t>* rowNumbers, const TSqlWarning& warning)
{
    const std::vector<TSqlColumn> columns = SqlColumns(dataSet, rowNumbers, warning);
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
            const TValue value = dataSet.Cell(at[r], int(f));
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
        WriteTable(dataSet, out, options.Width, *options.Cells, options.Progress, options.Rows);
        break;
    case TDumpForm::Csv:
        WriteCsv(dataSet, out, options.Progress, options.Rows);
        break;
    case TDumpForm::Schema:
        WriteSchema(dataSet, out);
        break;
    case TDumpForm::Sql:
        WriteSql(dataSet, options.TableName, out, options.Progress, options.Rows, options.Warning);
        break;
    }
}
