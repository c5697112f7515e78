/*
 * The recent-files list lives wholly in the application's settings: each call reads or writes it
 * afresh, so no copy here can go stale.
 */
#include "window/RecentFiles.h"

#include <QAction>
#include <QMenu>
#include <QSettings>

namespace {

const QString Key = QStringLiteral("recentFiles");

} // namespace

QStringList RecentFiles::List()
{
    return QSettings().value(Key).toStringList();
}

void RecentFiles::Add(const QString& fileName)
{
    QStringList recent = List();
    // A name already listed moves to the front instead of appearing twice; an eleventh name pushes
    // out the oldest.
    recent.removeAll(fileName);
    recent.prepend(fileName);
    while (recent.size() > Limit)
        recent.removeLast();
    QSettings().setValue(Key, recent);
}

void RecentFiles::FillMenu(QMenu& menu, const std::function<void(const QString&)>& open)
{
    menu.clear();
    const QStringList recent = List();
    for (const QString& fileName : recent) {
        // A single & would mark a shortcut letter, so it is doubled for display; open still gets
        // the real name.
        QAction* action = menu.addAction(QString(fileName).replace(u'&', QStringLiteral("&&")));
        QObject::connect(action, &QAction::triggered, &menu, [open, fileName] { open(fileName); });
    }
    if (recent.isEmpty())
        menu.addAction(QStringLiteral("No recent files"))->setEnabled(false);
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("&Clear List"));
    clear->setEnabled(!recent.isEmpty());
    QObject::connect(clear, &QAction::triggered, &menu, [] { QSettings().remove(Key); });
}
