/*
 * Runs the commands check, create, infer, dump and convert, from the typed arguments to the exit
 * code. RunCli declares the options, parses them, turns them into a dialect and a file form, and
 * calls the Run function of the chosen command. Each Run function works inside Guarded, which
 * turns exceptions into a line on stderr and ExitInput; RunCli then passes the code through
 * OutputChecked, which catches failed output. Apart from infer, the commands work on a
 * TClientDataSet filled from a schema, CSV, packet or SQLite table. One TConsole, handed along by
 * reference, carries the streams, width and verbosity.
 */
#include "cli/Commands.h"

#include "cli/ConsoleDevice.h"
#include "cli/CsvRows.h"
#include "cli/Progress.h"
#include "cli/SchemaCheck.h"
#include "cli/TerminalCells.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "formats/CsvInfer.h"
#include "formats/SqliteDatabase.h"
#include "formats/ValueReader.h"
#include "query/Condition.h"
#include "query/RowOrder.h"
#include "store/RecordStore.h"

#include <CLI/CLI.hpp>

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

void Line(std::ostream& stream, const QString& text)
{
    Write(stream, text + u'\n');
}

QString At(const QString& file, std::uint64_t line)
{
    return line > 0 ? QStringLiteral("%1:%2: ").arg(file, QString::number(line)) : file + QStringLiteral(": ");
}

// A schema's problems as every command words them: the place, error or warning, the text.
void TellSchemaProblems(TConsole& console, const QString& schemaFile, const std::vector<TProblem>& problems)
{
    // Errors and warnings alike go to stderr, which keeps standard output for the result. Nothing
    // is decided here: the caller judges from the list or from the dataset whether to go on.
    for (const TProblem& p : problems)
        Line(console.Err, At(schemaFile, p.Line) +
                              (p.IsError() ? QStringLiteral("error: ") : QStringLiteral("warning: ")) +
                              SchemaProblemText(p));
}

// Datasets of the command line carry no name, so messages carry none either.
void Unnamed(TClientDataSet& dataSet)
{
    dataSet.SetName(QString());
}

// A message already worded with its place and its "error: ", told as it is.
class ELocatedError : public Exception
{
public:
    using Exception::Exception;
};

// "-" names standard input or output.
bool IsStdio(const QString& file)
{
    return file == QLatin1String("-");
}

// Neither a regular file nor a folder: a FIFO, /dev/stdin, a process
// substitution. Read as a stream, as the dataset's own file loading refuses
// anything but a regular file.
bool IsStreamFile(const QString& file)
{
    const QFileInfo info(file);
    // A path that does not exist gives false, so it takes the way of an ordinary file and fails in
    // OpenInput with the system's reason.
    return info.exists() && !info.isFile() && !info.isDir();
}

// Standard input for "-", else the file, opened to read.
std::unique_ptr<QIODevice> OpenInput(const QString& file, TConsole& console)
{
    // The caller owns the device. For "-" it reads from the console's own stream, so it must not
    // be used after the console is gone. Every failure is thrown as EFOpenError with the file in
    // its text, which LoadPacket relies on when it passes that type on unchanged.
    if (IsStdio(file)) {
        if (!console.In)
            throw EFOpenError(QStringLiteral("cannot open '-': there is no standard input"));
        return std::make_unique<TConsoleInput>(*console.In);
    }
    auto device = std::make_unique<QFile>(file);
    // Looked at before opening, so that the message says plainly that the path is a folder and
    // does not depend on how the open fails.
    if (QFileInfo(file).isDir())
        throw EFOpenError(QStringLiteral("cannot open '%1': it is a folder").arg(file));
    if (!device->open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("cannot open '%1': %2").arg(file, device->errorString()));
    return device;
}

// The system's reason, before the readers' own words "Cannot open file x".
void CheckReadable(const QString& file, TConsole& console)
{
    // The device is dropped, and so closed, at once; what counts is the exception thrown when the
    // file cannot be opened.
    OpenInput(file, console);
}

std::vector<TSchemaLine> ReadSchema(const QString& file, TConsole& console)
{
    // An ordinary file is opened once as a test and again by the reader. Standard input and pipes
    // are opened a single time and read through that device, since what is taken from a pipe
    // cannot be read again.
    if (!IsStdio(file) && !IsStreamFile(file)) {
        CheckReadable(file, console);
        return ReadSchemaLines(file);
    }
    // The temporary pointer lives until the whole expression is done, so the device stays open
    // while the lines are read.
    return ReadSchemaLines(*OpenInput(file, console));
}

// Fills the dataset from a packet in a file, a pipe or standard input. The busy note lives until
// the function is left, also when it is left by an exception.
void LoadPacket(TClientDataSet& dataSet, const QString& file, TConsole& console)
{
    TBusyNote note(console, QStringLiteral("reading ") + file);
    try {
        if (IsStdio(file) || IsStreamFile(file)) {
            dataSet.LoadFromStream(*OpenInput(file, console));
        } else {
            CheckReadable(file, console);
            dataSet.LoadFromFile(file);
        }
    } catch (const EFOpenError&) {
        // These messages already name the file, so they pass unchanged and Guarded adds "error: "
        // in front. This handler has to stand before the general one, which would put the file
        // name there a second time.
        throw;
    } catch (const Exception& e) {
        // The reader's messages do not name the file.
        throw ELocatedError(file + QStringLiteral(": error: ") + e.Message());
    }
}

// A table named after its file when --table names none.
QString TableOf(const QString& table, const QString& file)
{
    // The last extension is dropped: orders.2024.cds gives orders.2024. A name such as .sqlite has
    // nothing before its only dot, so the whole file name is taken and the table is not left
    // without a name.
    if (!table.isEmpty())
        return table;
    const QString base = QFileInfo(file).completeBaseName();
    return base.isEmpty() ? QFileInfo(file).fileName() : base;
}

