#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;
class RowView;
class TDBGrid;
class WindowStatus;

// The grid while the row view works on another thread: read-only, its column
// widths and the focus kept for when the rows come back, and after a moment
// the status bar's progress and Cancel. Ended() follows the work's end.
class ViewBusy : public QObject
{
    Q_OBJECT
public:
    ViewBusy(RowView& view, TDBGrid& grid, WindowStatus& status, QObject* parent = nullptr);

signals:
    void Ended();

private:
    void Started();
    void Finished();

    RowView& m_view;
    TDBGrid& m_grid;
    WindowStatus& m_status;
    QTimer* m_delay;
    QList<int> m_columnWidths;
    QPointer<QWidget> m_focusBefore;
};
