/*
 * Checks what TDataSource, the item model over a dataset, shows its views and when it tells them
 * of a change. A test starts with a closed dataset and a model on it, usually opens the people
 * columns, changes rows through the dataset or through setData, and reads cells and row marks back
 * through the model. A closed or empty dataset still shows one placeholder row, and several tests
 * follow how it becomes a record and turns back. TRowLog and Qt's model tester listen during
 * changes to check the order of the signals and the state at each.
 */
#include "GridTestUtil.h"
#include "core/Errors.h"
#include "model/DataSource.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// What the model tells its views of rows, each with how the dataset and the
// model stood at that moment: the dataset's row count (or "closed") and the
// first column of every row the model shows.
class TRowLog : public QObject
{
public:
    // Passing this as the context cuts the connections when the log is destroyed, which matters
    // because the tests keep it as a local while the model lives on. The slots run inside the
    // emit, so Note sees the model exactly as a view would at that moment.
    TRowLog(const TDataSource& source, const TClientDataSet& dataSet) : FSource(source), FDataSet(dataSet)
    {
        // The signal also carries the last row, which the lambda leaves out; the changes logged
        // here touch one row at a time.
        connect(&source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first) { Note(QStringLiteral("about to insert %1").arg(first)); });
        connect(&source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first) { Note(QStringLiteral("inserted %1").arg(first)); });
        connect(&source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first) { Note(QStringLiteral("about to remove %1").arg(first)); });
        connect(&source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first) { Note(QStringLiteral("removed %1").arg(first)); });
        connect(&source, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { Note(QStringLiteral("about to reset")); });
        connect(&source, &QAbstractItemModel::modelReset, this, [this] { Note(QStringLiteral("reset")); });
    }
    QStringList Log;

private:
    // Builds entries such as "inserted 1: 4 [Ann||Bob|Cid]": the change with its first row, the
    // dataset's count, then the model's rows, where the new one is still empty.
    void Note(const QString& what)
    {
        QStringList shown;
        // Counts the model's rows and not the dataset's, so the entry shows when the two differ.
        // "inserted 3: 3 [Ann|Bob|Cid|]" is four rows in the model over three in the dataset. A
        // lone placeholder row gives "[]".
        for (int row = 0; row < FSource.rowCount(); ++row)
            shown << FSource.index(row, 0).data().toString();
        const QString rows = FDataSet.Active() ? QString::number(FDataSet.RowCount()) : QStringLiteral("closed");
        Log << QStringLiteral("%1: %2 [%3]").arg(what, rows, shown.join(u'|'));
    }

    // Held by reference, so both have to outlive the log.
    const TDataSource& FSource;
    const TClientDataSet& FDataSet;
};

class TstDataSource : public QObject
{
    Q_OBJECT

private:
    // Declared before the model, which is built on its raw pointer; members are destroyed in
    // reverse order, so the model goes first.
    std::unique_ptr<TClientDataSet> FDataSet;
    std::unique_ptr<TDataSource> FSource;

    // Name STRING 10, Age INTEGER, Notes MEMO, Price BCD 2.
    void OpenPeople()
    {
        // The tests address these columns by position, 0 to 3, so a change of order here breaks
        // them. The limit of 10 on Name is what makes "Bartholomew", with 11 characters, too long.
        CreateOpen(*FDataSet,
                   {{"Name", ftString, 10}, {"Age", ftInteger}, {"Notes", ftMemo}, {"Price", ftBCD, 2}});
    }
    QString Cell(int row, int column) const { return FSource->index(row, column).data().toString(); }
    QString Mark(int row) const { return FSource->headerData(row, Qt::Vertical).toString(); }
    // Joins the row marks into one text with a dot for a row without one, so three rows with the
    // second current read as a dot, the current mark and a dot.
    QString Marks() const
    {
        QString marks;
        for (int row = 0; row < FSource->rowCount(); ++row)
            marks += Mark(row).isEmpty() ? QStringLiteral(".") : Mark(row);
        return marks;
    }

private slots:
    void init()
    {
        // Runs before each test and each data row, so no rows, state or last error carry over.
        FDataSet = std::make_unique<TClientDataSet>();
        FSource = std::make_unique<TDataSource>(FDataSet.get());
    }
    void cleanup()
    {
        // The model goes first, since it was built on a pointer to the dataset.
        FSource.reset();
        FDataSet.reset();
    }

