/*
 * One progress bar serves two kinds of work. For work on another thread, StartProgress shows it
 * with Cancel and a timer polls a function for its place. For work on this thread, where the timer
 * could not fire, StepProgress gives a sink that moves the bar as the work reports. Both count in
 * thousandths.
 */
#include "window/WindowStatus.h"

#include "formats/Progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// Paints now and then while the step runs on this thread (input waits).
class BarProgress final : public TProgressSink
{
public:
    explicit BarProgress(QProgressBar* bar) : m_bar(bar) {}
    void Begin(const QString&, std::uint64_t total) override
    {
        m_total = total;
        m_bar->setValue(0);
        m_bar->show();
        m_clock.start();
    }
    void Advance(std::uint64_t done) override
    {
        // The CSV reader's second half reports from its own thread: only this thread paints.
        if (QThread::currentThread() != m_bar->thread() || m_clock.elapsed() < 100 || m_total == 0)
            return;
        m_clock.restart();
        // Multiplying before dividing keeps the fraction: 2500 of 10000 gives 250, where dividing
        // first would give 0.
        m_bar->setValue(static_cast<int>(std::min<std::uint64_t>(done, m_total) * 1000 / m_total));
        // Lets the bar repaint while this thread is busy; clicks and keys stay queued, so they
        // cannot start other work midway.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void End() override { m_bar->hide(); }

private:
    QProgressBar* m_bar;
    std::uint64_t m_total = 0;
    QElapsedTimer m_clock;
};

QLabel* AddLabel(QStatusBar& bar, const char* name, int stretch = 0)
{
    auto* label = new QLabel(&bar);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text shows markup in the data, such as <b>, as it is written.
    label->setTextFormat(Qt::PlainText);
    bar.addWidget(label, stretch);
    return label;
}

} // namespace

WindowStatus::WindowStatus(QStatusBar& bar, QObject* parent) : QObject(parent)
{
    m_rows = AddLabel(bar, "RowsLabel");
    m_row = AddLabel(bar, "RowLabel");
    m_field = AddLabel(bar, "FieldLabel");
    // The only label with a stretch, so it takes the spare width.
    m_message = AddLabel(bar, "FilterMessage", 1);
    m_message->hide();

    m_progress = new QProgressBar(&bar);
    m_progress->setObjectName(QStringLiteral("LoadProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(240);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), &bar);
    m_cancel->setObjectName(QStringLiteral("CancelLoad"));
    bar.addPermanentWidget(m_progress);
    bar.addPermanentWidget(m_cancel);
    m_progress->hide();
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &WindowStatus::CancelAsked);

    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_permille)
            m_progress->setValue(std::clamp(m_permille(), 0, 1000));
    });
}

// The status bar owns the widgets and this object owns the timer, so Qt deletes them.
WindowStatus::~WindowStatus() = default;

void WindowStatus::SetTexts(const QString& rows, const QString& row, const QString& field)
{
    m_rows->setText(rows);
    m_row->setText(row);
    m_field->setText(field);
}

void WindowStatus::SetMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void WindowStatus::StartProgress(std::function<int()> permille)
{
    m_permille = std::move(permille);
    // Set at once, so the bar does not open at the last work's place.
    m_progress->setValue(m_permille ? std::clamp(m_permille(), 0, 1000) : 0);
    m_progress->show();
    m_cancel->show();
    m_timer->start();
}

void WindowStatus::StopProgress()
{
    // Harmless when nothing was started, as after work too short for a bar.
    m_timer->stop();
    m_permille = nullptr;
    m_progress->hide();
    m_cancel->hide();
}

std::unique_ptr<TProgressSink> WindowStatus::StepProgress()
{
    // The sink holds a bare pointer to the bar and must not outlive it.
    return std::make_unique<BarProgress>(m_progress);
}
