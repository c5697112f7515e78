#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

class QCloseEvent;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class TClientDataSet;
class TCommentedStringList;
class TDataSource;
class TDBGrid;
class TStatusLabel;

// The main window: load a schema, build the dataset from it, preview and save it.
class TMainFrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Controls, owned by the window through Qt's parent chain.
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    TDBGrid* DBGrid1;
    QPushButton* CreateBtn;
    QPushButton* CloseBtn;
    TClientDataSet* ClientDataSet1;
    QPushButton* SaveToFileBtn;
    QLineEdit* SchemaFileEdit;
    QPushButton* BreowseBtn;
    QFileDialog* OpenDialog1;
    TDataSource* DataSource1;
    QStatusBar* OperationStatus;

    // Handlers. Each runs as one step: an error ends it and goes to the error box.
    void BreowseBtnClick();
    void CloseBtnClick();
    void CreateBtnClick();
    void SaveToFileBtnClick();
    // The schema file named on the command line: opened as if Browse had chosen it.
    void StartWithFile(const QString& fileName);

    // Working methods; these raise.
    // Browse's steps once a file is chosen: clear, show the full path, load.
    void OpenSchemaFile(const QString& fileName);
    void LoadSchemaFile();
    void ClearStructure();
    void CreateStructure();

    // The screen cursor: the application's override cursor, or none.
    void SaveCursor();
    void RestoreCursor();
    static void SetBusyCursor();

    // The status text as last set, whole; a text too wide for the window is only
    // shown cut, with an ellipsis.
    QString StatusText() const;
    // Replaces the status text and paints it at once, so progress shows during a step.
    void SetStatusText(const QString& text);

    const TCommentedStringList& SchemaList() const { return *FSchemaList; }

    // The pause after each line of Create structure. Tests shorten it.
    int LinePauseMs() const { return FLinePauseMs; }
    void SetLinePauseMs(int ms) { FLinePauseMs = ms; }

    // True while a handler runs (a close request then waits for its end).
    bool InStep() const { return FStepDepth > 0; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class F> void RunStep(F&& step);
    void Pause() const;
    void FitCaption(QPushButton* button, int rightLimit);

    TStatusLabel* FStatusLabel;
    std::unique_ptr<TCommentedStringList> FSchemaList;
    std::optional<Qt::CursorShape> FSavedCursor;
    QString FOpenFileName;
    int FLinePauseMs = 500;
    int FStepDepth = 0;
    bool FCloseDeferred = false;
};

// Sets the busy cursor for one step and puts the saved one back on every way out.
class TBusyCursor
{
public:
    explicit TBusyCursor(TMainFrm& form) : FForm(form)
    {
        FForm.SaveCursor();
        TMainFrm::SetBusyCursor();
    }
    ~TBusyCursor() { FForm.RestoreCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    TMainFrm& FForm;
};

// The program's main window; set by start-up.
extern TMainFrm* MainFrm;
