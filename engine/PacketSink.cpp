/*
 * Collects packet bytes in one buffer and keeps a CRC-32 that catches up only when it is asked for
 * or the buffer is emptied. Nothing is written on destruction, so the owner must call Flush at the
 * end.
 */
#include "engine/PacketSink.h"

#include "core/Errors.h"

#include <QIODevice>
#include <libdeflate.h>

namespace {

constexpr std::size_t SinkCapacity = 256 * 1024;

} // namespace

std::uint32_t PacketCrc32(std::uint32_t crc, const void* data, std::size_t size)
{
    return ::libdeflate_crc32(crc, data, size);
}

TPacketSink::TPacketSink(QIODevice& device) : FDevice(device), FBuffer(SinkCapacity), FCapacity(SinkCapacity)
{
}

std::uint32_t TPacketSink::Checksum()
{
    SumUpTo(FSize);
    return FCrc;
}

void TPacketSink::SumUpTo(std::size_t end)
{
    FCrc = PacketCrc32(FCrc, FBuffer.data() + FSummed, end - FSummed);
    FSummed = end;
}

void TPacketSink::Drain()
{
    // The sum must take these bytes now, as the buffer is then refilled from its start.
    SumUpTo(FSize);
    WriteOut(FBuffer.data(), FSize);
    FSize = 0;
    FSummed = 0;
}

void TPacketSink::PutLarge(const char* data, std::size_t size)
{
    Drain();
    if (size < FCapacity) {
        std::memcpy(FBuffer.data(), data, size);
        FSize = size;
        return;
    }
    // These bytes bypass the buffer, so they are summed here, after Drain has summed those before
    // them.
    FCrc = PacketCrc32(FCrc, data, size);
    WriteOut(data, size);
}

void TPacketSink::WriteOut(const char* data, std::size_t size)
{
    while (size > 0) {
        const qint64 written = FDevice.write(data, static_cast<qint64>(size));
        // A partial write goes on with the rest; zero counts as failure, or the loop might never
        // end.
        if (written <= 0) {
            const QString reason = FDevice.errorString();
            throw EWriteError(
                QStringLiteral("Cannot write the data packet: %1")
                    .arg(reason.isEmpty() ? QStringLiteral("the device took no more bytes") : reason));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}
