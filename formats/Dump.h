#pragma once

#include "formats/FileForm.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <vector>

class QIODevice;
class TClientDataSet;
class TProgressSink;
struct TGatherStatistics;

// How many cells of a fixed-width display texts take (a terminal's, for the
// table form). A character takes no more cells than its UTF-8 has bytes (wide
// ones are three bytes or four): the table does not measure a text whose
// bytes fit the width its column already has.
class TTextCells
{
public:
    virtual ~TTextCells() = default;
    virtual int Of(QStringView text) const = 0;
    // How many code units of `text` fit in `cells`, whole characters only; the
    // cells they take in `used`.
    virtual qsizetype Fitting(QStringView text, int cells, int& used) const = 0;
    // The cells of one character (a code point); by default measured as a text.
    virtual int CodePointCells(char32_t c) const
    {
        const QString text = QString::fromUcs4(&c, 1);
        return Of(text);
    }
};

// The listing forms' writers, each writing the open dataset's structure or
// rows as UTF-8 to the device. Each raises EWriteError when the device refuses
// a write. `rows` and `fields` as in TWriteOptions.

// Aligned columns under names and types; then the number of rows. To fit the
// width (0: no limit), as many whole columns as fit (one at least), texts cut
// with an ellipsis, numbers never, and a last line telling how many columns
// were left out.
void WriteTable(const TClientDataSet& dataSet, QIODevice& out, int width, const TTextCells& cells,
                TProgressSink* progress = nullptr, const std::vector<std::uint32_t>* rows = nullptr,
                const std::vector<int>* fields = nullptr, TGatherStatistics* statistics = nullptr);
// A header of the field names and one record a row, as AppendCsvRows reads it.
void WriteCsv(const TClientDataSet& dataSet, QIODevice& out, TProgressSink* progress = nullptr,
              const std::vector<std::uint32_t>* rows = nullptr, const std::vector<int>* fields = nullptr,
              TGatherStatistics* statistics = nullptr);
// One field line a field, which a schema reader turns into the same structure.
// Raises EConvertError for a name a schema file cannot hold.
void WriteSchema(const TClientDataSet& dataSet, QIODevice& out, const std::vector<int>* fields = nullptr);
// A SQLite script: CREATE TABLE named `tableName` (columns typed by
// SqlColumns), one INSERT a row, in a transaction; a name with a CR before a
// line feed is refused (EConvertError), as the sqlite3 shell would drop the CR.
void WriteSql(const TClientDataSet& dataSet, const QString& tableName, QIODevice& out,
              TProgressSink* progress = nullptr, const std::vector<std::uint32_t>* rows = nullptr,
              const std::vector<int>* fields = nullptr, const std::function<void(const QString&)>& warning = {},
              TGatherStatistics* statistics = nullptr);
