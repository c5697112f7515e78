/*
 * Builds the fields and the record store that a packet reader fills, and raises EPacketError for
 * what cannot be taken. SetFields must succeed before rows are reserved or appended, since it
 * creates the store and the appender. CheckRowCount needs only the limit set at construction.
 */
#include "engine/PacketRows.h"

#include "core/Errors.h"
#include "engine/FieldBuilder.h"

#include <algorithm>

TPacketRows::TPacketRows(QString datasetName, std::int64_t maxRows)
    : FDatasetName(std::move(datasetName)), FMaxRows(std::min(maxRows, TRecordStore::MaxRows))
{
}

TPacketRows::~TPacketRows() = default;

const std::vector<TField>& TPacketRows::SetFields(const std::vector<TField>& fields)
{
    const auto refused = [](const QString& why) {
        throw EPacketError(QStringLiteral("The data packet's fields cannot be created: %1").arg(why));
    };
    try {
        // An Exception from the check is raised again as EPacketError with its text kept, so the
        // caller meets one error type for bad fields.
        FFields = FieldBuilder::CheckFields(fields, FDatasetName);
    } catch (const Exception& e) {
        refused(e.Message());
    }
    // A precision is kept as read or refused, never changed on the way through.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Precision != FFields[i].Precision)
            refused(QStringLiteral("Field '%1' has the precision %2; its type's is %3")
                        .arg(fields[i].FieldName)
                        .arg(fields[i].Precision)
                        .arg(FFields[i].Precision));
    // The store comes first because the appender is bound to it.
    FStore = std::make_unique<TRecordStore>(FFields);
    FAppender = std::make_unique<TRowAppender>(*FStore, FFields, FMaxRows);
    return FFields;
}

void TPacketRows::Reserve(std::uint64_t rows, std::uint64_t bytesLeft)
{
    // With 1,000,000 rows claimed and 500 bytes left, room is made for 500.
    FStore->Reserve(static_cast<std::size_t>(std::min(rows, bytesLeft)));
}

void TPacketRows::CheckRowCount(std::uint64_t rows) const
{
    if (rows > static_cast<std::uint64_t>(FMaxRows))
        throw EPacketError(QStringLiteral("The data packet holds %1 rows; a dataset holds at most %2")
                               .arg(rows)
                               .arg(FMaxRows));
}

void TPacketRows::TooManyRows() const
{
    throw EPacketError(QStringLiteral("The data packet holds more than %1 rows; a dataset holds at most %1")
                           .arg(FMaxRows));
}

void TPacketRows::Refused(const TRefusal& refusal) const
{
    // The reason goes in last, so a percent sign in it is not taken for a place to fill.
    throw EPacketError(QStringLiteral("Row %1 of the data packet cannot be loaded: %2")
                           .arg(refusal.Row + 1)
                           .arg(RefusalText(refusal, FFields[static_cast<std::size_t>(refusal.Field)])));
}
