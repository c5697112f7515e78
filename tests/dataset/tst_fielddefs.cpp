/*
 * Exercises a list of field definitions whose names must stay unique without regard to case, and
 * whose sizes are checked against the field type. AddFieldDef appends a definition under a
 * generated name and returns a reference, through which the tests set name, type and size.
 * Refusals arrive as exceptions, EComponentError for a taken name and EDatabaseError for a bad
 * size, and the tests then check what the definition still holds. Tests that need a list build
 * their own, so none relies on what another left behind.
 */
#include "core/Errors.h"
#include "store/FieldDefs.h"

#include <QTest>
#include <algorithm>

// Lets the enumeration travel through QVariant, which the test table columns and QFETCH below
// depend on.
Q_DECLARE_METATYPE(TFieldType)

class TestFieldDefs : public QObject
{
    Q_OBJECT
private slots:
    void newDefinitionHasAGeneratedNameAndNoType()
    {
        TFieldDefs defs;
        const TFieldDef& def = defs.AddFieldDef();
        QCOMPARE(def.Name(), QStringLiteral("Field1"));
        QCOMPARE(def.DataType(), ftUnknown);
        QCOMPARE(def.Size(), 0);
        QCOMPARE(defs.Count(), 1);
    }

    void generatedNamesSkipTakenOnes()
    {
        TFieldDefs defs;
        // The definition was created as Field1, so renaming it frees that name and blocks number 2
        // despite the different case. The next two additions therefore become Field1 and Field3.
        defs.AddFieldDef().SetName(QStringLiteral("FIELD2"));
        QCOMPARE(defs.AddFieldDef().Name(), QStringLiteral("Field1"));
        QCOMPARE(defs.AddFieldDef().Name(), QStringLiteral("Field3"));
        // The lowest free number is used again, so generated names come from a search of the names
        // in use and not from a running counter.
        defs.Delete(1); // Field1 comes free
        QCOMPARE(defs.AddFieldDef().Name(), QStringLiteral("Field1"));
        defs.Clear();
        QCOMPARE(defs.AddFieldDef().Name(), QStringLiteral("Field1"));
    }

