#include "ui/Application.h"
#include "ui/MainCode.h"

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    TMainFrm mainForm;
    MainFrm = &mainForm;
    mainForm.show();
    return app.exec();
}
