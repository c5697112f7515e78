/*
 * Turns typed text into field values, field values back into text, and checks values that are
 * already typed. Fit is the common gate: it settles nulls, ftUnknown fields and texts itself, and
 * sends other values through the field's TFieldKind, into its stored form and back. Fit reports a
 * refusal as a message in TFitted, and the callers raise it, ParseFieldText as EConvertError and
 * CheckFieldValue as EDatabaseError. FormatFieldValue does not refuse: what cannot be stored in
 * the field is written as plain RawText.
 */
#include "store/Field.h"

#include "core/Errors.h"
#include "store/FieldKind.h"

#include <charconv>

namespace {

QString NotValid(const QString& text, const TField& field)
{
    // One arg call fills all three places in a single pass, so a "%2" inside the user's text is
    // left as it is.
    return QStringLiteral("'%1' is not a valid %2 value for field '%3'")
        .arg(text, FieldKind(field.DataType).Name(), field.FieldName);
}

QString Latin1(const char* begin, const char* end)
{
    return QString::fromLatin1(begin, end - begin);
}

// The text of any value, whatever field it is meant for (messages name values
// that fit no field too).
QString RawText(const TValue& value)
{
    struct Visitor
    {
        // The text is copied into a QString before the visitor goes away, so nothing keeps a
        // pointer into the buffer.
        char Buffer[TFieldKind::MaxText];
        QString operator()(std::monostate) { return {}; }
        QString operator()(std::int32_t v) { return QString::number(v); }
        QString operator()(double v) { return Latin1(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, v).ptr); }
        QString operator()(const TDecimal& v) { return v.ToString(); }
        QString operator()(const QDate& v) { return v.isValid() ? Latin1(Buffer, Date(v)) : QString(); }
        QString operator()(const QTime& v)
        {
            return v.isValid() ? Latin1(Buffer, TimeText(Buffer, v.msecsSinceStartOfDay())) : QString();
        }
        QString operator()(const QDateTime& v)
        {
            if (!v.isValid())
                return {};
            // Date writes from the start of Buffer and returns the end, TimeText goes on from
            // there, and Latin1 takes the whole run.
            char* end = Date(v.date());
            *end++ = 'T';
            return Latin1(Buffer, TimeText(end, v.time().msecsSinceStartOfDay()));
        }
        QString operator()(const QString& v) { return v; }
        char* Date(const QDate& d) { return DateText(Buffer, d.year(), d.month(), d.day()); }
    };
    return std::visit(Visitor{}, value);
}

bool HasUnpairedSurrogate(const QString& s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !s[i + 1].isLowSurrogate())
                return true;
            // Steps over the low half just matched; the next turn would otherwise take it for a
            // lone one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// A value made to fit the field, or the reason it does not.
struct TFitted
{
    TValue Value;
    // Empty when the value fits; Value counts only then.
    QString Error;
};

// `shown` is the text the value came from, for messages; when empty the
// value's own text is used.
TFitted Fit(const TField& field, const TValue& value, const QString& shown = {})
{
    if (IsNull(value))
        return {value, {}};
    if (field.DataType == ftUnknown)
        return {{}, QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName)};
    const TFieldKind& kind = FieldKind(field.DataType);
    const auto wrongKind = [&] {
        return TFitted{{},
                       QStringLiteral("Field '%1' cannot hold this kind of value (%2 expected)")
                           .arg(field.FieldName, kind.Name())};
    };
    if (kind.IsText()) {
        const auto* v = std::get_if<QString>(&value);
        if (!v)
            return wrongKind();
        // Stored as UTF-8: a lone surrogate would not survive.
        if (HasUnpairedSurrogate(*v))
            return {{},
                    QStringLiteral("Field '%1' cannot hold text with an unpaired surrogate")
                        .arg(field.FieldName)};
        // The limit is inclusive: with Size 10, ten characters pass and eleven do not. The Size of
        // a memo is not compared.
        if (!field.IsMemo() && CharCount(*v) > field.Size)
            return {{},
                    QStringLiteral("'%1' is too long for field '%2' (at most %3 characters)")
                        .arg(*v, field.FieldName, QString::number(field.Size))};
        return {value, {}};
    }
    TStored stored;
    switch (kind.Store(field, value, stored)) {
    case TFit::WrongKind:
        return wrongKind();
    case TFit::NotValid:
        return {{}, NotValid(shown.isEmpty() ? RawText(value) : shown, field)};
    case TFit::Fits:
        break;
    }
    // Gives back the value as read from its stored form, not the one passed in: 1.5 for a field of
    // scale 4 becomes 15000 at scale 4.
    return {kind.Value(field, stored), {}};
}

} // namespace

TValue ParseFieldText(const TField& field, const QString& text)
{
    // Empty text means null for string fields too, so an empty string cannot come out of this
    // function.
    if (text.isEmpty())
        return std::monostate{};
    const TFieldKind& kind = FieldKind(field.DataType);
    if (kind.IsText()) {
        TFitted fitted = Fit(field, text, text);
        if (!fitted.Error.isEmpty())
            throw EConvertError(fitted.Error);
        return std::move(fitted.Value);
    }
    TStored stored;
    if (kind.Parse(field, text, stored) != TFit::Fits)
        throw EConvertError(NotValid(text, field));
    return kind.Value(field, stored);
}

QString FormatFieldValue(const TField& field, const TValue& value)
{
    const TFieldKind& kind = FieldKind(field.DataType);
    TStored stored;
    // The order matters: nulls and texts have no fixed-size stored form, so Store is asked last
    // and only for the rest.
    if (IsNull(value) || kind.IsText() || kind.Store(field, value, stored) != TFit::Fits)
        return RawText(value);
    char text[TFieldKind::MaxText];
    return Latin1(text, kind.Text(field, stored, text));
}

TValue CheckFieldValue(const TField& field, const TValue& value)
{
    TFitted fitted = Fit(field, value);
    if (!fitted.Error.isEmpty())
        throw EDatabaseError(fitted.Error);
    // A member of a local is not moved by a plain return, so the move is spelled out to spare a
    // copy.
    return std::move(fitted.Value);
}
