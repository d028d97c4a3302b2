// Highlight sync, as a listener perceives it: an ebook chapter of single words with pauses between
// them plays on the real player into a null sink whose monitor is recorded; each word's audible
// onset in the recording is timed against the moment the reader paints that word's highlight, at
// 1.0× and 2.0×. Then seek to sound: a sentence's translation tapped (through the window's own
// hit-testing) in the cached, paused chapter, to its first word audible.
//
// Clocks: the paint times and the recording both read CLOCK_MONOTONIC. The recorder (parec at a
// 5 ms latency on the sink's monitor) is read on a thread of its own and every read is stamped;
// a sample's time is the read's stamp less the samples after it, taken at the read that came
// soonest after its data (the lowest stamp − samples/rate over the run), so the pipe's and the
// monitor's delivery delays drop out and a sample is placed when the sink consumed it.
// The word times are the onsets found, by the same detector, in the narration as GStreamer
// decodes it, so the encoder's padding is part of the content, as it is in a real book.
// Runs itself inside tests/support/with_pulse.sh (a private sound server) when started outside one.
// Options: --taps N (seek-to-sound taps of each kind, default 16).
#include "support/bench.h"

#include "pages/reader/ebook_paragraph_view.h"
#include "pages/reader/ebook_reader_view.h"
#include "platform/platform.h"
#include "platform/qt_audio_player.h"
#include "services/api.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

constexpr double syncGoalMs = 30;
constexpr double seekGoalMs = 150;
constexpr int recordRate = 44100;
constexpr int wordsPerCue = 4;
constexpr int cueCount = 8;
const char *const sinkMonitor = "qingchuan_null.monitor";

// Words that start on a plosive or a vowel, so that their onset is sharp.
const QStringList vocabulary{"bat", "dog", "cup", "top", "pen", "kid", "big", "gap",
                             "tap", "dot", "cab", "peg", "bud", "kit", "pot", "bag"};

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

// Where sound starts after a silence: the first sample above the threshold after at least
// `quietMs` below it. Sample indices.
QList<qint64> onsets(const std::vector<qint16> &samples, int rate, int quietMs = 120, int threshold = 1500)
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

struct Narration
{
    QString mp3;
    QList<qint64> wordMs; // each word's onset in the decoded narration
};

