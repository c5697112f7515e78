/*
 * Keeps the ordered field definitions of a dataset and holds their non-empty names unique without
 * regard to case. FNameCounts, keyed by FieldNameKey, answers NameTaken without a walk over the
 * list, so a name that comes or goes has to be reported through NameAdded or NameRemoved.
 * FGenerated remembers how far the "FieldN" names are used up, which lets AddFieldDef start its
 * search there. Sizes are checked by the rules of the type's TFieldKind.
 */
#include "store/FieldDefs.h"

#include "core/Errors.h"
#include "core/SysUtils.h"
#include "store/FieldKind.h"

QString FieldNameKey(const QString& name)
{
    // Simple case folding code point by code point, as the case-insensitive
    // string comparison does it.
    const qsizetype n = name.size();
    const auto* in = reinterpret_cast<const char16_t*>(name.constData());
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = in[i] < 0x80;
    if (ascii) {
        QString key(n, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(key.data());
        // Fills each slot the uninitialized string left open; adding 32 turns 'A' (65) into 'a'
        // (97).
        for (qsizetype i = 0; i < n; ++i)
            out[i] = in[i] >= u'A' && in[i] <= u'Z' ? char16_t(in[i] + 32) : in[i];
        return key;
    }
    QString key;
    key.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < n && name[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, name[i + 1]));
            key.append(QChar(QChar::highSurrogate(folded)));
            key.append(QChar(QChar::lowSurrogate(folded)));
            ++i;
        } else {
            key.append(c.toCaseFolded());
        }
    }
    return key;
}

namespace {

bool IsGeneratedKey(const QString& key)
{
    // Keys are already folded, so this also catches "FIELD7". A name such as "fieldname" matches
    // too, which costs no more than a longer search later.
    return key.startsWith(QLatin1String("field"));
}

} // namespace

void TFieldDef::SetName(const QString& name)
{
    if (name == FName)
        return;
    // Checked before anything changes. Passing this definition leaves its own entry out of the
    // count, so "id" may become "ID".
    if (FOwner->NameTaken(name, this))
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(MessageValue(name)));
    FOwner->NameRemoved(FName);
    FName = name;
    FOwner->NameAdded(FName);
}

void TFieldDef::SetDataType(TFieldType type)
{
    FDataType = type;
    FPrecision = 0;
    FFixedChar = false;
    // The default replaces any size set earlier, so callers set the type first and the size after
    // it.
    FSize = FieldKind(type).DefaultSize();
}

bool IsFieldSizeAccepted(TFieldType type, int size)
{
    // Settled before the kind is asked, because kinds of fixed size refuse every size in
    // SizeAccepted.
    if (size == 0)
        return true;
    const TFieldKind* kind = FindFieldKind(type);
    return kind && kind->SizeAccepted(size);
}

void TFieldDef::SetSize(int size)
{
    FSize = size;
    if (!IsFieldSizeAccepted(FDataType, size))
        throw EDatabaseError(QStringLiteral("Invalid field size"));
}

TFieldDef& TFieldDefs::AddFieldDef()
{
    int n = FGenerated + 1;
    QString name = QStringLiteral("Field%1").arg(n);
    while (NameTaken(name, nullptr))
        name = QStringLiteral("Field%1").arg(++n);
    FItems.push_back(std::unique_ptr<TFieldDef>(new TFieldDef(this, name)));
    NameAdded(name);
    // The loop passed over taken names only, so all up to n are now in use. With FGenerated 2 and
    // "field3" taken by hand, the new name is Field4 and FGenerated becomes 4.
    FGenerated = n;
    return *FItems.back();
}

void TFieldDefs::Delete(int index)
{
    const auto at = static_cast<std::size_t>(index);
    // The name lives in the item, so it is given back before the erase. An index out of range
    // makes at() throw before any change.
    NameRemoved(FItems.at(at)->Name());
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(at));
}

int TFieldDefs::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameFieldName(FItems[i]->Name(), name))
            return static_cast<int>(i);
    return -1;
}

bool TFieldDefs::NameTaken(const QString& name, const TFieldDef* self) const
{
    if (name.isEmpty())
        return false;
    const QString key = FieldNameKey(name);
    int count = FNameCounts.value(key);
    // The definition's own entry is in the count as well and must not clash with itself.
    if (self && !self->Name().isEmpty() && FieldNameKey(self->Name()) == key)
        --count;
    return count > 0;
}

void TFieldDefs::NameAdded(const QString& name)
{
    if (!name.isEmpty())
        ++FNameCounts[FieldNameKey(name)];
}

void TFieldDefs::NameRemoved(const QString& name)
{
    if (name.isEmpty())
        return;
    const QString key = FieldNameKey(name);
    const auto it = FNameCounts.find(key);
    if (it != FNameCounts.end() && --it.value() == 0)
        FNameCounts.erase(it);
    // A generated name may have come free: look for free ones from the start again.
    if (IsGeneratedKey(key))
        FGenerated = 0;
}
