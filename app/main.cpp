#include "ui/Application.h"
#include "ui/MainCode.h"

#include <QStringList>
#include <QTimer>

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(STRUCTA_APP_ID));
    TMainFrm mainForm;
    MainFrm = &mainForm;
    mainForm.show();
    // A file handed over by a file manager opens once the window is up, so an error box has it to sit on.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1)
        QTimer::singleShot(0, &mainForm,
                           [&mainForm, file = arguments.at(1)] { mainForm.StartWithFile(file); });
    return app.exec();
}
