#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "engine/Packet.h"
#include "engine/PacketRows.h"
#include "store/RecordStore.h"

#include <QFile>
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
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(cannotCreate);
    try {
        Packet::Write(FFields, *FStore, format, file);
    } catch (const EWriteError&) {
        WriteFailed(file, fileName, file.errorString());
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    // commit() would replace the target even after its own final flush failed.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        WriteFailed(file, fileName, file.errorString());
    if (file.size() != file.pos())
        WriteFailed(file, fileName,
                    QStringLiteral("only %1 of %2 bytes were written").arg(file.size()).arg(file.pos()));
    if (::fsync(file.handle()) != 0)
        WriteFailed(file, fileName, qt_error_string(errno));
    if (!file.commit())
        throw EWriteError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

void TClientDataSet::LoadFromStream(QIODevice& device)
{
    Close();
    // The rows go straight into a new store; the dataset opens only once the
    // whole packet has been read and checked.
    TPacketRows rows(FName);
    Packet::Read(device, rows);
    Adopt(rows.TakeFields(), rows.TakeStore());
}

void TClientDataSet::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !IsRegularFile(fileName, false) || !file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1").arg(fileName));
    LoadFromStream(file);
}
