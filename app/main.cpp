#include "ui/Application.h"
#include "ui/MainCode.h"
#include "window/DataSetWindow.h"
#include "window/PacketDrop.h"
#include "formats/FileForm.h"

#include <QStringList>
#include <QTimer>

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Structa"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(STRUCTA_APP_ID));
    TMainFrm mainForm;
    MainFrm = &mainForm;
    new PacketDrop(&mainForm);
    const QStringList arguments = QCoreApplication::arguments();
    // A packet (known by its content) opens in a dataset window alone; anything else is a schema, as before.
    if (arguments.size() > 1 && PacketFormOf(arguments.at(1))) {
        for (const QString& file : arguments.mid(1))
            if (PacketFormOf(file)) DataSetWindow::OpenFile(file);
        return app.exec();
    }
    mainForm.show();
    // A file handed over by a file manager opens once the window is up, so an error box has it to sit on.
    if (arguments.size() > 1)
        QTimer::singleShot(0, &mainForm,
                           [&mainForm, file = arguments.at(1)] { mainForm.StartWithFile(file); });
    return app.exec();
}
