// Picture-book pages: what one frame of a spread turn costs to render (a 1360×860 stage, pages
// drawn from 2400×3200 pictures, frames at five points of each of 100 turns, offscreen), and the
// largest resident size of the process while a 40-page book is read to the end through the stage
// and then turned through (sampled after every spread).
// Options: --turns N (default 100).
#include "support/bench.h"
#include "support/sign_in.h"

#include "base/allocator.h"

#include "pages/reader/page_flip_view.h"
#include "pages/reader/page_sync_logic.h"
#include "pages/reader/picture_stage.h"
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
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double frameGoalMs = 8.0;
constexpr double residentGoalMb = 150.0;
constexpr int pageCount = 40;
constexpr int waitMs = 20000;
const QSize stageSize(1360, 860);

QByteArray pagePicture()
{
    QImage image(pages::maxPageImageSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(250, 236, 210));
    gradient.setColorAt(1, QColor(120, 170, 210));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(60, 60, 60), 12));
    for (int i = 0; i < 40; ++i)
        painter.drawEllipse(QPoint(200 + i * 50, 300 + (i * 137) % 2600), 80 + i * 3, 60 + i * 2);
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return buffer.data();
}

QJsonObject book(const QString &base)
{
    QJsonArray cues;
    for (int i = 0; i < pageCount * 2; ++i)
        cues.append(QJsonObject{{"id", 1000 + i},
                                {"start_ms", i * 3000},
                                {"end_ms", i * 3000 + 2800},
                                {"source_text", QStringLiteral("Sentence %1.").arg(i)},
                                {"translated_text", QStringLiteral("第 %1 句。").arg(i)}});
    QJsonArray tracks{
        QJsonObject{{"id", 7},
                    {"title", "Story"},
                    {"duration_ms", pageCount * 6000},
                    {"media", QJsonObject{{"url", base + QStringLiteral("/media/story.mp3")}}},
                    {"subtitles", QJsonArray{QJsonObject{{"is_default", true}, {"cues", cues}}}}}};
    QJsonArray list;
    for (int i = 0; i < pageCount; ++i)
        list.append(
            QJsonObject{{"image", QJsonObject{{"url", base + QStringLiteral("/page-%1.jpg").arg(i)}}}});
    return QJsonObject{{"id", 1},
                       {"title", "Picture book"},
                       {"subtitle", "绘本"},
                       {"media_tracks", tracks},
                       {"book_pages", list}};
}

// The resident size of this process now (VmRSS), in MB. Not the kernel's high-water mark: that
// would count the source picture this program draws for the server at the start.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

bool spreadReady(PictureStage &stage, int spread)
{
    const pages::SpreadPages halves = pages::spreadPages(spread, pageCount);
    for (int page : {halves.left, halves.right}) {
        if (page < 0)
            continue;
        const PagePictures::State state = stage.pictures().picture(page).state;
        if (state != PagePictures::State::Ready && state != PagePictures::State::Unavailable)
            return false;
    }
    return true;
}

// Takes the view's turn to `target` through its animation by hand (paused, then stepped), so the
// frames are rendered at known points and the turn completes without waiting 600 ms.
QVariantAnimation *startTurn(PageFlipView &view, int target)
{
    view.goToSpread(target);
    auto *animation = view.findChild<QVariantAnimation *>();
    if (animation && animation->state() == QAbstractAnimation::Running)
        animation->pause();
    return animation;
}

} // namespace

