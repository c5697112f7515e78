#pragma once

#include "core/FieldType.h"

#include <QString>

// Turns a schema type name into a field type by substring search over name tables.
class TFieldConversion
{
public:
    TFieldConversion() = default;
    virtual ~TFieldConversion() = default;

    void SetTypeName(const QString& name);
    TFieldType FieldType() const { return FFieldType; }

protected:
    virtual void Convert(const QString& upperName);
    void MatchNumericType(const QString& s);
    void MatchStringType(const QString& s);
    void MatchDateType(const QString& s);

private:
    void Recognize();

    QString FTypeName;
    TFieldType FFieldType = ftUnknown;
};

// Adds the date and time names.
class TExtendedFieldConversion : public TFieldConversion
{
protected:
    void Convert(const QString& upperName) override;
};
