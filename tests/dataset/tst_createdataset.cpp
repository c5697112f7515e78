/*
 * Checks how a dataset is created, from its field definitions or from a given list of fields,
 * which input is refused and what is left after a refusal or a close. A typical test fills a fresh
 * TClientDataSet through AddFieldDefs, calls CreateDataSet and compares the fields, the
 * definitions and the row counts. Refusals pass through ErrorOf, which turns an exception into its
 * message, so both the error class (EDatabaseError or EDBClient) and the wording are fixed here.
 * Slots ending in _data supply the table for the slot of the same name without that ending, and Qt
 * Test runs that slot once per row.
 */
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "tests/FieldSetup.h"

#include <QTest>

// Lets addColumn and QFETCH carry a TFieldType through Qt's meta-type system. It has to stand
// outside any namespace and before the first use of the type in a table.
Q_DECLARE_METATYPE(TFieldType)

namespace {

// The message of the error the call raises; empty when it raises none.
template <typename Error, typename F> QString ErrorOf(F&& call)
{
    // Error must be named at the call, since it cannot be deduced; F is deduced. Only Error and
    // classes derived from it are caught here. Another exception passes through and fails the
    // test, so the class is checked along with the text.
    try {
        call();
    } catch (const Error& e) {
        return e.Message();
    }
    // Reached when the call returned normally. An error with an empty message would look the same,
    // which is why a test that expects an error compares the full text or requires a non-empty
    // result.
    return {};
}

} // namespace

class TestCreateDataSet : public QObject
{
    Q_OBJECT
private slots:
    // With no rows there is no current row, and RecNo is -1 rather than 0. Field positions follow
    // the order of the definitions, so "Born" is field 2.
    void createsAnOpenEmptyDatasetWithOneFieldPerDefinition()
    {
        TClientDataSet ds;
        AddFieldDefs(ds, {{"Name", ftString, 30}, {"Age", ftInteger, 0}, {"Born", ftDate, 0}});
        ds.CreateDataSet();
        QVERIFY(ds.Active());
        QCOMPARE(ds.State(), TDataSetState::dsBrowse);
        QCOMPARE(ds.FieldCount(), 3);
        QCOMPARE(ds.RecordCount(), 0);
        QCOMPARE(ds.RecNo(), -1);
        QCOMPARE(ds.Fields(0).FieldName, QStringLiteral("Name"));
        QCOMPARE(ds.Fields(0).Size, 30);
        QCOMPARE(ds.Fields(2).DataType, ftDate);
        QCOMPARE(ds.Fields(2).Index, 2);
        // Lookup by name ignores case ("AGE" finds "Age" at position 1), and a name that is not
        // there gives -1 instead of an error.
        QCOMPARE(ds.FieldIndex(QStringLiteral("AGE")), 1);
        QCOMPARE(ds.FieldIndex(QStringLiteral("Missing")), -1);
    }