int main(int argc, char *argv[])
{
    returnLargeBuffersToTheSystem(); // as the app's host does before anything else
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    QApplication application(argc, argv);
    const int turns = bench::intOption(QApplication::arguments(), QStringLiteral("turns"), 100);
    [[maybe_unused]] FakePlatform fakes = installFakePlatform();
    theme::installTheme(theme::buildTheme());
    QTemporaryDir trackDir;
    trackAudioCache().setDirectory(trackDir.path());

    LoopbackServer server;
    const QByteArray picture = pagePicture();
    for (int i = 0; i < pageCount; ++i) {
        Reply reply;
        reply.body = picture;
        reply.contentType = QStringLiteral("image/jpeg");
        server.on(QStringLiteral("GET"), QStringLiteral("/page-%1.jpg").arg(i), reply);
    }
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/study/listen"), Reply::data("null"));
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items/1"),
              Reply::data(QJsonDocument(book(server.baseUrl())).toJson(QJsonDocument::Compact)));
    if (!bench::signIn(server, waitMs))
        return 1;

    auto page = std::make_unique<ReaderPage>(
        1, std::nullopt, [] {}, [](bool) {});
    page->resize(1600, 1000);
    page->show();
    if (!bench::waitFor(waitMs, [&] { return page->controller().audioSettled() && page->pictureStage(); })) {
        std::fprintf(stderr, "bench: the picture book did not open\n");
        return 1;
    }
    PictureStage &stage = *page->pictureStage();
    // The stage at the measured size; the pictures are decoded into its half-page box.
    stage.setParent(nullptr);
    stage.resize(stageSize);
    stage.show();
    PageFlipView &view = *stage.flipView();
    const int last = pages::lastSpread(pageCount);

    // Read the book to the end: each spread turned to and its pictures shown.
    double peak = residentMb();
    if (!bench::waitFor(waitMs, [&] { return spreadReady(stage, 0); })) {
        std::fprintf(stderr, "bench: the first page did not load\n");
        return 1;
    }
    for (int spread = 1; spread <= last; ++spread) {
        if (QVariantAnimation *animation = startTurn(view, spread))
            animation->setCurrentTime(animation->duration());
        if (view.currentSpread() != spread ||
            !bench::waitFor(waitMs, [&] { return spreadReady(stage, spread); })) {
            std::fprintf(stderr, "bench: spread %d did not show\n", spread);
            return 1;
        }
        view.repaint();
        peak = std::max(peak, residentMb());
    }

    // The turns, back and forth across the book. The stage keeps only the shown spread in hand and
    // wants the one a turn uncovers as the turn starts, so each turn is held at its start until the
    // target's pictures are in hand and shown: a picture that has just arrived fades in over its
    // loading look for a quarter of a second, which a turn to pages loaded ahead does not meet.
    QImage frame(stageSize, QImage::Format_ARGB32_Premultiplied);
    QList<double> frameMs;
    frameMs.reserve(turns * 5);
    int direction = -1;
    for (int turn = 0; turn < turns; ++turn) {
        int target = view.currentSpread() + direction;
        if (target < 0 || target > last) {
            direction = -direction;
            target = view.currentSpread() + direction;
        }
        QVariantAnimation *animation = startTurn(view, target);
        if (!animation || !view.isTurning()) {
            std::fprintf(stderr, "bench: the view did not turn to %d\n", target);
            return 1;
        }
        if (!bench::waitFor(waitMs,
                            [&] { return spreadReady(stage, target) && !stage.pictures().isFading(); }))
            std::fprintf(stderr, "bench: spread %d is still loading\n", target);
        for (const double at : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            animation->setCurrentTime(int(animation->duration() * at));
            const qint64 start = bench::monotonicNs();
            view.render(&frame);
            frameMs << (bench::monotonicNs() - start) / 1e6;
        }
        animation->setCurrentTime(animation->duration());
        QApplication::processEvents();
        peak = std::max(peak, residentMb());
    }

    bool met = true;
    const QString name = QStringLiteral("page_turn");
    bench::report(name, QStringLiteral("turn frame 1360x860, p50"), bench::median(frameMs),
                  QStringLiteral("ms"), 3);
    met &= bench::report(name, QStringLiteral("turn frame 1360x860, p95"), bench::percentile(frameMs, 0.95),
                         QStringLiteral("ms"), 3, frameGoalMs);
    // The slowest single frame is shown but not judged: on a shared machine it is the scheduler's.
    bench::report(name, QStringLiteral("turn frame 1360x860, max"), bench::percentile(frameMs, 1.0),
                  QStringLiteral("ms"), 3);
    met &= bench::report(name, QStringLiteral("resident peak, 40 pages read"), peak, QStringLiteral("MB"), 1,
                         residentGoalMb);

    page->stageFrame()->setContent(nullptr); // the stage was lifted out of the frame above
    page.reset();
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
