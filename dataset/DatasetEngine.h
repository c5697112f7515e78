#pragma once

#include "dataset/Field.h"
#include "dataset/PacketFormat.h"

#include <vector>

class QIODevice;
class TClientDataSet;
class TFieldDefs;

// The storage engine behind TClientDataSet: builds a dataset's fields from its
// definitions and produces and reads the saved data packets.
class DatasetEngine
{
public:
    // Validates the definitions and returns the fields to create, in order.
    // Refusals raise EDBClient naming the field and the reason: an unknown
    // type, a string length below 1, a negative memo size, a BCD scale below 0
    // or above the precision, duplicate names. An empty name raises
    // EDatabaseError "<datasetName>: Field name missing".
    static std::vector<TField> BuildFields(const TFieldDefs& defs, const QString& datasetName);
    // The same checks for fields given directly (a packet's): returns them
    // normalised (fixed-char as fixed-length string, precision, sizes, Index).
    static std::vector<TField> CheckFields(const std::vector<TField>& fields, const QString& datasetName);

    // Writes one packet of the whole open dataset (structure and every posted
    // row) to the device. Deterministic: the same dataset gives the same bytes.
    static void WritePacket(const TClientDataSet& dataSet, TDataPacketFormat format, QIODevice& device);

    // Reads a packet of any of the three forms (recognised by its first bytes)
    // into the dataset, which is closed first and left open on the first row.
    // A damaged or hostile packet raises EPacketError; the dataset stays closed.
    static void ReadPacket(QIODevice& device, TClientDataSet& dataSet);
};
