// Narration over a slow link, as a listener hears it: both readers (the picture book, which plays
// as it opens, and the ebook, whose play is pressed as soon as its chapter shows) play a chapter
// whose media comes over a paced link (tests/support/loopback_server.h, Reply::throttled), on the
// real player into a null sink whose monitor is recorded. The narration is nine sentences of 2 s,
// each a steady tone of a pitch of its own after 250 ms of silence, at 64 kb/s (about 20 s): each
// 20 ms of the recording tells which sentence sounds, and how long each sentence was heard tells
// whether a part of it was heard twice or not at all.
// Cases, each in both readers:
// - fast: the link carries 1.5× the narration's byte rate. Open (play) → first sound, whether every
//   sentence was heard once and in order, the longest silence the content does not have, and the
//   requests of the file (one transfer plays it and keeps it).
// - slow: 0.6× the byte rate, so the player waits now and then. First sound, every sentence once
//   and in order, the requests of the file.
// - stall: 4× the byte rate, stopping for 8 s once 40 % of the file has gone, which the player
//   reaches before the bytes come back. First sound; when sound came back after the bytes flowed
//   again; whether it came back in the sentence where it stopped, with nothing of it heard twice
//   or lost.
// - stop: 1.5×, stopping for good at 40 %. The last byte to the reader's failure (the picture
//   book's audioFailed(), the ebook's error()), and the longest stretch the reader showed playing
//   (not waiting) while nothing was heard.
// The first sound is timed less the narration's own silence before its first sentence. Clocks:
// the recording, the reader's states and the link's bytes are all placed on CLOCK_MONOTONIC
// (bench/support/recording.h says how the recording is).
// Runs itself inside tests/support/with_pulse.sh (a private sound server) when started outside one.
// Options: --busy N (N processes spinning on the processor beside it), --only a,b (cases: fast,
// slow, stall, stop), --readers a,b (book, ebook), --trace (each run's sentences and silences as
// heard, on stderr).
#include "support/bench.h"
#include "support/recording.h"
#include "support/sign_in.h"

#include "pages/reader/ebook_reader_view.h"
#include "pages/reader/reader_logic.h"
#include "platform/platform.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/real_audio.h"

#include <media_link.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using bench::recordRate;
using namespace std::chrono_literals;

constexpr int sentenceCount = 9;
constexpr std::array<int, sentenceCount> sentenceHz{400, 550, 700, 850, 1000, 1200, 1450, 1750, 2100};
constexpr int gapMs = 250;
constexpr int toneMs = 2000;
constexpr int tailMs = 500;
constexpr int narrationRate = 22050;
constexpr int kbps = 64;

// The goals.
constexpr double fastFirstSoundMs = 1500;
constexpr double extraSilenceMs = 1500;
constexpr double slowFirstSoundMs = 5000;
constexpr double stallFirstSoundMs = 1500;
constexpr double stallBackMs = 2000;
constexpr double failureAfterLastByteMs = 25000;
constexpr double silentPlayingGoalMs = 1500;
// More or less of a sentence than the narration holds, by this much, is a part heard twice or
// lost: the recording is told in 20 ms windows, and a sentence's edges fall within one.
constexpr qint64 sentenceToleranceMs = 100;

bool tracing = false;

// The recording (or the narration) told in 20 ms windows: silence or one sentence's pitch.
constexpr int windowsPerSecond = 50;
// A stretch of one sentence shorter than this is an edge or a click, not a sentence heard.
constexpr int shortestRun = 3;

struct Segment
{
    int sentence = -1; // -1: silence
    qint64 fromNs = 0;
    qint64 toNs = 0;
    qint64 ms() const { return (toNs - fromNs) / 1000000; }
};

