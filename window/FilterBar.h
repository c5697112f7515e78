#pragma once

#include "query/Condition.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QTableView;

// The filter entry under a column as a condition on its field: "null", "not
// null", an operator and a value ("> 100", "<= 2024-06-30"), or a bare value,
// which a text contains and any other field equals. Empty: no condition.
// Raises EConditionError.
std::optional<TCondition> FilterCondition(const QString& entry, int column, const std::vector<TField>& fields);

// A row of entries above a table's columns, each as wide as its column and
// moving with it: the filter. Enter in an entry asks for the filter to be
// applied; an entry that cannot be read is marked, with its message as the
// entry's tip.
class FilterBar : public QWidget
{
    Q_OBJECT
public:
    explicit FilterBar(QTableView& table, QWidget* parent = nullptr);

    int Count() const { return static_cast<int>(m_entries.size()); }
    QLineEdit* Entry(int column) const { return m_entries.at(static_cast<std::size_t>(column)); }
    QString Text(int column) const;
    // One entry a column; the texts stay when the count does.
    void SetColumns(int count);
    void Clear();
    // Marks the entry as unreadable with the message, or (empty) as fine.
    void SetProblem(int column, const QString& message);
    bool HasProblem(int column) const;
    // The message of the first entry that cannot be read; empty when all can.
    QString FirstProblem() const;

    // Reads every entry as a condition on its column's field, marking each
    // that cannot be read; nothing when one cannot.
    std::optional<std::vector<TCondition>> Conditions(const std::vector<TField>& fields);
    // Reads one entry as it is typed, marking it or clearing its mark.
    void Check(int column, const std::vector<TField>& fields);

    QSize sizeHint() const override;

signals:
    void Edited(int column);
    void ApplyAsked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();
    // Reads an entry, marking it or clearing its mark; false when it cannot be read.
    bool Read(int column, const std::vector<TField>& fields, std::optional<TCondition>& condition);

    QTableView& m_table;
    QWidget* m_strip; // the columns' part of the bar, beside the row titles
    std::vector<QLineEdit*> m_entries;
    int m_height; // an entry's
};
