// Reading "FIELD OP VALUE" conditions, the errors that name the column and
// the wrong word, and filtering rows with them.

#include "QueryFixture.h"
#include "query/Condition.h"

#include <QCollator>
#include <QtTest>

#include <random>

Q_DECLARE_METATYPE(TConditionOp)
Q_DECLARE_METATYPE(EConditionError::TProblem)

namespace {

using TProblem = EConditionError::TProblem;

TQueryFixture People()
{
    TQueryFixture f({{u"Name"_qs, ftString, 12},
                     {u"Amount"_qs, ftBCD, 2},
                     {u"Ratio"_qs, ftFloat},
                     {u"Born"_qs, ftDate},
                     {u"Qty"_qs, ftSmallint},
                     {u"Full Name"_qs, ftMemo},
                     {u"Stamp"_qs, ftDateTime}});
    f.Add({u"Müller"_qs, u"1234567890123456789.02"_qs, u"0"_qs, u"1969-12-31"_qs, u"5"_qs, u"Anna Maria Müller"_qs,
           u"1969-12-31T23:59:59"_qs});
    f.Add({u"MÜLLER"_qs, u"1234567890123456789.01"_qs, u"-0"_qs, u"1970-01-01"_qs, Null, Null,
           u"1970-01-01T00:00:00"_qs});
    f.Add({QString(), u"-0.01"_qs, u"-2.5"_qs, Null, u"-32768"_qs, u"say \"hi\""_qs, Null});
    f.Add({Null, Null, Null, u"0001-01-01"_qs, u"100"_qs, Null, u"2024-06-30T12:00:00"_qs});
    f.Add({u"berg"_qs, u"100.00"_qs, u"1e-300"_qs, u"2024-06-30"_qs, u"0"_qs, u"Öberg"_qs, Null});
    f.Add({u"zoë"_qs, u"-100.00"_qs, u"1e+300"_qs, u"1899-06-15"_qs, u"-1"_qs, u"x"_qs, Null});
    return f;
}

} // namespace

