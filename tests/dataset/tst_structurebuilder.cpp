/*
 * Runs BuildStructure over short sets of schema lines and compares what it tells its observer,
 * what it returns and the state it leaves the dataset in. Lines numbers the texts, and TLog turns
 * the callbacks into one list of strings, so both the order and the wording of the calls count.
 * The table test takes a fresh dataset and observer for each row. The other slots look at the
 * dataset's name in messages, a second build on one dataset, an observer that raises, and what
 * AddFieldDefinition leaves behind when a step fails.
 */
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "dataset/FieldDefAdd.h"
#include "dataset/StructureBuilder.h"

#include <QTest>

namespace {

// The logs are compared as text, so a kind is written as its enumerator's name. The switch has no
// default, which lets a compiler that warns about unhandled enumerators point here when a kind is
// added; without a case such a kind shows as "?".
const char* KindName(TProblemKind kind)
{
    switch (kind) {
    case TProblemKind::BlankLine:
        return "BlankLine";
    case TProblemKind::SizeNotInteger:
        return "SizeNotInteger";
    case TProblemKind::UnknownType:
        return "UnknownType";
    case TProblemKind::TypeNameShortened:
        return "TypeNameShortened";
    case TProblemKind::DuplicateName:
        return "DuplicateName";
    case TProblemKind::SizeRefused:
        return "SizeRefused";
    case TProblemKind::NameMissing:
        return "NameMissing";
    case TProblemKind::NameTooLong:
        return "NameTooLong";
    case TProblemKind::FieldRefused:
        return "FieldRefused";
    case TProblemKind::NotCreated:
        return "NotCreated";
    }
    return "?";
}

// Every call of the observer, in order, as text; a problem with each part of its record.
class TLog final : public TStructureObserver
{
public:
    void LineStarting(const TSchemaLine& line) override { Log << QStringLiteral("line %1").arg(line.Number); }
    void Adding(const TFieldDefRec& rec) override { Log << QStringLiteral("adding ") + rec.Name; }
    void Problem(const TProblem& p) override
    {
        // The two strings fill %1 and %2 in a single pass and the field name goes in last, so a
        // percent sign in a field name is not taken for a later placeholder. Value and message are
        // appended by + for the same effect.
        QString text = QStringLiteral("%1 %2 @%3 [%4]")
                           .arg(QLatin1String(KindName(p.Kind)), p.IsError() ? QStringLiteral("error")
                                                                               : QStringLiteral("warning"))
                           .arg(p.Line)
                           .arg(p.Field);
        // An empty value leaves the part out, as for NameMissing. A value of one blank is not
        // empty and shows as " value= ", which the BlankLine row expects.
        if (!p.Value.isEmpty())
            text += QStringLiteral(" value=") + p.Value;
        // 0 stands for no earlier line; the numbers made by Lines start at 1, so a real one cannot
        // be mistaken for it.
        if (p.Earlier != 0)
            text += QStringLiteral(" earlier=%1").arg(p.Earlier);
        // Logged before the throw below, so the problem that raised is still the last entry of the
        // log when the exception reaches the test.
        Log << text + QStringLiteral(": ") + p.Message;
        if (ThrowOn && *ThrowOn == p.Kind)
            throw EConvertError(p.Message);
    }
    void LineDone(const TSchemaLine& line) override { Log << QStringLiteral("done %1").arg(line.Number); }
    void Creating() override { Log << QStringLiteral("creating"); }
    void Created() override { Log << QStringLiteral("created"); }

    QStringList Log;
    // Empty, the observer just records. Set, a problem of this kind is raised as EConvertError out
    // of the callback, through BuildStructure.
    std::optional<TProblemKind> ThrowOn;
};

// Gives the texts the numbers 1, 3, 5 and so on: the third text has size() 2 at its turn, so 2 * 2
// + 1 = 5. A build that reported the index of a line in place of its number would fail the
// comparisons.
std::vector<TSchemaLine> Lines(const QStringList& texts)
{
    std::vector<TSchemaLine> lines;
    for (const QString& text : texts)
        lines.push_back({int(lines.size()) * 2 + 1, text}); // odd numbers: comments between
    return lines;
}

} // namespace

class TestStructureBuilder : public QObject
{
    Q_OBJECT
private slots:
    // The "log" column is the whole expected sequence of calls. "created" is compared with both
    // the return value and the dataset's Active().
    void reportsEachStepAndProblemAtItsLine_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("created");

