#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class QIODevice;

// An ordered list of text lines (unsorted, duplicates allowed) that can be
// filled from a text file. Subclasses may refuse lines by overriding Add.
// The lines are kept end to end in one text, so a line costs its characters
// and one offset: a file of a million short lines or of one 100 MB line loads
// in a few times its size.
class TStringList
{
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Appends the line; returns its index, or -1 when a subclass refused it.
    virtual int Add(const QString& line);

    int Count() const { return static_cast<int>(FStarts.size()); }
    QString Strings(int index) const;
    void Clear();

    // Empties the list, then adds every line of the text in order (see SetText).
    // Raises EFOpenError "Cannot open file %s" when the file cannot be opened
    // for reading (missing, a folder, no access); the list is then unchanged.
    void LoadFromFile(const QString& fileName);
    // The same from an open device, read whole.
    void LoadFromStream(QIODevice& device);
    // Splits raw file bytes into lines and adds each (after emptying the list).
    // Bytes end at the first zero byte. A text that starts with a UTF-16 mark
    // (either order) is decoded from UTF-16, unpaired surrogates becoming
    // U+FFFD. Otherwise a leading UTF-8 mark is dropped and the text is UTF-8
    // when it has the mark or is valid UTF-8 as a whole, else Windows-1252.
    // Lines end at CR, LF or CR LF (LF CR is two ends); text after the last end
    // is a line; a final line end adds no empty line.
    void SetText(const QByteArray& bytes);

private:
    // Makes room for lines of `units` characters in all, `lines` of them.
    void Reserve(qsizetype units, qsizetype lines);

    QString FText;                  // every line, end to end
    std::vector<qsizetype> FStarts; // where each line starts in FText
};
