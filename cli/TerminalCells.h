#pragma once

#include <QStringView>

#include <locale.h>

// How many terminal cells texts take: double-width characters (CJK, emoji)
// two, combining marks and other zero-width characters none, the rest one.
// The C library's table answers, under a UTF-8 character type whatever the
// environment's locale is; while an object lives its thread uses that one.
class TTerminalCells
{
public:
    TTerminalCells();
    ~TTerminalCells();
    TTerminalCells(const TTerminalCells&) = delete;
    TTerminalCells& operator=(const TTerminalCells&) = delete;

    int Of(char32_t c) const;
    int Of(QStringView text) const;
    // How many code units of `text` fit in `cells`, whole characters only; the
    // cells they take in `used`.
    qsizetype Fitting(QStringView text, int cells, int& used) const;

private:
    locale_t FPrevious = nullptr;
};
