/*
 * Checks a decimal type made of a 128-bit unscaled integer and a scale: parsing, formatting,
 * rescaling, equality and digit counting. Functions ending in _data fill a table, and the function
 * of the same stem then runs once per row, reading the columns by name and type through QFETCH.
 * Values enter through FromString, which gives an empty optional when it refuses the text, or
 * through the constructor, which also reaches 39-digit values that the parser turns down.
 */
#include "store/Value.h"

#include <QTest>

class TestDecimal : public QObject
{
    Q_OBJECT
private slots:
    void parsesAndFormatsCanonically_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<int>("scale");
        QTest::newRow("integer") << "12"
                                 << "12" << 0;
        QTest::newRow("negative fraction") << "-0.50"
                                           << "-0.50" << 2;
        QTest::newRow("plus sign") << "+3.25"
                                   << "3.25" << 2;
        QTest::newRow("trailing point") << "5."
                                        << "5" << 0;
        QTest::newRow("leading point") << ".5"
                                       << "0.5" << 1;
        QTest::newRow("leading zeros") << "000123.4"
                                       << "123.4" << 1;
        // The sign has nowhere to live once the unscaled integer is 0, so it disappears, while the
        // two decimal places stay.
        QTest::newRow("negative zero") << "-0.00"
                                       << "0.00" << 2;
        QTest::newRow("small fraction") << "-0.0001"
                                        << "-0.0001" << 4;
        // The longest number the parser takes. Any 38-digit integer fits 128 signed bits, whose
        // upper limit is about 1.7 * 10^38.
        QTest::newRow("38 digits") << "12345678901234567890123456789012345678"
                                   << "12345678901234567890123456789012345678" << 0;
        // The zero before the point is not counted, or this would be a 39th digit.
        QTest::newRow("38 fraction digits") << "0.12345678901234567890123456789012345678"
                                            << "0.12345678901234567890123456789012345678" << 38;
        // 46 characters, but the 8 leading zeros do not use up the 38-digit allowance.
        QTest::newRow("leading zeros do not count") << "0000000012345678901234567890123456789012345678"
                                                    << "12345678901234567890123456789012345678" << 0;
    }
    void parsesAndFormatsCanonically()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QFETCH(int, scale);
        const auto d = TDecimal::FromString(text);
        // QVERIFY returns from the function on failure, so the dereferences below never touch an
        // empty optional.
        QVERIFY(d.has_value());
        QCOMPARE(d->ToString(), canonical);
        QCOMPARE(d->Scale(), scale);
    }

    void writesEveryMagnitudeCanonically_data()
    {
        QTest::addColumn<QString>("unscaled");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("text");
        // The row name carries the scale as well, because the same unscaled number appears under
        // more than one scale.
        const auto row = [](const char* unscaled, int scale, const char* text) {
            QTest::addRow("%s scale %d", unscaled, scale)
                << QString::fromLatin1(unscaled) << scale << QString::fromLatin1(text);
        };
        row("0", 0, "0");
        row("0", 2, "0.00");
        row("-1", 10, "-0.0000000001");
        // This row and the next two straddle 2^64: one below it, exactly on it, and one above it
        // with a minus sign. A formatter working in 64-bit pieces has to carry correctly here.
        row("18446744073709551615", 0, "18446744073709551615");
        row("18446744073709551616", 2, "184467440737095516.16");
        row("-18446744073709551617", 10, "-1844674407.3709551617");
        row("10000000000000000000", 20, "0.10000000000000000000");
        row("99999999999999999999999999999999", 32, "0.99999999999999999999999999999999");
        // This is -2^127, whose magnitude has no positive counterpart in the signed type, so
        // formatting cannot simply negate the value first.
        row("-170141183460469231731687303715884105728", 0, "-170141183460469231731687303715884105728");
        row("-170141183460469231731687303715884105728", 39,
            "-0.170141183460469231731687303715884105728");
        // With more places than digits the gap is filled with zeros: 44 of them after the point,
        // then the 5.
        row("5", 45, "0.000000000000000000000000000000000000000000005");
        // A negative scale multiplies: 12 * 10^3 is written as 12000.
        row("12", -3, "12000");
    }

    void writesEveryMagnitudeCanonically()
    {
        QFETCH(QString, unscaled);
        QFETCH(int, scale);
        QFETCH(QString, text);
        TDecimal::Int v = 0;
        const bool negative = unscaled.startsWith(u'-');
        // The sign goes into each digit rather than onto the finished number: "-12" runs 0, -1,
        // -12. Building the positive magnitude first would overflow on the -2^127 rows.
        for (const QChar c : QStringView(unscaled).sliced(negative ? 1 : 0))
            v = v * 10 + (negative ? -(c.unicode() - u'0') : c.unicode() - u'0');
        QCOMPARE(TDecimal(v, scale).ToString(), text);
    }

    void refusesMalformedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("sign only") << "-";
        QTest::newRow("point only") << ".";
        QTest::newRow("two points") << "1.2.3";
        QTest::newRow("exponent") << "1e5";
        QTest::newRow("blank") << " 1";
        QTest::newRow("trailing blank") << "1 ";
        QTest::newRow("group separator") << "1,000";
        QTest::newRow("comma as point") << "1,5";
        QTest::newRow("two signs") << "--1";
        // About 1.2 * 10^38 would still fit 128 bits, so it is the digit count that refuses this
        // text, not the storage.
        QTest::newRow("39 digits") << "123456789012345678901234567890123456789";
        // 19 digits before the point and 20 after it make 39; both sides count towards one limit.
        QTest::newRow("39 digits with fraction") << "1234567890123456789.01234567890123456789";
        // Unicode classes this character as a decimal digit, so a test such as QChar::isDigit
        // would let it through.
        QTest::newRow("arabic digit") << QString::fromUtf8("\u0661");
    }
    void refusesMalformedText()
    {
        QFETCH(QString, text);
        QVERIFY(!TDecimal::FromString(text).has_value());
    }

    void rescalesWithoutLosingDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("up") << "1.5" << 4 << "1.5000";
        QTest::newRow("down exact") << "1.5000" << 1 << "1.5";
        QTest::newRow("down losing a digit") << "1.25" << 1 << "";
        // Zero stays 0 at any scale, so the 38-digit limit does not stop it.
        QTest::newRow("zero to any scale")
            << "0" << 60 << "0.000000000000000000000000000000000000000000000000000000000000";
        // 20 digits plus 19 added zeros make 39, one too many; the next row adds 18 and lands
        // exactly on 38.
        QTest::newRow("up past 38 digits") << "12345678901234567890" << 19 << "";
        QTest::newRow("up to exactly 38 digits")
            << "12345678901234567890" << 18 << "12345678901234567890.000000000000000000";
        QTest::newRow("negative down") << "-2.50" << 1 << "-2.5";
        // Held as 12 with scale -2; both dropped digits are zeros, so nothing is lost and the text
        // stays the same.
        QTest::newRow("to negative scale") << "1200" << -2 << "1200";
        QTest::newRow("far down") << "0.00000000000000000000000000000000000001" << 0 << "";
    }
    void rescalesWithoutLosingDigits()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        // Every text in the table must parse, since the optional is dereferenced unchecked; a
        // refusal is expected from Rescaled alone.
        const auto r = TDecimal::FromString(text)->Rescaled(scale);
        QCOMPARE(r.has_value(), !expected.isEmpty());
        if (r)
            QCOMPARE(r->ToString(), expected);
    }

    void equalValuesCompareEqualWhateverTheScale_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "1.5"
                              << "1.5" << true;
        QTest::newRow("trailing zeros") << "1.5"
                                        << "1.50000" << true;
        QTest::newRow("different") << "1.5"
                                   << "1.51" << false;
        QTest::newRow("zeros") << "0"
                               << "-0.000" << true;
        QTest::newRow("sign") << "-1"
                              << "1" << false;
        // The difference lies far beyond the precision of a double, so a comparison through
        // floating point would wrongly call these equal.
        QTest::newRow("fraction against integer") << "2"
                                                  << "2.000000000000000000000000000000000001" << false;
    }
    void equalValuesCompareEqualWhateverTheScale()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        const TDecimal x = *TDecimal::FromString(a);
        const TDecimal y = *TDecimal::FromString(b);
        QCOMPARE(x == y, equal);
        // Asked both ways round, because either operand may be the one with the smaller scale.
        QCOMPARE(y == x, equal);
    }

    void countsDigits()
    {
        // Zero counts as one digit; in the next line neither the sign nor the scale adds to the
        // count.
        QCOMPARE(TDecimal(0, 0).Digits(), 1);
        QCOMPARE(TDecimal(-999, 2).Digits(), 3);
        QCOMPARE(TDecimal(1000, 0).Digits(), 4);
    }

    void formatsTheExtremesOf128Bits()
    {
        // Inverting the lone top bit gives 2^127 - 1. The shift is done unsigned because 2^127
        // itself does not fit the signed type; for the same reason the minimum below is formed as
        // -max - 1.
        const TDecimal::Int max = ~(static_cast<unsigned __int128>(1) << 127);
        QCOMPARE(TDecimal(max, 0).ToString(), QStringLiteral("170141183460469231731687303715884105727"));
        QCOMPARE(TDecimal(-max - 1, 0).ToString(),
                 QStringLiteral("-170141183460469231731687303715884105728"));
        QCOMPARE(TDecimal(5, 3).ToString(), QStringLiteral("0.005"));
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
