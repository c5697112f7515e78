/*
 * Keeps the one list of file forms and answers questions about it by walking that list in order:
 * which form has a given name, which recognises a file's first bytes, which stands for a packet
 * format. Where several forms could match, the first in the list wins. The lookups hand out
 * pointers to shared objects, so callers never delete them.
 */
#include "formats/FileForm.h"

#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Each form's own file defines it.
const TFileForm& BinaryPacketForm();
const TFileForm& XmlPacketForm();
const TFileForm& XmlUtf8PacketForm();
const TFileForm& TableForm();
const TFileForm& CsvForm();
const TFileForm& SchemaForm();
const TFileForm& SqlForm();
const TFileForm& SqliteForm();

const std::vector<const TFileForm*>& FileForms()
{
    // The packet forms in TDataPacketFormat order, which the save dialogs rely on.
    static const std::vector<const TFileForm*> forms{
        &BinaryPacketForm(), &XmlPacketForm(), &XmlUtf8PacketForm(),
        &TableForm(),        &CsvForm(),       &SchemaForm(),
        &SqlForm(),          &SqliteForm(),
    };
    return forms;
}

bool TFileForm::Recognises(QByteArrayView) const
{
    return false;
}

bool TFileForm::ClaimsName(const QString& target) const
{
    // Only the part after the last dot counts, in any letter case: "list.old.CSV" gives "CSV",
    // which matches "csv".
    return Suffixes().contains(QFileInfo(target).suffix(), Qt::CaseInsensitive);
}

void TFileForm::Save(TClientDataSet& dataSet, const QString& target, const TWriteOptions& options) const
{
    // QSaveFile writes to a temporary file; if Write throws, the destructor discards it and the
    // target keeps its old contents.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file %1").arg(target));
    Write(dataSet, file, options);
    if (!file.commit())
        throw EWriteError(QStringLiteral("Cannot write file %1: %2").arg(target, file.errorString()));
}

std::vector<const TFileForm*> FileForms(TFormKind kind)
{
    std::vector<const TFileForm*> forms;
    for (const TFileForm* form : FileForms())
        if (form->Kind() == kind)
            forms.push_back(form);
    return forms;
}

const TFileForm* FileFormNamed(QStringView name)
{
    for (const TFileForm* form : FileForms())
        if (form->Name() == name)
            return form;
    return nullptr;
}

const TFileForm* FileFormOf(QByteArrayView head)
{
    for (const TFileForm* form : FileForms())
        if (form->Recognises(head))
            return form;
    return nullptr;
}

const TFileForm* FileFormOf(const QString& fileName)
{
    // Enough for a byte-order mark and an XML declaration. A folder or a pipe
    // is never such a file, and a pipe would block the read.
    constexpr qint64 headBytes = 256;
    if (!QFileInfo(fileName).isFile())
        return nullptr;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The explicit view selects the overload that takes bytes; the temporary array it points into
    // lives until that call returns.
    return FileFormOf(QByteArrayView(file.read(headBytes)));
}

const TFileForm& PacketFileForm(TDataPacketFormat format)
{
    // A form without a packet format returns an empty optional, which equals no format, so such
    // forms are passed over.
    for (const TFileForm* form : FileForms())
        if (form->PacketFormat() == format)
            return *form;
    throw EConvertError(QStringLiteral("no file form for packet form %1").arg(int(format)));
}

QString NameFilter(const TFileForm& form)
{
    QStringList patterns;
    for (const QString& suffix : form.Suffixes())
        patterns << QStringLiteral("*.") + suffix;
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    return QStringLiteral("%1 (%2)").arg(form.Title(), patterns.join(u' '));
}

QString NamesOf(const std::vector<const TFileForm*>& forms, const QString& lastJoin)
{
    QString names;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // Three names give "table, csv or sql": a comma before the second, lastJoin before the
        // last. Two names get lastJoin alone.
        if (i > 0)
            names += i + 1 == forms.size() ? lastJoin : QStringLiteral(", ");
        names += forms[i]->Name();
    }
    return names;
}
