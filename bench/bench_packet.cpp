// Measures saving and loading a dataset of 1,000,000 rows of mixed types in
// each packet form, next to this machine's raw write and read speed for the
// same number of bytes in the same run. Prints MB/s (MiB of packet bytes per
// second) and peak memory (VmHWM). Every write includes fsync, the packet's
// as the raw one's; reads come from the page cache in both. Reads are timed
// in CPU time, the best of five runs, so that a busy shared machine does not
// blur them; writes in wall time (fsync waits for the disk).

#include "BenchMemory.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include "engine/Packet.h"
#include "engine/PacketRows.h"
#include "engine/PacketSink.h"
#include "store/Columns.h"
#include "store/RecordStore.h"

#include <QXmlStreamReader>
#include <QtEndian>
#include <cstdio>
#include <ctime>
#include <expat.h>
#include <functional>
#include <sys/resource.h>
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

// Five: on a virtual machine the first loads of a process pay most for fresh
// memory (the host backs its pages anew), and three did not reach the steady state.
constexpr int Runs = 5;

double CpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The kernel's share of the process's CPU time.
double KernelSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

// The least CPU time of a few runs of a step; `kernel`, when given, gets the
// kernel's part of that run.
double BestCpuSeconds(const std::function<void()>& step, double* kernel = nullptr)
{
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        const double start = CpuSeconds();
        const double kernelStart = KernelSeconds();
        step();
        const double took = CpuSeconds() - start;
        if (took < best && kernel)
            *kernel = KernelSeconds() - kernelStart;
        best = std::min(best, took);
    }
    return best;
}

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
    readMibS = Mib(bytes) / BestCpuSeconds([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(path);
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        long long total = 0;
        for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;)
            total += n;
        if (total != bytes)
            std::printf("raw read %lld of %lld bytes\n", total, bytes);
    });
    QFile::remove(path);
}

// Reads the file token by token with QXmlStreamReader and nothing else.
double QtParserSeconds(const QString& path)
{
    return BestCpuSeconds([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(path);
        QXmlStreamReader xml(&f);
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            std::printf("QXmlStreamReader: %s\n", qPrintable(xml.errorString()));
    });
}

// Expat alone, fed as the packet reader feeds it (128 KiB pieces read into
// its own buffer), no handler set: the floor under the XML reader's time.
double ExpatSeconds(const QString& path)
{
    return BestCpuSeconds([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(path);
        XML_Parser parser = XML_ParserCreate(nullptr);
        for (;;) {
            void* buffer = XML_GetBuffer(parser, 128 * 1024);
            const qint64 got = std::max<qint64>(f.read(static_cast<char*>(buffer), 128 * 1024), 0);
            if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
                std::printf("expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
                break;
            }
            if (got == 0)
                break;
        }
        XML_ParserFree(parser);
    });
}

template <typename T> void PutLE(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// A binary packet of `rows` rows of nine fields of one type, every value null.
QByteArray AllNullPacket(quint32 rows, TFieldType type)
{
    QByteArray packet("\x8FSDP\r\n\x1A\n", 8);
    PutLE<quint16>(packet, 1);
    PutLE<quint16>(packet, 0);
    PutLE<quint32>(packet, 9);
    PutLE<quint32>(packet, rows);
    for (int f = 0; f < 9; ++f) {
        PutLE<quint32>(packet, 2);
        packet.append('F').append(char('0' + f)).append(char(type)).append('\0');
        PutLE<qint32>(packet, 0);
        PutLE<qint32>(packet, 0);
    }
    packet.append(QByteArray("\xFF\x01", 2).repeated(rows));
    PutLE<quint32>(packet, PacketCrc32(0, packet.constData(), static_cast<std::size_t>(packet.size())));
    return packet;
}

// Loads a hostile all-null packet and prints what the load cost.
void HostileLine(const char* name, TFieldType type, const char* before)
{
    const QString path = QStringLiteral("/tmp/structa-bench-hostile-%1.cds").arg(::getpid());
    long long bytes = 0;
    {
        const QByteArray packet = AllNullPacket(1u << 24, type);
        bytes = packet.size();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(packet) != packet.size())
            throw EFCreateError(path);
    }
    TClientDataSet copy;
    const long long loadBefore = StatusKb("VmRSS:");
    ResetPeak();
    copy.LoadFromFile(path);
    const long long peak = StatusKb("VmHWM:") - loadBefore;
    std::printf("%-24s %6.1f MiB | load peak+ %7.1f MiB = %5.2fx the file (before: %s)\n", name, Mib(bytes),
                peak / 1024.0, peak * 1024.0 / static_cast<double>(bytes), before);
    QFile::remove(path);
}

} // namespace

