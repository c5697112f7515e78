#include "store/Utf8.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Utf8 {

QString Decode(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

char* Encode(QStringView text, char* out)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char* end = encoder.appendToBuffer(out, text);
    return encoder.hasError() ? nullptr : end;
}

std::optional<QByteArray> Encode(QStringView text)
{
    QByteArray utf8(text.size() * 3, Qt::Uninitialized);
    const char* end = Encode(text, utf8.data());
    if (!end)
        return std::nullopt;
    utf8.truncate(end - utf8.constData());
    return utf8;
}

qsizetype CharCount(QByteArrayView utf8)
{
    qsizetype characters = 0;
    for (const char c : utf8)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
}

} // namespace Utf8
