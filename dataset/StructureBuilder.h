#pragma once

#include "core/Problem.h"
#include "schema/FieldLine.h"

#include <QString>

#include <vector>

class TClientDataSet;

// A field line of a schema file with its number (a file's line, comments
// counted, or the place in a list; only ever shown back to the user).
struct TSchemaLine
{
    int Number = 0;
    QString Text;
};

// What a front end hears while a structure is built, in this order for each
// line: LineStarting, then either Problem (the line does not parse) or
// Adding and any Problem of its definition, then LineDone; after the lines,
// Creating and then Created or a NotCreated Problem. Raising from any call
// ends the build there, with the definitions made so far left in place.
class TStructureObserver
{
public:
    virtual ~TStructureObserver() = default;
    virtual void LineStarting(const TSchemaLine&) {}
    // The line parsed into rec; its definition is added next.
    virtual void Adding(const TFieldDefRec&) {}
    virtual void Problem(const TProblem& problem) = 0;
    virtual void LineDone(const TSchemaLine&) {}
    virtual void Creating() {}
    virtual void Created() {}
};

// Builds the structure of dataSet from schema lines: each line becomes a
// definition appended after those the dataset already has (AddFieldDefinition),
// then the dataset is created. Every problem is reported where it is found:
//  - a line that does not parse (BlankLine, SizeNotInteger) is passed over,
//    and then no dataset is created, since it would lack that line's field;
//  - a definition refused (DuplicateName, which leaves a nameless definition
//    behind, or SizeRefused, which keeps the size);
//  - the field the engine would refuse (UnknownType, NameMissing,
//    NameTooLong, FieldRefused; a refused size that the engine refuses too is
//    one SizeRefused error);
//  - the creation's own refusal (NotCreated, with the dataset's message).
// Problems that keep the dataset from being created are errors; a size the
// definition refused but the field does not need is a warning. Returns true
// when the dataset was created.
bool BuildStructure(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet, TStructureObserver& observer);
