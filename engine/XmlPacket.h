#pragma once

#include <QByteArrayView>

#include "store/Field.h"

#include <vector>

class QIODevice;
class TPacketRows;
class TRecordStore;

// The XML data packet; its form is documented in docs/packet-xml.md and
// checked by docs/packet.xsd.
namespace XmlPacket {

inline constexpr int Version = 1;

enum class TEncoding
{
    Ascii,
    Utf8
};

// True when the bytes begin like an XML document (after an optional UTF-8 byte
// order mark).
bool LooksLikeXml(QByteArrayView head);

// Writes the fields and every row of the store to the device. Ascii writes
// every character outside ASCII as a character reference. A name or value
// holding a character XML 1.0 cannot carry raises EDBClient naming it.
void Write(const std::vector<TField>& fields, const TRecordStore& rows, QIODevice& device, TEncoding encoding);

// Reads a packet into `rows`. Raises EPacketError
// for anything that is not a sound packet of this version, and for any
// document type declaration or entity reference.
void Read(QIODevice& device, TPacketRows& rows);

} // namespace XmlPacket
