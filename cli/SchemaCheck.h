#pragma once

#include "core/Problem.h"
#include "dataset/StructureBuilder.h"

#include <QString>

class QIODevice;

#include <vector>

class TClientDataSet;

// Loads the file as the window does (line ends, byte-order marks, comment lines
// dropped) but keeps each kept line's own number. Raises EFOpenError.
std::vector<TSchemaLine> ReadSchemaLines(const QString& fileName);
// The same from a device (standard input, a pipe). Raises EStreamError.
std::vector<TSchemaLine> ReadSchemaLines(QIODevice& device);

// Builds the structure into dataSet (closed, without definitions) as the
// window's Create structure does, without its pauses and notices, and lists
// every problem at its line (BuildStructure). A creation refused after
// problems of the lines is not listed: those problems already say why.
std::vector<TProblem> BuildSchema(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet);

// A warning of the command line's own (a type name read as a shorter one),
// which the window does not tell and which does not fail a check.
bool IsNote(const TProblem& problem);

// The types a name that is none may have meant, by its likeness to a type's
// name or by the word other programs use for it ("VARCHAR": STRING,
// WIDESTRING); none when nothing is near.
QStringList TypeSuggestions(const QString& name);

// True when a problem of the list stops the dataset being created.
bool HasErrors(const std::vector<TProblem>& problems);

// A problem in the terminal's words, without its place.
QString SchemaProblemText(const TProblem& problem);
