/*
 * Checks the program's title, error box, notice, confirmation box and its handling of exceptions
 * raised in handlers and events. The calls that open a window return after it is closed, so a test
 * queues its answer in a TModalScript first; the script's timer fires while the window is up. What
 * a test wants to know of a window is copied into locals inside that answer and compared once the
 * call is back. The tests run under a TApplication, through which the event test expects a raised
 * error to become a box.
 */
#include "ModalScript.h"
#include "core/Errors.h"
#include "ui/Application.h"

#include <QScreen>
#include <QtTest>
#include <stdexcept>

namespace {

// Raises from its event handler, as a faulty handler of ours might.
class TThrowingObject : public QObject
{
public:
    // User events throw; the rest go on to QObject, so the object behaves normally otherwise.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw EDatabaseError(QStringLiteral("Raised inside an event"));
        return QObject::event(e);
    }
};

// What a notice looked like while shown: its window, its text label and the label's font.
struct TShownNotice
{
    QRect Frame;
    QRect Label;
    QFont Font;
};

// Measures a notice while it is on screen: the action runs during ShowNotice, copies the numbers
// and then presses OK, which lets ShowNotice return. Reading them afterwards would be too late.
TShownNotice ShowNoticeAndMeasure(const QString& text)
{
    TModalScript script;
    TShownNotice shown;
    script.Then([&](QWidget* w) {
        // The frame is in screen coordinates, borders included; the label's rectangle is relative
        // to its parent.
        shown.Frame = w->frameGeometry();
        auto* label = w->findChild<QLabel*>(QStringLiteral("NoticeText"));
        shown.Label = label->geometry();
        shown.Font = label->font();
        PressOk(w);
    });
    ShowNotice(text);
    return shown;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot named like it without that ending, which then runs once a row.
class TstApplication : public QObject
{
    Q_OBJECT
private slots:
    void titleDropsFolderAndEverythingFromFirstPeriod_data();
    void titleDropsFolderAndEverythingFromFirstPeriod();
    void titleOfThisProgramComesFromItsExecutable();

    void errorBoxAppendsPeriodOnlyAfterCharactersAboveIt_data();
    void errorBoxAppendsPeriodOnlyAfterCharactersAboveIt();
    void errorBoxShowsTextAsPlainText();

    void runHandlerShowsEachKindOfError_data();
    void runHandlerShowsEachKindOfError();
    void runHandlerLeavesQuietHandlersAlone();
    void notifyCatchesWhatEscapesAnEventHandler();

    void noticeShowsTextUnchangedWithTitleAndNoIcon();
    void noticeClosesWithEnterEscOrClick_data();
    void noticeClosesWithEnterEscOrClick();
    void noticeWrapsAtHalfTheScreenAndIsCentred();
    void noticeThatFitsIsOneLine_data();
    void noticeThatFitsIsOneLine();

    void confirmationAnswers_data();
    void confirmationAnswers();
};

// The rows fix the order of the steps: folder off, cut at the first period, then lower case after
// the first character. So /opt/STRUCTA.EXE gives STRUCTA.EXE, STRUCTA and at last Structa, while
// structa keeps its small first letter.
void TstApplication::titleDropsFolderAndEverythingFromFirstPeriod_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/Structa"
                           << "Structa";
    QTest::newRow("lower case kept first") << "/usr/bin/structa"
                                           << "structa";
    QTest::newRow("upper case with extension") << "/opt/STRUCTA.EXE"
                                               << "Structa";
    QTest::newRow("first period wins") << "/x/Structa.tar.gz"
                                       << "Structa";
    QTest::newRow("period in a folder only") << "/a.b/Structa"
                                             << "Structa";
    QTest::newRow("mixed case") << "/x/mIXed"
                                << "mixed";
    QTest::newRow("first character not a letter") << "/x/2Go"
                                                  << "2go";
    QTest::newRow("no folder") << "Tool.bin"
                               << "Tool";
    // The first period is the first character, so nothing is left of the name.
    QTest::newRow("starts with a period") << "/x/.hidden"
                                          << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/x/ÄRGER.app") << QString::fromUtf8("Ärger");
    QTest::newRow("empty") << ""
                           << "";
}

void TstApplication::titleDropsFolderAndEverythingFromFirstPeriod()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(TitleFromExecutable(path), title);
}

void TstApplication::titleOfThisProgramComesFromItsExecutable()
{
    // Depends on the name the build gives this executable; renaming the target means changing this
    // text.
    QCOMPARE(ApplicationTitle(), QStringLiteral("tst_application"));
}

