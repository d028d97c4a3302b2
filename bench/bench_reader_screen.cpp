// Reader screen: what one audio position tick costs the GUI thread while a book plays at 2.0×
// (the controller, the transport's time text and seek bar, and the paint that follows), over a
// minute of play; and that the wave animation of an audio-only item repaints nothing outside
// its stage. Options: --seconds N (the play measured, default 60).
#include "support/bench.h"
#include "support/sign_in.h"

#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_page.h"
#include "pages/reader/reader_stage.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Applies to the 95th percentile; the median is reported without a goal.
constexpr double tickGoalMs = 2.0;
constexpr int waitMs = 10000;
// The player reports about every 50 ms of wall time; at 2.0× that is 100 ms of audio.
constexpr int tickWallMs = 50;
// Tied to the rate picked in main(): at another rate this has to become tickWallMs times that
// rate.
constexpr int tickMediaMs = 100;

QJsonObject item(const QString &base, bool pages)
{
    QJsonArray cues;
    // 600 cues of 2 s fill the 1,200,000 ms given as each track's duration. The three tracks share
    // the same cues, ids included.
    for (int i = 0; i < 600; ++i)
        cues.append(QJsonObject{{"id", 1000 + i},
                                {"start_ms", i * 2000},
                                {"end_ms", i * 2000 + 1800},
                                {"source_text", QStringLiteral("Sentence %1.").arg(i)},
                                {"translated_text", QStringLiteral("第 %1 句。").arg(i)}});
    QJsonArray tracks;
    for (int t = 0; t < 3; ++t)
        tracks.append(
            QJsonObject{{"id", 7 + t},
                        {"title", QStringLiteral("Part %1").arg(t + 1)},
                        {"duration_ms", 1200000},
                        {"media", QJsonObject{{"url", base + QStringLiteral("/media/%1.mp3").arg(t)}}},
                        {"subtitles", QJsonArray{QJsonObject{{"is_default", true}, {"cues", cues}}}}});
    QJsonObject out{{"id", 1}, {"title", "Long book"}, {"subtitle", "长书"}, {"media_tracks", tracks}};
    // Without the "book_pages" key the item is audio only, which is what gives the page its wave
    // stage in the second half of main().
    if (pages) {
        QJsonArray list;
        for (int i = 0; i < 20; ++i)
            list.append(
                QJsonObject{{"image", QJsonObject{{"url", base + QStringLiteral("/p%1.png").arg(i)}}}});
        out.insert("book_pages", list);
    }
    return out;
}

// Counts the paints of widgets outside one subtree.
class PaintCounter : public QObject
{
public:
    // The widget is not owned and is used on each paint, so the filter must be removed before that
    // widget is destroyed.
    explicit PaintCounter(QWidget *inside) : m_inside(inside) {}
    int outside = 0;
    int within = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees events of objects that are not widgets as
        // well; the type check is what makes the cast below valid.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // isAncestorOf() does not count a widget as its own ancestor, so the stage itself
            // needs the first comparison.
            if (widget == m_inside || m_inside->isAncestorOf(widget))
                ++within;
            else
                ++outside;
        }
        // Never consumes the event, so painting goes on as it would without the counter.
        return false;
    }

private:
    QWidget *m_inside;
};

std::unique_ptr<ReaderPage> openPage(LoopbackServer &server, bool pages)
{
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items/1"),
              Reply::data(QJsonDocument(item(server.baseUrl(), pages)).toJson(QJsonDocument::Compact)));
    auto page = std::make_unique<ReaderPage>(
        1, std::nullopt, [] {}, [](bool) {});
    page->resize(1300, 820);
    page->show();
    // Waits for playback as well as for the audio to settle, so callers get a page that is already
    // playing, or null after the error is printed.
    if (!bench::waitFor(waitMs,
                        [&] { return page->controller().audioSettled() && page->controller().playing(); })) {
        std::fprintf(stderr, "bench: %s\n",
                     qPrintable(page->controller().error().value_or(QStringLiteral("no error"))));
        return nullptr;
    }
    return page;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int seconds = bench::intOption(QApplication::arguments(), QStringLiteral("seconds"), 60);
    FakePlatform fakes = installFakePlatform();
    theme::installTheme(theme::buildTheme());
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/study/listen"), Reply::data("null"));
    if (!bench::signIn(server, waitMs))
        return 1;

    auto page = openPage(server, true);
    if (!page) {
        std::fprintf(stderr, "bench: the book did not start playing\n");
        return 1;
    }
    page->controller().selectRate(0); // 2.0×
    // The player made last is the one belonging to the page just opened. The reference is used
    // only while that page lives.
    FakeAudioPlayer &player = *fakes.audio->players.last();
    // Lets work left over from opening and from the rate change run now, so that it does not land
    // in the first tick's time.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    // Each tick: the event, then the paint it causes, as the event loop runs them.
    const int ticks = seconds * 1000 / tickWallMs;
    QList<double> perTick;
    perTick.reserve(ticks);
    qint64 position = 0;
    for (int i = 0; i < ticks; ++i) {
        // With the default 60 s there are 1,200 ticks, which bring the position to 120,000 ms,
        // well inside the 1,200,000 ms track. A new cue starts every 20 ticks, so cue changes are
        // among the ticks measured.
        position += tickMediaMs;
        const qint64 start = bench::monotonicNs();
        player.emitPosition(position);
        // Posted events go first, then the loop runs what they led to, so the update and its
        // repaint both fall inside the timed span.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        perTick << (bench::monotonicNs() - start) / 1e6;
    }

    bool met = true;
    bench::report(QStringLiteral("reader_screen"), QStringLiteral("position tick at 2.0x, p50"),
                  bench::median(perTick), QStringLiteral("ms"), 3);
    met &= bench::report(QStringLiteral("reader_screen"), QStringLiteral("position tick at 2.0x, p95"),
                         bench::percentile(perTick, 0.95), QStringLiteral("ms"), 3, tickGoalMs);
    // The book's page is destroyed before the next one opens; its widgets would otherwise be there
    // to paint outside the stage being counted.
    page.reset();

    // The wave stage plays for a second with no position ticks: only the stage may paint.
    page = openPage(server, false);
    // A page with no wave stage is refused too, since the count below would say nothing about the
    // animation.
    if (!page || !page->waveStage()) {
        std::fprintf(stderr, "bench: the audio-only item did not start playing\n");
        return 1;
    }
    PaintCounter counter(page->stageFrame());
    application.installEventFilter(&counter);
    const QDeadlineTimer second(1000);
    // Waits for events rather than spinning, and comes back between them to check the deadline.
    while (!second.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Removed before the page goes, because the counter holds a bare pointer to its stage frame.
    application.removeEventFilter(&counter);
    bench::report(QStringLiteral("reader_screen"), QStringLiteral("wave stage paints in 1 s"), counter.within,
                  QStringLiteral("paints"), 0);
    // The goal is zero, so a single paint outside the stage makes main() return 1.
    met &= bench::report(QStringLiteral("reader_screen"), QStringLiteral("paints outside the stage in 1 s"),
                         counter.outside, QStringLiteral("paints"), 0, 0);

    // The page goes before the services and the platform it was opened on are cleared.
    page.reset();
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
