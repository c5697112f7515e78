#pragma once

#include "core/FieldType.h"

#include <QString>

#include <array>
#include <cstdint>

// One parsed schema line.
struct TFieldDefRec
{
    QString Name;
    TFieldType DataType = ftUnknown;
    std::int32_t Size = 0;
};

// Cuts a line into name, type and size at its first two commas (see the tests).
std::array<QString, 3> SplitFieldLine(const QString& line);

// Fills rec from the line. The name is set before the size is converted, so a
// size that is not an integer raises EConvertError with rec.Name already new.
void ParseFieldLine(const QString& line, TFieldDefRec& rec);
