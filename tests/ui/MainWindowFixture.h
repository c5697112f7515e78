#pragma once

// The main window of one test, shown, with a folder for the files it writes.

#include "ModalScript.h"
#include "ui/MainCode.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TMainWindowFixture
{
protected:
    // A new main window without pauses, shown; active as well when `active`.
    void StartWindow(bool active)
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FForm = std::make_unique<TMainFrm>();
        MainFrm = FForm.get();
        FForm->SetLinePauseMs(0);
        FForm->show();
        if (active)
            QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
        else
            QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // Closes it: no busy cursor and no modal window may be left behind.
    void StopWindow()
    {
        FForm.reset();
        FDir.reset();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // Browse to data/clean.schema, then Create structure.
    void LoadAndCreate()
    {
        TModalScript script;
        script.Then(ChooseFile(QFileInfo(QFINDTESTDATA("data/clean.schema")).absoluteFilePath()));
        QTest::mouseClick(FForm->BreowseBtn, Qt::LeftButton);
        QTest::mouseClick(FForm->CreateBtn, Qt::LeftButton);
        QVERIFY(script.Done());
        QVERIFY(script.AllExpected());
        QCOMPARE(FForm->StatusText(), QStringLiteral("Dataset created"));
    }

    std::unique_ptr<TMainFrm> FForm;
    std::unique_ptr<QTemporaryDir> FDir;
};
