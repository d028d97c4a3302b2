// Long lists: the home page with 5,000 banners, the rank page with 5,000 rows and the poetry
// search with 5,000 searches in its history and 5,000 trending, each against the same page with
// 50; the rank page with 50 rows of which every tenth learner's name is 100,000 characters of
// emoji; a news entry of 5,000 blocks, and one whose title, summary, paragraph, category and
// source are 100,000 characters of emoji, its 50 tags 1,000; the answers from a local server.
// - First frame: from the moment the held answer is let go at the server to the first paint of a
//   banner slide, a board row, a search chip or the entry's title.
// - Frames: dragging the banners across slides, and scrolling the rank page, the poetry search
//   and the news entry down; each frame is the step and the repaint of the window (p95).
// - The longest the UI thread spent on one event from the answer to the end of the scrolling.
// - The pictures asked for (banner pictures, avatars).
// Options: --runs N (page openings per size, after one warm-up).
#include "support/bench.h"
#include "support/timed_application.h"
#include "support/sign_in.h"

#include "pages/home/home_banner_carousel.h"
#include "pages/home/home_page.h"
#include "pages/news/news_page.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "pages/rank/rank_page.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "widgets/common.h"
#include "widgets/network_image.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr double firstFrameGoalMs = 300;
constexpr double frameGoalMs = 16;
constexpr double longestEventGoalMs = 100;
constexpr int timeoutMs = 60000;
const QString kFeedPath = QStringLiteral("/api/v2/content/home");
const QString kBoardPath = QStringLiteral("/api/v1/study/leaderboard");
const QString kNewsPath = QStringLiteral("/api/v1/content/news/5");
const QString kSearchHistoryPath = QStringLiteral("/api/v1/poetry/search/history");
const QString kTrendingPath = QStringLiteral("/api/v1/poetry/search/trending");
const QString kSearchPath = QStringLiteral("/api/v1/poetry/search");

TimedApplication *app()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

// A frame: one step of the user's and the window's repaint that shows it.
double frameMs(QWidget &window, const std::function<void()> &step)
{
    const qint64 start = bench::monotonicNs();
    step();
    QApplication::processEvents();
    window.repaint();
    return (bench::monotonicNs() - start) / 1e6;
}

// A learner's name of 100,000 characters of emoji, as a spoilt answer carries.
QString emojiName(qsizetype length = 100000)
{
    const QString unit = QStringLiteral("😀👩‍👩‍👧‍👦🇨🇳🏳️‍🌈🧑🏽‍🚀");
    QString name;
    while (name.size() < length)
        name += unit;
    return name;
}

QByteArray homeFeed(int banners, const QString &base, bool longTexts = false)
{
    const QString text = longTexts ? emojiName() : QString();
    static const char *const tones[] = {"purple", "coral", "green", "blue"};
    QJsonArray list;
    for (int i = 0; i < banners; ++i)
        list.append(
            QJsonObject{{"tone", tones[i % 4]},
                        {"image_url", base + QStringLiteral("/banner/%1.png").arg(i)},
                        {"kicker", longTexts ? text : QStringLiteral("每日精选")},
                        {"title", longTexts ? text : QStringLiteral("第 %1 期：跟着原声读绘本").arg(i)},
                        {"subtitle", longTexts ? text : QStringLiteral("精选绘本 · 原声伴读 · 每天十分钟")},
                        {"cta_text", longTexts ? text : QStringLiteral("去看看")},
                        {"jump", QJsonObject{{"path", "library"}}}});
    const QJsonObject feed{
        {"banners", list},
        {"recommendations", QJsonArray{QJsonObject{{"id", 11}, {"title", QStringLiteral("推荐书")}}}}};
    return QJsonDocument(QJsonObject{{"data", feed}}).toJson(QJsonDocument::Compact);
}

