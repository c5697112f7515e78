// A packet of any form read, written in every form, and read back: the second
// read must equal the first in every field and value, a second write must give
// the same bytes, and writing what was read back must give them again.

#include "FuzzSupport.h"

namespace {

// Characters XML 1.0 cannot carry at all: controls but tab, LF and CR, U+FFFE, U+FFFF.
bool XmlCanCarry(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

bool AnyText(const TClientDataSet& ds, bool (*test)(const QString&))
{
    for (int f = 0; f < ds.FieldCount(); ++f)
        if (test(ds.Fields(f).FieldName))
            return true;
    for (int r = 0; r < ds.RecordCount(); ++r)
        for (int f = 0; f < ds.FieldCount(); ++f)
        {
            const TValue v = ds.Cell(r, f);
            if (const auto* s = std::get_if<QString>(&v); s && test(*s))
                return true;
        }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray input = Fuzz::Bytes(data, size);
    if (input.startsWith(QByteArrayView(Fuzz::BinarySignature, Fuzz::BinarySignatureSize)))
        Fuzz::FixBinaryChecksum(input);

    TClientDataSet first;
    if (Fuzz::Load(input, first))
        return 0;
    Fuzz::CheckLoaded(first);
    const bool xmlCarries = !AnyText(first, [](const QString& s) { return !XmlCanCarry(s); });

    for (const TDataPacketFormat format :
         {TDataPacketFormat::Binary, TDataPacketFormat::Xml, TDataPacketFormat::XmlUtf8}) {
        const QString form = QString::fromLatin1(Fuzz::FormatName(format));
        QByteArray written;
        try {
            written = Fuzz::Save(first, format);
        } catch (const Exception& e) {
            if (format != TDataPacketFormat::Binary && !xmlCarries)
                continue; // refused as documented
            Fuzz::Fail(QStringLiteral("the %1 save refused a loaded dataset: %2").arg(form, e.Message()));
        }
        if (format != TDataPacketFormat::Binary && !xmlCarries)
            Fuzz::Fail(QStringLiteral("the %1 save wrote a character XML cannot carry").arg(form));
        if (Fuzz::Save(first, format) != written)
            Fuzz::Fail(QStringLiteral("two %1 writes of one dataset differ").arg(form));
        TClientDataSet second;
        if (const auto error = Fuzz::Load(written, second))
            Fuzz::Fail(QStringLiteral("the %1 packet written cannot be read back: %2").arg(form, *error));
        if (const QString difference = Fuzz::Difference(first, second); !difference.isEmpty())
            Fuzz::Fail(QStringLiteral("the %1 read-back differs: %2").arg(form, difference));
        if (Fuzz::Save(second, format) != written)
            Fuzz::Fail(QStringLiteral("the %1 read-back is written differently").arg(form));
    }
    return 0;
}
