#include "cli/TerminalCells.h"

#include <cwchar>

namespace {

// Made once, kept for the process: C.UTF-8 is built into the C library.
locale_t Utf8Locale()
{
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return utf8;
}

// The code point at `i` and the code units it takes.
char32_t CodePoint(QStringView text, qsizetype i, qsizetype& units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    units = 1;
    return c.unicode();
}

} // namespace

TTerminalCells::TTerminalCells()
{
    if (const locale_t utf8 = Utf8Locale())
        FPrevious = ::uselocale(utf8);
}

TTerminalCells::~TTerminalCells()
{
    if (FPrevious)
        ::uselocale(FPrevious);
}

int TTerminalCells::Of(char32_t c) const
{
    // Characters the table does not know (unassigned, a lone surrogate) take one.
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    return width < 0 ? 1 : width;
}

int TTerminalCells::Of(QStringView text) const
{
    int cells = 0;
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units)
        cells += Of(CodePoint(text, i, units));
    return cells;
}

qsizetype TTerminalCells::Fitting(QStringView text, int cells, int& used) const
{
    used = 0;
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i < text.size(); i += units) {
        const int width = Of(CodePoint(text, i, units));
        if (used + width > cells)
            break;
        used += width;
    }
    return i;
}
