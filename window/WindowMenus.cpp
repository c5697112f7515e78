/*
 * The menu bar is built once for a window, and each entry runs a command of that window through
 * RunHandler. AddMenuEntry is the common path: it names the action, gives it a key and connects
 * it. Entries that depend on state are refreshed by small update functions, connected to the
 * dataset's and undo stack's signals and also called once at the end of building, since no signal
 * has come by then. The recent files are the exception, filled each time their menu opens.
 */
#include "window/WindowMenus.h"

#include "dataset/ClientDataSet.h"
#include "ui/Application.h"
#include "window/DataExport.h"
#include "window/DataSetWindow.h"
#include "window/FindBar.h"
#include "window/RecentFiles.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace {

// The keys every Linux desktop uses where the platform binds none.
QKeySequence FallbackKey(QKeySequence::StandardKey key)
{
    switch (key) {
    case QKeySequence::SaveAs:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    case QKeySequence::Quit:
        return QKeySequence(Qt::CTRL | Qt::Key_Q);
    case QKeySequence::FindNext:
        return QKeySequence(Qt::Key_F3);
    case QKeySequence::FindPrevious:
        return QKeySequence(Qt::SHIFT | Qt::Key_F3);
    default:
        return {};
    }
}

// True while a row is being edited or inserted and has not been posted.
bool IsPending(const TClientDataSet& dataSet)
{
    return dataSet.State() == TDataSetState::dsEdit || dataSet.State() == TDataSetState::dsInsert;
}

void BuildFileMenu(DataSetWindow& w, QMenu& file)
{
    AddMenuEntry(file, QStringLiteral("&New from Schema\u2026"), "actionNew", QKeySequence::New,
                 [&w] { w.ChooseSchema(); });
    AddMenuEntry(file, QStringLiteral("&Open\u2026"), "actionOpen", QKeySequence::Open, [&w] { w.ChooseAndOpen(); });
    QMenu* recent = file.addMenu(QStringLiteral("Open &Recent"));
    recent->setObjectName(QStringLiteral("menuRecent"));
    // Filling on aboutToShow picks up files added since the last time, from other windows too.
    QObject::connect(recent, &QMenu::aboutToShow, &w, [&w, recent] {
        RecentFiles::FillMenu(*recent, [&w](const QString& fileName) {
            // These entries are made by FillMenu, not AddMenuEntry, so they need their own
            // RunHandler to catch errors.
            RunHandler([&] { DataSetWindow::OpenFile(fileName, &w); });
        });
    });
    file.addSeparator();
    // Collects the entries that make sense only with an open dataset; the update below switches
    // them together.
    QList<QAction*> needRows;
    needRows << AddMenuEntry(file, QStringLiteral("&Import CSV\u2026"), "actionImportCsv", QKeySequence::UnknownKey,
                             [&w] { w.ChooseImport(); });
    QMenu* exports = file.addMenu(QStringLiteral("&Export"));
    exports->setObjectName(QStringLiteral("menuExport"));
    // The action keeps a reference to the form, so the forms must outlive the menu.
    for (const ExportForm& form : ExportForms())
        AddMenuEntry(*exports, form.MenuText, form.Name, QKeySequence::UnknownKey, [&w, &form] { w.ChooseExport(form); });
    // A submenu is disabled through its menuAction, which greys the whole Export entry.
    needRows << exports->menuAction();
    file.addSeparator();
    needRows << AddMenuEntry(file, QStringLiteral("&Save"), "actionSave", QKeySequence::Save, [&w] { w.Save(); });
    needRows << AddMenuEntry(file, QStringLiteral("Save &As\u2026"), "actionSaveAs", QKeySequence::SaveAs,
                             [&w] { w.AskSaveAs(); });
    file.addSeparator();
    AddMenuEntry(file, QStringLiteral("&Close"), "actionClose", QKeySequence::Close, [&w] { w.close(); });
    QAction* quit = AddMenuEntry(file, QStringLiteral("&Quit"), "actionQuit", QKeySequence::Quit, [] {
        // The remaining windows are closed only if CloseAll reports success; otherwise the
        // application keeps running.
        if (DataSetWindow::CloseAll())
            QApplication::closeAllWindows();
    });
    quit->setMenuRole(QAction::QuitRole);

    TClientDataSet& dataSet = w.DataSet();
    // The list is copied into the function because it outlives this call; the dataset is held by
    // reference and must outlive the connection.
    auto update = [needRows, &dataSet] {
        for (QAction* action : needRows)
            action->setEnabled(dataSet.Active());
    };
    QObject::connect(&dataSet, &TClientDataSet::StructureChanged, &w, update);
    update();
}

