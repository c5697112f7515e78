#include "window/FileDialogs.h"

#include "formats/FileForm.h"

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
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// The filter of every form whose reader makes what `reads` says, then all files.
QString FiltersOf(TFormReads reads, const QString& title)
{
    QStringList patterns;
    for (const TFileForm* form : FileForms())
        if (form->Reads() == reads && form->Streams())
            for (const QString& suffix : form->Suffixes())
                if (!patterns.contains(QStringLiteral("*.") + suffix))
                    patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("%1 (%2);;All files (*)").arg(title, patterns.join(u' '));
}

} // namespace

QString FileDialogs::ChoosePacket(QWidget* parent, const QString& folder)
{
    return ChooseExisting(parent, QStringLiteral("Open"), FiltersOf(TFormReads::DataSet, QStringLiteral("Packets")),
                          "OpenDialog", folder);
}

QString FileDialogs::ChooseSchema(QWidget* parent)
{
    return ChooseExisting(parent, QStringLiteral("New from Schema"),
                          FiltersOf(TFormReads::Structure, QStringLiteral("Schema files")), "SchemaDialog");
}

QString FileDialogs::ChooseCsvToImport(QWidget* parent)
{
    return ChooseExisting(parent, QStringLiteral("Import CSV"), FiltersOf(TFormReads::Rows, QStringLiteral("CSV files")),
                          "ImportDialog");
}

std::optional<FileDialogs::SaveTarget> FileDialogs::ChooseSaveAs(QWidget* parent, const QString& current,
                                                                 TDataPacketFormat form)
{
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const std::vector<const TFileForm*> packets = FileForms(TFormKind::Packet);
    QStringList filters;
    for (const TFileForm* packet : packets)
        filters << NameFilter(*packet);
    const auto formOf = [filters, packets](const QString& filter) {
        return packets.at(std::size_t(std::max<qsizetype>(filters.indexOf(filter), 0)));
    };
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(NameFilter(PacketFileForm(form)));
    dialog.setDefaultSuffix(PacketFileForm(form).Suffixes().value(0));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, formOf](const QString& filter) {
        dialog.setDefaultSuffix(formOf(filter)->Suffixes().value(0));
    });
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveTarget{dialog.selectedFiles().first(), *formOf(dialog.selectedNameFilter())->PacketFormat()};
}

QString FileDialogs::ChooseExportFile(QWidget* parent, const TFileForm& form, const QString& proposed)
{
    QFileDialog dialog(parent, QStringLiteral("Export"), QString(), NameFilter(form));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(form.Suffixes().value(0));
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
