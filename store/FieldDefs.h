#pragma once

#include "core/FieldType.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class TFieldDefs;

// The size rule of a type: 0 always passes; string lengths 0 and above; memo
// sizes anything; BCD scales up to 32 and FMTBCD up to 64 (negatives pass here
// and are refused when the dataset is created); fixed-size types 0 only.
bool IsFieldSizeAccepted(TFieldType type, int size);

// The key under which two names are the same without regard to case
// (QString::compare with Qt::CaseInsensitive agrees).
QString FieldNameKey(const QString& name);

// The requested shape of one field.
class TFieldDef
{
public:
    const QString& Name() const { return FName; }
    // Raises EComponentError "A component named %s already exists" when another
    // definition of the same list has the name without regard to case (empty
    // names are never compared); the old name then stays.
    void SetName(const QString& name);

    TFieldType DataType() const { return FDataType; }
    // Never fails: resets Precision to 0 and Size to the type's default
    // (20 for string and fixed-char, 4 for BCD, 0 otherwise).
    void SetDataType(TFieldType type);

    int Size() const { return FSize; }
    // Stores the size, then checks it against the type's rule; a rejected size
    // raises EDatabaseError "Invalid field size" and stays stored.
    void SetSize(int size);

    int Precision() const { return FPrecision; }
    void SetPrecision(int precision) { FPrecision = precision; }

    // Set on string definitions that hold fixed-length text (fixed-char read back).
    bool FixedChar() const { return FFixedChar; }
    void SetFixedChar(bool fixed) { FFixedChar = fixed; }

private:
    friend class TFieldDefs;
    explicit TFieldDef(TFieldDefs* owner, QString name) : FOwner(owner), FName(std::move(name)) {}

    TFieldDefs* FOwner;
    QString FName;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    int FPrecision = 0;
    bool FFixedChar = false;
};

// The ordered list of field definitions of a dataset.
class TFieldDefs
{
public:
    TFieldDefs() = default;
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    // Appends a definition with a generated unique name ("Field1", ...),
    // type ftUnknown, size 0.
    TFieldDef& AddFieldDef();
    int Count() const { return static_cast<int>(FItems.size()); }
    TFieldDef& operator[](int index) { return *FItems.at(static_cast<std::size_t>(index)); }
    const TFieldDef& operator[](int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    void Delete(int index);
    void Clear()
    {
        FItems.clear();
        FNameCounts.clear();
        FGenerated = 0;
    }
    // Position of the definition with this name without regard to case; -1 if none.
    int IndexOf(const QString& name) const;

private:
    friend class TFieldDef;
    // True when a definition other than `self` has the name (never for empty names).
    bool NameTaken(const QString& name, const TFieldDef* self) const;
    void NameAdded(const QString& name);
    void NameRemoved(const QString& name);

    std::vector<std::unique_ptr<TFieldDef>> FItems;
    // Non-empty names by FieldNameKey, so renaming and adding stay cheap on long lists.
    QHash<QString, int> FNameCounts;
    // Every "FieldN" with N <= FGenerated is taken.
    int FGenerated = 0;
};
