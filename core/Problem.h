#pragma once

#include "core/FieldType.h"

#include <QString>

// What went wrong with some input, kept apart from the words it is told in:
// each front end (status line, error box, terminal) words a problem its own
// way, and no caller has to take a message apart to learn what happened.
enum class TProblemKind {
    // A line of a schema file that is not a field line (nor a comment).
    BlankLine,
    // The size part of a field line (Value) is not an integer.
    SizeNotInteger,
    // The type part of a field line (Value) names no type.
    UnknownType,
    // Another definition already has the name (Field); Earlier is its line.
    DuplicateName,
    // The size (Value) breaks the rule of the type (Type); the definition keeps it.
    SizeRefused,
    // The field has no name.
    NameMissing,
    // The name (Field) is 32 characters or longer.
    NameTooLong,
    // The engine would not make the field; Message says why.
    FieldRefused,
    // The dataset could not be created; Message says why.
    NotCreated,
    // The type name (Value) is read as the shorter name of Type that it
    // contains (TIMESTAMP as TIME). Told by the command line only.
    TypeNameShortened,
};

enum class TProblemSeverity {
    // The work goes on and its result is still made.
    Warning,
    // The result cannot be made.
    Error,
};

struct TProblem
{
    TProblemKind Kind = TProblemKind::FieldRefused;
    TProblemSeverity Severity = TProblemSeverity::Error;
    // Where: a line of a schema file or a row, counted from 1; 0 for the whole input.
    int Line = 0;
    // The field it is about, as written; empty when none.
    QString Field;
    TFieldType Type = ftUnknown;
    // The value in question, as written.
    QString Value;
    // The words of the layer that found it, naming no file or line.
    QString Message;
    // For a name given twice, the line of its first use.
    int Earlier = 0;

    bool IsError() const { return Severity == TProblemSeverity::Error; }
};
