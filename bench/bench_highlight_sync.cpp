// Highlight sync, as a listener perceives it: ebook chapters of single words with pauses between
// them play on the real player into a null sink whose monitor is recorded; each word's audible
// onset in the recording is timed against the moment the reader paints that word's highlight.
// Rows are the ways a narration comes to play, each at 1.0× and 2.0×:
// - first play of a chapter that sat opened 5 s (a book opened, its first chapter played), and
//   one that sat opened a minute;
// - play right after the speed was changed at rest (at 1.0× the speed went round once);
// - the next chapter, playing on by itself when the first ends;
// - a sentence tapped once the last chapter has played to its end;
// - a chapter chosen from the contents, then played;
// - a sentence tapped in a chapter just opened, before any play.
// Each row gives the p95 and the largest |highlight − onset|, the words whose highlight was never
// painted, and for the rows started by a press, the press to the first sound (the time from the
// press to the onset of the first word heard, less that word's distance from the place started at).
// A chapter's first play streams from the server, as on a first reading; later plays of it come
// from the cache. Then seek to sound: a sentence's translation tapped (through the window's own
// hit-testing) in the cached, paused chapter, to its first word audible.
// Then tap/pause/tap cycles at 1.5× and 2.0× in a cached chapter whose every sentence is a steady
// tone of a pitch of its own, so that each 20 ms of the recording tells which sentence sounds: a
// sentence tapped, heard a random 300-700 ms, paused with the bar's button, a random 150-500 ms,
// another sentence tapped, all through the window. Counted: taps the bar shows playing whose
// sentence is not heard within a second; taps whose first sound lasting past the tap's first 20 ms
// (which the monitor may fill late with what came before a pause) is another sentence's, out of
// the first half and of all; and the tap to its sentence heard (its tone starts 30 ms of narration
// after the place tapped, as the seek rows' first word does).
//
// Clocks: the paint times and the recording both read CLOCK_MONOTONIC. The recorder (parec at a
// 5 ms latency on the sink's monitor) is read on a thread of its own and every read is stamped;
// a sample's time is the read's stamp less the samples after it, taken at the read that came
// soonest after its data (the lowest stamp − samples/rate over the run), so the pipe's and the
// monitor's delivery delays drop out and a sample is placed when the sink consumed it.
// The word times are the onsets found, by the same detector, in the narration as GStreamer
// decodes it, so the encoder's padding is part of the content, as it is in a real book.
// Runs itself inside tests/support/with_pulse.sh (a private sound server) when started outside one.
// Options: --busy N (N processes spinning on the processor beside it, as on a busy machine),
// --rounds N (every row N times), --sit N (seconds the long-opened chapter sits, default 60),
// --only a,b (only these groups: book, sit, rate, tap, seek, cycles), --taps N (seek-to-sound taps
// of each kind, default 16), --cycles N (tap/pause/tap cycles at each speed, default 100), --trace
// (each word's figures, and the pipeline's position and what the player took for heard at its
// onset; each cycle's tap). What the player takes for heard is what the sound server says is
// audible, which is after the monitor (by the null sink's latency, some 10-20 ms): the highlight
// lights that much after the onset recorded, as it would before a real device's own delay.
#include "support/bench.h"
#include "support/recording.h"
#include "support/sign_in.h"

#include "pages/reader/ebook_paragraph_view.h"
#include "pages/reader/ebook_reader_view.h"
#include "platform/platform.h"
#include "platform/gst_audio_player.h"
#include "services/api.h"
#include "services/async.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/real_audio.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

using bench::Recorder;
using bench::recordRate;

// Per row: the p95 and the largest |highlight − audible onset|, and the press to the first sound.
constexpr double syncGoalMs = 40;
constexpr double syncMaxMs = 100;
constexpr double pressGoalMs = 300;
// A tap to its first word heard: 80 ms on a quiet machine, 120 ms beside busy loops (set once the
// options are read).
double seekGoalMs = 80;
constexpr int wordsPerCue = 4;
constexpr int cueCount = 8;
// A sentence starts this long before its first word.
constexpr qint64 cueLeadMs = 30;

// Words that start on a plosive or a vowel, so that their onset is sharp.
const QStringList vocabulary{"bat", "dog", "cup", "top", "pen", "kid", "big", "gap",
                             "tap", "dot", "cab", "peg", "bud", "kit", "pot", "bag"};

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
    if (!bench::runTool(QStringLiteral("espeak-ng"), {"-m", "-v", "en-us", "-s", "135", "-w", wav, ssml}))
        return std::nullopt;
    // As the demo's narration is: 22.05 kHz mono at 32 kb/s.
    const std::optional<std::vector<qint16>> samples =
        bench::encodeAndDecode(dir.path(), {"-m", "m", "-b", "32", wav}, mp3);
    if (!samples)
        return std::nullopt;
    Narration out{mp3, {}};
    for (const qint64 at : bench::onsets(*samples, 22050))
        out.wordMs << at * 1000 / 22050;
    if (out.wordMs.size() != cueCount * wordsPerCue) {
        std::fprintf(stderr, "bench: found %lld words in the narration, not %d\n",
                     qlonglong(out.wordMs.size()), cueCount * wordsPerCue);
        return std::nullopt;
    }
    return out;
}

