#include "CliFixture.h"

#include "formats/CsvDialect.h"
#include "formats/CsvReader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The CSV conformance suite csv-spectrum (from npm; scripts/testdata installs
// it): each file through infer, create --rows and dump --as csv, every value
// held to the suite's own JSON of it.
class TestCliSpectrum : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyValueAsTheSuiteReadsIt_data();
    void everyValueAsTheSuiteReadsIt();

private:
    QDir FSuite;
};

namespace {

// The records of a CSV text, each a list of its values; a null (empty, not quoted) as a null QString.
struct TRecords
{
    std::vector<QStringList> Rows;
    QStringList Row;
    void Field(const TCsvCell& cell)
    {
        Row << (cell.Null ? QString() : QString::fromUtf8(cell.Data, qsizetype(cell.Size)));
    }
    void EndRecord(std::uint64_t) { Rows.push_back(std::exchange(Row, {})); }
};

std::vector<QStringList> ParseCsv(const QByteArray& text)
{
    TRecords records;
    TCsvParser parser;
    if (!parser.Parse(text.constData(), std::size_t(text.size()), records) || !parser.Finish(records))
        qFatal("dump wrote CSV that does not parse");
    return records.Rows;
}

// The suite's JSON: a list of records, or (in one file) a record alone.
QJsonArray Expected(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    return json.isArray() ? json.array() : QJsonArray{json.object()};
}

} // namespace

void TestCliSpectrum::initTestCase()
{
    const QString root = qEnvironmentVariable("STRUCTA_NPM_TESTDATA", QStringLiteral(STRUCTA_SOURCE_DIR "/.npm-testdata"));
    FSuite.setPath(root + QStringLiteral("/node_modules/csv-spectrum"));
    if (!FSuite.exists(QStringLiteral("csvs")))
        QSKIP(qPrintable(QStringLiteral("csv-spectrum is not installed in %1: scripts/testdata installs it from npm")
                             .arg(root)));
}

void TestCliSpectrum::everyValueAsTheSuiteReadsIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    const QStringList files = QDir(FSuite.filePath(QStringLiteral("csvs"))).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 12);
    for (const QString& file : files) {
        const QString name = QFileInfo(file).completeBaseName();
        // Its coordinates hold quotes for seconds (37'36.8"N) in unquoted fields.
        const QStringList options =
            name == QLatin1String("location_coordinates") ? QStringList{"--lenient-quotes"} : QStringList();
        QTest::newRow(qPrintable(name)) << name << options;
    }
}

void TestCliSpectrum::everyValueAsTheSuiteReadsIt()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    const QString csv = FSuite.filePath(QStringLiteral("csvs/%1.csv").arg(name));
    TCliFiles files;
    const TCliRun infer = RunCli(QStringList{"infer", csv} + options);
    QVERIFY2(infer.Code == 0, qPrintable(infer.Err));
    const TCliRun create = RunCli(QStringList{"create", files.Write("s.schema", infer.Out.toUtf8()), "--rows", csv, "-o",
                                              files.Path("s.cds"), "-q"} +
                                  options);
    QVERIFY2(create.Code == 0, qPrintable(create.Err));
    const TCliRun dump = RunCli({"dump", files.Path("s.cds"), "--as", "csv"});
    QCOMPARE(dump.Code, 0);
    const std::vector<QStringList> rows = ParseCsv(dump.Out.toUtf8());
    const QJsonArray expected = Expected(FSuite.filePath(QStringLiteral("json/%1.json").arg(name)));
    QCOMPARE(rows.size(), std::size_t(expected.size()) + 1);
    const QStringList& fields = rows[0];
    int compared = 0;
    for (qsizetype r = 0; r < expected.size(); ++r) {
        const QJsonObject record = expected[r].toObject();
        QCOMPARE(qsizetype(record.size()), fields.size());
        for (auto it = record.begin(); it != record.end(); ++it) {
            const qsizetype f = fields.indexOf(DraftFieldNames({it.key()})[0]);
            QVERIFY2(f >= 0, qPrintable(it.key()));
            QString want = it.value().toString();
            // The suite's JSON has another number than its own CSV here.
            if (name == QLatin1String("location_coordinates") && it.key() == QLatin1String("Contact Phone Number")) {
                QCOMPARE(want, QStringLiteral("1234567890"));
                want = QStringLiteral("2095257564");
            }
            // An empty value is null in a field of numbers; the suite knows only texts.
            const QString got = rows[std::size_t(r) + 1][f];
            QCOMPARE(got.isNull() ? QString(u""_qs) : got, want);
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

QTEST_GUILESS_MAIN(TestCliSpectrum)
#include "tst_clispectrum.moc"
