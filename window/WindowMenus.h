#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

class DataSetWindow;
class QAction;
class QMenu;

// An entry of a menu: its text, its object name (tests find it by it), the
// desktop's key for it, and what it does, run as an event handler (an error
// that escapes goes to the error box).
QAction* AddMenuEntry(QMenu& menu, const QString& text, const char* name, QKeySequence::StandardKey key,
                      std::function<void()> run);
QAction* AddMenuEntry(QMenu& menu, const QString& text, const char* name, const QKeySequence& key,
                      std::function<void()> run);

// The window's menu bar: File, Edit and View, each entry a line that names
// the window's command it runs; what each command needs to know (a dialog,
// the rows) lives with the command. The entries follow the window's state
// (Undo names its step, Save needs a dataset).
void BuildMenus(DataSetWindow& window);