// A period is added when the last character's code is above that of the period, 0x2E. The slash is
// 0x2F and gets one; the hyphen is 0x2D and does not, nor do the comma 0x2C, the parenthesis 0x29
// and the blank 0x20.
void TstApplication::errorBoxAppendsPeriodOnlyAfterCharactersAboveIt_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Invalid field size"
                            << "Invalid field size.";
    QTest::newRow("digit") << "Fieldname x exceeds 31"
                           << "Fieldname x exceeds 31.";
    QTest::newRow("slash, just above the period") << "Cannot create file /tmp/"
                                                  << "Cannot create file /tmp/.";
    QTest::newRow("blank") << "Cannot create file "
                           << "Cannot create file ";
    QTest::newRow("period") << "Done."
                            << "Done.";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("closing parenthesis") << "(see above)"
                                         << "(see above)";
    QTest::newRow("hyphen, just below the period") << "a-"
                                                   << "a-";
    QTest::newRow("quote") << "'x' is not a valid integer value"
                           << "'x' is not a valid integer value.";
    // With no last character to compare, the text has to stay empty.
    QTest::newRow("empty") << ""
                           << "";
}

void TstApplication::errorBoxAppendsPeriodOnlyAfterCharactersAboveIt()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    TModalScript script;
    // A QPointer turns null if the box is destroyed, so it cannot dangle after ShowErrorBox; the
    // buttons are copied while the box is open for the same reason.
    QPointer<QMessageBox> seenBox;
    QMessageBox::StandardButtons buttons;
    script.Then([&](QWidget* w) {
        seenBox = qobject_cast<QMessageBox*>(w);
        if (seenBox)
            buttons = seenBox->standardButtons();
        PressOk(w);
    });
    ShowErrorBox(message);
    QVERIFY(script.Done());
    QCOMPARE(script.Seen().size(), 1);
    QCOMPARE(script.Seen()[0].Kind, QStringLiteral("error"));
    QCOMPARE(script.Seen()[0].Title, ApplicationTitle());
    QCOMPARE(script.Seen()[0].Text, shown);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The text function called directly must agree with what the box showed.
    QCOMPARE(ErrorBoxText(message), shown);
}

void TstApplication::errorBoxShowsTextAsPlainText()
{
    TModalScript script;
    // Starts as a value the test does not expect, so an action that did not run cannot pass.
    Qt::TextFormat format = Qt::AutoText;
    script.Then([&](QWidget* w) {
        format = qobject_cast<QMessageBox*>(w)->textFormat();
        PressOk(w);
    });
    ShowErrorBox(QStringLiteral("Cannot open file <b>x</b>"));
    QCOMPARE(format, Qt::PlainText);
    // The tags stay visible, and the period follows because > is 0x3E. value(0) gives an empty
    // entry if no window was seen, so the comparison fails without reading past the list.
    QCOMPARE(script.Seen().value(0).Text, QStringLiteral("Cannot open file <b>x</b>."));
}

// The kind picks what the handler throws. The first two carry a message, which gets its closing
// period from the error box; an int carries none, so a fixed sentence stands in.
void TstApplication::runHandlerShowsEachKindOfError_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("our error") << 0 << "Cannot open file /x/y.schema.";
    QTest::newRow("standard error") << 1 << "vector::at.";
    QTest::newRow("anything else") << 2 << "An unexpected error occurred.";
}

void TstApplication::runHandlerShowsEachKindOfError()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    TModalScript script;
    script.Then(PressOk);
    bool after = false;
    RunHandler([&] {
        if (kind == 0)
            throw EFOpenError(QStringLiteral("Cannot open file /x/y.schema"));
        if (kind == 1)
            throw std::out_of_range("vector::at");
        // An int has no exception class behind it, so it takes a catch-all to stop it.
        throw 42;
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{shown});
}

void TstApplication::runHandlerLeavesQuietHandlersAlone()
{
    TModalScript script;
    bool ran = false;
    // No answer is queued: a box opened here would be closed by the script and then show up in
    // Seen().
    RunHandler([&] { ran = true; });
    QVERIFY(ran);
    QVERIFY(script.Seen().isEmpty());
}

void TstApplication::notifyCatchesWhatEscapesAnEventHandler()
{
    TModalScript script;
    script.Then(PressOk);
    TThrowingObject target;
    QEvent event(QEvent::User);
    // sendEvent delivers within this call, through the application object's notify, so the box has
    // been answered by the next line. RunHandler is not involved here.
    QCoreApplication::sendEvent(&target, &event);
    QCOMPARE(script.Texts(QStringLiteral("error")), QStringList{QStringLiteral("Raised inside an event.")});
}