// The narration of the tap/pause/tap cycles: each sentence a steady tone of a pitch of its own after
// a short silence, so that the recording tells which sentence sounds; its words spread over the tone.
constexpr std::array<int, cueCount> sentenceHz{350, 500, 650, 820, 1000, 1200, 1450, 1750};
constexpr qint64 toneGapMs = 150;
constexpr qint64 toneMs = 2400;

std::optional<Narration> makeToneNarration(const QTemporaryDir &dir, qint64 *durationMs)
{
    constexpr int rate = 22050;
    QByteArray pcm;
    for (const int hz : sentenceHz) {
        pcm += QByteArray(int(rate * toneGapMs / 1000) * 2, '\0');
        const int count = int(rate * toneMs / 1000);
        for (int i = 0; i < count; ++i) {
            const double fade = std::min({1.0, i / 220.0, (count - i) / 220.0});
            const auto sample =
                quint16(qint16(std::lround(12000 * fade * std::sin(2 * M_PI * hz * i / rate))));
            pcm.append(char(sample & 0xff)).append(char(sample >> 8));
        }
    }
    pcm += QByteArray(rate, '\0');
    const QString raw = dir.filePath(QStringLiteral("tones.pcm"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly) || file.write(pcm) != pcm.size())
        return std::nullopt;
    file.close();
    const QString mp3 = dir.filePath(QStringLiteral("tones.mp3"));
    const std::optional<std::vector<qint16>> samples = bench::encodeAndDecode(
        dir.path(),
        {"-m", "m", "-b", "32", "-r", "-s", "22.05", "--bitwidth", "16", "--signed", "--little-endian", raw},
        mp3);
    if (!samples)
        return std::nullopt;
    const QList<qint64> starts = bench::onsets(*samples, rate, 100);
    if (starts.size() != cueCount) {
        std::fprintf(stderr, "bench: found %lld tones in the cycles' narration, not %d\n",
                     qlonglong(starts.size()), cueCount);
        return std::nullopt;
    }
    Narration out{mp3, {}};
    for (const qint64 at : starts)
        for (int w = 0; w < wordsPerCue; ++w)
            out.wordMs << at * 1000 / rate + w * toneMs / wordsPerCue;
    *durationMs = qint64(samples->size()) * 1000 / rate;
    return out;
}

QJsonObject chapter(const Narration &narration, const QString &address, qint64 durationMs, qint64 id = 2,
                    qint64 book = 1)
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
        const qint64 start = std::max<qint64>(0, narration.wordMs.at(c * wordsPerCue) - cueLeadMs);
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
        {"id", id},
        {"parent_item_id", book},
        {"title", "Words apart"},
        {"media_tracks", QJsonArray{QJsonObject{{"id", 9},
                                                {"duration_ms", durationMs},
                                                {"media", QJsonObject{{"url", address}}},
                                                {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
}

// Each word's highlight: the first paint of a paragraph after the cursor came to that word.
class HighlightWatch : public QObject
{
public:
    explicit HighlightWatch(EbookReaderController &controller)
    {
        connect(&controller.cursor(), &EbookCursorNotifier::changed, this,
                [this](EbookCursor, EbookCursor now) {
                    if (now.word >= 0)
                        m_pending = std::pair{now.cue, now.word};
                    else
                        m_pending.reset();
                });
        qApp->installEventFilter(this);
    }
    ~HighlightWatch() override { qApp->removeEventFilter(this); }

    // Forgets what was painted: a new stretch of narration is measured.
    void reset()
    {
        painted.clear();
        m_pending.reset();
    }

    QMap<std::pair<int, int>, qint64> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_pending && dynamic_cast<EbookParagraphView *>(watched)) {
            if (!painted.contains(*m_pending))
                painted.insert(*m_pending, bench::monotonicNs());
            m_pending.reset();
        }
        return false;
    }

private:
    std::optional<std::pair<int, int>> m_pending;
};

// The pipeline's own position over time, sampled every few milliseconds (--trace only).
class PipelineTrace : public QObject
{
public:
    explicit PipelineTrace(EbookReaderController &controller)
        : m_player(dynamic_cast<GstAudioPlayer *>(&controller.player()))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(4);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_player && m_player->pipelinePosition() >= 0) {
                samples.append({bench::monotonicNs(), m_player->pipelinePosition()});
                lags.append(m_player->position());
            }
        });
        m_timer.start();
    }
    // The pipeline's position at a moment, carried from the sample nearest before it at `rate`
    // (-1 when none).
    qint64 at(qint64 ns, double rate) const
    {
        for (qsizetype i = samples.size() - 1; i >= 0; --i)
            if (samples[i].first <= ns)
                return samples[i].second + std::llround(double(ns - samples[i].first) / 1e6 * rate);
        return -1;
    }
    // What the player took for heard at a moment (-1 when it could not tell).
    qint64 heardAt(qint64 ns) const
    {
        for (qsizetype i = samples.size() - 1; i >= 0; --i)
            if (samples[i].first <= ns)
                return lags[i];
        return -1;
    }
    QList<std::pair<qint64, qint64>> samples;
    QList<qint64> lags;

private:
    GstAudioPlayer *m_player;
    QTimer m_timer;
};

bool tracing = false;

// A stretch of narration to measure: the words from `firstCue` on, heard between two moments.
struct Stretch
{
    int firstCue = 0;
    double rate = 1.0;
    qint64 fromNs = 0;
    qint64 toNs = 0;
    // The press that started it, and the place in the chapter it started at.
    std::optional<qint64> pressNs;
    qint64 startMs = 0;
};

