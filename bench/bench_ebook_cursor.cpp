// Ebook cursor: the cue and word lookup over a 3,000-cue chapter, and what a cursor change
// costs the screen of a 300-paragraph chapter: the paragraphs it repaints and the GUI time of
// one position tick, painting included.
// Options: --lookups N, --ticks N.
#include "support/bench.h"

#include "pages/reader/ebook_paragraph_view.h"
#include "pages/reader/ebook_reader_view.h"
#include "services/api.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double lookupGoalUs = 20;
constexpr double tickGoalMs = 2;
// A cursor that moves across a paragraph boundary concerns two paragraphs, the one it leaves and
// the one it enters.
constexpr double paintsGoal = 2;
// Cues start this far apart and end 150 ms before the next one: cue 1 runs from 2000 to 3850 ms.
constexpr int cueMs = 2000;

// Builds a chapter as nested JSON with one track and one subtitle set. Integer division groups the
// cues, so with two per paragraph cue 5 lands in paragraph 2. Each cue has eight words 220 ms
// apart; the last starts 1540 ms in, before the cue's end at 1850 ms, so changing the spacing or
// cueMs must keep the words inside their cue.
QJsonObject chapter(int cueCount, int cuesPerParagraph)
{
    QJsonArray cues;
    for (int i = 0; i < cueCount; ++i) {
        QJsonArray words;
        for (int w = 0; w < 8; ++w)
            words.append(
                QJsonObject{{"text", QStringLiteral("word%1").arg(w)}, {"start_ms", i * cueMs + w * 220}});
        cues.append(QJsonObject{{"index", i},
                                {"paragraph", i / cuesPerParagraph},
                                {"start_ms", i * cueMs},
                                {"end_ms", i * cueMs + cueMs - 150},
                                {"source_text", "word0 word1 word2 word3 word4 word5 word6 word7."},
                                {"translated_text", QStringLiteral("第 %1 句的译文。").arg(i)},
                                {"words", words}});
    }
    return QJsonObject{
        {"id", 2},
        {"parent_item_id", 1},
        {"title", "Long chapter"},
        {"media_tracks", QJsonArray{QJsonObject{{"id", 9},
                                                {"duration_ms", qint64(cueCount) * cueMs},
                                                {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
}

// Reads back the cues that chapter() nests, following the first track and its first subtitle set;
// further ones would be ignored.
QList<QJsonObject> cuesOf(const QJsonObject &item)
{
    QList<QJsonObject> out;
    const QJsonArray cues =
        item["media_tracks"].toArray().first()["subtitles"].toArray().first()["cues"].toArray();
    for (const QJsonValue &cue : cues)
        out.append(cue.toObject());
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int lookups = bench::intOption(arguments, QStringLiteral("lookups"), 200000);
    const int ticks = bench::intOption(arguments, QStringLiteral("ticks"), 600);
    bool met = true;

    // The lookup alone, at random positions.
    const QList<QJsonObject> big = cuesOf(chapter(3000, 10));
    // The fixed seed gives the same positions in every run, so figures can be compared.
    QRandomGenerator random(7);
    // Volatile, so the compiler can't drop lookups whose results nobody reads.
    volatile int sink = 0;
    const qint64 lookupStart = bench::monotonicNs();
    for (int i = 0; i < lookups; ++i)
        sink = sink + ebookCursorAt(big, random.bounded(3000 * cueMs)).word;
    // Nanoseconds to microseconds per lookup: 200,000 lookups in 400 ms make 2 us. The cost of
    // drawing the random position is included.
    const double lookupUs = double(bench::monotonicNs() - lookupStart) / 1000.0 / lookups;
    met &= bench::report("ebook_cursor", "ebookCursorAt, 3000 cues", lookupUs, "us", 3, lookupGoalUs);

    // The screen: 300 paragraphs of two cues, narrated in 100 ms ticks.
    FakePlatform fakes = installFakePlatform();
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    api().setServerUrl(server.baseUrl());
    EbookReaderOptions options;
    options.listenInterval = std::chrono::hours(1);
    options.positionPoll = std::chrono::milliseconds(0);
    EbookReaderView view(
        chapter(600, 2), [] {}, nullptr, options);
    view.resize(1360, 860);
    view.show();
    const QDeadlineTimer deadline(10000);
    // Runs the event loop until the 600 cues have become 300 paragraph views, for at most 10 s.
    // With fewer views the paint counts would describe another screen, so the benchmark gives up.
    while (view.paragraphViews().size() != 300 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (view.paragraphViews().size() != 300) {
        std::fprintf(stderr, "bench: the chapter did not open\n");
        return 1;
    }
    // Taken after the view is built, because last() needs a player to exist already.
    FakeAudioPlayer &player = *fakes.audio->players.last();
    player.play();
    // Lets the repaints caused by opening and starting playback finish, so they aren't charged to
    // the first ticks.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    // The counts run on from the views' creation, so only the difference between two calls says
    // anything.
    const auto paints = [&] {
        int total = 0;
        for (const EbookParagraphView *paragraph : view.paragraphViews())
            total += paragraph->paintCount();
        return total;
    };
    QList<double> tickMs;
    int changes = 0;
    int painted = 0;
    int maxPerChange = 0;
    // From a quiet column: the narration stays on the first screen, so scrolling does not count.
    view.controller().setFollowing(false);
    // With the default 600 ticks the narration reaches 60 s, which is the start of cue 30 in
    // paragraph 15.
    qint64 position = 0;
    for (int i = 0; i < ticks; ++i) {
        position += 100;
        // The old cursor and paint total are read before the clock starts, which keeps the walk
        // over 300 paragraphs out of the tick's time.
        const EbookCursor before = view.controller().cursorValue();
        const int paintsBefore = paints();
        const qint64 start = bench::monotonicNs();
        player.emitPosition(position);
        // Delivers the repaints the new position has queued while the clock still runs; otherwise
        // they would fall into a later tick's time and count.
        QCoreApplication::processEvents();
        tickMs.append(double(bench::monotonicNs() - start) / 1e6);
        // Ticks are closer together than word starts, so one can leave the cursor where it was.
        // Such a tick counts for the time figure but not for the paint figures.
        if (view.controller().cursorValue() != before) {
            ++changes;
            const int now = paints() - paintsBefore;
            painted += now;
            maxPerChange = std::max(maxPerChange, now);
        }
    }
    met &= bench::report("ebook_cursor", "paragraphs painted per cursor change (most)", maxPerChange, "", 0,
                         paintsGoal);
    // Without a single cursor change the mean is reported as 0 instead of dividing by zero.
    bench::report("ebook_cursor", "paragraphs painted per cursor change (mean)",
                  changes ? double(painted) / changes : 0, "", 2);
    met &= bench::report("ebook_cursor", "GUI time per position tick (p95)", bench::percentile(tickMs, 0.95),
                         "ms", 3, tickGoalMs);
    // Fails when the lookup, the most paints per change or the tick time misses its goal; the mean
    // has no goal.
    return met ? 0 : 1;
}
