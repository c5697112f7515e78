#pragma once

// The rule for names ending in .xml, one row a case, for each place that
// saves a file by name.

#include "dataset/ClientDataSet.h"

#include <QTest>

Q_DECLARE_METATYPE(TDataPacketFormat)

// Columns: the name (relative to a folder that holds a folder "dir.xml"), the
// form asked for and the form written.
inline void AddXmlNameRuleRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TDataPacketFormat>("asked");
    QTest::addColumn<TDataPacketFormat>("written");
    const auto row = [](const char* title, const char* name, TDataPacketFormat asked, TDataPacketFormat written) {
        QTest::newRow(title) << QString::fromUtf8(name) << asked << written;
    };
    const auto binary = TDataPacketFormat::Binary;
    const auto xml = TDataPacketFormat::Xml;
    const auto utf8 = TDataPacketFormat::XmlUtf8;
    row("binary", "a.cds", binary, binary);
    row("binary named .xml writes XML", "a.xml", binary, xml);
    row("binary named .XML writes XML", "a.XML", binary, xml);
    row("binary named .Xml writes XML", "a.Xml", binary, xml);
    row("binary named only .xml writes XML", ".xml", binary, xml);
    row("binary named .xml.bak", "a.xml.bak", binary, binary);
    row("binary named .xmlx", "a.xmlx", binary, binary);
    row("binary named .ml", "a.ml", binary, binary);
    row("binary named .xml and a blank", "a.xml ", binary, binary);
    row("binary in a folder named .xml", "dir.xml/a", binary, binary);
    row("binary without extension", "a", binary, binary);
    row("XML", "a.xml", xml, xml);
    row("XML named .cds", "a.cds", xml, xml);
    row("XML without extension", "a", xml, xml);
    row("UTF-8 XML named .cds", "a.cds", utf8, utf8);
    row("UTF-8 XML named .xml", "a.xml", utf8, utf8);
}