// What one stretch gave: the signed errors (paint − onset, ms) of the words heard, the words whose
// highlight was never painted, the words not heard, and the press to the first sound.
struct Take
{
    QList<double> errors;
    int skipped = 0;
    int unheard = 0;
    std::optional<double> toSoundMs;
};

// Pairs the words expected (their places in the chapter, ms) with the onsets heard: in order
// when as many were heard as expected, else by the schedule that fits the most onsets within
// 80 ms. -1 for a word not heard.
QList<qint64> matchOnsets(const QList<qint64> &heard, const QList<qint64> &wordMs, double rate)
{
    if (heard.size() == wordMs.size())
        return heard;
    constexpr qint64 tolerance = 80000000;
    const auto schedule = [&](qsizetype anchor, qsizetype word, bool assign, QList<qint64> *out) {
        int fits = 0;
        for (qsizetype j = 0; j < wordMs.size(); ++j) {
            const qint64 predicted = heard[anchor] + qint64(double(wordMs[j] - wordMs[word]) / rate * 1e6);
            qint64 best = -1;
            for (const qint64 at : heard)
                if (std::llabs(at - predicted) <= tolerance &&
                    (best < 0 || std::llabs(at - predicted) < std::llabs(best - predicted)))
                    best = at;
            fits += best >= 0;
            if (assign)
                out->append(best);
        }
        return fits;
    };
    int bestFits = -1;
    std::pair<qsizetype, qsizetype> bestAnchor{0, 0};
    for (qsizetype a = 0; a < std::min<qsizetype>(heard.size(), 6); ++a)
        for (qsizetype w = 0; w < std::min<qsizetype>(wordMs.size(), 6); ++w)
            if (const int fits = schedule(a, w, false, nullptr); fits > bestFits) {
                bestFits = fits;
                bestAnchor = {a, w};
            }
    QList<qint64> out;
    if (heard.isEmpty()) {
        out.fill(-1, wordMs.size());
        return out;
    }
    schedule(bestAnchor.first, bestAnchor.second, true, &out);
    return out;
}

Take measure(const QString &name, const Narration &narration, const QMap<std::pair<int, int>, qint64> &paints,
             const Recorder &recorder, const Stretch &stretch, const std::optional<PipelineTrace> &trace)
{
    Take take;
    QList<qint64> wordMs;
    for (int i = stretch.firstCue * wordsPerCue; i < cueCount * wordsPerCue; ++i)
        wordMs << narration.wordMs.at(i);
    const QList<qint64> heard = recorder.onsetsBetween(stretch.fromNs, stretch.toNs);
    if (heard.size() != wordMs.size())
        std::fprintf(stderr, "bench: %s at %.1fx: heard %lld onsets, not %lld\n", qPrintable(name),
                     stretch.rate, qlonglong(heard.size()), qlonglong(wordMs.size()));
    const QList<qint64> matched = matchOnsets(heard, wordMs, stretch.rate);
    for (qsizetype j = 0; j < wordMs.size(); ++j) {
        const int index = stretch.firstCue * wordsPerCue + int(j);
        const std::pair key{index / wordsPerCue, index % wordsPerCue};
        const auto painted = paints.constFind(key);
        const qint64 onset = matched.at(j);
        if (painted == paints.cend())
            ++take.skipped;
        if (onset < 0)
            ++take.unheard;
        if (onset >= 0 && stretch.pressNs && !take.toSoundMs)
            take.toSoundMs =
                double(onset - *stretch.pressNs) / 1e6 - double(wordMs[j] - stretch.startMs) / stretch.rate;
        if (painted == paints.cend() || onset < 0)
            continue;
        const double error = double(*painted - onset) / 1e6;
        take.errors << error;
        if (tracing) {
            const qint64 pipeline = trace ? trace->at(onset, stretch.rate) : -1;
            std::fprintf(stderr,
                         "trace: %s %.1fx word %2d  paint−onset %+7.1f ms  pipeline−word at onset %+6lld ms  "
                         "heard−word %+6lld ms\n",
                         qPrintable(name), stretch.rate, index, error,
                         pipeline < 0 ? 0LL : qlonglong(pipeline - wordMs[j]),
                         trace && trace->heardAt(onset) >= 0 ? qlonglong(trace->heardAt(onset) - wordMs[j])
                                                             : 0LL);
        }
    }
    return take;
}

// The figures of one row at one rate, over every round.
struct Row
{
    QList<double> errors;
    int skipped = 0;
    int unheard = 0;
    int takes = 0;
    int failed = 0; // stretches that did not play to their end
    QList<double> toSound;
};

// Rows by name (in the order first met) and rate.
class Table
{
public:
    // `ended`: the stretch played to its end (its last word highlighted, or the next chapter shown).
    void add(const QString &name, double rate, const Take &take, bool ended)
    {
        if (!m_order.contains(name))
            m_order << name;
        Row &row = m_rows[{name, rate}];
        ++row.takes;
        row.failed += !ended;
        row.errors += take.errors;
        row.skipped += take.skipped;
        row.unheard += take.unheard;
        if (take.toSoundMs)
            row.toSound << *take.toSoundMs;
    }