std::optional<Narration> makeNarration(const QTemporaryDir &dir)
{
    QString ssml = QStringLiteral("<speak>");
    for (int i = 0; i < cueCount * wordsPerCue; ++i)
        ssml += vocabulary.at(i % vocabulary.size()) + QStringLiteral(" <break time=\"500ms\"/> ");
    ssml += QStringLiteral("</speak>");
    const QString wav = dir.filePath(QStringLiteral("narration.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("narration.mp3"));
    const QString raw = dir.filePath(QStringLiteral("decoded.raw"));
    // As the demo's narration: 22.05 kHz mono at 32 kb/s.
    if (!run(QStringLiteral("espeak-ng"), {"-m", "-v", "en-us", "-s", "135", "-w", wav, ssml}) ||
        !run(QStringLiteral("lame"), {"--quiet", "-m", "m", "-b", "32", wav, mp3}) ||
        !run(QStringLiteral("gst-launch-1.0"),
             {"-q", "filesrc", "location=" + mp3, "!", "decodebin", "!", "audioconvert", "!", "audioresample",
              "!", "audio/x-raw,format=S16LE,channels=1,rate=22050", "!", "filesink", "location=" + raw}))
        return std::nullopt;
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::vector<qint16> samples(std::size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    Narration out{mp3, {}};
    for (const qint64 at : onsets(samples, 22050))
        out.wordMs << at * 1000 / 22050;
    if (out.wordMs.size() != cueCount * wordsPerCue) {
        std::fprintf(stderr, "bench: found %lld words in the narration, not %d\n",
                     qlonglong(out.wordMs.size()), cueCount * wordsPerCue);
        return std::nullopt;
    }
    return out;
}

QJsonObject chapter(const Narration &narration, const QString &address, qint64 durationMs)
{
    QJsonArray cues;
    for (int c = 0; c < cueCount; ++c) {
        QJsonArray words;
        QStringList text;
        for (int w = 0; w < wordsPerCue; ++w) {
            const int i = c * wordsPerCue + w;
            const QString word = vocabulary.at(i % vocabulary.size());
            text << word;
            words.append(QJsonObject{{"text", word}, {"start_ms", narration.wordMs.at(i)}});
        }
        const qint64 start = std::max<qint64>(0, narration.wordMs.at(c * wordsPerCue) - 30);
        const qint64 end = c + 1 < cueCount ? narration.wordMs.at((c + 1) * wordsPerCue) - 40 : durationMs;
        cues.append(QJsonObject{{"index", c},
                                {"paragraph", c / 2},
                                {"start_ms", start},
                                {"end_ms", end},
                                {"source_text", text.join(' ') + '.'},
                                {"translated_text", QStringLiteral("第 %1 句的译文。").arg(c + 1)},
                                {"words", words}});
    }
    return QJsonObject{
        {"id", 2},
        {"parent_item_id", 1},
        {"title", "Words apart"},
        {"media_tracks", QJsonArray{QJsonObject{{"id", 9},
                                                {"duration_ms", durationMs},
                                                {"media", QJsonObject{{"url", address}}},
                                                {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
}

// Records the null sink's monitor on a thread of its own, stamping every read.
class Recorder
{
public:
    bool start()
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

    void stop()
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

    ~Recorder() { stop(); }

    qint64 sampleCount() const
    {
        std::lock_guard lock(m_mutex);
        return qint64(m_samples.size());
    }

    // The sounds that began between two moments, as monotonic nanoseconds.
    QList<qint64> onsetsBetween(qint64 fromNs, qint64 toNs) const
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

private:
    void read()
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

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<qint16> m_samples;
    qint64 m_originNs = std::numeric_limits<qint64>::max();
};

// The first paint of each word's highlight, by monotonic time.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(EbookReaderController &controller) : m_controller(controller) {}
    QMap<std::pair<int, int>, qint64> firstPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const EbookCursor cursor = m_controller.cursorValue();
            const std::pair key{cursor.cue, cursor.word};
            if (cursor.word >= 0 && !firstPaint.contains(key))
                firstPaint.insert(key, bench::monotonicNs());
        }
        return false;
    }

private:
    EbookReaderController &m_controller;
};

std::unique_ptr<EbookReaderView> openView(const QJsonObject &item)
{
    EbookReaderOptions options;
    options.listenInterval = std::chrono::hours(1);
    auto view = std::make_unique<EbookReaderView>(
        item, [] {}, nullptr, options);
    view->resize(1360, 860);
    view->show();
    if (!bench::waitFor(10000, [&] {
            return view->paragraphViews().size() == cueCount / 2 && view->controller().durationMs() > 0;
        }))
        return nullptr;
    // The chapter's audio is looked up in the cache after it shows.
    bench::waitFor(300, [] { return false; });
    return view;
}

void setRate(EbookReaderController &controller, double rate)
{
    while (controller.rate() != rate)
        controller.cycleRate();
}

// Plays the chapter through at `rate`; the signed errors (paint − onset, ms) of the words heard,
// and how many words had no highlight painted or no onset heard near it.
std::optional<std::pair<QList<double>, int>> playThrough(const QJsonObject &item, const Recorder &recorder,
                                                         double rate)
{
    std::unique_ptr<EbookReaderView> view = openView(item);
    if (!view)
        return std::nullopt;
    EbookReaderController &controller = view->controller();
    PaintWatch watch(controller);
    for (EbookParagraphView *paragraph : view->paragraphViews())
        paragraph->installEventFilter(&watch);
    setRate(controller, rate);
    const qint64 from = bench::monotonicNs();
    controller.togglePlay();
    const bool ended = bench::waitFor(int(controller.durationMs() / rate) + 8000, [&] {
        return !controller.playing() && watch.firstPaint.contains({cueCount - 1, wordsPerCue - 1});
    });
    // The recorder's last reads in.
    bench::waitFor(200, [] { return false; });
    const qint64 to = bench::monotonicNs();
    if (!ended)
        std::fprintf(stderr, "bench: the chapter did not play to its end at %.1f\n", rate);
    const QList<qint64> heard = recorder.onsetsBetween(from, to);
    QList<double> errors;
    int missed = 0;
    for (int c = 0; c < cueCount; ++c) {
        for (int w = 0; w < wordsPerCue; ++w) {
            const auto painted = watch.firstPaint.constFind({c, w});
            if (painted == watch.firstPaint.cend()) {
                ++missed;
                continue;
            }
            // The onset nearest the paint; words are at least 250 ms apart at 2.0×.
            qint64 best = -1;
            for (const qint64 at : heard)
                if (best < 0 || std::llabs(at - *painted) < std::llabs(best - *painted))
                    best = at;
            if (best < 0 || std::llabs(best - *painted) > 120000000) {
                ++missed;
                continue;
            }
            errors << double(*painted - best) / 1e6;
        }
    }
    if (heard.size() != cueCount * wordsPerCue)
        std::fprintf(stderr, "bench: heard %lld onsets at %.1f, not %d\n", qlonglong(heard.size()), rate,
                     cueCount * wordsPerCue);
    return std::pair{errors, missed};
}

// Taps a sentence's translation through the window's hit-testing; the delay (ms) from the tap to
// the first sound heard after it, or nothing when none was heard or the narration went elsewhere.
std::optional<double> tapToSound(EbookReaderView &view, const Recorder &recorder, int cue)
{
    EbookParagraphView *paragraph = view.paragraphViews().at(cue / 2);
    const QPoint at = paragraph->mapTo(view.window(), paragraph->chineseRect(cue).center().toPoint());
    const qint64 tapped = bench::monotonicNs();
    QTest::mouseClick(view.window()->windowHandle(), Qt::LeftButton, {}, at);
    bench::waitFor(1500, [] { return false; });
    const QList<qint64> heard = recorder.onsetsBetween(tapped, bench::monotonicNs());
    if (heard.isEmpty() || view.controller().cursorValue().cue != cue) {
        std::fprintf(stderr, "bench: a tap on sentence %d: %s\n", cue,
                     heard.isEmpty() ? "nothing heard" : "the narration is elsewhere");
        return std::nullopt;
    }
    return double(heard.first() - tapped) / 1e6;
}

// Seek to sound in the cached chapter: taps while paused after listening a while, and taps in a
// chapter just opened, before anything played. The delays of the taps heard, and how many were not.
struct SeekDelays
{
    QList<double> paused;
    int pausedSilent = 0;
    QList<double> fresh;
    int freshSilent = 0;
};

std::optional<SeekDelays> seekToSound(const QJsonObject &item, const Recorder &recorder, int taps)
{
    SeekDelays out;
    {
        std::unique_ptr<EbookReaderView> view = openView(item);
        if (!view)
            return std::nullopt;
        EbookReaderController &controller = view->controller();
        for (int i = 0; i < taps; ++i) {
            // Listened a while, then paused.
            if (!controller.playing())
                controller.togglePlay();
            const qint64 from = controller.positionMs();
            if (!bench::waitFor(
                    5000, [&] { return controller.playing() && controller.positionMs() > from + 1000; })) {
                std::fprintf(stderr, "bench: the cached chapter did not play\n");
                return std::nullopt;
            }
            controller.togglePlay();
            bench::waitFor(5000, [&] { return !controller.playing(); });
            // Let the last sound fade out of the recording.
            bench::waitFor(700, [] { return false; });
            if (const std::optional<double> delay = tapToSound(*view, recorder, (i * 3 + 1) % cueCount))
                out.paused << *delay;
            else
                ++out.pausedSilent;
        }
    }
    for (int i = 0; i < taps; ++i) {
        std::unique_ptr<EbookReaderView> view = openView(item);
        if (!view)
            return std::nullopt;
        if (const std::optional<double> delay = tapToSound(*view, recorder, (i * 3 + 2) % cueCount))
            out.fresh << *delay;
        else
            ++out.freshSilent;
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::runInsideSoundSession(argc, argv);
    QApplication application(argc, argv);
    if (!bench::soundSessionStarted())
        return 1;
    const int taps = bench::intOption(QCoreApplication::arguments(), QStringLiteral("taps"), 16);

    QTemporaryDir dir;
    const std::optional<Narration> narration = makeNarration(dir);
    if (!narration) {
        std::fprintf(stderr, "bench: espeak-ng, lame and gst-launch-1.0 are needed to make the narration\n");
        return 1;
    }
    QFile mp3File(narration->mp3);
    mp3File.open(QIODevice::ReadOnly);
    const QByteArray mp3 = mp3File.readAll();

    // Fakes for everything but the sound.
    installFakePlatform();
    platform().registerAudio(std::make_unique<QtAudioPlayerFactory>());
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    api().setServerUrl(server.baseUrl());
    Reply audio;
    audio.body = mp3;
    audio.contentType = QStringLiteral("audio/mpeg");
    server.on(QStringLiteral("GET"), QStringLiteral("/media/words.mp3"), audio);
    const QString address = server.baseUrl() + QStringLiteral("/media/words.mp3");
    const QJsonObject item = chapter(*narration, address, narration->wordMs.last() + 1500);

    Recorder recorder;
    if (!recorder.start() ||
        !bench::waitFor(3000, [&] { return recorder.sampleCount() > recordRate / 10; })) {
        std::fprintf(stderr, "bench: parec could not record the sink's monitor\n");
        return 1;
    }

    bool met = true;
    for (const double rate : {1.0, 2.0}) {
        const auto result = playThrough(item, recorder, rate);
        if (!result || result->first.isEmpty()) {
            std::fprintf(stderr, "bench: the chapter did not play at %.1f\n", rate);
            return 1;
        }
        QList<double> absolute;
        for (const double error : result->first)
            absolute << std::abs(error);
        const QString at = QStringLiteral("highlight − audible onset at %1x").arg(rate, 0, 'f', 1);
        bench::report("highlight_sync", at + QStringLiteral(", median (signed)"),
                      bench::median(result->first), "ms", 1);
        met &= bench::report("highlight_sync", at + QStringLiteral(", p95 |error|"),
                             bench::percentile(absolute, 0.95), "ms", 1, syncGoalMs);
        bench::report("highlight_sync", at + QStringLiteral(", max |error|"),
                      *std::max_element(absolute.begin(), absolute.end()), "ms", 1);
        met &=
            bench::report("highlight_sync", at + QStringLiteral(", words skipped"), result->second, "", 0, 0);
    }

    // The chapter is cached by now (the first open downloaded it); make sure of it.
    const QString cached = trackAudioCache().cacheFile(address);
    if (!QFile::exists(cached)) {
        QDir().mkpath(QFileInfo(cached).path());
        QFile::copy(narration->mp3, cached);
    }
    const std::optional<SeekDelays> delays = seekToSound(item, recorder, taps);
    if (!delays) {
        std::fprintf(stderr, "bench: seek to sound could not be measured\n");
        return 1;
    }
    const auto reportTaps = [&](const QString &where, const QList<double> &heard, int silent) {
        met &= bench::report("highlight_sync", QStringLiteral("taps %1 not heard within 1.5 s").arg(where),
                             silent, "", 0, 0);
        if (heard.isEmpty())
            return;
        bench::report("highlight_sync",
                      QStringLiteral("tap a sentence %1 → first word audible, median").arg(where),
                      bench::median(heard), "ms", 1);
        met &= bench::report("highlight_sync",
                             QStringLiteral("tap a sentence %1 → first word audible, p95").arg(where),
                             bench::percentile(heard, 0.95), "ms", 1, seekGoalMs);
    };
    reportTaps(QStringLiteral("while paused"), delays->paused, delays->pausedSilent);
    reportTaps(QStringLiteral("in a chapter just opened"), delays->fresh, delays->freshSilent);
    recorder.stop();
    return met ? 0 : 1;
}
