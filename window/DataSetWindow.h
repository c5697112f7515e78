#pragma once

#include "engine/PacketFormat.h"
#include "formats/Dump.h"
#include "query/Progress.h"

#include <QMainWindow>
#include <QString>
#include <memory>

class DataSetHistory;
class FindBar;
class FilterBar;
class RowView;
class PacketLoad;
class QUndoStack;
class TClientDataSet;
class TDataSource;
class TDBGrid;
class WindowStatus;
struct ExportForm;

// A window of its own for one packet file: open, edit with undo, save. Each
// deletes itself once closed; closing with unsaved changes asks first.
//
// The window wires its parts together and keeps the file's life (open, load,
// save, close). Each other job has a home of its own: the menus
// (WindowMenus), the file browsers (FileDialogs), a schema's structure
// (SchemaBuild), the CSV import and its problem list (CsvImport), the export
// forms (DataExport), the recent files (RecentFiles), the filter's entries
// (FilterBar), the grid while the view works (ViewBusy), the status bar
// (WindowStatus).
class DataSetWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DataSetWindow(QWidget* parent = nullptr);
    ~DataSetWindow() override;

    // Shows the file: raises the window that has it open, else loads it into
    // an empty window (`into`, when given and empty, or a new one).
    static DataSetWindow* OpenFile(const QString& fileName, DataSetWindow* into = nullptr);
    static QList<DataSetWindow*> Windows();
    // Closes every dataset window, each asking about its changes; false when one stays.
    static bool CloseAll();

    // Starts reading the file; the rows show once they are whole. Loaded() follows.
    void Load(const QString& fileName);
    // The structure of a schema file as Create structure builds it, without its pause.
    void NewFromSchema(const QString& schemaFile);
    // Saves to the file and form it was read from (or asks where, for a new one).
    bool Save();
    // Saves to another file and form; that becomes this window's file.
    bool SaveAs(const QString& fileName, TDataPacketFormat form);
    // Appends the rows of a CSV file (a header row naming the fields), all or
    // none: problems are listed in one dialog as "LINE: reason". One undo step.
    void ImportCsv(const QString& csvFile);
    // Writes the rows as CSV or SQL for SQLite, or the structure as a schema
    // file, with the command-line program's writers.
    void Export(TDumpForm form, const QString& fileName);
    // Ends the grid's editing and posts a pending row; false (after the box)
    // when a value is refused.
    bool CompleteEditing();

    // The commands of the menus; those that ask first show their dialog.
    void ChooseAndOpen();
    void ChooseSchema();
    bool AskSaveAs();
    void ChooseImport();
    void ChooseExport(const ExportForm& form);
    void UndoStep(bool undo);
    // Back to the stored order; the filter stays.
    void ClearSort();
    // Empties the filter's entries and shows every row again.
    void ClearFilter();

    bool IsEmpty() const;
    bool IsLoading() const;
    bool HasUnsavedChanges() const;
    const QString& FileName() const { return m_fileName; }
    TDataPacketFormat Form() const { return m_form; }
    TClientDataSet& DataSet() const { return *m_dataSet; }
    TDBGrid* Grid() const { return m_grid; }
    QUndoStack& UndoStack() const { return *m_undo; }
    FindBar& Finder() const { return *m_findBar; }
    FilterBar& Filters() const { return *m_filterBar; }
    RowView& View() const { return *m_rowView; }

    // The dataset's rows in the order the grid shows them (sorted, filtered).
    const TRowIndex& ShownRows() const;
    // Makes the cell at a place of the shown rows current, as a click on it would.
    void GoToCell(int shownRow, int column);
    // Sorts by a column (as a click on its title does), with `add` as one more key (Shift+click).
    void SortByColumn(int column, bool add);
    // Filters the rows by the filter bar's entries; false when one cannot be read (it is marked).
    bool ApplyFilter();

signals:
    // A load ended: the rows show (true), or the box has said why not, or it was cancelled (false).
    void Loaded(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateTitle();
    void UpdateStatus();
    void LoadFinished();
    bool WriteTo(const QString& fileName, TDataPacketFormat form);
    void CheckFilterEntry(int column);
    void ShowFilterProblem();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TClientDataSet* m_dataSet;
    TDataSource* m_dataSource;
    TDBGrid* m_grid;
    QUndoStack* m_undo;
    DataSetHistory* m_history;
    std::unique_ptr<PacketLoad> m_load;
    QString m_loadingFile;
    bool m_closeAfterFailedLoad = false;

    QString m_fileName;
    TDataPacketFormat m_form = TDataPacketFormat::Binary;

    WindowStatus* m_status = nullptr;
    FindBar* m_findBar = nullptr;
    RowView* m_rowView = nullptr;
    FilterBar* m_filterBar = nullptr;
    Qt::KeyboardModifiers m_titleClickModifiers;
    mutable TRowIndex m_allRows; // ShownRows() while every row shows in stored order
};
