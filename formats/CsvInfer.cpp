#include "formats/CsvInfer.h"

#include "formats/CsvScanner.h"
#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/Utf8.h"
#include "store/Value.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <charconv>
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
    // Every float reads back as the number written (FloatExactly).
    bool FloatExact = true;
    bool Date = true;
    bool Time = true;
    bool DateTime = true;
    bool Wide = false; // a character past U+00FF
    int Scale = 0;
    int MinScale = std::numeric_limits<int>::max();
    int IntegerDigits = 0;
    std::size_t Chars = 0;
    // A number no number type gives back as written: a leading zero before
    // another digit or a + sign (a code, a phone number), NaN or an infinity,
    // more digits than a double keeps. The first such value, empty when none.
    QString KeptAsText;
    QString KeptWhy;
    // Each of the sink's hint options: whether every value so far reads with it.
    std::vector<bool> Options;
    std::vector<bool> OptionsByTime; // date options: as date-times
    // Number options: whether a value reads as a number with it and not without it.
    std::vector<bool> OptionsNeeded;
};

// An option a hint may suggest, with the dialect it makes.
struct THintOption
{
    QString Hint;         // "--date-format %d.%m.%Y"
    TCsvDialect Dialect;  // the one given, and this option
    enum class TReads : std::uint8_t { Number, Date, DateTime } Reads;
    bool OnNumbers = false; // also for a column drafted as numbers (compact dates)
    // The option this one adds to: no hint of this one when that one reads every value.
    std::optional<std::size_t> Extends;
};

// Decimals of money: columns with more of them, of differing counts, are measurements.
constexpr int MoneyDecimals = 4;

// Date forms a hint may suggest, the more common first. %b reads full names too.
constexpr std::array<const char*, 12> DateForms{"%d.%m.%Y", "%Y%m%d",   "%d/%m/%Y",   "%m/%d/%Y",
                                                "%Y/%m/%d", "%d-%m-%Y", "%b %d %Y",   "%b %d, %Y",
                                                "%d %b %Y", "%d-%b-%Y", "%d-%b-%y",   "%m/%d/%y"};

// A number as sign, significant digits and the power of ten before them
// (0.DIGITS x 10^Exponent): "1.50", "15e-1" and "0.15E1" alike. False for
// no plain decimal or exponent number.
struct TDigits
{
    bool Negative = false;
    std::string Digits;
    long Exponent = 0;
    bool operator==(const TDigits&) const = default;
};

bool Significant(std::string_view text, TDigits& out)
{
    std::size_t i = 0;
    out = {};
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        out.Negative = text[i++] == '-';
    std::string digits;
    long whole = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            whole += point ? 0 : 1;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty())
        return false;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && text[i] == '+')
            ++i;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), exponent);
        if (error != std::errc() || end == text.data() + i)
            return false;
        i = std::size_t(end - text.data());
    }
    if (i != text.size())
        return false;
    const std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        out = {}; // zero, whatever its sign
        return true;
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    out.Digits = digits.substr(lead);
    out.Exponent = whole - long(lead) + exponent;
    return true;
}

// Whether the double's shortest text is the number written: FLOAT then
// gives it back as the same number (3.10 as 3.1, 1e5 as 1e+05).
bool FloatExactly(std::string_view written, double value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    TDigits a, b;
    return error == std::errc() && Significant(written, a) &&
           Significant(std::string_view(text, std::size_t(end - text)), b) && a == b;
}

// A number written so that no number type gives it back: a + sign, or a
// leading zero before another digit (after a sign).
bool CodeLike(std::string_view text)
{
    if (!text.empty() && text[0] == '+')
        return true;
    if (!text.empty() && text[0] == '-')
        text.remove_prefix(1);
    return text.size() >= 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
}