        QTest::newRow("clean") << QStringList{"Id,INTEGER,0", "Name,STRING,30"}
                               << QStringList{"line 1", "adding Id",   "done 1",   "line 3",
                                              "adding Name", "done 3", "creating", "created"}
                               << true;
        // A warning does not stop the build: INTEGER has no use for the size 4, the line is still
        // done and the dataset is created.
        QTest::newRow("size of a fixed-size type: a warning")
            << QStringList{"Age,INTEGER,4"}
            << QStringList{"line 1", "adding Age",
                           "SizeRefused warning @1 [Age] value=4: Invalid field size", "done 1", "creating",
                           "created"}
            << true;
        // The same message as for INTEGER, but an error here, because a BCD field cannot do
        // without its scale. Creation is still tried and fails for the same reason; its problem
        // belongs to no line and no field, hence @0 and [].
        QTest::newRow("a refused scale the field needs: one error")
            << QStringList{"Price,BCD,40"}
            << QStringList{"line 1",
                           "adding Price",
                           "SizeRefused error @1 [Price] value=40: Invalid field size",
                           "done 1",
                           "creating",
                           "NotCreated error @0 []: Invalid field size"}
            << false;
        // Names are compared without regard to case, and earlier=1 is the number of the line that
        // first had the name. The refused definition stays in the list as Field1 with no type,
        // which is what creation then stumbles over.
        QTest::newRow("a name given twice, in other letters")
            << QStringList{"Name,STRING,10", "City,STRING,20", "NAME,INTEGER,0"}
            << QStringList{"line 1",
                           "adding Name",
                           "done 1",
                           "line 3",
                           "adding City",
                           "done 3",
                           "line 5",
                           "adding NAME",
                           "DuplicateName error @5 [NAME] value=NAME earlier=1: A component named NAME already exists",
                           "done 5",
                           "creating",
                           "NotCreated error @0 []: Field 'Field1' has an unknown data type"}
            << false;
        // A line that does not parse gets no "adding" entry, while the good line after it is still
        // added. There is no "creating" at the end: one unparsed line is enough to keep creation
        // from being tried, unlike a definition that was refused after parsing.
        QTest::newRow("lines that do not parse are passed over, and nothing is created")
            << QStringList{"Note,STRING,abc", " ", "Id,INTEGER,0"}
            << QStringList{"line 1",
                           "SizeNotInteger error @1 [Note] value=abc: 'abc' is not a valid integer value",
                           "done 1",
                           "line 3",
                           "BlankLine error @3 [ ] value= : ' ' is not a valid integer value",
                           "done 3",
                           "line 5",
                           "adding Id",
                           "done 5"}
            << false;
        // These lines parse, so "adding" precedes each refusal and creation is tried at the end.
        // Five definitions are faulty but creation reports a single problem, here the name of 34
        // characters from the third line, not the unknown type from the first.
        QTest::newRow("what the engine refuses, each at its line")
            << QStringList{"X,STRNG,0", ",INTEGER,0", "ThisFieldNameIsMuchTooLongToBeKept,INTEGER,0",
                           "Code,STRING,0", "Memo,MEMO,-1"}
            << QStringList{"line 1",
                           "adding X",
                           "UnknownType error @1 [X] value=STRNG: Unknown field type 'STRNG'",
                           "done 1",
                           "line 3",
                           "adding ",
                           "NameMissing error @3 []: Field name missing",
                           "done 3",
                           "line 5",
                           "adding ThisFieldNameIsMuchTooLongToBeKept",
                           "NameTooLong error @5 [ThisFieldNameIsMuchTooLongToBeKept]: Fieldname "
                           "ThisFieldNameIsMuchTooLongToBeKept exceeds 31 chars",
                           "done 5",
                           "line 7",
                           "adding Code",
                           "FieldRefused error @7 [Code]: Field 'Code' has an invalid length 0",
                           "done 7",
                           "line 9",
                           "adding Memo",
                           "FieldRefused error @9 [Memo]: Field 'Memo' has an invalid memo size -1",
                           "done 9",
                           "creating",
                           "NotCreated error @0 []: Fieldname ThisFieldNameIsMuchTooLongToBeKept exceeds 31 chars"}
            << false;
        // The name has 32 characters, one past the limit of 31. The size warning comes first and
        // does not hide the error about the name.
        QTest::newRow("a refused size beside a refused name: both")
            << QStringList{"AgeOfTheCustomerAtTheFirstVisit1,INTEGER,4"}
            << QStringList{"line 1",
                           "adding AgeOfTheCustomerAtTheFirstVisit1",
                           "SizeRefused warning @1 [AgeOfTheCustomerAtTheFirstVisit1] value=4: Invalid field size",
                           "NameTooLong error @1 [AgeOfTheCustomerAtTheFirstVisit1]: Fieldname "
                           "AgeOfTheCustomerAtTheFirstVisit1 exceeds 31 chars",
                           "done 1",
                           "creating",
                           "NotCreated error @0 []: Fieldname AgeOfTheCustomerAtTheFirstVisit1 exceeds 31 chars"}
            << false;
        // Without lines there is nothing unparsed either, so creation is tried and the dataset
        // itself refuses.
        QTest::newRow("no lines") << QStringList()
                                  << QStringList{"creating",
                                                 "NotCreated error @0 []: No fields defined.  Cannot create dataset"}
                                  << false;
    }
    void reportsEachStepAndProblemAtItsLine()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, log);
        QFETCH(bool, created);
        TClientDataSet ds;
        // A dataset with a name puts it in front of its own messages, as the next test shows with
        // "ClientDataSet1: ". An empty name keeps the expected NotCreated texts free of it.
        ds.SetName(QString());
        TLog observer;
        QCOMPARE(BuildStructure(Lines(lines), ds, observer), created);
        QCOMPARE(observer.Log, log);
        QCOMPARE(ds.Active(), created);
    }

    // The dataset words its own refusal, its name in front; the field's record names no dataset.
    void onlyTheCreationNamesTheDataset()
    {
        TClientDataSet ds;
        TLog observer;
        QVERIFY(!BuildStructure(Lines({",INTEGER,0"}), ds, observer));
        // The filter keeps the entries containing "error", so the steps between them do not have
        // to be listed here.
        QCOMPARE(observer.Log.filter(QStringLiteral("error")),
                 (QStringList{"NameMissing error @1 []: Field name missing",
                              "NotCreated error @0 []: ClientDataSet1: Field name missing"}));
    }

    void buildsAfterTheDefinitionsAlreadyThere()
    {
        TClientDataSet ds;
        TLog first;
        QVERIFY(BuildStructure(Lines({"Id,INTEGER,0"}), ds, first));
        TLog again;
        // The first build left the dataset open with one definition, Id. Line numbers start again
        // at 1, and the duplicate shows no "earlier" part because the name it repeats did not come
        // from these lines.
        QVERIFY(!BuildStructure(Lines({"ID,INTEGER,0", "Name,STRING,5"}), ds, again));
        QCOMPARE(again.Log.filter(QStringLiteral("error")),
                 (QStringList{"DuplicateName error @1 [ID] value=ID: A component named ID already exists",
                              "NotCreated error @0 []: ClientDataSet1: Cannot perform this operation on an "
                              "open dataset"}));
        // The failed second build neither closes the dataset nor changes its fields, yet its
        // definitions stay: Id from before, the refused ID and Name make three.
        QVERIFY(ds.Active());
        QCOMPARE(ds.FieldCount(), 1);
        QCOMPARE(ds.FieldDefs().Count(), 3);
    }

    void anObserverThatRaisesEndsTheBuildThere()
    {
        TClientDataSet ds;
        TLog observer;
        // The size "x" on the second line is the trigger. That line fails while it is parsed,
        // before a definition for it is added.
        observer.ThrowOn = TProblemKind::SizeNotInteger;
        QVERIFY_THROWS_EXCEPTION(EConvertError,
                                 BuildStructure(Lines({"First,STRING,10", "Second,INTEGER,x", "Third,DATE,0"}),
                                                ds, observer));
        // The log ends with the problem itself: no "done 3" follows, and the third line is not
        // started.
        QCOMPARE(observer.Log.last(), QStringLiteral("SizeNotInteger error @3 [Second] value=x: 'x' is not a "
                                                     "valid integer value"));
        // First was added before the exception and is not taken back.
        QCOMPARE(ds.FieldDefs().Count(), 1);
        QCOMPARE(ds.FieldDefs()[0].Name(), QStringLiteral("First"));
        QVERIFY(!ds.Active());
    }

    // A schema line's definition keeps what was set before the step that failed.
    void aDefinitionKeepsWhatWasSetBeforeAFailedStep()
    {
        TFieldDefs defs;
        // The size is refused last, after name and type are in place, and even the refused 4 can
        // be read back from the definition.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, AddFieldDefinition(defs, QStringLiteral("Age"), ftInteger, 4));
        QCOMPARE(defs.Count(), 1);
        QCOMPARE(defs[0].Name(), QStringLiteral("Age"));
        QCOMPARE(defs[0].DataType(), ftInteger);
        QCOMPARE(defs[0].Size(), 4);

        // The name is refused before the type is set. The definition is already in the list by
        // then, so it keeps its generated name and ftUnknown although ftInteger was passed.
        QVERIFY_THROWS_EXCEPTION(EComponentError, AddFieldDefinition(defs, QStringLiteral("AGE"), ftInteger, 0));
        QCOMPARE(defs.Count(), 2);
        QCOMPARE(defs[1].Name(), QStringLiteral("Field1"));
        QCOMPARE(defs[1].DataType(), ftUnknown);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestStructureBuilder)
#include "tst_structurebuilder.moc"
