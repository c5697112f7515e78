#pragma once

#include "dataset/Field.h"
#include "dataset/Value.h"

#include <cstdint>
#include <memory>
#include <vector>

class TColumn;

// The posted rows of an open dataset, column by column: one typed vector per
// field plus a null bitmap, strings as UTF-8 in a per-column byte pool. Values
// given to it must already fit their fields (CheckFieldValue).
class TRecordStore
{
public:
    explicit TRecordStore(const std::vector<TField>& fields);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    int Count() const { return FCount; }
    int FieldCount() const { return static_cast<int>(FColumns.size()); }

    TValue Get(int row, int field) const;
    std::vector<TValue> Row(int row) const;

    // `values` has one value per field. Row == Count() appends.
    void Insert(int row, const std::vector<TValue>& values);
    void Update(int row, const std::vector<TValue>& values);
    void Remove(int row);

private:
    std::vector<std::unique_ptr<TColumn>> FColumns;
    int FCount = 0;
};
