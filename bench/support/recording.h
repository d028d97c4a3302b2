#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/types.h>

// What the benchmarks that listen to the real player share: the sound recorded from the private
// session's null sink (tests/support/with_pulse.sh), the onsets found in it, narration encoded
// with lame and decoded as GStreamer plays it, and busy loops beside the program.
namespace bench {

// The rate the sink's monitor is recorded at.
constexpr int recordRate = 44100;

// Runs a program to its end within a minute; true when it exited with 0. `output` takes its
// standard output.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// Where sound starts after a silence: the first sample above the threshold after at least
// `quietMs` below it. Sample indices.
QList<qint64> onsets(const std::vector<qint16> &samples, int rate, int quietMs = 120, int threshold = 1500);

// Encodes with lame (`lameArguments`: its options and the input) into `mp3`, and gives the mono
// 16-bit samples at `decodeRate` that GStreamer decodes from it, so that the encoder's padding is
// part of what is measured, as it is in a real book. Works in `folder`.
std::optional<std::vector<qint16>> encodeAndDecode(const QString &folder, const QStringList &lameArguments,
                                                   const QString &mp3, int decodeRate = 22050);

// Records the null sink's monitor (parec at a 5 ms latency) on a thread of its own, stamping
// every read. A sample's time is the read's stamp less the samples after it, taken at the read
// that came soonest after its data (the lowest stamp − samples/rate over the run), so the pipe's
// and the monitor's delivery delays drop out and a sample is placed when the sink consumed it.
// The times are CLOCK_MONOTONIC nanoseconds (bench::monotonicNs()).
class Recorder
{
public:
    Recorder() = default;
    ~Recorder() { stop(); }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    bool start();
    void stop();

    qint64 sampleCount() const;
    // The sounds that began between two moments.
    QList<qint64> onsetsBetween(qint64 fromNs, qint64 toNs) const;
    // How far the recording stands behind the clock (ms): more than a read's worth when the sound
    // server dropped some of it.
    double behindMs() const;
    // The samples recorded from one moment to another; `firstNs` takes the moment of the first.
    std::vector<qint16> samplesBetween(qint64 fromNs, qint64 toNs, qint64 *firstNs) const;

private:
    void read();

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<qint16> m_samples;
    qint64 m_originNs = std::numeric_limits<qint64>::max();
};

// Processes that keep a processor busy each, as other work on the machine does; they end with
// the program. Made before anything else, so that they hold nothing of it.
class BusyLoops
{
public:
    explicit BusyLoops(int count);
    ~BusyLoops();
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;
    int count() const { return int(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

// The first three figures of /proc/loadavg.
QString loadAverage();

} // namespace bench