    // Prints the table; whether every row met its goals.
    bool print() const
    {
        std::printf("%-36s %5s %5s %8s %7s %7s %7s %8s %9s  %s\n", "row", "rate", "words", "median", "p95",
                    "max", "skipped", "unheard", "press→snd", "goals");
        bool all = true;
        for (const QString &name : m_order) {
            for (const double rate : {1.0, 2.0}) {
                const auto found = m_rows.find({name, rate});
                if (found == m_rows.end())
                    continue;
                const Row &row = found->second;
                QList<double> absolute;
                for (const double error : row.errors)
                    absolute << std::abs(error);
                const double p95 = bench::percentile(absolute, 0.95);
                const double max =
                    absolute.isEmpty() ? 0 : *std::max_element(absolute.begin(), absolute.end());
                const double toSound = bench::percentile(row.toSound, 0.95);
                QStringList missed;
                if (row.failed > 0 || absolute.isEmpty())
                    missed << QStringLiteral("did not end");
                if (p95 > syncGoalMs)
                    missed << QStringLiteral("p95");
                if (max > syncMaxMs)
                    missed << QStringLiteral("max");
                if (row.skipped > 0)
                    missed << QStringLiteral("skipped");
                if (!row.toSound.isEmpty() && toSound > pressGoalMs)
                    missed << QStringLiteral("press→sound");
                all &= missed.isEmpty();
                const QString sound =
                    row.toSound.isEmpty() ? QStringLiteral("—") : QString::number(toSound, 'f', 0);
                std::printf("%-36s %4.1fx %5lld %+8.1f %7.1f %7.1f %7d %8d %9s  %s\n", qPrintable(name), rate,
                            qlonglong(row.errors.size()), bench::median(row.errors), p95, max, row.skipped,
                            row.unheard, qPrintable(sound),
                            missed.isEmpty() ? "met"
                                             : qPrintable(QStringLiteral("MISSED ") + missed.join(',')));
            }
        }
        std::printf("goals per row: p95 |error| <= %.0f ms, max <= %.0f ms, none skipped, press→sound p95 <= "
                    "%.0f ms\n",
                    syncGoalMs, syncMaxMs, pressGoalMs);
        std::fflush(stdout);
        return all;
    }

private:
    QStringList m_order;
    std::map<std::pair<QString, double>, Row> m_rows;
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
        })) {
        std::fprintf(stderr, "bench: the chapter did not open: %s\n",
                     qPrintable(view->controller().error().value_or(QStringLiteral("no error"))));
        return nullptr;
    }
    // The chapter's audio is looked up in the cache after it shows.
    bench::waitFor(300, [] { return false; });
    return view;
}

void setRate(EbookReaderController &controller, double rate)
{
    while (controller.rate() != rate)
        controller.cycleRate();
}

void pause(int ms)
{
    bench::waitFor(ms, [] { return false; });
}

// Serves the chapters and their audio; each play of a row gets a book and addresses of its own,
// so that its first play streams and nothing is remembered from another.
class Library
{
public:
    Library(LoopbackServer &server, const Narration &narration, const QByteArray &mp3)
        : m_server(server), m_narration(narration)
    {
        server.fallback([mp3](const RecordedRequest &request) {
            if (request.path.startsWith(QLatin1String("/media/")))
                return Reply::ranged(mp3, QStringLiteral("audio/mpeg"), request);
            return Reply::error(404, QStringLiteral("not scripted"));
        });
    }

    // A book of `chapters` chapters, new addresses for all; its item (for a book) and chapter ids.
    std::pair<QJsonObject, QList<qint64>> book(int chapters)
    {
        const qint64 id = (++m_books) * 10;
        QJsonArray entries;
        QList<qint64> ids;
        for (int c = 1; c <= chapters; ++c) {
            const qint64 chapterId = id + c;
            ids << chapterId;
            entries.append(QJsonObject{
                {"id", chapterId}, {"number", c}, {"title", QStringLiteral("Chapter %1").arg(c)}});
            const QJsonObject item = chapterItem(chapterId, id);
            m_server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items/%1").arg(chapterId),
                        Reply::data(QJsonDocument(item).toJson(QJsonDocument::Compact)));
        }
        return {QJsonObject{{"id", id}, {"title", "Words apart"}, {"chapters", entries}}, ids};
    }

    // One chapter on its own (an item that opens itself), at a new address.
    QJsonObject chapterAlone()
    {
        const qint64 id = (++m_books) * 10;
        return chapterItem(id + 1, id);
    }

private:
    QJsonObject chapterItem(qint64 id, qint64 book) const
    {
        const QString address = m_server.baseUrl() + QStringLiteral("/media/%1.mp3").arg(id);
        return chapter(m_narration, address, m_narration.wordMs.last() + 1500, id, book);
    }

    LoopbackServer &m_server;
    const Narration &m_narration;
    qint64 m_books = 0;
};

// Waits for the narration to end, with its last word painted.
bool waitForEnd(EbookReaderController &controller, const HighlightWatch &watch, double rate)
{
    const bool ended = bench::waitFor(int(double(controller.durationMs()) / rate) + 8000, [&] {
        return !controller.playing() && watch.painted.contains({cueCount - 1, wordsPerCue - 1});
    });
    // The recorder's last reads in.
    pause(200);
    if (!ended)
        std::fprintf(stderr,
                     "bench: the narration did not end: %s, cursor %d.%d at %lld ms, %lld words painted\n",
                     controller.playing() ? "playing" : "not playing", controller.cursorValue().cue,
                     controller.cursorValue().word, qlonglong(controller.positionMs()),
                     qlonglong(watch.painted.size()));
    return ended;
}