    // The first two columns are what the definition asks for, the other four what the dataset
    // reports once it is created. They differ where creation normalizes: a fixed character type,
    // the precision of decimals, and sizes on types that take none.
    void readsBackWhatTheEngineMade_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<TFieldType>("readType");
        QTest::addColumn<int>("readSize");
        QTest::addColumn<int>("readPrecision");
        QTest::addColumn<bool>("fixedChar");
        // The distinction moves from the type to a flag: ftFixedChar with size 10 comes back as
        // ftString with size 10 and FixedChar true.
        QTest::newRow("FIXEDCHAR as fixed-length string") << ftFixedChar << 10 << ftString << 10 << 0 << true;
        QTest::newRow("STRING") << ftString << 12 << ftString << 12 << 0 << false;
        QTest::newRow("WIDESTRING") << ftWideString << 5 << ftWideString << 5 << 0 << false;
        // For the decimal types the size is the scale. This test passes no precision, and 32 is
        // reported whatever the scale.
        QTest::newRow("BCD precision 32") << ftBCD << 2 << ftBCD << 2 << 32 << false;
        QTest::newRow("BCD scale 0") << ftBCD << 0 << ftBCD << 0 << 32 << false;
        QTest::newRow("FMTBCD precision 32") << ftFMTBcd << 32 << ftFMTBcd << 32 << 32 << false;
        // A size on a type of fixed width is no error, it is just not kept: 4 goes in and 0 comes
        // back.
        QTest::newRow("INTEGER with size 4 still yields its field")
            << ftInteger << 4 << ftInteger << 0 << 0 << false;
        QTest::newRow("CURRENCY with size 8") << ftCurrency << 8 << ftCurrency << 0 << 0 << false;
        QTest::newRow("MEMO size 0") << ftMemo << 0 << ftMemo << 0 << 0 << false;
        QTest::newRow("FMTMEMO size 240") << ftFmtMemo << 240 << ftFmtMemo << 240 << 0 << false;
    }
    void readsBackWhatTheEngineMade()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(TFieldType, readType);
        QFETCH(int, readSize);
        QFETCH(int, readPrecision);
        QFETCH(bool, fixedChar);
        TClientDataSet ds;
        AddFieldDefs(ds, {{"F", type, size}});
        ds.CreateDataSet();
        // Looked up only after CreateDataSet, because creation rewrites the definitions as well as
        // the fields: the FIXEDCHAR definition now reads as ftString. The definition and the field
        // must then agree in type, size, precision and flag.
        const TFieldDef& def = ds.FieldDefs()[0];
        QCOMPARE(def.Name(), QStringLiteral("F"));
        QCOMPARE(def.DataType(), readType);
        QCOMPARE(def.Size(), readSize);
        QCOMPARE(def.Precision(), readPrecision);
        QCOMPARE(def.FixedChar(), fixedChar);
        const TField& field = ds.Fields(0);
        QCOMPARE(field.DataType, readType);
        QCOMPARE(field.Size, readSize);
        QCOMPARE(field.Precision, readPrecision);
        QCOMPARE(field.FixedChar, fixedChar);
    }

    // The numbers in the comments below are the places of the checks in creation, visited here as
    // 3, 2, 1. The steps for 2 and 1 each set up two faults at once, so the message shows which
    // check runs first.
    void creationChecksComeInTheirOrder()
    {
        TClientDataSet ds;
        // 3: nothing defined.
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CreateDataSet(); }),
                 QStringLiteral("No fields defined.  Cannot create dataset"));
        // 2 comes before anything the engine would refuse.
        AddFieldDefs(ds, {{"Flag", ftUnknown, 0}, {"ThisNameHasExactlyThirtyTwoChars", ftString, 5}});
        // The name has 32 characters, one past the limit. "Flag" stands before it with an unknown
        // type, yet the name is reported: the names of all definitions are checked before the
        // engine sees the first field.
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CreateDataSet(); }),
                 QStringLiteral("Fieldname ThisNameHasExactlyThirtyTwoChars exceeds 31 chars"));
        // A refused creation leaves the dataset closed and without fields, but keeps both
        // definitions as given, so a caller can correct them and try again.
        QVERIFY(!ds.Active());
        QCOMPARE(ds.FieldCount(), 0);
        QCOMPARE(ds.FieldDefs().Count(), 2);
        QCOMPARE(ds.FieldDefs()[1].DataType(), ftString);

        // A name far past the limit is quoted by its first 79 characters and an ellipsis.
        TClientDataSet longName;
        AddFieldDefs(longName, {{QString(300, u'N'), ftInteger, 0}});
        // The quoted part is 80 characters long, 79 of the name and the ellipsis, however long the
        // name is.
        QCOMPARE(ErrorOf<EDatabaseError>([&] { longName.CreateDataSet(); }),
                 QStringLiteral("Fieldname %1\u2026 exceeds 31 chars").arg(QString(79, u'N')));

        // 1: open.
        TClientDataSet open;
        AddFieldDefs(open, {{"A", ftInteger, 0}});
        open.CreateDataSet();
        // A stored row makes the refusal below meaningful: the count must still be 1 afterwards,
        // so a second creation has not emptied the open dataset.
        open.AppendRecord({std::int32_t(7)});
        // Definitions may be added while the dataset is open. They leave its fields alone, so
        // FieldCount is still 1, and the name that is too long is not reported because the check
        // for an open dataset comes first.
        AddFieldDefs(open, {{"ThisNameHasExactlyThirtyTwoChars", ftString, 5}});
        QCOMPARE(ErrorOf<EDatabaseError>([&] { open.CreateDataSet(); }),
                 QStringLiteral("ClientDataSet1: Cannot perform this operation on an open dataset"));
        QVERIFY(open.Active());
        QCOMPARE(open.FieldCount(), 1);
        QCOMPARE(open.RecordCount(), 1);
    }

    void nameLengthCountsCharactersNotCodeUnits()
    {
        TClientDataSet ds;
        // 31 characters, 62 UTF-16 units.
        QString name;
        // U+1F600 lies outside the basic plane and takes two UTF-16 units, so size() of the
        // finished name is 62. A check against QString::size() would refuse this name, though it
        // is exactly at the limit of 31 characters.
        for (int i = 0; i < 31; ++i)
            name += QString::fromUtf8("\U0001F600");
        AddFieldDefs(ds, {{name, ftInteger, 0}});
        ds.CreateDataSet();
        QCOMPARE(ds.Fields(0).FieldName, name);
    }

    // Sizes that pass the dataset's own check and are refused one step later, by the engine, with
    // the field named in the message. FMTBCD 40 shows the gap between the two: 32 is accepted, 40
    // is refused here, and 65 does not get this far.
    void engineRefusalsNameTheFieldAndLeaveTheDefinitions_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown type") << ftUnknown << 0 << "Field 'Flag' has an unknown data type";
        QTest::newRow("STRING 0") << ftString << 0 << "Field 'Flag' has an invalid length 0";
        QTest::newRow("WIDESTRING 0") << ftWideString << 0 << "Field 'Flag' has an invalid length 0";
        QTest::newRow("FIXEDCHAR 0") << ftFixedChar << 0 << "Field 'Flag' has an invalid length 0";
        QTest::newRow("MEMO -1") << ftMemo << -1 << "Field 'Flag' has an invalid memo size -1";
        QTest::newRow("BCD -1") << ftBCD << -1 << "Field 'Flag' has an invalid scale -1";
        QTest::newRow("FMTBCD 40") << ftFMTBcd << 40 << "Field 'Flag' has an invalid scale 40";
    }
    void engineRefusalsNameTheFieldAndLeaveTheDefinitions()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        QFETCH(QString, message);
        TClientDataSet ds;
        AddFieldDefs(ds, {{"Good", ftInteger, 0}, {"Flag", type, size}});
        // The engine's refusals are EDBClient errors. "Good" comes first and is valid, but
        // creation is all or nothing, so no field of it remains.
        QCOMPARE(ErrorOf<EDBClient>([&] { ds.CreateDataSet(); }), message);
        QVERIFY(!ds.Active());
        QCOMPARE(ds.FieldCount(), 0);
        QCOMPARE(ds.FieldDefs().Count(), 2);
        QCOMPARE(ds.FieldDefs()[1].DataType(), type);
        QCOMPARE(ds.FieldDefs()[1].Size(), size);
    }

    // Sizes stopped before the engine, with a general message that names no field. The border runs
    // between neighbouring values: STRING 0 is left to the engine, while STRING -1 fails here.
    void sizesRefusedWhenSetFailTheCreationAsInvalidFieldSize_data()
    {
        QTest::addColumn<TFieldType>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("STRING -1") << ftString << -1;
        QTest::newRow("WIDESTRING -5") << ftWideString << -5;
        QTest::newRow("FIXEDCHAR -1") << ftFixedChar << -1;
        QTest::newRow("BCD 33") << ftBCD << 33;
        QTest::newRow("FMTBCD 65") << ftFMTBcd << 65;
    }
    void sizesRefusedWhenSetFailTheCreationAsInvalidFieldSize()
    {
        QFETCH(TFieldType, type);
        QFETCH(int, size);
        TClientDataSet ds;
        // Stands outside ErrorOf, so storing such a size in a definition must not raise. The error
        // belongs to CreateDataSet, and the definition still holds the refused size afterwards.
        AddFieldDefs(ds, {{"Good", ftInteger, 0}, {"Flag", type, size}});
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CreateDataSet(); }), QStringLiteral("Invalid field size"));
        QVERIFY(!ds.Active());
        QCOMPARE(ds.FieldCount(), 0);
        QCOMPARE(ds.FieldDefs().Count(), 2);
        QCOMPARE(ds.FieldDefs()[1].Size(), size);
    }

    void emptyNameIsRefusedWithTheDatasetName()
    {
        TClientDataSet ds;
        // An empty name can be stored in a definition; it is creation that refuses it.
        AddFieldDefs(ds, {{"", ftInteger, 0}});
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CreateDataSet(); }),
                 QStringLiteral("ClientDataSet1: Field name missing"));
        // The prefix of the message is the dataset's current name, "ClientDataSet1" until one is
        // set. The second attempt on the same object also shows that a refusal leaves it usable.
        ds.SetName(QStringLiteral("Orders"));
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CreateDataSet(); }),
                 QStringLiteral("Orders: Field name missing"));
        QVERIFY(!ds.Active());
    }

    void duplicateFieldsAreRefusedByTheEngine()
    {
        // Definitions cannot be given duplicate names, but fields can (a packet's).
        TClientDataSet ds;
        // This overload takes the fields directly and does not need definitions. The names differ
        // only in case and still clash, and the message quotes the later one, "NAME".
        std::vector<TField> fields(2);
        fields[0].FieldName = QStringLiteral("Name");
        fields[0].DataType = ftInteger;
        fields[1].FieldName = QStringLiteral("NAME");
        fields[1].DataType = ftDate;
        QCOMPARE(ErrorOf<EDBClient>([&] { ds.CreateDataSet(fields); }),
                 QStringLiteral("Field 'NAME' is defined more than once"));
        QVERIFY(!ds.Active());
        // Definitions are derived from the fields only when creation succeeds, so none appear
        // here.
        QCOMPARE(ds.FieldDefs().Count(), 0);
    }

    void createsFromGivenFieldsAndRebuildsTheDefinitions()
    {
        TClientDataSet ds;
        AddFieldDefs(ds, {{"Old", ftInteger, 0}});
        std::vector<TField> fields(3);
        // The given values go through the same normalization as definitions: "Amount" is given
        // precision 0 and comes back with 32, "Count" is given size 4 and comes back with 0. Index
        // follows the place in the list.
        fields[0] = {QStringLiteral("Code"), ftString, 6, 0, true, 0};
        fields[1] = {QStringLiteral("Amount"), ftBCD, 2, 0, false, 0};
        fields[2] = {QStringLiteral("Count"), ftInteger, 4, 0, false, 0};
        ds.CreateDataSet(fields);
        QCOMPARE(ds.FieldCount(), 3);
        QVERIFY(ds.Fields(0).FixedChar);
        QCOMPARE(ds.Fields(1).Precision, 32);
        QCOMPARE(ds.Fields(2).Size, 0);
        QCOMPARE(ds.Fields(2).Index, 2);
        // The definitions are replaced, not added to: "Old" is gone and the three new fields take
        // its place.
        QCOMPARE(ds.FieldDefs().Count(), 3);
        QCOMPARE(ds.FieldDefs()[0].Name(), QStringLiteral("Code"));
        QVERIFY(ds.FieldDefs()[0].FixedChar());
        QCOMPARE(ds.FieldDefs()[1].Precision(), 32);
    }

    void createFromFieldsMakesTheSameChecks()
    {
        TClientDataSet ds;
        // The typed empty vector picks the overload that takes fields; a call without arguments
        // would read the definitions instead. Both give the same message when there is nothing to
        // create.
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CreateDataSet(std::vector<TField>{}); }),
                 QStringLiteral("No fields defined.  Cannot create dataset"));
        std::vector<TField> fields(1);
        fields[0] = {QStringLiteral("S"), ftString, 0, 0, false, 0};
        QCOMPARE(ErrorOf<EDBClient>([&] { ds.CreateDataSet(fields); }),
                 QStringLiteral("Field 'S' has an invalid length 0"));
        // The cast gives a type value that creation does not know. The same dataset serves all
        // three attempts, as each refusal leaves it closed.
        fields[0] = {QStringLiteral("T"), TFieldType(5), 0, 0, false, 0};
        QCOMPARE(ErrorOf<EDBClient>([&] { ds.CreateDataSet(fields); }),
                 QStringLiteral("Field 'T' has an unknown data type"));
        QVERIFY(!ds.Active());
    }

    void closingDropsFieldsAndRowsButKeepsDefinitions()
    {
        TClientDataSet ds;
        AddFieldDefs(ds, {{"A", ftInteger, 0}});
        ds.CreateDataSet();
        ds.AppendRecord({std::int32_t(1)});
        ds.Close();
        QVERIFY(!ds.Active());
        QCOMPARE(ds.FieldCount(), 0);
        QCOMPARE(ds.RecordCount(), 0);
        QCOMPARE(ds.RecNo(), -1);
        QCOMPARE(ds.FieldDefs().Count(), 1);
        ds.Close(); // closing a closed dataset does nothing
        // Activating a closed dataset creates it anew from the definitions that Close kept. The
        // row appended before is not brought back.
        ds.SetActive(true);
        QVERIFY(ds.Active());
        QCOMPARE(ds.RecordCount(), 0);
    }

    void clearingDefinitionsOfAnOpenDatasetKeepsItsFields()
    {
        TClientDataSet ds;
        AddFieldDefs(ds, {{"A", ftInteger, 0}});
        ds.CreateDataSet();
        // An open dataset has its fields apart from the definitions, so clearing the definitions
        // takes effect only at the next creation. The field goes when SetActive(false) closes the
        // dataset.
        ds.FieldDefs().Clear();
        QCOMPARE(ds.FieldCount(), 1);
        ds.SetActive(false);
        QCOMPARE(ds.FieldCount(), 0);
    }

    void operationsOnAClosedDatasetAreRefused()
    {
        TClientDataSet ds;
        // One text serves every call. The check for a closed dataset comes before any check of the
        // arguments: row 0 and field 0 do not exist here, yet the message speaks only of the
        // closed dataset.
        const QString closed =
            QStringLiteral("ClientDataSet1: Cannot perform this operation on a closed dataset");
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Edit(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Insert(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Append(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Post(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Cancel(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Delete(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.CheckBrowseMode(); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.SetValue(0, std::int32_t(1)); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.AppendRecord({}); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.Cell(0, 0); }), closed);
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.SetRecNo(0); }), closed);
    }

    void appendedRecordsReadBackExactly()
    {
        TClientDataSet ds;
        AddFieldDefs(ds, {{"I", ftInteger, 0},
                     {"S", ftString, 10},
                     {"B", ftBCD, 2},
                     {"D", ftDate, 0},
                     {"F", ftFloat, 0},
                     {"C", ftCurrency, 0},
                     {"T", ftTime, 0},
                     {"DT", ftDateTime, 0},
                     {"M", ftMemo, 0}});
        ds.CreateDataSet();
        // A leap day in its last millisecond. The value is in UTC, so neither the comparison nor
        // the text expected at the end depends on the time zone of the machine.
        const QDateTime dt(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC);
        // Values at the edges of their types. The currency amount is the lowest a signed 64-bit
        // count of ten-thousandths can hold: -9223372036854775808 / 10000. 12.3 goes into a field
        // of scale 2 and is read back as 12.30.
        ds.AppendRecord({std::int32_t(-5), QStringLiteral("h\u00e9llo"), *TDecimal::FromString(u"12.3"),
                         QDate(1, 1, 1), 0.1, *TDecimal::FromString(u"-922337203685477.5808"),
                         QTime(0, 0, 0, 1), dt, QString(5000, u'x')});
        // Values are matched to fields from the left, and fields without one become null. This row
        // is null in all nine fields; the next one gives its first field an explicit null and its
        // second an empty string.
        ds.AppendRecord({});
        ds.AppendRecord({std::monostate{}, QString()});
        QCOMPARE(ds.RecordCount(), 3);
        QCOMPARE(ds.RecNo(), 0);
        QCOMPARE(std::get<std::int32_t>(ds.Cell(0, 0)), -5);
        QCOMPARE(std::get<QString>(ds.Cell(0, 1)), QStringLiteral("h\u00e9llo"));
        QCOMPARE(std::get<TDecimal>(ds.Cell(0, 2)).ToString(), QStringLiteral("12.30"));
        QCOMPARE(std::get<QDate>(ds.Cell(0, 3)), QDate(1, 1, 1));
        QCOMPARE(std::get<double>(ds.Cell(0, 4)), 0.1);
        QCOMPARE(std::get<TDecimal>(ds.Cell(0, 5)).ToString(), QStringLiteral("-922337203685477.5808"));
        QCOMPARE(std::get<QTime>(ds.Cell(0, 6)), QTime(0, 0, 0, 1));
        QCOMPARE(std::get<QDateTime>(ds.Cell(0, 7)), dt);
        QCOMPARE(std::get<QString>(ds.Cell(0, 8)).size(), 5000);
        for (int f = 0; f < ds.FieldCount(); ++f)
            QVERIFY(IsNull(ds.Cell(1, f)));
        QVERIFY(IsNull(ds.Cell(2, 0)));
        // An empty string is a value, not a null.
        QVERIFY(std::holds_alternative<QString>(ds.Cell(2, 1)));
        QCOMPARE(ds.CellText(0, 2), QStringLiteral("12.30"));
        QCOMPARE(ds.CellText(0, 7), QStringLiteral("2024-02-29T23:59:59.999"));
    }

    void appendRecordChecksEveryValueBeforeStoringAny()
    {
        TClientDataSet ds;
        AddFieldDefs(ds, {{"I", ftSmallint, 0}, {"S", ftString, 3}});
        ds.CreateDataSet();
        // The 1 is valid and "long" has four characters for a size of 3. If values were stored
        // while being checked, half a row would be left; the count of 0 at the end rules that out.
        QCOMPARE(ErrorOf<EDatabaseError>([&] {
                     ds.AppendRecord({std::int32_t(1), QStringLiteral("long")});
                 }),
                 QStringLiteral("'long' is too long for field 'S' (at most 3 characters)"));
        // 40000 fits the 32-bit value passed in but not a smallint, which ends at 32767.
        QCOMPARE(ErrorOf<EDatabaseError>([&] { ds.AppendRecord({std::int32_t(40000)}); }),
                 QStringLiteral("'40000' is not a valid smallint value for field 'I'"));
        // A fraction for a whole-number field, and below it three values for two fields. Only the
        // fact of an error is fixed for these, not its wording.
        QVERIFY(!ErrorOf<EDatabaseError>([&] { ds.AppendRecord({1.5}); }).isEmpty());
        QVERIFY(!ErrorOf<EDatabaseError>([&] {
                     ds.AppendRecord({std::int32_t(1), QString(), std::int32_t(3)});
                 }).isEmpty());
        QCOMPARE(ds.RecordCount(), 0);
        QCOMPARE(ds.RecNo(), -1);
    }

    void aHundredThousandDefinitionsCreateQuickly()
    {
        // Guards against quadratic name checks: this would take minutes if they were.
        TClientDataSet ds;
        // Comparing each new name with all earlier ones would take about 5 billion comparisons
        // (100000 * 99999 / 2). No time is measured, so a return to that shows only as a very slow
        // run.
        for (int i = 0; i < 100000; ++i) {
            TFieldDef& def = ds.FieldDefs().AddFieldDef();
            def.SetName(QStringLiteral("F%1").arg(i));
            def.SetDataType(ftInteger);
        }
        ds.CreateDataSet();
        QCOMPARE(ds.FieldCount(), 100000);
    }
};

// Runs the tests under QCoreApplication, without a GUI. The include after it is needed because a
// class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCreateDataSet)
#include "tst_createdataset.moc"
