#pragma once

#include <QString>

class QSaveFile;

// The file-system steps a save to a file takes, one call each, in this order:
// Open the temporary, Write it (in pieces of up to 256 KiB), Flush, Sync it to
// disk, Close it, Commit (rename it over the target), SyncFolder (the target's
// folder, so the rename itself survives a power cut). A step that fails returns false
// (Write: -1) and says why in `why`.
//
// This class takes the real steps; TClientDataSet::SaveToFile is given it
// unless a caller passes its own: tests pass steps that fail, or change the
// disk under the save, at a chosen call.
class TSaveFileSystem
{
public:
    enum class TStep
    {
        Open,
        Write,
        Flush,
        Sync,
        Close,
        Commit,
        SyncFolder
    };

    TSaveFileSystem() = default;
    TSaveFileSystem(const TSaveFileSystem&) = delete;
    TSaveFileSystem& operator=(const TSaveFileSystem&) = delete;
    virtual ~TSaveFileSystem() = default;

    virtual bool Open(QSaveFile& file, QString& why);
    virtual qint64 Write(QSaveFile& file, const char* data, qint64 size, QString& why);
    virtual bool Flush(QSaveFile& file, QString& why);
    virtual bool Sync(QSaveFile& file, QString& why);
    // The check of a close, before the rename: QSaveFile closes the file
    // inside commit and renames it even when that close fails.
    virtual bool Close(QSaveFile& file, QString& why);
    // On failure the temporary is gone too (QSaveFile removes it).
    virtual bool Commit(QSaveFile& file, QString& why);
    virtual bool SyncFolder(const QString& folder, QString& why);
};