// The book: its first chapter sits opened 5 s and is played; the second plays on by itself; once it
// has ended a sentence is tapped; then the first is chosen from the contents and played.
bool bookRows(Library &library, const Narration &narration, const Recorder &recorder, double rate,
              Table &table)
{
    const auto [item, ids] = library.book(2);
    std::unique_ptr<EbookReaderView> view = openView(item);
    if (!view)
        return false;
    EbookReaderController &controller = view->controller();
    HighlightWatch watch(controller);
    std::optional<PipelineTrace> trace;
    if (tracing)
        trace.emplace(controller);
    setRate(controller, rate);
    pause(5000);

    const QString sat = QStringLiteral("first play, opened 5 s");
    // Up to the next chapter's opening; what the first painted is kept before it is forgotten.
    qint64 shownAt = 0;
    QMap<std::pair<int, int>, qint64> firstPainted;
    const QMetaObject::Connection shown =
        QObject::connect(&controller, &EbookReaderController::chapterShown, [&] {
            if (shownAt)
                return;
            shownAt = bench::monotonicNs();
            firstPainted = watch.painted;
            watch.reset();
        });
    watch.reset();
    Stretch first{0, rate, bench::monotonicNs(), 0, bench::monotonicNs(), 0};
    controller.togglePlay();
    const bool moved =
        bench::waitFor(int(double(controller.durationMs()) / rate) + 8000, [&] { return shownAt != 0; });
    QObject::disconnect(shown);
    first.toNs = moved ? shownAt : bench::monotonicNs();
    table.add(sat, rate, measure(sat, narration, firstPainted, recorder, first, trace), moved);
    if (!moved || controller.chapterPosition() != 1) {
        std::fprintf(stderr, "bench: the next chapter did not open at %.1fx\n", rate);
        return false;
    }

    const QString on = QStringLiteral("next chapter, playing on");
    Stretch playsOn{0, rate, shownAt, 0, std::nullopt, 0};
    const bool ended = waitForEnd(controller, watch, rate);
    playsOn.toNs = bench::monotonicNs();
    table.add(on, rate, measure(on, narration, watch.painted, recorder, playsOn, trace), ended);

    const QString afterEnd = QStringLiteral("tap a sentence after the end");
    pause(700);
    constexpr int tapped = 3;
    EbookParagraphView *paragraph = view->paragraphViews().at(tapped / 2);
    const QPoint at = paragraph->mapTo(view->window(), paragraph->chineseRect(tapped).center().toPoint());
    watch.reset();
    const qint64 tapStart = std::max<qint64>(0, narration.wordMs.at(tapped * wordsPerCue) - cueLeadMs);
    Stretch tap{tapped, rate, bench::monotonicNs(), 0, bench::monotonicNs(), tapStart};
    QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, at);
    const bool tapEnded = waitForEnd(controller, watch, rate);
    tap.toNs = bench::monotonicNs();
    table.add(afterEnd, rate, measure(afterEnd, narration, watch.painted, recorder, tap, trace), tapEnded);

    const QString contents = QStringLiteral("chapter from the contents, played");
    pause(700);
    runDetached(controller.openChapter(ids.first()), "bench chapter from the contents");
    if (!bench::waitFor(10000, [&] {
            return controller.chapterPosition() == 0 && !controller.loading() &&
                   view->paragraphViews().size() == cueCount / 2;
        })) {
        std::fprintf(stderr, "bench: the chapter from the contents did not open\n");
        return false;
    }
    pause(1000);
    watch.reset();
    Stretch chosen{0, rate, bench::monotonicNs(), 0, bench::monotonicNs(), 0};
    controller.togglePlay();
    // It plays on into the next chapter: measured up to there.
    const bool chosenEnded = bench::waitFor(int(double(controller.durationMs()) / rate) + 8000, [&] {
        return watch.painted.contains({cueCount - 1, wordsPerCue - 1}) &&
               (controller.chapterPosition() != 0 || !controller.playing());
    });
    pause(200);
    chosen.toNs = bench::monotonicNs();
    table.add(contents, rate, measure(contents, narration, watch.painted, recorder, chosen, trace),
              chosenEnded);
    pause(500);
    return true;
}

// A chapter opened on its own: `before` runs at rest, then play is pressed (or a sentence tapped).
bool chapterRow(Library &library, const Narration &narration, const Recorder &recorder, double rate,
                Table &table, const QString &name, const std::function<void(EbookReaderController &)> &before,
                int tapCue = -1)
{
    std::unique_ptr<EbookReaderView> view = openView(library.chapterAlone());
    if (!view)
        return false;
    EbookReaderController &controller = view->controller();
    HighlightWatch watch(controller);
    std::optional<PipelineTrace> trace;
    if (tracing)
        trace.emplace(controller);
    before(controller);
    watch.reset();
    Stretch stretch{std::max(0, tapCue), rate, bench::monotonicNs(), 0, bench::monotonicNs(), 0};
    if (tapCue >= 0) {
        EbookParagraphView *paragraph = view->paragraphViews().at(tapCue / 2);
        const QPoint at = paragraph->mapTo(view->window(), paragraph->chineseRect(tapCue).center().toPoint());
        stretch.startMs = std::max<qint64>(0, narration.wordMs.at(tapCue * wordsPerCue) - cueLeadMs);
        stretch.fromNs = stretch.pressNs.emplace(bench::monotonicNs());
        QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, at);
    } else {
        stretch.fromNs = stretch.pressNs.emplace(bench::monotonicNs());
        controller.togglePlay();
    }
    const bool ended = waitForEnd(controller, watch, rate);
    stretch.toNs = bench::monotonicNs();
    table.add(name, rate, measure(name, narration, watch.painted, recorder, stretch, trace), ended);
    return true;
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

