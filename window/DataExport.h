#pragma once

#include <QString>

#include <vector>

class TFileForm;

// The forms the window exports to: every file form (formats/FileForm.h) but
// the packets, which Save As writes, and the forms that need a terminal.
std::vector<const TFileForm*> ExportForms();
// A form's entry in File > Export: its title with an accelerator no earlier
// entry took, and "..."; `taken` collects the accelerators.
QString ExportMenuText(const TFileForm& form, QString& taken);
// The entry's object name, which tests find it by: actionExportCsv.
QString ExportActionName(const TFileForm& form);
