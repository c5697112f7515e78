/*
 * Hands each written block straight to the wrapped stream and turns that stream's failed state
 * into a device error.
 */
#include "cli/ConsoleDevice.h"

TConsoleDevice::TConsoleDevice(std::ostream& stream) : FStream(stream)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TConsoleDevice::writeData(const char* data, qint64 size)
{
    FStream.write(data, std::streamsize(size));
    if (!FStream) {
        setErrorString(QStringLiteral("the output cannot be written"));
        return -1;
    }
    return size;
}
