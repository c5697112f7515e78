#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <vector>

class TClientDataSet;

// The data source: a table model over a client dataset, which stays the source
// of truth. While the dataset is closed it shows one untitled column and one
// empty row; while open and empty, one empty row that typing turns into a record.
// The dataset must outlive its data source.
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

    // The throwing forms, for the grid.
    // Makes the index's row current, completing a pending row first; the
    // placeholder row of an empty dataset needs no move.
    void MoveTo(const QModelIndex& index);
    // Moves to the index's row and puts the dataset into edit state there
    // (a new record when the dataset is empty). Memo cells are refused.
    void BeginEdit(const QModelIndex& index);
    // BeginEdit, then sets the cell from its typed text.
    void SetCellText(const QModelIndex& index, const QString& text);

    // A view of the rows, such as a sort or a filter: `rows` are the dataset's
    // rows to show, in the order to show them (4 bytes a row); the dataset and
    // its stored order are untouched. Off until asked for; ShowAllRows turns it
    // off, and so does a new structure. While on, the view changes only with
    // the rows themselves: a changed row stays where it is, whatever it now
    // holds; an inserted row shows at PlaceNextInsert's place, else before the
    // row it was inserted before, else last; a deleted row goes.
    void ShowRows(std::vector<std::uint32_t> rows);
    void ShowAllRows();
    bool IsShowingRows() const { return FShowing; }
    // The shown rows while a view is on (empty while it is off).
    const std::vector<std::uint32_t>& ShownRows() const { return FShown; }
    // The dataset row shown at a model row, -1 for none (placeholder, or a
    // row that was announced and never came).
    int DataSetRow(int row) const;
    // The model row that shows a dataset row, -1 when it is not shown.
    int ShownRowOf(int dataSetRow) const;
    // The model row where the next inserted row shows, once (undo puts a
    // deleted row back where it was).
    void PlaceNextInsert(int row) { FPlaceNext = row; }
    // Texts shown after the field names in the title row (a sort's marks).
    void SetTitleMarks(const QStringList& marks);

    // True when the row is the one empty row shown for a closed or empty dataset.
    bool IsPlaceholderRow(int row) const;
    // True while a row insertion or removal is being announced to the views:
    // the dataset is not to be moved from their reactions.
    bool IsChangingRows() const { return FChangingRows; }

    // The indicator texts of the vertical header.
    static QString CurrentMark() { return QStringLiteral("\u25B6"); } // ▶
    static QString EditMark() { return QStringLiteral("\u270E"); }    // ✎
    static QString InsertMark() { return QStringLiteral("*"); }

private:
    // A valid index of this model, checked without a warning.
    bool IsCell(const QModelIndex& index) const;
    void OnStructureAboutToChange();
    void OnStructureChanged();
    void OnRowAboutToBeInserted(int row);
    void OnRowInserted(int row);
    void OnRowInsertAbandoned(int row);
    void OnRowAboutToBeRemoved(int row);
    void OnRowRemoved(int row);
    void OnRowChanged(int row);
    void OnIndicatorChanged();
    // Rows and columns the dataset asks for right now.
    int ExpectedRows() const;
    int ExpectedColumns() const;
    int IndicatorRow() const;
    QString IndicatorMark() const;
    void EmitRowHeader(int row);
    bool IsEditableColumn(int column) const;

    TClientDataSet* FDataSet;
    QString FLastError;
    int FRows = 1;
    int FColumns = 1;
    int FIndicatorRow = -1;
    QString FIndicatorMark;
    // The row change the dataset announced and has not yet reported done.
    enum class TPending { None, Rows, Placeholder, Hidden, Reset };
    TPending FPending = TPending::None;
    bool FChangingRows = false;
    // An announced row that never came, shown empty until it is taken away again.
    int FGhostRow = -1;
    // The view: on or off, its rows, and the model row of the change announced.
    bool FShowing = false;
    std::vector<std::uint32_t> FShown;
    int FChangeAt = -1;
    int FPlaceNext = -1;
    mutable std::size_t FLastFound = 0;
    QStringList FTitleMarks;
};
