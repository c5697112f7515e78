/*
 * Runs a text search over the dataset's posted rows from a small bar, on the window's own thread.
 * FindNext gathers the question, calls FindCell and moves the grid to the hit; FindCell calls back
 * into Report, which shows progress, lets events through and tells it whether to go on. While
 * events are let through, the bar filters the whole application's input, so that Cancel, Escape or
 * closing the window can stop the find but nothing else can act. The flags m_finding, m_cancelled
 * and m_progressShown tie these parts together, and a scope guard takes the finding state down
 * again.
 */
#include "window/FindBar.h"

#include "dataset/ClientDataSet.h"
#include "query/Find.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

namespace {

// Rows between two looks at the clock (and at Cancel) during a find.
constexpr std::uint32_t ReportEvery = 1U << 12;
// How often a long find lets the window paint.
constexpr qint64 PaintEvery = 40;

// Painting, timers and layout are not listed, so the window keeps drawing itself while input is
// held back.
bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

FindBar::FindBar(QWidget* parent, const TClientDataSet& dataSet, TDBGrid* grid, TFindHost host)
    : QWidget(parent), m_dataSet(dataSet), m_grid(grid), m_host(std::move(host))
{
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("FindClose"));
    close->setText(QStringLiteral("\u00D7"));
    close->setToolTip(QStringLiteral("Close the find bar (Esc)"));
    close->setAutoRaise(true);
    layout->addWidget(close);

    auto* label = new QLabel(QStringLiteral("F&ind:"), this);
    layout->addWidget(label);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindText"));
    m_text->setClearButtonEnabled(true);
    // Lets eventFilter see Enter in the text before the line edit does.
    m_text->installEventFilter(this);
    label->setBuddy(m_text);
    layout->addWidget(m_text, 1);

    m_column = new QComboBox(this);
    m_column->setObjectName(QStringLiteral("FindColumn"));
    m_column->setToolTip(QStringLiteral("Where to look"));
    layout->addWidget(m_column);

    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("FindPrevious"));
    m_previous->setText(QStringLiteral("&Previous"));
    m_previous->setToolTip(QStringLiteral("The previous match (Shift+F3)"));
    layout->addWidget(m_previous);
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("FindNext"));
    m_next->setText(QStringLiteral("&Next"));
    m_next->setToolTip(QStringLiteral("The next match (F3)"));
    layout->addWidget(m_next);

    m_matchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    m_matchCase->setObjectName(QStringLiteral("FindMatchCase"));
    layout->addWidget(m_matchCase);
    m_wholeValue = new QCheckBox(QStringLiteral("&Whole value"), this);
    m_wholeValue->setObjectName(QStringLiteral("FindWholeValue"));
    layout->addWidget(m_wholeValue);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("FindMessage"));
    // Messages quote the user's text, so one like <b> must be shown as typed and not taken as
    // markup.
    m_message->setTextFormat(Qt::PlainText);
    layout->addWidget(m_message);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("FindProgress"));
    // Report sets the value in thousandths of the rows.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(160);
    m_progress->hide();
    layout->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("FindCancel"));
    m_cancel->hide();
    layout->addWidget(m_cancel);

    connect(close, &QToolButton::clicked, this, &FindBar::Close);
    connect(m_next, &QToolButton::clicked, this, [this] { RunHandler([this] { FindNext(false); }); });
    connect(m_previous, &QToolButton::clicked, this, [this] { RunHandler([this] { FindNext(true); }); });
    connect(m_cancel, &QPushButton::clicked, this, &FindBar::Cancel);
    // A message is about the last find: a new question clears it.
    connect(m_text, &QLineEdit::textEdited, m_message, &QLabel::clear);
    // activated is emitted for the user's choice only, so refilling the list in FillColumns leaves
    // the message alone.
    connect(m_column, &QComboBox::activated, m_message, &QLabel::clear);
    connect(m_matchCase, &QCheckBox::toggled, m_message, &QLabel::clear);
    connect(m_wholeValue, &QCheckBox::toggled, m_message, &QLabel::clear);
    connect(&m_dataSet, &TClientDataSet::StructureChanged, this, &FindBar::FillColumns);
    FillColumns();
    // An explicit hide is what isHidden tests in FindNext; Open undoes it.
    hide();
}

