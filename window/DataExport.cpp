/*
 * Keeps the table of export forms and writes a dataset to a file. ExportFormOf searches the table
 * that ExportForms builds on first use. ExportTo does not consult it: the form goes straight to
 * DumpDataSet, which writes into a QSaveFile, and the result takes the target name at commit().
 */
#include "window/DataExport.h"

#include "core/Errors.h"

#include <QSaveFile>

const std::vector<ExportForm>& ExportForms()
{
    // Built once and const, so the references ExportFormOf returns stay valid.
    static const std::vector<ExportForm> forms{
        {TDumpForm::Csv, "actionExportCsv", QStringLiteral("Rows as &CSV\u2026"), QStringLiteral("CSV files (*.csv)"),
         QStringLiteral("csv")},
        {TDumpForm::Sql, "actionExportSql", QStringLiteral("Rows as &SQL for SQLite\u2026"),
         QStringLiteral("SQL scripts (*.sql)"), QStringLiteral("sql")},
        {TDumpForm::Schema, "actionExportSchema", QStringLiteral("Structure as &Schema\u2026"),
         QStringLiteral("Schema files (*.schema)"), QStringLiteral("schema")},
    };
    return forms;
}

const ExportForm& ExportFormOf(TDumpForm form)
{
    for (const ExportForm& entry : ExportForms())
        if (entry.Form == form)
            return entry;
    throw EConvertError(QStringLiteral("The window does not export to this form"));
}

void ExportTo(TClientDataSet& dataSet, TDumpForm form, const QString& fileName, const QString& tableName,
              TProgressSink* progress, const std::vector<std::uint32_t>* rows, const std::vector<int>* fields,
              TGatherStatistics* statistics)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file %1").arg(fileName));
    // If this throws, commit() is not reached and the QSaveFile discards what was written, leaving
    // an old file as it was.
    DumpDataSet(dataSet, form, file, {tableName, 0, nullptr, progress, rows, fields, {}, statistics});
    if (!file.commit())
        throw EWriteError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}
