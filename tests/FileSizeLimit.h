#pragma once

// A full disk, stood for by a file size limit on a child process, so that the
// limit touches nothing else.

#include <QByteArray>
#include <csignal>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `work` in a child process whose files may grow to `limit` bytes at most;
// a write beyond it fails as on a full disk. Returns what `work` returned, or
// nothing when the child failed or had not ended within a minute.
inline std::optional<QByteArray> RunUnderFileSizeLimit(rlim_t limit, const std::function<QByteArray()>& work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            ::_exit(2);
        const QByteArray result = work();
        const bool sent = ::write(pipeEnds[1], result.constData(), size_t(result.size())) == result.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    QByteArray result;
    bool ended = false;
    // A child stuck for a minute has failed; it must not hang the suite.
    pollfd readEnd{pipeEnds[0], POLLIN, 0};
    for (int idle = 0; child > 0 && !ended && idle < 600;) {
        if (::poll(&readEnd, 1, 100) <= 0) {
            ++idle; // a tenth of a second without a word
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (n > 0)
            result.append(chunk, n);
        else
            ended = true;
    }
    ::close(pipeEnds[0]);
    if (child <= 0)
        return std::nullopt;
    int status = 0;
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::nullopt;
    }
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}
