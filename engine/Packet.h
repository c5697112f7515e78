#pragma once

#include "engine/PacketFormat.h"
#include "store/Field.h"

#include <vector>

class QIODevice;
class TPacketRows;
class TRecordStore;

// The saved data packets: the one way in to the three forms.
namespace Packet {

// Writes one packet of the fields and every row of the store to the device.
// Deterministic: the same fields and rows give the same bytes.
void Write(const std::vector<TField>& fields, const TRecordStore& rows, TDataPacketFormat format,
           QIODevice& device);

// Reads a packet of any of the three forms (recognised by its first bytes)
// into `rows`. A damaged or hostile packet raises EPacketError; what `rows`
// then holds is fit only to be dropped.
void Read(QIODevice& device, TPacketRows& rows);

} // namespace Packet
