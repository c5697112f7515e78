#include "CsvFiles.h"
#include "dataset/ClientDataSet.h"
#include "formats/CsvReader.h"
#include "formats/CsvRows.h"
#include "formats/CsvScanner.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cxxabi.h>
#include <dlfcn.h>
#include <optional>
#include <typeinfo>

Q_DECLARE_METATYPE(TCsvEngine)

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

// A parser of each engine, lines from `firstLine`.
struct TAnyParser
{
    TAnyParser(TCsvEngine engine, std::uint64_t firstLine = 1, TCsvParser::TRealloc realloc = nullptr)
    {
        if (engine == TCsvEngine::Libcsv)
            Libcsv.emplace(firstLine, realloc);
        else
            Scanner.emplace(firstLine, engine, realloc);
    }
    template <typename F> auto Do(F f) { return Libcsv ? f(*Libcsv) : f(*Scanner); }

    std::optional<TCsvParser> Libcsv;
    std::optional<TCsvScanner> Scanner;
};

// What a parser made of the bytes, and where it stood after them.
struct TParsed
{
    TReading Reading;
    std::uint64_t StopLine = 0;
    std::uint64_t Line = 0;
    std::uint64_t RecordEnds = 0;
    bool operator==(const TParsed&) const = default;
};

// The parser fed in pieces of 1 to `longest` bytes cut at random (the same
// cuts for the same generator's state).
TParsed ParserRead(TCsvEngine engine, const QByteArray& in, QRandomGenerator& random, int longest = 8,
                   char delimiter = ',')
{
    TAnyParser any(engine);
    return any.Do([&](auto& parser) {
        parser.SetDelimiter(delimiter);
        TRecordSink sink;
        TParsed result;
        qsizetype at = 0;
        bool parsed = true;
        while (at < in.size() && parsed) {
            const qsizetype piece = std::min<qsizetype>(in.size() - at, 1 + random.bounded(longest));
            parsed = parser.Parse(in.constData() + at, std::size_t(piece), sink);
            at += piece;
        }
        if (!parsed)
            result.Reading.Verdict = TVerdict::Malformed;
        else if (!parser.Finish(sink))
            result.Reading.Verdict = TVerdict::Unclosed;
        else
            result.Reading.Records = sink.Records;
        result.StopLine = parser.StopLine();
        // Past a stop only the stop's line is told.
        result.Line = result.Reading.Verdict == TVerdict::Read ? parser.Line() : 0;
        result.RecordEnds = parser.RecordEnds();
        return result;
    });
}

// Every engine that runs here.
std::vector<TCsvEngine> Engines()
{
    std::vector<TCsvEngine> engines;
    for (TCsvEngine e : {TCsvEngine::Libcsv, TCsvEngine::Avx2, TCsvEngine::Sse2, TCsvEngine::Scalar})
        if (CsvEngineRuns(e))
            engines.push_back(e);
    return engines;
}

QString Shown(const TReading& r)
{
    QStringList lines{QStringLiteral("verdict %1").arg(int(r.Verdict))};
    for (const TRecord& rec : r.Records) {
        QStringList f;
        for (const auto& x : rec.Fields)
            f << (x ? QString::fromLatin1(x->toPercentEncoding()) : QStringLiteral("<null>"));
        lines << QStringLiteral("%1: %2").arg(rec.Line).arg(f.join(u'|'));
    }
    return lines.join(u'\n');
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
    void scannerReadsAsLibcsvDoes_data();
    void scannerReadsAsLibcsvDoes();
    void linesCountPast32Bits_data();
    void linesCountPast32Bits();
    void rowsPastWhatADataSetHoldsAreRefused_data();
    void rowsPastWhatADataSetHoldsAreRefused();
    void refusedValuesPastTheListedOnesOnlyCount();
    void foreseesTheRowsToCome_data();
    void foreseesTheRowsToCome();
    void refusalShowsAShortEscapedValue_data();
    void refusalShowsAShortEscapedValue();
    void everyEngineReadsAFileAlike();
    void theFastPathRuns_data();
    void theFastPathRuns();
    void outOfMemoryIsNoQuotingProblem_data();
    void outOfMemoryIsNoQuotingProblem();
};