// Each item carries its field number, with -1 for all columns. The choice is kept by position, not
// by name: item 3 stays chosen only while there are at least three fields, otherwise the list
// falls back to all columns.
void FindBar::FillColumns()
{
    // Read before the list is cleared, which resets the current index.
    const int chosen = m_column->currentIndex();
    m_column->clear();
    m_column->addItem(QStringLiteral("All columns"), -1);
    for (int f = 0; m_dataSet.Active() && f < m_dataSet.FieldCount(); ++f)
        m_column->addItem(m_dataSet.Fields(f).FieldName, f);
    m_column->setCurrentIndex(chosen > 0 && chosen < m_column->count() ? chosen : 0);
}

void FindBar::Open()
{
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

void FindBar::Close()
{
    // During a find the first Close only stops it; the bar stays open and FindNext reports the
    // cancel.
    if (m_finding) {
        Cancel();
        return;
    }
    hide();
    m_grid->setFocus(Qt::OtherFocusReason);
}

QString FindBar::Message() const
{
    return m_message->text();
}

void FindBar::Say(const QString& text)
{
    m_message->setText(text);
}

// Looks for the next match from the grid's current cell. Nothing happens while another find runs,
// when there is no text, or when the host refuses the pending row; the outcome is told in the
// message label or by the move itself.
void FindBar::FindNext(bool backward)
{
    // Report processes events, so a call can arrive here while a find is still on the stack.
    if (m_finding)
        return;
    // A hidden bar that still holds a text is shown and the find goes on with that text; an empty
    // one waits for typing.
    if (isHidden() || m_text->text().isEmpty()) {
        Open();
        if (m_text->text().isEmpty())
            return;
    }
    // A row being edited is posted first: the find reads the posted rows.
    if (!m_host.CompleteEditing())
        return;
    TFindRequest request;
    request.Text = m_text->text();
    request.Column = m_column->currentData().toInt();
    request.MatchCase = m_matchCase->isChecked();
    request.WholeValue = m_wholeValue->isChecked();
    request.Backward = backward;
    const QString where = request.Column < 0 ? QString() : QStringLiteral(" in ") + m_column->currentText();
    const TClientDataSet& dataSet = m_dataSet;
    if (!dataSet.Active()) {
        Say(QStringLiteral("\u201C%1\u201D was not found").arg(request.Text));
        return;
    }
    // A copy: events still come while it runs.
    const std::vector<TField> fields = dataSet.FieldList();
    // Only a reference to the host's rows, so they must not change before FindCell returns; the
    // input filter sees to that once events are processed.
    const TRowIndex& shown = m_host.ShownRows();
    const QModelIndex current = m_grid->currentIndex();
    // With no current cell the search starts just outside the rows: at -1 going forward, or for 10
    // rows at 10 going backward.
    const int row = current.isValid() ? current.row() : (backward ? static_cast<int>(shown.size()) : -1);
    const int column = current.isValid() ? current.column() : 0;

    m_finding = true;
    m_cancelled = false;
    m_progressShown = false;
    m_lastPaint = 0;
    m_clock.start();
    // However the find ends, the window takes input again.
    const auto restore = qScopeGuard([this] {
        // The application filter is installed only when the progress appears, so it is removed
        // only then. The guard also covers exceptions other than a cancel, without which m_finding
        // would stay true and block later finds.
        if (m_progressShown) {
            qApp->removeEventFilter(this);
            m_progress->hide();
            m_cancel->hide();
        }
        m_finding = false;
    });
    // A false from Report asks the find to stop, and that arrives below as EQueryCancelled.
    TQueryProgress progress([this](std::uint64_t rows, std::uint64_t total) { return Report(rows, total); },
                            ReportEvery);
    std::optional<TFoundCell> found;
    bool cancelled = false;
    try {
        found = FindCell(dataSet.PostedRows(), fields, shown, row, column, request, &progress);
    } catch (const EQueryCancelled&) {
        cancelled = true;
    }

    if (cancelled) {
        Say(QStringLiteral("Find cancelled"));
    } else if (!found) {
        // Both values are filled in by one call, so a %2 inside the searched text is left as it
        // is.
        Say(QStringLiteral("\u201C%1\u201D was not found%2").arg(request.Text, where));
    } else {
        // The guard has not run yet, so IsFinding is still true while the host moves to the cell.
        m_host.GoToCell(found->Row, found->Column);
        if (found->Wrapped)
            Say(backward ? QStringLiteral("Passed the first row; went on from the last")
                         : QStringLiteral("Passed the last row; went on from the first"));
        else
            m_message->clear();
    }
}

// Returns true to go on and false to stop. Until the delay has passed it does nothing else, so a
// short find runs without showing progress or processing events.
bool FindBar::Report(std::uint64_t done, std::uint64_t total)
{
    if (!m_progressShown) {
        if (m_clock.elapsed() < m_progressDelay)
            return true;
        m_progressShown = true;
        m_message->clear();
        m_progress->setValue(0);
        m_progress->show();
        m_cancel->show();
        // Until the find ends only Cancel takes input: the rows must stay as they are.
        qApp->installEventFilter(this);
        // A start of -40 makes the first paint due at once, since at 100 ms the difference is 140,
        // and the negative value also marks that paint as the first.
        m_lastPaint = -PaintEvery;
    }
    // With a delay of 0 each call paints, whatever the time since the last one. After a cancel no
    // more events are processed.
    if (!m_cancelled && (m_progressDelay == 0 || m_clock.elapsed() - m_lastPaint >= PaintEvery)) {
        const bool first = m_lastPaint < 0;
        m_lastPaint = m_clock.elapsed();
        // Done is capped at the total, so the value stays within 0 to 1000: 4096 of 10000 rows
        // gives 409. A total of zero would divide by zero and shows 0.
        m_progress->setValue(total > 0 ? static_cast<int>(std::min(done, total) * 1000 / total) : 0);
        // Clicks on Cancel and the Escape key are delivered here, so m_cancelled may have changed
        // by the return below.
        QCoreApplication::processEvents();
        if (first)
            emit ProgressShown(); // laid out and painted by now
    }
    return !m_cancelled;
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Serves two roles: for the whole application while a long find runs, and for the text field's
// Enter key otherwise. Returning true swallows the event.
bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (m_finding && m_progressShown) {
        // Shortcuts are not in IsInput and would otherwise still start menu commands during the
        // find.
        if (event->type() == QEvent::Shortcut)
            return true;
        // Closing the window during a find only cancels it; the window stays, because FindNext is
        // still running on its child, and the user can close it afterwards.
        if (event->type() == QEvent::Close && watched == window()) {
            Cancel();
            event->ignore();
            return true;
        }
        // Events to the window system's windows go on to their widgets, and are judged there.
        if (!watched->isWidgetType() || !IsInput(event->type()))
            return false;
        // Tested before the target is, so Escape cancels whichever widget has the focus.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            Cancel();
            return true;
        }
        // Input to the Cancel button passes; input to any other widget is swallowed.
        return watched != m_cancel;
    }
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return is the main key and Enter the one on the keypad; Shift with either searches
        // backward.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const bool backward = key->modifiers().testFlag(Qt::ShiftModifier);
            RunHandler([this, backward] { FindNext(backward); });
            return true;
        }
    }
    return false;
}
