#pragma once

#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <vector>

class QIODevice;

// CRC-32 as in zlib and PNG (reflected polynomial 0xEDB88320, initial value
// and final xor 0xFFFFFFFF), computed by libdeflate. Pass the previous result to
// continue a sum; start with 0.
std::uint32_t PacketCrc32(std::uint32_t crc, const void* data, std::size_t size);

// Gathers packet bytes and hands them to the device in large pieces. Every
// device write is checked: a failed or short one raises EWriteError with the
// device's reason, so a full disk is never mistaken for a finished packet.
class TPacketSink
{
public:
    explicit TPacketSink(QIODevice& device);
    TPacketSink(const TPacketSink&) = delete;
    TPacketSink& operator=(const TPacketSink&) = delete;

    void Put(const char* data, std::size_t size)
    {
        if (size <= FCapacity - FSize) {
            std::memcpy(FBuffer.data() + FSize, data, size);
            FSize += size;
        } else {
            PutLarge(data, size);
        }
    }
    void Put(char c)
    {
        if (FSize == FCapacity)
            Drain();
        FBuffer[FSize++] = c;
    }
    // Room for at least n bytes at Tail(); Advance(n) after filling them.
    char* Reserve(std::size_t n)
    {
        if (n > FCapacity - FSize)
            Drain();
        return FBuffer.data() + FSize;
    }
    void Advance(std::size_t n) { FSize += n; }
    // The most Reserve may be asked for.
    static constexpr std::size_t MaxReserve = 64 * 1024;

    // CRC-32 of every byte put so far.
    std::uint32_t Checksum();
    // Writes out what is still buffered.
    void Flush() { Drain(); }

private:
    void PutLarge(const char* data, std::size_t size);
    void Drain();
    void WriteOut(const char* data, std::size_t size);
    void SumUpTo(std::size_t end);

    QIODevice& FDevice;
    std::vector<char> FBuffer;
    std::size_t FCapacity;
    std::size_t FSize = 0;
    std::size_t FSummed = 0; // buffered bytes already in FCrc
    std::uint32_t FCrc = 0;
};