// What was heard over a stretch: its silences and sentences in order, and how long each sentence
// sounded.
struct Hearing
{
    QList<Segment> segments;
    std::array<qint64, sentenceCount> heardMs{};
    std::optional<qint64> firstSoundNs;
    // Sentences in the order heard, a sentence that sounds again after a silence once.
    QList<int> order() const
    {
        QList<int> out;
        for (const Segment &segment : segments)
            if (segment.sentence >= 0 && (out.isEmpty() || out.last() != segment.sentence))
                out << segment.sentence;
        return out;
    }
};

int sentenceSounding(const qint16 *samples, qsizetype count, int rate)
{
    int best = 0;
    double bestPower = -1;
    for (int c = 0; c < sentenceCount; ++c)
        if (const double power = realaudio::tonePower(samples, count, sentenceHz[std::size_t(c)], rate);
            power > bestPower) {
            best = c;
            bestPower = power;
        }
    return best;
}

// Tells the samples (mono, `rate`, the first at `firstNs`) in 20 ms windows.
Hearing hear(const std::vector<qint16> &samples, int rate, qint64 firstNs)
{
    constexpr int threshold = 1500;
    const qsizetype window = rate / windowsPerSecond;
    const auto at = [&](qsizetype index) { return firstNs + qint64(index) * 1000000000LL / rate; };
    Hearing out;
    for (qsizetype i = 0; i < qsizetype(samples.size()); ++i)
        if (std::abs(int(samples[std::size_t(i)])) >= threshold) {
            out.firstSoundNs = at(i);
            break;
        }
    QList<int> classes;
    for (qsizetype from = 0; from + window <= qsizetype(samples.size()); from += window) {
        const qint16 *data = samples.data() + from;
        const bool loud = std::any_of(data, data + window,
                                      [](qint16 sample) { return std::abs(int(sample)) >= threshold; });
        classes << (loud ? sentenceSounding(data, window, rate) : -1);
    }
    // Runs of one class; a short run of a sentence is an edge, heard as silence.
    QList<std::pair<int, qsizetype>> runs; // class, windows
    for (const int c : classes) {
        if (!runs.isEmpty() && runs.last().first == c)
            ++runs.last().second;
        else
            runs.append({c, 1});
    }
    qsizetype index = 0;
    for (auto [c, length] : runs) {
        if (c >= 0 && length < shortestRun)
            c = -1;
        const qint64 from = at(index * window);
        index += length;
        if (!out.segments.isEmpty() && out.segments.last().sentence == c)
            out.segments.last().toNs = at(index * window);
        else
            out.segments.append({c, from, at(index * window)});
        if (c >= 0)
            out.heardMs[std::size_t(c)] += length * 1000 / windowsPerSecond;
    }
    return out;
}

struct Narration
{
    QByteArray mp3;
    qint64 durationMs = 0;
    double bytesPerSecond = 0;
    // The narration as GStreamer decodes it, told as the recording is.
    Hearing content;
    qint64 leadMs = 0; // its silence before the first sentence
    // The silence after each sentence, before the next.
    std::array<qint64, sentenceCount> gapAfterMs{};
};

