#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TProgressSink;

// The dataset window's status bar: three labels (the rows, the current row,
// the current field), a message that stands until it is cleared (a filter
// entry that cannot be read), and the progress bar and Cancel of long work.
class WindowStatus : public QObject
{
    Q_OBJECT
public:
    WindowStatus(QStatusBar& bar, QObject* parent = nullptr);
    ~WindowStatus() override;

    void SetTexts(const QString& rows, const QString& row, const QString& field);
    // Empty hides it.
    void SetMessage(const QString& text);

    // Shows the bar and Cancel, asking `permille` for the bar's place now and
    // every tenth of a second, until StopProgress.
    void StartProgress(std::function<int()> permille);
    void StopProgress();

    // The bar for work that runs on this thread (an import, an export): it
    // paints now and then while the work goes on, input waiting.
    std::unique_ptr<TProgressSink> StepProgress();

signals:
    void CancelAsked();

private:
    QLabel* m_rows;
    QLabel* m_row;
    QLabel* m_field;
    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QTimer* m_timer;
    std::function<int()> m_permille;
};
