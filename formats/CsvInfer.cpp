#include "formats/CsvInfer.h"

#include "formats/CsvScanner.h"
#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/Utf8.h"
#include "store/Value.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace {

// A field of the type as the engine makes it, to ask its kind about values.
TField Candidate(TFieldType type, int size = 0)
{
    TField field;
    field.FieldName = QStringLiteral("draft");
    field.DataType = type;
    FieldKind(type).Make(field, size);
    return field;
}

QString OneLine(const QString& text);

// Which types still take every value of a column.
struct TGuess
{
    bool Smallint = true;
    bool Integer = true;
    bool Decimal = true;
    bool Float = true;
    bool Date = true;
    bool Time = true;
    bool DateTime = true;
    bool Wide = false; // a character past U+00FF
    int Scale = 0;
    int IntegerDigits = 0;
    std::size_t Chars = 0;
    // For a hint: numbers with a decimal comma, dates in each of DateForms.
    bool CommaDecimal = true;
    std::array<bool, 5> Forms{true, true, true, true, true};
};

// Date forms a hint may suggest, the more common first.
constexpr std::array<const char*, 5> DateForms{"%d.%m.%Y", "%Y%m%d", "%d/%m/%Y", "%m/%d/%Y", "%Y/%m/%d"};

class TInferSink
{
public:
    TInferSink(const TCsvDialect& dialect, std::uint64_t maxRows, TInferResult& result)
        : FDialect(dialect), FMaxRows(maxRows), FResult(result), FSmallint(Candidate(ftSmallint)),
          FInteger(Candidate(ftInteger)), FFloat(Candidate(ftFloat)), FDate(Candidate(ftDate)),
          FTime(Candidate(ftTime)), FDateTime(Candidate(ftDateTime))
    {
        if (dialect.Null)
            FNull = std::string(dialect.Null->constData(), std::size_t(dialect.Null->size()));
    }

    void Field(const TCsvCell& cell)
    {
        if (Full())
            return;
        if (!FColumnsKnown) {
            if (FDialect.Header) {
                FHeader.push_back(Utf8::Decode(QByteArrayView(cell.Data, qsizetype(cell.Size))));
                return;
            }
            FHeader.emplace_back();
        }
        ++FColumn;
        FCells.push_back(cell.Null ? std::nullopt : std::optional<std::string>(std::in_place, cell.Data, cell.Size));
    }

    void EndRecord(std::uint64_t line)
    {
        if (Full()) {
            FResult.AllRows = false;
            FCells.clear();
            FColumn = 0;
            return;
        }
        if (!FColumnsKnown) {
            FColumnsKnown = true;
            const std::vector<QString> names = DraftFieldNames(FHeader);
            for (std::size_t c = 0; c < FHeader.size(); ++c) {
                TInferredColumn column;
                column.Header = FHeader[c];
                column.Name = names[c];
                FResult.Columns.push_back(column);
            }
            FGuesses.resize(FHeader.size());
            if (FDialect.Header)
                return LooksLikeARow(line);
        }
        const std::size_t width = std::exchange(FColumn, 0);
        if (width != FResult.Columns.size()) {
            Problem(line, FDialect.Header
                              ? QStringLiteral("%1 values in a row, the header has %2 columns")
                                    .arg(width)
                                    .arg(FResult.Columns.size())
                              : QStringLiteral("%1 values in a row, the first row has %2").arg(width).arg(FResult.Columns.size()));
        } else {
            for (std::size_t c = 0; c < width; ++c)
                Value(c, FCells[c], line);
        }
        FCells.clear();
        ++FResult.Rows;
    }

    bool Full() const { return FMaxRows != 0 && FResult.Rows >= FMaxRows; }

    // The guesses made into types, once every row was read.
    void Finish()
    {
        for (std::size_t c = 0; c < FGuesses.size(); ++c)
            Decide(FGuesses[c], FResult.Columns[c]);
    }

private:
    // A header of numbers or dates is likely the first row of a file without one.
    void LooksLikeARow(std::uint64_t line)
    {
        for (const QString& name : FHeader) {
            const std::string text = name.toStdString();
            std::string buffer;
            const std::optional<std::string_view> number = DialectValue(FDialect, TTypeClass::Decimal, text, buffer);
            TStored stored;
            const std::optional<std::string_view> date = DialectValue(FDialect, TTypeClass::Date, text, buffer);
            const char* what = number && TDecimal::FromString(*number) ? "a number"
                               : date && FieldKind(ftDate).Parse(FDate, *date, stored) == TFit::Fits ? "a date"
                                                                                                    : nullptr;
            if (what) {
                FResult.Warnings.push_back(
                    {line, QStringLiteral("the first line looks like a row ('%1' is %2): give --no-header if the file "
                                          "has no header")
                               .arg(OneLine(name), QLatin1String(what))});
                return;
            }
        }
    }

    void Problem(std::uint64_t line, QString reason)
    {
        if (FResult.Problems.size() < ListedCsvProblems)
            FResult.Problems.push_back({line, std::move(reason)});
    }