std::optional<Narration> makeNarration(const QTemporaryDir &dir)
{
    QByteArray pcm;
    for (const int hz : sentenceHz) {
        pcm += QByteArray(narrationRate * gapMs / 1000 * 2, '\0');
        const int count = narrationRate * toneMs / 1000;
        for (int i = 0; i < count; ++i) {
            const double fade = std::min({1.0, i / 220.0, (count - i) / 220.0});
            const auto sample =
                quint16(qint16(std::lround(12000 * fade * std::sin(2 * M_PI * hz * i / narrationRate))));
            pcm.append(char(sample & 0xff)).append(char(sample >> 8));
        }
    }
    pcm += QByteArray(narrationRate * tailMs / 1000 * 2, '\0');
    const QString raw = dir.filePath(QStringLiteral("tones.pcm"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly) || file.write(pcm) != pcm.size())
        return std::nullopt;
    file.close();
    // A narration's bitrate: the stream source waits for about a second of it ahead.
    const QString mp3 = dir.filePath(QStringLiteral("tones.mp3"));
    const std::optional<std::vector<qint16>> samples =
        bench::encodeAndDecode(dir.path(),
                               {"-m", "m", "-b", QString::number(kbps), "--cbr", "-r", "-s", "22.05",
                                "--bitwidth", "16", "--signed", "--little-endian", raw},
                               mp3, narrationRate);
    QFile encoded(mp3);
    if (!samples || !encoded.open(QIODevice::ReadOnly))
        return std::nullopt;
    Narration out;
    out.mp3 = encoded.readAll();
    out.durationMs = qint64(samples->size()) * 1000 / narrationRate;
    out.bytesPerSecond =
        medialink::mp3BytesPerSecond(std::string_view(out.mp3.constData(), std::size_t(out.mp3.size())));
    out.content = hear(*samples, narrationRate, 0);
    const QList<int> order = out.content.order();
    if (order.size() != sentenceCount || !std::is_sorted(order.begin(), order.end()) ||
        !out.content.firstSoundNs || out.bytesPerSecond <= 0) {
        std::fprintf(stderr, "bench: the narration made is not told apart as nine sentences\n");
        return std::nullopt;
    }
    out.leadMs = *out.content.firstSoundNs / 1000000;
    const QList<Segment> &segments = out.content.segments;
    for (qsizetype i = 1; i + 1 < segments.size(); ++i)
        if (segments[i].sentence < 0 && segments[i - 1].sentence >= 0)
            out.gapAfterMs[std::size_t(segments[i - 1].sentence)] = segments[i].ms();
    return out;
}

// The bytes the link has sent over time, sampled every 2 ms on a thread of its own.
class ByteWatch
{
public:
    explicit ByteWatch(std::shared_ptr<medialink::MediaLink> link)
        : m_link(std::move(link)), m_thread([this] { watch(); })
    {}
    ~ByteWatch()
    {
        m_stop = true;
        m_thread.join();
    }

    // When bytes last went out.
    std::optional<qint64> lastByteNs() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes.isEmpty() ? std::nullopt : std::optional(m_changes.last().first);
    }
    // The longest wait between bytes: when the last before it went, and when the first after.
    std::optional<std::pair<qint64, qint64>> longestPause() const
    {
        std::lock_guard lock(m_mutex);
        std::optional<std::pair<qint64, qint64>> out;
        for (qsizetype i = 1; i < m_changes.size(); ++i)
            if (!out || m_changes[i].first - m_changes[i - 1].first > out->second - out->first)
                out = std::pair{m_changes[i - 1].first, m_changes[i].first};
        return out;
    }

