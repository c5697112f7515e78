/*
 * Holds the rules that row readers share: which column feeds which field, how values are prepared
 * for reading, and how a failure is worded. MatchColumns runs on the header first, and its field
 * numbers then pick the plans TValueReader built. A value that Put rejects comes back as a
 * TValueMiss, which Words turns into a message.
 */
#include "formats/ValueReader.h"

#include "dataset/ClientDataSet.h"

#include <QHash>

std::vector<TField> FieldsOf(const TClientDataSet& dataSet)
{
    std::vector<TField> fields;
    for (int f = 0; f < dataSet.FieldCount(); ++f)
        fields.push_back(dataSet.Fields(f));
    return fields;
}

TColumnMatch MatchColumns(const std::vector<QString>& names, const TClientDataSet& dataSet, bool skipUnknown)
{
    TColumnMatch match;
    QHash<int, int> seen;        // a field and the column that feeds it
    std::vector<QString> drafts; // the names infer gives the columns, made once a column needs them
    for (std::size_t c = 0; c < names.size(); ++c) {
        int f = dataSet.FieldIndex(names[c]);
        if (f < 0 || seen.contains(f)) {
            // Drafts are made from the whole list at once, so that drafts[c] belongs to column c.
            if (drafts.empty())
                drafts = DraftFieldNames(names);
            // A name taken by an earlier column may be this one's draft with a number.
            const int draft = dataSet.FieldIndex(drafts[c]);
            // Without a free field under the draft name, f keeps its first result: -1 is unknown,
            // a field already fed is a repeat.
            if (draft >= 0 && !seen.contains(draft))
                f = draft;
        }
        // Only unknown names are skipped; a repeated column has f >= 0 and is a problem even with
        // skipUnknown.
        if (f < 0 && skipUnknown) {
            match.Fields.push_back(-1);
            continue;
        }
        if (f < 0) {
            match.Problems.push_back({c, names[c], false, 0});
        } else if (seen.contains(f)) {
            match.Problems.push_back({c, names[c], true, std::size_t(seen.value(f))});
        } else {
            seen.insert(f, int(c));
        }
        // One entry is pushed per column, so positions stay aligned. If column 0 feeds field 4 and
        // column 2 names it again, seen gives 0, not 2, and column 2 gets -1.
        match.Fields.push_back(f < 0 || seen.value(f) != int(c) ? -1 : f);
    }
    return match;
}

namespace {

// A zero character as \0, so that no raw NUL reaches a terminal.
QString Escaped(QString text)
{
    return text.replace(QChar(0), QStringLiteral("\\0"));
}

} // namespace

QString ColumnProblemText(const TColumnProblem& problem)
{
    if (problem.Repeats)
        return QStringLiteral("column '%1' (column %2) repeats column %3")
            .arg(Escaped(problem.Name), QString::number(problem.Column + 1), QString::number(problem.RepeatOf + 1));
    return QStringLiteral("unknown column '%1' (column %2): no field has this name")
        .arg(Escaped(problem.Name), QString::number(problem.Column + 1));
}

QString ShownValue(std::string_view utf8, std::size_t chars)
{
    std::size_t end = 0;
    std::size_t seen = 0;
    // Stops at the first byte of the character after the last one shown, so no sequence is cut:
    // with chars 2, "aéb" stops at byte 3, after both bytes of é.
    for (; end < utf8.size(); ++end) {
        // A character starts at every byte that is no continuation byte.
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80 && seen++ == chars)
            break;
    }
    QString text = Escaped(QString::fromUtf8(utf8.data(), qsizetype(end)));
    if (end < utf8.size())
        text += QChar(0x2026);
    return text;
}

TValueReader::TValueReader(const std::vector<TField>& fields, const TCsvDialect& dialect) : FDialect(dialect)
{
    // Plans keep the order of `fields` and point into that vector, so it must not reallocate while
    // the reader lives.
    for (const TField& field : fields)
        FPlans.push_back({&field, FieldKind(field.DataType).IsText(), DialectTurns(dialect, field.Class())});
    if (dialect.Null)
        FNull = std::string(dialect.Null->constData(), std::size_t(dialect.Null->size()));
}

QString TValueReader::Words(const TValueMiss& miss, const TField& field, std::string_view value) const
{
    switch (miss.Kind) {
    case TValueMiss::NotUtf8:
        return QStringLiteral("the value for field '%1' is not valid UTF-8").arg(field.FieldName);
    case TValueMiss::NotInForm:
        return NotValidText(field, ShownValue(value, ShownChars)) + QStringLiteral(": ") +
               ExpectedForm(field, value, FDialect);
    case TValueMiss::Refused:
        break;
    }
    switch (miss.Refusal.Kind) {
    case TRefusalKind::TooLong:
        // Shows one character past the field's size, so the excess is visible: size 100 shows up
        // to 101, while size 10 still shows up to 64.
        return TooLongText(field, ShownValue(value, std::max(ShownChars, std::size_t(field.Size) + 1)));
    case TRefusalKind::NotValid: {
        const QString expected = ExpectedForm(field, value, FDialect);
        return NotValidText(field, ShownValue(value, ShownChars)) +
               (expected.isEmpty() ? QString() : QStringLiteral(": ") + expected);
    }
    case TRefusalKind::TooManyBytes:
    case TRefusalKind::NoValue:
        break;
    }
    return RefusalText(miss.Refusal, field);
}