// The power of one frequency in mono samples at the recording's rate.
double power(const qint16 *samples, qsizetype count, int frequency)
{
    return realaudio::tonePower(samples, count, frequency, recordRate);
}

// The sentence of the tone narration whose pitch carries the most power in the samples.
int sentenceSounding(const qint16 *samples, qsizetype count)
{
    int best = 0;
    for (int c = 1; c < cueCount; ++c)
        if (power(samples, count, sentenceHz[std::size_t(c)]) >
            power(samples, count, sentenceHz[std::size_t(best)]))
            best = c;
    return best;
}

// What the recording says of one tap of the cycles, from its moment to `untilNs`: the sentence of
// the first sound, and when the tapped sentence began to sound (monotonic ns).
struct TapHeard
{
    std::optional<int> firstSentence;
    std::optional<qint64> tappedNs;
};

TapHeard hearTap(const Recorder &recorder, qint64 tapNs, qint64 untilNs, int cue)
{
    constexpr qsizetype window = recordRate / 50;
    // The sink's monitor hands on up to 20 ms of the moments before a pause late: another
    // sentence's sound held against the tap is one that lasts past its first 20 ms.
    constexpr qsizetype late = recordRate / 50;
    qint64 firstNs = 0;
    const std::vector<qint16> samples = recorder.samplesBetween(tapNs, untilNs, &firstNs);
    const auto count = qsizetype(samples.size());
    TapHeard out;
    const auto loud = [&](qsizetype at) { return std::abs(int(samples[std::size_t(at)])) >= 1500; };
    // Each sound that begins (a sample above the onset detector's threshold) is told by its
    // first 20 ms, until the tapped sentence's. Another's is passed up to the silence after it
    // (2 ms below the threshold), or a quarter window at a time while none comes (so that the
    // tapped sentence, when another's runs straight into it, is placed up to 10 ms early).
    for (qsizetype at = 0; at + window / 2 <= count;) {
        if (!loud(at)) {
            ++at;
            continue;
        }
        const int sentence = sentenceSounding(samples.data() + at, std::min(window, count - at));
        if (sentence == cue) {
            out.firstSentence = out.firstSentence.value_or(cue);
            out.tappedNs = firstNs + at * 1000000000LL / recordRate;
            break;
        }
        qsizetype quiet = 0;
        qsizetype end = at;
        while (end < std::min(count, at + window) && quiet < recordRate / 500)
            quiet = loud(end++) ? 0 : quiet + 1;
        // Where it surely still sounds: up to the silence, or, running into another sound, half
        // the window told as its.
        const bool ends = quiet >= recordRate / 500;
        if (!out.firstSentence && (ends ? end - quiet : at + window / 2) > late)
            out.firstSentence = sentence;
        at = ends ? end : at + window / 4;
    }
    return out;
}

// Tap/pause/tap cycles at one speed, in the cached tone chapter, all through the window: a sentence
// tapped, heard a random 300-700 ms, paused with the bar's button, a random 150-500 ms, and another
// sentence tapped, at least two away. Per tap: whether the bar showed playing, whether the tapped
// sentence was heard within a second, whether the first sound was another's, and the delay.
struct Cycles
{
    int taps = 0;
    int notShown = 0;   // the bar never showed playing
    int unheard = 0;    // shown playing, its sentence not heard
    int stray = 0;      // began with another sentence
    int strayFirst = 0; // of them, among the first half
    QList<double> toSound;
};

