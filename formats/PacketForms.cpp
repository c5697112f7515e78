/*
 * Offers the dataset's own saved forms as three objects of one class that differ only in the
 * format and the texts given to the constructor. Writing is left to the dataset, which is told the
 * format; recognising looks at a file's first bytes and, for XML, at the encoding its declaration
 * names. The two XML forms divide the XML packets between them, so one head never fits both.
 */
#include "formats/FileForm.h"

#include "dataset/ClientDataSet.h"
#include "engine/BinaryPacket.h"
#include "engine/XmlPacket.h"

#include <QRegularExpression>

namespace {

// Whether an XML head declares US-ASCII: the ASCII form. Any other XML packet
// is saved back as UTF-8.
bool DeclaresAscii(QByteArrayView head)
{
    // Latin-1 turns each byte into one character of the same value, so a UTF-8 byte-order mark
    // arrives as the three characters the pattern allows at the start.
    const QString text = QString::fromLatin1(head.data(), head.size());
    // The part [^>]* keeps the search inside the declaration. With encoding="us-ascii" it captures
    // us-ascii, which counts as ASCII; with no encoding nothing matches, the answer is false and
    // the packet goes to the UTF-8 form.
    static const QRegularExpression declared(
        QStringLiteral(R"(^(?:\xEF\xBB\xBF)?<\?xml[^>]*\bencoding\s*=\s*["']([^"']*)["'])"));
    const QRegularExpressionMatch match = declared.match(text);
    return match.hasMatch() && match.captured(1).compare(QLatin1String("US-ASCII"), Qt::CaseInsensitive) == 0;
}

// The dataset's own saved forms: read whole by the dataset, whichever form a
// file holds, and saved by it.
class TPacketForm : public TFileForm
{
public:
    TPacketForm(TDataPacketFormat format, const char* name, const char* title, const char* suffix,
                const char* carries)
        : FFormat(format), FName(name), FTitle(title), FSuffix(suffix), FCarries(carries)
    {
    }

    QString Name() const override { return QString::fromLatin1(FName); }
    QString Title() const override { return QString::fromLatin1(FTitle); }
    QString Carries() const override { return QString::fromLatin1(FCarries); }
    QStringList Suffixes() const override { return {QString::fromLatin1(FSuffix)}; }
    TFormKind Kind() const override { return TFormKind::Packet; }
    TFormReads Reads() const override { return TFormReads::DataSet; }
    std::optional<TDataPacketFormat> PacketFormat() const override { return FFormat; }

    bool Recognises(QByteArrayView head) const override
    {
        switch (FFormat) {
        case TDataPacketFormat::Binary:
            return BinaryPacket::LooksLikeBinary(head);
        case TDataPacketFormat::Xml:
            return XmlPacket::LooksLikeXml(head) && DeclaresAscii(head);
        case TDataPacketFormat::XmlUtf8:
            return XmlPacket::LooksLikeXml(head) && !DeclaresAscii(head);
        }
        return false;
    }

    void Write(TClientDataSet& dataSet, QIODevice& out, const TWriteOptions&) const override
    {
        // The options are ignored, so a choice of rows or fields has no effect on a packet.
        dataSet.SaveToStream(out, FFormat);
    }

    // The dataset's save: flushed to the disk, the folder too (docs/saving.md);
    // binary asked for a name ending in .xml writes XML.
    void Save(TClientDataSet& dataSet, const QString& target, const TWriteOptions&) const override
    {
        dataSet.SaveToFile(target, FFormat);
    }

private:
    TDataPacketFormat FFormat;
    // These texts are borrowed, not copied: they must outlive the object, as the string literals
    // passed below do.
    const char* FName;
    const char* FTitle;
    const char* FSuffix;
    const char* FCarries;
};

} // namespace

const TFileForm& BinaryPacketForm()
{
    static const TPacketForm form(TDataPacketFormat::Binary, "binary", "Binary packet", "cds",
                                  "the binary packet: the dataset exactly, the smallest and quickest to read");
    return form;
}

const TFileForm& XmlPacketForm()
{
    // Shares the suffix xml with the UTF-8 form, so ClaimsName answers yes for both; a search in
    // list order meets this one first.
    static const TPacketForm form(TDataPacketFormat::Xml, "xml", "XML packet", "xml",
                                  "the XML packet in US-ASCII: the dataset exactly, every other character as a "
                                  "character reference");
    return form;
}

const TFileForm& XmlUtf8PacketForm()
{
    static const TPacketForm form(TDataPacketFormat::XmlUtf8, "xml-utf8", "UTF-8 XML packet", "xml",
                                  "the XML packet in UTF-8: the dataset exactly");
    return form;
}
