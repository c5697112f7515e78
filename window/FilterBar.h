#pragma once

#include <QWidget>

#include <vector>

class QLineEdit;
class QTableView;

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

    QSize sizeHint() const override;

signals:
    void Edited(int column);
    void ApplyAsked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    QTableView& m_table;
    QWidget* m_strip; // the columns' part of the bar, beside the row titles
    std::vector<QLineEdit*> m_entries;
    int m_height; // an entry's
};