// Writes the dataset to the file in the form (standard output for "-"),
// through the form's own writer.
void SaveAs(TClientDataSet& dataSet, const QString& file, const TFileForm& form, TWriteOptions options,
            TConsole& console)
{
    // Refused before any output is made, for forms that cannot be written as a stream.
    if (IsStdio(file) && !form.Streams())
        throw EFCreateError(QStringLiteral("Cannot write the %1 to standard output").arg(form.Title()));
    // The dataset saves a packet without telling its progress: a note says what goes on.
    std::optional<TBusyNote> note;
    // Declared outside the branch because options.Progress points to it until the writing is done.
    // The options came by value, so this pointer never reaches the caller's copy.
    TConsoleProgress progress(console);
    // A packet gets the note and other forms get the progress bar, never both at once on stderr.
    if (form.Kind() == TFormKind::Packet)
        note.emplace(console, QStringLiteral("writing ") + file);
    else
        options.Progress = &progress;
    if (IsStdio(file)) {
        TConsoleDevice out(console.Out);
        form.Write(dataSet, out, options);
        return;
    }
    // A named file goes through Save and not through Write on a device, so the form itself decides
    // how the file is made and replaced.
    form.Save(dataSet, file, options);
}

// "1 row", "51 rows".
QString Counted(qint64 count, const char* noun)
{
    // The plural is a bare s, so pass only nouns that take one. A count of 0 is plural as well: "0
    // rows".
    return QStringLiteral("%1 %2%3").arg(QString::number(count), QLatin1String(noun),
                                          count == 1 ? QString() : QStringLiteral("s"));
}

// A step of the work, told with -v.
void Step(TConsole& console, const QString& text)
{
    // Verbosity is 1 with -v, 0 by default and -1 with -q. RunCli sets it for create, the command
    // that has these options.
    if (console.Verbosity > 0)
        Line(console.Err, text);
}

// Every command's output checked at its end: a write that failed (a full
// disk, a closed pipe) is an error, never a success.
int OutputChecked(TConsole& console, int code)
{
    // The flush comes first because a write error may stay hidden in the buffer until then. A code
    // other than ExitDone is kept as it is: that failure has already been told, and a second
    // message would hide the first cause.
    console.Out.flush();
    if (console.Out.fail() && code == ExitDone) {
        Line(console.Err, QStringLiteral("error: cannot write the output: ") + OutputError(console.Out));
        return ExitInput;
    }
    return code;
}

// Runs a command's body and gives back its code, or tells the exception and gives ExitInput. The
// body is a lambda with a deduced return type, so all its returns must have the same type, hence
// the int(...) around the codes. Exceptions other than those caught here pass on to the caller.
template <typename Body> int Guarded(TConsole& console, Body body)
{
    try {
        // The handlers go from special to general. ELocatedError derives from Exception, so after
        // it in the list it would never be reached and its text would get a second "error: ".
        return body();
    } catch (const ELocatedError& e) {
        Line(console.Err, e.Message());
        return ExitInput;
    } catch (const Exception& e) {
        Line(console.Err, QStringLiteral("error: ") + e.Message());
        return ExitInput;
    } catch (const std::bad_alloc&) {
        Line(console.Err, QStringLiteral("error: out of memory"));
        return ExitInput;
    }
}

// A writer's warning about a file, on stderr.
std::function<void(const QString&)> Warner(TConsole& console, const QString& file)
{
    // The file name is copied into the function but the console is held by reference, so the
    // function must not be called after the console is gone.
    return [&console, file](const QString& text) { Line(console.Err, file + QStringLiteral(": warning: ") + text); };
}

} // namespace

// Lists the problems of a schema on stderr and, when it passes, a one-line verdict on stdout. The
// dataset is built in memory for its problems and its field count and is never saved.
int RunCheck(const QString& schemaFile, TConsole& console)
{
    return Guarded(console, [&] {
        TClientDataSet dataSet;
        Unnamed(dataSet);
        const std::vector<TProblem> problems = BuildSchema(ReadSchema(schemaFile, console), dataSet);
        TellSchemaProblems(console, schemaFile, problems);
        // A notice of the window fails the check; a note of the command line's own does not.
        const qsizetype notes = std::count_if(problems.begin(), problems.end(), IsNote);
        // Fails as soon as one problem is no note. Three problems that are all notes pass and the
        // verdict says "3 warnings"; three problems with two notes among them give ExitInput and
        // no verdict.
        if (qsizetype(problems.size()) > notes)
            return int(ExitInput);
        Line(console.Out, QStringLiteral("%1: %2 fields, %3")
                              .arg(schemaFile, QString::number(dataSet.FieldCount()),
                                   notes == 0 ? QStringLiteral("no problems") : Counted(notes, "warning")));
        return int(ExitDone);
    });
}