QByteArray board(int rows, const QString &base, bool longNames = false)
{
    const QString longName = longNames ? emojiName() : QString();
    QJsonArray list;
    for (int i = 0; i < rows; ++i)
        list.append(
            QJsonObject{{"rank", i + 1},
                        {"name", longNames && i % 10 == 0 ? longName : QStringLiteral("学习者 %1").arg(i)},
                        {"avatar_url", base + QStringLiteral("/avatar/%1.png").arg(i)},
                        {"listen_ms", 3600000 - i * 500},
                        {"me", i == 7}});
    const QJsonObject answer{{"rows", list}, {"my_rank", 8}, {"my_listen_ms", 3596500}};
    return QJsonDocument(QJsonObject{{"data", answer}}).toJson(QJsonDocument::Compact);
}

// A news entry of 5,000 short paragraphs, or one whose title, summary, only paragraph, category
// and source are 100,000 characters of emoji, with 50 tags and keywords of 1,000.
QByteArray newsEntry(bool longTexts)
{
    QJsonArray body;
    const QString text = longTexts ? emojiName() : QString();
    for (int i = 0; i < (longTexts ? 1 : 5000); ++i)
        body.append(QJsonObject{
            {"type", "paragraph"},
            {"text", longTexts ? text : QStringLiteral("第 %1 段：每天读一点，坚持就好。").arg(i)}});
    QJsonArray tags;
    for (int i = 0; i < (longTexts ? 50 : 0); ++i)
        tags.append(emojiName(1000));
    const QJsonObject entry{{"id", 5},
                            {"tags", tags},
                            {"keywords", tags},
                            {"source", longTexts ? text : QStringLiteral("晴川阅")},
                            {"title", longTexts ? text : QStringLiteral("春季阅读打卡")},
                            {"summary", longTexts ? text : QStringLiteral("连续 7 天打卡领徽章")},
                            {"category", longTexts ? text : QStringLiteral("活动")},
                            {"body", body}};
    return QJsonDocument(QJsonObject{{"data", entry}}).toJson(QJsonDocument::Compact);
}

// The searches typed before, and those trending, `count` of each.
QByteArray searchHistory(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("明月几时有 %1").arg(i));
    return QJsonDocument(QJsonObject{{"data", list}}).toJson(QJsonDocument::Compact);
}

QByteArray trending(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"rank", i + 1}, {"keyword", QStringLiteral("春风 %1").arg(i)}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

int picturesAskedFor(const LoopbackServer &server, const QString &folder)
{
    int asked = 0;
    for (const RecordedRequest &request : server.requests())
        asked += request.path.contains(folder) ? 1 : 0;
    return asked;
}

struct Figures
{
    QList<double> firstFrame;
    QList<double> frames;
    double longestEventMs = 0;
    QString longestWhat;
    int pictures = 0;
};

// Opens the page the builder makes in a window once the page has asked for its held answer,
// lets the answer go and waits for the first paint `shown` recognises.
std::optional<double> openPage(LoopbackServer &server, const QString &path, const QByteArray &answer,
                               QWidget &window, const std::function<QWidget *()> &build,
                               const std::function<bool(QObject *)> &shown)
{
    testenv::Gate held;
    Reply reply = Reply::json(answer);
    // A type the test server does not compress: its brotli at the highest quality would spend
    // seconds on a long answer, which no real server does.
    reply.contentType = QStringLiteral("application/json; charset=utf-8");
    server.on(QStringLiteral("GET"), path, held.holding(reply));
    server.clearRequests();
    window.layout()->addWidget(build());
    if (!bench::waitFor(timeoutMs, [&] { return !server.requestsTo(QStringLiteral("GET"), path).isEmpty(); }))
        return std::nullopt;
    bench::waitFor(50, [] { return false; }); // the page settles on its spinner
    app()->firstPaintOf = shown;
    app()->firstPaintAt.reset();
    app()->longestNs = 0;
    app()->watching = true;
    const qint64 start = bench::monotonicNs();
    held.open();
    if (!bench::waitFor(timeoutMs, [] { return app()->firstPaintAt.has_value(); }))
        return std::nullopt;
    app()->firstPaintOf = nullptr;
    return (*app()->firstPaintAt - start) / 1e6;
}

