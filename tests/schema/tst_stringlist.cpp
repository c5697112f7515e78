/*
 * Tests how bytes become the lines of a TStringList and how TCommentedStringList leaves out lines
 * that begin with its marker. Whether the bytes come through SetText, a file or a stream, they are
 * decoded, ended at the first zero character and split at line ends. New text replaces the old
 * lines, but a load that fails must leave them as they were. The tests set the marker before
 * adding text, and compare complete contents through Lines.
 */
#include "core/Errors.h"
#include "core/StringList.h"
#include "schema/CDSStringList.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Keeps embedded zero bytes, which a plain char* conversion would cut off.
template <std::size_t N> QByteArray Bytes(const char (&text)[N])
{
    // N counts the zero that ends the literal, which is not part of the data: "a\0b" has N = 4 and
    // gives 3 bytes.
    return QByteArray(text, N - 1);
}

// Copies the lines in index order, so one comparison covers their number, order and content.
QStringList Lines(const TStringList& list)
{
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines << list.Strings(i);
    return lines;
}

} // namespace

// Every slot fills its own list, so the slots do not depend on the order in which they run.
class TestStringList : public QObject
{
    Q_OBJECT

private slots:
    void setTextSplitsLinesAndDecodes_data();
    void setTextSplitsLinesAndDecodes();
    void setTextReplacesEarlierLines();
    void commentMarkerDropsLinesBeginningWithIt_data();
    void commentMarkerDropsLinesBeginningWithIt();
    void addReturnsIndexOrMinusOneWhenRefused();
    void loadFromFileKeepsFieldLinesInFileOrder_data();
    void loadFromFileKeepsFieldLinesInFileOrder();
    void loadFromFileFailsAndLeavesListUnchanged_data();
    void loadFromFileFailsAndLeavesListUnchanged();
    void loadFromFileReportsBrokenReadAndLeavesListUnchanged();
    void loadFromStreamReadsDeviceWhole();
    void loadFromStreamRefusesUnreadableDevice();
};

void TestStringList::setTextSplitsLinesAndDecodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty text") << QByteArray() << QStringList();
    QTest::newRow("last line without end") << Bytes("Id,INTEGER,0") << QStringList{"Id,INTEGER,0"};
    QTest::newRow("LF") << Bytes("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("CR") << Bytes("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("CR LF") << Bytes("a\r\nb\r\n") << QStringList{"a", "b"};
    // Only CR directly followed by LF counts as one end. In the opposite order each counts by
    // itself, which leaves an empty line between a and b.
    QTest::newRow("LF CR is two ends") << Bytes("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("CR CR is two ends") << Bytes("a\r\rb") << QStringList{"a", "", "b"};
    QTest::newRow("mixed ends") << Bytes("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    // A line end closes a line and does not separate two, so "a\n" is one line, and a second "\n"
    // closes another, empty one.
    QTest::newRow("one final end adds no line") << Bytes("a\n") << QStringList{"a"};
    QTest::newRow("two final ends add one empty line") << Bytes("a\n\n") << QStringList{"a", ""};
    QTest::newRow("two final CR LF add one empty line") << Bytes("a\r\n\r\n") << QStringList{"a", ""};
    QTest::newRow("a lone line end is one empty line") << Bytes("\n") << QStringList{""};
    QTest::newRow("blank lines kept as written") << Bytes("a\n\n  \nb") << QStringList{"a", "", "  ", "b"};
    QTest::newRow("zero byte ends the text") << Bytes("a\nb\0c\nd") << QStringList{"a", "b"};
    QTest::newRow("zero byte first") << Bytes("\0a\n") << QStringList();
    QTest::newRow("UTF-8 kept") << Bytes("Größe,STRING,10")
                                << QStringList{QString::fromUtf8("Größe,STRING,10")};

    // Not UTF-8 throughout: Windows-1252, the whole text alike.
    QTest::newRow("Latin-1 letter") << Bytes("Caf\xE9,INTEGER,0")
                                    << QStringList{QStringLiteral("Caf\u00E9,INTEGER,0")};
    // Byte 80 must become the euro sign U+20AC; decoding as Latin-1 would give a control character
    // instead.
    QTest::newRow("Windows-1252 beyond Latin-1")
        << Bytes("\x80\x8A\x9C\x9F\xFF") << QStringList{QStringLiteral("\u20AC\u0160\u0153\u0178\u00FF")};
    QTest::newRow("Windows-1252 unassigned bytes kept as C1 controls")
        << Bytes("\x81\x8D\x8F\x90\x9D") << QStringList{QStringLiteral("\u0081\u008D\u008F\u0090\u009D")};
    // C3 B6 alone would be a valid UTF-8 letter, but the E9 in the next line is not, so the choice
    // falls for the whole text and C3 B6 9F become three letters. The literal is split before the
    // e because a hex escape would swallow it as another digit.
    QTest::newRow("one stray byte makes every line Windows-1252")
        << Bytes("Gr\xC3\xB6\xC3\x9F"
                 "e\r\nCaf\xE9")
        << QStringList{QStringLiteral("Gr\u00C3\u00B6\u00C3\u0178e"), QStringLiteral("Caf\u00E9")};
    // The text ends at the zero before its encoding is judged, so the invalid E9 behind it does
    // not turn the rest into Windows-1252.
    QTest::newRow("bytes after the zero do not count")
        << Bytes("Caf\xC3\xA9\0\xE9") << QStringList{QStringLiteral("Caf\u00E9")};
    // E2 82 begins a three-byte UTF-8 sequence whose last byte is absent, which makes the text
    // invalid as UTF-8.
    QTest::newRow("UTF-8 cut short at the end is Windows-1252")
        << Bytes("a\n\xE2\x82") << QStringList{"a", QStringLiteral("\u00E2\u201A")};

    const QByteArray utf8Mark = Bytes("\xEF\xBB\xBF");
    QTest::newRow("UTF-8 mark dropped") << utf8Mark + "Id,INTEGER,0" << QStringList{"Id,INTEGER,0"};
    QTest::newRow("UTF-8 mark alone") << utf8Mark << QStringList();
    QTest::newRow("only the leading UTF-8 mark dropped")
        << utf8Mark + utf8Mark + "b" << QStringList{QStringLiteral("\uFEFFb")};
    QTest::newRow("UTF-8 mark later in the text kept")
        << "a\n" + utf8Mark + "b" << QStringList{"a", QStringLiteral("\uFEFFb")};
    // The mark settles the encoding, so an invalid byte no longer leads to Windows-1252 and FF is
    // replaced, not read as a letter.
    QTest::newRow("UTF-8 mark then an invalid byte: a replacement character")
        << utf8Mark + Bytes("A\xFFz") << QStringList{QStringLiteral("A\uFFFDz")};
    QTest::newRow("UTF-8 mark bytes later in a Windows-1252 text are letters")
        << "a\xE9\n" + utf8Mark + "b"
        << QStringList{QStringLiteral("a\u00E9"), QStringLiteral("\u00EF\u00BB\u00BFb")};

    const QByteArray le = Bytes("\xFF\xFE");
    const QByteArray be = Bytes("\xFE\xFF");
    // Every second byte is zero for these letters, so the end of text and the line ends must be
    // looked for in 16-bit units, not in bytes.
    QTest::newRow("UTF-16 LE line ends")
        << le + Bytes("a\0\r\0\n\0b\0\n\0\r\0c\0\r\0") << QStringList{"a", "b", "", "c"};
    QTest::newRow("UTF-16 BE line ends")
        << be + Bytes("\0a\0\r\0\n\0b\0\n\0\r\0c\0\r") << QStringList{"a", "b", "", "c"};
    // In low-byte-first order 14 20 is U+2014, and 3D D8 00 DE are the units D83D DE00, which
    // together make U+1F600. The '=' is the byte 3D.
    QTest::newRow("UTF-16 LE beyond Latin-1 and a surrogate pair")
        << le + Bytes("\x14\x20=\xD8\x00\xDE") << QStringList{QStringLiteral("\u2014\U0001F600")};
    QTest::newRow("UTF-16 BE beyond Latin-1 and a surrogate pair")
        << be + Bytes("\x20\x14\xD8=\xDE\x00") << QStringList{QStringLiteral("\u2014\U0001F600")};
    QTest::newRow("UTF-16 zero unit ends the text") << le + Bytes("a\0\0\0b\0") << QStringList{"a"};
    QTest::newRow("UTF-16 mark alone") << be << QStringList();
    QTest::newRow("UTF-16 dangling byte becomes a replacement character")
        << le + Bytes("a\0b") << QStringList{QStringLiteral("a\uFFFD")};
    // A half without its partner becomes one replacement character and the text after it goes on
    // normally. The literal is split so that the b is not read as part of the hex escape.
    QTest::newRow("UTF-16 lone high surrogate") << le + Bytes("a\0\x00\xD8"
                                                              "b\0")
                                                << QStringList{QStringLiteral("a\uFFFDb")};
    QTest::newRow("UTF-16 lone low surrogate") << be + Bytes("\xDC\x00"
                                                             "\0b")
                                               << QStringList{QStringLiteral("\uFFFDb")};
    QTest::newRow("UTF-16 pair in reverse order")
        << le + Bytes("\x00\xDE=\xD8") << QStringList{QStringLiteral("\uFFFD\uFFFD")};
    QTest::newRow("UTF-16 high surrogate last")
        << le + Bytes("a\0=\xD8") << QStringList{QStringLiteral("a\uFFFD")};
    // The zero unit ends the text between the two halves, so the first is left alone and the
    // second is never reached.
    QTest::newRow("UTF-16 high surrogate before a zero unit")
        << le + Bytes("=\xD8\0\0\x00\xDE") << QStringList{QStringLiteral("\uFFFD")};
    // The halves do not join across a line end; each becomes a replacement character in its own
    // line.
    QTest::newRow("UTF-16 pair split by a line end")
        << le + Bytes("=\xD8\n\0\x00\xDE") << QStringList{QStringLiteral("\uFFFD"), QStringLiteral("\uFFFD")};
}

void TestStringList::setTextSplitsLinesAndDecodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    TStringList list;
    list.SetText(bytes);
    QCOMPARE(Lines(list), lines);
}

void TestStringList::setTextReplacesEarlierLines()
{
    TStringList list;
    list.Add("old");
    list.SetText("new\n");
    QCOMPARE(Lines(list), QStringList{"new"});
}

void TestStringList::commentMarkerDropsLinesBeginningWithIt_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("kept");

    QTest::newRow("two slashes alone") << "//"
                                       << "//" << false;
    QTest::newRow("three slashes") << "//"
                                   << "///" << false;
    QTest::newRow("commented-out field line") << "//"
                                              << "//Id,INTEGER,0" << false;
    QTest::newRow("comment text") << "//"
                                  << "// customer table" << false;
    // The marker must stand at the very start of the line, as no leading blank is skipped.
    QTest::newRow("blank before the slashes") << "//"
                                              << " // note" << true;
    QTest::newRow("slashes later in the line") << "//"
                                               << "Id,INTEGER,0 // note" << true;
    QTest::newRow("one slash") << "//"
                               << "/ /" << true;
    QTest::newRow("empty line") << "//"
                                << "" << true;
    QTest::newRow("field line") << "//"
                                << "Id,INTEGER,0" << true;
    // Every string starts with the empty string, so a bare prefix test would drop all lines. An
    // empty marker has to mean that nothing is filtered.
    QTest::newRow("empty marker keeps a comment") << ""
                                                  << "//x" << true;
    QTest::newRow("empty marker keeps an empty line") << ""
                                                      << "" << true;
    QTest::newRow("other marker") << "#"
                                  << "#x" << false;
    QTest::newRow("other marker keeps slashes") << "#"
                                                << "//x" << true;
}

