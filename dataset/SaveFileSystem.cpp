#include "dataset/SaveFileSystem.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool TSaveFileSystem::Open(QSaveFile& file, QString& why)
{
    // The packet writer hands over large pieces already; a buffer in the file
    // would only defer a failed write to the flush, whose error loses the reason.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    why = file.errorString();
    return false;
}

qint64 TSaveFileSystem::Write(QSaveFile& file, const char* data, qint64 size, QString& why)
{
    const qint64 written = file.write(data, size);
    if (written < 0)
        why = file.errorString();
    return written;
}

bool TSaveFileSystem::Flush(QSaveFile& file, QString& why)
{
    if (file.flush() && file.error() == QFileDevice::NoError)
        return true;
    why = file.errorString();
    return false;
}

bool TSaveFileSystem::Sync(QSaveFile& file, QString& why)
{
    if (::fsync(file.handle()) == 0)
        return true;
    why = qt_error_string(errno);
    return false;
}

bool TSaveFileSystem::Close(QSaveFile& file, QString& why)
{
    // A file system reports a failed close (NFS, FUSE: the data did not reach
    // the server) from its flush, which runs on every descriptor closed: a
    // duplicate's close tells now what the last close would.
    const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::close(fd) != 0) {
        why = qt_error_string(errno);
        return false;
    }
    return true;
}

bool TSaveFileSystem::Commit(QSaveFile& file, QString& why)
{
    if (file.commit())
        return true;
    why = file.errorString();
    return false;
}

bool TSaveFileSystem::SyncFolder(const QString& folder, QString& why)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = qt_error_string(errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        why = qt_error_string(error);
    return synced;
}