    void closedDataSetShowsOneEmptyUntitledCellWithoutMarker()
    {
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FSource->columnCount(), 1);
        QCOMPARE(FSource->headerData(0, Qt::Horizontal).toString(), QString());
        QCOMPARE(Mark(0), QString());
        QCOMPARE(Cell(0, 0), QString());
        // With no dataset open there is nothing to type into, unlike the placeholder row of an
        // open empty one, which is editable.
        QVERIFY(!(FSource->flags(FSource->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(FSource->IsPlaceholderRow(0));
    }

    void openEmptyDataSetShowsTitledColumnsAndOneCurrentRow()
    {
        OpenPeople();
        // The dataset has no record yet; the one row is the placeholder, in which the first record
        // can be typed.
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FSource->columnCount(), 4);
        const QStringList titles{"Name", "Age", "Notes", "Price"};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(FSource->headerData(column, Qt::Horizontal).toString(), titles[column]);
        QCOMPARE(Mark(0), TDataSource::CurrentMark());
        QCOMPARE(Cell(0, 0), QString());
        QVERIFY(FSource->flags(FSource->index(0, 0)) & Qt::ItemIsEditable);
        QVERIFY(FSource->IsPlaceholderRow(0));
    }

    void closingShowsTheClosedLookAgain()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        // A row was posted before, so the checks below also show that nothing of it stays visible.
        FDataSet->Close();
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FSource->columnCount(), 1);
        QCOMPARE(FSource->headerData(0, Qt::Horizontal).toString(), QString());
        QCOMPARE(Mark(0), QString());
        QCOMPARE(Cell(0, 0), QString());
    }

    void cellsShowCanonicalText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("integer") << int(ftInteger) << 0 << "-42"
                                 << "-42";
        QTest::newRow("null") << int(ftInteger) << 0 << ""
                              << "";
        QTest::newRow("float with a point") << int(ftFloat) << 0 << "0.1"
                                            << "0.1";
        QTest::newRow("decimal padded to its scale") << int(ftBCD) << 2 << "1.5"
                                                     << "1.50";
        QTest::newRow("currency") << int(ftCurrency) << 0 << "-3"
                                  << "-3.0000";
        // A leap day, which is a valid date only because 2024 is a leap year.
        QTest::newRow("date") << int(ftDate) << 0 << "2024-02-29"
                              << "2024-02-29";
        QTest::newRow("time") << int(ftTime) << 0 << "07:05"
                              << "07:05:00";
        QTest::newRow("date-time with a blank") << int(ftDateTime) << 0 << "2024-02-29 13:45"
                                                << "2024-02-29T13:45:00";
        // Letters outside ASCII and something that looks like markup have to come through
        // unchanged.
        QTest::newRow("string") << int(ftString) << 20 << "Grüße <b>"
                                << "Grüße <b>";
    }
    void cellsShowCanonicalText()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        CreateOpen(*FDataSet, {{"Value", TFieldType(type), size}});
        // The dataset is empty, so this writes to the placeholder row and starts a record. Post
        // stores it, and the text is read from the stored row afterwards.
        QVERIFY(FSource->setData(FSource->index(0, 0), typed));
        FDataSet->Post();
        QCOMPARE(Cell(0, 0), shown);
        // An editor gets the same canonical text as the display; a memo differs in this, as its
        // own test shows.
        QCOMPARE(FSource->index(0, 0).data(Qt::EditRole).toString(), shown);
    }

    void numbersAreRightAligned()
    {
        OpenPeople();
        // The mask drops the vertical part, so the comparison does not depend on it. A column that
        // sets no horizontal alignment gives 0.
        const auto alignment = [this](int column) {
            return FSource->index(0, column).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(alignment(1), int(Qt::AlignRight));
        QCOMPARE(alignment(3), int(Qt::AlignRight));
        QCOMPARE(alignment(0), 0);
    }

    void memoShowsItsFirstLineElidedAndIsNotEditableInPlace()
    {
        OpenPeople();
        FDataSet->Append();
        // Set through the dataset, because the model refuses to write a memo cell.
        FDataSet->SetText(2, QStringLiteral("first line\r\nsecond line"));
        FDataSet->Post();
        AddRow(*FDataSet, {"Bob", "", "one line"});
        // The display stops before the line break, and the ellipsis tells that more follows; the
        // edit role still hands out the whole text.
        QCOMPARE(Cell(0, 2), QStringLiteral("first line\u2026"));
        QCOMPARE(FSource->index(0, 2).data(Qt::EditRole).toString(),
                 QStringLiteral("first line\r\nsecond line"));
        QCOMPARE(Cell(1, 2), QStringLiteral("one line"));
        QVERIFY(!(FSource->flags(FSource->index(0, 2)) & Qt::ItemIsEditable));
        QVERIFY(FSource->flags(FSource->index(0, 2)) & Qt::ItemIsSelectable);

        // setData reports the refusal by returning false and leaving a reason that names the
        // field; SetCellText throws for the same cell.
        QVERIFY(!FSource->setData(FSource->index(1, 2), QStringLiteral("changed")));
        QVERIFY(FSource->LastError().contains(QStringLiteral("Notes")));
        QCOMPARE(FDataSet->CellText(1, 2), QStringLiteral("one line"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 FSource->SetCellText(FSource->index(1, 2), QStringLiteral("x")));
    }

    void indicatorMarksCurrentEditedAndInsertedRow()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        AddRow(*FDataSet, {"Bob"});
        AddRow(*FDataSet, {"Cid"});
        // Each AddRow appends and leaves its row current, so the mark is on the last.
        QCOMPARE(Marks(), QStringLiteral("..\u25B6"));
        // Record numbers count from 0, so this is Bob.
        FDataSet->SetRecNo(1);
        QCOMPARE(Marks(), QStringLiteral(".\u25B6."));
        FDataSet->Edit();
        QCOMPARE(Marks(), QStringLiteral(".\u270E."));
        FDataSet->Cancel();
        // The new row goes in before the current one and becomes current itself, so four rows show
        // and the star stands at 1.
        FDataSet->Insert();
        QCOMPARE(Marks(), QStringLiteral(".*.."));
        FDataSet->Cancel();
        // Cancelling the insert makes Bob current again, the row it started from.
        QCOMPARE(Marks(), QStringLiteral(".\u25B6."));
    }

    void indicatorChangeRepaintsOnlyTheOldAndNewRows()
    {
        OpenPeople();
        for (int i = 0; i < 5; ++i)
            AddRow(*FDataSet, {"x"});
        FDataSet->SetRecNo(1);
        // Attached after the first move, so that it records just the step from row 1 to row 3.
        QSignalSpy spy(FSource.get(), &QAbstractItemModel::headerDataChanged);
        FDataSet->SetRecNo(3);
        QSet<int> rows;
        for (const QList<QVariant>& args : spy) {
            QCOMPARE(args.at(0).value<Qt::Orientation>(), Qt::Vertical);
            // One signal can cover a range, so the range is spread into rows. A single signal for
            // 1 to 3 would bring in row 2 and fail the comparison.
            for (int row = args.at(1).toInt(); row <= args.at(2).toInt(); ++row)
                rows.insert(row);
        }
        QCOMPARE(rows, (QSet<int>{1, 3}));
    }

    void setDataOnPlaceholderRowStartsANewRecord()
    {
        OpenPeople();
        QSignalSpy inserted(FSource.get(), &QAbstractItemModel::rowsInserted);
        // Row 0 has no record behind it, so the write has to start one in the dataset before it
        // can set Age.
        QVERIFY(FSource->setData(FSource->index(0, 1), QStringLiteral("42")));
        QCOMPARE(FDataSet->State(), TDataSetState::dsInsert);
        QCOMPARE(FDataSet->Text(1), QStringLiteral("42"));
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(inserted.count(), 0); // the placeholder row became the record
        QCOMPARE(Cell(0, 1), QStringLiteral("42"));
        QCOMPARE(Mark(0), TDataSource::InsertMark());
        QVERIFY(!FSource->IsPlaceholderRow(0));
        QVERIFY(FSource->LastError().isEmpty());
    }

    void setDataOnAnotherRowPostsThePendingRowAndEditsThatRow()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        AddRow(*FDataSet, {"Bob"});
        AddRow(*FDataSet, {"Cid"});
        FDataSet->SetRecNo(0);
        // Left unposted on purpose: the next write, to another row, has to post it.
        QVERIFY(FSource->setData(FSource->index(0, 0), QStringLiteral("Anna")));
        QVERIFY(FSource->setData(FSource->index(2, 1), QStringLiteral("7")));
        QCOMPARE(FDataSet->RecNo(), 2);
        QCOMPARE(FDataSet->State(), TDataSetState::dsEdit);
        QCOMPARE(Cell(0, 0), QStringLiteral("Anna"));
        QCOMPARE(Cell(2, 1), QStringLiteral("7"));
        // Undoes the pending edit of row 2 alone. Anna surviving it shows that row 0 really was
        // posted.
        FDataSet->Cancel();
        QCOMPARE(Cell(2, 1), QString());
        QCOMPARE(FDataSet->CellText(0, 0), QStringLiteral("Anna"));
    }

    void setDataRefusesAValueThatDoesNotFit_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        // An empty message means the wording is not fixed; the reason then has to contain the
        // typed text and the field name.
        QTest::addColumn<QString>("message");
        QTest::newRow("integer") << 1 << "abc"
                                 << "'abc' is not a valid integer value for field 'Age'";
        QTest::newRow("integer with a comma") << 1 << "1,5"
                                              << "'1,5' is not a valid integer value for field 'Age'";
        QTest::newRow("decimal comma") << 3 << "1,5"
                                       << "'1,5' is not a valid BCD value for field 'Price'";
        QTest::newRow("too long") << 0 << "Bartholomew"
                                  << "";
    }
    void setDataRefusesAValueThatDoesNotFit()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30", "", "2.00"});
        const QString before = FDataSet->CellText(0, column);
        // A refused value must not make the views repaint, so the spy has to stay empty.
        QSignalSpy changed(FSource.get(), &QAbstractItemModel::dataChanged);

        QVERIFY(!FSource->setData(FSource->index(0, column), typed));
        if (message.isEmpty()) {
            QVERIFY2(FSource->LastError().contains(typed), qPrintable(FSource->LastError()));
            QVERIFY2(FSource->LastError().contains(QStringLiteral("Name")), qPrintable(FSource->LastError()));
        } else {
            QCOMPARE(FSource->LastError(), message);
        }
        QCOMPARE(Cell(0, column), before);
        QCOMPARE(changed.count(), 0);
        // The same write through SetCellText throws, where setData returns false and keeps the
        // reason in LastError.
        QVERIFY_THROWS_EXCEPTION(Exception, FSource->SetCellText(FSource->index(0, column), typed));

        // The next good value clears the reason.
        QVERIFY(FSource->setData(FSource->index(0, 0), QStringLiteral("Anna")));
        QVERIFY(FSource->LastError().isEmpty());
    }

    void setDataOnAClosedDataSetIsRefused()
    {
        QVERIFY(!FSource->setData(FSource->index(0, 0), QStringLiteral("x")));
        QVERIFY2(FSource->LastError().contains(QStringLiteral("closed dataset")),
                 qPrintable(FSource->LastError()));
    }

    void setDataIgnoresOtherRolesAndForeignIndexes()
    {
        OpenPeople();
        // The display role is not written. The state check below makes sure that neither refused
        // call opened an edit.
        QVERIFY(!FSource->setData(FSource->index(0, 0), QStringLiteral("x"), Qt::DisplayRole));
        QVERIFY(!FSource->setData(QModelIndex(), QStringLiteral("x")));
        QCOMPARE(FDataSet->State(), TDataSetState::dsBrowse);
    }

    void moveToFollowsTheRowWhenAnUntouchedNewRowIsDropped()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann"});
        AddRow(*FDataSet, {"Bob"});
        AddRow(*FDataSet, {"Cid"});
        FDataSet->SetRecNo(0);
        FDataSet->Insert(); // rows: new, Ann, Bob, Cid
        // The index says row 2, which is Bob while the new row stands at 0. Leaving the untouched
        // new row drops it and Bob slides to 1, so going to record 2 after the drop would land on
        // Cid.
        FSource->MoveTo(FSource->index(2, 0));
        QCOMPARE(FDataSet->RowCount(), 3);
        QCOMPARE(FDataSet->Text(0), QStringLiteral("Bob"));
        QCOMPARE(FSource->rowCount(), 3);
    }

    void loadingAPacketShowsItsRows()
    {
        OpenPeople();
        AddRow(*FDataSet, {"Ann", "30"});
        AddRow(*FDataSet, {"Bob", "", "", "1.25"});
        QBuffer packet;
        packet.open(QIODevice::ReadWrite);
        FDataSet->SaveToStream(packet, TDataPacketFormat::Binary);
        FDataSet->Close();
        // Writing left the position at the end of the buffer; loading has to start from the
        // beginning.
        packet.seek(0);

        // Attached while the dataset is closed, so the tester follows the model from the closed
        // look to the loaded rows.
        QAbstractItemModelTester tester(FSource.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        FDataSet->LoadFromStream(packet);
        QCOMPARE(FSource->rowCount(), 2);
        QCOMPARE(FSource->columnCount(), 4);
        QCOMPARE(Cell(0, 0), QStringLiteral("Ann"));
        QCOMPARE(Cell(1, 3), QStringLiteral("1.25"));
        // After a load the first record is current, unlike after AddRow, which leaves the last one
        // current.
        QCOMPARE(Mark(0), TDataSource::CurrentMark());
    }

    // Views hear of a row before the dataset has it and after, as Qt's models
    // tell them; a row on its way out still shows its values.
    void viewsAreToldBeforeAndAfterEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("insert") << "insert"
                                << QStringList{"about to insert 1: 3 [Ann|Bob|Cid]", "inserted 1: 4 [Ann||Bob|Cid]"};
        // Append puts its row behind the last one, at 3, although Bob at 1 is current.
        QTest::newRow("append") << "append"
                                << QStringList{"about to insert 3: 3 [Ann|Bob|Cid]", "inserted 3: 4 [Ann|Bob|Cid|]"};
        // The record is already filled in when the insert is announced as done; views do not see
        // an empty row first.
        QTest::newRow("append a whole record")
            << "record" << QStringList{"about to insert 3: 3 [Ann|Bob|Cid]", "inserted 3: 4 [Ann|Bob|Cid|Dan]"};
        QTest::newRow("delete") << "delete"
                                << QStringList{"about to remove 1: 3 [Ann|Bob|Cid]", "removed 1: 2 [Ann|Cid]"};
        QTest::newRow("cancel a new row")
            << "cancel" << QStringList{"about to remove 1: 4 [Ann||Bob|Cid]", "removed 1: 3 [Ann|Bob|Cid]"};
        // Moving to another record removes the untouched row with the same pair of signals as a
        // cancel.
        QTest::newRow("move off an untouched new row")
            << "leave" << QStringList{"about to remove 3: 4 [Ann|Bob|Cid|]", "removed 3: 3 [Ann|Bob|Cid]"};
        QTest::newRow("close") << "close" << QStringList{"about to reset: 3 [Ann|Bob|Cid]", "reset: closed []"};
        // The dataset has no records now; the model's placeholder row adds one empty text, hence
        // the empty brackets.
        QTest::newRow("open") << "open" << QStringList{"about to reset: closed []", "reset: 0 []"};
        // Loading into an open dataset closes it first, so the views get two full resets, with the
        // closed state between them.
        QTest::newRow("load") << "load"
                              << QStringList{"about to reset: 3 [Ann|Bob|Cid]", "reset: closed []",
                                             "about to reset: closed []", "reset: 3 [Ann|Bob|Cid]"};
        // Memory ran out storing an announced row: it comes empty and goes again.
        QTest::newRow("a record the store could not take")
            << "refused"
            << QStringList{"about to insert 3: 3 [Ann|Bob|Cid]", "inserted 3: 3 [Ann|Bob|Cid|]",
                           "about to remove 3: 3 [Ann|Bob|Cid|]", "removed 3: 3 [Ann|Bob|Cid]"};
    }
    void viewsAreToldBeforeAndAfterEachChange()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, log);
        OpenPeople();
        for (const char* name : {"Ann", "Bob", "Cid"})
            AddRow(*FDataSet, {name});
        // Makes Bob current, so that an insert or a delete acts on row 1, in the middle of the
        // rows.
        FDataSet->SetRecNo(1);
        QBuffer packet;
        packet.open(QIODevice::ReadWrite);
        // Saved while all three rows are stored and nothing is pending, as the load case expects
        // exactly these back.
        FDataSet->SaveToStream(packet, TDataPacketFormat::Binary);
        packet.seek(0);
        // Three changes need a state to start from. It is set up before the log is connected, so
        // that the log holds just the change under test.
        if (change == QLatin1String("cancel"))
            FDataSet->Insert();
        else if (change == QLatin1String("leave"))
            FDataSet->Append();
        else if (change == QLatin1String("open"))
            FDataSet->Close();

        QAbstractItemModelTester tester(FSource.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        TRowLog rows(*FSource, *FDataSet);
        if (change == QLatin1String("insert"))
            FDataSet->Insert();
        else if (change == QLatin1String("append"))
            FDataSet->Append();
        else if (change == QLatin1String("record"))
            FDataSet->AppendRecord({QStringLiteral("Dan")});
        else if (change == QLatin1String("delete"))
            FDataSet->Delete();
        else if (change == QLatin1String("cancel"))
            FDataSet->Cancel();
        else if (change == QLatin1String("leave"))
            FDataSet->SetRecNo(0);
        else if (change == QLatin1String("close"))
            FDataSet->Close();
        else if (change == QLatin1String("open"))
            FDataSet->CreateDataSet();
        else if (change == QLatin1String("load"))
            FDataSet->LoadFromStream(packet);
        else if (change == QLatin1String("refused")) {
            // Values reach the store checked, so only a failed allocation is left; the
            // dataset's two signals stand in for it.
            emit FDataSet->RowAboutToBeInserted(3);
            emit FDataSet->RowInsertAbandoned(3);
        }
        // Compares the whole list, so a missing, extra or reordered signal fails as well as a
        // wrong row.
        QCOMPARE(rows.Log, log);
    }

    // The placeholder row of an empty dataset turns into the first record and
    // back without any row coming or going.
    void theEmptyRowIsNeitherInsertedNorRemoved()
    {
        OpenPeople();
        QAbstractItemModelTester tester(FSource.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        TRowLog rows(*FSource, *FDataSet);
        QSignalSpy changed(FSource.get(), &QAbstractItemModel::dataChanged);
        // The new record takes over the placeholder row: the row count stays 1, and the views
        // learn of it through dataChanged.
        FDataSet->Append();
        FDataSet->Cancel();
        FDataSet->AppendRecord({QStringLiteral("Ann")});
        QCOMPARE(Cell(0, 0), QStringLiteral("Ann"));
        FDataSet->Delete();
        QCOMPARE(Cell(0, 0), QString());
        QCOMPARE(rows.Log, QStringList());
        // Append, Cancel, AppendRecord and Delete come to four repaints in all; the two reads
        // between them add none.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(FSource->rowCount(), 1);
    }

    void modelStaysConsistentThroughEditingInsertingDeletingOpeningAndClosing()
    {
        // Attached before the dataset opens, so the tester checks that reset and all later steps.
        QAbstractItemModelTester tester(FSource.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        OpenPeople();
        QVERIFY(FSource->setData(FSource->index(0, 0), QStringLiteral("Ann"))); // placeholder -> record
        FDataSet->Post();
        QVERIFY(FSource->setData(FSource->index(0, 0), QStringLiteral("Bob"))); // edits Ann in place
        FDataSet->Post();
        for (const char* name : {"Cid", "Dan", "Eve"})
            AddRow(*FDataSet, {name});
        // Ann was renamed to Bob, so the rows are Bob, Cid, Dan and Eve.
        QCOMPARE(FSource->rowCount(), 4);
        FDataSet->SetRecNo(1);
        // Goes in before Cid: Bob, the new row, Cid, Dan, Eve.
        FDataSet->Insert();
        QCOMPARE(FSource->rowCount(), 5);
        QCOMPARE(Cell(1, 0), QString());
        QCOMPARE(Cell(2, 0), QStringLiteral("Cid"));
        // A value in Age makes the new row a touched one, and Post then keeps it although its name
        // is empty.
        QVERIFY(FSource->setData(FSource->index(1, 1), QStringLiteral("5")));
        FDataSet->Post();
        FDataSet->Insert();
        FDataSet->Cancel();
        QCOMPARE(FSource->rowCount(), 5);
        // Record 3 is Dan, counting the nameless row at 1; once he is deleted, Eve moves up to 3.
        FDataSet->SetRecNo(3);
        FDataSet->Delete();
        QCOMPARE(FSource->rowCount(), 4);
        QCOMPARE(Cell(3, 0), QStringLiteral("Eve"));
        FDataSet->Append();
        QCOMPARE(FSource->rowCount(), 5);
        FDataSet->SetRecNo(0); // drops the untouched new row
        QCOMPARE(FSource->rowCount(), 4);
        // Runs down to the last delete, where the row is not removed from the model but turns back
        // into the placeholder, so one row stays.
        while (!FDataSet->IsEmpty())
            FDataSet->Delete();
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(Mark(0), TDataSource::CurrentMark());
        FDataSet->Append();
        FDataSet->SetText(0, QStringLiteral("Eve"));
        // Closes with a new record still unposted; the model has to reach the closed look from
        // there too.
        FDataSet->Close();
        QCOMPARE(FSource->rowCount(), 1);
        QCOMPARE(FSource->columnCount(), 1);
        // The definitions outlast a Close, as the open case above relies on when it calls
        // CreateDataSet again, so the people columns are cleared before another layout is set up.
        FDataSet->FieldDefs().Clear();
        CreateOpen(*FDataSet, {{"Only", ftDate}});
        QCOMPARE(FSource->columnCount(), 1);
        // One column is also what the closed look shows, so the title is what proves that the new
        // layout is open.
        QCOMPARE(FSource->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Only"));
    }
};

// Runs with a QCoreApplication and no display, which is enough because the tests use the model
// without a widget.
QTEST_GUILESS_MAIN(TstDataSource)
#include "tst_datasource.moc"
