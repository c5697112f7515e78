#pragma once

#include "core/StringList.h"

// The marker that begins a comment line in a schema file.
inline QString SchemaCommentMarker()
{
    return QStringLiteral("//");
}

// A line list that silently refuses every line beginning with its comment marker.
class TCommentedStringList : public TStringList
{
public:
    void SetCommentMarker(const QString& marker) { FCommentMarker = marker; }
    int Add(const QString& line) override;
    // The line would be refused: it begins with the marker.
    bool IsComment(const QString& line) const;

private:
    QString FCommentMarker;
};