// Builds the dataset, appends the rows when there are any, and saves. Every check that can fail on
// the schema or the rows comes before SaveAs, so a bad input leaves an existing output file
// untouched.
int RunCreate(const QString& schemaFile, const QString& outFile, const TFileForm& form, const QString& rowsFile,
              TConsole& console, const TCsvReadOptions& csvOptions)
{
    return Guarded(console, [&] {
        TClientDataSet dataSet;
        Unnamed(dataSet);
        // Both would draw on the same stream, and reading the schema to its end would leave
        // nothing for the rows.
        if (IsStdio(schemaFile) && IsStdio(rowsFile))
            throw EFOpenError(QStringLiteral("cannot read both the schema and the rows from standard input"));
        const std::vector<TProblem> problems = BuildSchema(ReadSchema(schemaFile, console), dataSet);
        TellSchemaProblems(console, schemaFile, problems);
        // The test is whether the dataset was opened, not whether the problem list is empty:
        // warnings are told above and the work goes on.
        if (!dataSet.Active())
            return int(ExitInput);
        Step(console, QStringLiteral("%1: %2").arg(schemaFile, Counted(dataSet.FieldCount(), "field")));
        // An empty name means that --rows was not given, and a packet without rows is written.
        if (!rowsFile.isEmpty()) {
            const std::unique_ptr<QIODevice> csv = OpenInput(rowsFile, console);
            // Problems are collected and returned, so the user sees them together and not one in
            // each run. Rows may already have been appended by then, which does no harm as the
            // dataset is dropped below.
            const std::vector<TCsvProblem> rowProblems = AppendCsvRows(*csv, dataSet, console, csvOptions);
            for (const TCsvProblem& p : rowProblems)
                Line(console.Err, At(rowsFile, p.Line) + QStringLiteral("error: ") + p.Reason);
            if (!rowProblems.empty())
                return int(ExitInput);
            Step(console, QStringLiteral("%1: %2 read").arg(rowsFile, Counted(dataSet.RecordCount(), "row")));
        }
        // For messages only; SaveAs gets the name as typed and recognises "-" itself.
        const QString target = IsStdio(outFile) ? QStringLiteral("standard output") : outFile;
        Step(console, QStringLiteral("writing ") + target);
        TWriteOptions write;
        // This command has no --table, so a database's table is named after the output file:
        // people.sqlite gets the table people.
        write.TableName = TableOf({}, outFile);
        // Warnings of the writer are told under the schema's name, the input that decided the
        // fields.
        write.Warning = Warner(console, schemaFile);
        SaveAs(dataSet, outFile, form, write, console);
        // On stderr: standard output may be the packet.
        if (console.Verbosity >= 0)
            Line(console.Err, QStringLiteral("%1, %2 -> %3")
                                  .arg(Counted(dataSet.RecordCount(), "row"), Counted(dataSet.FieldCount(), "field"),
                                       target));
        return int(ExitDone);
    });
}

// Drafts a schema from CSV text and prints it on stdout. maxRows limits the rows read; RunCli
// passes 0 when --rows is not given, which stands for all of them.
int RunInfer(const QString& csvFile, const TCsvDialect& dialect, std::uint64_t maxRows, TConsole& console)
{
    return Guarded(console, [&] {
        const std::unique_ptr<QIODevice> csv = OpenInput(csvFile, console);
        const TInferResult result = InferCsvSchema(*csv, dialect, maxRows);
        for (const TCsvProblem& p : result.Problems)
            Line(console.Err, At(csvFile, p.Line) + QStringLiteral("error: ") + p.Reason);
        // Stops before anything goes to stdout, so a redirected draft is either whole or empty.
        // Warnings do not stop it and are told on stderr first.
        if (!result.Problems.empty())
            return int(ExitInput);
        for (const TCsvProblem& p : result.Warnings)
            Line(console.Err, At(csvFile, p.Line) + QStringLiteral("warning: ") + p.Reason);
        // The draft is given the name of its source, with "standard input" in place of a bare "-".
        Write(console.Out, DraftSchemaText(result, IsStdio(csvFile) ? QStringLiteral("standard input") : csvFile));
        return int(ExitDone);
    });
}

namespace {

// A --sort or --where the packet's fields cannot answer: a usage error.
class ESelectionError : public Exception
{
public:
    using Exception::Exception;
};

// "Born,-Amount": fields by name without regard to case, "-" for descending.
std::vector<TSortKey> ParseSort(const QString& sort, const std::vector<TField>& fields)
{
    // With Born as field 2 and Amount as field 5, "Born,-Amount" gives the keys {2, ascending} and
    // {5, descending}. The first key weighs most. A field named twice is let through, since a
    // second key on it can find no difference that the first did not.
    std::vector<TSortKey> keys;
    for (QString name : sort.split(u',')) {
        name = name.trimmed();
        TSortKey key;
        // Blanks are trimmed before and after the minus, so " - Amount" works like "-Amount".
        if (name.startsWith(u'-')) {
            key.Descending = true;
            name = name.mid(1).trimmed();
        }
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const TField& f) {
            return QString::compare(f.FieldName, name, Qt::CaseInsensitive) == 0;
        });
        // An empty part, as in "Born,,Name", normally ends up here too and gets its own wording,
        // as "there is no field ''" would tell the user little.
        if (found == fields.end())
            throw ESelectionError(name.isEmpty() ? QStringLiteral("--sort '%1': a field name is missing").arg(sort)
                                                 : QStringLiteral("--sort '%1': there is no field '%2'").arg(sort, name));
        key.Field = static_cast<int>(found - fields.begin());
        keys.push_back(key);
    }
    return keys;
}

// "Name,Born": the fields to write, in this order, by name without regard to case.
std::vector<int> ParseColumns(const QString& columns, const std::vector<TField>& fields)
{
    // The result keeps the order typed, not that of the packet: with Name as field 0 and Born as
    // field 4, "Born,Name" gives {4, 0}.
    std::vector<int> chosen;
    for (QString name : columns.split(u',')) {
        name = name.trimmed();
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const TField& f) {
            return QString::compare(f.FieldName, name, Qt::CaseInsensitive) == 0;
        });
        // Tested before the search result, so that a stray comma is reported as a missing name and
        // not as an unknown field.
        if (name.isEmpty())
            throw ESelectionError(QStringLiteral("--columns '%1': a field name is missing").arg(columns));
        if (found == fields.end())
            throw ESelectionError(QStringLiteral("--columns '%1': there is no field '%2'").arg(columns, name));
        const int field = static_cast<int>(found - fields.begin());
        // Compares field numbers and not the typed words, so "Name,NAME" counts as the same field
        // given twice.
        if (std::find(chosen.begin(), chosen.end(), field) != chosen.end())
            throw ESelectionError(QStringLiteral("--columns '%1': field '%2' is given twice").arg(columns, name));
        chosen.push_back(field);
    }
    return chosen;
}

} // namespace