class TestConditions : public QObject
{
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("field");
        QTest::addColumn<TConditionOp>("op");
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks around") << u"  Amount  >  100  "_qs << 1 << TConditionOp::Greater << u"100"_qs;
        QTest::newRow("no blanks") << u"Amount>=-5.5"_qs << 1 << TConditionOp::GreaterOrEqual << u"-5.5"_qs;
        QTest::newRow("case of the name") << u"amount != 1"_qs << 1 << TConditionOp::NotEqual << u"1"_qs;
        QTest::newRow("<") << u"Born < 1970-01-01"_qs << 3 << TConditionOp::Less << u"1970-01-01"_qs;
        QTest::newRow("<=") << u"Born<=2024-06-30"_qs << 3 << TConditionOp::LessOrEqual << u"2024-06-30"_qs;
        QTest::newRow("=") << u"Qty = 0"_qs << 4 << TConditionOp::Equal << u"0"_qs;
        QTest::newRow("contains") << u"Name contains üll"_qs << 0 << TConditionOp::Contains << u"üll"_qs;
        QTest::newRow("CONTAINS") << u"Name CONTAINS x"_qs << 0 << TConditionOp::Contains << u"x"_qs;
        QTest::newRow("quoted value with blanks") << u"Name = \"Anna Maria\""_qs << 0 << TConditionOp::Equal
                                                  << u"Anna Maria"_qs;
        QTest::newRow("doubled quotes") << u"Name = \"say \"\"hi\"\"\""_qs << 0 << TConditionOp::Equal
                                        << u"say \"hi\""_qs;
        QTest::newRow("unquoted value to the end") << u"Stamp >= 2024-01-01 10:00"_qs << 6
                                                    << TConditionOp::GreaterOrEqual << u"2024-01-01 10:00"_qs;
        QTest::newRow("empty text") << u"Name = \"\""_qs << 0 << TConditionOp::Equal << QString();
        QTest::newRow("quoted field") << u"\"Full Name\" contains Maria"_qs << 5 << TConditionOp::Contains
                                      << u"Maria"_qs;
        QTest::newRow("is null") << u"Born is null"_qs << 3 << TConditionOp::IsNull << QString();
        QTest::newRow("IS NOT NULL") << u"Born IS NOT NULL"_qs << 3 << TConditionOp::IsNotNull << QString();
    }
    void reads()
    {
        QFETCH(QString, text);
        QFETCH(int, field);
        QFETCH(TConditionOp, op);
        QFETCH(QString, value);
        const TQueryFixture f = People();
        const TCondition c = ParseCondition(text, f.Fields);
        QCOMPARE(c.Field, field);
        QCOMPARE(c.Op, op);
        QCOMPARE(c.Text, value);
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TProblem>("problem");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << u"   "_qs << TProblem::Empty << QString() << QString() << u"The condition is empty"_qs;
        QTest::newRow("unknown column") << u"Nope > 5"_qs << TProblem::UnknownColumn << u"Nope"_qs << u"Nope"_qs
                                        << u"There is no field 'Nope'"_qs;
        QTest::newRow("no operator") << u"Amount"_qs << TProblem::MissingOperator << u"Amount"_qs << u"Amount"_qs
                                     << u"The condition on field 'Amount' has no operator after 'Amount'"_qs;
        QTest::newRow("unknown symbol") << u"Amount => 5"_qs << TProblem::UnknownOperator << u"Amount"_qs << u"=>"_qs
                                        << u"'=>' is no operator (field 'Amount'); use =, !=, <, <=, >, >=, contains, is null or is not null"_qs;
        QTest::newRow("unknown word") << u"Name like x"_qs << TProblem::UnknownOperator << u"Name"_qs << u"like"_qs
                                      << u"'like' is no operator (field 'Name'); use =, !=, <, <=, >, >=, contains, is null or is not null"_qs;
        QTest::newRow("is what") << u"Name is nul"_qs << TProblem::UnknownOperator << u"Name"_qs << u"nul"_qs
                                 << u"In the condition on field 'Name', 'is' must be followed by 'null' or 'not null', not 'nul'"_qs;
        QTest::newRow("no value") << u"Amount >"_qs << TProblem::MissingValue << u"Amount"_qs << u">"_qs
                                  << u"The condition on field 'Amount' has no value after '>'"_qs;
        QTest::newRow("no word to contain") << u"Name contains \"\""_qs << TProblem::MissingValue << u"Name"_qs
                                            << u"contains"_qs
                                            << u"The condition on field 'Name' has no value after 'contains'"_qs;
        QTest::newRow("not a number") << u"Amount > abc"_qs << TProblem::InvalidValue << u"Amount"_qs << u"abc"_qs
                                      << u"'abc' is not a valid BCD value for field 'Amount'"_qs;
        QTest::newRow("too many decimals") << u"Amount = 1.234"_qs << TProblem::InvalidValue << u"Amount"_qs
                                           << u"1.234"_qs << u"'1.234' is not a valid BCD value for field 'Amount'"_qs;
        QTest::newRow("no such day") << u"Born < 2024-02-30"_qs << TProblem::InvalidValue << u"Born"_qs
                                     << u"2024-02-30"_qs << u"'2024-02-30' is not a valid date value for field 'Born'"_qs;
        QTest::newRow("beyond a smallint") << u"qty = 70000"_qs << TProblem::InvalidValue << u"qty"_qs << u"70000"_qs
                                           << u"'70000' is not a valid smallint value for field 'Qty'"_qs;
        QTest::newRow("NaN: floats are finite") << u"Ratio = nan"_qs << TProblem::InvalidValue << u"Ratio"_qs
                                                << u"nan"_qs << u"'nan' is not a valid float value for field 'Ratio'"_qs;
        QTest::newRow("longer than the field") << u"Name = abcdefghijklm"_qs << TProblem::InvalidValue << u"Name"_qs
                                               << u"abcdefghijklm"_qs
                                               << u"'abcdefghijklm' is too long for field 'Name' (at most 12 characters)"_qs;
        QTest::newRow("after is null") << u"Name is null x"_qs << TProblem::ExtraWord << u"Name"_qs << u"x"_qs
                                       << u"Unexpected 'x' at the end of the condition on field 'Name'"_qs;
        QTest::newRow("after a quoted value") << u"Name = \"abc\" def"_qs << TProblem::ExtraWord << u"Name"_qs
                                              << u"def"_qs
                                              << u"Unexpected 'def' at the end of the condition on field 'Name'"_qs;
        QTest::newRow("open quote") << u"Name = \"abc"_qs << TProblem::UnclosedQuote << u"Name"_qs << u"\"abc"_qs
                                    << u"\"abc has no closing quote (field 'Name')"_qs;
    }
    void refuses()
    {
        QFETCH(QString, text);
        QFETCH(TProblem, problem);
        QFETCH(QString, column);
        QFETCH(QString, word);
        QFETCH(QString, message);
        const TQueryFixture f = People();
        try {
            ParseCondition(text, f.Fields);
            QFAIL("no error");
        } catch (const EConditionError& e) {
            QCOMPARE(e.Problem(), problem);
            QCOMPARE(e.Column(), column);
            QCOMPARE(e.Word(), word);
            QCOMPARE(e.Message(), message);
        }
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("decimals beyond a double") << QStringList{u"Amount > 1234567890123456789.01"_qs} << QList<int>{0};
        QTest::newRow("negative decimals") << QStringList{u"Amount < 0"_qs} << QList<int>{2, 5};
        QTest::newRow("-0 is 0") << QStringList{u"Ratio = 0"_qs} << QList<int>{0, 1};
        QTest::newRow("nulls meet no comparison") << QStringList{u"Ratio != 0"_qs} << QList<int>{2, 4, 5};
        QTest::newRow("dates before 1970") << QStringList{u"Born < 1970-01-01"_qs} << QList<int>{0, 3, 5};
        QTest::newRow("a range, AND") << QStringList{u"Born >= 1899-06-15"_qs, u"Born <= 1970-01-01"_qs}
                                      << QList<int>{0, 1, 5};
        QTest::newRow("date-time") << QStringList{u"Stamp > 1969-12-31T23:59:59"_qs} << QList<int>{1, 3};
        QTest::newRow("smallint <=") << QStringList{u"Qty <= 0"_qs} << QList<int>{2, 4, 5};
        QTest::newRow("is null") << QStringList{u"Qty is null"_qs} << QList<int>{1};
        QTest::newRow("an empty text is not null") << QStringList{u"Name is null"_qs} << QList<int>{3};
        QTest::newRow("is not null") << QStringList{u"Name is not null"_qs} << QList<int>{0, 1, 2, 4, 5};
        QTest::newRow("the empty text") << QStringList{u"Name = \"\""_qs} << QList<int>{2};
        QTest::newRow("texts exactly") << QStringList{u"Name = Müller"_qs} << QList<int>{0};
        QTest::newRow("texts !=") << QStringList{u"Name != Müller"_qs} << QList<int>{1, 2, 4, 5};
        QTest::newRow("contains, any case") << QStringList{u"Name contains müll"_qs} << QList<int>{0, 1};
        QTest::newRow("contains ASCII in accented texts") << QStringList{u"\"Full Name\" contains BERG"_qs}
                                                          << QList<int>{4};
        QTest::newRow("contains a quote") << QStringList{u"\"Full Name\" contains \"\"\"hi\""_qs} << QList<int>{2};
        QTest::newRow("contains in a date's text") << QStringList{u"Born contains 1969"_qs} << QList<int>{0};
        QTest::newRow("contains in a decimal's text") << QStringList{u"Amount contains .00"_qs} << QList<int>{4, 5};
        // Collation: the empty text first, accents after their letter, case ignored before accents.
        QTest::newRow("texts by collation") << QStringList{u"Name < n"_qs} << QList<int>{0, 1, 2, 4};
        QTest::newRow("texts >= by collation") << QStringList{u"Name >= zoe"_qs} << QList<int>{5};
        QTest::newRow("nothing") << QStringList{u"Qty = 5"_qs, u"Born is null"_qs} << QList<int>{};
        QTest::newRow("no conditions") << QStringList{} << QList<int>{0, 1, 2, 3, 4, 5};
    }
    void filters()
    {
        QFETCH(QStringList, conditions);
        QFETCH(QList<int>, rows);
        const TQueryFixture f = People();
        std::vector<TCondition> parsed;
        for (const QString& c : conditions)
            parsed.push_back(ParseCondition(c, f.Fields));
        const QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, parsed, AllRows(f.Store->Count()), collator)), rows);
        // A sorted index keeps its order.
        TRowIndex backwards = AllRows(f.Store->Count());
        std::reverse(backwards.begin(), backwards.end());
        QList<int> reversed = rows;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, parsed, backwards, collator)), reversed);
    }

    // Many rows over many 64-row words, with nulls (none in the integers' first five words, which
    // take the way of words that hold a value in every row), against the values read one by one.
    void manyRowsAgainstTheValues()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}, {u"S"_qs, ftString, 10}});
        std::mt19937 random(5);
        for (int i = 0; i < 1000; ++i)
            f.Add({i >= 320 && random() % 5 == 0 ? Null : QString::number(static_cast<int>(random() % 200) - 100),
                   random() % 7 == 0 ? Null : random() % 7 == 0 ? QString() : u"s%1"_qs.arg(random() % 50)});
        const std::vector<TCondition> conditions{ParseCondition(u"I >= -20"_qs, f.Fields),
                                                 ParseCondition(u"I < 60"_qs, f.Fields),
                                                 ParseCondition(u"S contains 1"_qs, f.Fields)};
        QList<int> expected;
        for (int r = 0; r < 1000; ++r) {
            const TValue i = f.Store->Get(r, 0);
            const TValue s = f.Store->Get(r, 1);
            if (!IsNull(i) && std::get<std::int32_t>(i) >= -20 && std::get<std::int32_t>(i) < 60 && !IsNull(s) &&
                std::get<QString>(s).contains(u'1'))
                expected << r;
        }
        QVERIFY(expected.size() > 20);
        const QCollator collator;
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, conditions, AllRows(1000), collator)), expected);
    }

    void cancelled()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}});
        for (int i = 0; i < 1000; ++i)
            f.Add({QString::number(i)});
        int reports = 0;
        TQueryProgress progress([&](std::uint64_t, std::uint64_t) { return ++reports < 2; }, 64);
        QVERIFY_THROWS_EXCEPTION(EQueryCancelled,
                                 FilterRows(*f.Store, f.Fields, {ParseCondition(u"I > 5"_qs, f.Fields)}, AllRows(1000),
                                            QCollator(), &progress));
        QCOMPARE(reports, 2);
    }
};

QTEST_GUILESS_MAIN(TestConditions)
#include "tst_conditions.moc"
