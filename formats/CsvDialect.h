#pragma once

#include "core/FieldType.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
struct TField;

// A date format of strftime's directives: %Y (four digits), %y (two: 69
// to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068, as POSIX reads them),
// %m, %d, %H, %M, %S (up to two digits each, so "%Y%m%d" reads 19580329 and
// "%d.%m.%Y" reads 29.3.1958), %b and %B (an English month's name or its
// first three letters, any case: Mar, march), %% for a percent sign; any
// other character stands for itself.
class TDateFormat
{
public:
    TDateFormat() = default;
    // The format, or why it is none ("unsupported directive %j ...").
    static std::optional<TDateFormat> Make(const QString& format, QString* why = nullptr);

    bool Empty() const { return FFormat.empty(); }
    bool HasTime() const { return FHasTime; }
    const std::string& Text() const { return FFormat; }
    // The value in the canonical form the calendar kinds read: YYYY-MM-DD,
    // with THH:MM:SS after it when the format has a time; false when the
    // value does not follow the format. Ranges are the kinds' to check.
    bool Canonical(std::string_view value, std::string& out) const;

private:
    std::string FFormat;
    bool FHasTime = false;
};

// What a date-time that ends in a time zone (Z, +02:00, -0500, UTC) reads as.
enum class TTimeZoneRule : std::uint8_t {
    Refuse, // a value of its own: refused, with the options that read it
    ToUtc,  // the time in UTC: 2015-01-01T01:00:00+02:00 is 2014-12-31T23:00:00
    Drop,   // the local time as written, the zone left out
};

// How a CSV file is written, beyond RFC 4180's quoting. Every reader of
// outside values that follow a dialect takes it whole, so an option added
// here reaches them all.
struct TCsvDialect
{
    // ',', ';', '\t' or '|'; 0: comma, or tab or semicolon when the first
    // line has more of them outside quotes (DetectDelimiter).
    char Delimiter = 0;
    // The first record names the columns; without one the columns are the
    // fields in order.
    bool Header = true;
    // This text, unquoted or quoted, reads as null (an empty unquoted value always does).
    std::optional<QByteArray> Null;
    // Dates (and the date part of date-times) in this form instead of YYYY-MM-DD.
    TDateFormat DateFormat;
    // Decimals and floats written with a comma (3,5); a point in a number is
    // then refused unless it is the thousands separator.
    bool DecimalComma = false;
    // The digit group separator of numbers, dropped where it separates
    // groups of three digits before the decimal mark (1,234,567.50):
    // '.', ',', '\'' or ' ' (which also stands for U+00A0 and U+202F,
    // the blanks that keep digits together); 0: none.
    char Thousands = 0;
    // Date-times that end in a time zone.
    TTimeZoneRule TimeZone = TTimeZoneRule::Refuse;
    // A quote inside an unquoted field (5'10") is a character of the field,
    // not malformed quoting. Text after a closing quote stays malformed.
    bool LenientQuotes = false;
    // Messages name the command line's options (--date-format, --decimal-comma, ...).
    bool NameOptions = false;

    // Why options contradict each other ("--thousands . is the decimal
    // point"), as the command line names them; empty when they do not.
    QString Conflict() const;
};

// The delimiter a --delimiter argument names: , ; | a tab, "\t" or "tab";
// 0 for anything else.
char DelimiterNamed(const QString& name);
// The separator a --thousands argument names: . , ' or a blank; 0 for anything else.
char ThousandsNamed(const QString& name);
// The rule a --time-zone argument names: utc or drop, any case.
std::optional<TTimeZoneRule> TimeZoneNamed(const QString& name);

// The delimiter of a file whose first bytes these are: the one of comma,
// tab and semicolon found most often outside quotes in the first line
// (comma on a tie).
char DetectDelimiter(std::string_view head);
// The same from a device's first bytes, which are peeked, not read.
char DetectDelimiter(QIODevice& device);

// A value in the form the field's kind reads: a decimal comma turned into a
// point and thousands separators dropped for numbers, a date in the
// dialect's date format turned into YYYY-MM-DD, a date-time's zone applied
// or dropped. Returns the value itself when nothing needs turning, or a view
// of `buffer`; nullopt when the value does not follow the dialect (a date
// not in the date format, a point in a number written with a decimal
// comma, digits grouped other than by three, a zone the dialect does not read).
std::optional<std::string_view> DialectValue(const TCsvDialect& dialect, TTypeClass type, std::string_view value,
                                             std::string& buffer);
// Whether values of the class are turned at all.
bool DialectTurns(const TCsvDialect& dialect, TTypeClass type);

// Whether the text names NaN or an infinity as a float is read ("nan",
// "-inf", "Infinity", any case): a number that FLOAT refuses, as no form
// carries it (SQLite keeps no NaN, the binary packet holds finite doubles).
bool NamesNoFiniteFloat(std::string_view text);

// What a value the field refused should have looked like, e.g. "scale 1
// allows one decimal place", "dates are written YYYY-MM-DD (or give
// --date-format)"; empty when there is nothing to add.
QString ExpectedForm(const TField& field, std::string_view value, const TCsvDialect& dialect);

// Field names for a header's column names, in order: blanks and commas
// (which a schema line cannot hold in a name) turned into underscores, at
// most 31 characters, "ColumnN" for an empty one, and made unique without
// regard to case by _2, _3, ...
std::vector<QString> DraftFieldNames(const std::vector<QString>& columns);
