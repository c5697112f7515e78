#pragma once

#include "core/Problem.h"
#include "store/Field.h"

#include <QString>
#include <optional>
#include <vector>

class TFieldDefs;

// Makes the fields a dataset is created with from what was asked for, or
// refuses them. In this order: a name of 32 characters or more raises
// EDatabaseError "Fieldname %s exceeds 31 chars"; no fields raises
// EDatabaseError "No fields defined.  Cannot create dataset"; then field by
// field an empty name raises EDatabaseError "<datasetName>: Field name
// missing" (bare without a dataset name), and an unknown type, a string
// length below 1, a negative memo size, a BCD scale below 0 or above the
// precision and a duplicate name raise EDBClient naming the field and the
// reason.
namespace FieldBuilder {

// The fields of a dataset's definitions, in order.
std::vector<TField> BuildFields(const TFieldDefs& defs, const QString& datasetName);
// The same for fields given directly (a packet's): returns them normalised
// (fixed-char as fixed-length string, precision, sizes, Index).
std::vector<TField> CheckFields(const std::vector<TField>& fields, const QString& datasetName);
// The verdict on one requested field alone (`type` may be ftFixedChar):
// nothing when it would be made, else the first refusal above that concerns
// it, naming no dataset.
std::optional<TProblem> Refusal(const QString& name, TFieldType type, int size);

} // namespace FieldBuilder