// Loads a packet and prints it in the chosen form, with --columns, --where and --sort applied on
// the way out; the dataset itself is not changed. These options can be checked only once the
// packet's fields are known, so a wrong field name is reported after the loading, yet still as
// ExitUsage.
int RunDump(const QString& packetFile, const TFileForm& form, TConsole& console, const QString& sort,
            const QStringList& where, const QString& columns)
{
    return Guarded(console, [&] {
        TClientDataSet dataSet;
        Unnamed(dataSet);
        LoadPacket(dataSet, packetFile, console);
        // Left empty it means all fields in stored order, which the writer is told by a null
        // pointer.
        std::optional<std::vector<int>> chosen;
        if (!columns.isEmpty()) {
            try {
                chosen = ParseColumns(columns, FieldsOf(dataSet));
            } catch (const ESelectionError& e) {
                Line(console.Err, QStringLiteral("structa-cli: ") + e.Message());
                return int(ExitUsage);
            }
        }
        // Built only when rows are to be chosen or ordered; otherwise the writer gets null and no
        // row index is made.
        std::optional<TRowIndex> rows;
        if (!sort.isEmpty() || !where.isEmpty()) {
            const std::vector<TField> fields = FieldsOf(dataSet);
            std::vector<TCondition> conditions;
            std::vector<TSortKey> keys;
            try {
                // Each condition's error is reworded with the condition it came from, so that with
                // several --where options the user sees which one is wrong. It then shares the
                // handler of --sort below.
                for (const QString& text : where) {
                    try {
                        conditions.push_back(ParseCondition(text, fields));
                    } catch (const EConditionError& e) {
                        throw ESelectionError(QStringLiteral("--where '%1': %2").arg(text, e.Message()));
                    }
                }
                if (!sort.isEmpty())
                    keys = ParseSort(sort, fields);
            } catch (const ESelectionError& e) {
                Line(console.Err, QStringLiteral("structa-cli: ") + e.Message());
                return int(ExitUsage);
            }
            // Texts in the order of the user's locale (LC_ALL, LC_COLLATE, LANG).
            const QCollator collator;
            const TRecordStore& store = dataSet.PostedRows();
            // Filtering comes first so that only the rows that remain are sorted. Starting from
            // all rows, --sort alone has no conditions to drop any, and --where alone has no keys
            // to sort by. Both steps use the same collator, so they agree on the order of texts.
            rows = FilterRows(store, fields, conditions, AllRows(store.Count()), collator);
            SortRows(store, fields, keys, *rows, collator);
        }
        // Names the table in forms that need one, by the same rule as TableOf but with stdin in
        // place of "-".
        QString table = IsStdio(packetFile) ? QStringLiteral("stdin") : QFileInfo(packetFile).completeBaseName();
        if (table.isEmpty())
            table = QFileInfo(packetFile).fileName();
        try {
            TConsoleDevice out(console.Out);
            TConsoleProgress progress(console);
            // The writer gets plain pointers to cells, progress, rows and chosen, null where one
            // does not apply, so these locals must live until Write returns.
            std::optional<TTerminalCells> cells;
            if (form.NeedsCells())
                cells.emplace();
            // No bar between the lines of a table on the same terminal.
            form.Write(dataSet, out,
                       {table, console.Width, cells ? &*cells : nullptr, console.OutIsTerminal ? nullptr : &progress,
                         rows ? &*rows : nullptr, chosen ? &*chosen : nullptr, Warner(console, packetFile)});
        } catch (const EConvertError& e) {
            // The value error is given the packet's name here; Guarded then prints it as it stands
            // and returns ExitInput.
            throw ELocatedError(packetFile + QStringLiteral(": error: ") + e.Message());
        }
        console.Out.flush();
        return int(ExitDone);
    });
}

namespace {

// Reads a SQLite table into the schema's dataset; false (every problem told) when a value misfits.
bool LoadSqliteTable(TClientDataSet& dataSet, const QString& file, const TConvertOptions& options, TConsole& console)
{
    // The schema decides the fields and types, so it is built before the database is touched. If
    // it cannot be opened as a dataset, its problems have been told and the caller saves nothing.
    const std::vector<TProblem> problems = BuildSchema(ReadSchema(options.Schema, console), dataSet);
    TellSchemaProblems(console, options.Schema, problems);
    if (!dataSet.Active())
        return false;
    const QString table = TableOf(options.Table, file);
    TBusyNote note(console, QStringLiteral("reading ") + file);
    TSqliteReadResult read;
    try {
        read = ReadSqliteTable(file, table, dataSet, options.Read);
    } catch (const EConvertError& e) {
        // Guarded tells an ELocatedError as it is, so the database's name has to be put in front
        // here.
        throw ELocatedError(file + QStringLiteral(": error: ") + e.Message());
    }
    // With a row the place reads f.sqlite:people:7: error: and without one f.sqlite:people:
    // error:, as the third part is then a single blank.
    for (const TSqliteProblem& p : read.Problems)
        Line(console.Err, QStringLiteral("%1:%2:%3error: %4")
                              .arg(file, table, p.Row ? QString::number(*p.Row) + QStringLiteral(": ") : QStringLiteral(" "),
                                   p.Reason));
    // Problems past those listed are told as a number, so a table full of misfits does not flood
    // stderr but its extent is still seen.
    if (read.MoreProblems > 0)
        Line(console.Err, QStringLiteral("%1:%2: error: %3 more problems").arg(file, table).arg(read.MoreProblems));
    return !read.Failed();
}

} // namespace

// Loads the input and saves it in the target form. A schema in the options makes the input a
// SQLite database, otherwise it is a packet. SaveAs is reached only when the load succeeded, so a
// misfit in the table leaves the output alone.
int RunConvert(const QString& inFile, const QString& outFile, const TFileForm& form, TConsole& console,
               const TConvertOptions& options)
{
    return Guarded(console, [&] {
        TClientDataSet dataSet;
        Unnamed(dataSet);
        if (!options.Schema.isEmpty()) {
            // A database is read by its file name, which standard input cannot give.
            if (IsStdio(inFile))
                throw EFOpenError(QStringLiteral("Cannot read a SQLite database from standard input"));
            if (!LoadSqliteTable(dataSet, inFile, options, console))
                return int(ExitInput);
        } else {
            // Only a file is looked at first: a stream's first bytes are kept for the packet reader.
            const TFileForm* held = FileFormOf(inFile);
            // A form that reads as rows carries no structure a dataset could be made from, so the
            // user is asked for a schema. This is a mistake in the arguments, not in the file, and
            // gives ExitUsage.
            if (held && held->Reads() == TFormReads::Rows) {
                Line(console.Err, QStringLiteral("structa-cli: %1 is a %2: --schema SCHEMA gives the "
                                                 "structure its table is read into").arg(inFile, held->Title()));
                return int(ExitUsage);
            }
            LoadPacket(dataSet, inFile, console);
        }
        TWriteOptions write;
        // The same --table serves both ends: it names the table read by LoadSqliteTable and the
        // one written here. Without it each end takes the base name of its own file.
        write.TableName = TableOf(options.Table, outFile);
        write.Warning = Warner(console, inFile);
        SaveAs(dataSet, outFile, form, write, console);
        return int(ExitDone);
    });
}