void TstApplication::noticeShowsTextUnchangedWithTitleAndNoIcon()
{
    TModalScript script;
    QStringList buttons;
    // Gathers the text of each push button, so a second button would break the comparison below.
    script.Then([&](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            buttons << b->text();
        PressOk(w);
    });
    ShowNotice(QStringLiteral("Exception on field Name"));
    QCOMPARE(script.Seen().size(), 1);
    QCOMPARE(script.Seen()[0].Kind, QStringLiteral("notice"));
    QCOMPARE(script.Seen()[0].Title, ApplicationTitle());
    QCOMPARE(script.Seen()[0].Text, QStringLiteral("Exception on field Name"));
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
}

void TstApplication::noticeClosesWithEnterEscOrClick_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    // No key has the code 0, so it stands for the mouse.
    QTest::newRow("click") << 0;
}

void TstApplication::noticeClosesWithEnterEscOrClick()
{
    QFETCH(int, key);
    TModalScript script;
    // The key goes to the widget with the focus, as typing would, or to the window itself if none
    // has it.
    script.Then([key](QWidget* w) {
        if (key == 0)
            PressOk(w);
        else
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key(key));
    });
    ShowNotice(QStringLiteral("Exception on field Age"));
    QVERIFY(script.Done());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Sixty phrases of 37 characters make 2220, enough for several lines. On an area 1920 wide the
// label may be at most 960, and short of that by no more than the longest word with its blank,
// since a narrower line would have had room for that word.
void TstApplication::noticeWrapsAtHalfTheScreenAndIsCentred()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Exception on field WithAVeryLongName ");
    const TShownNotice shown = ShowNoticeAndMeasure(text);
    const QRect& labelGeometry = shown.Label;
    const QFontMetrics metrics(shown.Font);
    // Lines are filled up to half the screen: at most one word short of it.
    QVERIFY2(labelGeometry.width() <= area.width() / 2, qPrintable(QString::number(labelGeometry.width())));
    QVERIFY2(labelGeometry.width() >=
                 area.width() / 2 - metrics.horizontalAdvance(QStringLiteral("WithAVeryLongName ")),
             qPrintable(QString::number(labelGeometry.width())));
    QVERIFY(labelGeometry.height() > 3 * metrics.height());
    const QRect& geometry = shown.Frame;
    // Two pixels allow for rounding when odd sizes are halved.
    QVERIFY(qAbs(geometry.center().x() - area.center().x()) <= 2);
    QVERIFY(qAbs(geometry.center().y() - area.center().y()) <= 2);
}

void TstApplication::noticeThatFitsIsOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("field failure") << "Exception on field Age";
    // This name has 31 characters, three of them outside ASCII, so a count of bytes would come out
    // higher.
    QTest::newRow("longest name a field may have")
        << "Exception on field " + QString::fromUtf8("Größe_der_Lieferadresse_Straße1");
    // Empty is a mark for the test to build the text itself, from the font and the screen in use.
    QTest::newRow("one line a third of the screen wide") << QString();
}

void TstApplication::noticeThatFitsIsOneLine()
{
    QFETCH(QString, text);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (text.isEmpty()) {
        // Stops at the first word that reaches a third of the width, well short of the half where
        // lines wrap.
        while (QFontMetrics(QApplication::font()).horizontalAdvance(text) < area.width() / 3)
            text += QStringLiteral("word ");
    }
    const TShownNotice shown = ShowNoticeAndMeasure(text);
    const QRect& labelGeometry = shown.Label;
    const QFontMetrics metrics(shown.Font);
    // Below two line spacings there is room for margins but not for a second line; the width check
    // then rules out a clipped text.
    QVERIFY2(labelGeometry.height() < 2 * metrics.lineSpacing(),
             qPrintable(QString::number(labelGeometry.height())));
    QVERIFY(labelGeometry.width() >= metrics.horizontalAdvance(text));
}

// The answers 0 to 3 are two clicks and two keys. Esc has to count as Cancel, and Enter as OK,
// which makes OK the default button.
void TstApplication::confirmationAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("OK clicked") << 0 << true;
    QTest::newRow("Cancel clicked") << 1 << false;
    QTest::newRow("Esc") << 2 << false;
    QTest::newRow("Enter") << 3 << true;
}

void TstApplication::confirmationAnswers()
{
    QFETCH(int, answer);
    QFETCH(bool, result);
    TModalScript script;
    script.Then([answer](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        if (answer == 0)
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        else if (answer == 1)
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        else
            QTest::keyClick(box, answer == 2 ? Qt::Key_Escape : Qt::Key_Return);
    });
    QCOMPARE(AskConfirmation(QStringLiteral("Delete record?")), result);
    QCOMPARE(script.Seen().value(0).Kind, QStringLiteral("question"));
    QCOMPARE(script.Seen().value(0).Title, ApplicationTitle());
    QCOMPARE(script.Seen().value(0).Text, QStringLiteral("Delete record?"));
}

// Written out because the tests need a TApplication, and it must exist before any window does.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TstApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
