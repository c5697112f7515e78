// The binary packet reader. Inputs get the signature when they lack it and
// always the right checksum, so no run is spent on those two first checks.

#include "PacketTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray packet = Fuzz::Bytes(data, size);
    if (!packet.startsWith(QByteArrayView(Fuzz::BinarySignature, Fuzz::BinarySignatureSize)))
        packet.prepend(Fuzz::BinarySignature, Fuzz::BinarySignatureSize);
    Fuzz::FixBinaryChecksum(packet);
    return Fuzz::LoadPacket(packet);
}
