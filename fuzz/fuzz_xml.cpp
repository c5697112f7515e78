// The XML packet reader on US-ASCII documents (characters as references).

#include "PacketTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return Fuzz::LoadPacket(
        Fuzz::WithDeclaration(Fuzz::Bytes(data, size), "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"),
        true);
}
