#include "ui/Application.h"

#include "core/Errors.h"

#include <QDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The last net: nothing may unwind through Qt's event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

QString TitleFromExecutable(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype period = name.indexOf(u'.');
    if (period >= 0)
        name.truncate(period);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle()
{
    return TitleFromExecutable(QCoreApplication::applicationFilePath());
}

namespace {

// The window the last of our modal windows sat on. The activation handed back
// to it may still be on its way when the next box comes (notices in a row).
QPointer<QWidget> LastOwner;

// The widget a box should be modal over, if any: the active modal window or
// window, else the window the box before sat on.
QWidget* BoxParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return LastOwner && LastOwner->isVisible() ? LastOwner.data() : nullptr;
}

QScreen* BoxScreen()
{
    if (QWidget* parent = BoxParent())
        if (QScreen* screen = parent->screen())
            return screen;
    return QGuiApplication::primaryScreen();
}

// The width the text takes on one line, each of its own lines on one line.
int TextWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return int(std::ceil(widest));
}

// A notice: the text as given, one OK that both Enter and Esc press.
class TNoticeDlg : public QDialog
{
public:
    TNoticeDlg(const QString& text, QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("NoticeDlg"));
        setWindowTitle(ApplicationTitle());
        setModal(true);

        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("NoticeText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(text);
        label->setTextInteractionFlags(Qt::NoTextInteraction);

        FOkBtn = new QPushButton(QStringLiteral("OK"), this);
        FOkBtn->setObjectName(QStringLiteral("NoticeOkBtn"));
        FOkBtn->setDefault(true);
        connect(FOkBtn, &QPushButton::clicked, this, &QDialog::accept);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(FOkBtn);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);

        if (QScreen* screen = BoxScreen()) {
            // A word-wrapped label picks a narrow width of its own liking: the
            // text's own width is asked for instead, up to half the screen.
            const QRect area = screen->availableGeometry();
            label->ensurePolished();
            label->setFixedWidth(std::min(TextWidth(text, label->font()), area.width() / 2));
            adjustSize();
            move(area.center() - rect().center());
        }
    }

    // Esc presses OK, as Enter does.
    void reject() override { FOkBtn->click(); }

private:
    QPushButton* FOkBtn;
};

} // namespace

int ExecModal(QDialog& dialog)
{
    const QPointer<QWidget> owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const int result = dialog.exec();
    if (owner && owner->isVisible() && !owner->isMinimized()) {
        owner->activateWindow();
        LastOwner = owner;
    }
    return result;
}

void ShowErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok,
                    BoxParent());
    box.setObjectName(QStringLiteral("ErrorBox"));
    // File names and engine texts may contain '<': never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    ExecModal(box);
}

void ShowCurrentException()
{
    QString message;
    try {
        throw;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("An unexpected error occurred");
    }
    try {
        ShowErrorBox(message);
    } catch (...) {
        // The box itself failed (out of memory): the message must still reach someone.
        std::fprintf(stderr, "%s\n", qPrintable(ErrorBoxText(message)));
    }
}

void ShowNotice(const QString& text)
{
    TNoticeDlg dialog(text, BoxParent());
    ExecModal(dialog);
}

bool AskConfirmation(const QString& text)
{
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                    BoxParent());
    box.setObjectName(QStringLiteral("ConfirmBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return ExecModal(box) == QMessageBox::Ok;
}