// The forms create and convert can write. Packet forms come first: the order decides which form
// wins when several claim a file name, and the front one is the default, so databases must stay
// behind them.
std::vector<const TFileForm*> DestinationForms()
{
    std::vector<const TFileForm*> forms = FileForms(TFormKind::Packet);
    for (const TFileForm* form : FileForms(TFormKind::Database))
        forms.push_back(form);
    return forms;
}

namespace {

// Shared by the footers of the program and of its commands, so that the help texts cannot drift
// apart.
const char* const ExitCodes = "Exit codes:\n"
                              "  0  done\n"
                              "  1  the input has problems (schema, CSV, packet) or a file cannot be read or written\n"
                              "  2  wrong usage: unknown command or option, missing or invalid argument";

// Arguments arrive in the encoding of the user's locale. Each typed text that becomes a file,
// field or table name has to come through here, or characters outside ASCII could be misread.
QString Arg(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

// CLI11 checks the typed word against std::string values, hence the change of type.
std::vector<std::string> Names(const std::vector<const TFileForm*>& forms)
{
    std::vector<std::string> names;
    for (const TFileForm* form : forms)
        names.push_back(form->Name().toStdString());
    return names;
}

// "binary (what it carries; the default), xml (...)": the forms for a help text.
std::string Described(const std::vector<const TFileForm*>& forms)
{
    // The first form is marked as the default, so the list passed must be the one whose front is
    // used when the option is missing, as Destination and the dump call do.
    QStringList texts;
    for (const TFileForm* form : forms)
        texts << QStringLiteral("%1 (%2%3)").arg(form->Name(), form->Carries(),
                                                form == forms.front() ? QStringLiteral("; the default") : QString());
    return texts.join(QStringLiteral(", ")).toStdString();
}

// The choices and extensions in the help come from the forms themselves, so a new form appears
// without a change here. The parser writes into format later, so that string must outlive the
// parsing. The IsMember check also guards Destination, which looks the name up without testing the
// result.
CLI::Option* AddFormat(CLI::App& command, std::string& format)
{
    const std::vector<const TFileForm*> forms = DestinationForms();
    QStringList suffixes;
    // Forms may share an extension; each is listed once, in the order of the forms.
    for (const TFileForm* form : forms)
        for (const QString& suffix : form->Suffixes())
            if (!suffixes.contains(u'.' + suffix))
                suffixes << u'.' + suffix;
    return command
        .add_option("--format", format,
                    "Form to write: " + Described(forms) +
                        ". When no --format is given, the first of these whose extension the output file has (" +
                        suffixes.join(QStringLiteral(", ")).toStdString() + ", any case), else " +
                        forms.front()->Name().toStdString() +
                        "; binary asked for a name ending in .xml writes xml")
        ->check(CLI::IsMember(Names(forms)))
        ->type_name("FORM");
}

// The form --format names, else the one the target's name asks for, else the first.
const TFileForm& Destination(const std::string& format, const QString& target)
{
    // The parser has let only listed names through, so the lookup is dereferenced directly. A
    // --format given by the user wins over the extension of the target.
    if (!format.empty())
        return *FileFormNamed(Arg(format));
    const std::vector<const TFileForm*> forms = DestinationForms();
    // Without --format the first form that claims the name is taken. A name that none claims falls
    // back to the front form.
    for (const TFileForm* form : forms)
        if (form->ClaimsName(target))
            return *form;
    return *forms.front();
}

// The CSV dialect's options as typed.
struct TDialectArgs
{
    std::string Delimiter;
    std::string Null;
    std::string DateFormat;
    bool NoHeader = false;
    bool DecimalComma = false;
    // Tells --null '' from no --null at all: the text is empty in both cases and only the option's
    // count differs. The parser's command owns the option.
    CLI::Option* NullOption = nullptr;
};

// The options of how values are written, which apply wherever rows are read
// as texts: a CSV file's and a SQLite table's alike.
void AddValueForms(CLI::App& command, TDialectArgs& args)
{
    // The parser keeps references to the members of args and fills them while parsing, so args
    // must stay in place until then.
    args.NullOption = command
                          .add_option("--null", args.Null,
                                      "This text reads as null, quoted or not, e.g. --null NA or --null '\\N' "
                                      "(an empty value in a field that is no text is always null, as is an "
                                      "empty unquoted value in a CSV file)")
                          ->type_name("TEXT");
    command
        .add_option("--date-format", args.DateFormat,
                    "Dates written in this strftime-style form instead of YYYY-MM-DD: %Y (four digits), %m, %d, "
                    "%H, %M, %S (one or two digits each) and %%; other characters stand for themselves. "
                    "--date-format %Y%m%d reads 19580329, --date-format %d.%m.%Y reads 29.03.1958. Date-time "
                    "values take the date in this form, then a blank or T and the time (or the whole value "
                    "when the form has %H)")
        ->type_name("FORM");
    command.add_flag("--decimal-comma", args.DecimalComma,
                     "Decimals and floats written with a comma: 3,5 for 3.5 (in a CSV file with --delimiter ';', "
                     "or quoted)");
}

// The CSV file's own options (its layout), then the forms of its values.
void AddDialect(CLI::App& command, TDialectArgs& args)
{
    // For commands that read CSV. convert registers only AddValueForms, so its delimiter and
    // header members keep their defaults.
    command
        .add_option("--delimiter", args.Delimiter,
                    "The character between values: , ; | or a tab (written tab, \\t or a real tab), e.g. "
                    "--delimiter ';'. When not given: a comma, or a tab or semicolon when the first line has "
                    "more of those outside quotes")
        ->type_name("CHAR");
    command.add_flag("--no-header", args.NoHeader,
                     "The first line is a row like the others: the columns are the schema's fields in their "
                     "order (infer names them Column1, Column2, ...)");
    AddValueForms(command, args);
}

// The dialect, or why the arguments make none.
std::optional<TCsvDialect> MakeDialect(const TDialectArgs& args, QString& why)
{
    // Turns the typed texts into a dialect. On failure it returns nothing and puts the reason into
    // why, naming the option and the value typed; nothing is printed here.
    TCsvDialect dialect;
    dialect.NameOptions = true;
    if (!args.Delimiter.empty()) {
        // Left unset when the option is missing, which leaves the choice to the reader that looks
        // at the first line.
        dialect.Delimiter = DelimiterNamed(Arg(args.Delimiter));
        if (!dialect.Delimiter) {
            why = QStringLiteral("--delimiter '%1': the delimiter is one of , ; | tab").arg(Arg(args.Delimiter));
            return std::nullopt;
        }
    }
    dialect.Header = !args.NoHeader;
    // Counts uses of the option and does not test the text, so that --null '' makes the empty text
    // a null, quoted or not.
    if (args.NullOption && args.NullOption->count() > 0)
        dialect.Null = QByteArray::fromStdString(args.Null);
    if (!args.DateFormat.empty()) {
        QString reason;
        const std::optional<TDateFormat> format = TDateFormat::Make(Arg(args.DateFormat), &reason);
        if (!format) {
            why = QStringLiteral("--date-format '%1': %2").arg(Arg(args.DateFormat), reason);
            return std::nullopt;
        }
        dialect.DateFormat = *format;
    }
    dialect.DecimalComma = args.DecimalComma;
    // Only a comma asked for by the user is refused. An unset delimiter does not compare equal to
    // ',' and passes, as the reader may still find a semicolon.
    if (dialect.DecimalComma && dialect.Delimiter == ',') {
        why = QStringLiteral("--decimal-comma with --delimiter ',': decimals would need quotes; give --delimiter ';'");
        return std::nullopt;
    }
    return dialect;
}

// The program's own options are flags, so its first other argument names the
// command; a name that is none says so (the parser would only miss a command).
QString UnknownCommand(CLI::App& app, int argc, const char* const* argv)
{
    // A command was recognised, so the mistake lies in its own arguments and the parser's message
    // is the better one. An empty result means just that.
    if (!app.get_subcommands().empty())
        return {};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with('-'))
            continue;
        QStringList names;
        // The call above, without a filter, lists the commands that were parsed; with an empty
        // filter it lists all that are declared.
        for (const CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>{})) {
            if (command->check_name(word))
                return {};
            names << QString::fromStdString(command->get_name());
        }
        // The first word that is no option decides: "structa-cli lod f.cds" reports 'lod' and
        // never looks at f.cds.
        return QStringLiteral("unknown command '%1': the commands are %2").arg(Arg(word), names.join(QStringLiteral(", ")));
    }
    return {};
}

} // namespace

