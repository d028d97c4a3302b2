// Paused taps: what the process holds after many sentences tapped while the narration is paused.
// Each such tap (pause, seek to another place, play) makes the player build a pipeline afresh
// (a playbin of some twenty elements and a client of the sound server), so whatever one pipeline
// fails to give back would pile up over a reading session. The real player plays a tone on the
// null sink of a private sound server; one tap is: play from the place sought, until the
// pipeline's own position has run a little past it, pause, seek to another place.
// Printed at the start, after a warm-up and after all the taps, each time paused and sought (the
// pipeline gone) and once nothing counted has changed for two seconds (the sound server drops a
// client, and GLib ends idle threads, a while after): open file descriptors, threads, the sound
// server's clients and resident memory. Goals: the first three as after the warm-up, resident
// memory within 5 % of it.
// Runs itself inside tests/support/with_pulse.sh (a private sound server) when started outside one.
// Options: --taps N (default 2000), --warm-up N (taps before the first measure, default 100).
#include "support/bench.h"

#include "platform/gst_audio_player.h"
#include "support/real_audio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#include <dirent.h>
#include <unistd.h>

namespace {

constexpr int toneMs = 20000;
// A tap is heard once the pipeline has played this far past its place (two position reports).
constexpr qint64 heardMs = 60;
constexpr int tapTimeoutMs = 5000;
// Settled: nothing counted changed for this long (at most settleLimitMs).
constexpr int settledMs = 2000;
constexpr int settleLimitMs = 30000;
constexpr double rssGoalPercent = 5;

// The entries of a /proc folder: what each file descriptor points at, or each thread's name.
QStringList procEntries(const char *folder, bool links)
{
    QStringList out;
    DIR *dir = opendir(folder);
    if (!dir)
        return out;
    const int own = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || (links && name.toInt() == own))
            continue;
        const QByteArray path = QByteArray(folder) + '/' + name;
        if (links) {
            char target[512];
            const ssize_t size = readlink(path.constData(), target, sizeof target - 1);
            // "socket:[1234]" as "socket": a pipe or socket made afresh is the same kind of file.
            out << QString::fromLocal8Bit(target, size > 0 ? size : 0).section(QStringLiteral(":["), 0, 0);
        } else {
            QFile comm(QString::fromLocal8Bit(path + "/comm"));
            out << (comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                   : QString());
        }
    }
    closedir(dir);
    out.sort();
    return out;
}

struct Usage
{
    QStringList files;   // what each open descriptor points at
    QStringList threads; // thread names
    int clients = -1;    // the sound server's clients (pactl's own among them)
    qint64 rssKb = 0;

    bool sameCounts(const Usage &other) const
    {
        return files.size() == other.files.size() && threads.size() == other.threads.size() &&
               clients == other.clients;
    }
};

int soundClients()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("clients")});
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return -1;
    return int(pactl.readAllStandardOutput().count('\n'));
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

Usage usage()
{
    Usage out;
    out.clients = soundClients(); // first: its pipes are closed again before the rest is counted
    out.files = procEntries("/proc/self/fd", true);
    out.threads = procEntries("/proc/self/task", false);
    out.rssKb = residentKb();
    return out;
}

// The usage once nothing counted has changed for a while, and how long that took.
Usage settled(qint64 *tookMs)
{
    const qint64 begin = bench::monotonicNs();
    Usage last = usage();
    qint64 stableSince = begin;
    for (;;) {
        bench::waitFor(250, [] { return false; });
        const qint64 now = bench::monotonicNs();
        Usage next = usage();
        if (!next.sameCounts(last))
            stableSince = now;
        last = std::move(next);
        if (now - stableSince >= qint64(settledMs) * 1000000 ||
            now - begin >= qint64(settleLimitMs) * 1000000)
            break;
    }
    *tookMs = (stableSince - begin) / 1000000;
    return last;
}

// What `after` holds more or less than `before`, one line each (for the reader to see what stayed).
void printDifference(const char *what, const QStringList &before, const QStringList &after)
{
    QStringList gone = before;
    QStringList added;
    for (const QString &entry : after)
        if (!gone.removeOne(entry))
            added << entry;
    for (const QString &entry : added)
        std::printf("paused_taps  %s more: %s\n", what, qPrintable(entry));
    for (const QString &entry : gone)
        std::printf("paused_taps  %s fewer: %s\n", what, qPrintable(entry));
}