class TInferSink
{
public:
    TInferSink(const TCsvDialect& dialect, std::uint64_t maxRows, TInferResult& result)
        : FDialect(dialect), FMaxRows(maxRows), FResult(result), FSmallint(Candidate(ftSmallint)),
          FInteger(Candidate(ftInteger)), FDecimal(Candidate(ftBCD)), FFloat(Candidate(ftFloat)), FDate(Candidate(ftDate)),
          FTime(Candidate(ftTime)), FDateTime(Candidate(ftDateTime))
    {
        if (dialect.Null)
            FNull = std::string(dialect.Null->constData(), std::size_t(dialect.Null->size()));
        MakeHintOptions();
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
            TGuess guess;
            guess.Options.assign(FOptions.size(), true);
            guess.OptionsByTime.assign(FOptions.size(), true);
            guess.OptionsNeeded.assign(FOptions.size(), false);
            FGuesses.assign(FHeader.size(), guess);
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
        fits(FDate, g.Date);
        fits(FTime, g.Time);
        fits(FDateTime, g.DateTime);
        bool number = false;
        if (g.Float) {
            std::string buffer;
            const std::optional<std::string_view> turned = DialectValue(FDialect, TTypeClass::Float, text, buffer);
            g.Float = turned && FieldKind(ftFloat).Parse(FFloat, *turned, stored) == TFit::Fits;
            if (g.Float) {
                number = true;
                if (g.FloatExact && !FloatExactly(*turned, stored.Float))
                    Keep(g, text, QStringLiteral("has more digits than a FLOAT keeps"), g.FloatExact);
            } else if (turned && NamesNoFiniteFloat(*turned) && g.KeptAsText.isEmpty()) {
                Keep(g, text,
                     QStringLiteral("is no number a FLOAT holds (finite numbers only; --null %1 reads it as null)")
                         .arg(QString::fromUtf8(text.data(), qsizetype(text.size()))),
                     g.Float);
            }
        }
        if (g.Decimal) {
            std::string buffer;
            const std::optional<std::string_view> turned = DialectValue(FDialect, TTypeClass::Decimal, text, buffer);
            const std::optional<TDecimal> decimal = turned ? TDecimal::FromString(*turned) : std::nullopt;
            g.Decimal = decimal.has_value();
            if (decimal) {
                number = true;
                g.Scale = std::max(g.Scale, decimal->Scale());
                g.MinScale = std::min(g.MinScale, decimal->Scale());
                g.IntegerDigits = std::max(g.IntegerDigits, std::max(0, decimal->Digits() - decimal->Scale()));
            }
        }
        // A code of digits: every number type would drop what makes it a code.
        if (number && CodeLike(text) && (g.Smallint || g.Integer || g.Decimal || g.Float)) {
            bool numbers = true;
            Keep(g, text, text[0] == '+' ? QStringLiteral("has a + sign that a number would drop")
                                         : QStringLiteral("has a leading zero that a number would drop"),
                 numbers);
            g.Smallint = g.Integer = g.Decimal = g.Float = false;
        }
        // Whether the value reads as a number without an option, asked once a number option needs it.
        std::optional<bool> plain;
        const auto plainNumber = [&] {
            if (!plain) {
                std::string buffer;
                const std::optional<std::string_view> turned = DialectValue(FDialect, TTypeClass::Decimal, text, buffer);
                plain = number || (turned && TDecimal::FromString(*turned).has_value());
            }
            return *plain;
        };
        for (std::size_t o = 0; o < FOptions.size(); ++o) {
            if (!g.Options[o] && !g.OptionsByTime[o])
                continue;
            const THintOption& option = FOptions[o];
            const auto reads = [&](const TField& field) {
                std::string buffer;
                const std::optional<std::string_view> turned = DialectValue(option.Dialect, field.Class(), text, buffer);
                if (!turned)
                    return false;
                if (field.Class() == TTypeClass::Decimal)
                    return TDecimal::FromString(*turned).has_value() && !CodeLike(*turned);
                return FieldKind(field.DataType).Parse(field, *turned, stored) == TFit::Fits;
            };
            switch (option.Reads) {
            case THintOption::TReads::Number:
                g.Options[o] = g.Options[o] && reads(FDecimal);
                g.OptionsByTime[o] = false;
                g.OptionsNeeded[o] = g.OptionsNeeded[o] || (g.Options[o] && !plainNumber());
                break;
            case THintOption::TReads::Date:
                g.Options[o] = g.Options[o] && reads(FDate);
                g.OptionsByTime[o] = g.OptionsByTime[o] && reads(FDateTime);
                break;
            case THintOption::TReads::DateTime:
                g.Options[o] = false;
                g.OptionsByTime[o] = g.OptionsByTime[o] && reads(FDateTime);
                break;
            }
        }
    }

    // The first value that keeps a column a text, and why; `still` is what it ends.
    static void Keep(TGuess& g, std::string_view text, const QString& why, bool& still)
    {
        still = false;
        if (!g.KeptAsText.isEmpty())
            return;
        g.KeptAsText = Utf8::Decode(Utf8::Head(QByteArrayView(text.data(), qsizetype(text.size())), 40));
        g.KeptWhy = why;
    }

