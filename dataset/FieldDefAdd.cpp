/*
 * Appends the definition first, then fills it in place through the reference.
 */
#include "dataset/FieldDefAdd.h"

#include "store/FieldDefs.h"

void AddFieldDefinition(TFieldDefs& defs, const QString& name, TFieldType type, int size)
{
    TFieldDef& def = defs.AddFieldDef();
    def.SetName(name);
    def.SetDataType(type);
    def.SetSize(size);
}
