// Measures saving and loading a dataset of 1,000,000 rows of mixed types in
// each packet form, next to this machine's raw write and read speed for the
// same number of bytes in the same run. Prints MB/s (MiB of packet bytes per
// second) and peak memory (VmHWM). Every write includes fsync, the packet's
// as the raw one's; reads come from the page cache in both.

#include "BenchMemory.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int RowCount = 1000000;

// Takes every byte and keeps none: the packet's making without the file.
class TDiscard : public QIODevice
{
public:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

double Mib(long long bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::unique_ptr<TClientDataSet> MakeDataSet()
{
    auto ds = std::make_unique<TClientDataSet>();
    const struct
    {
        const char* Name;
        TFieldType Type;
        int Size;
    } shapes[] = {{"ID", ftInteger, 0},   {"Name", ftString, 30},   {"Amount", ftBCD, 2},
                  {"Ratio", ftFloat, 0},  {"Born", ftDate, 0},      {"Stamp", ftDateTime, 0},
                  {"Qty", ftSmallint, 0}, {"Price", ftCurrency, 0}, {"Notes", ftMemo, 0}};
    for (const auto& s : shapes) {
        TFieldDef& def = ds->FieldDefs().AddFieldDef();
        def.SetName(QString::fromLatin1(s.Name));
        def.SetDataType(s.Type);
        def.SetSize(s.Size);
    }
    ds->CreateDataSet();
    const QDate base(1950, 1, 1);
    for (int i = 0; i < RowCount; ++i) {
        const bool nulls = i % 10 == 9;
        ds->AppendRecord(
            {std::int32_t{i}, QStringLiteral("Customer %1 Müller").arg(i),
             TDecimal(TDecimal::Int(i) * 137 - 5000000, 2), i * 0.001 + 1.0 / 3, base.addDays(i % 20000),
             QDateTime(base.addDays(i % 30000), QTime::fromMSecsSinceStartOfDay(i * 77 % 86400000), Qt::UTC),
             nulls ? TValue() : TValue(std::int32_t(i % 30000)), TDecimal(TDecimal::Int(i) * 9999, 4),
             nulls ? TValue() : TValue(QStringLiteral("note & <remark> %1").arg(i % 1000))});
    }
    return ds;
}

// Writes the same bytes with QFile in 256 KiB pieces, fsync included, then
// reads them back: the packet's own bytes, so that a disk that treats uniform
// data cheaply does not flatter the raw figure.
void RawSpeed(const QString& path, const QByteArray& content, double& writeMibS, double& readMibS)
{
    const long long bytes = content.size();
    constexpr long long piece = 256 * 1024;
    QElapsedTimer t;
    t.start();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFCreateError(path);
        for (long long at = 0; at < bytes; at += piece)
            f.write(content.constData() + at, std::min(piece, bytes - at));
        f.flush();
        ::fsync(f.handle());
    }
    writeMibS = Mib(bytes) / (static_cast<double>(t.nsecsElapsed()) / 1e9);
    t.restart();
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(path);
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        long long total = 0;
        for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;)
            total += n;
        if (total != bytes)
            std::printf("raw read %lld of %lld bytes\n", total, bytes);
    }
    readMibS = Mib(bytes) / (static_cast<double>(t.nsecsElapsed()) / 1e9);
    QFile::remove(path);
}

// Reads the file token by token with QXmlStreamReader and nothing else: the
// floor under the XML packet reader's time.
double ParserAloneSeconds(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(path);
    QElapsedTimer t;
    t.start();
    QXmlStreamReader xml(&f);
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        std::printf("QXmlStreamReader: %s\n", qPrintable(xml.errorString()));
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main()
{
    QElapsedTimer t;
    t.start();
    const auto ds = MakeDataSet();
    std::printf("dataset of %d rows, 9 fields, filled in %.2f s; resident %.0f MiB\n\n", RowCount,
                static_cast<double>(t.nsecsElapsed()) / 1e9, StatusKb("VmRSS:") / 1024.0);
    std::printf("%-12s %7s | %9s %9s %9s %7s | %9s %9s %7s | %10s %10s\n", "form", "MiB", "make MB/s",
                "save MB/s", "raw MB/s", "ratio", "load MB/s", "raw MB/s", "ratio", "save peak+",
                "load peak+");

    const struct
    {
        const char* Name;
        TDataPacketFormat Format;
    } forms[] = {{"CDS binary", TDataPacketFormat::Binary},
                 {"XML", TDataPacketFormat::Xml},
                 {"XML UTF8", TDataPacketFormat::XmlUtf8}};
    QString parserLines;
    for (const auto& form : forms) {
        const QString path = QStringLiteral("/tmp/structa-bench-packet-%1.cds").arg(::getpid());
        const QString rawPath = path + QStringLiteral(".raw");

        const long long before = StatusKb("VmRSS:");
        ResetPeak();
        t.restart();
        ds->SaveToFile(path, form.Format);
        const double saveS = static_cast<double>(t.nsecsElapsed()) / 1e9;
        const long long savePeak = StatusKb("VmHWM:") - before;
        const long long bytes = QFileInfo(path).size();

        long long loadPeak = 0;
        double loadS = 0;
        {
            TClientDataSet copy;
            const long long loadBefore = StatusKb("VmRSS:");
            ResetPeak();
            t.restart();
            copy.LoadFromFile(path);
            loadS = static_cast<double>(t.nsecsElapsed()) / 1e9;
            loadPeak = StatusKb("VmHWM:") - loadBefore;
            if (copy.RecordCount() != RowCount)
                std::printf("loaded %d rows\n", copy.RecordCount());
        }
        if (form.Format != TDataPacketFormat::Binary)
            parserLines +=
                QString::asprintf("%-12s %7.1f MB/s\n", form.Name, Mib(bytes) / ParserAloneSeconds(path));
        TDiscard discard;
        discard.open(QIODevice::WriteOnly);
        t.restart();
        ds->SaveToStream(discard, form.Format);
        const double makeS = static_cast<double>(t.nsecsElapsed()) / 1e9;

        double rawWrite = 0, rawRead = 0;
        {
            QFile saved(path);
            if (!saved.open(QIODevice::ReadOnly))
                throw EFOpenError(path);
            RawSpeed(rawPath, saved.readAll(), rawWrite, rawRead);
        }
        const double save = Mib(bytes) / saveS;
        const double load = Mib(bytes) / loadS;
        std::printf("%-12s %7.1f | %9.1f %9.1f %9.1f %6.1fx | %9.1f %9.1f %6.1fx | %6.0f MiB %6.0f MiB\n",
                    form.Name, Mib(bytes), Mib(bytes) / makeS, save, rawWrite, rawWrite / save, load, rawRead,
                    rawRead / load, savePeak / 1024.0, loadPeak / 1024.0);
        QFile::remove(path);
    }
    std::printf("\nQXmlStreamReader alone reading the saved file (readNext to the end, nothing kept):\n%s",
                qPrintable(parserLines));
    std::printf("\nmake: the packet written to a device that discards it (no file, no fsync).\n"
                "save: SaveToFile, temporary file and fsync included; load: LoadFromFile.\n"
                "ratio: how many times faster the raw QFile write or read of the same bytes was.\n"
                "peak+: rise of VmHWM over the resident size before the step (the loaded copy included).\n");
    return 0;
}
