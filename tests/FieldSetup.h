#pragma once

// Field definitions and datasets made of them, for every test that needs one.

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct TFieldShape
{
    QString Name;
    TFieldType Type;
    std::optional<int> Size = std::nullopt; // none: the type's own
};

// Adds the definitions as the program does: name, type, then size. A size the
// type refuses stays stored, so that creating the dataset tells of it.
inline void AddFieldDefs(TClientDataSet& dataSet, const std::vector<TFieldShape>& shapes)
{
    for (const TFieldShape& shape : shapes) {
        TFieldDef& def = dataSet.FieldDefs().AddFieldDef();
        def.SetName(shape.Name);
        def.SetDataType(shape.Type);
        if (!shape.Size)
            continue;
        try {
            def.SetSize(*shape.Size);
        } catch (const EDatabaseError&) {
        }
    }
}

// Defines the fields and opens the (empty) dataset.
inline void CreateOpen(TClientDataSet& dataSet, const std::vector<TFieldShape>& shapes)
{
    AddFieldDefs(dataSet, shapes);
    dataSet.CreateDataSet();
}

inline std::unique_ptr<TClientDataSet> MakeDataSet(const std::vector<TFieldShape>& shapes)
{
    auto dataSet = std::make_unique<TClientDataSet>();
    CreateOpen(*dataSet, shapes);
    return dataSet;
}
