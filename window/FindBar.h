#pragma once

#include "query/Progress.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class TClientDataSet;
class TDBGrid;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// What the find bar asks of the window whose rows it searches.
struct TFindHost
{
    // Ends the grid's editing and posts a pending row; false when a value is refused.
    std::function<bool()> CompleteEditing;
    // The rows as shown (store row numbers), and a move to a cell of them.
    std::function<const TRowIndex&()> ShownRows;
    std::function<void(int shownRow, int column)> GoToCell;
};

// The dataset window's find bar: a text looked for in the cells as shown, in
// every column or one, next or previous from the current cell and round past
// the end. A find that takes long shows its progress and a Cancel button and
// keeps the window painted; the rest of the window takes no input meanwhile,
// so the rows cannot change under it.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    FindBar(QWidget* parent, const TClientDataSet& dataSet, TDBGrid* grid, TFindHost host);

    // Shows the bar and puts the cursor in its text.
    void Open();
    // Back to the grid.
    void Close();
    // The next (or previous) matching cell; with no text yet it only opens.
    void FindNext(bool backward);

    bool IsFinding() const { return m_finding; }
    void Cancel() { m_cancelled = true; }
    // What the bar says of the last find: empty after a plain hit.
    QString Message() const;
    // How long a find runs before its progress shows (100 ms; tests use 0).
    void SetProgressDelay(int ms) { m_progressDelay = ms; }

signals:
    // The progress and Cancel of a long find have just appeared.
    void ProgressShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillColumns();
    bool Report(std::uint64_t done, std::uint64_t total);
    void Say(const QString& text);

    const TClientDataSet& m_dataSet;
    TDBGrid* m_grid;
    TFindHost m_host;
    QLineEdit* m_text;
    QComboBox* m_column;
    QToolButton* m_next;
    QToolButton* m_previous;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeValue;
    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_cancel;

    bool m_finding = false;
    bool m_cancelled = false;
    bool m_progressShown = false;
    int m_progressDelay = 100;
    QElapsedTimer m_clock;
    qint64 m_lastPaint = 0;
};
