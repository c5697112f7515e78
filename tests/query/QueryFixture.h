#pragma once

// A record store of given fields filled from canonical texts, for the query tests.

#include "../FieldSetup.h"
#include "query/Progress.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"

#include <QStringList>

// Marks a null cell in a table of texts; any other text is the cell's
// canonical text ("" an empty text).
inline const QString Null = QStringLiteral("<null>");

struct TQueryFixture
{
    std::vector<TField> Fields;
    std::unique_ptr<TRecordStore> Store;

    explicit TQueryFixture(const std::vector<TFieldShape>& shapes)
    {
        const auto ds = MakeDataSet(shapes);
        for (int i = 0; i < ds->FieldCount(); ++i)
            Fields.push_back(ds->Fields(i));
        Store = std::make_unique<TRecordStore>(Fields);
    }

    TValue Cell(int field, const QString& text) const
    {
        if (text == Null)
            return {};
        const TField& f = Fields[static_cast<std::size_t>(field)];
        if (FieldKind(f.DataType).IsText())
            return text.isNull() ? QString(u""_qs) : text;
        return ParseFieldText(f, text);
    }

    void Add(const QStringList& cells)
    {
        std::vector<TValue> row;
        for (int f = 0; f < cells.size(); ++f)
            row.push_back(Cell(f, cells[f]));
        Store->Insert(Store->Count(), row);
    }
    // One field: a row a text.
    void AddColumn(const QStringList& texts)
    {
        for (const QString& t : texts)
            Add({t});
    }
};

inline QList<int> ToList(const TRowIndex& rows)
{
    return QList<int>(rows.begin(), rows.end());
}
