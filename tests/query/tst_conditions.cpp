// Reading "FIELD OP VALUE" conditions, the errors that name the column and
// the wrong word, and filtering rows with them.

#include "QueryFixture.h"
#include "query/Condition.h"

#include <QCollator>
#include <QtTest>

#include <random>

// Checks that condition texts are parsed into field, operator and value, that faulty ones raise an
// error with the right problem, column, word and message, and that parsed conditions pick the
// right rows of a store. The path is the same throughout: a fixture builds fields and a filled
// store, ParseCondition or ParseEntry turns a text into a TCondition against those fields, and
// FilterRows applies the conditions to a row index and returns the rows that meet them.
// Table-driven tests pair a _data slot, which lists the cases, with a slot that runs once for each
// case. Test functions build their own store, so no rows carry over between cases.
Q_DECLARE_METATYPE(TConditionOp)
Q_DECLARE_METATYPE(EConditionError::TProblem)

namespace {

using TProblem = EConditionError::TProblem;

// Six rows whose insertion order gives them the numbers 0 to 5 that filters_data and entries_data
// expect. The field order matters as much, since the tables name fields by index: Name is 0, Born
// is 3, Qty is 4, Stamp is 6. Adding, moving or editing a row or field means checking those tables
// again.
TQueryFixture People()
{
    TQueryFixture f({{u"Name"_qs, ftString, 12},
                     {u"Amount"_qs, ftBCD, 2},
                     {u"Ratio"_qs, ftFloat},
                     {u"Born"_qs, ftDate},
                     {u"Qty"_qs, ftSmallint},
                     {u"Full Name"_qs, ftMemo},
                     {u"Stamp"_qs, ftDateTime}});
    // This Amount and the next row's differ by 0.01 in the last of 21 digits. Doubles of that size
    // are 256 apart, so only an exact decimal comparison can tell the two rows apart.
    f.Add({u"Müller"_qs, u"1234567890123456789.02"_qs, u"0"_qs, u"1969-12-31"_qs, u"5"_qs, u"Anna Maria Müller"_qs,
           u"1969-12-31T23:59:59"_qs});
    // The name differs from row 0 only in case, which separates exact comparison from contains.
    // The Ratio of -0 must equal row 0's plain 0, and Qty is null here and in no other row.
    f.Add({u"MÜLLER"_qs, u"1234567890123456789.01"_qs, u"-0"_qs, u"1970-01-01"_qs, Null, Null,
           u"1970-01-01T00:00:00"_qs});
    // QString() is an empty cell, not a null one: Cell compares it with the Null marker, finds it
    // different and stores an empty text. Row 3 holds the only null name.
    f.Add({QString(), u"-0.01"_qs, u"-2.5"_qs, Null, u"-32768"_qs, u"say \"hi\""_qs, Null});
    f.Add({Null, Null, Null, u"0001-01-01"_qs, u"100"_qs, Null, u"2024-06-30T12:00:00"_qs});
    // 1e-300 is tiny but not zero, so Ratio = 0 must leave this row out and Ratio != 0 must take
    // it.
    f.Add({u"berg"_qs, u"100.00"_qs, u"1e-300"_qs, u"2024-06-30"_qs, u"0"_qs, u"Öberg"_qs, Null});
    f.Add({u"zoë"_qs, u"-100.00"_qs, u"1e+300"_qs, u"1899-06-15"_qs, u"-1"_qs, u"x"_qs, Null});
    return f;
}

} // namespace

