#pragma once

#include <QString>

class QIODevice;

#include <vector>

class TClientDataSet;

// A field line of a schema file with its line number in the file (comments counted).
struct TSchemaLine
{
    int Number = 0;
    QString Text;
};

// Loads the file as the window does (line ends, byte-order marks, comment lines
// dropped) but keeps each kept line's own number. Raises EFOpenError.
std::vector<TSchemaLine> ReadSchemaLines(const QString& fileName);
// The same from a device (standard input, a pipe). Raises EStreamError.
std::vector<TSchemaLine> ReadSchemaLines(QIODevice& device);

// One problem of a schema; Line 0 stands for the whole file.
struct TSchemaProblem
{
    int Line = 0;
    QString Reason;
    // The window would show a notice and go on; otherwise it would stop or
    // fail to create the dataset.
    bool Notice = false;
};

// Builds the structure into dataSet (closed, without definitions) the way the
// window's Create structure does, without its pauses, and lists every problem
// the window would report, each at its line: a line that does not parse, a
// definition refused (duplicate name, size against the type's rule), a field
// the engine would refuse. A line that fails to parse is passed over rather
// than ending the run, so that all of them are listed. When there is no
// error (notices aside) the dataset is created; it is open afterwards only
// then.
std::vector<TSchemaProblem> BuildSchema(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet);

// True when a problem of the list stops the dataset being created.
bool HasErrors(const std::vector<TSchemaProblem>& problems);
