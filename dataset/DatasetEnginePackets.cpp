/*
 * Checks the dataset's state, then picks the packet writer or reader. Writing needs an open
 * dataset with no pending row; the format then selects the binary writer or the XML writer with
 * one of two encodings. Reading closes the dataset, lets the first bytes choose the reader, and
 * ends on the first row, or closed if anything throws.
 */
#include "core/Errors.h"
#include "dataset/BinaryPacket.h"
#include "dataset/ClientDataSet.h"
#include "dataset/DatasetEngine.h"
#include "dataset/PacketValues.h"
#include "dataset/XmlPacket.h"

#include <QIODevice>

void DatasetEngine::WritePacket(const TClientDataSet& dataSet, TDataPacketFormat format, QIODevice& device)
{
    if (!dataSet.Active())
        throw EDatabaseError(PacketValues::Prefixed(
            dataSet, QStringLiteral("Cannot perform this operation on a closed dataset")));
    // Cells of a pending row are not posted values: the caller completes it first.
    if (dataSet.State() != TDataSetState::dsBrowse)
        throw EDatabaseError(PacketValues::Prefixed(dataSet, QStringLiteral("Dataset not in browse mode")));
    switch (format) {
    case TDataPacketFormat::Binary:
        BinaryPacket::Write(dataSet, device);
        return;
    case TDataPacketFormat::Xml:
        XmlPacket::Write(dataSet, device, XmlPacket::TEncoding::Ascii);
        return;
    case TDataPacketFormat::XmlUtf8:
        XmlPacket::Write(dataSet, device, XmlPacket::TEncoding::Utf8);
        return;
    }
    // Reached only by a value outside the three enumerators, such as a cast integer.
    throw EDBClient(QStringLiteral("Unknown data packet format %1").arg(static_cast<int>(format)));
}

void DatasetEngine::ReadPacket(QIODevice& device, TClientDataSet& dataSet)
{
    dataSet.Close();
    try {
        if (!device.isReadable())
            throw EPacketError(
                QStringLiteral("The data packet cannot be read: the device is not open for reading"));
        // Peeking leaves the bytes in the device, so the chosen reader still starts at the
        // packet's first byte.
        const QByteArray head = device.peek(8);
        if (BinaryPacket::LooksLikeBinary(head))
            BinaryPacket::Read(device, dataSet);
        else if (XmlPacket::LooksLikeXml(head))
            XmlPacket::Read(device, dataSet);
        else if (head.isEmpty())
            throw EPacketError(QStringLiteral("The data packet is empty"));
        else
            throw EPacketError(QStringLiteral("This is not a data packet of a known form"));
    } catch (...) {
        // A reader can throw after opening the dataset; closing again drops what it loaded.
        dataSet.Close();
        throw;
    }
    dataSet.First();
}
