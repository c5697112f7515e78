/*
 * The grid is frozen between the row view's Started and Finished signals, and put back as the user
 * had it afterwards. A single-shot timer bridges the two: only work that outlasts it brings up the
 * status bar's progress, which then polls the row view's counters.
 */
#include "window/ViewBusy.h"

#include "ui/DBGrid.h"
#include "window/RowView.h"
#include "window/WindowStatus.h"

#include <QApplication>
#include <QHeaderView>
#include <QTimer>

ViewBusy::ViewBusy(RowView& view, TDBGrid& grid, WindowStatus& status, QObject* parent)
    : QObject(parent), m_view(view), m_grid(grid), m_status(status), m_delay(new QTimer(this))
{
    // Work done within a moment needs no bar.
    m_delay->setSingleShot(true);
    m_delay->setInterval(100);
    connect(m_delay, &QTimer::timeout, this, [this] {
        if (!m_view.IsWorking())
            return;
        m_status.StartProgress([this] {
            const std::uint64_t total = m_view.Total();
            // The total is 0 until the worker's first report, so the bar waits at 0. Afterwards
            // 300 of 1200 gives 250 thousandths; the cap keeps it within 1000.
            return total > 0 ? static_cast<int>(std::min(m_view.Done(), total) * 1000 / total) : 0;
        });
    });
    connect(&view, &RowView::Started, this, &ViewBusy::Started);
    connect(&view, &RowView::Finished, this, &ViewBusy::Finished);
}

void ViewBusy::Started()
{
    QHeaderView* titles = m_grid.horizontalHeader();
    m_columnWidths.clear();
    for (int i = 0; i < titles->count(); ++i)
        m_columnWidths << titles->sectionSize(i);
    // Read-only while the rows are read on another thread.
    m_focusBefore = QApplication::focusWidget();
    m_grid.setEnabled(false);
    m_delay->start();
}

void ViewBusy::Finished()
{
    m_delay->stop();
    m_status.StopProgress();
    // The new rows reset the view, which sizes its columns anew: the user's widths stay.
    QHeaderView* titles = m_grid.horizontalHeader();
    // Saved widths fit only the same number of columns.
    if (m_columnWidths.size() == titles->count())
        for (int i = 0; i < titles->count(); ++i)
            titles->resizeSection(i, m_columnWidths.at(i));
    // The grid must be enabled before it can take the focus back.
    m_grid.setEnabled(true);
    if (m_focusBefore && (m_focusBefore == &m_grid || m_grid.isAncestorOf(m_focusBefore)))
        m_grid.setFocus();
    m_focusBefore = nullptr;
    const QModelIndex current = m_grid.currentIndex();
    if (current.isValid())
        m_grid.scrollTo(current);
    emit Ended();
}