// Twenty thousand inputs, well-formed, damaged and random, each fed to every
// engine in pieces cut at random: the same records at the same lines, or the
// same verdict.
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
        for (TCsvEngine engine : Engines()) {
            const TReading got = ParserRead(engine, csv, random).Reading;
            if (!(got == expected))
                QFAIL(qPrintable(QStringLiteral("input %1 read differently by %2: ").arg(i).arg(QLatin1String(CsvEngineName(engine))) +
                                 QString::fromLatin1(csv.toPercentEncoding()) + QStringLiteral("\nexpected ") +
                                 Shown(expected) + QStringLiteral("\ngot ") + Shown(got)));
        }
        read += expected.Verdict == TVerdict::Read && !expected.Records.empty();
    }
    // Most inputs must have been read, or the comparison says little.
    QVERIFY2(read > 8000, qPrintable(QString::number(read)));
}

// Longer inputs, past a vector's 64-byte blocks, in each delimiter, well-formed
// and damaged, fed whole and in pieces of up to 300 bytes: each engine makes
// the same records, verdict, stop line, line and count of record ends as
// libcsv, and the vector engines find most of the structure themselves.
void TestCsvRows::scannerReadsAsLibcsvDoes_data()
{
    QTest::addColumn<TCsvEngine>("engine");
    for (TCsvEngine e : {TCsvEngine::Avx2, TCsvEngine::Sse2, TCsvEngine::Scalar})
        QTest::newRow(CsvEngineName(e)) << e;
}

void TestCsvRows::scannerReadsAsLibcsvDoes()
{
    QFETCH(TCsvEngine, engine);
    if (!CsvEngineRuns(engine))
        QSKIP("this processor does not run the engine");
    QRandomGenerator random(424242);
    static const char delimiters[] = {',', ';', '\t', '|'};
    std::uint64_t vectorBytes = 0, bytes = 0;
    int malformed = 0;
    for (int i = 0; i < 3000; ++i) {
        const char delimiter = delimiters[random.bounded(4)];
        QByteArray csv;
        for (int k = 1 + random.bounded(30); k > 0; --k)
            csv += RandomCsv(random) + "\n";
        if (i % 2 == 1)
            csv = Damaged(csv, random);
        csv.replace(',', delimiter);
        const int longest = i % 4 == 0 ? int(csv.size()) + 1 : 1 + random.bounded(300);
        const quint32 cuts = random.generate();
        QRandomGenerator first(cuts), second(cuts);
        const TParsed expected = ParserRead(TCsvEngine::Libcsv, csv, first, longest, delimiter);
        const TParsed got = ParserRead(engine, csv, second, longest, delimiter);
        if (!(got == expected))
            QFAIL(qPrintable(QStringLiteral("input %1 (delimiter %2, pieces up to %3): ").arg(i).arg(int(delimiter)).arg(longest) +
                             QString::fromLatin1(csv.toPercentEncoding()) + QStringLiteral("\nlibcsv: ") +
                             Shown(expected.Reading) +
                             QStringLiteral(" (stop %1, line %2, ends %3)\ngot: ")
                                 .arg(expected.StopLine)
                                 .arg(expected.Line)
                                 .arg(expected.RecordEnds) +
                             Shown(got.Reading) +
                             QStringLiteral(" (stop %1, line %2, ends %3)").arg(got.StopLine).arg(got.Line).arg(got.RecordEnds)));
        malformed += expected.Reading.Verdict != TVerdict::Read;
        TCsvScanner scanner(1, engine);
        TRecordSink sink;
        scanner.SetDelimiter(delimiter);
        if (scanner.Parse(csv.constData(), std::size_t(csv.size()), sink)) {
            vectorBytes += scanner.VectorBytes();
            bytes += std::uint64_t(csv.size());
        }
    }
    QVERIFY2(malformed > 300, qPrintable(QString::number(malformed)));
    if (engine == TCsvEngine::Scalar)
        QCOMPARE(vectorBytes, 0u);
    else
        QVERIFY2(vectorBytes > bytes / 2, qPrintable(QStringLiteral("%1 of %2").arg(vectorBytes).arg(bytes)));
}

