// Schema loading as Create structure does it: the text split into lines with
// comments dropped, each kept line parsed, its definition added, the dataset
// created, then saved in every form.

#include "FuzzSupport.h"
#include "schema/CDSStringList.h"
#include "schema/FieldLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TCommentedStringList lines;
    lines.SetCommentMarker(QStringLiteral("//"));
    lines.SetText(Fuzz::Bytes(data, size));

    TClientDataSet ds;
    TFieldDefRec rec;
    try {
        for (int i = 0; i < lines.Count(); ++i) {
            const QString& line = lines.Strings(i);
            if (line.startsWith(QStringLiteral("//")))
                Fuzz::Fail(QStringLiteral("comment line %1 was kept").arg(i));
            // A size that is no integer ends the structure, as in the window.
            ParseFieldLine(line, rec);
            try {
                TFieldDef& def = ds.FieldDefs().AddFieldDef();
                def.SetName(rec.Name);
                def.SetDataType(rec.DataType);
                def.SetSize(rec.Size);
            } catch (const Exception&) {
                // The window reports the line and goes on.
            }
        }
        ds.CreateDataSet();
    } catch (const Exception&) {
        return 0;
    }
    if (ds.FieldCount() != ds.FieldDefs().Count())
        Fuzz::Fail(QStringLiteral("%1 definitions made %2 fields").arg(ds.FieldDefs().Count()).arg(ds.FieldCount()));
    for (const TDataPacketFormat format :
         {TDataPacketFormat::Binary, TDataPacketFormat::Xml, TDataPacketFormat::XmlUtf8}) {
        try {
            (void)Fuzz::Save(ds, format);
        } catch (const Exception&) {
            // Names XML cannot carry are refused there; the round trip target
            // holds the packets to their content.
        }
    }
    return 0;
}
