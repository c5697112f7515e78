#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One field of a CSV record, valid during the record's callback.
struct TCsvCell
{
    const char* Data = nullptr;
    std::size_t Size = 0;
    // Empty and unquoted: no value. An empty quoted field ("") is not null.
    bool Null = false;
};

// RFC 4180 records read from a device in blocks: fields with commas, quotes
// and line breaks quoted, quotes doubled; records end at CR LF, LF or CR; a
// leading UTF-8 byte-order mark is dropped; empty lines are skipped; blanks
// around a field belong to it. Each record is handed over with the number of
// the file's line where it starts.
class TCsvReader
{
public:
    using TRecordFn = std::function<void(int line, const std::vector<TCsvCell>& cells)>;
    // Bytes read so far, for progress.
    using TProgressFn = std::function<void(std::uint64_t bytes)>;

    // Reads the whole device. Returns an empty text when every record was
    // handed over; otherwise the reason reading stopped, with `line` set to
    // where the record it stopped in starts (malformed quoting, a quoted
    // field never closed, a read error).
    static QString Read(QIODevice& device, const TRecordFn& onRecord, int& line,
                        const TProgressFn& onProgress = {});
};