class TestConditions : public QObject
{
    Q_OBJECT

private slots:
    // The field column is the index into People's fields that the name must resolve to, whatever
    // its case or quoting.
    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("field");
        // A column of this type, and the QFETCH that reads it, work only because the type is
        // declared as a metatype above.
        QTest::addColumn<TConditionOp>("op");
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks around") << u"  Amount  >  100  "_qs << 1 << TConditionOp::Greater << u"100"_qs;
        // With no blanks to split on, the operator has to be taken as the longer >= and the minus
        // sign left to the value.
        QTest::newRow("no blanks") << u"Amount>=-5.5"_qs << 1 << TConditionOp::GreaterOrEqual << u"-5.5"_qs;
        QTest::newRow("case of the name") << u"amount != 1"_qs << 1 << TConditionOp::NotEqual << u"1"_qs;
        QTest::newRow("<") << u"Born < 1970-01-01"_qs << 3 << TConditionOp::Less << u"1970-01-01"_qs;
        QTest::newRow("<=") << u"Born<=2024-06-30"_qs << 3 << TConditionOp::LessOrEqual << u"2024-06-30"_qs;
        QTest::newRow("=") << u"Qty = 0"_qs << 4 << TConditionOp::Equal << u"0"_qs;
        QTest::newRow("contains") << u"Name contains üll"_qs << 0 << TConditionOp::Contains << u"üll"_qs;
        QTest::newRow("CONTAINS") << u"Name CONTAINS x"_qs << 0 << TConditionOp::Contains << u"x"_qs;
        QTest::newRow("quoted value with blanks") << u"Name = \"Anna Maria\""_qs << 0 << TConditionOp::Equal
                                                  << u"Anna Maria"_qs;
        // Without the C++ escapes the text is Name = "say ""hi""". Inside quotes a doubled quote
        // stands for one quote, so the value read is say "hi".
        QTest::newRow("doubled quotes") << u"Name = \"say \"\"hi\"\"\""_qs << 0 << TConditionOp::Equal
                                        << u"say \"hi\""_qs;
        // An unquoted value does not stop at a blank, so the date and the time stay one value.
        QTest::newRow("unquoted value to the end") << u"Stamp >= 2024-01-01 10:00"_qs << 6
                                                    << TConditionOp::GreaterOrEqual << u"2024-01-01 10:00"_qs;
        // An empty value is allowed after =, provided it is quoted; refuses_data shows that
        // contains does not take one.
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