void TestStringList::commentMarkerDropsLinesBeginningWithIt()
{
    QFETCH(QString, marker);
    QFETCH(QString, line);
    QFETCH(bool, kept);
    TCommentedStringList list;
    list.SetCommentMarker(marker);
    // The added line end makes even an empty line count as a line, and "last" shows that the line
    // after a dropped one is still kept.
    list.SetText(line.toUtf8() + "\nlast");
    QCOMPARE(Lines(list), (kept ? QStringList{line, "last"} : QStringList{"last"}));
}

void TestStringList::addReturnsIndexOrMinusOneWhenRefused()
{
    TCommentedStringList list;
    list.SetCommentMarker("//");
    QCOMPARE(list.Add("a"), 0);
    // A refused line takes up no index, so the next accepted one gets 1. That one also shows that
    // duplicates are allowed.
    QCOMPARE(list.Add("//b"), -1);
    QCOMPARE(list.Add("a"), 1);
    QCOMPARE(Lines(list), (QStringList{"a", "a"}));
}

void TestStringList::loadFromFileKeepsFieldLinesInFileOrder_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("mixed line ends, last line without end")
        << "data/mixed_line_ends.schema"
        << QStringList{"Id,INTEGER,0", "Name,STRING,40", "Balance,BCD,2", "Born,DATE,0"};
    // The mark must be gone before lines are compared with the marker; otherwise the first line
    // would begin with U+FEFF and the comment would be kept.
    QTest::newRow("UTF-8 mark before a comment") << "data/utf8_bom.schema" << QStringList{"Id,INTEGER,0"};
    const QStringList wide{QString::fromUtf8("Größe,STRING,10"), QString::fromUtf8("Emoji😀,MEMO,0")};
    QTest::newRow("UTF-16 LE with mark") << "data/utf16le_bom.schema" << wide;
    QTest::newRow("UTF-16 BE with mark") << "data/utf16be_bom.schema" << wide;
    // The zero cuts the second field line short, and what precedes it is kept as an ordinary last
    // line.
    QTest::newRow("zero byte") << "data/zero_byte.schema" << QStringList{"Id,INTEGER,0", "Name,ST"};
}

