#pragma once

#include "cli/Console.h"
#include "formats/CsvRows.h"
#include "formats/FileForm.h"
#include "formats/SqliteDatabase.h"

#include <QString>
#include <QStringList>

// The commands of structa-cli, each returning its exit code (see TExitCode).
// Problems of the input go to the console's error stream, one line each.

// Lists every problem of a schema file as FILE:LINE: reason.
int RunCheck(const QString& schemaFile, TConsole& console);
// Builds the dataset of a schema, fills it from a CSV file when one is given
// (rowsFile not empty) and saves it; nothing is written on any problem.
// `csvOptions` tell how the CSV file is written (delimiter, header, null
// text, date format, decimal comma) and whether unknown columns are skipped.
int RunCreate(const QString& schemaFile, const QString& outFile, const TFileForm& form, const QString& rowsFile,
              TConsole& console, const TCsvReadOptions& csvOptions = {});
// Prints a draft schema for a CSV file (at most `maxRows` rows read; 0: all)
// to the output stream; its problems, and no draft, when it has any.
int RunInfer(const QString& csvFile, const TCsvDialect& dialect, std::uint64_t maxRows, TConsole& console);
// Writes a packet's structure and rows in the given form to the output stream:
// the rows that meet every condition of `where` ("FIELD OP VALUE", see
// ParseCondition), in the order of `sort` ("FIELD[,FIELD...]", a "-" before a
// field for descending; stored order when empty). A malformed condition or
// sort exits with ExitUsage, naming the column and the word. `columns`
// ("FIELD[,FIELD...]") chooses the fields written and their order; all when empty.
int RunDump(const QString& packetFile, const TFileForm& form, TConsole& console, const QString& sort = {},
            const QStringList& where = {}, const QString& columns = {});
// What convert does beside rewriting a packet.
struct TConvertOptions
{
    QString Table;           // the database's table, read or written; empty: the file's base name
    QString Schema;          // read IN as a SQLite database, its table into this schema's dataset
    TSqliteReadOptions Read; // how its texts are written, and whether unknown columns are skipped
};
// Rewrites a packet in another form, writes it as a SQLite database, or reads
// a SQLite table into a packet (every value checked; nothing written on a problem).
int RunConvert(const QString& inFile, const QString& outFile, const TFileForm& form, TConsole& console,
               const TConvertOptions& options = {});

// What create and convert write (--format): the packets, then the databases.
std::vector<const TFileForm*> DestinationForms();

// The whole program: parses the command line (argv[0] is the program) and runs the command.
int RunCli(int argc, const char* const* argv, TConsole& console);
