#include "engine/PacketSink.h"

#include "core/Errors.h"

#include <QIODevice>
#include <array>

namespace {

// Slicing by eight: eight bytes a step, from eight derived tables.
using TCrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr TCrcTables MakeCrcTables()
{
    TCrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t s = 1; s < 8; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr TCrcTables CrcTables = MakeCrcTables();

constexpr std::size_t SinkCapacity = 256 * 1024;

} // namespace

std::uint32_t PacketCrc32(std::uint32_t crc, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    const auto& t = CrcTables;
    std::uint32_t c = ~crc;
    while (size >= 8) {
        const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                      std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
        const std::uint32_t hi = std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16 |
                                 std::uint32_t(p[7]) << 24;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0)
        c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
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
    FCrc = PacketCrc32(FCrc, data, size);
    WriteOut(data, size);
}

void TPacketSink::WriteOut(const char* data, std::size_t size)
{
    while (size > 0) {
        const qint64 written = FDevice.write(data, static_cast<qint64>(size));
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
