#pragma once

#include <QString>

class TClientDataSet;

// Builds the dataset's structure from a schema file by the rules of Create
// structure, with its notices and errors but without its pause or status line.
// Raises as Create structure does when a line ends the build.
void BuildFromSchema(TClientDataSet& dataSet, const QString& schemaFile);