std::optional<Cycles> tapPauseTap(const QJsonObject &item, const Recorder &recorder, double rate, int count)
{
    std::unique_ptr<EbookReaderView> view = openView(item);
    if (!view)
        return std::nullopt;
    EbookReaderController &controller = view->controller();
    setRate(controller, rate);
    QWindow *window = view->window()->windowHandle();
    const auto *play = view->findChild<QToolButton *>(QStringLiteral("ebook-play"));
    const auto showsPlaying = [play] { return play->accessibleName() == QStringLiteral("暂停"); };
    const auto pressPlay = [&] {
        QTest::mouseClick(window, Qt::LeftButton, {}, play->mapTo(view->window(), play->rect().center()));
    };
    // The same cycles on every run.
    QRandomGenerator random(20261217);
    struct Tap
    {
        qint64 ns;
        int cue;
        bool shown;
        qint64 pausedAtMs;   // the reader's place when it was paused
        qint64 pipelineAtMs; // and the pipeline's
    };
    QList<Tap> taps;
    int cue = -1;
    for (int i = 0; i < count; ++i) {
        int next = 0;
        do
            next = int(random.bounded(cueCount));
        while (cue >= 0 && std::abs(next - cue) < 2);
        cue = next;
        EbookParagraphView *paragraph = view->paragraphViews().at(cue / 2);
        const QPoint at = paragraph->mapTo(view->window(), paragraph->chineseRect(cue).center().toPoint());
        const qint64 tapped = bench::monotonicNs();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        pause(300 + int(random.bounded(401)));
        // Shown late, it is paused once shown.
        const bool shown =
            showsPlaying() ||
            bench::waitFor(int(std::max<qint64>(0, 1000 - (bench::monotonicNs() - tapped) / 1000000)),
                           showsPlaying);
        const auto *player = dynamic_cast<const GstAudioPlayer *>(&controller.player());
        taps.append({tapped, cue, shown, controller.positionMs(), player ? player->pipelinePosition() : -1});
        if (shown)
            pressPlay();
        pause(150 + int(random.bounded(351)));
        if (!bench::waitFor(3000, [&] { return !controller.playing(); })) {
            std::fprintf(stderr, "bench: the narration did not pause at %.1fx\n", rate);
            return std::nullopt;
        }
    }
    // The recorder's last reads in.
    pause(1200);
    // A recording with holes would place what follows them early, and a tap would seem unheard.
    if (const double behind = recorder.behindMs(); behind > 50) {
        std::fprintf(
            stderr,
            "bench: the recording fell %.0f ms behind the clock at %.1fx; its counts would not hold\n",
            behind, rate);
        return std::nullopt;
    }
    Cycles out;
    for (qsizetype i = 0; i < taps.size(); ++i) {
        const Tap &tap = taps.at(i);
        const qint64 until =
            std::min(tap.ns + 1000000000LL, i + 1 < taps.size() ? taps.at(i + 1).ns : bench::monotonicNs());
        const TapHeard heard = hearTap(recorder, tap.ns, until, tap.cue);
        const bool stray = heard.firstSentence && *heard.firstSentence != tap.cue;
        ++out.taps;
        out.notShown += !tap.shown;
        out.unheard += tap.shown && !heard.tappedNs;
        out.stray += stray;
        out.strayFirst += stray && i < count / 2;
        if (heard.tappedNs)
            out.toSound << double(*heard.tappedNs - tap.ns) / 1e6;
        if (tracing || stray || (tap.shown && !heard.tappedNs)) {
            const QString first =
                heard.firstSentence ? QString::number(*heard.firstSentence) : QStringLiteral("none");
            const QString own = heard.tappedNs
                                    ? QString::number(double(*heard.tappedNs - tap.ns) / 1e6, 'f', 0) + " ms"
                                    : QStringLiteral("never");
            std::fprintf(
                stderr,
                "%s: cycles %.1fx tap %lld on sentence %d, %s, its pause found the reader at %lld ms "
                "(pipeline %lld ms); first sound of "
                "sentence %s, its own after %s\n",
                tracing ? "trace" : "bench", rate, qlonglong(i), tap.cue,
                tap.shown ? "shown playing" : "never shown playing", qlonglong(tap.pausedAtMs),
                qlonglong(tap.pipelineAtMs), qPrintable(first), qPrintable(own));
        }
    }
    return out;
}

// The seek rows: taps in the cached, paused chapter and in one just opened; whether they met their goals.
bool seekRows(const QJsonObject &item, const QString &address, const Narration &narration,
              const Recorder &recorder, int taps)
{
    // The chapter is cached by now (the first open downloaded it); make sure of it.
    const QString cached = trackAudioCache().cacheFile(address);
    if (!QFile::exists(cached)) {
        QDir().mkpath(QFileInfo(cached).path());
        QFile::copy(narration.mp3, cached);
    }
    const std::optional<SeekDelays> delays = seekToSound(item, recorder, taps);
    if (!delays) {
        std::fprintf(stderr, "bench: seek to sound could not be measured\n");
        return false;
    }
    bool met = true;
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
    return met;
}

