#pragma once

// Packets made for a test, the golden packets, and the sqlite3 shell, for the
// tests of dump and convert.

#include "dataset/ClientDataSet.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <vector>

inline QString Golden(const QString& name)
{
    return QStringLiteral(STRUCTA_SOURCE_DIR "/tests/packet/data/") + name;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline TField MakeField(const QString& name, TFieldType type, int size = 0)
{
    TField field;
    field.FieldName = name;
    field.DataType = type;
    field.Size = size;
    return field;
}

// Saves a dataset of these fields and rows as a binary packet.
inline void SavePacket(const QString& path, const std::vector<TField>& fields,
                       const std::vector<std::vector<TValue>>& rows)
{
    TClientDataSet dataSet;
    dataSet.CreateDataSet(fields);
    for (const auto& row : rows)
        dataSet.AppendRecord(row);
    dataSet.SaveToFile(path, TDataPacketFormat::Binary);
}

// Runs sqlite3 on the database with this input; its standard output.
inline QByteArray Sqlite(const QString& database, const QByteArray& input, const QStringList& args = {})
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (exe.isEmpty())
        qFatal("sqlite3 is missing: scripts/deps installs it");
    QProcess process;
    process.start(exe, QStringList{"-batch", database} + args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("sqlite3 failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}
