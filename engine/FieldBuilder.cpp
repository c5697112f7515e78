/*
 * Turns requested fields, given either as definitions or as finished fields, into the fields a
 * dataset is made with. BuildFields and CheckFields differ only in the accessors they pass to
 * MakeFields, which checks the list as a whole and has MakeField build each entry through its
 * field kind. Refusal runs the same name and field checks on one field, but returns the outcome as
 * a problem where the list functions throw. Duplicates and an empty list concern the whole list,
 * so Refusal cannot report them.
 */
#include "engine/FieldBuilder.h"

#include "core/Errors.h"
#include "core/SysUtils.h"
#include "store/FieldDefs.h"
#include "store/FieldKind.h"

#include <QSet>

namespace {

QString NameMissingText()
{
    return QStringLiteral("Field name missing");
}

// Returns the problem rather than throwing, so that MakeFields can raise its message and Refusal
// can hand it on whole. A name of 31 characters passes, one of 32 is refused.
std::optional<TProblem> LongName(const QString& name)
{
    if (CharCount(name) < 32)
        return std::nullopt;
    TProblem problem;
    problem.Kind = TProblemKind::NameTooLong;
    problem.Field = name;
    problem.Message = QStringLiteral("Fieldname %1 exceeds 31 chars").arg(MessageValue(name));
    return problem;
}

// Turns one requested field into the field the engine makes, or refuses it.
// `type` may be ftFixedChar; `size` is the stored size, refused when it was set or not.
TField MakeField(const QString& name, int type, int size, const QString& datasetName)
{
    if (name.isEmpty())
        throw EDatabaseError(NamedMessage(datasetName, NameMissingText()));
    const TFieldKind* kind = FindFieldKind(type);
    if (type == ftUnknown || !kind)
        throw EDBClient(QStringLiteral("Field '%1' has an unknown data type").arg(name));
    TField field;
    field.FieldName = name;
    field.DataType = static_cast<TFieldType>(type);
    kind->Make(field, size);
    return field;
}

template <typename Source, typename Name, typename Get>
std::vector<TField> MakeFields(int count, const Source& source, Name name, Get get, const QString& datasetName)
{
    // Names are measured in a pass of their own, before any field is made: a long name in the last
    // field is reported ahead of an empty name in the first.
    for (int i = 0; i < count; ++i) {
        if (const std::optional<TProblem> refused = LongName(name(source, i)))
            throw EDatabaseError(refused->Message);
    }
    if (count == 0)
        throw EDatabaseError(QStringLiteral("No fields defined.  Cannot create dataset"));
    std::vector<TField> fields;
    fields.reserve(static_cast<std::size_t>(count));
    QSet<QString> seen;
    seen.reserve(count);
    for (int i = 0; i < count; ++i) {
        TField field = get(source, i, datasetName);
        const QString key = FieldNameKey(field.FieldName);
        if (seen.contains(key))
            throw EDBClient(QStringLiteral("Field '%1' is defined more than once").arg(field.FieldName));
        seen.insert(key);
        // The position in the list decides the index; one carried by a field given to CheckFields
        // is not used.
        field.Index = i;
        fields.push_back(std::move(field));
    }
    return fields;
}

} // namespace

std::vector<TField> FieldBuilder::BuildFields(const TFieldDefs& defs, const QString& datasetName)
{
    return MakeFields(
        defs.Count(), defs, [](const TFieldDefs& d, int i) -> const QString& { return d[i].Name(); },
        [](const TFieldDefs& d, int i, const QString& ds) {
            return MakeField(d[i].Name(), d[i].DataType(), d[i].Size(), ds);
        },
        datasetName);
}

std::vector<TField> FieldBuilder::CheckFields(const std::vector<TField>& fields, const QString& datasetName)
{
    return MakeFields(
        static_cast<int>(fields.size()), fields,
        [](const std::vector<TField>& f, int i) -> const QString& {
            return f[static_cast<std::size_t>(i)].FieldName;
        },
        [](const std::vector<TField>& f, int i, const QString& ds) {
            const TField& in = f[static_cast<std::size_t>(i)];
            // MakeField takes no fixed-length flag, so a fixed-length string must go in as
            // ftFixedChar or the flag would be lost.
            const int type = in.FixedChar && in.DataType == ftString ? int(ftFixedChar) : int(in.DataType);
            return MakeField(in.FieldName, type, in.Size, ds);
        },
        datasetName);
}

std::optional<TProblem> FieldBuilder::Refusal(const QString& name, TFieldType type, int size)
{
    if (std::optional<TProblem> refused = LongName(name))
        return refused;
    TProblem problem;
    problem.Field = name;
    problem.Type = type;
    // Tested before MakeField, which would throw for it too, so that the problem gets its own kind
    // instead of FieldRefused.
    if (name.isEmpty()) {
        problem.Kind = TProblemKind::NameMissing;
        problem.Message = NameMissingText();
        return problem;
    }
    try {
        // The field made is dropped; only whether it throws matters.
        MakeField(name, type, size, QString());
    } catch (const Exception& e) {
        problem.Kind = TProblemKind::FieldRefused;
        problem.Message = e.Message();
        return problem;
    }
    return std::nullopt;
}