    void Value(std::size_t c, const std::optional<std::string>& cell, std::uint64_t line)
    {
        TInferredColumn& column = FResult.Columns[c];
        // Empty values are null for every type but texts, which take them as they are.
        if (!cell || cell->empty() || (FNull && *cell == *FNull)) {
            ++column.Nulls;
            return;
        }
        ++column.Values;
        TGuess& g = FGuesses[c];
        const std::string_view text(*cell);
        std::size_t chars = 0;
        if (!Utf8::Check(text.data(), text.size(), chars)) {
            Problem(line, QStringLiteral("the value in column %1 ('%2') is not valid UTF-8")
                              .arg(c + 1)
                              .arg(column.Header.isEmpty() ? column.Name : column.Header));
            return;
        }
        if (chars > column.WidestChars || column.Values == 1) {
            column.WidestChars = chars;
            column.Widest = Utf8::Decode(Utf8::Head(QByteArrayView(text.data(), qsizetype(text.size())), 40));
            if (chars > 40)
                column.Widest += QChar(0x2026);
        }
        g.Chars = std::max(g.Chars, chars);
        if (!g.Wide && chars != text.size()) {
            for (const char32_t u : Utf8::Decode(QByteArrayView(text.data(), qsizetype(text.size()))).toUcs4())
                g.Wide = g.Wide || u > 0xFF;
        }
        TStored stored;
        const auto fits = [&](const TField& field, bool& still) {
            if (!still)
                return;
            std::string buffer;
            const std::optional<std::string_view> turned = DialectValue(FDialect, field.Class(), text, buffer);
            still = turned && FieldKind(field.DataType).Parse(field, *turned, stored) == TFit::Fits;
        };
        fits(FSmallint, g.Smallint);
        fits(FInteger, g.Integer);
        fits(FFloat, g.Float);
        fits(FDate, g.Date);
        fits(FTime, g.Time);
        fits(FDateTime, g.DateTime);
        if (!FDialect.DecimalComma && g.CommaDecimal) {
            std::string point(text);
            const std::size_t comma = point.find(',');
            if (comma != std::string::npos)
                point[comma] = '.';
            g.CommaDecimal = TDecimal::FromString(point).has_value();
        }
        if (FDialect.DateFormat.Empty()) {
            for (std::size_t f = 0; f < DateForms.size(); ++f) {
                std::string canonical;
                g.Forms[f] = g.Forms[f] && FForms[f].Canonical(text, canonical) &&
                             FieldKind(ftDate).Parse(FDate, canonical, stored) == TFit::Fits;
            }
        }
        if (g.Decimal) {
            std::string buffer;
            const std::optional<std::string_view> turned = DialectValue(FDialect, TTypeClass::Decimal, text, buffer);
            const std::optional<TDecimal> number = turned ? TDecimal::FromString(*turned) : std::nullopt;
            g.Decimal = number.has_value();
            if (number) {
                g.Scale = std::max(g.Scale, number->Scale());
                g.IntegerDigits = std::max(g.IntegerDigits, std::max(0, number->Digits() - number->Scale()));
            }
        }
    }

    // The narrowest type: whole numbers, decimals, floats, calendar types, texts.
    void Decide(const TGuess& g, TInferredColumn& column) const
    {
        column.Size = 0;
        if (column.Values == 0) {
            // Nothing to go by: the smallest text.
            column.Type = ftString;
            column.Size = 1;
        } else if (g.Date && !FDialect.DateFormat.Empty()) {
            // Asked for: compact dates are numbers too.
            column.Type = ftDate;
        } else if (g.Smallint) {
            column.Type = ftSmallint;
        } else if (g.Integer) {
            column.Type = ftInteger;
        } else if (g.Decimal && DecimalHolds(g)) {
            column.Type = ftBCD;
            column.Size = g.Scale;
        } else if (g.Float) {
            column.Type = ftFloat;
        } else if (g.Date) {
            column.Type = ftDate;
        } else if (g.Time) {
            column.Type = ftTime;
        } else if (g.DateTime) {
            column.Type = ftDateTime;
        } else if (g.Chars > LongestDraftString) {
            column.Type = ftMemo;
        } else {
            column.Type = g.Wide ? ftWideString : ftString;
            column.Size = int(std::max<std::size_t>(g.Chars, 1));
        }
        if (column.Values == 0 || column.Type == ftDate)
            return;
        const bool text = FieldKind(column.Type).IsText();
        // A hint only for an option not given: the forms are not tried past a given one.
        for (std::size_t f = 0; FDialect.DateFormat.Empty() && f < DateForms.size(); ++f) {
            // Compact dates are numbers; other forms are texts.
            if (g.Forms[f] && (text || f == 1)) {
                column.Hint = QStringLiteral("--date-format %1").arg(QLatin1String(DateForms[f]));
                return;
            }
        }
        if (text && g.CommaDecimal && !FDialect.DecimalComma)
            column.Hint = QStringLiteral("--decimal-comma");
    }

