#pragma once

#include <QIODevice>
#include <QString>

#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

// Standard output as a stream buffer that keeps why a write failed (a full
// disk, a closed pipe), so that the command can say it and exit 1.
class TFdOutBuf final : public std::streambuf
{
public:
    explicit TFdOutBuf(int fd);
    ~TFdOutBuf() override;
    // The errno of the first failed write; 0 while none failed.
    int Error() const { return FError; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool WriteOut(const char* data, std::size_t size);

    int FFd;
    int FError = 0;
    std::vector<char> FBuffer;
};

// Why writing to the stream failed, as the system says it when it can.
QString OutputError(const std::ostream& stream);

// A console stream as the write-only, sequential device the formats and the
// packet writers write to. A write the stream refuses fails (returns -1), so
// a full disk or a closed pipe comes back to the writer.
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

// Standard input (or a test's stream) as a read-only, sequential device.
class TConsoleInput final : public QIODevice
{
public:
    explicit TConsoleInput(std::istream& stream);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::istream& FStream;
};
