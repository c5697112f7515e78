/*
 * Watches one window's drag and drop events through an event filter and opens the packet files
 * dropped on it. The same test, PacketsIn, decides whether a drag is accepted and which files are
 * opened, so a mixed drag is taken if it holds at least one packet, and the rest is left out.
 */
#include "window/PacketDrop.h"

#include "ui/Application.h"
#include "window/DataSetWindow.h"
#include "formats/FileForm.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

PacketDrop::PacketDrop(QWidget* window) : QObject(window), m_window(window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QStringList PacketDrop::PacketsIn(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    // Web addresses and other remote items are skipped before the file test, which needs a local
    // path.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && PacketFormOf(url.toLocalFile()))
            files << url.toLocalFile();
    return files;
}

bool PacketDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent, so one cast serves the two.
        auto* drag = static_cast<QDropEvent*>(event);
        // False hands the event on to the window's own handling.
        if (PacketsIn(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = PacketsIn(drop->mimeData());
        if (files.isEmpty())
            return false;
        drop->acceptProposedAction();
        RunHandler([&] {
            for (const QString& file : files)
                DataSetWindow::OpenFile(file);
        });
        return true;
    }
    default:
        return false;
    }
}
