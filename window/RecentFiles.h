#pragma once

#include <QStringList>

#include <functional>

class QMenu;

// The files opened and saved last, newest first, kept between runs in the
// application's settings.
namespace RecentFiles {

constexpr int Limit = 10;

QStringList List();
void Add(const QString& fileName);
// Fills a menu with the list (an entry a file, which `open` is given), and Clear List.
void FillMenu(QMenu& menu, const std::function<void(const QString&)>& open);

} // namespace RecentFiles
