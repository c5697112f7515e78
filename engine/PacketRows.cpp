#include "engine/PacketRows.h"

#include "core/Errors.h"
#include "engine/FieldBuilder.h"

#include <algorithm>

TPacketRows::TPacketRows(QString datasetName) : FDatasetName(std::move(datasetName)) {}

TPacketRows::~TPacketRows() = default;

const std::vector<TField>& TPacketRows::SetFields(const std::vector<TField>& fields)
{
    try {
        FFields = FieldBuilder::CheckFields(fields, FDatasetName);
    } catch (const Exception& e) {
        throw EPacketError(QStringLiteral("The data packet's fields cannot be created: %1").arg(e.Message()));
    }
    FStore = std::make_unique<TRecordStore>(FFields);
    FAppender = std::make_unique<TRowAppender>(*FStore, FFields);
    return FFields;
}

void TPacketRows::Reserve(std::uint64_t rows, std::uint64_t bytesLeft)
{
    FStore->Reserve(static_cast<std::size_t>(std::min(rows, bytesLeft)));
}

void TPacketRows::Refused(const TRefusal& refusal) const
{
    throw EPacketError(QStringLiteral("Row %1 of the data packet cannot be loaded: %2")
                           .arg(refusal.Row + 1)
                           .arg(RefusalText(refusal, FFields[static_cast<std::size_t>(refusal.Field)])));
}
