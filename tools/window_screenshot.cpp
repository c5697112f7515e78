// Renders a dataset window with a few rows, one changed since its save, sorted
// by one column and filtered by another, for the documentation: structa_window_screenshot <schema file> <png file>.

#include "dataset/ClientDataSet.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "window/DataSetWindow.h"
#include "window/FilterBar.h"
#include "window/RowView.h"

#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <cstdio>

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema file> <png file>\n", argv[0]);
        return 2;
    }
    const QString schema = QString::fromLocal8Bit(argv[1]);
    const QString png = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir dir;

    DataSetWindow window;
    window.resize(760, 360);
    window.show();
    int result = 1;
    QTimer::singleShot(200, &window, [&] {
        try {
            window.NewFromSchema(schema);
            const QStringList rows[] = {
                {"1", "Ada Byron", "1250.00", "1815-12-10"}, {"2", "Émile Borel", "-17.35", "1871-01-07"},
                {"3", "Grace Murray", "310.20", "1906-12-09"}, {"4", "Kurt Friedrich", "0.00", "1906-04-28"},
            };
            TClientDataSet& data = window.DataSet();
            for (const QStringList& row : rows) {
                data.Append();
                for (int i = 0; i < row.size() && i < data.FieldCount(); ++i)
                    data.SetText(i, row[i]);
                data.Post();
            }
            window.SaveAs(dir.filePath(QStringLiteral("customers.cds")), TDataPacketFormat::Binary);
            // One change since the save, so the window shows what it looks like with one.
            data.SetRecNo(1);
            data.Edit();
            data.SetText(2, QStringLiteral("-12.35"));
            data.Post();
            // Sorted by the balance, downward, and filtered to the positive ones.
            const auto settle = [&window] {
                QEventLoop loop;
                QObject::connect(&window.View(), &RowView::Finished, &loop, &QEventLoop::quit);
                if (window.View().IsWorking())
                    loop.exec();
            };
            window.SortByColumn(2, false);
            settle();
            window.SortByColumn(2, false);
            settle();
            window.Filters().Entry(2)->setText(QStringLiteral("> 0"));
            window.ApplyFilter();
            settle();
            QCoreApplication::processEvents();
            if (window.grab().save(png, "PNG"))
                result = 0;
            else
                std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        window.UndoStack().setClean();
        QCoreApplication::exit(result);
    });
    return app.exec();
}
