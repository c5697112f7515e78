#pragma once

// What a user does to a grid on the screen, for the tests that drive real widgets.

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

// A click in the middle of a cell, and the events it sets off.
inline void ClickCell(QAbstractItemView* grid, int row, int column)
{
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    QCoreApplication::processEvents();
}

// The window manager gives a window its activation back after a box; the focus
// returns to the grid's open cell editor.
inline void ActivateAgain(QWidget* window, QAbstractItemView* grid)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                QApplication::focusWidget()->isVisible() && grid->isAncestorOf(QApplication::focusWidget()));
}
