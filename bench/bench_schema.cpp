// Loads and parses generated schema files of growing size and prints lines per
// second for loading and for parsing, and peak memory against file size.
// Each size runs in a child process of its own so that its peak is its own.
//
//   bench_schema [field lines ...]     (default: 250000 500000 1000000)

#include "core/Errors.h"
#include "schema/CDSStringList.h"
#include "schema/FieldLine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Peak resident memory of this process in KiB.
long PeakRssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// A mix of every type name, decimal and hexadecimal sizes, and a comment line
// every fifty field lines.
void WriteSchema(const QString& path, long fieldLines)
{
    static constexpr std::array<const char*, 15> kinds = {
        "STRING,40",   "INTEGER,0",   "BCD,2",      "DATE,0",    "WIDESTRING,$50",
        "SMALLINT,0",  "FIXEDCHAR,8", "MEMO,0",     "FLOAT,0",   "CURRENCY,0",
        "FMTBCD,0x10", "TIME,0",      "DATETIME,0", "FMTMEMO,0", "WORD,0"};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError("Cannot create file " + path);
    QByteArray chunk;
    for (long i = 0; i < fieldLines; ++i) {
        if (i % 50 == 0)
            chunk += "// group " + QByteArray::number(qlonglong(i / 50)) + "\r\n";
        chunk +=
            "Field" + QByteArray::number(qlonglong(i)) + ',' + kinds[std::size_t(i) % kinds.size()] + "\r\n";
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                throw EWriteError("Cannot write " + path);
            chunk.clear();
        }
    }
    if (file.write(chunk) != chunk.size() || !file.flush())
        throw EWriteError("Cannot write " + path);
}

int Measure(const QString& path, long fieldLines)
{
    const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    const long baseKiB = PeakRssKiB();

    TCommentedStringList list;
    list.SetCommentMarker("//");
    QElapsedTimer timer;
    timer.start();
    list.LoadFromFile(path);
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;
    const long loadKiB = PeakRssKiB();
    if (list.Count() != fieldLines) {
        std::fprintf(stderr, "expected %ld lines, got %d\n", fieldLines, list.Count());
        return 1;
    }

    TFieldDefRec rec;
    long long checksum = 0;
    timer.restart();
    for (int i = 0; i < list.Count(); ++i) {
        ParseFieldLine(list.Strings(i), rec);
        checksum += rec.Size + rec.DataType + rec.Name.size();
    }
    const double parseSeconds = double(timer.nsecsElapsed()) / 1e9;
    const long parseKiB = PeakRssKiB();

    const double growthMiB = double(parseKiB - baseKiB) / 1024.0;
    std::printf("%9ld lines  %7.1f MiB file | load %6.3f s %9.0f lines/s | parse %6.3f s %9.0f lines/s | "
                "VmHWM start %5.1f MiB, after load %6.1f MiB, after parse %6.1f MiB | growth %.2f x file "
                "(checksum %lld)\n",
                fieldLines, fileMiB, loadSeconds, double(fieldLines) / loadSeconds, parseSeconds,
                double(fieldLines) / parseSeconds, double(baseKiB) / 1024.0, double(loadKiB) / 1024.0,
                double(parseKiB) / 1024.0, growthMiB / fileMiB, checksum);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {250000, 500000, 1000000};

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("schema load and parse, one core (times are wall clock)\n");
    std::fflush(stdout);
    for (const long fieldLines : sizes) {
        const QString path = dir.filePath(QString("bench_%1.schema").arg(fieldLines));
        try {
            WriteSchema(path, fieldLines);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            int rc = 1;
            try {
                rc = Measure(path, fieldLines);
            } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            std::fflush(nullptr);
            _exit(rc);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        QFile::remove(path);
    }
    return 0;
}
