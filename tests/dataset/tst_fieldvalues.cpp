/*
 * Runs field types through the store's conversions and checks that typed text, stored values,
 * canonical text and packet bytes agree with one another. Text goes in through ParseFieldText or a
 * kind's Parse, values through CheckFieldValue, and packet bytes or file text through a
 * TRowAppender on a one-column TRecordStore. Results come back through FormatFieldValue, the
 * kind's Text and PutBinary, or the store's column view. On the appender side an empty result
 * means accepted; ParseFieldText and CheckFieldValue report a refusal by throwing. The tests share
 * no state, so they can run in any order or alone.
 */
#include "core/Errors.h"
#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "store/RowAppender.h"
#include "store/Utf8.h"

#include <QTest>
#include <cmath>
#include <limits>

// QTest keeps the cells of a data table by metatype, so these two types are declared here to serve
// as column types in addColumn and QFETCH.
Q_DECLARE_METATYPE(TFieldType)
Q_DECLARE_METATYPE(TValue)

namespace {

// Builds the field definition most tests start from. The name 'Fld' is quoted literally in the
// expected error messages further down, so changing it here breaks those comparisons. For the
// decimal types Size serves as the scale, for the text types as the limit in characters.
TField MakeField(TFieldType type, int size = 0, bool fixedChar = false)
{
    TField f;
    f.FieldName = QStringLiteral("Fld");
    f.DataType = type;
    f.Size = size;
    // The two decimal types get 32 digits in total, scale included, which is what the range rows
    // with 32 nines rely on; the other types carry no precision.
    f.Precision = (type == ftBCD || type == ftFMTBcd) ? 32 : 0;
    f.FixedChar = fixedChar;
    return f;
}

// The binary packet's bytes of a value (a decimal's with its length byte),
// appended as the binary reader appends them; `followed`: other bytes come
// after the value, as in a packet, which the value must not take in.
std::optional<TRefusal> AppendBinary(TRowAppender& to, const QByteArray& bytes, bool followed = false)
{
    // A copy, so that the filler goes behind the value without changing the caller's bytes, which
    // are compared and appended again.
    QByteArray room = bytes;
    if (followed)
        room.append(16, '\xa5');
    // Taken after the filler is appended, since append may move the buffer and would leave an
    // earlier pointer dangling.
    const char* p = room.constData();
    // The code is a template argument of the appender, so the column's run-time code has to be
    // turned into a compile-time one here. A new binary code needs its own case, or its values end
    // in the refusal at the bottom.
    switch (to.Code(0)) {
    case TBinaryCode::Int16:
        return to.AppendBinary<TBinaryCode::Int16>(0, p);
    case TBinaryCode::UInt16:
        return to.AppendBinary<TBinaryCode::UInt16>(0, p);
    case TBinaryCode::Int32:
        return to.AppendBinary<TBinaryCode::Int32>(0, p);
    case TBinaryCode::Float:
        return to.AppendBinary<TBinaryCode::Float>(0, p);
    case TBinaryCode::Date:
        return to.AppendBinary<TBinaryCode::Date>(0, p);
    case TBinaryCode::Time:
        return to.AppendBinary<TBinaryCode::Time>(0, p);
    case TBinaryCode::DateTime:
        return to.AppendBinary<TBinaryCode::DateTime>(0, p);
    case TBinaryCode::Decimal:
        // A decimal is preceded by its length: for 02 80 00 the appender gets a pointer to 80 and
        // the length 2. The cast to unsigned char keeps a length byte of 128 or more from turning
        // negative.
        return to.AppendBinary<TBinaryCode::Decimal>(0, p + 1, static_cast<unsigned char>(p[0]));
    case TBinaryCode::None:
        break;
    }
    // A column without a binary form yields a refusal instead of an empty optional, so a caller
    // expecting success fails rather than passing with nothing appended.
    return TRefusal{};
}

} // namespace

// Qt Test calls the private slots as tests and, before a slot that has a namesake ending in _data,
// calls that one to fill the rows. The pairs are matched by name alone, so both must be renamed
// together. The class has no data members: a test gets its input from its rows or its own locals.
class TestFieldValues : public QObject
{
    Q_OBJECT
private slots:
    // Text typed into a field, and the canonical text it then shows.
    // One row a fixed-size type: its canonical text and the binary packet's
    // bytes of the same value, each read back to the same stored value.
    void eachKindWritesAndReadsItsForms_data()
    {
        // The type travels as a plain int in this table and is cast back to TFieldType after the
        // fetch; the later tables use the enum itself as the column type.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("binary");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<int>("chars");
        // Takes the bytes as hex so a row can be read against a packet dump. Their order is
        // little-endian: -2 as a smallint is fffe and appears as feff.
        const auto row = [](const char* name, TFieldType type, int size, const char* text, const char* hex,
                            bool numeric, int chars) {
            QTest::newRow(name) << int(type) << size << QString::fromLatin1(text) << QByteArray::fromHex(hex)
                                << numeric << chars;
        };
        // The last number is the width the kind reports for display, here the six characters of
        // "-32768".
        row("smallint", ftSmallint, 0, "-2", "feff", true, 6);
        row("integer", ftInteger, 0, "-2147483648", "00000080", true, 11);
        row("word", ftWord, 0, "65535", "ffff", true, 5);
        row("float", ftFloat, 0, "0.1", "9a9999999999b93f", true, 16);
        // Currency is a decimal with four places, so -1.0000 is kept as -10000. That is d8f0 in
        // 16-bit two's complement, written low byte first as f0 d8 behind the length 02.
        row("currency", ftCurrency, 0, "-1.0000", "02f0d8", true, 16);
        // At scale 2 the value is 128, or 80 in hex. A lone 80 byte would read as -128, so a zero
        // byte follows to carry the sign and the length becomes 2. The next row is the
        // counterpart: -128 does fit the single byte 80.
        row("BCD", ftBCD, 2, "1.28", "028000", true, 20);
        row("FMTBCD", ftFMTBcd, 0, "-128", "0180", true, 20);
        // Dates count days from 0001-01-01, so the second of January in year 1 is day 1, held in
        // four bytes.
        row("date", ftDate, 0, "0001-01-02", "01000000", false, 10);
        // Times count milliseconds since midnight: 1.5 seconds is 1500, which is 05dc.
        row("time", ftTime, 0, "00:00:01.500", "dc050000", false, 12);
        // A date-time counts milliseconds from the start of year 1 in eight bytes. Its display
        // width of 19 covers the form without milliseconds, shorter than the text in this very
        // row.
        row("date-time", ftDateTime, 0, "0001-01-01T00:00:00.001", "0100000000000000", false, 19);
    }

