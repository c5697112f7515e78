/*
 * Makes a one-table SQLite database available through the TFileForm interface. Save passes the
 * caller's options and target path on to WriteSqliteDatabase, which needs a path because it builds
 * a temporary file beside the target and renames it; that is why Write, given only a stream,
 * throws.
 */
#include "formats/FileForm.h"

#include "core/Errors.h"
#include "formats/SqliteDatabase.h"

namespace {

// A SQLite database of one table (SqliteDatabase.h writes and reads it).
class TSqliteForm : public TFileForm
{
public:
    QString Name() const override { return QStringLiteral("sqlite"); }
    QString Title() const override { return QStringLiteral("SQLite database"); }
    QString Carries() const override
    {
        return QStringLiteral("a SQLite database of one table, typed as the SQL script types it; read back "
                              "into a schema's structure");
    }
    QStringList Suffixes() const override
    {
        return {QStringLiteral("sqlite"), QStringLiteral("sqlite3"), QStringLiteral("db")};
    }
    TFormKind Kind() const override { return TFormKind::Database; }
    TFormReads Reads() const override { return TFormReads::Rows; }
    bool Streams() const override { return false; }

    bool Recognises(QByteArrayView head) const override
    {
        // The length 16 takes in the literal's terminating NUL after its 15 characters, so the NUL
        // must match too and a head shorter than 16 bytes is not recognised.
        return head.startsWith(QByteArrayView("SQLite format 3", 16));
    }

    void Write(TClientDataSet&, QIODevice&, const TWriteOptions&) const override
    {
        throw EFCreateError(QStringLiteral("Cannot write a SQLite database to a stream"));
    }

    void Save(TClientDataSet& dataSet, const QString& target, const TWriteOptions& options) const override
    {
        // VariableLimit stays 0, which leaves SQLite's own limit on bound values in force.
        TSqliteWriteOptions write;
        write.Table = options.TableName;
        write.Progress = options.Progress;
        write.Rows = options.Rows;
        write.Warning = options.Warning;
        write.Statistics = options.Statistics;
        WriteSqliteDatabase(dataSet, target, write);
    }
};

} // namespace

const TFileForm& SqliteForm()
{
    static const TSqliteForm form;
    return form;
}