    void duplicateNameIsRefusedWithoutRegardToCase_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("same case") << "Name"
                                   << "Name";
        QTest::newRow("other case") << "Name"
                                    << "NAME";
        // Lowercase and uppercase o-umlaut must match, which folding only ASCII letters would
        // miss.
        QTest::newRow("non-ASCII letters") << QString::fromUtf8("Größe") << QString::fromUtf8("GRÖßE");
        // U+10400 and U+10428 are a capital and small pair, each taking two UTF-16 units. Folding
        // one unit at a time would leave them different.
        QTest::newRow("outside the basic plane")
            << QString::fromUtf8("\U00010400x") << QString::fromUtf8("\U00010428X");
    }
    void duplicateNameIsRefusedWithoutRegardToCase()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Confirms the premise of the row: Qt itself must regard the two spellings as equal.
        QCOMPARE(QString::compare(first, second, Qt::CaseInsensitive), 0);
        TFieldDefs defs;
        defs.AddFieldDef().SetName(first);
        TFieldDef& def = defs.AddFieldDef();
        try {
            def.SetName(second);
            // QFAIL leaves the test function, so the checks after the catch block run only when
            // the rename was refused.
            QFAIL("no error");
        } catch (const EComponentError& e) {
            QCOMPARE(e.Message(), QStringLiteral("A component named %1 already exists").arg(second));
        }
        // The refused rename changes nothing. The second definition is called Field1, not Field2,
        // because the first had already given that name up.
        QCOMPARE(def.Name(), QStringLiteral("Field1"));
        QCOMPARE(defs.IndexOf(second), 0);
    }

    void nameKeysAgreeWithCaseInsensitiveComparisonForEveryCharacter()
    {
        // Every character of the basic plane, ordered the way the comparison
        // orders them: neighbours that compare equal must share their key, and
        // every character must compare equal to its key.
        std::vector<QString> chars;
        // Surrogates are left out since one alone is not a character; characters beyond U+FFFF are
        // not covered by this loop.
        for (char32_t c = 1; c < 0x10000; ++c)
            if (!QChar::isSurrogate(c))
                chars.emplace_back(QChar(c));
        // Sorting puts characters that compare equal side by side, so checking neighbours is
        // enough. Comparing all pairs of the 63487 characters would take about two billion calls.
        std::stable_sort(chars.begin(), chars.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const QString key = FieldNameKey(chars[i]);
            // Catches keys that merge too much: if two different characters shared a key, at least
            // one of them would not compare equal to it. The neighbour check below catches the
            // opposite, equal characters with different keys.
            QVERIFY2(QString::compare(chars[i], key, Qt::CaseInsensitive) == 0, qPrintable(chars[i]));
            if (i > 0 && QString::compare(chars[i - 1], chars[i], Qt::CaseInsensitive) == 0)
                QVERIFY2(FieldNameKey(chars[i - 1]) == key, qPrintable(chars[i - 1] + chars[i]));
        }
    }

    void differentNamesAreAccepted()
    {
        TFieldDefs defs;
        defs.AddFieldDef().SetName(QStringLiteral("Name"));
        defs.AddFieldDef().SetName(QStringLiteral("Names"));
        // Sharp s and "ss" count as different, because the comparison folds one character to one
        // character and does not expand it.
        defs.AddFieldDef().SetName(QString::fromUtf8("Stra\u00dfe"));
        defs.AddFieldDef().SetName(QStringLiteral("Strasse"));
        QCOMPARE(defs.Count(), 4);
    }

    void renamingADefinitionToItsOwnNameInAnotherCaseIsAllowed()
    {
        TFieldDefs defs;
        TFieldDef& def = defs.AddFieldDef();
        def.SetName(QStringLiteral("age"));
        // The definition must not collide with its own entry when the new name differs only in
        // case.
        def.SetName(QStringLiteral("AGE"));
        QCOMPARE(def.Name(), QStringLiteral("AGE"));
        def.SetName(QStringLiteral("Other"));
        // The old name is free again.
        defs.AddFieldDef().SetName(QStringLiteral("Age"));
        QCOMPARE(defs[1].Name(), QStringLiteral("Age"));
    }

    void emptyNamesAreNeverCompared()
    {
        TFieldDefs defs;
        // An empty name is exempt from the uniqueness rule, so a second one raises no error.
        defs.AddFieldDef().SetName(QString());
        defs.AddFieldDef().SetName(QString());
        QCOMPARE(defs[0].Name(), QString());
        QCOMPARE(defs[1].Name(), QString());
    }

    void deletedAndClearedNamesComeFree()
    {
        TFieldDefs defs;
        defs.AddFieldDef().SetName(QStringLiteral("A"));
        defs.AddFieldDef().SetName(QStringLiteral("B"));
        // Removing the first definition moves B down to index 0 and releases A, which is then
        // accepted as "a".
        defs.Delete(0);
        QCOMPARE(defs.Count(), 1);
        QCOMPARE(defs[0].Name(), QStringLiteral("B"));
        defs.AddFieldDef().SetName(QStringLiteral("a"));
        defs.Clear();
        defs.AddFieldDef().SetName(QStringLiteral("b"));
        QCOMPARE(defs.Count(), 1);
    }

    void settingTheTypeResetsSizeAndPrecision_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("STRING") << ftString << 20;
        QTest::newRow("FIXEDCHAR") << ftFixedChar << 20;
        QTest::newRow("BCD") << ftBCD << 4;
        QTest::newRow("FMTBCD") << ftFMTBcd << 0;
        QTest::newRow("WIDESTRING") << ftWideString << 0;
        QTest::newRow("MEMO") << ftMemo << 0;
        QTest::newRow("INTEGER") << ftInteger << 0;
        QTest::newRow("DATETIME") << ftDateTime << 0;
    }
    void settingTheTypeResetsSizeAndPrecision()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        TFieldDefs defs;
        TFieldDef& def = defs.AddFieldDef();
        // Values unlike any expected result make the reset visible. They are set while the type is
        // still ftUnknown, which takes any size; ftInteger, for one, would refuse 7.
        def.SetSize(7);
        def.SetPrecision(9);
        def.SetDataType(type);
        QCOMPARE(def.DataType(), type);
        QCOMPARE(def.Size(), size);
        QCOMPARE(def.Precision(), 0);
    }

    void sizeIsStoredThenCheckedAgainstTheTypeRule_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // String types refuse only negative sizes; zero passes, and 100000 shows no upper limit up
        // to there.
        QTest::newRow("STRING 0") << ftString << 0 << true;
        QTest::newRow("STRING 1") << ftString << 1 << true;
        QTest::newRow("STRING 100000") << ftString << 100000 << true;
        QTest::newRow("STRING -1") << ftString << -1 << false;
        QTest::newRow("WIDESTRING -5") << ftWideString << -5 << false;
        QTest::newRow("FIXEDCHAR 10") << ftFixedChar << 10 << true;
        QTest::newRow("FIXEDCHAR -1") << ftFixedChar << -1 << false;
        // Unlike the string types, a memo takes a negative size as well.
        QTest::newRow("MEMO -1") << ftMemo << -1 << true;
        QTest::newRow("FMTMEMO 1000000") << ftFmtMemo << 1000000 << true;
        // The two BCD types are bounded only from above, at 32 and 64; negative sizes pass.
        QTest::newRow("BCD 32") << ftBCD << 32 << true;
        QTest::newRow("BCD 33") << ftBCD << 33 << false;
        QTest::newRow("BCD -1") << ftBCD << -1 << true;
        QTest::newRow("FMTBCD 64") << ftFMTBcd << 64 << true;
        QTest::newRow("FMTBCD 65") << ftFMTBcd << 65 << false;
        QTest::newRow("FMTBCD -3") << ftFMTBcd << -3 << true;
        // Types of fixed width accept nothing but 0, not even their own byte count, such as 4 for
        // an integer.
        QTest::newRow("INTEGER 0") << ftInteger << 0 << true;
        QTest::newRow("INTEGER 4") << ftInteger << 4 << false;
        QTest::newRow("SMALLINT -2") << ftSmallint << -2 << false;
        QTest::newRow("WORD 2") << ftWord << 2 << false;
        QTest::newRow("FLOAT 8") << ftFloat << 8 << false;
        QTest::newRow("CURRENCY 8") << ftCurrency << 8 << false;
        QTest::newRow("DATE 4") << ftDate << 4 << false;
        QTest::newRow("TIME 4") << ftTime << 4 << false;
        QTest::newRow("DATETIME 8") << ftDateTime << 8 << false;
        QTest::newRow("unknown -7") << ftUnknown << -7 << true;
        QTest::newRow("unknown 99") << ftUnknown << 99 << true;
    }
    void sizeIsStoredThenCheckedAgainstTheTypeRule()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(bool, accepted);
        TFieldDefs defs;
        TFieldDef& def = defs.AddFieldDef();
        // The type has to come first: it selects the rule for the size, and setting it afterwards
        // would overwrite the size.
        def.SetDataType(type);
        bool refused = false;
        try {
            def.SetSize(size);
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Invalid field size"));
            refused = true;
        }
        QCOMPARE(!refused, accepted);
        // Holds for refused sizes too, because the value is stored before the check. An integer
        // field given 4 throws, yet reports 4 from then on.
        QCOMPARE(def.Size(), size);
    }
};

QTEST_GUILESS_MAIN(TestFieldDefs)
#include "tst_fielddefs.moc"