// Lines past 2^31 (a file of more than 2 GB of line ends) keep their numbers.
void TestCsvRows::linesCountPast32Bits_data()
{
    QTest::addColumn<TCsvEngine>("engine");
    for (TCsvEngine e : Engines())
        QTest::newRow(CsvEngineName(e)) << e;
}

void TestCsvRows::linesCountPast32Bits()
{
    QFETCH(TCsvEngine, engine);
    constexpr std::uint64_t first = 0x7FFF'FFFE;
    TAnyParser any(engine, first);
    any.Do([&](auto& parser) {
        TRecordSink sink;
        // Long enough for a vector's block before the open quote.
        const QByteArray csv("a\nb\r\n\"c\r\nd\"\re\n\n" + QByteArray(70, 'x') + "\n\"open");
        QVERIFY(parser.Parse(csv.constData(), std::size_t(csv.size()), sink));
        QVERIFY(!parser.Finish(sink));
        std::vector<std::uint64_t> lines;
        for (const TRecord& r : sink.Records)
            lines.push_back(r.Line);
        QCOMPARE(lines, (std::vector<std::uint64_t>{first, first + 1, first + 2, first + 4, first + 6}));
        QCOMPARE(parser.StopLine(), first + 7);
    });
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

// Files of rows good and bad, in each delimiter, with a header or none, read
// whole and in two halves: every engine gives libcsv's problems at libcsv's
// lines, and the same rows.
void TestCsvRows::everyEngineReadsAFileAlike()
{
    QRandomGenerator random(77);
    static const char delimiters[] = {',', ';', '\t', '|'};
    static const QByteArray values[] = {"1", "-7", "x", "", "\"\"", "\"a,b\"", "\"q\"\"q\"", "\"l\r\nm\"", "2.5",
                                        "\xC3\xA9t\xC3\xA9", "\"\n\"", "12345678901", "a\"b", "\"c\"d"};
    QTemporaryDir dir;
    int withProblems = 0, read = 0;
    for (int i = 0; i < 300; ++i) {
        TCsvReadOptions options;
        options.Dialect.Delimiter = delimiters[random.bounded(4)];
        options.Dialect.Header = random.bounded(2) == 0;
        QByteArray csv = options.Dialect.Header ? QByteArray("id,name,note,price\r\n") : QByteArray();
        const bool clean = random.bounded(3) != 0;
        for (int r = 30 + random.bounded(200); r > 0; --r) {
            QByteArrayList row{QByteArray::number(random.bounded(1000)), values[random.bounded(11)],
                               values[random.bounded(clean ? 11 : 14)], QByteArray::number(random.bounded(100)) + ".5"};
            if (!clean && random.bounded(40) == 0)
                row.removeLast();
            csv += row.join(',') + (random.bounded(3) == 0 ? "\n" : "\r\n");
        }
        csv.replace(',', options.Dialect.Delimiter);
        const QString path = WriteCsvFile(dir, csv);
        QStringList expected;
        for (const std::uint64_t halves : {UINT64_MAX, std::uint64_t(64)}) {
            options.TwoHalvesFrom = halves;
            for (TCsvEngine engine : Engines()) {
                options.Engine = engine;
                const QStringList got = Read(path, options);
                if (engine == TCsvEngine::Libcsv && halves == UINT64_MAX)
                    expected = got;
                else if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("file %1, %2, %3: ")
                                         .arg(i)
                                         .arg(QLatin1String(CsvEngineName(engine)))
                                         .arg(halves == UINT64_MAX ? "whole" : "in halves") +
                                     QString::fromLatin1(csv.toPercentEncoding()) + QStringLiteral("\nlibcsv: ") +
                                     expected.mid(0, 5).join(u'\n') + QStringLiteral("\ngot: ") + got.mid(0, 5).join(u'\n')));
            }
        }
        withProblems += expected.first().contains(u':');
        read += !expected.first().contains(u':');
    }
    QVERIFY2(withProblems > 30 && read > 30, qPrintable(QStringLiteral("%1 %2").arg(withProblems).arg(read)));
}

