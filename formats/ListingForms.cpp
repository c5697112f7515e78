/*
 * Describes the four text forms and hands each one's Write to the matching function of Dump.h,
 * passing on only the options that function takes. The classes hold no data, so one constant
 * object of each, made on the first call of its accessor, serves every caller. Saving to a file
 * goes through the inherited Save, which calls Write here with a QSaveFile as the device. The
 * accessors stay outside the unnamed namespace because FileForm.cpp declares them itself and links
 * to them.
 */
#include "formats/FileForm.h"

#include "core/Errors.h"
#include "formats/Dump.h"

// The texts of a dataset that other programs and people read (Dump.h writes them).

namespace {

class TTableForm : public TFileForm
{
public:
    QString Name() const override { return QStringLiteral("table"); }
    QString Title() const override { return QStringLiteral("Text table"); }
    QString Carries() const override
    {
        return QStringLiteral("aligned columns under names and types; on a terminal texts are cut with an "
                              "ellipsis to fit its width, numbers and dates never, and columns that still do not "
                              "fit are left out whole and counted on a last line; on a pipe nothing is cut");
    }
    QStringList Suffixes() const override { return {QStringLiteral("txt")}; }
    TFormKind Kind() const override { return TFormKind::Listing; }
    TFormReads Reads() const override { return TFormReads::Nothing; }
    bool NeedsCells() const override { return true; }

    void Write(TClientDataSet& dataSet, QIODevice& out, const TWriteOptions& options) const override
    {
        // Checked before the pointer is dereferenced below and before anything is written, so a
        // caller that left Cells null gets an exception and an untouched device. NeedsCells tells
        // callers of this beforehand.
        if (!options.Cells)
            throw EConvertError(QStringLiteral("the table form needs a measure of text cells"));
        WriteTable(dataSet, out, options.Width, *options.Cells, options.Progress, options.Rows, options.Fields,
                   options.Statistics);
    }
};

class TCsvForm : public TFileForm
{
public:
    QString Name() const override { return QStringLiteral("csv"); }
    QString Title() const override { return QStringLiteral("CSV file"); }
    QString Carries() const override
    {
        return QStringLiteral("a header row, then one record a row; null is an empty value, an empty text \"\"; "
                              "create --rows reads it back");
    }
    QStringList Suffixes() const override { return {QStringLiteral("csv")}; }
    TFormKind Kind() const override { return TFormKind::Listing; }
    // Rows, not DataSet: the header carries the field names but no types, so a reader needs a
    // structure given beside it.
    TFormReads Reads() const override { return TFormReads::Rows; }

    void Write(TClientDataSet& dataSet, QIODevice& out, const TWriteOptions& options) const override
    {
        WriteCsv(dataSet, out, options.Progress, options.Rows, options.Fields, options.Statistics);
    }
};

class TSchemaForm : public TFileForm
{
public:
    QString Name() const override { return QStringLiteral("schema"); }
    QString Title() const override { return QStringLiteral("Schema file"); }
    QString Carries() const override { return QStringLiteral("a schema file that recreates the structure"); }
    QStringList Suffixes() const override { return {QStringLiteral("schema")}; }
    TFormKind Kind() const override { return TFormKind::Listing; }
    TFormReads Reads() const override { return TFormReads::Structure; }

    void Write(TClientDataSet& dataSet, QIODevice& out, const TWriteOptions& options) const override
    {
        // A schema has no rows, so the row choice, progress and statistics are not passed on; only
        // the choice and order of fields matter.
        WriteSchema(dataSet, out, options.Fields);
    }
};

class TSqlForm : public TFileForm
{
public:
    QString Name() const override { return QStringLiteral("sql"); }
    QString Title() const override { return QStringLiteral("SQL script"); }
    QString Carries() const override
    {
        // The limit of 15 digits is written out in this text, apart from NumericDigits in
        // SqlTypes.h, so a change to one needs the other.
        return QStringLiteral(
            "a SQLite script: CREATE TABLE named after the file, one INSERT a row, in a transaction; integers as "
            "INTEGER, floats as REAL, decimals as NUMERIC (compared as numbers; TEXT with a warning when a value "
            "has more than 15 digits), dates, times and texts as TEXT, dates in ISO 8601 form");
    }
    QStringList Suffixes() const override { return {QStringLiteral("sql")}; }
    TFormKind Kind() const override { return TFormKind::Listing; }
    TFormReads Reads() const override { return TFormReads::Nothing; }

    void Write(TClientDataSet& dataSet, QIODevice& out, const TWriteOptions& options) const override
    {
        // TableName goes through as the caller set it; nothing here derives it from a file name.
        WriteSql(dataSet, options.TableName, out, options.Progress, options.Rows, options.Fields, options.Warning,
                 options.Statistics);
    }
};

} // namespace

const TFileForm& TableForm()
{
    // A static local is built once even when several threads arrive together, and its address
    // stays the same, which the list of pointers in FileForms() needs.
    static const TTableForm form;
    return form;
}

const TFileForm& CsvForm()
{
    static const TCsvForm form;
    return form;
}

const TFileForm& SchemaForm()
{
    static const TSchemaForm form;
    return form;
}

const TFileForm& SqlForm()
{
    static const TSqlForm form;
    return form;
}
