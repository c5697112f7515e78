#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

// An ordered list of text lines (unsorted, duplicates allowed) that can be
// filled from a text file. Subclasses may refuse lines by overriding Add.
class TStringList
{
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Appends the line; returns its index, or -1 when a subclass refused it.
    virtual int Add(const QString& line);

    int Count() const { return static_cast<int>(FItems.size()); }
    const QString& Strings(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    void Clear() { FItems.clear(); }

    // Empties the list, then adds every line of the text in order (see SetText).
    // Raises EFOpenError "Cannot open file %s" when the file cannot be opened
    // for reading (missing, a folder, no access); the list is then unchanged.
    void LoadFromFile(const QString& fileName);
    // The same from an open device, read whole.
    void LoadFromStream(QIODevice& device);
    // Splits raw file bytes into lines and adds each (after emptying the list).
    // Bytes are UTF-8 and end at the first zero byte; a leading UTF-8 mark is
    // dropped; a text that starts with a UTF-16 mark (either order) is decoded
    // from UTF-16. Lines end at CR, LF or CR LF (LF CR is two ends); text after
    // the last end is a line; a final line end adds no empty line.
    void SetText(const QByteArray& bytes);

private:
    std::vector<QString> FItems;
};
