#pragma once

#include "engine/PacketFormat.h"

#include <QString>

#include <optional>

class QWidget;
struct ExportForm;

// The file browsers the dataset window asks with; each returns the file
// chosen, or nothing when the user cancelled. They read and write nothing.
namespace FileDialogs {

// A packet to open, starting in `folder` when one is given.
QString ChoosePacket(QWidget* parent, const QString& folder);
QString ChooseSchema(QWidget* parent);
QString ChooseCsvToImport(QWidget* parent);

struct SaveTarget
{
    QString FileName;
    TDataPacketFormat Form;
};
// A file and one of the three packet forms, offered as the browser's file
// types; `current` is proposed, and `form` chosen, to begin with.
std::optional<SaveTarget> ChooseSaveAs(QWidget* parent, const QString& current, TDataPacketFormat form);

// A file to export to in the form; `proposed` is the name offered.
QString ChooseExportFile(QWidget* parent, const ExportForm& form, const QString& proposed);

} // namespace FileDialogs
