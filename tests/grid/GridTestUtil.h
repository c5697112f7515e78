#pragma once

#include "tests/FieldSetup.h"

#include <initializer_list>

// Posts one row of typed texts, one a field from the first.
inline void AddRow(TClientDataSet& dataSet, std::initializer_list<const char*> texts)
{
    dataSet.Append();
    int field = 0;
    for (const char* text : texts)
        dataSet.SetText(field++, QString::fromUtf8(text));
    dataSet.Post();
}
