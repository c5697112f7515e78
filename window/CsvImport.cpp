/*
 * Brings CSV rows into a dataset in two stages. ReadCsvImport parses the file into a separate
 * dataset built with the target's fields, and only reads the target's name and fields. Rows that
 * came through without a problem can go to AppendImport, which copies them cell by cell inside one
 * undo macro. Otherwise the problems can go to ShowImportProblems, which lists them in a modal
 * dialog.
 */
#include "window/CsvImport.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUndoStack>
#include <QVBoxLayout>

CsvImport ReadCsvImport(const TClientDataSet& into, const QString& csvFile, TProgressSink* progress)
{
    QFile file(csvFile);
    // A directory or a missing path fails isFile(), so open() is not tried on it.
    if (!QFileInfo(csvFile).isFile() || !file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1").arg(csvFile));
    std::vector<TField> fields;
    for (int f = 0; f < into.FieldCount(); ++f)
        fields.push_back(into.Fields(f));
    CsvImport import;
    import.Rows = std::make_unique<TClientDataSet>();
    import.Rows->SetName(into.Name());
    import.Rows->CreateDataSet(fields);
    TCsvReadOptions options;
    options.Progress = progress;
    import.Problems = ReadCsvRows(file, *import.Rows, options).Problems;
    // One problem drops even the rows that did parse, so check Rows for null before passing it on.
    if (!import.Problems.empty())
        import.Rows.reset();
    return import;
}

int AppendImport(TClientDataSet& dataSet, QUndoStack& undo, const TClientDataSet& rows)
{
    const int count = rows.RecordCount();
    const int fields = rows.FieldCount();
    undo.beginMacro(QStringLiteral("Import %L1 Rows").arg(count));
    try {
        std::vector<TValue> values(static_cast<std::size_t>(fields));
        for (int r = 0; r < count; ++r) {
            // Cells are matched by position, so both datasets need the same fields in the same
            // order. Each pass overwrites the whole buffer.
            for (int f = 0; f < fields; ++f)
                values[static_cast<std::size_t>(f)] = rows.Cell(r, f);
            dataSet.AppendRecord(values);
        }
    } catch (...) {
        // QUndoStack ignores undo() while a macro is open, so the macro is closed first. The
        // rollback relies on AppendRecord pushing its commands on this same stack.
        undo.endMacro();
        undo.undo(); // all or nothing
        throw;
    }
    undo.endMacro();
    return count;
}

void ShowImportProblems(QWidget* parent, const QString& fileName, const std::vector<TCsvProblem>& problems)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ImportProblems"));
    dialog.setWindowTitle(QStringLiteral("Structa"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("No rows of %1 were imported:").arg(fileName), &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    QStringList lines;
    for (const TCsvProblem& problem : problems)
        lines << (problem.Line > 0 ? QStringLiteral("%1: %2").arg(problem.Line).arg(problem.Reason) : problem.Reason);
    auto* list = new QPlainTextEdit(lines.join(u'\n'), &dialog);
    list->setObjectName(QStringLiteral("ProblemList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(560, 320);
    dialog.exec();
}
