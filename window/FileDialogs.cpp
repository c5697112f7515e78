/*
 * Asks the user for file names through Qt's own file browser and returns the path, or an empty
 * answer on cancel. The three openers share one helper that takes existing files only, while the
 * two savers build their own dialogs, since a name there may be new and need a suffix. Save As
 * also turns the chosen file type into a packet form, relying on the order of
 * PacketFiles::NameFilters.
 */
#include "window/FileDialogs.h"

#include "window/DataExport.h"
#include "window/PacketFiles.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// Qt's own browser everywhere, so that it looks and answers alike on every desktop.
QString ChooseExisting(QWidget* parent, const QString& title, const QString& filters, const char* name,
                       const QString& folder = {})
{
    QFileDialog dialog(parent, title, QString(), filters);
    dialog.setObjectName(QString::fromLatin1(name));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Without a folder the dialog keeps the starting place Qt gives it.
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

QString FileDialogs::ChoosePacket(QWidget* parent, const QString& folder)
{
    return ChooseExisting(parent, QStringLiteral("Open"), QStringLiteral("Packets (*.cds *.xml);;All files (*)"),
                          "OpenDialog", folder);
}

QString FileDialogs::ChooseSchema(QWidget* parent)
{
    return ChooseExisting(parent, QStringLiteral("New from Schema"),
                          QStringLiteral("Schema files (*.schema);;All files (*)"), "SchemaDialog");
}

QString FileDialogs::ChooseCsvToImport(QWidget* parent)
{
    return ChooseExisting(parent, QStringLiteral("Import CSV"), QStringLiteral("CSV files (*.csv);;All files (*)"),
                          "ImportDialog");
}

std::optional<FileDialogs::SaveTarget> FileDialogs::ChooseSaveAs(QWidget* parent, const QString& current,
                                                                 TDataPacketFormat form)
{
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = PacketFiles::NameFilters();
    const auto formOf = [filters](const QString& filter) {
        // The position in the list is the form's value: the second filter, at 1, gives the form
        // numbered 1. A filter that is not listed gives -1, which is raised to 0, the first form.
        // The filters and the enum must therefore keep the same order.
        return static_cast<TDataPacketFormat>(std::max<qsizetype>(filters.indexOf(filter), 0));
    };
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(static_cast<int>(form)));
    // The handler below follows later changes of the file type, so the suffix for the starting
    // form is set here.
    dialog.setDefaultSuffix(PacketFiles::DefaultSuffix(form));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, formOf](const QString& filter) {
        dialog.setDefaultSuffix(PacketFiles::DefaultSuffix(formOf(filter)));
    });
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The form follows the chosen file type, not the typed extension: "a.xml" under the binary
    // type is still returned as binary.
    return SaveTarget{dialog.selectedFiles().first(), formOf(dialog.selectedNameFilter())};
}

QString FileDialogs::ChooseExportFile(QWidget* parent, const ExportForm& form, const QString& proposed)
{
    QFileDialog dialog(parent, QStringLiteral("Export"), QString(), form.NameFilter);
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(form.Suffix);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
