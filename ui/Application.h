#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

class QDialog;
class QWidget;

// The application object. It is also the last net under the event loop: an
// exception that reaches notify() is shown in the error box, never let through.
class TApplication : public QApplication
{
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The title used as every box's caption: the executable's file name without
// its folder and from its first period on, every character after the first in
// lower case. The program is built as "Structa" so that it reads as its name.
QString ApplicationTitle();
// The title rule on a given path (kept apart so it can be tested).
QString TitleFromExecutable(const QString& path);

// Shows a modal window of ours and gives the window it sits on the activation
// back when it closes. A window manager would do that, but without one the
// focus stays on the desktop: keys then still reach the window's focused
// control while none of its accelerators answer (Alt+S would type an "s").
int ExecModal(QDialog& dialog);

// The error box: caption the title, stop icon, one OK button; the text is the
// message with the period rule applied (ErrorBoxText).
void ShowErrorBox(const QString& message);
// Shows the exception in flight (call from a catch block) in the error box.
void ShowCurrentException();

// Runs an event handler; an error that escapes it ends the handler and is
// shown in the error box. Every handler of ours is entered through this.
template <class F>
void RunHandler(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ShowCurrentException();
    }
}

// The notice: a modal box captioned with the title, no icon, the text unchanged,
// wrapped at half the screen width, centred, with one "OK" that Enter and Esc press.
void ShowNotice(const QString& text);
// Asks a yes/no question (the grid's "Delete record?"); true for yes.
bool AskConfirmation(const QString& text);