private:
    void watch()
    {
        std::size_t last = 0;
        while (!m_stop) {
            const std::size_t sent = m_link->bytesSent();
            if (sent != last) {
                last = sent;
                std::lock_guard lock(m_mutex);
                m_changes.append({bench::monotonicNs(), qint64(sent)});
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    std::shared_ptr<medialink::MediaLink> m_link;
    mutable std::mutex m_mutex;
    QList<std::pair<qint64, qint64>> m_changes;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One reader as the benchmark drives it: the picture book's controller, or the ebook's view.
class Reader
{
public:
    virtual ~Reader() = default;
    // Shows playing, not waiting for the network.
    virtual bool showsPlaying() const = 0;
    // Shows its failure.
    virtual bool failed() const = 0;
    virtual AudioPlayer &player() const = 0;
};

class PictureBook : public Reader
{
public:
    PictureBook(LoopbackServer &server, qint64 id, const QString &address, const Narration &narration)
    {
        QJsonArray cues;
        qint64 start = 0;
        for (int c = 0; c < sentenceCount; ++c) {
            const qint64 end = c + 1 < sentenceCount ? (c + 1) * (gapMs + toneMs) : narration.durationMs;
            cues.append(QJsonObject{{"id", id * 100 + c},
                                    {"start_ms", start},
                                    {"end_ms", end},
                                    {"source_text", QStringLiteral("Sentence %1.").arg(c + 1)},
                                    {"translated_text", QStringLiteral("第 %1 句。").arg(c + 1)}});
            start = end;
        }
        const QJsonObject track{{"id", id},
                                {"title", "Tones"},
                                {"duration_ms", narration.durationMs},
                                {"media", QJsonObject{{"url", address}}},
                                {"subtitles", QJsonArray{QJsonObject{{"is_default", true}, {"cues", cues}}}}};
        const QJsonObject item{{"id", id}, {"title", "Tones"}, {"media_tracks", QJsonArray{track}}};
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items/%1").arg(id),
                  Reply::data(QJsonDocument(item).toJson(QJsonDocument::Compact)));
        ReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        m_controller = std::make_unique<ReaderController>(
            id, std::nullopt, [] {}, [](bool) {}, options);
        // It plays as it opens.
        m_controller->start();
    }
    bool showsPlaying() const override
    {
        return m_controller->playing() && !m_controller->audioLoading() && !m_controller->audioFailed();
    }
    bool failed() const override { return m_controller->audioFailed(); }
    AudioPlayer &player() const override { return m_controller->player(); }

private:
    std::unique_ptr<ReaderController> m_controller;
};

class Ebook : public Reader
{
public:
    Ebook(qint64 id, const QString &address, const Narration &narration)
    {
        QJsonArray cues;
        for (int c = 0; c < sentenceCount; ++c) {
            const qint64 start = qint64(c) * (gapMs + toneMs);
            const qint64 end = c + 1 < sentenceCount ? start + gapMs + toneMs : narration.durationMs;
            cues.append(QJsonObject{
                {"index", c},
                {"paragraph", c / 3},
                {"start_ms", start},
                {"end_ms", end},
                {"source_text", QStringLiteral("Sentence %1.").arg(c + 1)},
                {"translated_text", QStringLiteral("第 %1 句。").arg(c + 1)},
                {"words", QJsonArray{QJsonObject{{"text", "Sentence"}, {"start_ms", start + gapMs}}}}});
        }
        const QJsonObject item{
            {"id", id},
            {"parent_item_id", id + 1},
            {"title", "Tones"},
            {"media_tracks",
             QJsonArray{QJsonObject{{"id", id},
                                    {"duration_ms", narration.durationMs},
                                    {"media", QJsonObject{{"url", address}}},
                                    {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
        EbookReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        m_view = std::make_unique<EbookReaderView>(
            item, [] {}, nullptr, options);
        m_view->resize(1360, 860);
        m_view->show();
    }
    // Presses play once the chapter shows; whether it showed.
    bool playWhenShown()
    {
        EbookReaderController &controller = m_view->controller();
        if (!bench::waitFor(10000,
                            [&] { return !controller.loading() && !controller.paragraphs().isEmpty(); })) {
            std::fprintf(stderr, "bench: the ebook's chapter did not open: %s\n",
                         qPrintable(controller.error().value_or(QStringLiteral("no error"))));
            return false;
        }
        controller.togglePlay();
        return true;
    }
    bool showsPlaying() const override
    {
        const EbookReaderController &controller = m_view->controller();
        return controller.playing() && !controller.audioWaiting() && !controller.error();
    }
    bool failed() const override { return m_view->controller().error().has_value(); }
    AudioPlayer &player() const override { return m_view->controller().player(); }

private:
    std::unique_ptr<EbookReaderView> m_view;
};

// The link a case gives the narration.
struct Case
{
    QString name;
    QString title;
    medialink::Shape shape;
};

// What one reader did in one case.
struct Run
{
    qint64 startNs = 0; // the open (picture book) or the press of play (ebook)
    qint64 endNs = 0;
    std::optional<qint64> completedNs;
    std::optional<qint64> failedNs;
    int requests = 0;
    int transfers = 0;
    std::optional<qint64> lastByteNs;
    std::optional<std::pair<qint64, qint64>> longestPause;
    // When the reader began and stopped showing playing (not waiting).
    QList<std::pair<qint64, bool>> shown;
    Hearing heard;
};

void pause(int ms)
{
    bench::waitFor(ms, [] { return false; });
}

std::optional<Run> play(LoopbackServer &server, const Narration &narration, const bench::Recorder &recorder,
                        const Case &which, bool ebook, qint64 id)
{
    const QString path = QStringLiteral("/media/%1-%2.mp3").arg(which.name).arg(id);
    const QString address = server.baseUrl() + path;
    auto link = std::make_shared<medialink::MediaLink>(which.shape, std::size_t(narration.mp3.size()),
                                                       narration.bytesPerSecond);
    const QByteArray mp3 = narration.mp3;
    server.on(QStringLiteral("GET"), path, [mp3, link](const RecordedRequest &request) {
        return Reply::throttled(mp3, QStringLiteral("audio/mpeg"), request, link);
    });
    Run run;
    std::unique_ptr<Reader> reader;
    {
        const ByteWatch bytes(link);
        if (ebook) {
            auto view = std::make_unique<Ebook>(id, address, narration);
            if (!view->playWhenShown())
                return std::nullopt;
            run.startNs = bench::monotonicNs();
            reader = std::move(view);
        } else {
            run.startNs = bench::monotonicNs();
            reader = std::make_unique<PictureBook>(server, id, address, narration);
        }
        // The reader makes its player as it starts.
        QObject::connect(&reader->player(), &AudioPlayer::completed, [&run] {
            if (!run.completedNs)
                run.completedNs = bench::monotonicNs();
        });
        QTimer states;
        states.setInterval(10);
        QObject::connect(&states, &QTimer::timeout, [&] {
            const bool showing = reader->showsPlaying();
            if (run.shown.isEmpty() || run.shown.last().second != showing)
                run.shown.append({bench::monotonicNs(), showing});
            if (!run.failedNs && reader->failed())
                run.failedNs = bench::monotonicNs();
        });
        states.start();
        const double linkRate = which.shape.rate.multiple;
        const int limitMs = int(double(narration.durationMs) / std::min(1.0, linkRate)) + 40000;
        bench::waitFor(limitMs, [&] { return run.completedNs || run.failedNs; });
        run.endNs = bench::monotonicNs();
        states.stop();
        reader.reset();
        run.lastByteNs = bytes.lastByteNs();
        run.longestPause = bytes.longestPause();
    }
    run.requests = int(server.requestsTo(QStringLiteral("GET"), path).size());
    run.transfers = link->transfers();
    // The recorder's last reads in, and a silence before the next run.
    pause(700);
    const qint64 until = run.completedNs ? *run.completedNs + 300000000LL : run.endNs;
    qint64 firstNs = 0;
    const std::vector<qint16> samples = recorder.samplesBetween(run.startNs, until, &firstNs);
    run.heard = hear(samples, recordRate, firstNs);
    if (tracing) {
        QStringList parts;
        for (const Segment &segment : run.heard.segments)
            parts << QStringLiteral("%1 %2 ms")
                         .arg(segment.sentence < 0 ? QStringLiteral("silence")
                                                   : QString::number(segment.sentence))
                         .arg(segment.ms());
        std::fprintf(stderr, "trace: %s, %s: %s\n", qPrintable(which.name), ebook ? "ebook" : "picture book",
                     qPrintable(parts.join(QStringLiteral(", "))));
    }
    return run;
}

// The sentences not heard exactly once and in order: out of their place, sounding again after a
// later one, or heard more or less than the narration holds them.
int sentencesAmiss(const Narration &narration, const Hearing &heard, QStringList *why)
{
    int amiss = 0;
    const QList<int> order = heard.order();
    for (int c = 0; c < sentenceCount; ++c) {
        const qint64 off = heard.heardMs[std::size_t(c)] - narration.content.heardMs[std::size_t(c)];
        const bool inPlace = order.count(c) == 1 && order.indexOf(c) == c;
        if (inPlace && std::abs(off) <= sentenceToleranceMs)
            continue;
        ++amiss;
        *why << QStringLiteral("sentence %1: %2 ms %3%4")
                    .arg(c)
                    .arg(std::abs(off))
                    .arg(off > 0 ? QStringLiteral("more") : QStringLiteral("less"))
                    .arg(inPlace ? QString() : QStringLiteral(", out of place"));
    }
    return amiss;
}

// The silences heard that the narration does not hold (a silence between two sentences less the
// narration's own between them), from the first sound to the last: their index in the segments,
// and how much longer than the narration's they were.
QList<std::pair<qsizetype, qint64>> extraSilences(const Narration &narration, const Hearing &heard)
{
    QList<std::pair<qsizetype, qint64>> out;
    const QList<Segment> &segments = heard.segments;
    for (qsizetype i = 1; i + 1 < segments.size(); ++i) {
        const Segment &silence = segments[i];
        if (silence.sentence >= 0)
            continue;
        const int before = segments[i - 1].sentence;
        const int after = segments[i + 1].sentence;
        const qint64 own = after == before + 1 ? narration.gapAfterMs[std::size_t(before)] : 0;
        out.append({i, std::max<qint64>(0, silence.ms() - own)});
    }
    return out;
}

// The longest time the reader showed playing while nothing was heard.
qint64 playingInSilenceMs(const Run &run)
{
    qint64 longest = 0;
    for (const Segment &silence : run.heard.segments) {
        if (silence.sentence >= 0)
            continue;
        // Whether it showed playing at a moment: its last change before then.
        for (qsizetype i = 0; i < run.shown.size(); ++i) {
            if (!run.shown[i].second)
                continue;
            const qint64 from = std::max(run.shown[i].first, silence.fromNs);
            const qint64 to =
                std::min(i + 1 < run.shown.size() ? run.shown[i + 1].first : run.endNs, silence.toNs);
            longest = std::max(longest, (to - from) / 1000000);
        }
    }
    return longest;
}

double firstSoundMs(const Narration &narration, const Run &run)
{
    if (!run.heard.firstSoundNs)
        return double(run.endNs - run.startNs) / 1e6;
    return double(*run.heard.firstSoundNs - run.startNs) / 1e6 - double(narration.leadMs);
}

bool reportRun(const Narration &narration, const Case &which, bool ebook, const Run &run)
{
    const QString at =
        QStringLiteral("%1 %2: ").arg(ebook ? QStringLiteral("ebook") : QStringLiteral("book"), which.title);
    const QString started =
        ebook ? QStringLiteral("play → first sound") : QStringLiteral("open → first sound");
    const auto report = [&](const QString &what, double value, const QString &unit,
                            std::optional<double> goal = std::nullopt) {
        return bench::report("slow_link", at + what, value, unit, 0, goal);
    };
    bool met = true;
    QStringList why;
    const int amiss = sentencesAmiss(narration, run.heard, &why);
    const auto tellAmiss = [&] {
        if (!why.isEmpty())
            std::fprintf(stderr, "bench: %s%s\n", qPrintable(at), qPrintable(why.join(QStringLiteral("; "))));
    };
    if (which.name == QLatin1String("stop")) {
        const double failure =
            run.failedNs && run.lastByteNs ? double(*run.failedNs - *run.lastByteNs) / 1e6 : 1e9;
        if (!run.failedNs)
            std::fprintf(stderr, "bench: %sthe reader never showed the failure\n", qPrintable(at));
        met &= report(QStringLiteral("last byte → failure shown"), failure, "ms", failureAfterLastByteMs);
        met &= report(QStringLiteral("shown playing in silence, longest"), double(playingInSilenceMs(run)),
                      "ms", silentPlayingGoalMs);
        report(QStringLiteral("requests of the file"), run.requests, "");
        return met;
    }
    if (!run.completedNs) {
        std::fprintf(stderr, "bench: %sthe narration did not play to its end%s\n", qPrintable(at),
                     run.failedNs ? " (the reader failed)" : "");
        met = false;
    }
    if (which.name == QLatin1String("fast")) {
        met &= report(started, firstSoundMs(narration, run), "ms", fastFirstSoundMs);
        met &= report(QStringLiteral("sentences not heard once in order"), amiss, QStringLiteral("of 9"), 0);
        tellAmiss();
        qint64 longest = 0;
        for (const auto &[index, extra] : extraSilences(narration, run.heard))
            longest = std::max(longest, extra);
        met &= report(QStringLiteral("longest silence not in the content"), double(longest), "ms",
                      extraSilenceMs);
        met &= report(QStringLiteral("requests of the file"), run.requests, "", 1);
    } else if (which.name == QLatin1String("slow")) {
        met &= report(started, firstSoundMs(narration, run), "ms", slowFirstSoundMs);
        met &= report(QStringLiteral("sentences not heard once in order"), amiss, QStringLiteral("of 9"), 0);
        tellAmiss();
        met &= report(QStringLiteral("requests of the file"), run.requests, "", 2);
        report(QStringLiteral("shown playing in silence, longest"), double(playingInSilenceMs(run)), "ms");
    } else if (which.name == QLatin1String("stall")) {
        met &= report(started, firstSoundMs(narration, run), "ms", stallFirstSoundMs);
        // The stall's silence: the longest not in the narration that ends after the bytes stopped.
        const QList<Segment> &segments = run.heard.segments;
        std::optional<std::pair<qsizetype, qint64>> stop;
        if (run.longestPause)
            for (const auto &silence : extraSilences(narration, run.heard))
                if (segments[silence.first].toNs > run.longestPause->first &&
                    (!stop || silence.second > stop->second))
                    stop = silence;
        if (!run.longestPause) {
            std::fprintf(stderr, "bench: %sthe link's stall was not seen\n", qPrintable(at));
            met = false;
        } else if (!stop || stop->second < 100) {
            // Never silent: heard on at once.
            std::fprintf(stderr, "bench: %sthe sound never stopped for the stall\n", qPrintable(at));
            report(QStringLiteral("bytes again → heard again"), 0, "ms", stallBackMs);
        } else {
            const qsizetype index = stop->first;
            const Segment &silence = segments[index];
            std::fprintf(
                stderr,
                "bench: %sbytes stopped at +%.0f ms and flowed again at +%.0f ms; silent from +%.0f to "
                "+%.0f ms\n",
                qPrintable(at), double(run.longestPause->first - run.startNs) / 1e6,
                double(run.longestPause->second - run.startNs) / 1e6,
                double(silence.fromNs - run.startNs) / 1e6, double(silence.toNs - run.startNs) / 1e6);
            met &= report(QStringLiteral("bytes again → heard again"),
                          double(silence.toNs - run.longestPause->second) / 1e6, "ms", stallBackMs);
            // Back in the sentence it stopped in, with nothing of it twice or lost.
            const int before = segments[index - 1].sentence;
            const int after = segments[index + 1].sentence;
            qint64 off = 0;
            for (const int c : {before, after})
                if (c >= 0)
                    off = std::max(off, std::abs(run.heard.heardMs[std::size_t(c)] -
                                                 narration.content.heardMs[std::size_t(c)]));
            const bool resumed = before >= 0 && (after == before || after == before + 1);
            std::fprintf(stderr, "bench: %sstopped in sentence %d, heard again in sentence %d\n",
                         qPrintable(at), before, after);
            met &= report(QStringLiteral("heard again elsewhere than stopped"), resumed ? 0 : 1, "", 0);
            met &= report(QStringLiteral("heard twice or lost at the stall"), double(off), "ms",
                          double(sentenceToleranceMs));
        }
        met &= report(QStringLiteral("sentences not heard once in order"), amiss, QStringLiteral("of 9"), 0);
        tellAmiss();
        report(QStringLiteral("requests of the file"), run.requests, "");
    }
    return met;
}

QStringList listOption(const QStringList &arguments, const QString &name, const QStringList &fallback)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--") + name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).split(QLatin1Char(',')) : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::runInsideSoundSession(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bench::BusyLoops busy(arguments.contains(QStringLiteral("--busy"))
                                    ? bench::intOption(arguments, QStringLiteral("busy"), 6)
                                    : 0);
    QApplication application(argc, argv);
    if (!bench::soundSessionStarted())
        return 1;
    tracing = arguments.contains(QStringLiteral("--trace"));
    const QStringList cases =
        listOption(arguments, QStringLiteral("only"), {"fast", "slow", "stall", "stop"});
    const QStringList readers = listOption(arguments, QStringLiteral("readers"), {"book", "ebook"});

    QTemporaryDir dir;
    const std::optional<Narration> narration = makeNarration(dir);
    if (!narration) {
        std::fprintf(stderr, "bench: lame and gst-launch-1.0 are needed to make the narration\n");
        return 1;
    }
    QString error;
    const realaudio::FactoryMaker createFactory = realaudio::loadPlayerFactory(&error);
    if (!createFactory) {
        std::fprintf(stderr, "bench: the sound library did not load: %s\n", qPrintable(error));
        return 1;
    }

    // Fakes for everything but the sound.
    installFakePlatform();
    platform().registerAudio(std::unique_ptr<AudioPlayerFactory>(createFactory()));
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    if (!bench::signIn(server, 5000, QJsonObject{{"id", 7}, {"nickname", "bench"}}))
        return 1;
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/study/listen"), Reply::data("null"));

    bench::Recorder recorder;
    if (!recorder.start() ||
        !bench::waitFor(3000, [&] { return recorder.sampleCount() > recordRate / 10; })) {
        std::fprintf(stderr, "bench: parec could not record the sink's monitor\n");
        return 1;
    }
    std::printf(
        "slow_link: narration of %.1f s at %.0f bytes/s; links as multiples of that: 1.5×, 0.6×, 4× stopping "
        "8 s at 40 %% of the file (4×+stall), 1.5× stopping for good at 40 %% (1.5×+stop); %d busy loop%s "
        "beside it; load average %s\n",
        double(narration->durationMs) / 1000, narration->bytesPerSecond, busy.count(),
        busy.count() == 1 ? "" : "s", qPrintable(bench::loadAverage()));
    std::fflush(stdout);

    const auto shape = [](double multiple, double stallAt = -1, std::chrono::milliseconds stallMs = 0ms) {
        medialink::Shape out;
        out.rate.multiple = multiple;
        out.stallAt = stallAt;
        out.stallMs = stallMs;
        return out;
    };
    const QList<Case> all{
        {QStringLiteral("fast"), QStringLiteral("1.5×"), shape(1.5)},
        {QStringLiteral("slow"), QStringLiteral("0.6×"), shape(0.6)},
        {QStringLiteral("stall"), QStringLiteral("4×+stall"), shape(4, 0.4, 8000ms)},
        {QStringLiteral("stop"), QStringLiteral("1.5×+stop"), shape(1.5, 0.4, -1ms)},
    };
    bool met = true;
    qint64 id = 100;
    for (const Case &which : all) {
        if (!cases.contains(which.name))
            continue;
        for (const bool ebook : {false, true}) {
            if (!readers.contains(ebook ? QStringLiteral("ebook") : QStringLiteral("book")))
                continue;
            id += 10;
            const std::optional<Run> run = play(server, *narration, recorder, which, ebook, id);
            if (!run) {
                met = false;
                continue;
            }
            if (const double behind = recorder.behindMs(); behind > 50)
                std::fprintf(stderr,
                             "bench: the recording fell %.0f ms behind the clock; its figures may not hold\n",
                             behind);
            met &= reportRun(*narration, which, ebook, *run);
        }
    }
    std::printf("load average %s\n", qPrintable(bench::loadAverage()));
    recorder.stop();
    return met ? 0 : 1;
}