void closePage(QWidget &window)
{
    while (QLayoutItem *item = window.layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    app()->watching = false;
    QApplication::processEvents();
    NetworkImage::clearMemoryCache();
}

std::optional<Figures> homeFigures(LoopbackServer &server, QWidget &window, int banners, int runs,
                                   bool longTexts = false)
{
    Figures figures;
    for (int run = 0; run <= runs; ++run) {
        // Pictures at new addresses each time, so that none comes from the disk cache.
        const QByteArray answer =
            homeFeed(banners, server.baseUrl() + QStringLiteral("/run%1").arg(run), longTexts);
        HomePage *page = nullptr;
        const auto build = [&]() -> QWidget * {
            page = new HomePage([](qint64, std::optional<qint64>) {}, [](qint64) {}, [](qint64) {},
                                [](const QString &) {}, [] {});
            return page;
        };
        const auto shown = [](QObject *receiver) {
            return receiver->objectName() == QLatin1String("bannerSlide");
        };
        const std::optional<double> first = openPage(server, kFeedPath, answer, window, build, shown);
        if (!first)
            return std::nullopt;
        if (run == 0) { // the first opening warms the caches up
            closePage(window);
            continue;
        }
        figures.firstFrame << *first;
        // Drag the banners along, ten slides a drag, then let the drag settle.
        auto *carousel = page->findChild<BannerCarousel *>();
        QWidget *top = carousel->window();
        const QPoint from = carousel->mapTo(top, QPoint(carousel->width() - 10, 120));
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, carousel->mapFrom(top, at), top->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(carousel, &event);
        };
        const int slides = std::min(10, banners - 1);
        const int steps = 20 * slides;
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from - QPoint(i * carousel->width() / 20, 0);
            figures.frames << frameMs(window, [&] { send(QEvent::MouseMove, at, Qt::LeftButton); });
        }
        send(QEvent::MouseButtonRelease, from - QPoint(steps * carousel->width() / 20, 0), Qt::NoButton);
        // And the turn from the last banner back to the first, as the timer makes it.
        carousel->goTo(banners - 1);
        bench::waitFor(timeoutMs, [&] { return carousel->currentIndex() == banners - 1; });
        carousel->goTo(0);
        bench::waitFor(timeoutMs, [&] { return carousel->currentIndex() == 0; });
        bench::waitFor(100, [] { return false; }); // the pictures asked for come in
        if (app()->longestNs / 1e6 > figures.longestEventMs) {
            figures.longestEventMs = app()->longestNs / 1e6;
            figures.longestWhat = app()->longestWhat;
        }
        figures.pictures = std::max(figures.pictures, picturesAskedFor(server, QStringLiteral("/banner/")));
        closePage(window);
    }
    return figures;
}

std::optional<Figures> rankFigures(LoopbackServer &server, QWidget &window, int rows, int runs,
                                   bool longNames = false)
{
    Figures figures;
    for (int run = 0; run <= runs; ++run) {
        const QByteArray answer =
            board(rows, server.baseUrl() + QStringLiteral("/run%1").arg(run), longNames);
        RankPage *page = nullptr;
        const auto build = [&]() -> QWidget * {
            page = new RankPage(RankBoard::Listen);
            return page;
        };
        const auto shown = [](QObject *receiver) {
            return receiver->objectName() == QLatin1String("rankRow");
        };
        const std::optional<double> first = openPage(server, kBoardPath, answer, window, build, shown);
        if (!first)
            return std::nullopt;
        if (run == 0) {
            closePage(window);
            continue;
        }
        figures.firstFrame << *first;
        // Scroll down, a wheel notch a frame, then from the far end back up.
        QScrollBar *bar = page->findChild<PageScroll *>()->verticalScrollBar();
        for (int i = 0; i < 300 && bar->value() < bar->maximum(); ++i)
            figures.frames << frameMs(window, [&] { bar->setValue(bar->value() + 120); });
        figures.frames << frameMs(window, [&] { bar->setValue(bar->maximum()); });
        for (int i = 0; i < 100; ++i)
            figures.frames << frameMs(window, [&] { bar->setValue(bar->value() - 120); });
        bench::waitFor(100, [] { return false; });
        if (app()->longestNs / 1e6 > figures.longestEventMs) {
            figures.longestEventMs = app()->longestNs / 1e6;
            figures.longestWhat = app()->longestWhat;
        }
        figures.pictures = std::max(figures.pictures, picturesAskedFor(server, QStringLiteral("/avatar/")));
        closePage(window);
    }
    return figures;
}

