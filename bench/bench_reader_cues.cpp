// Reader cues: what one audio position event costs the picture-book reader's controller on a
// track of 5,000 cues (the active cue by binary search, the position, the record each new
// second), and the cue lookup alone. Positions walk the track in 100 ms steps, as the player
// reports them, and then jump at random, as seeks do.
// Options: --events N (position events measured).
#include "support/bench.h"
#include "support/sign_in.h"

#include "pages/reader/reader_logic.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double eventGoalUs = 50;
constexpr int cueCount = 5000;
constexpr int cueMs = 2400;
constexpr int waitMs = 10000;

QJsonObject bigItem(const QString &base)
{
    QJsonArray cues;
    for (int i = 0; i < cueCount; ++i) {
        QJsonArray words;
        for (int w = 0; w < 6; ++w)
            words.append(QJsonObject{{"id", i * 10 + w},
                                     {"text", QStringLiteral("word%1").arg(w)},
                                     {"normalized_word", QStringLiteral("word%1").arg(w)},
                                     {"start_ms", i * cueMs + w * 300},
                                     {"end_ms", i * cueMs + w * 300 + 280}});
        // A short gap after every cue.
        cues.append(
            QJsonObject{{"id", 100000 + i},
                        {"start_ms", i * cueMs},
                        {"end_ms", i * cueMs + cueMs - 200},
                        {"source_text", QStringLiteral("Sentence number %1 of the narration.").arg(i)},
                        {"translated_text", QStringLiteral("第 %1 句。").arg(i)},
                        {"words", words}});
    }
    const QJsonObject track{{"id", 7},
                            {"title", "Long narration"},
                            {"duration_ms", qint64(cueCount) * cueMs},
                            {"media", QJsonObject{{"url", base + "/media/long.mp3"}}},
                            {"subtitles", QJsonArray{QJsonObject{{"is_default", true}, {"cues", cues}}}}};
    QJsonArray pages;
    for (int i = 0; i < 40; ++i)
        pages.append(QJsonObject{{"image", QJsonObject{{"url", base + QStringLiteral("/p%1.png").arg(i)}}}});
    return QJsonObject{
        {"id", 1}, {"title", "Long book"}, {"media_tracks", QJsonArray{track}}, {"book_pages", pages}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int events = bench::intOption(QCoreApplication::arguments(), QStringLiteral("events"), 20000);

    FakePlatform fakes = installFakePlatform();
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    // Signed in, so that every new second writes the playback record as it does in the app.
    if (!bench::signIn(server, waitMs))
        return 1;

    Reply item = Reply::data(QJsonDocument(bigItem(server.baseUrl())).toJson(QJsonDocument::Compact));
    // A type the test server does not compress: brotli over 3 MB would take it seconds.
    item.contentType = QStringLiteral("application/octet-stream");
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items/1"), item);
    ReaderOptions options;
    options.listenInterval = std::chrono::hours(1);
    auto reader = std::make_unique<ReaderController>(
        1, std::nullopt, [] {}, [](bool) {}, options);
    reader->start();
    if (!bench::waitFor(waitMs, [&] { return reader->audioSettled() && reader->playing(); }) ||
        reader->cues().size() != cueCount) {
        std::fprintf(stderr, "bench: the long track was not prepared: %s\n",
                     qPrintable(reader->error().value_or(QStringLiteral("no error"))));
        return 1;
    }
    FakeAudioPlayer &player = *fakes.audio->players.last();

    const qint64 trackMs = qint64(cueCount) * cueMs;
    QRandomGenerator random(5000);
    QList<double> perEvent;
    perEvent.reserve(events);
    qint64 position = 0;
    for (int i = 0; i < events; ++i) {
        position = i < events / 2 ? (position + 100) % trackMs : qint64(random.bounded(int(trackMs)));
        const qint64 start = bench::monotonicNs();
        player.emitPosition(position);
        perEvent << (bench::monotonicNs() - start) / 1e3;
        if (i % 500 == 0)
            QCoreApplication::processEvents(); // lets the record writes run, as the event loop would
    }

    const ReaderTrack &track = *reader->track();
    QList<double> lookup;
    lookup.reserve(events);
    int found = 0;
    for (int i = 0; i < events; ++i) {
        const qint64 at = qint64(random.bounded(int(trackMs)));
        const qint64 start = bench::monotonicNs();
        found += reader::activeCueIndex(track, at) >= 0;
        lookup << (bench::monotonicNs() - start) / 1e3;
    }
    if (found != events)
        std::fprintf(stderr, "bench: a position without an active cue\n");

    bool met = true;
    bench::report(QStringLiteral("reader_cues"), QStringLiteral("position event, 5,000 cues, p50"),
                  bench::median(perEvent), QStringLiteral("us"), 2);
    met &= bench::report(QStringLiteral("reader_cues"), QStringLiteral("position event, 5,000 cues, p95"),
                         bench::percentile(perEvent, 0.95), QStringLiteral("us"), 2, eventGoalUs);
    bench::report(QStringLiteral("reader_cues"), QStringLiteral("position event, 5,000 cues, max"),
                  *std::max_element(perEvent.begin(), perEvent.end()), QStringLiteral("us"), 2);
    bench::report(QStringLiteral("reader_cues"), QStringLiteral("active cue lookup alone, p95"),
                  bench::percentile(lookup, 0.95), QStringLiteral("us"), 3);

    reader.reset();
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
