#pragma once

#include "engine/PacketFormat.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// What the program knows of a file before it reads it: which packet form it
// holds, judged by its first bytes as the packet reader judges them.
namespace PacketFiles {

// None when the bytes begin no packet. An XML packet whose declaration names
// US-ASCII is the ASCII form; any other XML packet is saved back as UTF-8.
std::optional<TDataPacketFormat> FormOf(QByteArrayView head);
// None as well for a file that cannot be read.
std::optional<TDataPacketFormat> FormOf(const QString& fileName);

// The file-browser filters of the three forms, in TDataPacketFormat order.
QStringList NameFilters();
// The extension a name given without one gets.
QString DefaultSuffix(TDataPacketFormat form);

} // namespace PacketFiles