// Declares all commands, parses, and runs the one named. Usage errors end in ExitUsage before any
// input is opened, except those that need the data, which the Run functions report themselves.
int RunCli(int argc, const char* const* argv, TConsole& console)
{
    CLI::App app("structa-cli makes, checks and reads Structa dataset files from the command line, with the "
                 "same rules as the Structa window: schema files (one field a line, name,TYPE,size; lines "
                 "beginning with // are comments) and packets in the binary, XML and UTF-8 XML forms.",
                 "structa-cli");
    app.footer(std::string("Run structa-cli COMMAND --help for a command's details and options. Problems go to "
                           "stderr, one line each, naming the file (and the line where there is one), then "
                           "error: or warning:; a usage error begins with structa-cli:. When stderr is a "
                           "terminal, long work (a large CSV or packet) shows a progress bar there, one line "
                           "in the terminal's width, erased when done; none on a pipe or a file "
                           "(STRUCTA_PROGRESS_DELAY: milliseconds before it shows, 400).\n\n") +
               ExitCodes);
    app.set_version_flag("--version", std::string("structa-cli ") + STRUCTA_VERSION);
    // Exactly one command must be given, which is why the last branch of this function can take
    // convert for granted.
    app.require_subcommand(1);

    // The parser holds references to these and fills them while parsing. Commands share in, out,
    // schema and format, as only one of them runs at a time.
    std::string schema, out, rows, format, in, form, sort, columns;
    // One set for each command: NullOption points to the option of one command. With a shared set
    // the last command declared would win, and --null given to create would count as not given.
    TDialectArgs createDialect, inferDialect, convertDialect;
    bool ignoreUnknown = false, convertIgnoreUnknown = false;
    std::uint64_t inferRows = 0;
    std::vector<std::string> where;
    bool quiet = false, verbose = false;
    // A function because the texts exist only after parsing, though it is declared before.
    const auto whereTexts = [&] {
        QStringList texts;
        for (const std::string& w : where)
            texts << Arg(w);
        return texts;
    };

    CLI::App* check = app.add_subcommand("check", "List every problem of a schema file");
    check->footer(std::string("Reads SCHEMA by the rules of the window's Create structure and prints every problem as "
                 "FILE:LINE: reason on stderr (line numbers count every line of the file, comments included). "
                 "An unknown type names the types it may have meant (VARCHAR: STRING or WIDESTRING); a type "
                 "name read as a shorter one it contains (TIMESTAMP as TIME) is a warning, which alone does not "
                 "fail the check. Exit 0 when the schema creates a dataset without a single notice or error, 1 "
                 "otherwise.\n\n") + ExitCodes);
    check->add_option("SCHEMA", schema, "Schema file; - reads standard input")->required()->type_name("FILE");

    CLI::App* create = app.add_subcommand("create", "Build a schema's dataset, fill it from a CSV file, save it");
    create->footer(std::string(
        "Builds the dataset of SCHEMA as Create structure does (without its pauses; each notice the window would "
        "show is a warning on stderr with its line), fills it from a CSV file when --rows is given, and saves "
        "it to FILE; an existing FILE is replaced only once the new one is written whole. On any error nothing "
        "is written. On success one line on stderr says what was made: 51 rows, 8 fields -> FILE.\n\n") + ExitCodes);
    create->add_option("SCHEMA", schema, "Schema file; - reads standard input")->required()->type_name("FILE");
    create->add_option("-o,--output", out, "File to write; - writes standard output")->required()->type_name("FILE");
    AddFormat(*create, format);
    // Kept so that --verbose can exclude it; the two together are a usage error.
    CLI::Option* quietFlag = create->add_flag("-q,--quiet", quiet, "Nothing on success: no summary line");
    create->add_flag("-v,--verbose", verbose, "Each step on stderr: the fields made, the rows read, the file written")
        ->excludes(quietFlag);
    create->add_option("--rows", rows,
                       "CSV file of rows (- reads standard input; RFC 4180, UTF-8, CR LF or LF line ends, a leading byte-order mark "
                       "dropped). The first record names the columns, matched to the field names without "
                       "regard to case; fields without a column are null. An empty unquoted value is null, an "
                       "empty quoted value (\"\") an empty text. Values are written as the window takes them: "
                       "decimals with a point, dates 2026-12-15, times 13:45:00, date-times "
                       "2026-12-15T13:45:00. A value that does not fit its field, an unknown column or a row of "
                       "the wrong width is reported as CSV:LINE: reason (the line where the record starts), saying what was "
                       "expected. Other forms of CSV: the options below; structa-cli infer CSV drafts a schema for it")
        ->type_name("CSV");
    AddDialect(*create, createDialect);
    create->add_flag("--ignore-unknown-columns", ignoreUnknown,
                     "Skip a header column that names no field instead of reporting it");

    CLI::App* infer = app.add_subcommand("infer", "Draft a schema from a CSV file");
    infer->footer(std::string(
        "Reads CSV (- reads standard input) and prints a schema file on stdout: for each column the "
        "narrowest type that takes every value (SMALLINT, INTEGER, BCD with the most decimal places seen "
        "as its scale and for whole numbers past INTEGER, FLOAT, DATE, TIME, DATETIME, STRING of the "
        "longest value's size, WIDESTRING when a character lies past U+00FF, MEMO past 255 characters; a "
        "column without values is STRING,1), the column's name made a field name (blanks and commas become "
        "_, at most 31 characters, unique), and a // line of what it held (values, nulls, the widest value). "
        "create --rows reads the same file back with the same options:\n\n"
        "  structa-cli infer data.csv > data.schema\n"
        "  structa-cli create data.schema --rows data.csv -o data.cds\n\n"
        "A row of the wrong width or a value that is no UTF-8 is an error and no draft is printed.\n\n") +
                  ExitCodes);
    infer->add_option("CSV", in, "CSV file; - reads standard input")->required()->type_name("FILE");
    // Stays 0 when not given, which InferCsvSchema gets as no limit.
    infer->add_option("--rows", inferRows, "Read at most N rows after the header (default: all)")->type_name("N");
    AddDialect(*infer, inferDialect);

    CLI::App* dump = app.add_subcommand("dump", "Print a packet's structure and rows as a table, CSV, schema or SQL");
    dump->footer(std::string("Reads a packet FILE of any of the three forms (recognised by its content, not its name) and "
                "writes its structure and rows to stdout.\n\n") + ExitCodes);
    dump->add_option("FILE", in, "Packet file; - reads standard input")->required()->type_name("FILE");
    // Kept for the end of the function, where the front one is used when --as is missing. The help
    // marks the same one as the default.
    const std::vector<const TFileForm*> listings = FileForms(TFormKind::Listing);
    dump->add_option("--as", form,
                     "What to write: " + Described(listings) +
                         "; try structa-cli dump f.cds --as sql | sqlite3 f.db, or convert f.cds -o f.sqlite for "
                         "a database at once")
        ->check(CLI::IsMember(Names(listings)))
        ->type_name("FORM");
    dump->add_option("--sort", sort,
                     "Rows in the order of these fields, the first first, e.g. --sort Born,-Amount: a - before "
                     "a field for descending. Stable (rows that tie keep their stored order); numbers and "
                     "decimals by value, dates and times in time order, texts by the locale's collation "
                     "(LC_ALL, LC_COLLATE, LANG); nulls before every value, so first ascending and last "
                     "descending")
        ->type_name("FIELD[,FIELD...]");
    // A list option would otherwise take the words after it as well: in dump --where "Age > 30"
    // f.cds the file name would become a second condition. So each --where takes one text and is
    // repeated for more.
    dump->add_option("--where", where,
                     "Only rows that meet the condition; repeatable, the conditions combined with AND. "
                     "FIELD OP VALUE with OP one of = != < <= > >= contains, or FIELD is null, FIELD is not "
                     "null. The value in the field's canonical text (2024-06-30, -12.50, 13:45:00), in double "
                     "quotes to keep blanks or give an empty text (a doubled quote inside stands for one); contains looks "
                     "for it in the value's text without regard to case. A null meets only is null")
        ->allow_extra_args(false)
        ->type_name("CONDITION");
    dump->add_option("--columns", columns,
                     "Only these fields, in this order, by name without regard to case, e.g. --columns Name,Born; "
                     "in every form (the schema and the CSV of the same columns recreate a packet of them). A "
                     "name the packet does not have is a usage error (exit 2)")
        ->type_name("FIELD[,FIELD...]");

    CLI::App* convert = app.add_subcommand(
        "convert", "Rewrite a packet in another form, exactly; or write it as a SQLite database, or read one");
    convert->footer(std::string("Reads a packet IN of any form and writes it to OUT in another form, exactly: values, "
                   "structure and order are kept, so converting back gives the same bytes.\n\n"
                   "SQLite: convert f.cds -o f.sqlite writes a database of one table (named by --table or "
                   "after OUT), typed as dump --as sql types it: integers INTEGER, floats REAL, decimals "
                   "NUMERIC (they sort and compare as numbers; a decimal field with a value of more than 15 "
                   "digits goes as TEXT instead, with a warning), dates, times and texts TEXT. An existing "
                   "OUT is replaced, only once the new database is whole. convert f.sqlite --schema "
                   "S.schema -o f.cds reads a table back.\n\n") + ExitCodes);
    convert->add_option("IN", in, "Packet file to read (- reads standard input), or with --schema a SQLite database")
        ->required()
        ->type_name("FILE");
    convert->add_option("-o,--output", out, "File to write; - writes standard output")->required()->type_name("OUT");
    AddFormat(*convert, format);
    std::string table, convertSchema;
    convert->add_option("--table", table,
                        "The SQLite table to write or read (default: the base name of the database file: "
                        "f.sqlite holds table f)")
        ->type_name("TABLE");
    CLI::Option* schemaOption =
        convert
            ->add_option("--schema", convertSchema,
                         "Read IN as a SQLite database: the rows of its table (or view) into the dataset of this "
                         "schema file, by the rules create --rows reads a CSV file with: columns matched to "
                         "fields by name without regard to case, or by the field name infer drafts of them "
                         "(Unit Price feeds Unit_Price); a field without a column is null, a column without a "
                         "field is an error. Each value is read by its text (a real by the shortest text that "
                         "gives the same double) and checked as create --rows checks it; an empty text in a "
                         "field that is no text is null. A misfit is reported as DB:TABLE:ROW: error: reason "
                         "(ROW the rowid, or the row's position in a view or a table without rowids) and "
                         "nothing is written. A damaged database (SQLite's quick_check) is refused")
            ->type_name("SCHEMA");
    AddValueForms(*convert, convertDialect);
    convert->add_flag("--ignore-unknown-columns", convertIgnoreUnknown,
                      "With --schema: skip a column that names no field instead of reporting it");
    // These say how rows are read from a database and mean nothing for a packet, so without
    // --schema they are refused and not silently ignored. --table is left out because it also
    // names the table to write.
    for (const char* name : {"--null", "--date-format", "--decimal-comma", "--ignore-unknown-columns"})
        convert->get_option(name)->needs(schemaOption);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Asking for help or the version ends parsing with an exception that is also a ParseError,
        // so these handlers must stand before that one. app.exit prints the text and gives the
        // code, and OutputChecked notices when the text could not be written.
        return OutputChecked(console, app.exit(e, console.Out, console.Err));
    } catch (const CLI::CallForAllHelp& e) {
        return OutputChecked(console, app.exit(e, console.Out, console.Err));
    } catch (const CLI::CallForVersion& e) {
        return OutputChecked(console, app.exit(e, console.Out, console.Err));
    } catch (const CLI::ParseError& e) {
        // The parser would only say that a command is missing, so a mistyped command name is
        // looked for first and its message preferred.
        const QString unknown = UnknownCommand(app, argc, argv);
        Line(console.Err, QStringLiteral("structa-cli: ") +
                              (unknown.isEmpty() ? QString::fromUtf8(e.what()) : unknown) +
                              QStringLiteral(" (structa-cli --help shows the usage)"));
        // The program's own code, not the parser's number for the error, so that scripts see what
        // the help promises.
        return ExitUsage;
    }

    if (check->parsed())
        return OutputChecked(console, RunCheck(Arg(schema), console));
    // Tells the reason itself, so a caller that gets nothing back just returns ExitUsage.
    const auto dialectOf = [&](const TDialectArgs& args) {
        QString why;
        std::optional<TCsvDialect> dialect = MakeDialect(args, why);
        if (!dialect)
            Line(console.Err, QStringLiteral("structa-cli: ") + why + QStringLiteral(" (structa-cli --help shows the usage)"));
        return dialect;
    };
    if (create->parsed()) {
        const std::optional<TCsvDialect> dialect = dialectOf(createDialect);
        if (!dialect)
            return ExitUsage;
        TCsvReadOptions csvOptions;
        csvOptions.Dialect = *dialect;
        csvOptions.IgnoreUnknownColumns = ignoreUnknown;
        // -q gives -1, which silences even the summary line of RunCreate; -v gives 1, which adds
        // the lines of Step; neither gives 0, the summary alone.
        console.Verbosity = quiet ? -1 : verbose ? 1 : 0;
        return OutputChecked(console,
                             RunCreate(Arg(schema), Arg(out), Destination(format, Arg(out)), Arg(rows), console,
                                       csvOptions));
    }
    if (infer->parsed()) {
        const std::optional<TCsvDialect> dialect = dialectOf(inferDialect);
        if (!dialect)
            return ExitUsage;
        return OutputChecked(console, RunInfer(Arg(in), *dialect, inferRows, console));
    }
    // Without --as the front listing form is used. A name given has passed the IsMember check, so
    // its lookup is dereferenced directly.
    if (dump->parsed())
        return OutputChecked(console,
                             RunDump(Arg(in), form.empty() ? *listings.front() : *FileFormNamed(Arg(form)), console, Arg(sort), whereTexts(), Arg(columns)));
    // What is left is convert. Its dialect is checked even for a packet input, where --schema is
    // missing and the dialect holds only defaults.
    const std::optional<TCsvDialect> dialect = dialectOf(convertDialect);
    if (!dialect)
        return ExitUsage;
    TConvertOptions convertOptions;
    convertOptions.Read.Dialect = *dialect;
    convertOptions.Read.SkipUnknownColumns = convertIgnoreUnknown;
    convertOptions.Table = Arg(table);
    // An empty text here is how RunConvert knows that IN is a packet and not a database.
    convertOptions.Schema = Arg(convertSchema);
    return OutputChecked(console, RunConvert(Arg(in), Arg(out), Destination(format, Arg(out)), console, convertOptions));
}
