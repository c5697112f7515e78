// Loads and parses generated schema files of growing size and prints lines per
// second for loading and for parsing, and peak memory against file size.
// Each size runs in a child process of its own so that its peak is its own.
//
//   bench_schema [field lines ...]     (default: 250000 500000 1000000)

#include "BenchMemory.h"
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
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// CPU seconds of this process: unlike wall time, not inflated by other work on
// the machine.
double CpuSeconds()
{
    // The clock counts the CPU time of all threads of the process. Seconds and nanoseconds are
    // joined into one figure: 2 s and 500000000 ns give 2.5.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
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
    // Lines gather here and go to the file once the chunk has passed 1 MiB, so memory stays small
    // however many lines are asked for.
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
    // Writes what is left under the 1 MiB limit. The flush is checked too, because QFile buffers
    // and a full disk may show up only here.
    if (file.write(chunk) != chunk.size() || !file.flush())
        throw EWriteError("Cannot write " + path);
}

// Runs in the child process and returns its exit code: 0, or 1 when the loaded count is wrong. The
// list is loaded once and then parsed line by line, each part with its own wall and CPU figures.
int Measure(const QString& path, long fieldLines)
{
    const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    // Taken before the list exists, so that the growth printed at the end leaves out what the
    // process already held.
    const long baseKiB = StatusKb("VmHWM:");

    TCommentedStringList list;
    list.SetCommentMarker("//");
    QElapsedTimer timer;
    timer.start();
    double cpu = CpuSeconds();
    list.LoadFromFile(path);
    const double loadWall = double(timer.nsecsElapsed()) / 1e9;
    const double loadCpu = CpuSeconds() - cpu;
    const long loadKiB = StatusKb("VmHWM:");
    // Comment lines must not be counted. For 250000 field lines the file also holds 5000 group
    // comments, yet the count has to be 250000.
    if (list.Count() != fieldLines) {
        std::fprintf(stderr, "expected %ld lines, got %d\n", fieldLines, list.Count());
        return 1;
    }

    TFieldDefRec rec;
    // Summing parts of each record uses the result of the parsing, and the printed sum lets runs
    // over the same size be compared.
    long long checksum = 0;
    timer.restart();
    cpu = CpuSeconds();
    for (int i = 0; i < list.Count(); ++i) {
        ParseFieldLine(list.Strings(i), rec);
        checksum += rec.Size + rec.DataType + rec.Name.size();
    }
    const double parseWall = double(timer.nsecsElapsed()) / 1e9;
    const double parseCpu = CpuSeconds() - cpu;
    const long parseKiB = StatusKb("VmHWM:");

    const double lines = double(fieldLines);
    std::printf("%ld field lines, file %.1f MiB (checksum %lld)\n", fieldLines, fileMiB, checksum);
    std::printf("  load : %.3f s wall, %.3f s cpu = %.2f M lines/s (cpu)\n", loadWall, loadCpu,
                lines / loadCpu / 1e6);
    std::printf("  parse: %.3f s wall, %.3f s cpu = %.2f M lines/s (cpu)\n", parseWall, parseCpu,
                lines / parseCpu / 1e6);
    // Growth is peak after parsing less peak at start. With 51200 KiB of growth, a 20 MiB file and
    // 1000000 lines this prints 2.50 x and 52 bytes a line.
    std::printf("  VmHWM: %.1f MiB at start, %.1f MiB after load, %.1f MiB after parse; "
                "growth %.2f x file size, %.0f bytes a line\n",
                double(baseKiB) / 1024.0, double(loadKiB) / 1024.0, double(parseKiB) / 1024.0,
                double(parseKiB - baseKiB) / 1024.0 / fileMiB, double(parseKiB - baseKiB) * 1024.0 / lines);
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
    std::printf("schema load and parse, one core\n");
    // Must come before fork: text still in the buffer would be copied into the child and printed a
    // second time by its own flush.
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
            // Stays 1 when Measure throws, so the parent sees the failure.
            int rc = 1;
            try {
                rc = Measure(path, fieldLines);
            } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            // _exit does not flush the stdio buffers, so it is done by hand. _exit is used because
            // a normal return would run the destructor of dir and delete the folder the parent
            // still needs.
            std::fflush(nullptr);
            _exit(rc);
        }
        // Waiting here runs the sizes one after the other. A child killed by a signal, for
        // instance for want of memory, has not exited normally and also ends the run.
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        QFile::remove(path);
    }
    return 0;
}