// A search that finds nothing, under the history and the trending searches: the history's answer
// is the one held, the trending ones come first.
std::optional<Figures> poetrySearchFigures(LoopbackServer &server, QWidget &window, int entries, int runs)
{
    Figures figures;
    Reply trendingReply = Reply::data(trending(entries));
    trendingReply.contentType = QStringLiteral("application/json; charset=utf-8");
    server.on(QStringLiteral("GET"), kTrendingPath, trendingReply);
    server.on(QStringLiteral("GET"), kSearchPath, Reply::data(R"({"items":[],"total":0})"));
    for (int run = 0; run <= runs; ++run) {
        QWidget *page = nullptr;
        const auto build = [&]() -> QWidget * {
            PoetryViewContext context;
            context.route = PoetryRoute::searchFor(QStringLiteral("月"));
            context.search = [](const QString &) {};
            page = PoetryViewRegistry::instance().build(context, nullptr);
            return page;
        };
        const auto shown = [](QObject *receiver) { return qobject_cast<PoetryChip *>(receiver) != nullptr; };
        const std::optional<double> first =
            openPage(server, kSearchHistoryPath, searchHistory(entries), window, build, shown);
        if (!first)
            return std::nullopt;
        if (run == 0) {
            closePage(window);
            continue;
        }
        figures.firstFrame << *first;
        // Down to the end of the trending searches and back up, a wheel notch a frame.
        auto *area = page->findChild<QScrollArea *>();
        bench::waitFor(timeoutMs, [&] { return area && area->verticalScrollBar()->maximum() > 0; });
        QScrollBar *bar = area->verticalScrollBar();
        for (int i = 0; i < 400 && bar->value() < bar->maximum(); ++i)
            figures.frames << frameMs(window, [&] { bar->setValue(bar->value() + 120); });
        figures.frames << frameMs(window, [&] { bar->setValue(bar->maximum()); });
        for (int i = 0; i < 100; ++i)
            figures.frames << frameMs(window, [&] { bar->setValue(bar->value() - 120); });
        bench::waitFor(100, [] { return false; });
        if (app()->longestNs / 1e6 > figures.longestEventMs) {
            figures.longestEventMs = app()->longestNs / 1e6;
            figures.longestWhat = app()->longestWhat;
        }
        closePage(window);
    }
    return figures;
}

std::optional<Figures> newsFigures(LoopbackServer &server, QWidget &window, bool longTexts, int runs)
{
    Figures figures;
    const QByteArray answer = newsEntry(longTexts);
    for (int run = 0; run <= runs; ++run) {
        NewsPage *page = nullptr;
        const auto build = [&]() -> QWidget * {
            page = new NewsPage(5, {}, {}, {}, {});
            return page;
        };
        const auto shown = [](QObject *receiver) {
            return receiver->objectName() == QLatin1String("newsTitle");
        };
        const std::optional<double> first = openPage(server, kNewsPath, answer, window, build, shown);
        if (!first)
            return std::nullopt;
        if (run == 0) {
            closePage(window);
            continue;
        }
        figures.firstFrame << *first;
        QScrollBar *bar = page->findChild<QScrollArea *>(QStringLiteral("newsScroll"))->verticalScrollBar();
        for (int i = 0; i < 300 && bar->value() < bar->maximum(); ++i)
            figures.frames << frameMs(window, [&] { bar->setValue(bar->value() + 120); });
        figures.frames << frameMs(window, [&] { bar->setValue(bar->maximum()); });
        for (int i = 0; i < 100; ++i)
            figures.frames << frameMs(window, [&] { bar->setValue(bar->value() - 120); });
        // And a resize, which lays the body out again at the new width.
        figures.frames << frameMs(window, [&] { window.resize(window.width() - 200, window.height()); });
        figures.frames << frameMs(window, [&] { window.resize(window.width() + 200, window.height()); });
        bench::waitFor(100, [] { return false; });
        if (app()->longestNs / 1e6 > figures.longestEventMs) {
            figures.longestEventMs = app()->longestNs / 1e6;
            figures.longestWhat = app()->longestWhat;
        }
        closePage(window);
    }
    return figures;
}

