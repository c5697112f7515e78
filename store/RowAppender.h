#pragma once

#include "store/Columns.h"
#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "store/Utf8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

// Why a value read from outside was not appended.
enum class TRefusalKind : std::uint8_t {
    TooLong,      // a text of more characters than its field's size
    TooManyBytes, // a text of more bytes than a column keeps (TTextData::MaxLength)
    NotValid,     // a text that is no value of the field's type, or a value out of its range
    NoValue,      // binary bytes that hold no value of the type (What tells what they hold)
};

// A value the store did not take. Readers turn it into words at their edge
// (RefusalText gives the dataset's).
struct TRefusal
{
    TRefusalKind Kind = TRefusalKind::NotValid;
    int Field = 0;        // the field's index
    int Row = 0;          // 0-based: the rows the store held before it
    // As read (UTF-8), as far as a message shows it (a character more than
    // MessageValueLength), or a stored value's canonical text; empty for TooManyBytes.
    QByteArray Value;
    std::uint64_t Bytes = 0;    // the text's length, for TooManyBytes
    const char* What = nullptr; // NoValue: "a date out of range", ...
};

// The dataset's words for a refusal, those of CheckFieldValue and ParseFieldText
// ("'x' is not a valid smallint value for field 'F'").
QString RefusalText(const TRefusal& refusal, const TField& field);

// The one way values read from outside (packets, CSV, SQLite) go into a
// record store: one call per field in field order, then EndRow. It knows each
// field's column and applies every limit once: the field's kind's (FitText for
// texts) and the store's number of rows; a value refused is not appended and
// the refusal is returned. After a refusal, or a row EndRow refuses, the row
// is incomplete: the store is fit only to be destroyed (the Check calls still
// tell about the values that follow).
class TRowAppender
{
public:
    // Where one field's values go and the limits they meet.
    struct TSlot
    {
        const TField* Field;
        const TFieldKind* Kind;
        TColumn* Column;
        TBinaryCode Code;     // None for texts
        TStoredForm Form;
        std::size_t MaxChars; // texts; no limit for memos
        bool Takes64;         // decimals: the field takes every value of 64 bits
    };
    // `fields` are the store's, and must outlive the appender. It takes at
    // most `maxRows` rows, fewer than the store holds only in tests.
    TRowAppender(TRecordStore& store, const std::vector<TField>& fields,
                 std::int64_t maxRows = TRecordStore::MaxRows);

    // The most rows it takes.
    std::int64_t MaxRows() const { return FMaxRows; }

    const TField& Field(int field) const { return *Slot(field).Field; }
    bool IsText(int field) const { return Slot(field).Code == TBinaryCode::None; }
    // How the binary packet holds the field's values (None for texts).
    TBinaryCode Code(int field) const { return Slot(field).Code; }

    // The fields' slots in field order, for a reader that walks a row's
    // fields: a slot held in a register costs no look-up by index per value.
    const TSlot* Slots() const { return FSlots.data(); }

    void AppendNull(int field) { AppendNull(Slot(field)); }
    [[gnu::always_inline]] void AppendNull(const TSlot& s)
    {
        if (s.Code == TBinaryCode::None)
            static_cast<TTextData&>(*s.Column).AppendNullText();
        else
            s.Column->AppendNoValue();
    }

    // Well-formed UTF-8 for a text field, its characters counted when needed.
    [[nodiscard, gnu::always_inline]] std::optional<TRefusal> AppendText(int field, QByteArrayView utf8)
    {
        return Text<true>(Slot(field), utf8, CharsIfLimited(field, utf8));
    }
    // The same when the reader has counted the characters (Utf8::Check does).
    [[nodiscard, gnu::always_inline]] std::optional<TRefusal> AppendText(int field, QByteArrayView utf8,
                                                                         std::size_t chars)
    {
        return Text<true>(Slot(field), utf8, chars);
    }
    [[nodiscard, gnu::always_inline]] std::optional<TRefusal> AppendText(const TSlot& s, QByteArrayView utf8,
                                                                         std::size_t chars)
    {
        return Text<true>(s, utf8, chars);
    }
    // A fixed-size field's value in the forms people type (TFieldKind::Parse).
    [[nodiscard, gnu::always_inline]] std::optional<TRefusal> AppendTyped(int field, std::string_view text)
    {
        return Typed<true>(Slot(field), text);
    }
    // A fixed-size value in the form its field's kind stores it, as made by
    // a program rather than read (a generator, a benchmark).
    [[nodiscard]] std::optional<TRefusal> AppendStored(int field, const TStored& stored)
    {
        const TSlot& s = Slot(field);
        if (!s.Kind->Fits(*s.Field, stored)) [[unlikely]]
            return OutOfRange(s, stored);
        Put(s, stored);
        return std::nullopt;
    }
    // What AppendText and AppendTyped would refuse, appending nothing.
    std::optional<TRefusal> CheckText(int field, QByteArrayView utf8, std::size_t chars) const
    {
        return Text<false>(Slot(field), utf8, chars);
    }
    std::optional<TRefusal> CheckTyped(int field, std::string_view text) const
    {
        return Typed<false>(Slot(field), text);
    }

    // The binary packet's bytes of a value of a field whose Code is C:
    // BinaryValue::Size(C) of them, or for a decimal `size` (1 to 16).
    template <TBinaryCode C>
    [[nodiscard, gnu::always_inline]] std::optional<TRefusal> AppendBinary(int field, const char* bytes,
                                                                           int size = 0)
    {
        return AppendBinary<C>(Slot(field), bytes, size);
    }
    template <TBinaryCode C>
    [[nodiscard, gnu::always_inline]] std::optional<TRefusal> AppendBinary(const TSlot& s, const char* bytes,
                                                                           int size = 0);

