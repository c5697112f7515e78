#pragma once

#include "formats/Dump.h"

#include <algorithm>

// One cell a code unit: a display with no wide characters.
class TOneCellEach final : public TTextCells
{
public:
    int Of(QStringView text) const override { return int(text.size()); }
    qsizetype Fitting(QStringView text, int cells, int& used) const override
    {
        used = int(std::min<qsizetype>(cells, text.size()));
        return used;
    }
};