bool reportAll(const QString &what, const Figures &figures)
{
    bool met = true;
    const QString name = QStringLiteral("long_lists");
    met &= bench::report(name, what + QStringLiteral(", first frame after the answer"),
                         bench::median(figures.firstFrame), QStringLiteral("ms"), 1, firstFrameGoalMs);
    met &= bench::report(name, what + QStringLiteral(", frame p95"), bench::percentile(figures.frames, 0.95),
                         QStringLiteral("ms"), 2, frameGoalMs);
    met &= bench::report(name, what + QStringLiteral(", longest UI-thread event"), figures.longestEventMs,
                         QStringLiteral("ms"), 1, longestEventGoalMs);
    std::fprintf(stderr, "bench: %s: the longest event was %s\n", qPrintable(what),
                 qPrintable(figures.longestWhat));
    bench::report(name, what + QStringLiteral(", pictures asked for"), figures.pictures, QString(), 0);
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 5);

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    BannerCarousel::setInterval(3600 * 1000); // the benchmark turns the banners itself
    LoopbackServer server;
    server.fallback([](const RecordedRequest &request) {
        if (request.path.startsWith(QStringLiteral("/banner/")) ||
            request.path.startsWith(QStringLiteral("/avatar/")))
            return Reply::png(64, 64, QColor(0x5B, 0x50, 0xE0));
        return Reply::error(404, QStringLiteral("not scripted"));
    });
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/progress"), Reply::data(R"([])"));
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/poetry/home"), Reply::data(R"({})"));
    if (!bench::signIn(server, timeoutMs, QJsonObject{{"id", 1}, {"nickname", QStringLiteral("晴川同学")}}))
        return 1;

    QWidget window;
    window.resize(1360 - 224, 860);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QApplication::processEvents();

    bool met = true;
    for (const int banners : {50, 5000}) {
        // The home page also asks for the day's board: a short one.
        server.on(QStringLiteral("GET"), kBoardPath, Reply::json(board(0, server.baseUrl())));
        const std::optional<Figures> figures = homeFigures(server, window, banners, runs);
        if (!figures) {
            std::fprintf(stderr, "bench: the home page never showed its banners\n");
            return 1;
        }
        met &= reportAll(QStringLiteral("home, %1 banners").arg(banners), *figures);
    }
    if (const std::optional<Figures> figures = homeFigures(server, window, 5, runs, true)) {
        met &= reportAll(QStringLiteral("home, 5 banners, 100,000-character emoji texts"), *figures);
    } else {
        std::fprintf(stderr, "bench: the home page never showed its banners\n");
        return 1;
    }
    for (const int rows : {50, 5000}) {
        const std::optional<Figures> figures = rankFigures(server, window, rows, runs);
        if (!figures) {
            std::fprintf(stderr, "bench: the rank page never showed its rows\n");
            return 1;
        }
        met &= reportAll(QStringLiteral("rank, %1 rows").arg(rows), *figures);
    }
    {
        // Every tenth learner named with 100,000 characters of emoji.
        const std::optional<Figures> figures = rankFigures(server, window, 50, runs, true);
        if (!figures) {
            std::fprintf(stderr, "bench: the rank page never showed its rows\n");
            return 1;
        }
        met &= reportAll(QStringLiteral("rank, 50 rows, 100,000-character emoji names"), *figures);
    }

    for (const bool longTexts : {false, true}) {
        const std::optional<Figures> figures = newsFigures(server, window, longTexts, runs);
        if (!figures) {
            std::fprintf(stderr, "bench: the news entry never showed its title\n");
            return 1;
        }
        met &= reportAll(longTexts ? QStringLiteral("news, 100,000-character emoji texts")
                                   : QStringLiteral("news, 5,000 blocks"),
                         *figures);
    }

    for (const int entries : {50, 5000}) {
        const std::optional<Figures> figures = poetrySearchFigures(server, window, entries, runs);
        if (!figures) {
            std::fprintf(stderr, "bench: the poetry search never showed its chips\n");
            return 1;
        }
        met &= reportAll(QStringLiteral("poetry search, %1 past and %1 trending searches").arg(entries),
                         *figures);
    }

    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
