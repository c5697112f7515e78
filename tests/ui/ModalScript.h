#pragma once

// Answers the modal windows a test provokes, in order, as a user would: each
// new modal window is logged (kind, caption, text) and handed to the next
// scripted action. A modal window nobody expected is logged as such and closed,
// so a wrong path fails the test instead of hanging it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

struct TModalSeen
{
    QString Kind; // "error", "question", "notice", "file", "save", or the class name
    QString Title;
    QString Text;
    bool Expected = true;
};

class TModalScript : public QObject
{
public:
    using TAction = std::function<void(QWidget*)>;

    TModalScript()
    {
        FTimer.setInterval(5);
        connect(&FTimer, &QTimer::timeout, this, &TModalScript::Poll);
        FTimer.start();
    }

    TModalScript& Then(TAction action)
    {
        FActions.push_back(std::move(action));
        return *this;
    }

    const QList<TModalSeen>& Seen() const { return FSeen; }
    bool Done() const { return FActions.empty(); }
    QStringList Texts(const QString& kind) const
    {
        QStringList texts;
        for (const TModalSeen& seen : FSeen)
            if (seen.Kind == kind)
                texts << seen.Text;
        return texts;
    }
    bool AllExpected() const
    {
        for (const TModalSeen& seen : FSeen)
            if (!seen.Expected)
                return false;
        return true;
    }

    static QString KindOf(QWidget* w)
    {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            switch (box->icon()) {
            case QMessageBox::Critical:
                return QStringLiteral("error");
            case QMessageBox::Question:
                return QStringLiteral("question");
            default:
                return QStringLiteral("messagebox");
            }
        }
        if (w->objectName() == QLatin1String("NoticeDlg"))
            return QStringLiteral("notice");
        if (qobject_cast<QFileDialog*>(w))
            return QStringLiteral("file");
        if (w->objectName() == QLatin1String("CDSSaveAsFileFrm"))
            return QStringLiteral("save");
        return QString::fromLatin1(w->metaObject()->className());
    }

    static QString TextOf(QWidget* w)
    {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            return box->text();
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("NoticeText")))
            return label->text();
        return QString();
    }

private:
    void Poll()
    {
        // A window stays answered while it is shown; a dialog shown again is new.
        FAnswered.removeIf([](const QPointer<QWidget>& p) { return !p || !p->isVisible(); });
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || FAnswered.contains(w))
            return;
        FAnswered << w;
        TModalSeen seen{KindOf(w), w->windowTitle(), TextOf(w), !FActions.empty()};
        FSeen << seen;
        if (FActions.empty()) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->done(QDialog::Rejected);
            else
                w->close();
            return;
        }
        // Run from a timer of its own: the action may open a nested modal window,
        // and a timer is not fired again while its own slot still runs.
        QTimer::singleShot(0, this, [action = std::move(FActions.front()), target = QPointer<QWidget>(w)] {
            if (target)
                action(target);
        });
        FActions.pop_front();
    }

    QTimer FTimer;
    std::deque<TAction> FActions;
    QList<TModalSeen> FSeen;
    QList<QPointer<QWidget>> FAnswered;
};

// Common answers.
inline void PressOk(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return;
    }
    if (auto* ok = w->findChild<QPushButton*>(QStringLiteral("NoticeOkBtn"))) {
        QTest::mouseClick(ok, Qt::LeftButton);
        return;
    }
    QFAIL("no OK button on this window");
}

inline void PressKey(QWidget* w, Qt::Key key)
{
    QTest::keyClick(w, key);
}

// Picks a file in the open dialog: the path typed into its name box, then Enter.
inline TModalScript::TAction ChooseFile(const QString& path)
{
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        nameBox->setText(path);
        QTest::keyClick(nameBox, Qt::Key_Return);
    };
}

inline void CancelDialog(QWidget* w)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY(dialog);
    dialog->reject();
}
