#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "store/Field.h"

#include <vector>

class QIODevice;
class TPacketRows;
class TRecordStore;

// The binary data packet; its layout is documented in docs/packet-binary.md.
namespace BinaryPacket {

// The eight bytes every binary packet starts with. The high-bit first byte,
// CR LF, the 0x1A and the lone LF are there so that a file sent through a
// 7-bit or text-mode channel no longer matches.
inline constexpr char Signature[8] = {char(0x8F), 'S', 'D', 'P', '\r', '\n', char(0x1A), '\n'};
inline constexpr quint16 Version = 1;

// True when the bytes begin like a binary packet (its first four bytes, so that
// a signature damaged further on is reported as such, not as an unknown form).
bool LooksLikeBinary(QByteArrayView head);

// Writes the fields and every row of the store to the device.
void Write(const std::vector<TField>& fields, const TRecordStore& rows, QIODevice& device);

// Reads a packet from the device into `rows`. Raises EPacketError for anything
// that is not a sound packet of this version.
void Read(QIODevice& device, TPacketRows& rows);

} // namespace BinaryPacket
