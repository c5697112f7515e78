#pragma once

#include "core/FieldType.h"

#include <QString>

class TFieldDefs;

// The steps that turn one schema line into a definition: append one, then set
// its name, type and size in this order. An error at any step leaves the
// definition in the list with what was set before it (a rejected name leaves
// the generated name and ftUnknown; a rejected size stays stored).
void AddFieldDefinition(TFieldDefs& defs, const QString& name, TFieldType type, int size);
