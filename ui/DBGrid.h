#pragma once

#include <QTableView>

class TDataSource;

// The data-aware grid: title row, indicator column with the current-row and
// new-row markers, editing on typing, Insert, Down-append, Ctrl+Delete, Esc.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* dataSource);
    TDataSource* DataSource() const { return FDataSource; }

private:
    TDataSource* FDataSource = nullptr;
};
