#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;
class TPacketRows;

// Reads one packet file into new rows on a thread of its own, so the window
// stays responsive; the rows are handed over only once the whole packet has
// been read and checked. Finished() comes on the thread that started it.
class PacketLoad : public QObject
{
    Q_OBJECT
public:
    // `datasetName` words the readers' refusals as the dataset words them.
    PacketLoad(QString fileName, QString datasetName, QObject* parent = nullptr);
    // Cancels and waits for the reading thread.
    ~PacketLoad() override;

    void Start();
    // The reader gives up at its next read; Finished() follows with Cancelled().
    void Cancel();
    bool Running() const;

    // Read so far and in all; safe to ask while the thread reads.
    qint64 BytesRead() const;
    qint64 BytesTotal() const;

    // Once finished: the whole packet (null on failure or cancel), or why not.
    std::unique_ptr<TPacketRows> TakeRows();
    const QString& Error() const;
    bool Cancelled() const;

signals:
    void Finished();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
};
