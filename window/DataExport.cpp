#include "window/DataExport.h"

#include "formats/FileForm.h"

std::vector<const TFileForm*> ExportForms()
{
    std::vector<const TFileForm*> forms;
    for (const TFileForm* form : FileForms())
        if (form->Kind() != TFormKind::Packet && !form->NeedsCells())
            forms.push_back(form);
    return forms;
}

QString ExportMenuText(const TFileForm& form, QString& taken)
{
    QString text = form.Title();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar key = text[i].toLower();
        if (key.isLetter() && !taken.contains(key)) {
            taken += key;
            text.insert(i, u'&');
            break;
        }
    }
    return text + u'\u2026';
}

QString ExportActionName(const TFileForm& form)
{
    const QString name = form.Name();
    return QStringLiteral("actionExport") + name.left(1).toUpper() + name.mid(1);
}
