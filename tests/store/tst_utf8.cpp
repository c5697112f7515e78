// Utf8::Check, the binary and CSV readers' one pass over a text's bytes,
// held to Qt's own verdict on the same bytes and to a count of their
// characters, wherever in its blocks of sixteen and eight a byte falls.

#include "store/Utf8.h"

#include <QtTest>

#include <random>

namespace {

// Qt's answer: well-formed or not, and the characters.
std::optional<std::size_t> Oracle(const QByteArray& bytes)
{
    if (!QByteArrayView(bytes).isValidUtf8())
        return std::nullopt;
    return static_cast<std::size_t>(QString::fromUtf8(bytes).toUcs4().size());
}

std::optional<std::size_t> Checked(const QByteArray& bytes)
{
    std::size_t chars = 0;
    if (!Utf8::Check(bytes.constData(), static_cast<std::size_t>(bytes.size()), chars))
        return std::nullopt;
    return chars;
}

} // namespace

class TestUtf8 : public QObject
{
    Q_OBJECT
private slots:
    void sixteenAtOnceWhereTheMachineOffersIt()
    {
#if defined(__x86_64__)
        QVERIFY(Utf8::CheckBySixteen);
#endif
    }

    // Each sequence after 0 to 40 ASCII bytes and before 0 to 20, so that it
    // starts and ends at every place of a block of sixteen or eight and of
    // the last few bytes read as the block that ends the text.
    void agreesWithQtAtEveryPlace_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        const auto row = [](const char* name, const char* hex) { QTest::newRow(name) << QByteArray::fromHex(hex); };
        row("two bytes", "c3a9");
        row("three bytes", "e697a5");
        row("four bytes", "f09f9880");
        row("largest", "f48fbfbf");
        row("past U+10FFFF", "f4908080");
        row("overlong two", "c0af");
        row("overlong three", "e080af");
        row("overlong four", "f08080af");
        row("surrogate", "eda080");
        row("lone continuation", "80");
        row("cut short", "e697");
        row("cut short four", "f09f98");
        row("lead byte F5", "f5808080");
        row("FF", "ff");
        row("continuation missing", "e641a5");
    }
    void agreesWithQtAtEveryPlace()
    {
        QFETCH(QByteArray, sequence);
        for (int before = 0; before <= 40; ++before)
            for (int after = 0; after <= 20; ++after) {
                const QByteArray bytes = QByteArray(before, 'a') + sequence + QByteArray(after, 'z');
                QCOMPARE(Checked(bytes), Oracle(bytes));
            }
    }

    void agreesWithQtOnRandomBytes()
    {
        std::mt19937 random(18);
        // Mostly ASCII with some of the bytes that start or continue a sequence.
        const unsigned char alphabet[] = {'a', 'b', ' ', 0x7f, 0x80, 0xbf, 0xc2, 0xdf, 0xe0, 0xed,
                                          0xef, 0xf0, 0xf4, 0xa0, 0x9f, 0x90, 0x8f, 0xc0, 0xf5, 0xff};
        for (int i = 0; i < 20000; ++i) {
            QByteArray bytes;
            const int length = static_cast<int>(random() % 48);
            for (int k = 0; k < length; ++k)
                bytes += char(random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'a' + random() % 26);
            QCOMPARE(Checked(bytes), Oracle(bytes));
        }
    }
};

QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
