#include "support/recording.h"

#include "support/bench.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

namespace {

const char *const sinkMonitor = "qingchuan_null.monitor";

} // namespace

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

QList<qint64> onsets(const std::vector<qint16> &samples, int rate, int quietMs, int threshold)
{
    QList<qint64> out;
    const qint64 quiet = qint64(rate) * quietMs / 1000;
    qint64 lastLoud = -quiet - 1;
    for (qint64 i = 0; i < qint64(samples.size()); ++i) {
        if (std::abs(int(samples[std::size_t(i)])) < threshold)
            continue;
        if (i - lastLoud > quiet)
            out << i;
        lastLoud = i;
    }
    return out;
}

std::optional<std::vector<qint16>> encodeAndDecode(const QString &folder, const QStringList &lameArguments,
                                                   const QString &mp3, int decodeRate)
{
    const QString raw = QDir(folder).filePath(QStringLiteral("decoded.raw"));
    if (!runTool(QStringLiteral("lame"), QStringList{"--quiet"} + lameArguments + QStringList{mp3}) ||
        !runTool(QStringLiteral("gst-launch-1.0"),
                 {"-q", "filesrc", "location=" + mp3, "!", "decodebin", "!", "audioconvert", "!",
                  "audioresample", "!",
                  QStringLiteral("audio/x-raw,format=S16LE,channels=1,rate=%1").arg(decodeRate), "!",
                  "filesink", "location=" + raw}))
        return std::nullopt;
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::vector<qint16> samples(std::size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

bool Recorder::start()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string rate = "--rate=" + std::to_string(recordRate);
    const std::string device = std::string("--device=") + sinkMonitor;
    std::vector<char *> argv{const_cast<char *>("parec"),
                             const_cast<char *>(device.c_str()),
                             const_cast<char *>("--raw"),
                             const_cast<char *>("--format=s16le"),
                             const_cast<char *>(rate.c_str()),
                             const_cast<char *>("--channels=1"),
                             const_cast<char *>("--latency-msec=5"),
                             nullptr};
    const int spawned = posix_spawnp(&m_pid, "parec", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    m_fd = fds[0];
    m_thread = std::thread([this] { read(); });
    return true;
}

void Recorder::stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

qint64 Recorder::sampleCount() const
{
    std::lock_guard lock(m_mutex);
    return qint64(m_samples.size());
}

QList<qint64> Recorder::onsetsBetween(qint64 fromNs, qint64 toNs) const
{
    std::lock_guard lock(m_mutex);
    QList<qint64> out;
    for (const qint64 at : onsets(m_samples, recordRate)) {
        const qint64 ns = m_originNs + at * 1000000000LL / recordRate;
        if (ns >= fromNs && ns <= toNs)
            out << ns;
    }
    return out;
}

double Recorder::behindMs() const
{
    std::lock_guard lock(m_mutex);
    return double(bench::monotonicNs() - m_originNs) / 1e6 - double(m_samples.size()) * 1000.0 / recordRate;
}

std::vector<qint16> Recorder::samplesBetween(qint64 fromNs, qint64 toNs, qint64 *firstNs) const
{
    std::lock_guard lock(m_mutex);
    const auto index = [&](qint64 ns) {
        return std::clamp<qint64>((ns - m_originNs) * recordRate / 1000000000LL, 0, qint64(m_samples.size()));
    };
    const qint64 from = index(fromNs);
    *firstNs = m_originNs + from * 1000000000LL / recordRate;
    return {m_samples.begin() + from, m_samples.begin() + std::max(from, index(toNs))};
}

void Recorder::read()
{
    // Small reads: each stamp then covers a few milliseconds of sound.
    std::vector<char> buffer(2 * recordRate / 200);
    std::vector<char> carry;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        const qint64 now = bench::monotonicNs();
        if (got <= 0)
            return;
        std::lock_guard lock(m_mutex);
        carry.insert(carry.end(), buffer.begin(), buffer.begin() + got);
        const std::size_t whole = carry.size() / 2;
        for (std::size_t i = 0; i < whole; ++i)
            m_samples.push_back(
                qint16(quint16(quint8(carry[2 * i])) | (quint16(quint8(carry[2 * i + 1])) << 8)));
        carry.erase(carry.begin(), carry.begin() + qsizetype(whole * 2));
        const qint64 origin = now - qint64(m_samples.size()) * 1000000000LL / recordRate;
        m_originNs = std::min(m_originNs, origin);
    }
}

BusyLoops::BusyLoops(int count)
{
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            m_pids.push_back(pid);
    }
}

BusyLoops::~BusyLoops()
{
    for (const pid_t pid : m_pids)
        kill(pid, SIGKILL);
    for (const pid_t pid : m_pids)
        waitpid(pid, nullptr, 0);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace bench