void TestStringList::loadFromFileKeepsFieldLinesInFileOrder()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, lines);
    const QString path = QFINDTESTDATA(fixture);
    // QFINDTESTDATA gives an empty path when it finds nothing; stopping here keeps that apart from
    // a failure of LoadFromFile.
    QVERIFY(!path.isEmpty());
    TCommentedStringList list;
    list.SetCommentMarker("//");
    // This line must be gone after the load, which shows that loading replaces and does not
    // append.
    list.Add("left over");
    list.LoadFromFile(path);
    QCOMPARE(Lines(list), lines);
}

void TestStringList::loadFromFileFailsAndLeavesListUnchanged_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("missing file") << "/nonexistent-structa-dir/missing.schema";
    // The message must quote the name exactly as passed in, so the path may not be tidied up
    // before it is reported.
    QTest::newRow("missing relative name") << "no/such/dir/../file.schema";
    QTest::newRow("empty name") << "";
    QTest::newRow("folder") << QDir::tempPath();
    QTest::newRow("folder with trailing slash") << QDir::tempPath() + "/";
    // This can be opened and reads as empty, so without a check for a regular file it would pass
    // for an empty schema.
    QTest::newRow("device") << "/dev/null";
}

void TestStringList::loadFromFileFailsAndLeavesListUnchanged()
{
    QFETCH(QString, fileName);
    TCommentedStringList list;
    list.SetCommentMarker("//");
    list.Add("Id,INTEGER,0");
    list.Add("");
    try {
        list.LoadFromFile(fileName);
        QFAIL("no error raised");
    } catch (const EFOpenError& e) {
        QCOMPARE(e.Message(), "Cannot open file " + fileName);
    }
    QCOMPARE(Lines(list), (QStringList{"Id,INTEGER,0", ""}));
}

void TestStringList::loadFromFileReportsBrokenReadAndLeavesListUnchanged()
{
    // Reading this regular file from its start fails with an I/O error.
    const QString path = "/proc/self/mem";
    {
        // readAll gives no sign of failure in its result, so the comma expression reads first and
        // then asks error(). If the read works or the file cannot be opened, the test has nothing
        // to show and is skipped. The block closes the probe before the list opens the same path.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly) || (probe.readAll(), probe.error() == QFileDevice::NoError))
            QSKIP("no file here that fails while being read");
    }
    TStringList list;
    list.Add("kept");
    try {
        list.LoadFromFile(path);
        QFAIL("a broken read passed for an empty file");
    } catch (const EStreamError& e) {
        QCOMPARE(e.Message(), "Cannot read file " + path);
    }
    QCOMPARE(Lines(list), QStringList{"kept"});
}

void TestStringList::loadFromStreamReadsDeviceWhole()
{
    // The buffer works on this array through a pointer, so the array is declared first and
    // outlives it.
    QByteArray bytes = Bytes("\xEF\xBB\xBF// c\r\nId,INTEGER,0\r\n");
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TCommentedStringList list;
    list.SetCommentMarker("//");
    list.LoadFromStream(buffer);
    QCOMPARE(Lines(list), QStringList{"Id,INTEGER,0"});
}

void TestStringList::loadFromStreamRefusesUnreadableDevice()
{
    // Never opened, so it cannot be read. Reading it anyway would yield no bytes, and the list
    // would be emptied without an error.
    QBuffer closed;
    TStringList list;
    list.Add("kept");
    QVERIFY_THROWS_EXCEPTION(EStreamError, list.LoadFromStream(closed));
    QCOMPARE(Lines(list), QStringList{"kept"});
}

QTEST_GUILESS_MAIN(TestStringList)
#include "tst_stringlist.moc"
