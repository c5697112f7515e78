#pragma once

// One packet reader's target: the input, brought to the form's shape, loaded
// through LoadFromStream and, when accepted, every cell read and checked.

#include "FuzzSupport.h"

#include <QXmlStreamReader>

namespace Fuzz {

// Whether a processing instruction follows the declaration, if any. Qt's
// reader refuses some that XML allows (a target that only begins with "xml"),
// and the packet reader skips them all, so such documents are not compared.
inline bool HasProcessingInstruction(QByteArrayView packet)
{
    if (packet.startsWith("\xEF\xBB\xBF"))
        packet = packet.sliced(3);
    qsizetype from = 0;
    if (packet.startsWith("<?xml") && packet.size() > 5 && QChar::isSpace(static_cast<uchar>(packet[5])))
        from = packet.indexOf("?>") + 1;
    return from >= 0 && packet.indexOf("<?", from) >= 0;
}

// Holds an accepted XML packet's names and texts to the document's own: a
// round trip cannot see a character lost alike on both sides.
inline void CheckXmlTexts(const QByteArray& packet, const TClientDataSet& ds)
{
    if (HasProcessingInstruction(packet))
        return;
    QXmlStreamReader xml(packet);
    int field = 0;
    int row = -1;
    int column = 0;
    const auto same = [](const QString& loaded, const QString& input) { return loaded == input; };
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"field") {
            const QString input = xml.attributes().value(QStringLiteral("name")).toString();
            if (field >= ds.FieldCount() || ds.Fields(field).FieldName != input)
                Fail(QStringLiteral("field %1's name is not the document's '%2'").arg(field).arg(input));
            ++field;
        } else if (name == u"row") {
            ++row;
            column = 0;
        } else if (name == u"null" || name == u"v") {
            const TValue loaded = ds.Cell(row, column);
            const TField& f = ds.Fields(column++);
            if (name == u"null") {
                if (!IsNull(loaded))
                    Fail(QStringLiteral("row %1, field %2: <null/> loaded as a value").arg(row).arg(f.Index));
            } else if (f.IsStringType() || f.IsMemo()) {
                const QString input = xml.readElementText();
                const auto* text = std::get_if<QString>(&loaded);
                if (!text || !same(*text, input))
                    Fail(QStringLiteral("row %1, field %2: '%3' loaded as '%4'")
                             .arg(row)
                             .arg(f.Index)
                             .arg(input, ds.CellText(row, f.Index)));
            }
        }
    }
    if (xml.hasError())
        Fail(QStringLiteral("an accepted packet is not well-formed: ") + xml.errorString());
}

inline int LoadPacket(const QByteArray& packet, bool xml = false)
{
    TClientDataSet ds;
    if (!Load(packet, ds)) {
        CheckLoaded(ds);
        if (xml)
            CheckXmlTexts(packet, ds);
    }
    return 0;
}

// An XML input without its own declaration gets the form's.
inline QByteArray WithDeclaration(QByteArray input, const char* declaration)
{
    if (!input.startsWith("<?xml") && !input.startsWith("\xEF\xBB\xBF"))
        input.prepend(declaration);
    return input;
}

} // namespace Fuzz
