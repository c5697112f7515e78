#pragma once

#include "engine/PacketFormat.h"
#include "query/Progress.h"

#include <QMainWindow>
#include <QString>
#include <memory>

class DataSetHistory;
class FindBar;
class PacketLoad;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QUndoStack;
class TClientDataSet;
class TDataSource;
class TDBGrid;

// A window of its own for one packet file: open, edit with undo, save. Each
// deletes itself once closed; closing with unsaved changes asks first.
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
    void Export(int form, const QString& fileName);
    // Ends the grid's editing and posts a pending row; false (after the box)
    // when a value is refused.
    bool CompleteEditing();

    bool IsEmpty() const;
    bool IsLoading() const;
    bool HasUnsavedChanges() const;
    const QString& FileName() const { return m_fileName; }
    TDataPacketFormat Form() const { return m_form; }
    TClientDataSet& DataSet() const { return *m_dataSet; }
    TDBGrid* Grid() const { return m_grid; }
    QUndoStack& UndoStack() const { return *m_undo; }
    FindBar& Finder() const { return *m_findBar; }

    // The rows as the grid shows them (store row numbers), and a move to a
    // cell of them.
    const TRowIndex& ShownRows() const;
    void GoToCell(int shownRow, int column);

    // Files opened and saved last, newest first, kept between runs.
    static QStringList RecentFiles();
    static constexpr int RecentLimit = 10;

signals:
    // A load ended: the rows show (true), or the box has said why not, or it was cancelled (false).
    void Loaded(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildStatusBar();
    void UpdateTitle();
    void UpdateStatus();
    void UpdateProgress();
    void LoadFinished();
    bool AskSaveAs();
    void ChooseAndOpen();
    void ChooseSchema();
    void FillRecentMenu();
    static void AddRecent(const QString& fileName);
    bool WriteTo(const QString& fileName, TDataPacketFormat form);
    void UndoStep(bool undo);
    void ChooseImport();
    void ChooseExport(int form);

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

    QMenu* m_recentMenu = nullptr;
    QLabel* m_rowsLabel = nullptr;
    QLabel* m_rowLabel = nullptr;
    QLabel* m_fieldLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelLoad = nullptr;
    QTimer* m_progressTimer = nullptr;
    FindBar* m_findBar = nullptr;
    mutable TRowIndex m_shownRows;
};
