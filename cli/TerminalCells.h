#pragma once

#include "formats/Dump.h"

#include <QStringView>

#include <locale.h>

// How many terminal cells texts take: double-width characters (CJK, emoji)
// two, combining marks and other zero-width characters none, the rest one.
// The C library's table answers, under a UTF-8 character type whatever the
// environment's locale is; while an object lives its thread uses that one.
class TTerminalCells final : public TTextCells
{
public:
    TTerminalCells();
    ~TTerminalCells() override;
    TTerminalCells(const TTerminalCells&) = delete;
    TTerminalCells& operator=(const TTerminalCells&) = delete;

    int Of(char32_t c) const;
    int Of(QStringView text) const override;
    qsizetype Fitting(QStringView text, int cells, int& used) const override;
    int CodePointCells(char32_t c) const override { return Of(c); }

private:
    locale_t FPrevious = nullptr;
};
