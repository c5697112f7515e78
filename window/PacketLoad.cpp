#include "window/PacketLoad.h"

#include "core/Errors.h"
#include "engine/Packet.h"
#include "engine/PacketRows.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

// What the reading thread and the window share: the thread writes the result
// before it finishes, and the window reads it only after Finished().
struct PacketLoad::Shared
{
    QString fileName;
    QString datasetName;
    std::atomic<qint64> read{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancel{false};
    std::unique_ptr<TPacketRows> rows;
    QString error;
};

namespace {

// The file as the reader sees it, counting what it reads and failing the next
// read once cancelled (the reader then stops with a damaged-packet error that
// nobody shows).
class CountingFile final : public QFile
{
public:
    CountingFile(const QString& name, std::atomic<qint64>& read, const std::atomic<bool>& cancel)
        : QFile(name), m_read(read), m_cancel(cancel)
    {
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_cancel.load(std::memory_order_relaxed)) {
            setErrorString(QStringLiteral("Cancelled"));
            return -1;
        }
        const qint64 got = QFile::readData(data, maxSize);
        if (got > 0)
            m_read.fetch_add(got, std::memory_order_relaxed);
        return got;
    }

private:
    std::atomic<qint64>& m_read;
    const std::atomic<bool>& m_cancel;
};


} // namespace

PacketLoad::PacketLoad(QString fileName, QString datasetName, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->fileName = std::move(fileName);
    m_shared->datasetName = std::move(datasetName);
}

PacketLoad::~PacketLoad()
{
    if (m_thread) {
        Cancel();
        m_thread->wait();
        delete m_thread;
    }
}

void PacketLoad::Start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([shared = m_shared] {
        try {
            auto rows = std::make_unique<TPacketRows>(shared->datasetName);
            CountingFile file(shared->fileName, shared->read, shared->cancel);
            // Packets live in regular files: a pipe would block, a device never end.
            if (!QFileInfo(shared->fileName).isFile() || !file.open(QIODevice::ReadOnly))
                throw EFOpenError(QStringLiteral("Cannot open file %1").arg(shared->fileName));
            shared->total = file.size();
            Packet::Read(file, *rows);
            shared->rows = std::move(rows);
        } catch (const Exception& e) {
            shared->error = e.Message();
        } catch (const std::bad_alloc&) {
            shared->error = QStringLiteral("Not enough memory to open the file");
        } catch (const std::exception& e) {
            shared->error = QString::fromLocal8Bit(e.what());
        }
    });
    connect(m_thread, &QThread::finished, this, &PacketLoad::Finished);
    m_thread->start();
}

void PacketLoad::Cancel()
{
    m_shared->cancel = true;
}

bool PacketLoad::Running() const
{
    return m_thread && !m_thread->isFinished();
}

qint64 PacketLoad::BytesRead() const
{
    return m_shared->read;
}

qint64 PacketLoad::BytesTotal() const
{
    return m_shared->total;
}

std::unique_ptr<TPacketRows> PacketLoad::TakeRows()
{
    if (Running() || m_shared->cancel)
        return nullptr;
    return std::move(m_shared->rows);
}

const QString& PacketLoad::Error() const
{
    return m_shared->error;
}

bool PacketLoad::Cancelled() const
{
    return m_shared->cancel;
}
