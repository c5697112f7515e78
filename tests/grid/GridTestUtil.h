#pragma once

#include "dataset/ClientDataSet.h"

#include <initializer_list>

struct TFieldShape
{
    const char* Name;
    TFieldType Type;
    int Size = 0;
};

// Defines the fields and opens the (empty) dataset.
inline void CreateOpen(TClientDataSet& dataSet, std::initializer_list<TFieldShape> fields)
{
    for (const TFieldShape& shape : fields) {
        TFieldDef& def = dataSet.FieldDefs().AddFieldDef();
        def.SetName(QString::fromLatin1(shape.Name));
        def.SetDataType(shape.Type);
        def.SetSize(shape.Size);
    }
    dataSet.CreateDataSet();
}

// Posts one row of typed texts, one a field from the first.
inline void AddRow(TClientDataSet& dataSet, std::initializer_list<const char*> texts)
{
    dataSet.Append();
    int field = 0;
    for (const char* text : texts)
        dataSet.SetText(field++, QString::fromUtf8(text));
    dataSet.Post();
}
