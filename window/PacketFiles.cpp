/*
 * Tells which packet form a file holds from its first bytes, and gives the save dialog its file
 * types and suffixes.
 */
#include "window/PacketFiles.h"

#include "engine/BinaryPacket.h"
#include "engine/XmlPacket.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Enough for a byte-order mark and the XML declaration.
constexpr qint64 HeadBytes = 256;

} // namespace

std::optional<TDataPacketFormat> PacketFiles::FormOf(QByteArrayView head)
{
    if (BinaryPacket::LooksLikeBinary(head))
        return TDataPacketFormat::Binary;
    if (!XmlPacket::LooksLikeXml(head))
        return std::nullopt;
    // Latin-1 maps each byte to one character, so the pattern can match the byte-order mark as EF
    // BB BF.
    const QString text = QString::fromLatin1(head.data(), head.size());
    // The match cannot pass the first >, so an encoding named later in the document is not taken
    // for the declaration's.
    static const QRegularExpression declared(QStringLiteral(R"(^(?:\xEF\xBB\xBF)?<\?xml[^>]*\bencoding\s*=\s*["']([^"']*)["'])"));
    const QRegularExpressionMatch match = declared.match(text);
    if (match.hasMatch() && match.captured(1).compare(QLatin1String("US-ASCII"), Qt::CaseInsensitive) == 0)
        return TDataPacketFormat::Xml;
    // A declaration without an encoding, or with another one such as ISO-8859-1, ends here too.
    return TDataPacketFormat::XmlUtf8;
}

std::optional<TDataPacketFormat> PacketFiles::FormOf(const QString& fileName)
{
    // A folder or a pipe is never a packet, and a pipe would block the read.
    if (!QFileInfo(fileName).isFile())
        return std::nullopt;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The bytes read live until the whole expression ends, so the view stays valid during the
    // call. A shorter file just gives fewer bytes.
    return FormOf(QByteArrayView(file.read(HeadBytes)));
}

QStringList PacketFiles::NameFilters()
{
    // ChooseSaveAs uses a form's value as an index into this list.
    return {QStringLiteral("Binary packet (*.cds)"), QStringLiteral("XML packet (*.xml)"),
            QStringLiteral("UTF-8 XML packet (*.xml)")};
}

QString PacketFiles::DefaultSuffix(TDataPacketFormat form)
{
    return form == TDataPacketFormat::Binary ? QStringLiteral("cds") : QStringLiteral("xml");
}