// --store FILE...: each packet's loaded store, its bytes a row and each column's held form, beside the file's size.
int StoreSizes(int argc, char** argv)
{
    static const char* const forms[] = {"int16", "int32", "int64", "int128", "double", "text"};
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(path);
        TPacketRows rows(QStringLiteral("bench"));
        Packet::Read(f, rows);
        const auto store = rows.TakeStore();
        const double count = std::max(store->Count(), 1);
        std::printf("%s: %d rows, %.1f MiB in the file, store %.1f MiB, %.1f bytes a row, widened %zu times; held as",
                    argv[i], store->Count(), Mib(f.size()), Mib(static_cast<long long>(store->Bytes())),
                    static_cast<double>(store->Bytes()) / count, store->Widenings());
        for (int c = 0; c < store->FieldCount(); ++c)
            std::printf(" %s", forms[static_cast<int>(store->View(c).Form)]);
        std::printf("\n");
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArrayView(argv[1]) == "--store")
        return StoreSizes(argc, argv);
    // Forms named on the command line (binary, xml, xml-utf8) limit the run to them.
    QStringList only;
    for (int i = 1; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);
    QElapsedTimer t;
    t.start();
    const auto ds = MakeDataSet();
    std::printf("dataset of %d rows, 9 fields, filled in %.2f s; resident %.0f MiB\n\n", RowCount,
                static_cast<double>(t.nsecsElapsed()) / 1e9, StatusKb("VmRSS:") / 1024.0);
    std::printf("%-12s %7s | %9s %9s %9s %7s | %9s %9s %7s | %10s %10s | %9s %6s\n", "form", "MiB", "make MB/s",
                "save MB/s", "raw MB/s", "ratio", "load MB/s", "raw MB/s", "ratio", "save peak+",
                "load peak+", "store", "peak+/store");

    const struct
    {
        const char* Name;
        const char* Word;
        TDataPacketFormat Format;
    } forms[] = {{"CDS binary", "binary", TDataPacketFormat::Binary},
                 {"XML", "xml", TDataPacketFormat::Xml},
                 {"XML UTF8", "xml-utf8", TDataPacketFormat::XmlUtf8}};
    QString parserLines;
    QString memoryLines;
    for (const auto& form : forms) {
        if (!only.isEmpty() && !only.contains(QLatin1String(form.Word)))
            continue;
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
        {
            TClientDataSet copy;
            const long long loadBefore = StatusKb("VmRSS:");
            ResetPeak();
            copy.LoadFromFile(path);
            loadPeak = StatusKb("VmHWM:") - loadBefore;
            if (copy.RecordCount() != RowCount)
                std::printf("loaded %d rows\n", copy.RecordCount());
        }
        std::size_t storeBytes = 0;
        {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw EFOpenError(path);
            TPacketRows rows(QStringLiteral("bench"));
            Packet::Read(f, rows);
            storeBytes = rows.TakeStore()->Bytes();
        }
        double loadKernelS = 0;
        const double loadS = BestCpuSeconds(
            [&] {
                TClientDataSet copy;
                copy.LoadFromFile(path);
            },
            &loadKernelS);
        // What any load into memory of the store's size pays before reading a byte.
        const double freshS = BestCpuSeconds([&] {
            TColumnVector<std::uint64_t> words;
            words.resize(storeBytes / sizeof(std::uint64_t));
            asm volatile("" : : "r"(words.data()) : "memory"); // the filling is not to be left out
        });
        memoryLines += QString::asprintf("%-12s %7.0f ms %7.0f ms %7.0f ms %10.0f ms\n", form.Name, 1e3 * loadS,
                                         1e3 * (loadS - loadKernelS), 1e3 * loadKernelS, 1e3 * freshS);
        if (form.Format != TDataPacketFormat::Binary) {
            const double load = Mib(bytes) / loadS;
            const double expat = Mib(bytes) / ExpatSeconds(path);
            parserLines += QString::asprintf("%-12s %7.1f MB/s  %7.1f MB/s  %7.1f MB/s  %5.0f %%\n", form.Name,
                                             Mib(bytes) / QtParserSeconds(path), expat, load, 100 * load / expat);
        }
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
        std::printf("%-12s %7.1f | %9.1f %9.1f %9.1f %6.1fx | %9.1f %9.1f %6.1fx | %6.0f MiB %6.0f MiB | %5.0f MiB "
                    "%5.2fx\n",
                    form.Name, Mib(bytes), Mib(bytes) / makeS, save, rawWrite, rawWrite / save, load, rawRead,
                    rawRead / load, savePeak / 1024.0, loadPeak / 1024.0,
                    Mib(static_cast<long long>(storeBytes)), loadPeak * 1024.0 / static_cast<double>(storeBytes));
        QFile::remove(path);
    }
    std::printf("\nParsers alone reading the saved file (to the end, nothing kept), beside the load:\n"
                "%-12s %12s %12s %12s %7s\n%s",
                "form", "QXmlStream", "expat", "load", "load/expat", qPrintable(parserLines));
    std::printf("\nThe load's CPU time, its user and kernel parts, beside fresh memory of the store's size taken as\n"
                "the columns take it and filled with zeros (the kernel's first touch of each page included):\n"
                "%-12s %10s %10s %10s %13s\n%s",
                "form", "load", "user", "kernel", "fresh memory", qPrintable(memoryLines));
    if (only.isEmpty()) {
        std::printf("\nHostile packets, 2^24 rows of nine fields, every value null:\n");
        HostileLine("9 memos, all null", ftMemo, "1182 MiB, 36.9x");
        HostileLine("9 integers, all null", ftInteger, "604 MiB, 18.9x");
    }
    std::printf("\nmake: the packet written to a device that discards it (no file, no fsync).\n"
                "save: SaveToFile, temporary file and fsync included (wall time); load: LoadFromFile (CPU time, best\n"
                "of 5); raw read: QFile in 256 KiB pieces (CPU time, best of 5).\n"
                "ratio: how many times faster the raw QFile write or read of the same bytes was.\n"
                "peak+: rise of VmHWM over the resident size before the step (the loaded copy included).\n"
                "store: the loaded dataset's own size, TRecordStore::Bytes (its columns' vectors' capacities).\n");
    return 0;
}
