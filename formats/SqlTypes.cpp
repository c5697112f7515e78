/*
 * Chooses a SQLite column type for each field to be written and builds the names and the CREATE
 * TABLE text from the result. SqlColumns pairs each field with its stored column and lets TypeOf
 * decide; only decimals need a look at the values, the other types follow from the field's kind.
 * SqlCreateTable takes the finished list, so the types must be decided first.
 */
#include "formats/SqlTypes.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

namespace {

// A decimal's unscaled value below 10^NumericDigits: a double keeps it, and
// SQLite shows it again with the same digits.
bool FitsNumeric(TDecimal::Int unscaled)
{
    // 10 to the power 15, worked out at compile time. Both bounds are excluded: 999999999999999
    // fits, 1000000000000000 does not.
    static constexpr TDecimal::Int Limit = [] {
        TDecimal::Int r = 1;
        for (int i = 0; i < NumericDigits; ++i)
            r *= 10;
        return r;
    }();
    return unscaled > -Limit && unscaled < Limit;
}

TSqlType TypeOf(const TSqlColumn& c, std::size_t count, const std::vector<std::uint32_t>* rows)
{
    if (!c.Kind->IsNumeric())
        return TSqlType::Text;
    if (c.Kind->Form() == TStoredForm::Double)
        return TSqlType::Real;
    if (!c.Field->IsDecimal())
        return TSqlType::Integer;
    // One long value turns the whole column to text: 123456789012.3456 at scale 4 has the unscaled
    // value 1234567890123456, 16 digits. Rows without a value are skipped, so a column with none
    // stays NUMERIC.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t row = rows ? (*rows)[i] : i;
        if (c.View.Holds(row) && !FitsNumeric(c.View.Stored(row).Int))
            return TSqlType::Text;
    }
    return TSqlType::Numeric;
}

} // namespace

std::vector<TSqlColumn> SqlColumns(const TClientDataSet& dataSet, const std::vector<std::uint32_t>* rows,
                                   const TSqlWarning& warning, const std::vector<int>* fields)
{
    const std::size_t count = rows ? rows->size() : std::size_t(dataSet.RecordCount());
    const int n = fields ? int(fields->size()) : dataSet.FieldCount();
    std::vector<TSqlColumn> columns;
    for (int i = 0; i < n; ++i) {
        const int f = fields ? (*fields)[std::size_t(i)] : i;
        const TField& field = dataSet.Fields(f);
        // Text only holds the place until TypeOf, which reads the other members, gives the answer.
        TSqlColumn c{&field, &FieldKind(field.DataType), dataSet.PostedColumn(f), TSqlType::Text, f};
        c.Type = TypeOf(c, count, rows);
        // Dates and texts are Text too, so IsDecimal narrows the warning to columns that lost
        // their number type.
        if (c.Type == TSqlType::Text && field.IsDecimal() && warning)
            warning(QStringLiteral("field '%1' holds decimals of more than %2 digits, which a SQLite number would "
                                   "round: its column is TEXT, so it sorts and compares as text")
                        .arg(field.FieldName, QString::number(NumericDigits)));
        columns.push_back(c);
    }
    return columns;
}

QString SqlTypeName(TSqlType type)
{
    switch (type) {
    case TSqlType::Integer:
        return QStringLiteral("INTEGER");
    case TSqlType::Real:
        return QStringLiteral("REAL");
    case TSqlType::Numeric:
        return QStringLiteral("NUMERIC");
    case TSqlType::Text:
        return QStringLiteral("TEXT");
    }
    return {};
}

QString SqlIdentifier(const QString& name)
{
    if (name.contains(QChar(0)))
        throw EConvertError(QStringLiteral("the name '%1' holds a zero character, which no SQL name can")
                                .arg(QString(name).replace(QChar(0), QStringLiteral("\\0"))));
    QString quoted = name;
    // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString SqlCreateTable(const QString& table, const std::vector<TSqlColumn>& columns)
{
    QString create = QStringLiteral("CREATE TABLE ") + SqlIdentifier(table) + QStringLiteral(" (");
    for (std::size_t f = 0; f < columns.size(); ++f) {
        if (f > 0)
            create += QStringLiteral(", ");
        create += SqlIdentifier(columns[f].Field->FieldName) + u' ' + SqlTypeName(columns[f].Type);
    }
    // The statement ends without a semicolon, which is left to the caller.
    return create + u')';
}
