#include "CsvFiles.h"
#include "dataset/ClientDataSet.h"
#include "formats/CsvReader.h"
#include "formats/CsvRows.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cxxabi.h>
#include <dlfcn.h>
#include <optional>
#include <typeinfo>

// Every exception thrown in the process, counted on the way to the C++
// library's own thrower: refusals past the listed ones must throw none.
namespace {
std::atomic<long> Throws{0};
}

namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
    using TThrow = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto real = reinterpret_cast<TThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    ++Throws;
    real(object, type, destroy);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

namespace {

// A record as a reader gives it: where it starts, and each field (none: null).
struct TRecord
{
    std::uint64_t Line = 0;
    std::vector<std::optional<QByteArray>> Fields;
    bool operator==(const TRecord&) const = default;
};

enum class TVerdict { Read, Malformed, Unclosed };

struct TReading
{
    TVerdict Verdict = TVerdict::Read;
    std::vector<TRecord> Records;
    bool operator==(const TReading&) const = default;
};

// RFC 4180 as the reader takes it, written for clarity rather than speed:
// records end at CR LF, LF or CR; a line with nothing on it is no record; an
// empty unquoted field is null, "" an empty text; quotes only around a whole
// field, doubled inside it.
TReading ReferenceRead(const QByteArray& in)
{
    TReading result;
    const qsizetype n = in.size();
    std::uint64_t line = 1;
    qsizetype i = 0;
    const auto lineEnd = [&](qsizetype at) -> qsizetype {
        if (at >= n)
            return 0;
        if (in[at] == '\r')
            return at + 1 < n && in[at + 1] == '\n' ? 2 : 1;
        return in[at] == '\n' ? 1 : 0;
    };
    const auto fail = [](TVerdict verdict) { return TReading{verdict, {}}; };
    while (i < n) {
        if (const qsizetype e = lineEnd(i)) {
            i += e;
            ++line;
            continue;
        }
        TRecord record{line, {}};
        for (;;) {
            std::optional<QByteArray> field;
            if (i < n && in[i] == '"') {
                QByteArray value("");
                ++i;
                for (;;) {
                    if (i >= n)
                        return fail(TVerdict::Unclosed);
                    if (in[i] == '"') {
                        if (i + 1 < n && in[i + 1] == '"') {
                            value += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (const qsizetype e = lineEnd(i)) {
                        value += in.mid(i, e);
                        i += e;
                        ++line;
                        continue;
                    }
                    value += in[i++];
                }
                if (i < n && in[i] != ',' && !lineEnd(i))
                    return fail(TVerdict::Malformed);
                field = value;
            } else {
                QByteArray value;
                while (i < n && in[i] != ',' && !lineEnd(i)) {
                    if (in[i] == '"')
                        return fail(TVerdict::Malformed);
                    value += in[i++];
                }
                if (!value.isEmpty())
                    field = value;
            }
            record.Fields.push_back(field);
            if (i < n && in[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        result.Records.push_back(record);
        if (const qsizetype e = lineEnd(i)) {
            i += e;
            ++line;
        }
    }
    return result;
}

// The records the parser hands over.
struct TRecordSink
{
    std::vector<TRecord> Records;
    std::vector<std::optional<QByteArray>> Fields;

    void Field(const TCsvCell& cell)
    {
        Fields.push_back(cell.Null ? std::nullopt : std::optional(QByteArray(cell.Data, qsizetype(cell.Size))));
    }
    void EndRecord(std::uint64_t line) { Records.push_back({line, std::exchange(Fields, {})}); }
};

// The parser fed in pieces cut at random.
TReading ParserRead(const QByteArray& in, QRandomGenerator& random)
{
    TCsvParser parser;
    TRecordSink sink;
    TReading result;
    qsizetype at = 0;
    while (at < in.size()) {
        const qsizetype piece = std::min<qsizetype>(in.size() - at, 1 + random.bounded(8));
        if (!parser.Parse(in.constData() + at, std::size_t(piece), sink)) {
            result.Verdict = TVerdict::Malformed;
            return result;
        }
        at += piece;
    }
    if (!parser.Finish(sink))
        result.Verdict = TVerdict::Unclosed;
    else
        result.Records = sink.Records;
    return result;
}

// Well-formed CSV of random records: fields quoted or not, quotes, commas and
// line ends of all three kinds inside quotes, blank lines between records.
QByteArray RandomCsv(QRandomGenerator& random)
{
    static const QByteArray lineEnds[] = {"\n", "\r\n", "\r"};
    static const char plain[] = {'a', 'b', ' ', '\t', '\xC3', '\xA9', '\0'};
    QByteArray out;
    const int records = random.bounded(5);
    for (int r = 0; r < records; ++r) {
        const int fields = 1 + random.bounded(4);
        for (int f = 0; f < fields; ++f) {
            if (f > 0)
                out += ',';
            const int length = random.bounded(5);
            if (random.bounded(2)) {
                out += '"';
                for (int c = 0; c < length; ++c) {
                    switch (random.bounded(5)) {
                    case 0: out += "\"\""; break;
                    case 1: out += ','; break;
                    case 2: out += lineEnds[random.bounded(3)]; break;
                    default: out += plain[random.bounded(int(sizeof plain))];
                    }
                }
                out += '"';
            } else {
                for (int c = 0; c < length; ++c)
                    out += plain[random.bounded(int(sizeof plain))];
            }
        }
        if (r + 1 < records || random.bounded(2)) {
            out += lineEnds[random.bounded(3)];
            while (random.bounded(4) == 0)
                out += lineEnds[random.bounded(3)];
        }
    }
    return out;
}

// The same, a byte or two changed to one of the bytes that matter.
QByteArray Damaged(QByteArray csv, QRandomGenerator& random)
{
    static const char bytes[] = {'"', ',', '\r', '\n', 'a'};
    for (int k = 1 + random.bounded(2); k > 0 && !csv.isEmpty(); --k)
        csv[random.bounded(csv.size())] = bytes[random.bounded(int(sizeof bytes))];
    return csv;
}

const std::vector<TFieldShape> Shapes{{QStringLiteral("Id"), ftInteger},
                                      {QStringLiteral("Name"), ftString, 20},
                                      {QStringLiteral("Note"), ftMemo},
                                      {QStringLiteral("Price"), ftBCD, 2}};

// A CSV file's problems, "line: reason", then its rows, as the dataset holds them.
QStringList Read(const QString& path, const TCsvReadOptions& options, bool* twoHalves = nullptr)
{
    return ReadCsvFile(path, options, Shapes, twoHalves);
}

QStringList ReadBytes(const QByteArray& bytes, const TCsvReadOptions& options = {})
{
    QTemporaryDir dir;
    return Read(WriteCsvFile(dir, bytes), options);
}

void* NoMemory(void*, std::size_t)
{
    return nullptr;
}

} // namespace

// The CSV reader of formats/: the records it makes of any bytes, its counts
// past 32 bits, and what its refusals cost.
class TestCsvRows : public QObject
{
    Q_OBJECT

private slots:
    void readsAsAPlainReferenceReaderDoes();
    void linesCountPast32Bits();
    void rowsPastWhatADataSetHoldsAreRefused_data();
    void rowsPastWhatADataSetHoldsAreRefused();
    void refusedValuesPastTheListedOnesOnlyCount();
    void foreseesTheRowsToCome_data();
    void foreseesTheRowsToCome();
    void refusalShowsAShortEscapedValue_data();
    void refusalShowsAShortEscapedValue();
    void outOfMemoryIsNoQuotingProblem();
};

// Twenty thousand inputs, well-formed, damaged and random, each fed in pieces
// cut at random: the same records at the same lines, or the same verdict.
void TestCsvRows::readsAsAPlainReferenceReaderDoes()
{
    QRandomGenerator random(20261216);
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray csv = RandomCsv(random);
        if (i % 3 == 1)
            csv = Damaged(csv, random);
        else if (i % 3 == 2) {
            static const char bytes[] = {'"', ',', '\r', '\n', 'a', ' '};
            csv.clear();
            for (int k = random.bounded(12); k > 0; --k)
                csv += bytes[random.bounded(int(sizeof bytes))];
        }
        const TReading expected = ReferenceRead(csv);
        const TReading got = ParserRead(csv, random);
        if (!(got == expected)) {
            for (const TReading* r : {&expected, &got}) {
                qDebug() << "verdict" << int(r->Verdict);
                for (const TRecord& rec : r->Records) {
                    QStringList f;
                    for (const auto& x : rec.Fields)
                        f << (x ? QString::fromLatin1(x->toPercentEncoding()) : QStringLiteral("<null>"));
                    qDebug() << rec.Line << f;
                }
            }
        }
        if (!(got == expected))
            QFAIL(qPrintable(QStringLiteral("input %1 read differently: %2").arg(i).arg(QString::fromLatin1(csv.toPercentEncoding()))));
        read += expected.Verdict == TVerdict::Read && !expected.Records.empty();
    }
    // Most inputs must have been read, or the comparison says little.
    QVERIFY2(read > 8000, qPrintable(QString::number(read)));
}

// Lines past 2^31 (a file of more than 2 GB of line ends) keep their numbers.
void TestCsvRows::linesCountPast32Bits()
{
    constexpr std::uint64_t first = 0x7FFF'FFFE;
    TCsvParser parser(first);
    TRecordSink sink;
    const QByteArray csv("a\nb\r\n\"c\r\nd\"\re\n\n\"open");
    QVERIFY(parser.Parse(csv.constData(), std::size_t(csv.size()), sink));
    QVERIFY(!parser.Finish(sink));
    std::vector<std::uint64_t> lines;
    for (const TRecord& r : sink.Records)
        lines.push_back(r.Line);
    QCOMPARE(lines, (std::vector<std::uint64_t>{first, first + 1, first + 2, first + 4}));
    QCOMPARE(parser.StopLine(), first + 6);
}

// A lowered limit stands for the 2^31 - 1 rows a dataset holds: a row past it
// is a problem at its line, whether the file is read whole or in two halves,
// and no row is lost in silence.
void TestCsvRows::rowsPastWhatADataSetHoldsAreRefused_data()
{
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("past it early") << 10 << QStringList{"12: more rows than a dataset holds (at most 10)"};
    QTest::newRow("past it at the last row") << 399 << QStringList{"401: more rows than a dataset holds (at most 399)"};
    QTest::newRow("exactly as many") << 400 << QStringList();
}

void TestCsvRows::rowsPastWhatADataSetHoldsAreRefused()
{
    QFETCH(int, maxRows);
    QFETCH(QStringList, problems);
    QByteArray csv("id,name\n");
    for (int i = 0; i < 400; ++i)
        csv += QByteArray::number(i) + ",name " + QByteArray::number(i) + '\n';
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("r.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();

    TCsvReadOptions whole;
    whole.TwoHalvesFrom = UINT64_MAX;
    whole.MaxRows = std::uint64_t(maxRows);
    const QStringList got = Read(file.fileName(), whole);
    if (problems.isEmpty()) {
        QCOMPARE(got.size(), 400);
        QCOMPARE(got.last(), QStringLiteral("399|name 399||"));
    } else {
        QCOMPARE(got, problems);
    }
    TCsvReadOptions halves = whole;
    halves.TwoHalvesFrom = 64;
    bool twoHalves = false;
    QCOMPARE(Read(file.fileName(), halves, &twoHalves), got);
    // Past the limit only in both halves together: read on from the split.
    QCOMPARE(twoHalves, maxRows != 399);
}

void TestCsvRows::foreseesTheRowsToCome_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("foresights");
    // A megabyte is read at a time: the foresight comes after the block in
    // which the 4,096th row ends, when bytes are left.
    QTest::newRow("30,000 rows, 2 MB") << 30000 << 1;
    QTest::newRow("4,095 rows") << 4095 << 0;
}

// Once 4,096 rows are in, the store makes room for the rest of a file of
// known size as the bytes read so far foretell them.
void TestCsvRows::foreseesTheRowsToCome()
{
    QFETCH(int, rows);
    QFETCH(int, foresights);
    QByteArray csv("id,name,note,price\n");
    for (int i = 0; i < rows; ++i)
        csv += QByteArray::number(i) + ",name " + QByteArray::number(i) + ",a note of some forty characters or so,1.25\n";
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    TClientDataSet dataSet;
    CreateOpen(dataSet, Shapes);
    TCsvReadOptions whole;
    whole.TwoHalvesFrom = UINT64_MAX;
    const TCsvReadResult result = ReadCsvRows(file, dataSet, whole);
    QVERIFY(result.Problems.empty());
    QCOMPARE(dataSet.RecordCount(), rows);
    QCOMPARE(result.Foresights, foresights);
}

void TestCsvRows::refusedValuesPastTheListedOnesOnlyCount()
{
    QByteArray csv("id,price\n");
    for (int i = 0; i < 2000; ++i)
        csv += "x" + QByteArray::number(i) + ",1.234\n";
    const long before = Throws;
    const QStringList got = ReadBytes(csv);
    const long thrown = Throws - before;
    QCOMPARE(got.size(), 101);
    QCOMPARE(got[0], QStringLiteral("2: 'x0' is not a valid integer value for field 'Id': an integer is written in digits, like -12"));
    QCOMPARE(got[99], QStringLiteral("51: '1.234' is not a valid BCD value for field 'Price': scale 2 allows two decimal places"));
    QCOMPARE(got[100], QStringLiteral("0: 3900 more problems not shown"));
    // The listed ones make their words by the dataset's own (throwing) checks.
    QVERIFY2(thrown <= 110, qPrintable(QString::number(thrown)));
}

// A message shows at most 64 characters of a value, and one more than its
// field holds of a text too long, decoding no more of it; a zero character as \0.
void TestCsvRows::refusalShowsAShortEscapedValue_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("problem");
    const QByteArray digits = QByteArray("1234567890").repeated(100000);
    const QString shown = QString::fromLatin1(digits.left(64)) + QChar(0x2026);
    QTest::newRow("a million digits")
        << "id\n" + digits + "\n" << "2: '" + shown + "' is not a valid integer value for field 'Id': an integer holds -2147483648 to 2147483647";
    QTest::newRow("a long text")
        << "name\n" + digits + "\n" << "2: '" + shown + "' is too long for field 'Name' (at most 20 characters)";
    const QByteArray accents = QByteArray("\xC3\xA9").repeated(500);
    QTest::newRow("cut between whole characters")
        << "name\n" + accents + "\n"
        << "2: '" + QString(64, QChar(0xE9)) + QChar(0x2026) + "' is too long for field 'Name' (at most 20 characters)";
    QTest::newRow("a zero character") << QByteArray("id\n1\0" "2\n", 7)
                                      << QStringLiteral("2: '1\\02' is not a valid integer value for field 'Id': an integer is written in digits, like -12");
    QTest::newRow("a zero character in a text too long")
        << QByteArray("name\n\"abc\0defghijklmnopqrstuvw\"\n", 32)
        << QStringLiteral("2: 'abc\\0defghijklmnopqrstuvw' is too long for field 'Name' (at most 20 characters)");
    QTest::newRow("a zero character in a column's name")
        << QByteArray("id,n\0x\n", 7) << QStringLiteral("1: unknown column 'n\\0x' (column 2): no field has this name");
}

void TestCsvRows::refusalShowsAShortEscapedValue()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, problem);
    QCOMPARE(ReadBytes(csv), QStringList{problem});
}

// libcsv's field buffer that cannot grow is said to be what it is.
void TestCsvRows::outOfMemoryIsNoQuotingProblem()
{
    QByteArray csv("id,name\n1,abc\n");
    QBuffer buffer(&csv);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TCsvParser parser(1, NoMemory);
    TRecordSink sink;
    const TCsvStop stop = ReadCsv(buffer, parser, sink, UINT64_MAX, true, [](std::uint64_t) { return true; });
    QCOMPARE(stop.Reason, QStringLiteral("out of memory: a field is larger than the memory left to read it in"));
    QCOMPARE(stop.Line, 1u);
}

QTEST_GUILESS_MAIN(TestCsvRows)
#include "tst_csvrows.moc"