// A file of 3 MB, read whole and in two halves: the vector kernel finds the
// structure of nearly every byte (and, forced off, of none), and the rows
// are the same.
void TestCsvRows::theFastPathRuns_data()
{
    QTest::addColumn<TCsvEngine>("engine");
    QTest::addColumn<bool>("vector");
    QTest::newRow("fastest") << TCsvEngine::Fastest << (FastestCsvEngine() != TCsvEngine::Scalar);
    QTest::newRow("avx2") << TCsvEngine::Avx2 << true;
    QTest::newRow("sse2") << TCsvEngine::Sse2 << true;
    QTest::newRow("scalar") << TCsvEngine::Scalar << false;
}

void TestCsvRows::theFastPathRuns()
{
    QFETCH(TCsvEngine, engine);
    QFETCH(bool, vector);
    if (!CsvEngineRuns(engine))
        QSKIP("this processor does not run the engine");
    QByteArray csv("id,name,note,price\r\n");
    for (int i = 0; i < 40000; ++i)
        csv += QByteArray::number(i) + ",\"name, " + QByteArray::number(i) + "\",\"a \"\"note\"\" of some forty "
               "characters or so\"," + QByteArray::number(i % 1000) + ".25\r\n";
    QTemporaryDir dir;
    const QString path = WriteCsvFile(dir, csv);
    QStringList expected;
    for (const std::uint64_t halves : {UINT64_MAX, std::uint64_t(1) << 20}) {
        TClientDataSet dataSet;
        CreateOpen(dataSet, Shapes);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TCsvReadOptions options;
        options.Engine = engine;
        options.TwoHalvesFrom = halves;
        const TCsvReadResult result = ReadCsvRows(file, dataSet, options);
        QVERIFY2(result.Problems.empty(), qPrintable(result.Problems.empty() ? QString() : result.Problems[0].Reason));
        QCOMPARE(result.TwoHalves, halves != UINT64_MAX);
        QCOMPARE(dataSet.RecordCount(), 40000);
        QCOMPARE(dataSet.CellText(39999, 1), QStringLiteral("name, 39999"));
        QCOMPARE(dataSet.CellText(7, 2), QStringLiteral("a \"note\" of some forty characters or so"));
        if (vector)
            QVERIFY2(result.VectorBytes > std::uint64_t(csv.size()) * 99 / 100,
                     qPrintable(QStringLiteral("%1 of %2").arg(result.VectorBytes).arg(csv.size())));
        else
            QCOMPARE(result.VectorBytes, 0u);
    }
}

// A field buffer that cannot grow is said to be what it is: libcsv's for
// every field, the scanner's for a field cut between two reads.
void TestCsvRows::outOfMemoryIsNoQuotingProblem_data()
{
    QTest::addColumn<TCsvEngine>("engine");
    for (TCsvEngine e : Engines())
        QTest::newRow(CsvEngineName(e)) << e;
}

void TestCsvRows::outOfMemoryIsNoQuotingProblem()
{
    QFETCH(TCsvEngine, engine);
    QByteArray csv("id,name\n1,abc\n2,def\n");
    TAnyParser any(engine, 1, NoMemory);
    any.Do([&](auto& parser) {
        TRecordSink sink;
        // Two reads, the second field of the second line cut between them.
        const qsizetype cut = csv.indexOf("abc") + 1;
        const bool first = parser.Parse(csv.constData(), std::size_t(cut), sink);
        QVERIFY(!first || !parser.Parse(csv.constData() + cut, std::size_t(csv.size() - cut), sink));
        QVERIFY(parser.OutOfMemory());
        QCOMPARE(parser.StopLine(), engine == TCsvEngine::Libcsv ? 1u : 2u);
    });
    QBuffer buffer(&csv);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TAnyParser whole(engine, 1, NoMemory);
    TRecordSink sink;
    const TCsvStop stop = whole.Do([&](auto& parser) {
        return ReadCsv(buffer, parser, sink, UINT64_MAX, true, [](std::uint64_t) { return true; });
    });
    if (engine == TCsvEngine::Libcsv) {
        QCOMPARE(stop.Reason, QStringLiteral("out of memory: a field is larger than the memory left to read it in"));
        QCOMPARE(stop.Line, 1u);
    } else {
        // Read at once, no field is cut: the scanner needs no buffer.
        QCOMPARE(stop.Reason, QString());
        QCOMPARE(sink.Records.size(), 3u);
    }
}

QTEST_GUILESS_MAIN(TestCsvRows)
#include "tst_csvrows.moc"
