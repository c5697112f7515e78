#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

// Lets packet files dropped onto a window open in dataset windows. It watches
// the window from outside and takes only drags of local packet files (known
// by their content); every other drag goes on as if it were not there.
class PacketDrop : public QObject
{
    Q_OBJECT
public:
    // Makes the window accept drops; the watcher is the window's child.
    explicit PacketDrop(QWidget* window);

    // The local files of the drag that hold packets.
    static QStringList PacketsIn(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};
