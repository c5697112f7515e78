// Renders the main window with a schema loaded and its structure created, for
// the documentation: structa_screenshot <schema file> <png file>.

#include "dataset/ClientDataSet.h"
#include "ui/Application.h"
#include "ui/MainCode.h"

#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema file> <png file>\n", argv[0]);
        return 2;
    }
    // Shown as given, so the picture carries no folder of the machine that made it.
    const QString schema = QString::fromLocal8Bit(argv[1]);
    const QString png = QString::fromLocal8Bit(argv[2]);

    TMainFrm form;
    MainFrm = &form;
    form.SetLinePauseMs(0);
    form.show();

    int result = 1;
    QTimer::singleShot(200, &form, [&] {
        try {
            // What Browse does once a file is chosen, then Create structure.
            form.ClearStructure();
            form.SchemaFileEdit->setText(schema);
            form.LoadSchemaFile();
            form.CreateStructure();
            // A few rows, as a user would type them into the grid.
            const QStringList rows[] = {
                {QStringLiteral("1"), QStringLiteral("Ada Byron"), QStringLiteral("1250.00"),
                 QStringLiteral("1815-12-10")},
                {QStringLiteral("2"), QStringLiteral("Émile Borel"), QStringLiteral("-17.35"),
                 QStringLiteral("1871-01-07")},
            };
            TClientDataSet& data = *form.ClientDataSet1;
            for (const QStringList& row : rows) {
                data.Append();
                for (int i = 0; i < row.size() && i < data.FieldCount(); ++i)
                    data.SetText(i, row[i]);
                data.Post();
            }
            data.First();
            QCoreApplication::processEvents();
            if (form.grab().save(png, "PNG"))
                result = 0;
            else
                std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        QCoreApplication::exit(result);
    });
    QCoreApplication::exec();
    return result;
}
