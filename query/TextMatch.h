#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string_view>

// Whether a cell's text (UTF-8) holds a word or is it, with or without regard
// to case (Qt's case folding, as QString::compare does it).
class TTextMatcher
{
public:
    TTextMatcher(const QString& word, bool matchCase, bool wholeValue);

    bool Matches(QByteArrayView utf8) const;
    // False when no text made only of these ASCII characters can match, so
    // that a column whose texts are all such can be passed over.
    bool CanMatchOnly(std::string_view alphabet) const;

private:
    QString FWord;
    QByteArray FUtf8; // the word; lower-case when case does not matter and it is ASCII
    bool FMatchCase;
    bool FWhole;
    bool FAscii;
};
