#include "cli/ConsoleDevice.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr std::size_t BufferSize = 1 << 16;
}

TFdOutBuf::TFdOutBuf(int fd) : FFd(fd), FBuffer(BufferSize)
{
    setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
}

TFdOutBuf::~TFdOutBuf()
{
    sync();
}

bool TFdOutBuf::WriteOut(const char* data, std::size_t size)
{
    while (size > 0 && FError == 0) {
        const ssize_t written = ::write(FFd, data, size);
        if (written < 0) {
            if (errno != EINTR)
                FError = errno;
            continue;
        }
        data += written;
        size -= std::size_t(written);
    }
    return FError == 0;
}

int TFdOutBuf::sync()
{
    const bool ok = WriteOut(pbase(), std::size_t(pptr() - pbase()));
    setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
    return ok ? 0 : -1;
}

TFdOutBuf::int_type TFdOutBuf::overflow(int_type c)
{
    if (sync() != 0)
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize TFdOutBuf::xsputn(const char* data, std::streamsize size)
{
    if (size <= epptr() - pptr()) {
        std::memcpy(pptr(), data, std::size_t(size));
        pbump(int(size));
        return size;
    }
    if (sync() != 0 || !WriteOut(data, std::size_t(size)))
        return 0;
    return size;
}

QString OutputError(const std::ostream& stream)
{
    if (const auto* buffer = dynamic_cast<const TFdOutBuf*>(stream.rdbuf()); buffer && buffer->Error() != 0)
        return QString::fromLocal8Bit(std::strerror(buffer->Error()));
    return QStringLiteral("the output cannot be written");
}

TConsoleDevice::TConsoleDevice(std::ostream& stream) : FStream(stream)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TConsoleDevice::writeData(const char* data, qint64 size)
{
    if (FStream.write(data, std::streamsize(size)))
        return size;
    setErrorString(OutputError(FStream));
    return -1;
}

TConsoleInput::TConsoleInput(std::istream& stream) : FStream(stream)
{
    // Buffered: the packet readers peek at the first bytes.
    open(QIODevice::ReadOnly);
}

qint64 TConsoleInput::readData(char* data, qint64 size)
{
    FStream.read(data, std::streamsize(size));
    const qint64 got = FStream.gcount();
    if (got == 0 && FStream.bad()) {
        setErrorString(QStringLiteral("standard input cannot be read"));
        return -1;
    }
    return got;
}
