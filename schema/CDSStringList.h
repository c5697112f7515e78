#pragma once

#include "core/StringList.h"

// A line list that silently refuses every line beginning with its comment marker.
class TCommentedStringList : public TStringList
{
public:
    void SetCommentMarker(const QString& marker) { FCommentMarker = marker; }
    int Add(const QString& line) override;

private:
    QString FCommentMarker;
};