void printUsage(const char *when, const Usage &usage, qint64 settleMs)
{
    std::printf("paused_taps  %-22s open files %4lld  threads %3lld  sound clients %3d  RSS %7.1f MiB  "
                "(settled in %lld ms)\n",
                when, qlonglong(usage.files.size()), qlonglong(usage.threads.size()), usage.clients,
                double(usage.rssKb) / 1024, qlonglong(settleMs));
    std::fflush(stdout);
}

struct Taps
{
    int count = 0;
    int unheard = 0; // not playing past their place within tapTimeoutMs
    QList<double> ms;
};

qint64 randomPlace()
{
    static QRandomGenerator random(20261217);
    return random.bounded(toneMs - 2000);
}

// Play from the place the paused player was sought to, until the pipeline has run past it, then
// pause and seek to another place: the next play makes its pipeline afresh.
void tap(GstAudioPlayer &player, qint64 &place, Taps &taps)
{
    const qint64 start = bench::monotonicNs();
    player.play();
    const bool heard = bench::waitFor(tapTimeoutMs, [&] {
        return player.state() == AudioPlayer::State::Playing && player.pipelinePosition() >= place + heardMs;
    });
    player.pause();
    place = randomPlace();
    player.seek(place);
    ++taps.count;
    if (!heard)
        ++taps.unheard;
    else
        taps.ms << double(bench::monotonicNs() - start) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::runInsideSoundSession(argc, argv);
    QCoreApplication application(argc, argv);
    if (!bench::soundSessionStarted())
        return 1;
    const QStringList arguments = QCoreApplication::arguments();
    const int count = bench::intOption(arguments, QStringLiteral("taps"), 2000);
    const int warmUp = bench::intOption(arguments, QStringLiteral("warm-up"), 100);

    QTemporaryDir dir;
    if (realaudio::toneMp3(dir.path(), toneMs, 22050, 1, {QStringLiteral("-b"), QStringLiteral("32")})
            .isEmpty()) {
        std::fprintf(stderr, "bench: lame is needed to make the sound\n");
        return 1;
    }
    qint64 settleMs = 0;
    const Usage start = settled(&settleMs);
    printUsage("at the start", start, settleMs);

    const qint64 begin = bench::monotonicNs();
    Taps taps;
    GstAudioPlayer player;
    player.setSource(QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("tone.mp3"))));
    qint64 place = randomPlace();
    player.seek(place);
    while (taps.count < warmUp)
        tap(player, place, taps);
    const Usage warm = settled(&settleMs);
    printUsage(qPrintable(QStringLiteral("after %1 taps").arg(taps.count)), warm, settleMs);
    while (taps.count < warmUp + count) {
        tap(player, place, taps);
        if (taps.count % 500 == 0 && taps.count < warmUp + count) {
            const Usage now = usage();
            printUsage(qPrintable(QStringLiteral("after %1 taps").arg(taps.count)), now, 0);
        }
    }
    const Usage after = settled(&settleMs);
    printUsage(qPrintable(QStringLiteral("after %1 taps").arg(taps.count)), after, settleMs);
    printDifference("open file", warm.files, after.files);
    printDifference("thread", warm.threads, after.threads);

    const QString name = QStringLiteral("paused_taps");
    bench::report(name, QStringLiteral("taps"), taps.count, QString(), 0);
    bench::report(name, QStringLiteral("run time"), double(bench::monotonicNs() - begin) / 1e9,
                  QStringLiteral("s"), 1);
    bench::report(name, QStringLiteral("tap to played past its place, median"), bench::median(taps.ms),
                  QStringLiteral("ms"), 0);
    bench::report(name, QStringLiteral("tap to played past its place, p95"), bench::percentile(taps.ms, 0.95),
                  QStringLiteral("ms"), 0);
    // Told, not held to a goal: what this measures is what the taps leave behind.
    bench::report(name, QStringLiteral("taps not played within 5 s"), taps.unheard, QString(), 0);
    bool met = bench::report(name, QStringLiteral("open files, more than after warm-up"),
                             double(after.files.size() - warm.files.size()), QString(), 0, 0);
    met &= bench::report(name, QStringLiteral("threads, more than after warm-up"),
                         double(after.threads.size() - warm.threads.size()), QString(), 0, 0);
    met &= warm.clients >= 0 && after.clients >= 0;
    met &= bench::report(name, QStringLiteral("sound clients, more than after warm-up"),
                         double(after.clients - warm.clients), QString(), 0, 0);
    met &= bench::report(name, QStringLiteral("RSS, growth since warm-up"),
                         100.0 * double(after.rssKb - warm.rssKb) / double(warm.rssKb), QStringLiteral("%"),
                         1, rssGoalPercent);
    return met ? 0 : 1;
}
