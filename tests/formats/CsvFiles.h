#pragma once

#include "../FieldSetup.h"
#include "dataset/ClientDataSet.h"
#include "formats/CsvRows.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// A test file r.csv in `dir` holding these bytes; its path.
inline QString WriteCsvFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    QFile file(dir.filePath(QStringLiteral("r.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return file.fileName();
}

// What reading the file into a dataset of these fields gave: each problem as
// "line: reason", then each row, its values joined by '|', a null shown as `null`.
inline QStringList ReadCsvFile(const QString& path, const TCsvReadOptions& options,
                               const std::vector<TFieldShape>& shapes, bool* twoHalves = nullptr,
                               const QString& null = QString())
{
    TClientDataSet dataSet;
    CreateOpen(dataSet, shapes);
    QFile csv(path);
    if (!csv.open(QIODevice::ReadOnly))
        qFatal("cannot open a test file");
    const TCsvReadResult result = ReadCsvRows(csv, dataSet, options);
    if (twoHalves)
        *twoHalves = result.TwoHalves;
    QStringList out;
    for (const TCsvProblem& p : result.Problems)
        out << QStringLiteral("%1: %2").arg(p.Line).arg(p.Reason);
    for (int r = 0; r < dataSet.RecordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            values << (IsNull(dataSet.Cell(r, f)) ? null : dataSet.CellText(r, f));
        out << values.join(u'|');
    }
    return out;
}
