#include "schema/CDSStringList.h"

int TCommentedStringList::Add(const QString& line)
{
    // Only column 1 counts; an empty marker never matches.
    if (!FCommentMarker.isEmpty() && line.startsWith(FCommentMarker))
        return -1;
    return TStringList::Add(line);
}
