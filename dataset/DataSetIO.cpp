#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "dataset/SaveFileSystem.h"
#include "engine/Packet.h"
#include "engine/PacketRows.h"
#include "store/RecordStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The extension is everything from the last period after the last '/'.
bool HasXmlExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot < fileName.lastIndexOf(u'/') || fileName.size() - dot != 4)
        return false;
    const QStringView ext = QStringView(fileName).sliced(dot + 1);
    auto lower = [](QChar c) {
        return c.unicode() >= u'A' && c.unicode() <= u'Z' ? c.unicode() + 32 : c.unicode();
    };
    return lower(ext[0]) == u'x' && lower(ext[1]) == u'm' && lower(ext[2]) == u'l';
}

// Packets live in regular files: a folder, a device or a pipe is never
// replaced by one nor read as one (a pipe would block, a device never end).
// `missing` is the answer for a name that does not exist yet.
bool IsRegularFile(const QString& fileName, bool missing)
{
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return missing && errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// The folder the rename lands in: QSaveFile replaces the file a chain of
// symbolic links ends at, and gives up following after 128 of them.
QString TargetFolder(const QString& fileName)
{
    QFileInfo info(fileName);
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return (depth > 0 ? info : QFileInfo(fileName)).absolutePath();
}

// What the packet writer writes to: each piece goes through the save steps.
class TStepDevice final : public QIODevice
{
public:
    TStepDevice(TSaveFileSystem& steps, QSaveFile& file) : FSteps(steps), FFile(file)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        QString why;
        const qint64 written = FSteps.Write(FFile, data, size, why);
        if (written < 0)
            setErrorString(why);
        return written;
    }

private:
    TSaveFileSystem& FSteps;
    QSaveFile& FFile;
};

// Drops the temporary (a no-op once a failed commit has removed it).
[[noreturn]] void WriteFailed(QSaveFile& file, const QString& fileName, const QString& reason)
{
    file.cancelWriting();
    throw EWriteError(QStringLiteral("Cannot write file %1: %2").arg(fileName, reason));
}

} // namespace

void TClientDataSet::SaveToStream(QIODevice& device, TDataPacketFormat format)
{
    CheckActive();
    CheckBrowseMode();
    Packet::Write(FFields, *FStore, format, device);
}

void TClientDataSet::SaveToFile(const QString& fileName, TDataPacketFormat format)
{
    TSaveFileSystem real;
    SaveToFile(fileName, format, real);
}

void TClientDataSet::SaveToFile(const QString& fileName, TDataPacketFormat format, TSaveFileSystem& steps)
{
    CheckActive();
    CheckBrowseMode();
    if (format == TDataPacketFormat::Binary && HasXmlExtension(fileName))
        format = TDataPacketFormat::Xml;

    const QString cannotCreate = QStringLiteral("Cannot create file %1").arg(fileName);
    if (fileName.isEmpty() || !IsRegularFile(fileName, true))
        throw EFCreateError(cannotCreate);
    // The packet goes to a temporary file beside the target, which replaces
    // the target only once every byte is on disk; until then the old file stays.
    QSaveFile file(fileName);
    QString why;
    if (!steps.Open(file, why))
        throw EFCreateError(cannotCreate);
    TStepDevice device(steps, file);
    try {
        Packet::Write(FFields, *FStore, format, device);
    } catch (const EWriteError& e) {
        WriteFailed(file, fileName, device.errorString().isEmpty() ? e.Message() : device.errorString());
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    // commit() would replace the target even after its own final flush failed.
    if (!steps.Flush(file, why))
        WriteFailed(file, fileName, why);
    if (file.size() != file.pos())
        WriteFailed(file, fileName,
                    QStringLiteral("only %1 of %2 bytes were written").arg(file.size()).arg(file.pos()));
    if (!steps.Sync(file, why) || !steps.Close(file, why) || !steps.Commit(file, why))
        WriteFailed(file, fileName, why);
    // The new file is in place; without this its name may vanish in a power cut.
    if (!steps.SyncFolder(TargetFolder(fileName), why))
        throw EWriteError(QStringLiteral("Saved file %1, but could not sync its folder: %2. "
                                         "The new file may not survive a power cut")
                              .arg(fileName, why));
}

void TClientDataSet::LoadFromStream(QIODevice& device)
{
    Close();
    // The rows go straight into a new store; the dataset opens only once the
    // whole packet has been read and checked.
    TPacketRows rows(FName);
    Packet::Read(device, rows);
    LoadFromRows(rows);
}

void TClientDataSet::LoadFromRows(TPacketRows& rows)
{
    Close();
    Adopt(rows.TakeFields(), rows.TakeStore());
}

void TClientDataSet::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !IsRegularFile(fileName, false) || !file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1").arg(fileName));
    LoadFromStream(file);
}
