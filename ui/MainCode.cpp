#include "ui/MainCode.h"

#include "core/Errors.h"
#include "core/SysUtils.h"
#include "dataset/ClientDataSet.h"
#include "dataset/StructureBuilder.h"
#include "model/DataSource.h"
#include "schema/CDSStringList.h"
#include "ui/Application.h"
#include "ui/CDSSaveAsFileCode.h"
#include "ui/DBGrid.h"
#include "ui/StructureProblem.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <functional>

TMainFrm* MainFrm = nullptr;

// The status line's text panel. It shows as much of its text as fits, cut with
// an ellipsis; its text never asks for a wider window (a long field name
// widened the window for good).
class TStatusLabel : public QLabel
{
public:
    explicit TStatusLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    const QString& FullText() const { return FFullText; }
    void SetFullText(const QString& text)
    {
        FFullText = text;
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    // Only a start can show: the cut keeps a 100 MB name from being measured whole.
    void Elide()
    {
        constexpr qsizetype ShownAtMost = 1024;
        setText(fontMetrics().elidedText(MessageValue(FFullText, ShownAtMost), Qt::ElideRight,
                                         contentsRect().width()));
    }

    QString FFullText;
};

TMainFrm::TMainFrm(QWidget* parent)
    : QMainWindow(parent), FSchemaList(std::make_unique<TCommentedStringList>())
{
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Structa 1.0"));
    setFont(QFont(QStringLiteral("Sans Serif"), 8));
    FSchemaList->SetCommentMarker(SchemaCommentMarker());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    // Created in tab order.
    GroupBox1 = new QGroupBox(QStringLiteral("Schema file name "), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 8, 681, 49);
    SchemaFileEdit = new QLineEdit(GroupBox1);
    SchemaFileEdit->setObjectName(QStringLiteral("SchemaFileEdit"));
    SchemaFileEdit->setGeometry(8, 16, 585, 21);
    BreowseBtn = new QPushButton(QStringLiteral("Browse..."), GroupBox1);
    BreowseBtn->setObjectName(QStringLiteral("BreowseBtn"));
    BreowseBtn->setGeometry(600, 16, 75, 25);

    GroupBox2 = new QGroupBox(QStringLiteral(" Database preview "), client);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(0, 56, 681, 193);
    DBGrid1 = new TDBGrid(GroupBox2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(8, 16, 665, 169);

    CreateBtn = new QPushButton(QStringLiteral("&Create structure"), client);
    CreateBtn->setObjectName(QStringLiteral("CreateBtn"));
    CreateBtn->setGeometry(8, 256, 89, 25);
    CloseBtn = new QPushButton(QStringLiteral("Close"), client);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(608, 256, 75, 25);
    SaveToFileBtn = new QPushButton(QStringLiteral("&Save to file..."), client);
    SaveToFileBtn->setObjectName(QStringLiteral("SaveToFileBtn"));
    SaveToFileBtn->setGeometry(306, 256, 75, 25);

    setTabOrder(SchemaFileEdit, BreowseBtn);
    setTabOrder(BreowseBtn, DBGrid1);
    setTabOrder(DBGrid1, CreateBtn);
    setTabOrder(CreateBtn, CloseBtn);
    setTabOrder(CloseBtn, SaveToFileBtn);

    // A caption clipped by the font at hand grows rightwards, up to the next control.
    FitCaption(BreowseBtn, GroupBox1->width() - 2);
    FitCaption(CreateBtn, SaveToFileBtn->x() - 4);
    FitCaption(SaveToFileBtn, CloseBtn->x() - 4);
    FitCaption(CloseBtn, GroupBox2->x() + GroupBox2->width());

    ClientDataSet1 = new TClientDataSet(this);
    ClientDataSet1->setObjectName(QStringLiteral("ClientDataSet1"));
    ClientDataSet1->SetName(QStringLiteral("ClientDataSet1"));
    DataSource1 = new TDataSource(ClientDataSet1, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DBGrid1->SetDataSource(DataSource1);

    OpenDialog1 = new QFileDialog(this, QStringLiteral("Open schema file"), QString(),
                                  QStringLiteral("Schema files (*.schema)"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);

    OperationStatus = new QStatusBar(this);
    OperationStatus->setObjectName(QStringLiteral("OperationStatus"));
    OperationStatus->setFixedHeight(19);
    FStatusLabel = new TStatusLabel(OperationStatus);
    FStatusLabel->setObjectName(QStringLiteral("OperationStatusText"));
    OperationStatus->addWidget(FStatusLabel, 1);
    setStatusBar(OperationStatus);

    connect(BreowseBtn, &QPushButton::clicked, this, &TMainFrm::BreowseBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TMainFrm::CloseBtnClick);
    connect(CreateBtn, &QPushButton::clicked, this, &TMainFrm::CreateBtnClick);
    connect(SaveToFileBtn, &QPushButton::clicked, this, &TMainFrm::SaveToFileBtnClick);

    // Client area 685x301: the controls' 282 rows and the status bar's 19.
    move(192, 107);
    resize(685, 301);
}

TMainFrm::~TMainFrm()
{
    if (MainFrm == this)
        MainFrm = nullptr;
}

void TMainFrm::FitCaption(QPushButton* button, int rightLimit)
{
    // The caption's own width plus the style's margins; sizeHint() would add a
    // minimum width that has nothing to do with clipping.
    QString caption = button->text();
    caption.remove(u'&');
    const QStyle* style = button->style();
    const int wanted = button->fontMetrics().horizontalAdvance(caption) +
                       2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                       2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (wanted > button->width() && button->x() + wanted <= rightLimit)
        button->resize(wanted, button->height());
}

template <class F> void TMainFrm::RunStep(F&& step)
{
    ++FStepDepth;
    RunHandler(std::forward<F>(step));
    --FStepDepth;
    if (FStepDepth == 0 && FCloseDeferred) {
        FCloseDeferred = false;
        close();
    }
}

void TMainFrm::closeEvent(QCloseEvent* event)
{
    // Closing in the middle of a step would free what the step is using.
    if (FStepDepth > 0) {
        FCloseDeferred = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainFrm::BreowseBtnClick()
{
    RunStep([this] {
        if (!FOpenFileName.isEmpty())
            OpenDialog1->selectFile(FOpenFileName);
        if (OpenDialog1->exec() != QDialog::Accepted)
            return;
        const QStringList chosen = OpenDialog1->selectedFiles();
        if (chosen.isEmpty())
            return;
        OpenSchemaFile(chosen.first());
    });
}

void TMainFrm::StartWithFile(const QString& fileName)
{
    // The dialog hands over a full path; a name given relative to the start folder becomes one too.
    RunStep([this, path = QFileInfo(fileName).absoluteFilePath()] { OpenSchemaFile(path); });
}

void TMainFrm::CloseBtnClick()
{
    RunStep([this] { close(); });
}

void TMainFrm::CreateBtnClick()
{
    RunStep([this] { CreateStructure(); });
}

void TMainFrm::SaveToFileBtnClick()
{
    RunStep([this] {
        // What is saved is what the screen shows: text left in a cell editor goes
        // into its field first, and a refused value keeps its editor and stops the save.
        if (!DBGrid1->FinishEditing())
            return;
        // The dialog is given the dataset, the status line and the busy cursor, and knows nothing of this window.
        const auto dialog = std::make_unique<TCDSSaveAsFileFrm>(
            *ClientDataSet1, [this](const QString& text) { SetStatusText(text); },
            [this](const std::function<void()>& step) {
                TBusyCursor busy(*this);
                step();
            },
            this);
        dialog->exec();
    });
}

void TMainFrm::OpenSchemaFile(const QString& fileName)
{
    FOpenFileName = fileName;
    ClearStructure();
    FSchemaList->Clear();
    SchemaFileEdit->setText(FOpenFileName);
    TBusyCursor busy(*this);
    LoadSchemaFile();
}

void TMainFrm::LoadSchemaFile()
{
    FSchemaList->LoadFromFile(SchemaFileEdit->text());
    SetStatusText(QStringLiteral("Loaded ") + SchemaFileEdit->text());
}

void TMainFrm::ClearStructure()
{
    ClientDataSet1->FieldDefs().Clear();
    ClientDataSet1->Close();
}

namespace {

// Create structure as the window shows it: a busy cursor, the status line and
// a pause for each line, a notice for each refused definition (the error's own
// text is not shown); a line that does not parse, or the creation's refusal,
// ends the step in the error box.
class TWindowBuild final : public TStructureObserver
{
public:
    explicit TWindowBuild(TMainFrm& form, std::function<void()> pause) : FForm(form), FPause(std::move(pause)) {}

    void LineStarting(const TSchemaLine&) override { FBusy.emplace(FForm); }
    void Adding(const TFieldDefRec& rec) override
    {
        FForm.SetStatusText(QStringLiteral("Adding ") + rec.Name + QStringLiteral(" field"));
    }
    void Problem(const TProblem& problem) override { AnswerStructureProblem(problem); }
    void LineDone(const TSchemaLine&) override
    {
        FPause();
        FBusy.reset();
    }
    void Creating() override { FBusy.emplace(FForm); }
    void Created() override
    {
        FForm.SetStatusText(QStringLiteral("Dataset created"));
        FBusy.reset();
    }

private:
    TMainFrm& FForm;
    std::function<void()> FPause;
    std::optional<TBusyCursor> FBusy;
};

} // namespace

void TMainFrm::CreateStructure()
{
    std::vector<TSchemaLine> lines;
    const int count = FSchemaList->Count();
    lines.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        lines.push_back({i + 1, FSchemaList->Strings(i)});
    TWindowBuild build(*this, [this] { Pause(); });
    BuildStructure(lines, *ClientDataSet1, build);
}

void TMainFrm::Pause() const
{
    if (FLinePauseMs <= 0)
        return;
    // Paint events are served meanwhile, so the window never looks frozen; input waits.
    QEventLoop loop;
    QTimer::singleShot(FLinePauseMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TMainFrm::SaveCursor()
{
    if (const QCursor* cursor = QApplication::overrideCursor())
        FSavedCursor = cursor->shape();
    else
        FSavedCursor.reset();
}

void TMainFrm::RestoreCursor()
{
    // One override level at most stands for the screen cursor.
    if (!FSavedCursor) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(*FSavedCursor);
    } else {
        QApplication::setOverrideCursor(*FSavedCursor);
    }
}

void TMainFrm::SetBusyCursor()
{
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

QString TMainFrm::StatusText() const
{
    return FStatusLabel->FullText();
}

void TMainFrm::SetStatusText(const QString& text)
{
    if (text == FStatusLabel->FullText())
        return;
    FStatusLabel->SetFullText(text);
    FStatusLabel->repaint();
}
