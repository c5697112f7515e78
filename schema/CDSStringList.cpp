#include "schema/CDSStringList.h"

bool TCommentedStringList::IsComment(const QString& line) const
{
    // Only column 1 counts; an empty marker never matches.
    return !FCommentMarker.isEmpty() && line.startsWith(FCommentMarker);
}

int TCommentedStringList::Add(const QString& line)
{
    if (IsComment(line))
        return -1;
    return TStringList::Add(line);
}