    // Whether a BCD of the scale takes the column's widest number: asked of
    // the kind with the largest value of that many digits.
    static bool DecimalHolds(const TGuess& g)
    {
        if (g.Scale > FieldTypeInfo(ftBCD).MaxSize || g.IntegerDigits + g.Scale > 64)
            return false;
        try {
            const TField field = Candidate(ftBCD, g.Scale);
            std::string widest(std::size_t(std::max(g.IntegerDigits, 1)), '9');
            if (g.Scale > 0)
                widest += '.' + std::string(std::size_t(g.Scale), '9');
            TStored stored;
            return FieldKind(ftBCD).Parse(field, widest, stored) == TFit::Fits;
        } catch (const std::exception&) {
            return false;
        }
    }

    const TCsvDialect& FDialect;
    std::uint64_t FMaxRows;
    TInferResult& FResult;
    std::optional<std::string> FNull;
    TField FSmallint, FInteger, FFloat, FDate, FTime, FDateTime;
    std::array<TDateFormat, DateForms.size()> FForms = [] {
        std::array<TDateFormat, DateForms.size()> forms;
        for (std::size_t f = 0; f < DateForms.size(); ++f)
            forms[f] = *TDateFormat::Make(QLatin1String(DateForms[f]));
        return forms;
    }();
    std::vector<QString> FHeader;
    std::vector<std::optional<std::string>> FCells; // the current record's
    std::vector<TGuess> FGuesses;
    std::size_t FColumn = 0;
    bool FColumnsKnown = false;
};

// A value or name on one comment line: line ends and other control characters escaped.
QString OneLine(const QString& text)
{
    QString line;
    for (const QChar c : text) {
        if (c == u'\n')
            line += QStringLiteral("\\n");
        else if (c == u'\r')
            line += QStringLiteral("\\r");
        else if (c == u'\t')
            line += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control)
            line += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else
            line += c;
    }
    return line;
}

QString DelimiterName(char delimiter)
{
    return delimiter == '\t' ? QStringLiteral("tab") : QStringLiteral("'%1'").arg(QChar(delimiter));
}

} // namespace

TInferResult InferCsvSchema(QIODevice& csv, const TCsvDialect& dialect, std::uint64_t maxRows)
{
    TInferResult result;
    result.Delimiter = dialect.Delimiter ? dialect.Delimiter : DetectDelimiter(csv);
    TInferSink sink(dialect, maxRows, result);
    TCsvScanner parser;
    parser.SetDelimiter(result.Delimiter);
    TCsvStop stop = ReadCsv(csv, parser, sink, std::numeric_limits<std::uint64_t>::max(), true,
                            [&](std::uint64_t) { return !sink.Full(); });
    if (sink.Full()) {
        // Past the rows asked for, a record may be left open: no problem of the draft.
        result.AllRows = result.AllRows && csv.atEnd();
    } else if (stop.Reason.isEmpty()) {
        stop = FinishCsv(parser, sink);
    }
    if (!stop.Reason.isEmpty() && !sink.Full())
        result.Problems.push_back({stop.Line, stop.Reason});
    if (result.Columns.empty() && result.Problems.empty())
        result.Problems.push_back({0, dialect.Header ? QStringLiteral("no header row: the file is empty")
                                                     : QStringLiteral("no rows: the file is empty")});
    sink.Finish();
    return result;
}

QString DraftSchemaText(const TInferResult& result, const QString& fileName)
{
    QString text = QStringLiteral("// drafted by structa-cli infer from %1: %2 rows%3, delimiter %4\n")
                       .arg(OneLine(fileName))
                       .arg(result.Rows)
                       .arg(result.AllRows ? QString() : QStringLiteral(" (the first ones only)"))
                       .arg(DelimiterName(result.Delimiter));
    text += QStringLiteral("// name,TYPE,size\n");
    for (const TInferredColumn& column : result.Columns) {
        QString seen = QStringLiteral("// ");
        if (!column.Header.isEmpty() && column.Header != column.Name)
            seen += QStringLiteral("column '%1': ").arg(OneLine(column.Header));
        seen += (column.Values == 1 ? QStringLiteral("1 value") : QStringLiteral("%1 values").arg(column.Values)) +
                QStringLiteral(", %1 null").arg(column.Nulls);
        if (column.Values > 0)
            seen += QStringLiteral(", widest '%1' (%2 character%3)")
                        .arg(OneLine(column.Widest))
                        .arg(column.WidestChars)
                        .arg(column.WidestChars == 1 ? QString() : QStringLiteral("s"));
        if (!column.Hint.isEmpty())
            seen += QStringLiteral("; every value reads as a %1 with %2")
                        .arg(column.Hint.startsWith(QLatin1String("--date")) ? QStringLiteral("date")
                                                                             : QStringLiteral("number"),
                             column.Hint);
        text += seen + u'\n';
        text += QStringLiteral("%1,%2,%3\n").arg(column.Name, FieldTypeName(column.Type)).arg(column.Size);
    }
    return text;
}
