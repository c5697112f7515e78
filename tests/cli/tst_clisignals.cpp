#include "CliFixture.h"

#include "../FieldSetup.h"
#include "dataset/ClientDataSet.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The real program, started with INT, TERM, HUP and PIPE at their defaults
// (PIPE ignored when asked, as a parent that ignores it passes it on),
// standard input empty, standard output to `outFd` or /dev/null, standard
// error to a file.
pid_t Start(const QStringList& args, int outFd, const QString& errFile, bool pipeIgnored = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray err = QFile::encodeName(errFile);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigemptyset(&mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (signal != SIGPIPE || !pipeIgnored)
            sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<QByteArray> bytes{QByteArray(STRUCTA_CLI)};
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // An ignored signal stays ignored across exec: the parent's is passed on.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    if (pipeIgnored)
        sigaction(SIGPIPE, &ignore, &before);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, STRUCTA_CLI, &actions, &attributes, argv.data(), environ);
    if (pipeIgnored)
        sigaction(SIGPIPE, &before, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        qFatal("structa-cli did not start");
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

// How structa-cli ends on a signal: its temporary files removed, the signal
// passed on to whoever waits for it; quietly on a closed pipe.
class TestCliSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interruptedConvertLeavesNothing_data();
    void interruptedConvertLeavesNothing();
    void killedConvertLeavesATemporaryThatSaysWhoseItIs();
    void closedPipeEndsQuietly_data();
    void closedPipeEndsQuietly();

private:
    TCliFiles FFiles;
    QString FPacket;
};

// Enough rows that writing them as a database takes a good part of a second.
void TestCliSignals::initTestCase()
{
    FPacket = FFiles.Path("rows.cds");
    TClientDataSet dataSet;
    CreateOpen(dataSet, {{"Id", ftInteger}, {"Name", ftString, 30}});
    for (int r = 0; r < 400000; ++r)
        dataSet.AppendRecord({r, QStringLiteral("row %1 of the benchmark").arg(r)});
    dataSet.SaveToFile(FPacket, TDataPacketFormat::Binary);
}

void TestCliSignals::interruptedConvertLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A database half written is removed, and the program ends by the signal
// (128 + its number in the shell), as an interrupted shell loop expects.
void TestCliSignals::interruptedConvertLeavesNothing()
{
    QFETCH(int, signal);
    TCliFiles files;
    const QString out = files.Path("t.sqlite");
    const pid_t pid = Start({"convert", FPacket, "-o", out}, -1, files.Path("err.txt"));
    // The temporary beside the target: the program names it for removal before
    // a signal can reach it, so the signal may come at once.
    const QRegularExpression temporary(QStringLiteral("^t\\.sqlite\\.structa-[A-Za-z0-9]{6}\\.tmp$"));
    QElapsedTimer waited;
    waited.start();
    QString seen;
    while (seen.isEmpty() && waited.elapsed() < 60000) {
        for (const QString& name : files.Names())
            if (name != QLatin1String("err.txt"))
                seen = name;
        if (seen.isEmpty())
            QThread::usleep(500);
    }
    QCOMPARE(::kill(pid, signal), 0);
    const int status = WaitFor(pid);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(files.Names(), QStringList{"err.txt"});
    QCOMPARE(files.Read("err.txt"), QByteArray());
    QVERIFY2(temporary.match(seen).hasMatch(), qPrintable(seen));
}

// SIGKILL cannot be caught: what it leaves is named for the file it was to become.
void TestCliSignals::killedConvertLeavesATemporaryThatSaysWhoseItIs()
{
    TCliFiles files;
    const QString out = files.Path("t.sqlite");
    const pid_t pid = Start({"convert", FPacket, "-o", out}, -1, files.Path("err.txt"));
    QElapsedTimer waited;
    waited.start();
    while (files.Names().size() < 2 && waited.elapsed() < 60000)
        QThread::usleep(500);
    QCOMPARE(::kill(pid, SIGKILL), 0);
    const int status = WaitFor(pid);
    QVERIFY(WIFSIGNALED(status));
    const QStringList left = files.Names();
    QCOMPARE(left.size(), 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^t\\.sqlite\\.structa-[A-Za-z0-9]{6}\\.tmp$")).match(left[1]).hasMatch(),
             qPrintable(left.join(u' ')));
}

void TestCliSignals::closedPipeEndsQuietly_data()
{
    QTest::addColumn<bool>("pipeIgnored");
    QTest::newRow("SIGPIPE as the shell leaves it") << false;
    QTest::newRow("SIGPIPE ignored by the parent") << true;
}

// dump | head -1: the reader closes the pipe after a line; the program ends
// at once, without a word, as cat and grep do.
void TestCliSignals::closedPipeEndsQuietly()
{
    QFETCH(bool, pipeIgnored);
    TCliFiles files;
    // Not inherited: a read end left open in the program would keep the pipe from closing.
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t pid = Start({"dump", FPacket, "--as", "csv"}, ends[1], files.Path("err.txt"), pipeIgnored);
    ::close(ends[1]);
    char line[64];
    QVERIFY(::read(ends[0], line, sizeof line) > 0);
    ::close(ends[0]);
    const int status = WaitFor(pid);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit %1").arg(WEXITSTATUS(status))));
    QCOMPARE(WTERMSIG(status), SIGPIPE);
    QCOMPARE(files.Read("err.txt"), QByteArray());
}

QTEST_GUILESS_MAIN(TestCliSignals)
#include "tst_clisignals.moc"
