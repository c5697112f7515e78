#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;
class TClientDataSet;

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

// Writes the whole open dataset (browse state) to the device.
void Write(const TClientDataSet& dataSet, QIODevice& device);

// Reads a packet from the device into the closed dataset and opens it. Raises
// EPacketError for anything that is not a sound packet of this version (the
// dataset may then hold part of it: the caller closes it).
void Read(QIODevice& device, TClientDataSet& dataSet);

} // namespace BinaryPacket
