#pragma once

#include "cli/Commands.h"
#include "dataset/ClientDataSet.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>
#include <vector>

// What one run of structa-cli answered.
struct TCliRun
{
    int Code = -1;
    QString Out;
    QString Err;

    QStringList ErrLines() const { return Err.split(u'\n', Qt::SkipEmptyParts); }
};

// Runs the program in-process on this console with these arguments, as the
// shell would; its exit code.
inline int RunCliOn(TConsole& console, const QStringList& args)
{
    std::vector<QByteArray> bytes{QByteArray("structa-cli")};
    for (const QString& arg : args)
        bytes.push_back(arg.toLocal8Bit());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes)
        argv.push_back(b.constData());
    return RunCli(int(argv.size()), argv.data(), console);
}

// Runs the program in-process with these arguments, as the shell would.
inline TCliRun RunCli(const QStringList& args, int width = 0)
{
    std::ostringstream out, err;
    TConsole console{out, err, false, width};
    TCliRun run;
    run.Code = RunCliOn(console, args);
    run.Out = QString::fromStdString(out.str());
    run.Err = QString::fromStdString(err.str());
    return run;
}

// A folder of files for one test.
class TCliFiles
{
public:
    TCliFiles() { QVERIFY(FDir.isValid()); }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return Path(name);
    }

    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool Exists(const QString& name) const { return QFile::exists(Path(name)); }

private:
    QTemporaryDir FDir;
};

// Each row as its values joined by '|', null shown as <null>.
inline QStringList Rows(const TClientDataSet& dataSet)
{
    QStringList rows;
    for (int r = 0; r < dataSet.RecordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            values << (IsNull(dataSet.Cell(r, f)) ? QStringLiteral("<null>") : dataSet.CellText(r, f));
        rows << values.join(u'|');
    }
    return rows;
}