void BuildEditMenu(DataSetWindow& w, QMenu& edit)
{
    QAction* undo =
        AddMenuEntry(edit, QStringLiteral("&Undo"), "actionUndo", QKeySequence::Undo, [&w] { w.UndoStep(true); });
    QAction* redo =
        AddMenuEntry(edit, QStringLiteral("&Redo"), "actionRedo", QKeySequence::Redo, [&w] { w.UndoStep(false); });
    edit.addSeparator();
    AddMenuEntry(edit, QStringLiteral("&Find\u2026"), "actionFind", QKeySequence::Find, [&w] { w.Finder().Open(); });
    AddMenuEntry(edit, QStringLiteral("Find &Next"), "actionFindNext", QKeySequence::FindNext,
                 [&w] { w.Finder().FindNext(false); });
    AddMenuEntry(edit, QStringLiteral("Find Pre&vious"), "actionFindPrevious", QKeySequence::FindPrevious,
                 [&w] { w.Finder().FindNext(true); });

    // A pending row can be undone too: the step posts it first.
    TClientDataSet& dataSet = w.DataSet();
    QUndoStack& stack = w.UndoStack();
    auto update = [undo, redo, &dataSet, &stack] {
        // With an empty stack and a changed row still in edit, Undo is enabled but reads plain
        // "Undo", as there is no step to name yet. With a step called "Delete" on the stack it
        // reads "Undo Delete".
        undo->setEnabled(stack.canUndo() || (IsPending(dataSet) && dataSet.Modified()));
        undo->setText(stack.canUndo() ? QStringLiteral("&Undo %1").arg(stack.undoText()) : QStringLiteral("&Undo"));
        redo->setEnabled(stack.canRedo());
        redo->setText(stack.canRedo() ? QStringLiteral("&Redo %1").arg(stack.redoText()) : QStringLiteral("&Redo"));
    };
    // Three signals are needed because the answer rests on three things: the stack's position, the
    // dataset's state and whether the row is modified.
    QObject::connect(&stack, &QUndoStack::indexChanged, &w, update);
    QObject::connect(&dataSet, &TClientDataSet::StateChanged, &w, update);
    QObject::connect(&dataSet, &TClientDataSet::RowChanged, &w, update);
    update();
}

void BuildViewMenu(DataSetWindow& w, QMenu& view)
{
    AddMenuEntry(view, QStringLiteral("&Unsorted"), "actionUnsorted", QKeySequence::UnknownKey,
                 [&w] { w.ClearSort(); });
    // Uses the platform's Refresh key, commonly F5.
    AddMenuEntry(view, QStringLiteral("&Apply Filter"), "actionApplyFilter", QKeySequence::Refresh,
                 [&w] { w.ApplyFilter(); });
    AddMenuEntry(view, QStringLiteral("&Clear Filter"), "actionClearFilter", QKeySequence::UnknownKey,
                 [&w] { w.ClearFilter(); });
}

} // namespace

QAction* AddMenuEntry(QMenu& menu, const QString& text, const char* name, QKeySequence::StandardKey key,
                      std::function<void()> run)
{
    // The empty sequence selects the other overload, which creates and connects the action; the
    // keys are set afterwards.
    QAction* action = AddMenuEntry(menu, text, name, QKeySequence(), std::move(run));
    // A standard key may stand for several shortcuts, and setShortcuts takes them all. Only when
    // the platform has none is the fallback tried.
    action->setShortcuts(key);
    if (action->shortcuts().isEmpty())
        action->setShortcut(FallbackKey(key));
    return action;
}

QAction* AddMenuEntry(QMenu& menu, const QString& text, const char* name, const QKeySequence& key,
                      std::function<void()> run)
{
    QAction* action = menu.addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    // The menu is the connection's context, so the command is dropped along with it.
    QObject::connect(action, &QAction::triggered, &menu, [run = std::move(run)] { RunHandler(run); });
    return action;
}

void BuildMenus(DataSetWindow& window)
{
    QMenuBar* bar = window.menuBar();
    BuildFileMenu(window, *bar->addMenu(QStringLiteral("&File")));
    BuildEditMenu(window, *bar->addMenu(QStringLiteral("&Edit")));
    BuildViewMenu(window, *bar->addMenu(QStringLiteral("&View")));
}
