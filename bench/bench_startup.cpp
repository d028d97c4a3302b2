// Start-up: launches the real program (signed out, no server: it opens on the sign-in view) and
// startup_baseline (a bare Qt window with one line of Chinese) alternately, and measures
// - the time from spawning the process to its first frame on screen: both print the monotonic
//   clock once their content has been painted (QINGCHUAN_MARK_FIRST_FRAME, see
//   runner/first_frame_mark.h);
// - the resident memory (VmRSS) once the program has sat at the sign-in view for --settle-ms
//   (and, for information, its peak on the way there).
// Each start waits --gap-ms first: the display server tears down the window of the run before
// after that program is killed, and a program started meanwhile waits for it (some 20 ms on Xvfb),
// which would be charged to whichever program comes next and hide the real difference.
// Options: --runs N (each program, after one warm-up run each), --settle-ms N, --gap-ms N.
#include "support/bench.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

constexpr double startupRatioGoal = 1.15;
constexpr double residentGoalMiB = 50;
constexpr int markTimeoutMs = 30000;

struct Sample
{
    double firstFrameMs = 0;
    double residentMiB = 0;
    double peakMiB = 0;
};

// A "Vm...:" figure of /proc/<pid>/status (VmRSS: resident now, VmHWM: its peak) in MiB, or
// nothing once the process has gone.
std::optional<double> statusMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return std::nullopt;
}

std::optional<Sample> runOnce(const QString &program, const QProcessEnvironment &environment, int settleMs,
                              int gapMs, const QString &errorLog)
{
    QThread::msleep(gapMs);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(errorLog);
    const qint64 spawnedAt = bench::monotonicNs();
    process.start(program, {});
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "bench: cannot start %s: %s\n", qPrintable(program),
                     qPrintable(process.errorString()));
        return std::nullopt;
    }

    std::optional<qint64> markedAt;
    const QDeadlineTimer deadline(markTimeoutMs);
    while (!markedAt && !deadline.hasExpired()) {
        if (!process.canReadLine() && !process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("first-frame "))
                markedAt = line.mid(12).toLongLong();
        }
    }

    Sample sample;
    std::optional<double> resident;
    std::optional<double> peak;
    if (markedAt) {
        QThread::msleep(settleMs);
        resident = statusMiB(process.processId(), "VmRSS");
        peak = statusMiB(process.processId(), "VmHWM");
    }
    process.kill();
    process.waitForFinished();
    if (!markedAt || !resident) {
        QFile log(errorLog);
        std::fprintf(stderr, "bench: %s showed no first frame:\n%s\n", qPrintable(program),
                     log.open(QIODevice::ReadOnly) ? log.readAll().right(2000).constData() : "");
        return std::nullopt;
    }
    sample.firstFrameMs = double(*markedAt - spawnedAt) / 1e6;
    sample.residentMiB = *resident;
    sample.peakMiB = peak.value_or(0);
    return sample;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 10);
    const int settleMs = bench::intOption(arguments, QStringLiteral("settle-ms"), 2000);
    const int gapMs = bench::intOption(arguments, QStringLiteral("gap-ms"), 500);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString program = binDir + QStringLiteral("/qingchuan");
    const QString baseline = binDir + QStringLiteral("/startup_baseline");

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench: startup needs a display (tools/bench starts Xvfb when there is none)\n");
        return 1;
    }

    // A home of its own: no stored session (so the sign-in view), no preferences, no caches.
    QTemporaryDir home;
    QFile settings(home.filePath(QStringLiteral("settings.json")));
    if (!home.isValid() || !settings.open(QIODevice::WriteOnly) ||
        settings.write(
            R"({"server_url": "", "site_url": "", "debug_password": "", "update_public_key": ""})") < 0) {
        std::fprintf(stderr, "bench: cannot prepare a home folder\n");
        return 1;
    }
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("QINGCHUAN_SETTINGS"), settings.fileName());
    environment.insert(QStringLiteral("QINGCHUAN_MARK_FIRST_FRAME"), QStringLiteral("1"));

    const QString errorLog = home.filePath(QStringLiteral("stderr.log"));
    const auto run = [&](const QString &which, int settle) {
        return runOnce(which, environment, settle, gapMs, errorLog);
    };

    // One warm-up each (page cache, font caches), then alternately, the order swapped every round.
    if (!run(program, 0) || !run(baseline, 0))
        return 1;
    QList<double> programMs, baselineMs, programMiB, baselineMiB, programPeakMiB;
    for (int round = 0; round < runs; ++round) {
        for (const bool real : round % 2 ? QList{false, true} : QList{true, false}) {
            const std::optional<Sample> sample = run(real ? program : baseline, settleMs);
            if (!sample)
                return 1;
            (real ? programMs : baselineMs).append(sample->firstFrameMs);
            (real ? programMiB : baselineMiB).append(sample->residentMiB);
            if (real)
                programPeakMiB.append(sample->peakMiB);
        }
    }

    const QString name = QStringLiteral("startup");
    const QString medianOf = QStringLiteral(" (median of %1)").arg(runs);
    bench::report(name, QStringLiteral("first frame, program") + medianOf, bench::median(programMs),
                  QStringLiteral("ms"), 1);
    bench::report(name, QStringLiteral("first frame, baseline") + medianOf, bench::median(baselineMs),
                  QStringLiteral("ms"), 1);
    bool met =
        bench::report(name, QStringLiteral("start-up ratio, program/baseline"),
                      bench::median(programMs) / bench::median(baselineMs), QString(), 3, startupRatioGoal);
    met &= bench::report(name, QStringLiteral("resident at sign-in, program"), bench::median(programMiB),
                         QStringLiteral("MiB"), 1, residentGoalMiB);
    bench::report(name, QStringLiteral("resident peak during start-up, program"),
                  bench::median(programPeakMiB), QStringLiteral("MiB"), 1);
    bench::report(name, QStringLiteral("resident, baseline"), bench::median(baselineMiB),
                  QStringLiteral("MiB"), 1);
    return met ? 0 : 1;
}
