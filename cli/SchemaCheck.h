#pragma once

#include "core/Problem.h"
#include "dataset/StructureBuilder.h"

#include <QString>

#include <vector>

class TClientDataSet;

// Loads the file as the window does (line ends, byte-order marks, comment lines
// dropped) but keeps each kept line's own number. Raises EFOpenError.
std::vector<TSchemaLine> ReadSchemaLines(const QString& fileName);

// Builds the structure into dataSet (closed, without definitions) as the
// window's Create structure does, without its pauses and notices, and lists
// every problem at its line (BuildStructure). A creation refused after
// problems of the lines is not listed: those problems already say why.
std::vector<TProblem> BuildSchema(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet);

// True when a problem of the list stops the dataset being created.
bool HasErrors(const std::vector<TProblem>& problems);

// A problem in the terminal's words, without its place.
QString SchemaProblemText(const TProblem& problem);
