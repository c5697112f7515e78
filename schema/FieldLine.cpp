#include "schema/FieldLine.h"

#include "core/SysUtils.h"
#include "schema/FieldConv.h"

std::array<QString, 3> SplitFieldLine(const QString& line)
{
    // Walks an offset instead of deleting from a copy: same parts, no copying of
    // the rest of the line for each cut. Without a comma the rest is the part
    // and stays, so it repeats in the later parts.
    std::array<QString, 3> parts;
    qsizetype start = 0;
    for (QString& part : parts) {
        const qsizetype comma = line.indexOf(u',', start);
        if (comma < 0) {
            // The whole line is shared, not copied: a 100 MB line is held once.
            part = start == 0 ? line : line.sliced(start);
        } else {
            part = line.sliced(start, comma - start);
            start = comma + 1;
        }
    }
    return parts;
}

void ParseFieldLine(const QString& line, TFieldDefRec& rec)
{
    const std::array<QString, 3> parts = SplitFieldLine(line);
    rec.Name = parts[0];
    TExtendedFieldConversion conversion;
    conversion.SetTypeName(parts[1]);
    rec.DataType = conversion.FieldType();
    rec.Size = StrToInt(parts[2]);
}
