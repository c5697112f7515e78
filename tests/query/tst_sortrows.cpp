// Sorting a row index by each kind of field, against hand-written orders and
// against std::stable_sort and QCollator::compare as oracles.

#include "QueryFixture.h"
#include "query/RowOrder.h"

#include <QCollator>
#include <QtTest>

#include <random>
#include <thread>

Q_DECLARE_METATYPE(TFieldType)

namespace {

QCollator English()
{
    return QCollator(QLocale(QLocale::English, QLocale::UnitedStates));
}

TRowIndex Sorted(const TQueryFixture& f, const std::vector<TSortKey>& keys, const QCollator& collator = English())
{
    TRowIndex rows = AllRows(f.Store->Count());
    SortRows(*f.Store, f.Fields, keys, rows, collator);
    return rows;
}

// Where the rows first leave the collator's order of their texts (nulls first,
// ties in row order, or in reverse row order for a descending sort reversed);
// empty when nowhere.
QString FirstOutOfOrder(const TRowIndex& rows, const QStringList& texts, const QCollator& collator,
                        bool tiesReversed = false)
{
    const auto text = [&](std::uint32_t r) { return texts[static_cast<int>(r)]; };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const QString a = text(rows[i - 1]);
        const QString b = text(rows[i]);
        const int order = a == Null ? (b == Null ? 0 : -1) : b == Null ? 1 : collator.compare(a, b);
        if (order > 0 || (order == 0 && (rows[i - 1] > rows[i]) != tiesReversed))
            return u"'%1' (row %2) before '%3' (row %4)"_qs.arg(a).arg(rows[i - 1]).arg(b).arg(rows[i]);
    }
    return {};
}

} // namespace

class TestSortRows : public QObject
{
    Q_OBJECT

private slots:
    void eachKind_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("ascending"); // row numbers
        QTest::addColumn<QList<int>>("descending");

