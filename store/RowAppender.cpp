/*
 * Resolves each field into a slot once, so that the appends in the header need no look-up of kind,
 * column or limits per value. When a value fails a limit, those appends call the functions here,
 * which record the field, the store's row count and what a message needs. Wording waits until
 * RefusalText, which needs the same field again for its name.
 */
#include "store/RowAppender.h"

#include "core/SysUtils.h"
#include "store/Utf8.h"

#include <algorithm>

// The smaller limit wins: maxRows can lower the store's limit, not raise it.
TRowAppender::TRowAppender(TRecordStore& store, const std::vector<TField>& fields, std::int64_t maxRows)
    : FStore(store), FMaxRows(std::min(maxRows, TRecordStore::MaxRows))
{
    FSlots.reserve(fields.size());
    for (const TField& field : fields) {
        const TFieldKind& kind = FieldKind(field.DataType);
        const TBinaryCode code = kind.IsText() ? TBinaryCode::None : kind.BinaryCode();
        // A kind's range is one interval: its ends tell.
        TStored least, most;
        least.Int = std::numeric_limits<std::int64_t>::min();
        most.Int = std::numeric_limits<std::int64_t>::max();
        // When both ends fit, AppendBinary skips Fits for decimals of up to 8 bytes; longer ones
        // are still tested.
        const bool takes64 = code == TBinaryCode::Decimal && kind.Fits(field, least) && kind.Fits(field, most);
        // Slots follow the vector's order, columns the field's Index. The slot points into
        // `fields`.
        FSlots.push_back({&field, &kind, &store.Column(field.Index), code, kind.Form(), MaxTextChars(field), takes64});
    }
}

// Messages show at most MessageValueLength characters of a value, and an
// ellipsis when there are more: one character more than that is kept, so that
// a huge refused value costs no huge copy.
std::optional<TRefusal> TRowAppender::Refuse(const TSlot& s, TRefusalKind kind, QByteArrayView value) const
{
    return TRefusal{kind, s.Field->Index, FStore.Count(), Utf8::Head(value, MessageValueLength + 1).toByteArray(), 0,
                    nullptr};
}

std::optional<TRefusal> TRowAppender::TooManyBytes(const TSlot& s, std::uint64_t bytes) const
{
    return TRefusal{TRefusalKind::TooManyBytes, s.Field->Index, FStore.Count(), {}, bytes, nullptr};
}

std::optional<TRefusal> TRowAppender::NoValue(const TSlot& s) const
{
    return TRefusal{TRefusalKind::NoValue, s.Field->Index, FStore.Count(), {}, 0, BinaryValue::Refusal(s.Code)};
}

std::optional<TRefusal> TRowAppender::OutOfRange(const TSlot& s, const TStored& stored) const
{
    char text[TFieldKind::MaxText];
    // Write returns the end of the text, which gives the length without a terminator.
    const char* end = TDecimal::Write(text, stored.Int, s.Field->Scale());
    return TRefusal{TRefusalKind::NotValid, s.Field->Index, FStore.Count(), QByteArray(text, end - text), 0, nullptr};
}

QString RefusalText(const TRefusal& refusal, const TField& field)
{
    switch (refusal.Kind) {
    case TRefusalKind::TooLong:
        return TooLongText(field, Utf8::Decode(refusal.Value));
    case TRefusalKind::TooManyBytes:
        return TooManyBytesText(refusal.Bytes);
    case TRefusalKind::NotValid:
        return NotValidText(field, Utf8::Decode(refusal.Value));
    case TRefusalKind::NoValue:
        break;
    }
    // Both arguments go in at once, so a "%2" inside a field name stays as it is.
    return QStringLiteral("Field '%1' holds %2").arg(field.FieldName, QLatin1StringView(refusal.What));
}
