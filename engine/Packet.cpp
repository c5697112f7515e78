/*
 * Sends a dataset's saving and loading to the binary or the XML code. Writing goes by the format
 * the caller names; reading is given none and judges by the first bytes, so both XML forms come
 * back through one reader.
 */
#include "engine/Packet.h"

#include "core/Errors.h"
#include "engine/BinaryPacket.h"
#include "engine/XmlPacket.h"

#include <QIODevice>

void Packet::Write(const std::vector<TField>& fields, const TRecordStore& rows, TDataPacketFormat format,
                   QIODevice& device)
{
    switch (format) {
    case TDataPacketFormat::Binary:
        BinaryPacket::Write(fields, rows, device);
        return;
    case TDataPacketFormat::Xml:
        XmlPacket::Write(fields, rows, device, XmlPacket::TEncoding::Ascii);
        return;
    case TDataPacketFormat::XmlUtf8:
        XmlPacket::Write(fields, rows, device, XmlPacket::TEncoding::Utf8);
        return;
    }
    // Reached when an integer outside the enum was cast to it; nothing has been written by then.
    throw EDBClient(QStringLiteral("Unknown data packet format %1").arg(static_cast<int>(format)));
}

void Packet::Read(QIODevice& device, TPacketRows& rows)
{
    if (!device.isReadable())
        throw EPacketError(QStringLiteral("The data packet cannot be read: the device is not open for reading"));
    // Peeking leaves the bytes in the device, so the reader chosen below still starts at the
    // packet's first byte.
    const QByteArray head = device.peek(8);
    if (BinaryPacket::LooksLikeBinary(head))
        BinaryPacket::Read(device, rows);
    else if (XmlPacket::LooksLikeXml(head))
        XmlPacket::Read(device, rows);
    else if (head.isEmpty())
        throw EPacketError(QStringLiteral("The data packet is empty"));
    else
        throw EPacketError(QStringLiteral("This is not a data packet of a known form"));
}
