#pragma once

#include "tests/grid/GridInput.h"
#include "ui/DBGrid.h"
#include "window/DataSetWindow.h"

#include <QSignalSpy>
#include <QtTest>

// The window once its rows have loaded, active, with the keys going to its
// grid; nullptr when there is none or it never got there.
inline DataSetWindow* OpenedWindow(DataSetWindow* window)
{
    if (!window)
        return nullptr;
    if (window->IsLoading()) {
        QSignalSpy loaded(window, &DataSetWindow::Loaded);
        if (!loaded.wait(20000))
            return nullptr;
    }
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    window->Grid()->setFocus();
    return window;
}

// A file opened as a user opens it, then as OpenedWindow.
inline DataSetWindow* OpenWindow(const QString& path)
{
    return OpenedWindow(DataSetWindow::OpenFile(path));
}

// A click in the middle of a cell of the window's grid.
inline void ClickCell(DataSetWindow* window, int row, int column)
{
    ClickCell(window->Grid(), row, column);
}
