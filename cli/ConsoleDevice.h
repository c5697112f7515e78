#pragma once

#include <QIODevice>

#include <ostream>

// A console stream as the write-only, sequential device the formats write to.
// A write the stream refuses fails (returns -1), so a full disk or a closed
// pipe comes back to the writer.
class TConsoleDevice final : public QIODevice
{
public:
    explicit TConsoleDevice(std::ostream& stream);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::ostream& FStream;
};