    // The options a hint may suggest: those not given.
    void MakeHintOptions()
    {
        using TReads = THintOption::TReads;
        const auto add = [&](const QString& hint, TReads reads, auto change) {
            THintOption option{hint, FDialect, reads, false, std::nullopt};
            option.Dialect.NameOptions = false;
            change(option.Dialect);
            FOptions.push_back(option);
            return FOptions.size() - 1;
        };
        if (FDialect.DateFormat.Empty()) {
            for (const char* form : DateForms) {
                // Quoted for the shell where the form holds a blank.
                const QString shown = std::string_view(form).find(' ') == std::string_view::npos
                                          ? QLatin1String(form)
                                          : u'\'' + QLatin1String(form) + u'\'';
                add(QStringLiteral("--date-format ") + shown, TReads::Date,
                    [&](TCsvDialect& d) { d.DateFormat = *TDateFormat::Make(QLatin1String(form)); });
                // Compact dates are numbers; other forms are texts.
                FOptions.back().OnNumbers = std::string_view(form) == "%Y%m%d";
            }
        }
        if (FDialect.Thousands == 0) {
            std::optional<std::size_t> comma;
            if (!FDialect.DecimalComma) {
                comma = add(QStringLiteral("--decimal-comma"), TReads::Number, [](TCsvDialect& d) { d.DecimalComma = true; });
                add(QStringLiteral("--thousands ,"), TReads::Number, [](TCsvDialect& d) { d.Thousands = ','; });
            }
            const QString before = FDialect.DecimalComma ? QString() : QStringLiteral("--decimal-comma ");
            for (const char separator : {'.', ' '}) {
                add(before + (separator == '.' ? QStringLiteral("--thousands .") : QStringLiteral("--thousands ' '")),
                    TReads::Number, [separator](TCsvDialect& d) {
                        d.DecimalComma = true;
                        d.Thousands = separator;
                    });
                FOptions.back().Extends = comma;
            }
        }
        if (FDialect.TimeZone == TTimeZoneRule::Refuse)
            add(QStringLiteral("--time-zone utc (or drop)"), TReads::DateTime,
                [](TCsvDialect& d) { d.TimeZone = TTimeZoneRule::ToUtc; });
    }

    // The narrowest type: whole numbers, decimals, floats, calendar types,
    // texts. Numbers are drafted only where a number type gives each value
    // back as the same number.
    void Decide(const TGuess& g, TInferredColumn& column) const
    {
        column.Size = 0;
        // Measurements: floats of differing decimals, more than money has.
        const bool measured = g.Float && g.FloatExact && g.Scale > MoneyDecimals && g.MinScale != g.Scale;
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
        } else if (g.Decimal && !measured && DecimalHolds(g)) {
            column.Type = ftBCD;
            column.Size = g.Scale;
        } else if (g.Float && g.FloatExact) {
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
        if (text && !g.KeptAsText.isEmpty())
            column.Why = QStringLiteral("'%1' %2").arg(OneLine(g.KeptAsText), g.KeptWhy);
        else if (column.Type == ftFloat && measured)
            column.Why = QStringLiteral("FLOAT gives each back as the number written (%1 to %2 decimals)")
                             .arg(g.MinScale)
                             .arg(g.Scale);
        // Each option that reads every value, where the draft is a text (or
        // numbers, for compact dates); none that only adds to one that does.
        QStringList hints;
        QString what;
        for (std::size_t o = 0; o < FOptions.size(); ++o) {
            const THintOption& option = FOptions[o];
            if (!(text || option.OnNumbers) || !(g.Options[o] || g.OptionsByTime[o]))
                continue;
            // A number option that no value needs would not make the column numbers.
            if (option.Reads == THintOption::TReads::Number && !g.OptionsNeeded[o])
                continue;
            if (option.Extends && g.Options[*option.Extends])
                continue;
            const QString reads = option.Reads == THintOption::TReads::Number ? QStringLiteral("a number")
                                  : g.Options[o]                               ? QStringLiteral("a date")
                                                                               : QStringLiteral("a date-time");
            if (what.isEmpty())
                what = reads;
            else if (what != reads)
                continue;
            hints << option.Hint;
        }
        if (!hints.isEmpty())
            column.Hint = QStringLiteral("%1 with %2").arg(what, hints.join(QStringLiteral(", or with ")));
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
    TField FSmallint, FInteger, FDecimal, FFloat, FDate, FTime, FDateTime;
    std::vector<THintOption> FOptions;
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
    parser.SetDialect(dialect, result.Delimiter);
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
    QString text = QStringLiteral("// drafted by structa-cli infer from %1: %2 row%3%4, delimiter %5\n")
                       .arg(OneLine(fileName))
                       .arg(result.Rows)
                       .arg(result.Rows == 1 ? QString() : QStringLiteral("s"))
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
        if (!column.Why.isEmpty())
            seen += QStringLiteral("; ") + column.Why;
        if (!column.Hint.isEmpty())
            seen += QStringLiteral("; every value reads as ") + column.Hint;
        text += seen + u'\n';
        text += QStringLiteral("%1,%2,%3\n").arg(column.Name, FieldTypeName(column.Type)).arg(column.Size);
    }
    return text;
}