    // The column is the field the error is about, empty while none has been named. The word is the
    // piece of the text to point at: the wrong word itself, or, where something is missing, the
    // last word before the gap.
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
        // The run of symbols is judged whole. Reading = first would leave "> 5" as the value and
        // complain about the wrong thing.
        QTest::newRow("unknown symbol") << u"Amount => 5"_qs << TProblem::UnknownOperator << u"Amount"_qs << u"=>"_qs
                                        << u"'=>' is no operator (field 'Amount'); use =, !=, <, <=, >, >=, contains, in (...), is null or is not null"_qs;
        QTest::newRow("unknown word") << u"Name like x"_qs << TProblem::UnknownOperator << u"Name"_qs << u"like"_qs
                                      << u"'like' is no operator (field 'Name'); use =, !=, <, <=, >, >=, contains, in (...), is null or is not null"_qs;
        QTest::newRow("is what") << u"Name is nul"_qs << TProblem::UnknownOperator << u"Name"_qs << u"nul"_qs
                                 << u"In the condition on field 'Name', 'is' must be followed by 'null' or 'not null', not 'nul'"_qs;
        QTest::newRow("no value") << u"Amount >"_qs << TProblem::MissingValue << u"Amount"_qs << u">"_qs
                                  << u"The condition on field 'Amount' has no value after '>'"_qs;
        // Looking for an empty text is reported as a missing value, although the quotes are there.
        QTest::newRow("no word to contain") << u"Name contains \"\""_qs << TProblem::MissingValue << u"Name"_qs
                                            << u"contains"_qs
                                            << u"The condition on field 'Name' has no value after 'contains'"_qs;
        QTest::newRow("not a number") << u"Amount > abc"_qs << TProblem::InvalidValue << u"Amount"_qs << u"abc"_qs
                                      << u"'abc' is not a valid BCD value for field 'Amount'"_qs;
        QTest::newRow("no such day") << u"Born < 2024-02-30"_qs << TProblem::InvalidValue << u"Born"_qs
                                     << u"2024-02-30"_qs << u"'2024-02-30' is not a valid date value for field 'Born'"_qs;
        // A year with a month is a valid short form, as "Born < 1970-01" in filters_data shows, so
        // this is refused for its month 13 and not for its length.
        QTest::newRow("a date that is no day") << u"Born >= 2024-13"_qs << TProblem::InvalidValue << u"Born"_qs
                                               << u"2024-13"_qs << u"'2024-13' is not a valid date value for field 'Born'"_qs;
        QTest::newRow("a year of two digits") << u"Born >= 24"_qs << TProblem::InvalidValue << u"Born"_qs << u"24"_qs
                                              << u"'24' is not a valid date value for field 'Born'"_qs;
        QTest::newRow("a time against a date") << u"Born < 12:00"_qs << TProblem::InvalidValue << u"Born"_qs
                                               << u"12:00"_qs << u"'12:00' is not a valid date value for field 'Born'"_qs;
        QTest::newRow("NaN: floats are finite") << u"Ratio = nan"_qs << TProblem::InvalidValue << u"Ratio"_qs
                                                << u"nan"_qs << u"'nan' is not a valid float value for field 'Ratio'"_qs;
        QTest::newRow("after is null") << u"Name is null x"_qs << TProblem::ExtraWord << u"Name"_qs << u"x"_qs
                                       << u"Unexpected 'x' at the end of the condition on field 'Name'"_qs;
        // A quoted value ends at its closing quote, so a word after it is left over. Without the
        // quotes, "abc def" would be one value.
        QTest::newRow("after a quoted value") << u"Name = \"abc\" def"_qs << TProblem::ExtraWord << u"Name"_qs
                                              << u"def"_qs
                                              << u"Unexpected 'def' at the end of the condition on field 'Name'"_qs;
        QTest::newRow("open quote") << u"Name = \"abc"_qs << TProblem::UnclosedQuote << u"Name"_qs << u"\"abc"_qs
                                    << u"\"abc has no closing quote (field 'Name')"_qs;
        // The column is the field of the last condition read before the gap. In the next case no
        // field has come yet, so it is empty and the message drops its "(field ...)" part.
        QTest::newRow("nothing after and") << u"Qty > 1 and "_qs << TProblem::MissingCondition << u"Qty"_qs << u"and"_qs
                                           << u"Nothing follows 'and' (field 'Qty')"_qs;
        QTest::newRow("nothing after not") << u"not"_qs << TProblem::MissingCondition << QString() << u"not"_qs
                                           << u"Nothing follows 'not'"_qs;
        QTest::newRow("a parenthesis not closed") << u"(Qty > 1 or Qty < 0"_qs << TProblem::UnclosedParenthesis
                                                  << u"Qty"_qs << u"("_qs << u"A '(' is not closed (field 'Qty')"_qs;
        // Both directions of an unbalanced parenthesis share one problem value; the word, "(" or
        // ")", tells which of them it is.
        QTest::newRow("a parenthesis that closes none") << u"(Qty > 1))"_qs << TProblem::UnclosedParenthesis << u"Qty"_qs
                                                        << u")"_qs << u"A ')' closes no '(' (field 'Qty')"_qs;
        // Without an opening parenthesis the list counts as a missing value after 'in'. Once the
        // parenthesis is there, a missing end is an unclosed parenthesis instead, as in the next
        // case.
        QTest::newRow("in without parentheses") << u"Qty in 1, 2"_qs << TProblem::MissingValue << u"Qty"_qs << u"in"_qs
                                                << u"The condition on field 'Qty' needs values in parentheses after "
                                                   "'in', like in (a, b, c)"_qs;
        QTest::newRow("a list not closed") << u"Qty in (1, 2"_qs << TProblem::UnclosedParenthesis << u"Qty"_qs << u"("_qs
                                           << u"The values after 'in' are not closed with ')' (field 'Qty')"_qs;
        QTest::newRow("a value of the list refused") << u"Qty in (1, x)"_qs << TProblem::InvalidValue << u"Qty"_qs
                                                     << u"x"_qs << u"'x' is not a valid smallint value for field 'Qty'"_qs;
        QTest::newRow("an empty value in a list") << u"Qty in (1, )"_qs << TProblem::MissingValue << u"Qty"_qs
                                                  << u"in"_qs << u"The condition on field 'Qty' has no value after 'in'"_qs;
    }
    // QFAIL records the failure and leaves the function, so a text that parses by mistake never
    // reaches the comparisons in the handler.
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

    // Each string in the list is parsed on its own, and a row must meet all of them. The expected
    // rows are in ascending order, as the index passed in is.
    void filters_data()
    {
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("decimals beyond a double") << QStringList{u"Amount > 1234567890123456789.01"_qs} << QList<int>{0};
        QTest::newRow("negative decimals") << QStringList{u"Amount < 0"_qs} << QList<int>{2, 5};
        QTest::newRow("-0 is 0") << QStringList{u"Ratio = 0"_qs} << QList<int>{0, 1};
        // Row 3 has a null Ratio and stays out even of !=, so = and != together do not cover every
        // row.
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
        // The value is written """hi": the outer quotes enclose it and the doubled one is a single
        // quote, so the text looked for is "hi with its opening quote. Row 2 holds say "hi".
        QTest::newRow("contains a quote") << QStringList{u"\"Full Name\" contains \"\"\"hi\""_qs} << QList<int>{2};
        QTest::newRow("contains in a date's text") << QStringList{u"Born contains 1969"_qs} << QList<int>{0};
        // The search runs over the canonical text with its two decimals: 100.00 and -100.00
        // contain .00, while -0.01 does not.
        QTest::newRow("contains in a decimal's text") << QStringList{u"Amount contains .00"_qs} << QList<int>{4, 5};
        // Collation: the empty text first, accents after their letter, case ignored before accents.
        QTest::newRow("texts by collation") << QStringList{u"Name < n"_qs} << QList<int>{0, 1, 2, 4};
        // zoë sorts just after zoe because the accent only decides between otherwise equal texts,
        // so row 5 is included.
        QTest::newRow("texts >= by collation") << QStringList{u"Name >= zoe"_qs} << QList<int>{5};
        QTest::newRow("nothing") << QStringList{u"Qty = 5"_qs, u"Born is null"_qs} << QList<int>{};
        // By the field's kind, not its scale, width or size: a value between two
        // a field holds equals none and orders as the one below it.
        QTest::newRow("more decimals than the scale, >") << QStringList{u"Amount > 100.001"_qs} << QList<int>{0, 1};
        // The same rows as for >, because no Amount with two decimals can equal 100.001. Row 4's
        // 100.00 lies below it and moves to the <= case.
        QTest::newRow("more decimals than the scale, >=") << QStringList{u"Amount >= 100.001"_qs} << QList<int>{0, 1};
        QTest::newRow("more decimals than the scale, <=") << QStringList{u"Amount <= 100.001"_qs} << QList<int>{2, 4, 5};
        // -0.005 lies between -0.01 and 0.00, and row 2's -0.01 is truly less. Cutting the value
        // down to -0.01 and still comparing with a strict < would lose that row.
        QTest::newRow("more decimals, negative") << QStringList{u"Amount < -0.005"_qs} << QList<int>{2, 5};
        QTest::newRow("more decimals, all zero") << QStringList{u"Amount = 100.000"_qs} << QList<int>{4};
        QTest::newRow("equal to no value the field holds") << QStringList{u"Amount = 1.234"_qs} << QList<int>{};
        // Every row that has an Amount differs from 1.234; only row 3 is missing, because its
        // Amount is null.
        QTest::newRow("unequal to every value") << QStringList{u"Amount != 1.234"_qs} << QList<int>{0, 1, 2, 4, 5};
        QTest::newRow("a decimal against whole numbers") << QStringList{u"Qty > 4.5"_qs} << QList<int>{0, 3};
        // 70000 does not fit a smallint, yet it is a valid bound: every row with a Qty lies below
        // it. Squeezing it into 16 bits would wrap it to 4464 and still look plausible.
        QTest::newRow("past the smallints") << QStringList{u"Qty < 70000"_qs} << QList<int>{0, 2, 3, 4, 5};
        QTest::newRow("equal past the smallints") << QStringList{u"Qty = 70000"_qs} << QList<int>{};
        QTest::newRow("far below the smallints") << QStringList{u"Qty > -99999999999999999999"_qs}
                                                 << QList<int>{0, 2, 3, 4, 5};
        QTest::newRow("past a decimal's digits") << QStringList{u"Amount < 99999999999999999999999999999999999.5"_qs}
                                                 << QList<int>{0, 1, 2, 4, 5};
        QTest::newRow("a year alone is its first day") << QStringList{u"Born >= 2024"_qs} << QList<int>{4};
        QTest::newRow("a year and month") << QStringList{u"Born < 1970-01"_qs} << QList<int>{0, 3, 5};
        // A date counts as the start of its day. Row 0's 1969-12-31 is therefore midnight, before
        // noon of that day, and is not greater; the rows from 1970-01-01 on are.
        QTest::newRow("a date-time against dates") << QStringList{u"Born > 1969-12-31T12:00:00"_qs} << QList<int>{1, 4};
        QTest::newRow("a day's start is the day") << QStringList{u"Born <= 1969-12-31T00:00:00"_qs}
                                                  << QList<int>{0, 3, 5};
        // One second past midnight equals no date, so nothing matches and the time is not cut off
        // to reach row 1.
        QTest::newRow("no date is within a day") << QStringList{u"Born = 1970-01-01 00:00:01"_qs} << QList<int>{};
        QTest::newRow("a year against date-times") << QStringList{u"Stamp >= 2024"_qs} << QList<int>{3};
        QTest::newRow("a date against date-times") << QStringList{u"Stamp = 1970-01-01"_qs} << QList<int>{1};
        // The value has 13 letters and Name holds 12. It must not be refused or cut to fit; it
        // just equals nothing.
        QTest::newRow("a text longer than the field") << QStringList{u"Name = abcdefghijklm"_qs} << QList<int>{};
        // and, or, not, in, parentheses: and binds closer than or; a null meets neither a comparison nor its not.
        QTest::newRow("or") << QStringList{u"Qty > 0 or Born is null"_qs} << QList<int>{0, 2, 3};
        // Read as Qty = 5 or (Qty = 100 and Born is null), row 0 passes by its Qty alone. If or
        // bound closer, row 0 would also need a null Born and nothing would be left.
        QTest::newRow("and before or") << QStringList{u"Qty = 5 or Qty = 100 and Born is null"_qs} << QList<int>{0};
        QTest::newRow("parentheses") << QStringList{u"(Qty = 5 or Qty = 100) and Born is not null"_qs}
                                     << QList<int>{0, 3};
        QTest::newRow("not leaves nulls out") << QStringList{u"not Qty > 0"_qs} << QList<int>{2, 4, 5};
        // Row 1 shows how a null travels through: its Qty is null and its Name is not berg, so the
        // or is neither met nor refuted, and not does not turn that into a match. Rows 2 and 5
        // fail both sides outright and so pass.
        QTest::newRow("not of or") << QStringList{u"NOT (Qty > 0 OR Name = berg)"_qs} << QList<int>{2, 5};
        // Unlike a comparison, a null test has a definite answer for every row, so its not is the
        // exact complement.
        QTest::newRow("not of is null") << QStringList{u"not Name is null"_qs} << QList<int>{0, 1, 2, 4, 5};
        QTest::newRow("not not") << QStringList{u"not not Qty > 0"_qs} << QList<int>{0, 3};
        QTest::newRow("in") << QStringList{u"Name in (berg, \"zoë\", nobody)"_qs} << QList<int>{4, 5};
        QTest::newRow("not in") << QStringList{u"Qty not in (5, 100)"_qs} << QList<int>{2, 4, 5};
        // 1.234 can equal no Amount of scale 2. It adds no rows and raises no error, and the
        // values around it still count.
        QTest::newRow("in, a value no field holds") << QStringList{u"Amount in (100, 1.234, -100)"_qs}
                                                    << QList<int>{4, 5};
        // 1899 stands for 1899-01-01 and not for the whole year, so row 5's 1899-06-15 is not in
        // the list.
        QTest::newRow("in, dates by their kind") << QStringList{u"Born in (2024-06-30, 1899)"_qs} << QList<int>{4};
        // The and inside the quotes belongs to the value. No name equals that text, so row 4 comes
        // in by its Qty of 0.
        QTest::newRow("and in a quoted value") << QStringList{u"Name = \"berg and zoë\" or Qty = 0"_qs}
                                               << QList<int>{4};
        // The unquoted value keeps its blanks but ends at the word or; a value that itself
        // contains such a word has to be quoted.
        QTest::newRow("blanks in an unquoted value") << QStringList{u"\"Full Name\" = Anna Maria Müller or Qty = 0"_qs}
                                                     << QList<int>{0, 4};
        QTest::newRow("a value before a closing parenthesis") << QStringList{u"(Name = berg)"_qs} << QList<int>{4};
        // The left side keeps rows 0, 3 and 4, with row 1 out for its null Qty. On the right,
        // Müller and berg contain an e and row 3's name is null, which leaves 0 and 4.
        QTest::newRow("parentheses on both sides") << QStringList{u"(not Qty < 0) and (Name contains e or Name = zoë)"_qs}
                                                   << QList<int>{0, 4};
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
        // The locale is fixed so that the expected collation orders do not depend on the settings
        // of the machine running the test.
        const QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, parsed, AllRows(f.Store->Count()), collator)), rows);
        // A sorted index keeps its order.
        TRowIndex backwards = AllRows(f.Store->Count());
        std::reverse(backwards.begin(), backwards.end());
        // For rows 0, 1 and 5 the backwards index runs from 5 to 0 and the result must be 5, 1, 0:
        // the filter drops rows but does not sort them again.
        QList<int> reversed = rows;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, parsed, backwards, collator)), reversed);
    }

    // A filter entry of the window: the field is its column's, left out.
    void entries_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<int>>("rows");
        // In a text field a bare text is looked for in any case, so both spellings of Müller
        // match. In Qty a bare 5 means equality.
        QTest::newRow("a text to look for") << 0 << u"üll"_qs << QList<int>{0, 1};
        QTest::newRow("null") << 0 << u"NULL"_qs << QList<int>{3};
        QTest::newRow("not null") << 0 << u"not null"_qs << QList<int>{0, 1, 2, 4, 5};
        QTest::newRow("texts or texts") << 0 << u"berg or zoë"_qs << QList<int>{4, 5};
        // Row 3 is missing because a null name meets neither the search nor its not.
        QTest::newRow("not a text") << 0 << u"not ll"_qs << QList<int>{2, 4, 5};
        QTest::newRow("a text equal") << 0 << u"= berg"_qs << QList<int>{4};
        QTest::newRow("texts in a list") << 0 << u"in (berg, zoë)"_qs << QList<int>{4, 5};
        // Without a list after it, "in" is an ordinary text to look for. No name contains it, so
        // the result is empty and there is no error.
        QTest::newRow("a word that is no list") << 0 << u"in"_qs << QList<int>{};
        QTest::newRow("a number equal") << 4 << u"5"_qs << QList<int>{0};
        QTest::newRow("a range") << 4 << u"> 0 and < 100"_qs << QList<int>{0};
        QTest::newRow("null or below") << 4 << u"null or <0"_qs << QList<int>{1, 2, 5};
        // Each bare value inside the parentheses is its own equality on Qty, and the not covers
        // both. Row 1's null Qty stays out.
        QTest::newRow("not of values") << 4 << u"not (0 or 5)"_qs << QList<int>{2, 3, 5};
        QTest::newRow("numbers in a list") << 4 << u"in (5, 100)"_qs << QList<int>{0, 3};
        QTest::newRow("a year") << 3 << u">= 2024"_qs << QList<int>{4};
    }
    void entries()
    {
        QFETCH(int, field);
        QFETCH(QString, entry);
        QFETCH(QList<int>, rows);
        const TQueryFixture f = People();
        const QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, {ParseEntry(entry, field, f.Fields)}, AllRows(f.Store->Count()),
                                   collator)),
                 rows);
    }

    // The words an entry's tip and messages give are what an entry takes, and no more.
    void entryFormsAreWhatAnEntryTakes()
    {
        const TQueryFixture f = People();
        QCOMPARE(EntryForms(), u"a text to look for (a value to equal in a field of numbers or dates), = != < <= > >= "
                               "and a value, in (a, b, c), null or not null; and, or, not and parentheses combine them"_qs);
        // Field 4 is Qty, so the values have to be numbers. Only acceptance is checked here, not
        // the rows; entries_data covers what the forms select.
        for (const QString& entry : {u"7"_qs, u"= 7"_qs, u"!= 7"_qs, u"< 7"_qs, u"<= 7"_qs, u"> 7"_qs, u">= 7"_qs,
                                     u"in (7, 8)"_qs, u"null"_qs, u"not null"_qs, u"7 and 8"_qs, u"7 or 8"_qs,
                                     u"not 7"_qs, u"(7)"_qs}) {
            try {
                ParseEntry(entry, 4, f.Fields);
            } catch (const EConditionError& e) {
                QFAIL(qPrintable(entry + u": "_qs + e.Message()));
            }
        }
        // What --where takes beyond them is no entry's.
        for (const QString& entry : {u"is null"_qs, u"contains 7"_qs, u"Qty = 7"_qs}) {
            QVERIFY_THROWS_EXCEPTION(EConditionError, ParseEntry(entry, 4, f.Fields));
        }
        try {
            ParseEntry(u"=> 7"_qs, 4, f.Fields);
            QFAIL("no error");
        } catch (const EConditionError& e) {
            // An entry's error lists the entry forms, where ParseCondition's message for the same
            // symbol lists the operators of a full condition. The field is still named, though the
            // entry left it out.
            QCOMPARE(e.Message(), u"'=>' is no operator (field 'Qty'); an entry holds "_qs + EntryForms());
        }
    }

    // Many rows over many 64-row words, with nulls (none in the integers' first five words, which
    // take the way of words that hold a value in every row), against the values read one by one.
    void manyRowsAgainstTheValues()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}, {u"S"_qs, ftString, 10}});
        // The fixed seed gives the same rows in every run, so a failure can be repeated. The
        // braced list below is evaluated left to right, which also fixes the order of the draws.
        std::mt19937 random(5);
        // Integers run from -100 to 99, and the cast comes before the subtraction because the
        // generator's numbers are unsigned and would wrap below zero. Up to row 319, five words of
        // 64 rows, the first test fails and no integer is null. Later about one in five is. Texts
        // may be null, empty or s0 to s49.
        for (int i = 0; i < 1000; ++i)
            f.Add({i >= 320 && random() % 5 == 0 ? Null : QString::number(static_cast<int>(random() % 200) - 100),
                   random() % 7 == 0 ? Null : random() % 7 == 0 ? QString() : u"s%1"_qs.arg(random() % 50)});
        const std::vector<TCondition> conditions{ParseCondition(u"I >= -20"_qs, f.Fields),
                                                 ParseCondition(u"I < 60"_qs, f.Fields),
                                                 ParseCondition(u"S contains 1"_qs, f.Fields)};
        // The expected rows come from single reads through Get and plain comparisons, without
        // FilterRows or the parser, so a fault in either cannot hide in both lists.
        QList<int> expected;
        for (int r = 0; r < 1000; ++r) {
            const TValue i = f.Store->Get(r, 0);
            const TValue s = f.Store->Get(r, 1);
            if (!IsNull(i) && std::get<std::int32_t>(i) >= -20 && std::get<std::int32_t>(i) < 60 && !IsNull(s) &&
                std::get<QString>(s).contains(u'1'))
                expected << r;
        }
        // Guards against a hollow pass: with hardly any matching rows, the comparison below would
        // prove little.
        QVERIFY(expected.size() > 20);
        const QCollator collator;
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, conditions, AllRows(1000), collator)), expected);
    }

    // A decimal column held in 64 bits and, once a value past them has come,
    // in 128: the same rows meet the same conditions.
    void decimalsNarrowAndWide_data()
    {
        // The values in rows 3 and 4 are the least and greatest 64-bit integers once scaled by
        // 100, so these cases test the very edges of the narrow form.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("<") << u"D < 0"_qs << QList<int>{1, 3};
        QTest::newRow("<=") << u"D <= -0.01"_qs << QList<int>{1, 3};
        QTest::newRow("=") << u"D = 92233720368547758.07"_qs << QList<int>{4};
        QTest::newRow("!=") << u"D != 0"_qs << QList<int>{0, 1, 3, 4, 5};
        QTest::newRow(">") << u"D > 12.5"_qs << QList<int>{4};
        // 12.495 lies between 12.49 and 12.50, so row 0's 12.50 must pass. Lowering the bound to
        // 12.49 would need a strict > to stay right.
        QTest::newRow(">=, between two values") << u"D >= 12.495"_qs << QList<int>{0, 4};
        QTest::newRow("the least 64-bit value") << u"D = -92233720368547758.08"_qs << QList<int>{3};
        // One hundredth below the least 64-bit value. The bound cannot be held in the column's
        // narrow form, yet every row must compare as greater, with no wrap-around.
        QTest::newRow("past 64 bits, below") << u"D > -92233720368547758.09"_qs << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("past 64 bits, above") << u"D < 92233720368547758.08"_qs << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("contains") << u"D contains 58.0"_qs << QList<int>{3, 4};
    }
    void decimalsNarrowAndWide()
    {
        QFETCH(QString, condition);
        QFETCH(QList<int>, rows);
        TQueryFixture f({{u"D"_qs, ftFMTBcd, 2}});
        for (const QString& d : {u"12.50"_qs, u"-0.01"_qs, u"0.00"_qs, u"-92233720368547758.08"_qs,
                                 u"92233720368547758.07"_qs, u"7.00"_qs})
            f.Add({d});
        // Parsed once, before the column widens, and used for both runs: a condition has to stay
        // valid when the store changes how it holds the field.
        const std::vector<TCondition> parsed{ParseCondition(condition, f.Fields)};
        const QCollator collator;
        QCOMPARE(f.Store->View(0).Form, THeldForm::Int64);
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, parsed, AllRows(6), collator)), rows);
        f.Add({u"92233720368547758.08"_qs}); // one past 64 bits
        QCOMPARE(f.Store->View(0).Form, THeldForm::Int128);
        // Still only the first six rows. The seventh, added just to widen the column, would itself
        // meet conditions such as D != 0 and upset the expected list.
        QCOMPARE(ToList(FilterRows(*f.Store, f.Fields, parsed, AllRows(6), collator)), rows);
    }

    // Returning false from the progress callback must end the filtering with EQueryCancelled
    // instead of a partial result.
    void cancelled()
    {
        TQueryFixture f({{u"I"_qs, ftInteger}});
        for (int i = 0; i < 1000; ++i)
            f.Add({QString::number(i)});
        int reports = 0;
        // The first report returns true (1 < 2) and the second returns false (2 < 2), so the stop
        // comes in the middle of the run and not at its start.
        TQueryProgress progress([&](std::uint64_t, std::uint64_t) { return ++reports < 2; }, 64);
        QVERIFY_THROWS_EXCEPTION(EQueryCancelled,
                                 FilterRows(*f.Store, f.Fields, {ParseCondition(u"I > 5"_qs, f.Fields)}, AllRows(1000),
                                            QCollator(), &progress));
        // Exactly two: the work went on after the first report, and the callback was not called
        // again once it had refused.
        QCOMPARE(reports, 2);
    }
};

// Runs the tests under a QCoreApplication, so they need no display. The moc file has to be
// included after this because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestConditions)
#include "tst_conditions.moc"