// The tap/pause/tap cycles at 1.5× and 2.0× in a cached chapter of tones; whether they met their goals.
bool cycleRows(LoopbackServer &server, const QTemporaryDir &dir, const Recorder &recorder, int count)
{
    qint64 durationMs = 0;
    const std::optional<Narration> tones = makeToneNarration(dir, &durationMs);
    if (!tones) {
        std::fprintf(stderr, "bench: lame and gst-launch-1.0 are needed to make the cycles' narration\n");
        return false;
    }
    QFile file(tones->mp3);
    file.open(QIODevice::ReadOnly);
    Reply audio;
    audio.body = file.readAll();
    audio.contentType = QStringLiteral("audio/mpeg");
    server.on(QStringLiteral("GET"), QStringLiteral("/media/tones.mp3"), audio);
    const QString address = server.baseUrl() + QStringLiteral("/media/tones.mp3");
    // Played from the cache, as a chapter read before.
    const QString cached = trackAudioCache().cacheFile(address);
    QDir().mkpath(QFileInfo(cached).path());
    QFile::copy(tones->mp3, cached);
    const QJsonObject item = chapter(*tones, address, durationMs, 3);
    bool met = true;
    for (const double rate : {1.5, 2.0}) {
        const std::optional<Cycles> cycles = tapPauseTap(item, recorder, rate, count);
        if (!cycles) {
            std::fprintf(stderr, "bench: the cycles at %.1fx could not be measured\n", rate);
            met = false;
            continue;
        }
        const QString at = QStringLiteral("cycles at %1×: ").arg(rate, 0, 'f', 1);
        const QString of = QStringLiteral("of %1").arg(cycles->taps);
        met &= bench::report("highlight_sync", at + QStringLiteral("taps unheard while shown playing"),
                             cycles->unheard, of, 0, 0);
        met &= bench::report("highlight_sync", at + QStringLiteral("taps begun elsewhere, first half"),
                             cycles->strayFirst, QStringLiteral("of %1").arg(count / 2), 0, 0);
        bench::report("highlight_sync", at + QStringLiteral("taps begun elsewhere, all"), cycles->stray, of,
                      0);
        bench::report("highlight_sync", at + QStringLiteral("taps never shown playing"), cycles->notShown, of,
                      0);
        if (cycles->toSound.isEmpty())
            continue;
        bench::report("highlight_sync", at + QStringLiteral("tap → its sentence audible, median"),
                      bench::median(cycles->toSound), "ms", 1);
        met &= bench::report("highlight_sync", at + QStringLiteral("tap → its sentence audible, p95"),
                             bench::percentile(cycles->toSound, 0.95), "ms", 1, seekGoalMs);
    }
    std::printf("load average %s\n", qPrintable(bench::loadAverage()));
    std::fflush(stdout);
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::runInsideSoundSession(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Started before anything else, so that they hold nothing of the program's.
    const bench::BusyLoops spinners(arguments.contains(QStringLiteral("--busy"))
                                        ? bench::intOption(arguments, QStringLiteral("busy"), 6)
                                        : 0);
    QApplication application(argc, argv);
    if (!bench::soundSessionStarted())
        return 1;
    const int taps = bench::intOption(arguments, QStringLiteral("taps"), 16);
    const int rounds = bench::intOption(arguments, QStringLiteral("rounds"), 1);
    const int sitSeconds = bench::intOption(arguments, QStringLiteral("sit"), 60);
    tracing = arguments.contains(QStringLiteral("--trace"));
    const int cycleCount = bench::intOption(arguments, QStringLiteral("cycles"), 100);
    QStringList groups{"book", "sit", "rate", "tap", "seek", "cycles"};
    if (const qsizetype only = arguments.indexOf(QStringLiteral("--only"));
        only >= 0 && only + 1 < arguments.size())
        groups = arguments.at(only + 1).split(QLatin1Char(','));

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
    platform().registerAudio(std::make_unique<GstAudioPlayerFactory>());
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    Reply audio;
    audio.body = mp3;
    audio.contentType = QStringLiteral("audio/mpeg");
    server.on(QStringLiteral("GET"), QStringLiteral("/media/words.mp3"), audio);
    const QString address = server.baseUrl() + QStringLiteral("/media/words.mp3");
    // Signed in, for the book's chapters.
    if (!bench::signIn(server, 5000, QJsonObject{{"id", 7}, {"nickname", "bench"}}))
        return 1;
    const QJsonObject item = chapter(*narration, address, narration->wordMs.last() + 1500);

    Recorder recorder;
    if (!recorder.start() ||
        !bench::waitFor(3000, [&] { return recorder.sampleCount() > recordRate / 10; })) {
        std::fprintf(stderr, "bench: parec could not record the sink's monitor\n");
        return 1;
    }

    seekGoalMs = spinners.count() > 0 ? 120 : 80;
    std::printf("highlight_sync: %d busy loop%s beside it; load average %s\n", spinners.count(),
                spinners.count() == 1 ? "" : "s", qPrintable(bench::loadAverage()));
    std::fflush(stdout);
    Library library(server, *narration, mp3);
    Table table;
    for (int round = 0; round < rounds; ++round) {
        for (const double rate : {1.0, 2.0}) {
            const auto atRate = [rate](EbookReaderController &controller) { setRate(controller, rate); };
            if (groups.contains(QStringLiteral("book")) &&
                !bookRows(library, *narration, recorder, rate, table))
                std::fprintf(stderr, "bench: the book's rows did not all play at %.1fx\n", rate);
            if (groups.contains(QStringLiteral("sit")))
                chapterRow(library, *narration, recorder, rate, table,
                           QStringLiteral("first play, opened %1 s").arg(sitSeconds),
                           [&](EbookReaderController &c) {
                               atRate(c);
                               pause(sitSeconds * 1000);
                           });
            if (groups.contains(QStringLiteral("rate")))
                chapterRow(library, *narration, recorder, rate, table,
                           QStringLiteral("play after the speed changed at rest"),
                           [&](EbookReaderController &c) {
                               pause(1000);
                               // Round once at 1.0×.
                               c.cycleRate();
                               setRate(c, rate);
                               pause(500);
                           });
            if (groups.contains(QStringLiteral("tap")))
                chapterRow(
                    library, *narration, recorder, rate, table,
                    QStringLiteral("tap a sentence before any play"),
                    [&](EbookReaderController &c) {
                        atRate(c);
                        pause(1000);
                    },
                    2);
        }
    }
    bool met = true;
    if (std::any_of(groups.cbegin(), groups.cend(), [](const QString &group) {
            return QStringList{"book", "sit", "rate", "tap"}.contains(group);
        })) {
        met = table.print();
        std::printf("load average %s\n", qPrintable(bench::loadAverage()));
    }
    if (groups.contains(QStringLiteral("seek")))
        met &= seekRows(item, address, *narration, recorder, taps);
    if (groups.contains(QStringLiteral("cycles")))
        met &= cycleRows(server, dir, recorder, cycleCount);
    recorder.stop();
    return met ? 0 : 1;
}
