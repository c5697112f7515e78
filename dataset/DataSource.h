#pragma once

#include <QAbstractTableModel>

class TClientDataSet;

// The data source: a table model over a client dataset, which stays the source
// of truth. While the dataset is closed it shows one untitled column and one
// empty row; while open and empty, one empty row that typing turns into a record.
class TDataSource : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDataSource(TClientDataSet* dataSet, QObject* parent = nullptr);
    TClientDataSet* DataSet() const { return FDataSet; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Never raises: a refused value returns false and leaves its reason in LastError().
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    const QString& LastError() const { return FLastError; }

private:
    TClientDataSet* FDataSet;
    QString FLastError;
};