        QTest::newRow("integer, nulls and the extremes")
            << ftInteger << 0 << QStringList{u"5"_qs, u"-3"_qs, Null, u"0"_qs, u"-2147483648"_qs, u"2147483647"_qs, Null}
            << QList<int>{2, 6, 4, 1, 3, 0, 5} << QList<int>{5, 0, 3, 1, 4, 2, 6};
        QTest::newRow("smallint, ties keep their order")
            << ftSmallint << 0 << QStringList{u"7"_qs, u"-7"_qs, u"7"_qs, u"-32768"_qs, u"7"_qs}
            << QList<int>{3, 1, 0, 2, 4} << QList<int>{0, 2, 4, 1, 3};
        QTest::newRow("word") << ftWord << 0 << QStringList{u"65535"_qs, u"0"_qs, u"256"_qs, u"255"_qs}
                              << QList<int>{1, 3, 2, 0} << QList<int>{0, 2, 3, 1};
        // -0 and 0 are one value: they keep their order either way.
        QTest::newRow("float, -0 equal to 0")
            << ftFloat << 0
            << QStringList{u"0"_qs, u"-0"_qs, u"-0.5"_qs, u"0.5"_qs, u"-1e+300"_qs, u"1e-300"_qs, Null, u"-1e-300"_qs}
            << QList<int>{6, 4, 2, 7, 0, 1, 5, 3} << QList<int>{3, 5, 0, 1, 7, 2, 4, 6};
        // Through a double the two large values would be one and keep their order.
        QTest::newRow("BCD, negative and beyond a double")
            << ftBCD << 2
            << QStringList{u"1234567890123456789.02"_qs, u"1234567890123456789.01"_qs, u"-0.01"_qs, u"-10.00"_qs,
                           u"0.00"_qs, Null, u"-999999999999999999999999999999.99"_qs,
                           u"999999999999999999999999999999.99"_qs}
            << QList<int>{5, 6, 3, 2, 4, 1, 0, 7} << QList<int>{7, 0, 1, 4, 2, 3, 6, 5};
        QTest::newRow("currency") << ftCurrency << 0
                                  << QStringList{u"-1.0000"_qs, u"0.0001"_qs, Null, u"-0.0001"_qs, u"-922337203685477.5808"_qs}
                                  << QList<int>{2, 4, 0, 3, 1} << QList<int>{1, 3, 0, 4, 2};
        QTest::newRow("FMTBcd, scale 0") << ftFMTBcd << 0 << QStringList{u"10"_qs, u"9"_qs, u"-10"_qs, u"-9"_qs}
                                         << QList<int>{2, 3, 1, 0} << QList<int>{0, 1, 3, 2};
        QTest::newRow("date, before 1970 and the ends")
            << ftDate << 0
            << QStringList{u"1970-01-01"_qs, u"1969-12-31"_qs, u"9999-12-31"_qs, Null, u"0001-01-01"_qs, u"1899-06-15"_qs}
            << QList<int>{3, 4, 5, 1, 0, 2} << QList<int>{2, 0, 1, 5, 4, 3};
        QTest::newRow("time") << ftTime << 0
                              << QStringList{u"23:59:59.999"_qs, u"00:00:00"_qs, u"12:00:00.001"_qs, u"12:00"_qs}
                              << QList<int>{1, 3, 2, 0} << QList<int>{0, 2, 3, 1};
        QTest::newRow("date-time")
            << ftDateTime << 0
            << QStringList{u"1970-01-01T00:00:00"_qs, u"1969-12-31T23:59:59.999"_qs, u"0100-01-01T12:00:00"_qs,
                           u"1970-01-01T00:00:00.001"_qs, Null}
            << QList<int>{4, 2, 1, 0, 3} << QList<int>{3, 0, 1, 2, 4};
        // English: case after letter, accents after case; the empty text before all others.
        QTest::newRow("string, case and accents")
            << ftString << 10
            << QStringList{u"b"_qs, u"\u00e9"_qs, u"A"_qs, Null, u"e"_qs, u"a"_qs, QString(), u"B"_qs, u"f"_qs, u"E"_qs}
            << QList<int>{3, 6, 5, 2, 0, 7, 4, 9, 1, 8} << QList<int>{8, 1, 9, 4, 7, 0, 2, 5, 6, 3};
        QTest::newRow("memo, longer texts")
            << ftMemo << 0
            << QStringList{u"Zebra crossing"_qs, u"zebra"_qs, u"\u00c5ngstr\u00f6m"_qs, u"Angstrom"_qs, u"zebra"_qs}
            << QList<int>{3, 2, 1, 4, 0} << QList<int>{0, 1, 4, 2, 3};
        QTest::newRow("wide string") << ftWideString << 10
                                     << QStringList{u"\u65e5\u672c"_qs, u"abc"_qs, u"\u00e4"_qs, u"a"_qs}
                                     << QList<int>{3, 2, 1, 0} << QList<int>{0, 1, 2, 3};
    }
    void eachKind()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(QStringList, values);
        QFETCH(QList<int>, ascending);
        QFETCH(QList<int>, descending);
        TQueryFixture f({{u"F"_qs, type, size ? std::optional<int>(size) : std::nullopt}});
        f.AddColumn(values);
        QCOMPARE(ToList(Sorted(f, {{0, false}})), ascending);
        QCOMPARE(ToList(Sorted(f, {{0, true}})), descending);
    }

    // The C locale compares UTF-16 code units: upper case before lower and '_' between them unless
    // case is ignored, a prefix first (also before an embedded U+0000), and U+E000-U+FFFF after a
    // supplementary character (a surrogate pair), unlike code points. Ties keep their order.
    void textsInTheCLocale_data()
    {
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QList<int>>("ascending");
        QTest::addColumn<QList<int>>("descending");
        QTest::addColumn<bool>("fromBytes"); // keyed from the texts' bytes, not compared by the collator
        QTest::newRow("case counts") << true << QList<int>{6, 14, 4, 15, 2, 5, 13, 3, 11, 10, 12, 0, 1, 8, 7, 9}
                                     << QList<int>{9, 7, 8, 1, 0, 12, 10, 3, 11, 13, 5, 2, 4, 15, 6, 14} << true;
        // Case folding beyond ASCII is the collator's.
        QTest::newRow("case ignored") << false << QList<int>{6, 14, 4, 15, 13, 2, 3, 11, 10, 12, 0, 5, 1, 8, 7, 9}
                                      << QList<int>{9, 7, 8, 1, 0, 5, 12, 10, 2, 3, 11, 13, 4, 15, 6, 14} << false;
    }
    void textsInTheCLocale()
    {
        QFETCH(bool, caseSensitive);
        QFETCH(QList<int>, ascending);
        QFETCH(QList<int>, descending);
        QFETCH(bool, fromBytes);
        TQueryFixture f({{u"M"_qs, ftMemo}});
        f.AddColumn({u"b"_qs, u"\u00e9"_qs, u"A"_qs, u"a"_qs, QString(), u"B"_qs, Null, u"\ue000"_qs,
                     QString::fromUcs4(U"\U0001F600"), u"\ufffd"_qs, QString::fromUtf16(u"a\0b", 3), u"a"_qs,
                     u"ab"_qs, u"_"_qs, Null, QString()});
        QCollator collator{QLocale::c()};
        collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        TSortStatistics statistics;
        TRowIndex rows = AllRows(f.Store->Count());
        SortRows(*f.Store, f.Fields, {{0, false}}, rows, collator, nullptr, &statistics);
        QCOMPARE(ToList(rows), ascending);
        QCOMPARE(statistics.CodeUnitKeys, std::uint64_t(fromBytes ? 12 : 0));
        QCOMPARE(statistics.CollatorKeys, std::uint64_t(fromBytes ? 0 : 12));
        QCOMPARE(ToList(Sorted(f, {{0, true}}, collator)), descending);
    }

    // Random texts in the C locale checked pair by pair against QCollator::compare: characters
    // about the surrogates, U+0000, a leading U+FEFF, case pairs that fold beyond ASCII.
    void textsAgreeInTheCLocale_data()
    {
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<bool>("fromBytes");
        const QString ascii = u"aAbBzZ_[`{09 \u007f"_qs + QChar(0);
        const QString wide = ascii + u"\u00e9\u00c9\u00df\u017f\u212a\u03a3\u03c3\ud7ff\ue000\ufeff\ufffd"_qs +
                             QString::fromUcs4(U"\U00010000\U0001F600\U00010428\U00010400");
        QTest::newRow("case counts") << true << wide << true;
        QTest::newRow("case ignored, ASCII") << false << ascii << true;
        QTest::newRow("case ignored, beyond ASCII") << false << wide << false;
    }
    void textsAgreeInTheCLocale()
    {
        QFETCH(bool, caseSensitive);
        QFETCH(QString, letters);
        QFETCH(bool, fromBytes);
        const QList<uint> chars = letters.toUcs4();
        QCollator collator{QLocale::c()};
        collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        std::mt19937 random(5);
        TQueryFixture f({{u"M"_qs, ftMemo}});
        QStringList texts;
        for (int i = 0; i < 3000; ++i) {
            QList<uint> t;
            const int length = static_cast<int>(random() % 6);
            for (int j = 0; j < length; ++j)
                t << chars[static_cast<int>(random() % chars.size())];
            const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(t.data()), t.size());
            texts << (random() % 20 == 0 ? Null : text.isEmpty() ? QString() : text);
        }
        f.AddColumn(texts);
        TSortStatistics statistics;
        TRowIndex rows = AllRows(f.Store->Count());
        SortRows(*f.Store, f.Fields, {{0, false}}, rows, collator, nullptr, &statistics);
        QCOMPARE(rows.size(), std::size_t(3000));
        QCOMPARE(statistics.CodeUnitKeys > 2000, fromBytes);
        QCOMPARE(statistics.CollatorKeys > 2000, !fromBytes);
        const QString broken = FirstOutOfOrder(rows, texts, collator);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }

    // Texts the collator's table keys and texts ICU keys, in one column: case and accents, a
    // decomposed accent (ICU's) equal to the composed one (the table's), a long common prefix,
    // ties in their input order, the empty text below all others, nulls first.
    void textsByHand_data()
    {
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QList<int>>("ascending");
        QTest::addColumn<QList<int>>("descending");
        QTest::newRow("case counts") << true
                                     << QList<int>{3, 15, 4, 16, 9, 8, 0, 10, 5, 2, 6, 1, 7, 13, 14, 12, 11}
                                     << QList<int>{11, 12, 14, 13, 7, 1, 2, 6, 5, 0, 10, 8, 9, 4, 16, 3, 15};
        QTest::newRow("case ignored") << false
                                      << QList<int>{3, 15, 4, 16, 9, 8, 0, 5, 10, 1, 2, 6, 7, 13, 14, 12, 11}
                                      << QList<int>{11, 12, 13, 14, 7, 1, 2, 6, 0, 5, 10, 8, 9, 4, 16, 3, 15};
    }
    void textsByHand()
    {
        QFETCH(bool, caseSensitive);
        QFETCH(QList<int>, ascending);
        QFETCH(QList<int>, descending);
        TQueryFixture f({{u"M"_qs, ftMemo}});
        f.AddColumn({u"resume"_qs, u"R\u00e9sum\u00e9"_qs, u"r\u00e9sum\u00e9"_qs, Null, QString(), u"Resume"_qs,
                     u"re\u0301sume\u0301"_qs, u"resumes"_qs, u"abcdefghijklmnopqrstuvwxyz, the same start 2"_qs,
                     u"abcdefghijklmnopqrstuvwxyz, the same start 10"_qs, u"resume"_qs, u"\u65e5\u672c"_qs,
                     u"Zo\u00eb"_qs, u"zoe"_qs, u"ZOE"_qs, Null, QString()});
        QCollator collator = English();
        collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        TSortStatistics statistics;
        TRowIndex rows = AllRows(f.Store->Count());
        SortRows(*f.Store, f.Fields, {{0, false}}, rows, collator, nullptr, &statistics);
        QCOMPARE(ToList(rows), ascending);
        // All but the decomposed accent and the Han characters from the table.
        QCOMPARE(statistics.TableKeys, std::uint64_t(11));
        QCOMPARE(statistics.CollatorKeys, std::uint64_t(2));
        QCOMPARE(ToList(Sorted(f, {{0, true}}, collator)), descending);
    }

    // Many texts with every kind of tie, checked pair by pair against QCollator::compare itself:
    // the order of the keys must be the collator's, whatever its settings, whether a text is keyed
    // from the collator's table or by ICU. The letters hold expansions (\u00df, \u00e6), letters of
    // several accents, contractions of some locales (Czech ch, Catalan l\u00b7l, Swedish \u00e4),
    // and characters the table leaves to ICU (a combining accent, Greek, Han).
    void textsAgreeWithTheCollator_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("table"); // whether the collator's settings allow the table
        QTest::newRow("English") << u"en_US"_qs << true << false << true;
        QTest::newRow("English, case ignored") << u"en_US"_qs << false << false << true;
        QTest::newRow("Swedish, numbers by value") << u"sv_SE"_qs << true << true << true;
        QTest::newRow("German") << u"de_DE"_qs << true << false << true;
        QTest::newRow("Czech") << u"cs_CZ"_qs << true << false << true;
        QTest::newRow("Catalan") << u"ca_ES"_qs << true << false << true;
        QTest::newRow("Danish, upper case first") << u"da_DK"_qs << true << false << false;
        QTest::newRow("Canadian French, accents backwards") << u"fr_CA"_qs << true << false << false;
    }
    void textsAgreeWithTheCollator()
    {
        QFETCH(QString, locale);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, numeric);
        QFETCH(bool, table);
        QCollator collator{QLocale(locale)};
        collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        collator.setNumericMode(numeric);
        const QString letters = u"aAbBcChHeElL\u00e9\u00c9\u00e4\u00c4\u00f6\u00e5\u00f8\u00df\u00e6\u0142\u1ec5\u01d5\u00b7z 19-'"_qs;
        const QString rare = u"\u0301\u03b1\u65e5"_qs;
        std::mt19937 random(7);
        TQueryFixture f({{u"M"_qs, ftMemo}});
        QStringList texts;
        for (int i = 0; i < 3000; ++i) {
            QString t;
            const int length = static_cast<int>(random() % 14);
            for (int j = 0; j < length; ++j)
                t += random() % 40 == 0 ? rare[static_cast<int>(random() % rare.size())]
                                        : letters[static_cast<int>(random() % letters.size())];
            texts << (random() % 20 == 0 ? Null : t.isEmpty() ? QString() : t);
        }
        f.AddColumn(texts);
        TSortStatistics statistics;
        TRowIndex rows = AllRows(f.Store->Count());
        SortRows(*f.Store, f.Fields, {{0, false}}, rows, collator, nullptr, &statistics);
        QCOMPARE(rows.size(), std::size_t(3000));
        QCOMPARE(statistics.TableKeys > 500, table);
        QVERIFY(statistics.CollatorKeys > 100);
        const QString broken = FirstOutOfOrder(rows, texts, collator);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }

    // Random numbers with many ties over every byte of the keys (and past 64 bits) against std::stable_sort.
    void numbersAgainstStableSort_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("digits");
        QTest::newRow("integer, ties") << ftInteger << 2;
        QTest::newRow("integer, wide") << ftInteger << 9;
        QTest::newRow("BCD, 30 digits") << ftBCD << 30;
        QTest::newRow("float") << ftFloat << 6;
    }
    void numbersAgainstStableSort()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, digits);
        TQueryFixture f({{u"N"_qs, type, type == ftBCD ? std::optional<int>(2) : std::nullopt}});
        std::mt19937_64 random(11);
        std::vector<std::pair<bool, long double>> values; // (held, value), the oracle's
        for (int i = 0; i < 5000; ++i) {
            QString t;
            if (random() % 9 == 0) {
                f.Add({Null});
                values.push_back({false, 0});
                continue;
            }
            t = random() % 2 ? u"-"_qs : QString();
            for (int d = 0; d < digits; ++d)
                t += QChar(u'0' + static_cast<char16_t>(random() % 10));
            if (type == ftBCD)
                t += u".5"_qs;
            if (type == ftFloat)
                t += u".25"_qs;
            f.Add({t});
            values.push_back({true, std::stold(t.toStdString())});
        }
        for (const bool down : {false, true}) {
            TRowIndex expected = AllRows(5000);
            std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                const auto& x = values[a];
                const auto& y = values[b];
                if (x.first != y.first)
                    return down ? x.first : y.first;
                return down ? x.second > y.second : x.second < y.second;
            });
            QCOMPARE(Sorted(f, {{0, down}}), expected);
        }
    }

    void severalKeys()
    {
        TQueryFixture f({{u"Born"_qs, ftDate}, {u"Amount"_qs, ftBCD, 2}, {u"Name"_qs, ftString, 10}});
        f.Add({u"1960-05-01"_qs, u"10.00"_qs, u"b"_qs});
        f.Add({u"1960-05-01"_qs, u"-3.50"_qs, u"a"_qs});
        f.Add({Null, u"1.00"_qs, u"c"_qs});
        f.Add({u"1960-05-01"_qs, u"10.00"_qs, u"A"_qs});
        f.Add({u"1959-01-01"_qs, u"0.00"_qs, u"d"_qs});
        f.Add({u"1960-05-01"_qs, Null, u"e"_qs});
        QCOMPARE(ToList(Sorted(f, {{0, false}, {1, true}})), (QList<int>{2, 4, 0, 3, 1, 5}));
        QCOMPARE(ToList(Sorted(f, {{0, false}, {1, true}, {2, false}})), (QList<int>{2, 4, 3, 0, 1, 5}));
        QCOMPARE(ToList(Sorted(f, {{1, false}, {0, true}})), (QList<int>{5, 1, 4, 2, 0, 3}));
    }

    // A filtered index keeps only its rows; rows not in it are never read.
    void aSubsetOfTheRows()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}});
        f.AddColumn({u"4"_qs, u"3"_qs, u"2"_qs, u"1"_qs, u"0"_qs});
        TRowIndex rows{4, 0, 2};
        SortRows(*f.Store, f.Fields, {{0, true}}, rows, English());
        QCOMPARE(ToList(rows), (QList<int>{0, 2, 4}));
    }

    // Large sorts take the fast paths, and a test must see them run: texts that repeat keyed once each
    // (a few hundred distinct among 70,000 rows), a large sort on both cores where there are two
    // (150,000 rows; texts that share a long start make one run that gets both cores itself),
    // each within 24 bytes a row besides the index, in the collator's order both ways.
    void largeSortsTakeTheirFastPaths_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("shape"); // %1: a random number
        QTest::addColumn<int>("distinct");  // how many numbers %1 takes
        QTest::addColumn<bool>("repeats");  // the texts repeat enough to be keyed once each
        QTest::newRow("repeated, English") << u"en_US"_qs << 70000 << u"Cust\u00f3mer %1"_qs << 300 << true;
        QTest::newRow("repeated, C locale") << u"C"_qs << 70000 << u"Customer \u00e9%1"_qs << 300 << true;
        QTest::newRow("repeated, some by ICU") << u"en_US"_qs << 70000 << u"\u03b1%1 \u65e5"_qs << 300 << true;
        QTest::newRow("distinct, English") << u"en_US"_qs << 150000 << u"%1 Zo\u00eb"_qs << 1000000000 << false;
        QTest::newRow("distinct, a long shared start") << u"en_US"_qs << 150000 << u"Customer#%1"_qs << 1000000000
                                                       << false;
        QTest::newRow("distinct, C locale") << u"C"_qs << 150000 << u"Customer#%1"_qs << 1000000000 << false;
    }
    void largeSortsTakeTheirFastPaths()
    {
        QFETCH(QString, locale);
        QFETCH(int, rows);
        QFETCH(QString, shape);
        QFETCH(int, distinct);
        QFETCH(bool, repeats);
        const QCollator collator{locale == u"C"_qs ? QLocale::c() : QLocale(locale)};
        std::mt19937 random(21);
        TQueryFixture f({{u"S"_qs, ftString, 40}});
        QStringList texts;
        for (int i = 0; i < rows; ++i)
            texts << (random() % 50 == 0 ? Null : random() % 50 == 0 ? QString() : shape.arg(random() % unsigned(distinct)));
        f.AddColumn(texts);
        for (const bool descending : {false, true}) {
            TSortStatistics statistics;
            TRowIndex sorted = AllRows(rows);
            SortRows(*f.Store, f.Fields, {{0, descending}}, sorted, collator, nullptr, &statistics);
            QCOMPARE(statistics.KeyedOnce > std::uint64_t(rows) / 2, repeats);
            QCOMPARE(statistics.ParallelParts > 0, !repeats && std::thread::hardware_concurrency() > 1);
            QVERIFY2(statistics.WorkBytes > 0 && statistics.WorkBytes <= 24 * std::uint64_t(rows),
                     qPrintable(QString::number(statistics.WorkBytes)));
            if (descending)
                std::reverse(sorted.begin(), sorted.end());
            // Reversed, a descending order is ascending but for the order of ties.
            const QString broken = FirstOutOfOrder(sorted, texts, collator, descending);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        }
    }

    void cancelled()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}, {u"S"_qs, ftString, 10}});
        for (int i = 0; i < 1000; ++i)
            f.Add({QString::number(i % 7), u"x%1"_qs.arg(i % 13)});
        for (const int field : {0, 1}) {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
            TQueryProgress progress(
                [&](std::uint64_t done, std::uint64_t total) {
                    reports.push_back({done, total});
                    return reports.size() < 3;
                },
                64);
            TRowIndex rows = AllRows(1000);
            QVERIFY_THROWS_EXCEPTION(EQueryCancelled, SortRows(*f.Store, f.Fields, {{field, false}}, rows, English(), &progress));
            QCOMPARE(reports.size(), std::size_t(3));
            for (const auto& [done, total] : reports)
                QVERIFY(done <= total && total >= 1000);
        }
    }
};

QTEST_GUILESS_MAIN(TestSortRows)
#include "tst_sortrows.moc"