    // Takes one value round the whole circle: text to stored value, stored value to text and to
    // bytes, then the bytes through the appender back to a stored value. The bytes fed to the
    // appender are the ones PutBinary wrote, already compared with the row's hex, so a failure on
    // reading points at the reading side.
    void eachKindWritesAndReadsItsForms()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(QByteArray, binary);
        QFETCH(bool, numeric);
        QFETCH(int, chars);
        TField field;
        field.FieldName = QStringLiteral("F");
        field.DataType = TFieldType(type);
        field.Size = size;
        const TFieldKind& kind = FieldKind(field.DataType);
        QCOMPARE(kind.IsNumeric(), numeric);
        QCOMPARE(kind.DisplayChars(field), chars);
        TStored stored;
        QVERIFY(kind.Parse(field, text, stored) == TFit::Fits);
        char out[TFieldKind::MaxText];
        // Text returns the position just past its last character and the length is taken from
        // that, so nothing here depends on a terminating zero.
        QCOMPARE(QString::fromLatin1(out, kind.Text(field, stored, out) - out), text);
        // The same buffer is reused for the bytes, so the text must be compared before this line.
        // QByteArray copies what it is given, which lets the bytes outlive later writes to the
        // buffer.
        const QByteArray bytes(out, kind.PutBinary(stored, out) - out);
        // Compared as hex so that a failing row prints readable digits.
        QCOMPARE(bytes.toHex(), binary.toHex());
        // The public way, by way of a TValue, must give the same text as the kind's own writer did
        // above.
        QCOMPARE(FormatFieldValue(field, kind.Value(field, stored)), text);
        // Read back as the binary reader reads it: through the store's appender.
        const std::vector<TField> fields{field};
        TRecordStore store(fields);
        TRowAppender to(store, fields);
        // AppendBinary picks its case by the appender's code, so the two must agree before the
        // appends below say anything about this kind.
        QCOMPARE(to.Code(0), kind.BinaryCode());
        QVERIFY(!AppendBinary(to, bytes));
        // Bytes that follow the value change nothing.
        QVERIFY(!AppendBinary(to, bytes, true));
        QVERIFY(to.EndRow());
        QCOMPARE(store.Count(), 1);
        const TColumnView view = store.View(0);
        for (std::size_t k = 0; k < 2; ++k) {
            const TStored back = view.StoredAt(k);
            // Both members are compared whatever the kind's form, so the check needs no case for
            // doubles against integers.
            QVERIFY(back.Int == stored.Int && back.Float == stored.Float);
        }
    }

    // Each end of each kind's range: the last value in and the first out,
    // typed (as XML and CSV read them), as stored values read from outside
    // (Fits) and as binary bytes, all through the store's appender.
    // A text typed into a cell and the same text read from a file meet one
    // check: its characters against the size, whatever their bytes.
    void editAndReadTakeTheSameTexts_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("as long as the size") << ftString << 3 << "abc" << true;
        QTest::newRow("a character more") << ftString << 3 << "abcd" << false;
        // Three characters but six bytes in UTF-8: a check that counted bytes against the size of
        // 3 would refuse this row.
        QTest::newRow("two-byte characters") << ftString << 3 << "\u00e9\u00e9\u00e9" << true;
        // The text has three UTF-16 units, since the emoji takes a pair, yet counts as two
        // characters and so fits a size of 2. QString::size() would give 3 and is no measure for
        // the limit.
        QTest::newRow("a pair of surrogates is one character") << ftWideString << 2 << "a\U0001F600" << true;
        QTest::newRow("three with a pair") << ftWideString << 2 << "ab\U0001F600" << false;
        QTest::newRow("fixed-length") << ftFixedChar << 2 << "abc" << false;
        QTest::newRow("a memo has no size limit") << ftMemo << 1 << QString(5000, u'x') << true;
    }

    // Sends the same text down both ways, CheckFieldValue for an edit and CheckText for a file,
    // and holds both answers against the same expectation. Comparing each with the row, not the
    // two with each other, also catches the case where both are wrong alike.
    void editAndReadTakeTheSameTexts()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(bool, fits);
        // In the table ftFixedChar merely marks a row: the field made from it is an ftString with
        // the FixedChar flag set.
        const TField field = MakeField(type == ftFixedChar ? ftString : type, size, type == ftFixedChar);
        bool edited = true;
        try {
            CheckFieldValue(field, text);
        } catch (const EDatabaseError&) {
            edited = false;
        }
        const std::vector<TField> fields{field};
        TRecordStore store(fields);
        TRowAppender to(store, fields);
        const QByteArray utf8 = text.toUtf8();
        // CheckText takes the character count from its caller and the text as UTF-8 bytes, so the
        // count has to come from the encoded bytes. For the row with three accented letters that
        // is 3, not 6.
        const bool read = !to.CheckText(0, utf8, std::size_t(Utf8::CharCount(utf8)));
        QCOMPARE(edited, fits);
        QCOMPARE(read, fits);
    }

    // A search passes over a column whose canonical texts cannot hold what it
    // looks for: each text keeps to the characters its kind names.
    void canonicalTextsKeepToTheirKindsAlphabet_data()
    {
        // The inputs are picked to bring out the rarer characters of a canonical text: signs,
        // points, exponents, and the T and colons of a date-time. Some are not canonical as typed,
        // such as the date-time with a blank, and are converted before the check.
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("smallint") << ftSmallint << QStringList{"-32768", "32767", "0"};
        QTest::newRow("integer") << ftInteger << QStringList{"-2147483648", "2147483647"};
        QTest::newRow("word") << ftWord << QStringList{"65535"};
        QTest::newRow("float") << ftFloat
                               << QStringList{"-1.7976931348623157e308", "5e-324", "-0", "0.1", "1e21", "-123.456e-7"};
        QTest::newRow("currency") << ftCurrency << QStringList{"-922337203685477.5808", "0.0001"};
        QTest::newRow("BCD") << ftBCD << QStringList{"-999999999999999999999999999999.99", "-0.5"};
        QTest::newRow("FMTBCD") << ftFMTBcd << QStringList{"12", "-1"};
        QTest::newRow("date") << ftDate << QStringList{"0001-01-01", "9999-12-31"};
        QTest::newRow("time") << ftTime << QStringList{"00:00:00", "23:59:59.999"};
        QTest::newRow("date-time") << ftDateTime << QStringList{"0001-01-01T00:00:00", "9999-12-31 23:59:59.999"};
    }

    // Guards the promise a search relies on when it skips a column. A character missing from the
    // alphabet would make the search miss matching cells without any error, so the test looks at
    // the characters actually written.
    void canonicalTextsKeepToTheirKindsAlphabet()
    {
        QFETCH(TFieldType, type);
        QFETCH(QStringList, typed);
        const TField field = MakeField(type, type == ftBCD ? 2 : 0);
        const std::string_view alphabet = FieldKind(type).TextAlphabet();
        // An empty alphabet is ruled out first, so that a failure for a kind that names no
        // characters shows up here and not as a puzzling mismatch further down.
        QVERIFY(!alphabet.empty());
        for (const QString& text : typed) {
            const QString canonical = FormatFieldValue(field, ParseFieldText(field, text));
            QVERIFY2(!canonical.isEmpty(), qPrintable(text));
            // The test for less than 128 must come before the cast to char, which keeps the low
            // byte alone: U+0130 would shrink to 30 hex, the digit 0, and pass as a member of the
            // alphabet.
            for (const QChar c : canonical)
                QVERIFY2(c.unicode() < 128 && alphabet.find(char(c.unicode())) != std::string_view::npos,
                         qPrintable(canonical));
        }
    }

    void eachKindsRangeEndsExactly_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("last");  // the last value in the range
        QTest::addColumn<QString>("first"); // the first value past it
        // The step is one unit of the stored form: a ten-thousandth for currency, a day for a
        // date, a millisecond for a time. For floats just its sign counts.
        QTest::addColumn<int>("step");      // from last to first in stored units
        const QString nines32(32, u'9');
        const QString tenTo32 = QStringLiteral("1") + QString(32, u'0');
        QTest::newRow("smallint low") << ftSmallint << 0 << "-32768" << "-32769" << -1;
        QTest::newRow("smallint high") << ftSmallint << 0 << "32767" << "32768" << 1;
        QTest::newRow("integer low") << ftInteger << 0 << "-2147483648" << "-2147483649" << -1;
        QTest::newRow("integer high") << ftInteger << 0 << "2147483647" << "2147483648" << 1;
        QTest::newRow("word low") << ftWord << 0 << "0" << "-1" << -1;
        QTest::newRow("word high") << ftWord << 0 << "65535" << "65536" << 1;
        QTest::newRow("float high") << ftFloat << 0 << "1.7976931348623157e308" << "1.8e308" << 1;
        QTest::newRow("float low") << ftFloat << 0 << "-1.7976931348623157e308" << "-1.8e308" << -1;
        // The ends of currency are those of a signed 64-bit integer divided by 10000, hence the
        // one-unit difference between the low and the high end.
        QTest::newRow("currency low") << ftCurrency << 0 << "-922337203685477.5808" << "-922337203685477.5809" << -1;
        QTest::newRow("currency high") << ftCurrency << 0 << "922337203685477.5807" << "922337203685477.5808" << 1;
        QTest::newRow("BCD high") << ftBCD << 0 << nines32 << tenTo32 << 1;
        QTest::newRow("BCD low") << ftBCD << 0 << "-" + nines32 << "-" + tenTo32 << -1;
        // The scale's places count towards the 32 digits: 28 nines before the point and 4 after it
        // fill them, and one more ten-thousandth carries into a 33rd digit.
        QTest::newRow("BCD scale 4 high") << ftBCD << 4 << QString(28, u'9') + ".9999" << "1" + QString(28, u'0') + ".0000"
                                          << 1;
        QTest::newRow("FMTBCD high") << ftFMTBcd << 0 << nines32 << tenTo32 << 1;
        QTest::newRow("FMTBCD low") << ftFMTBcd << 0 << "-" + nines32 << "-" + tenTo32 << -1;
        QTest::newRow("date low") << ftDate << 0 << "0001-01-01" << "0000-12-31" << -1;
        QTest::newRow("date high") << ftDate << 0 << "9999-12-31" << "10000-01-01" << 1;
        QTest::newRow("time low") << ftTime << 0 << "00:00:00" << "-00:00:00.001" << -1;
        QTest::newRow("time high") << ftTime << 0 << "23:59:59.999" << "24:00:00" << 1;
        QTest::newRow("date-time low") << ftDateTime << 0 << "0001-01-01T00:00:00" << "0000-12-31T23:59:59.999" << -1;
        QTest::newRow("date-time high") << ftDateTime << 0 << "9999-12-31T23:59:59.999" << "10000-01-01T00:00:00"
                                        << 1;
    }

    // Tries both sides of one end of a range on each way in. The value at the end must be accepted
    // as text, as a stored value and as bytes; the neighbour past it must be refused wherever the
    // form can express it. No row is ended, as acceptance and refusal are what matters here.
    void eachKindsRangeEndsExactly()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(QString, last);
        QFETCH(QString, first);
        QFETCH(int, step);
        const TField field = MakeField(type, size);
        const TFieldKind& kind = FieldKind(type);
        const std::vector<TField> fields{field};
        TRecordStore store(fields);
        TRowAppender to(store, fields);

        TStored in;
        QVERIFY(kind.Parse(field, last, in) == TFit::Fits);
        // The widest texts of a kind: measured as long as they are written.
        char text[TFieldKind::MaxText];
        QCOMPARE(kind.TextLength(field, in), kind.Text(field, in, text) - text);
        // Success is an empty result, hence the negation; the refusal below is the opposite case
        // and is looked into.
        QVERIFY(!to.AppendTyped(0, last.toStdString()));
        const auto refused = to.CheckTyped(0, first.toStdString());
        // The optional is tested before its kind is read, as reading through an empty one would be
        // undefined.
        QVERIFY(refused && refused->Kind == TRefusalKind::NotValid);
        // The refusal has to carry the offending text unchanged, in UTF-8.
        QCOMPARE(refused->Value, first.toUtf8());
        QVERIFY_THROWS_EXCEPTION(EConvertError, ParseFieldText(field, first));

        // The neighbour past the end as a stored value, as a packet holds it.
        TStored out = in;
        // Doubles have no next unit past their largest finite value, so the neighbour is infinity
        // with the step's sign. For the other forms the step is added to the integer: 32 nines
        // plus 1 gives ten to the 32nd, which needs 107 bits, so the stored integer must be wider
        // than 64.
        if (kind.Form() == TStoredForm::Double)
            out.Float = step * std::numeric_limits<double>::infinity();
        else
            out.Int += step;
        QVERIFY(kind.Fits(field, in));
        QVERIFY(!kind.Fits(field, out));

        char bytes[TFieldKind::MaxBinary];
        const QByteArray inBytes(bytes, kind.PutBinary(in, bytes) - bytes);
        QVERIFY(!AppendBinary(to, inBytes));
        // Integers' bytes hold no value past their range.
        if (kind.BinaryCode() != TBinaryCode::Int16 && kind.BinaryCode() != TBinaryCode::UInt16 &&
            kind.BinaryCode() != TBinaryCode::Int32) {
            // Here the bytes can express the value past the end, infinity as a double for
            // instance, so the appender has to refuse it by range. A 16-bit integer leaves no such
            // room: the low two bytes of -32769 would simply read as 32767.
            const QByteArray outBytes(bytes, kind.PutBinary(out, bytes) - bytes);
            QVERIFY(AppendBinary(to, outBytes));
        }
    }

    // Walks through all 3652059 days from 0001-01-01 to 9999-12-31 and compares the kind's
    // calendar arithmetic with QDate's in both directions. This covers leap years and century
    // rules without naming special dates.
    void dateTextsFollowTheCalendarOnEveryDay()
    {
        TField field;
        field.DataType = ftDate;
        const TFieldKind& kind = FieldKind(ftDate);
        char text[TFieldKind::MaxText];
        // A stored date is a Julian day number, so the loop variable can be used as the stored
        // value directly; it runs from 1721426 to 5373484.
        for (qint64 day = QDate(1, 1, 1).toJulianDay(); day <= QDate(9999, 12, 31).toJulianDay(); ++day) {
            const QDate date = QDate::fromJulianDay(day);
            TStored stored;
            stored.Int = day;
            // A view into the buffer, not a copy. It stays good until the next round writes over
            // the text.
            const QByteArrayView written(text, kind.Text(field, stored, text));
            const QByteArray expected =
                QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day()).toLatin1();
            // The loop compares by hand and builds a message on a mismatch alone, which spares
            // millions of macro checks. QFAIL returns from the test, so the first wrong day is the
            // one reported.
            if (written != expected)
                QFAIL(qPrintable(QStringLiteral("day %1: %2, not %3")
                                     .arg(day)
                                     .arg(QLatin1String(written), QLatin1String(expected))));
            TStored parsed;
            if (kind.Parse(field, QString::fromLatin1(expected), parsed) != TFit::Fits || parsed.Int != day)
                QFAIL(qPrintable(QStringLiteral("day %1 does not read back").arg(day)));
        }
    }

    void parsedTextShowsCanonically_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The expected text is often shorter or longer than the typed one: a plus sign and leading
        // zeros go, while a decimal is filled up to its scale.
        QTest::newRow("smallint low") << ftSmallint << 0 << "-32768"
                                      << "-32768";
        QTest::newRow("smallint high") << ftSmallint << 0 << "+32767"
                                       << "32767";
        QTest::newRow("integer low") << ftInteger << 0 << "-2147483648"
                                     << "-2147483648";
        QTest::newRow("integer leading zeros") << ftInteger << 0 << "007"
                                               << "7";
        QTest::newRow("word high") << ftWord << 0 << "65535"
                                   << "65535";
        // Where the count of digits changes, as the table view measures them.
        QTest::newRow("integer zero") << ftInteger << 0 << "-0"
                                      << "0";
        QTest::newRow("integer nine") << ftInteger << 0 << "9"
                                      << "9";
        QTest::newRow("integer ten") << ftInteger << 0 << "10"
                                     << "10";
        QTest::newRow("integer minus ten") << ftInteger << 0 << "-10"
                                           << "-10";
        QTest::newRow("integer high") << ftInteger << 0 << "2147483647"
                                      << "2147483647";
        QTest::newRow("float tenth") << ftFloat << 0 << "0.1"
                                     << "0.1";
        QTest::newRow("float exponent") << ftFloat << 0 << "1e300"
                                        << "1e+300";
        QTest::newRow("float integer") << ftFloat << 0 << "42"
                                       << "42";
        QTest::newRow("float negative") << ftFloat << 0 << "-2.50"
                                        << "-2.5";
        QTest::newRow("float smallest") << ftFloat << 0 << "5e-324"
                                        << "5e-324";
        QTest::newRow("currency four places") << ftCurrency << 0 << "1.5"
                                              << "1.5000";
        QTest::newRow("currency extreme") << ftCurrency << 0 << "922337203685477.5807"
                                          << "922337203685477.5807";
        QTest::newRow("BCD scale 2") << ftBCD << 2 << "-3.1"
                                     << "-3.10";
        QTest::newRow("BCD 32 digits") << ftBCD << 0 << "99999999999999999999999999999999"
                                       << "99999999999999999999999999999999";
        // More places than the scale are accepted as long as the surplus digits are zeros: 1.500
        // loses nothing at scale 2, whereas 1.234 appears among the refusals below.
        QTest::newRow("BCD trailing zeros beyond scale") << ftBCD << 2 << "1.500"
                                                         << "1.50";
        QTest::newRow("BCD zero at scale 2") << ftBCD << 2 << "0"
                                             << "0.00";
        QTest::newRow("BCD below one") << ftBCD << 2 << "-.05"
                                       << "-0.05";
        QTest::newRow("BCD one digit before the point") << ftBCD << 2 << "9.99"
                                                        << "9.99";
        QTest::newRow("BCD past 64 bits") << ftBCD << 2 << "-123456789012345678901.25"
                                          << "-123456789012345678901.25";
        // This is two to the 64th minus one, and the next row is one more. Together they straddle
        // the point where a decimal no longer fits an unsigned 64-bit integer.
        QTest::newRow("BCD 64 bits exactly") << ftBCD << 0 << "18446744073709551615"
                                             << "18446744073709551615";
        QTest::newRow("BCD one past 64 bits") << ftBCD << 0 << "18446744073709551616"
                                              << "18446744073709551616";
        // The stored integer is 1 and its 32 digits lie behind the point, so the writer has to
        // supply the zeros in between and the one before the point.
        QTest::newRow("FMTBCD scale 32") << ftFMTBcd << 32 << "0.00000000000000000000000000000001"
                                         << "0.00000000000000000000000000000001";
        QTest::newRow("date") << ftDate << 0 << "2024-02-29"
                              << "2024-02-29";
        QTest::newRow("date year 1") << ftDate << 0 << "0001-01-01"
                                     << "0001-01-01";
        QTest::newRow("date year 9999") << ftDate << 0 << "9999-12-31"
                                        << "9999-12-31";
        QTest::newRow("time minutes") << ftTime << 0 << "09:30"
                                      << "09:30:00";
        QTest::newRow("time millis") << ftTime << 0 << "23:59:59.999"
                                     << "23:59:59.999";
        QTest::newRow("time tenth") << ftTime << 0 << "00:00:01.5"
                                    << "00:00:01.500";
        QTest::newRow("time zero millis") << ftTime << 0 << "12:00:00.000"
                                          << "12:00:00";
        QTest::newRow("date-time T") << ftDateTime << 0 << "2024-01-02T03:04:05"
                                     << "2024-01-02T03:04:05";
        QTest::newRow("date-time blank") << ftDateTime << 0 << "2024-01-02 03:04"
                                         << "2024-01-02T03:04:00";
        QTest::newRow("date-time millis") << ftDateTime << 0 << "0001-01-01T00:00:00.001"
                                          << "0001-01-01T00:00:00.001";
        QTest::newRow("string") << ftString << 5 << "abc"
                                << "abc";
        QTest::newRow("string at its limit") << ftString << 3 << "abc"
                                             << "abc";
        // Two characters in four UTF-16 units, exactly at the size of 2.
        QTest::newRow("wide string outside the basic plane")
            << ftWideString << 2 << QString::fromUtf8("\U0001F600\U0001F601")
            << QString::fromUtf8("\U0001F600\U0001F601");
        QTest::newRow("memo longer than its size") << ftMemo << 1 << "a long memo"
                                                   << "a long memo";
        QTest::newRow("blank text is text") << ftString << 3 << " "
                                            << " ";
    }
    // Checks that the canonical text is a fixed point: showing a value and reading that text again
    // gives an equal value, and CheckFieldValue leaves a parsed value as it is. An edit that
    // changes nothing therefore does not alter the cell.
    void parsedTextShowsCanonically()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const TField f = MakeField(type, size);
        const TValue v = ParseFieldText(f, text);
        QCOMPARE(FormatFieldValue(f, v), shown);
        // The canonical text reads back to the same value.
        QVERIFY(ParseFieldText(f, shown) == v);
        QVERIFY(CheckFieldValue(f, v) == v);
        const TFieldKind& kind = FieldKind(type);
        // Text kinds are left out because the steps below go through TStored, the fixed-size form
        // whose length is measured before it is written.
        if (!kind.IsText()) {
            TStored stored;
            QVERIFY(kind.Parse(f, shown, stored) == TFit::Fits);
            QCOMPARE(kind.TextLength(f, stored), shown.size());
        }
    }

    void textThatDoesNotFitIsRefusedNamingValueAndField_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Builds the expected message from the quoted value and the kind's name. Both go into one
        // arg call, which fills the two places in a single pass, so a percent sign in the value
        // would not be taken for a place of its own.
        const auto notValid = [](const char* text, const char* kind) {
            return QStringLiteral("'%1' is not a valid %2 value for field 'Fld'")
                .arg(QString::fromUtf8(text), QString::fromUtf8(kind));
        };
        QTest::newRow("integer letters") << ftInteger << 0 << "12a" << notValid("12a", "integer");
        QTest::newRow("integer blank") << ftInteger << 0 << " 1" << notValid(" 1", "integer");
        QTest::newRow("integer fraction") << ftInteger << 0 << "1.0" << notValid("1.0", "integer");
        QTest::newRow("integer overflow")
            << ftInteger << 0 << "2147483648" << notValid("2147483648", "integer");
        QTest::newRow("integer huge")
            << ftInteger << 0 << "99999999999999999999" << notValid("99999999999999999999", "integer");
        QTest::newRow("integer sign only") << ftInteger << 0 << "-" << notValid("-", "integer");
        QTest::newRow("smallint range") << ftSmallint << 0 << "32768" << notValid("32768", "smallint");
        QTest::newRow("word negative") << ftWord << 0 << "-1" << notValid("-1", "word");
        QTest::newRow("word range") << ftWord << 0 << "65536" << notValid("65536", "word");
        QTest::newRow("float comma") << ftFloat << 0 << "1,5" << notValid("1,5", "float");
        QTest::newRow("float infinity") << ftFloat << 0 << "inf" << notValid("inf", "float");
        QTest::newRow("float nan") << ftFloat << 0 << "nan" << notValid("nan", "float");
        QTest::newRow("float overflow") << ftFloat << 0 << "1e400" << notValid("1e400", "float");
        QTest::newRow("float hex") << ftFloat << 0 << "0x10" << notValid("0x10", "float");
        QTest::newRow("currency five places")
            << ftCurrency << 0 << "1.23456" << notValid("1.23456", "currency");
        QTest::newRow("currency overflow")
            << ftCurrency << 0 << "922337203685477.5808" << notValid("922337203685477.5808", "currency");
        QTest::newRow("BCD too many places") << ftBCD << 2 << "1.234" << notValid("1.234", "BCD");
        QTest::newRow("BCD 33 digits") << ftBCD << 0 << "999999999999999999999999999999999"
                                       << notValid("999999999999999999999999999999999", "BCD");
        // The places of the scale count even when not typed: at scale 2 the .1 takes up two
        // digits, as .10.
        QTest::newRow("BCD 33 digits with scale") << ftBCD << 2 << "9999999999999999999999999999999.1"
                                                  << notValid("9999999999999999999999999999999.1", "BCD");
        QTest::newRow("BCD exponent") << ftBCD << 2 << "1e2" << notValid("1e2", "BCD");
        QTest::newRow("FMTBCD letters") << ftFMTBcd << 2 << "x" << notValid("x", "FMTBCD");
        QTest::newRow("date no such day") << ftDate << 0 << "2023-02-29" << notValid("2023-02-29", "date");
        QTest::newRow("date year 0") << ftDate << 0 << "0000-01-01" << notValid("0000-01-01", "date");
        QTest::newRow("date short year") << ftDate << 0 << "24-01-01" << notValid("24-01-01", "date");
        QTest::newRow("date other order") << ftDate << 0 << "01.02.2024" << notValid("01.02.2024", "date");
        QTest::newRow("time hour 24") << ftTime << 0 << "24:00" << notValid("24:00", "time");
        QTest::newRow("time seconds 60") << ftTime << 0 << "10:00:60" << notValid("10:00:60", "time");
        QTest::newRow("time four digit millis")
            << ftTime << 0 << "10:00:00.1234" << notValid("10:00:00.1234", "time");
        QTest::newRow("time one digit hour") << ftTime << 0 << "9:30" << notValid("9:30", "time");
        QTest::newRow("date-time date only")
            << ftDateTime << 0 << "2024-01-02" << notValid("2024-01-02", "date-time");
        QTest::newRow("date-time zone")
            << ftDateTime << 0 << "2024-01-02T03:04:05Z" << notValid("2024-01-02T03:04:05Z", "date-time");
        QTest::newRow("string too long") << ftString << 3 << "abcd"
                                         << "'abcd' is too long for field 'Fld' (at most 3 characters)";
        // Three UTF-16 units but two characters, one more than the size allows; the message states
        // the limit in characters as well.
        QTest::newRow("string too long in characters")
            << ftString << 1 << QString::fromUtf8("\U0001F600a")
            << QString::fromUtf8("'\U0001F600a' is too long for field "
                                 "'Fld' (at most 1 characters)");
        // A pasted page of text is quoted by its first 79 characters and an ellipsis.
        const QString page = QString(100, u'7') + u'x';
        QTest::newRow("long value cut in the message")
            << ftInteger << 0 << page << notValid(qPrintable(QString(79, u'7') + QChar(0x2026)), "integer");
        QTest::newRow("long text cut in the message")
            << ftString << 3 << QString(200, u'a')
            << QString(u'\'' + QString(79, u'a') + QChar(0x2026) + "' is too long for field 'Fld' (at most 3 characters)");
    }
    // Pins the exact wording as well as the refusal. QFAIL stands directly after the call and is
    // reached just when nothing was thrown; an exception of an unrelated type is not caught here
    // and fails the test too.
    void textThatDoesNotFitIsRefusedNamingValueAndField()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            ParseFieldText(MakeField(type, size), text);
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(e.Message(), message);
        }
    }

    // The two ways in differ on purpose in what they make of nothing typed: ParseFieldText turns
    // it into null, for a string field as for an integer one, while CheckFieldValue keeps a string
    // it is handed as a string. A null and that string must not compare equal, though null is
    // shown as no text at all.
    void emptyTextIsNullButAnEmptyStringIsAValue()
    {
        const TField f = MakeField(ftString, 5);
        QVERIFY(IsNull(ParseFieldText(f, QString())));
        QVERIFY(IsNull(ParseFieldText(MakeField(ftInteger), QString())));
        const TValue empty = CheckFieldValue(f, QString(QLatin1String("")));
        QVERIFY(std::holds_alternative<QString>(empty));
        QVERIFY(!(empty == TValue{}));
        QCOMPARE(FormatFieldValue(f, TValue{}), QString());
    }

    // Checks the stored parts of a decimal, its integer and its scale, since a detour through a
    // double could still print the right text for short values.
    void decimalsStayExact()
    {
        // 0.1 is kept as one tenth, not as the double nearest to it.
        const TField f = MakeField(ftBCD, 1);
        const TDecimal tenth = std::get<TDecimal>(ParseFieldText(f, QStringLiteral("0.1")));
        // One tenth is the integer 1 at scale 1; TDecimal(10, 1) below is likewise 10 tenths and
        // shows its place as 1.0.
        QCOMPARE(tenth.Unscaled(), TDecimal::Int(1));
        QCOMPARE(tenth.Scale(), 1);
        QCOMPARE(FormatFieldValue(f, TDecimal(10, 1)), QStringLiteral("1.0"));
        // 32 digits survive unchanged, where a double keeps about 16.
        const TField wide = MakeField(ftFMTBcd, 16);
        const QString text = QStringLiteral("1234567890123456.1234567890123456");
        QCOMPARE(FormatFieldValue(wide, ParseFieldText(wide, text)), text);
    }

    // The values include ones without a finite binary fraction, the largest finite double and the
    // smallest above zero, where a writer with a fixed number of digits would lose the value.
    void floatsRoundTripInShortestForm()
    {
        const TField f = MakeField(ftFloat);
        const double values[] = {0.1, 1.0 / 3.0, -1e-300, 1.7976931348623157e308, 123456789.125, 5e-324};
        for (const double v : values) {
            const QString text = FormatFieldValue(f, v);
            QCOMPARE(std::get<double>(ParseFieldText(f, text)), v);
        }
        // Sixteen digits are enough to find this double again, so a seventeenth must not appear.
        QCOMPARE(FormatFieldValue(f, 1.0 / 3.0), QStringLiteral("0.3333333333333333"));
    }

    void checkNormalisesDecimalsToTheFieldScale()
    {
        // 15 at scale 1 is 1.5; moved to currency's four places it becomes 15000 at scale 4, the
        // same value in another form.
        const TValue v = CheckFieldValue(MakeField(ftCurrency), TDecimal(15, 1));
        QCOMPARE(std::get<TDecimal>(v).Scale(), 4);
        QCOMPARE(std::get<TDecimal>(v).Unscaled(), TDecimal::Int(15000));
        // The scale can shrink too: 1200 at scale 3 is 1.200, and dropping its last zero gives 120
        // at scale 2.
        const TValue b = CheckFieldValue(MakeField(ftBCD, 2), TDecimal(1200, 3));
        QCOMPARE(std::get<TDecimal>(b).ToString(), QStringLiteral("1.20"));
    }

    // The result must show the same date and 12:30 whatever zone the machine is in. It is marked
    // UTC without being converted: a real conversion would shift the hour on machines away from
    // UTC.
    void checkTakesTheWallClockOfADateTime()
    {
        const QDateTime local(QDate(2024, 6, 1), QTime(12, 30), Qt::LocalTime);
        const QDateTime v = std::get<QDateTime>(CheckFieldValue(MakeField(ftDateTime), local));
        QCOMPARE(v.timeSpec(), Qt::UTC);
        QCOMPARE(v.date(), QDate(2024, 6, 1));
        QCOMPARE(v.time(), QTime(12, 30));
    }

    void checkRefusesValuesThatDoNotFit_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<TValue>("value");
        QTest::addColumn<QString>("message");
        // A value of another type is refused even if its text would parse: the string "1" is no
        // integer here, nor does a double pass for a currency.
        QTest::newRow("wrong kind") << ftInteger << 0 << TValue(QStringLiteral("1"))
                                    << "Field 'Fld' cannot hold this kind of value (integer expected)";
        QTest::newRow("decimal for a float") << ftFloat << 0 << TValue(TDecimal(1, 0))
                                             << "Field 'Fld' cannot hold this kind of value (float expected)";
        QTest::newRow("double for a currency")
            << ftCurrency << 0 << TValue(1.5)
            << "Field 'Fld' cannot hold this kind of value (currency expected)";
        // The explicit std::int32_t selects the integer alternative of TValue. An integer of 70000
        // has the right kind for a word field, so it gets past that check and is refused for its
        // range.
        QTest::newRow("word range") << ftWord << 0 << TValue(std::int32_t(70000))
                                    << "'70000' is not a valid word value for field 'Fld'";
        QTest::newRow("infinite float") << ftFloat << 0 << TValue(std::numeric_limits<double>::infinity())
                                        << "'inf' is not a valid float value for field 'Fld'";
        QTest::newRow("NaN float") << ftFloat << 0 << TValue(std::nan(""))
                                   << "'nan' is not a valid float value for field 'Fld'";
        // 1.25 would need rounding at scale 1, so it is refused; compare 1.200 at scale 2 above,
        // which gives up nothing but a zero.
        QTest::newRow("BCD losing digits")
            << ftBCD << 1 << TValue(TDecimal(125, 2)) << "'1.25' is not a valid BCD value for field 'Fld'";
        QTest::newRow("invalid date")
            << ftDate << 0 << TValue(QDate()) << "'' is not a valid date value for field 'Fld'";
        QTest::newRow("date before year 1") << ftDate << 0 << TValue(QDate(-5, 1, 1))
                                            << "'-005-01-01' is not a valid date value for field 'Fld'";
        QTest::newRow("date after 9999") << ftDate << 0 << TValue(QDate(10000, 1, 1))
                                         << "'10000-01-01' is not a valid date value for field 'Fld'";
        QTest::newRow("invalid time")
            << ftTime << 0 << TValue(QTime()) << "'' is not a valid time value for field 'Fld'";
        QTest::newRow("lone surrogate") << ftMemo << 0 << TValue(QString(QChar(0xD800)))
                                        << "Field 'Fld' cannot hold text with an unpaired surrogate";
        // Both halves of a pair are present but in the wrong order, so a check that merely counted
        // high and low surrogates would let this through.
        QTest::newRow("reversed surrogates")
            << ftString << 10 << TValue(QString(QChar(0xDC00)) + QChar(0xD800))
            << "Field 'Fld' cannot hold text with an unpaired surrogate";
        QTest::newRow("unknown type")
            << ftUnknown << 0 << TValue(std::int32_t(1)) << "Field 'Fld' has an unknown data type";
    }
    // The checker's refusals are caught as EDatabaseError and their full message is compared, so
    // the rows also tell apart the reasons: wrong kind, out of range, broken text or unknown type.
    void checkRefusesValuesThatDoNotFit()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(TValue, value);
        QFETCH(QString, message);
        try {
            CheckFieldValue(MakeField(type, size), value);
            QFAIL("no error");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), message);
        }
    }

    void fixedCharKeepsShorterTextAsTyped()
    {
        // The field is five characters wide and gets two: the value must come back as "ab",
        // without blanks filling it up to the width.
        const TField f = MakeField(ftString, 5, true);
        QCOMPARE(std::get<QString>(ParseFieldText(f, QStringLiteral("ab"))), QStringLiteral("ab"));
    }

    // Null has no kind of its own, so it must pass for text, integer, decimal, date-time and memo
    // fields alike and come back as null, not as a zero or an empty string.
    void nullFitsEveryField()
    {
        for (const TFieldType t : {ftString, ftInteger, ftBCD, ftDateTime, ftMemo})
            QVERIFY(IsNull(CheckFieldValue(MakeField(t, 4), TValue{})));
    }
};

// Supplies main with a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestFieldValues)
#include "tst_fieldvalues.moc"
