#pragma once

#include "formats/Dump.h"

#include <QString>

#include <cstdint>
#include <vector>

class TClientDataSet;
class TProgressSink;
struct TGatherStatistics;

// A form the window exports to, described once: its entry in File > Export,
// its file type in the file browser and the extension a name given without
// one gets. A new form is one more entry of ExportForms().
struct ExportForm
{
    TDumpForm Form;
    const char* Name;  // the menu action's object name
    QString MenuText;
    QString NameFilter;
    QString Suffix;
};

const std::vector<ExportForm>& ExportForms();
// The entry of a form; raises EConvertError for a form the window does not export to.
const ExportForm& ExportFormOf(TDumpForm form);

// Writes the dataset in the form with the command-line program's writers,
// through a QSaveFile: an old file is replaced only by a whole new one.
// `tableName` names the SQL script's table. `rows` (a view's row index) and
// `fields` choose what is written and in which order, all when null; a view's
// cells are gathered by blocks, as fast as the stored order.
void ExportTo(TClientDataSet& dataSet, TDumpForm form, const QString& fileName, const QString& tableName,
              TProgressSink* progress, const std::vector<std::uint32_t>* rows = nullptr,
              const std::vector<int>* fields = nullptr, TGatherStatistics* statistics = nullptr);