    // Ends the row; false when the store holds MaxRows rows already (the row is
    // then not counted, and the store fit only to be destroyed).
    [[nodiscard]] bool EndRow()
    {
        if (FStore.Count() >= FMaxRows) [[unlikely]]
            return false;
        FStore.EndRow();
        return true;
    }

private:
    const TSlot& Slot(int field) const { return FSlots[static_cast<std::size_t>(field)]; }
    template <typename T> static TFixedData<T>& Fixed(const TSlot& s) { return static_cast<TFixedData<T>&>(*s.Column); }
    static TDecimalData& Decimal(const TSlot& s) { return static_cast<TDecimalData&>(*s.Column); }

    std::size_t CharsIfLimited(int field, QByteArrayView utf8) const
    {
        return Slot(field).MaxChars == SIZE_MAX ? 0 : static_cast<std::size_t>(Utf8::CharCount(utf8));
    }

    template <bool Keep>
    [[gnu::always_inline]] std::optional<TRefusal> Text(const TSlot& s, QByteArrayView utf8, std::size_t chars) const
    {
        const auto bytes = static_cast<std::uint64_t>(utf8.size());
        const TTextFit fit = FitText(s.MaxChars, chars, bytes);
        if (fit != TTextFit::Fits) [[unlikely]]
            return fit == TTextFit::TooLong ? Refuse(s, TRefusalKind::TooLong, utf8) : TooManyBytes(s, bytes);
        if constexpr (Keep)
            static_cast<TTextData&>(*s.Column).Append(utf8.data(), static_cast<std::size_t>(bytes));
        return std::nullopt;
    }

    template <bool Keep>
    [[gnu::always_inline]] std::optional<TRefusal> Typed(const TSlot& s, std::string_view text) const
    {
        TStored stored;
        if (s.Kind->Parse(*s.Field, text, stored) != TFit::Fits) [[unlikely]]
            return Refuse(s, TRefusalKind::NotValid, QByteArrayView(text));
        if constexpr (Keep)
            Put(s, stored);
        return std::nullopt;
    }

    [[gnu::always_inline]] static void Put(const TSlot& s, const TStored& stored)
    {
        switch (s.Form) {
        case TStoredForm::Int32:
            if (HeldIn16Bits(s.Code))
                return Fixed<std::int16_t>(s).Append(static_cast<std::int16_t>(stored.Int));
            return Fixed<std::int32_t>(s).Append(static_cast<std::int32_t>(stored.Int));
        case TStoredForm::Int64:
            return Fixed<std::int64_t>(s).Append(static_cast<std::int64_t>(stored.Int));
        case TStoredForm::Int128:
            return Decimal(s).Append(stored.Int);
        case TStoredForm::Double:
            return Fixed<double>(s).Append(stored.Float);
        case TStoredForm::Text:
            break;
        }
    }

    [[gnu::cold, gnu::noinline]] std::optional<TRefusal> Refuse(const TSlot& s, TRefusalKind kind,
                                                                QByteArrayView value) const;
    [[gnu::cold, gnu::noinline]] std::optional<TRefusal> TooManyBytes(const TSlot& s, std::uint64_t bytes) const;
    [[gnu::cold, gnu::noinline]] std::optional<TRefusal> NoValue(const TSlot& s) const;
    [[gnu::cold, gnu::noinline]] std::optional<TRefusal> OutOfRange(const TSlot& s, const TStored& stored) const;

    TRecordStore& FStore;
    std::vector<TSlot> FSlots;
    std::int64_t FMaxRows;
};

template <TBinaryCode C>
inline std::optional<TRefusal> TRowAppender::AppendBinary(const TSlot& s, const char* bytes, int size)
{
    if constexpr (C == TBinaryCode::Int16) {
        static_assert(HeldIn16Bits(C));
        Fixed<std::int16_t>(s).Append(static_cast<std::int16_t>(BinaryValue::Int16(bytes)));
    } else if constexpr (C == TBinaryCode::UInt16) {
        Fixed<std::int32_t>(s).Append(BinaryValue::UInt16(bytes));
    } else if constexpr (C == TBinaryCode::Int32) {
        Fixed<std::int32_t>(s).Append(BinaryValue::Int32(bytes));
    } else if constexpr (C == TBinaryCode::Float) {
        double v;
        if (!BinaryValue::Float(bytes, v)) [[unlikely]]
            return NoValue(s);
        Fixed<double>(s).Append(v);
    } else if constexpr (C == TBinaryCode::Date || C == TBinaryCode::Time) {
        std::int32_t v;
        if (!(C == TBinaryCode::Date ? BinaryValue::Date(bytes, v) : BinaryValue::Time(bytes, v))) [[unlikely]]
            return NoValue(s);
        Fixed<std::int32_t>(s).Append(v);
    } else if constexpr (C == TBinaryCode::DateTime) {
        std::int64_t v;
        if (!BinaryValue::DateTime(bytes, v)) [[unlikely]]
            return NoValue(s);
        Fixed<std::int64_t>(s).Append(v);
    } else if constexpr (C == TBinaryCode::Decimal) {
        TStored stored;
        stored.Int = BinaryValue::Decimal(bytes, size);
        // Currency and BCD ranges differ.
        if (!(size <= 8 && s.Takes64) && !s.Kind->Fits(*s.Field, stored)) [[unlikely]]
            return OutOfRange(s, stored);
        if (s.Form == TStoredForm::Int64)
            Fixed<std::int64_t>(s).Append(static_cast<std::int64_t>(stored.Int));
        else
            Decimal(s).Append(stored.Int);
    } else {
        static_assert(C != TBinaryCode::None, "texts go through AppendText");
    }
    return std::nullopt;
}
