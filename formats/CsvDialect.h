#pragma once

#include "core/FieldType.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
struct TField;

// A date format of strftime's directives: %Y (four digits), %m, %d, %H, %M,
// %S (up to two digits each, so "%Y%m%d" reads 19580329 and "%d.%m.%Y"
// reads 29.3.1958), %% for a percent sign; any other character stands for
// itself.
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

// How a CSV file is written, beyond RFC 4180's quoting.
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
    // Decimals and floats written with a comma (3,5).
    bool DecimalComma = false;
    // Messages name the command line's options (--date-format, --decimal-comma).
    bool NameOptions = false;
};

// The delimiter a --delimiter argument names: , ; | a tab, "\t" or "tab";
// 0 for anything else.
char DelimiterNamed(const QString& name);

// The delimiter of a file whose first bytes these are: the one of comma,
// tab and semicolon found most often outside quotes in the first line
// (comma on a tie).
char DetectDelimiter(std::string_view head);
// The same from a device's first bytes, which are peeked, not read.
char DetectDelimiter(QIODevice& device);

// A value in the form the field's kind reads: a decimal comma turned into a
// point for floats and decimals, a date in the dialect's date format turned
// into YYYY-MM-DD. Returns the value itself when nothing needs turning, or a
// view of `buffer`; nullopt when a date does not follow the date format.
std::optional<std::string_view> DialectValue(const TCsvDialect& dialect, TTypeClass type, std::string_view value,
                                             std::string& buffer);
// Whether values of the class are turned at all.
bool DialectTurns(const TCsvDialect& dialect, TTypeClass type);

// What a value the field refused should have looked like, e.g. "scale 1
// allows one decimal place", "dates are written YYYY-MM-DD (or give
// --date-format)"; empty when there is nothing to add.
QString ExpectedForm(const TField& field, std::string_view value, const TCsvDialect& dialect);

// Field names for a header's column names, in order: blanks and commas
// (which a schema line cannot hold in a name) turned into underscores, at
// most 31 characters, "ColumnN" for an empty one, and made unique without
// regard to case by _2, _3, ...
std::vector<QString> DraftFieldNames(const std::vector<QString>& columns);
