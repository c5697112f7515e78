#pragma once

#include "engine/PacketFormat.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;
class TClientDataSet;
class TProgressSink;
class TTextCells;
struct TGatherStatistics;

// What a dataset is written as, beside the form itself.
struct TWriteOptions
{
    QString TableName;                 // Sql and databases: the table's name
    int Width = 0;                     // Table: the width lines fit in; 0: no limit
    const TTextCells* Cells = nullptr; // Table: required
    TProgressSink* Progress = nullptr; // rows written, when set
    // The rows to write and their order (row numbers, as structa_query gives
    // them); every row as stored when null.
    const std::vector<std::uint32_t>* Rows = nullptr;
    // The fields to write and their order (field numbers); every field when null.
    const std::vector<int>* Fields = nullptr;
    // Sql and databases: told each decimal field written as TEXT (see SqlTypes.h), when set.
    std::function<void(const QString&)> Warning = {};
    // What gathering the cells did, when set (store/RowGather.h).
    TGatherStatistics* Statistics = nullptr;
};

// What a form is for.
enum class TFormKind {
    Packet,   // the dataset itself, exactly: every value, type and size reads back the same
    Listing,  // a text of the structure, the rows or both, for people and other programs
    Database, // a database's table, its columns typed by SqlColumns
};

// What its reader makes of a file.
enum class TFormReads {
    Nothing,   // no reader
    DataSet,   // a whole dataset, structure and rows
    Rows,      // rows, into a structure given beside it (a schema's)
    Structure, // a structure, no rows
};

// One file form: its names, what it holds, how it is written and recognised.
// Each form describes itself in its own file; FileForms() lists them, and the
// command line's choices, its help, and the window's dialogs come from that
// list, so a new form is one more entry there.
class TFileForm
{
public:
    virtual ~TFileForm() = default;

    // The command line's word for it (--as, --format): lower case, no blanks.
    virtual QString Name() const = 0;
    // A person's name for it, as a file browser lists it: "CSV file".
    virtual QString Title() const = 0;
    // What it holds of a dataset, a phrase for the help texts.
    virtual QString Carries() const = 0;
    // Its file extensions without the dot, the usual one first; none for a
    // form that names no file.
    virtual QStringList Suffixes() const = 0;
    virtual TFormKind Kind() const = 0;
    virtual TFormReads Reads() const = 0;

    // The packet form it is, for the packets.
    virtual std::optional<TDataPacketFormat> PacketFormat() const { return std::nullopt; }
    // Whether its writer needs a measure of text cells (TWriteOptions::Cells).
    virtual bool NeedsCells() const { return false; }
    // Whether it can be written to any device (standard output too); when not,
    // only Save writes it.
    virtual bool Streams() const { return true; }
    // Whether a file that begins with these bytes holds this form.
    virtual bool Recognises(QByteArrayView head) const;
    // Whether a target named so asks for this form when no form is given.
    virtual bool ClaimsName(const QString& target) const;

    // Writes the open dataset (a pending row completed first, where the form
    // writes the dataset's own save) to the device. Raises EConvertError when
    // the dataset cannot be written in this form, EWriteError when the device
    // refuses a write, EFCreateError for a form that does not stream.
    virtual void Write(TClientDataSet& dataSet, QIODevice& out, const TWriteOptions& options) const = 0;
    // Writes it to the file (or the place) named `target`, which is replaced
    // only once the new one is whole; on any failure it is left as it was. By
    // default Write through a QSaveFile, every step checked.
    virtual void Save(TClientDataSet& dataSet, const QString& target, const TWriteOptions& options) const;
};

// Every form, in the order the front ends offer them.
const std::vector<const TFileForm*>& FileForms();
// Those of one kind, in that order.
std::vector<const TFileForm*> FileForms(TFormKind kind);
// The form of this name (its command-line word); null when none has it.
const TFileForm* FileFormNamed(QStringView name);
// The form a file that begins with these bytes holds; null when none recognises them.
const TFileForm* FileFormOf(QByteArrayView head);
// The same for a regular file's first bytes; null for anything else.
const TFileForm* FileFormOf(const QString& fileName);
// The packet form a regular file holds, by its first bytes; none for anything
// else. An XML packet declaring US-ASCII is the ASCII form; any other XML
// packet is saved back as UTF-8.
std::optional<TDataPacketFormat> PacketFormOf(const QString& fileName);
// The form of this packet form.
const TFileForm& PacketFileForm(TDataPacketFormat format);

// A file browser's filter for it: "CSV file (*.csv)"; "... (*)" when it has no extension.
QString NameFilter(const TFileForm& form);
// The names of these forms, for a help text: "table, csv, schema or sql".
QString NamesOf(const std::vector<const TFileForm*>& forms, const QString& lastJoin = QStringLiteral(" or "));
