// Wordbook detail: a book of 45 words and one of 5,000 (the shape tools/long_lists_data writes),
// answered by a local server, and the wordbook list with 5,000 books.
// - Opening a book: from the click that builds the page to the first paint of its head card, and
//   the longest event the UI thread handled from the click until the rows are painted. The first
//   book opened in the process is reported apart (fonts, styles and icons are set up then).
//   Goals: 300 ms, 100 ms.
// - On the 5,000-word book: the 全部 tab, wheel notches, and the scroll bar held at the bottom
//   until the 5,000th word shows (a frame is one step and the window's repaint; p95 ≤ 16 ms, the
//   end within 5 s); a drag-resize of the window, here and on the wordbook list of 5,000 books
//   (frames p95 ≤ 16 ms). The longest event over each: ≤ 100 ms.
// - With --first rank, the rank board is the first page the process opens: its first frame and
//   longest event.
// Options: --runs N (openings of each book after the first), --first book|rank.
#include "support/bench.h"
#include "support/timed_application.h"
#include "support/sign_in.h"

#include "pages/rank/rank_page.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "pages/vocabulary/wordbook_page.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/common.h"
#include "widgets/lazy_rows.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

namespace {

constexpr double firstFrameGoalMs = 300;
constexpr double frameGoalMs = 16;
constexpr double stallGoalMs = 100;
constexpr double endGoalMs = 5000;
constexpr int timeoutMs = 60000;
constexpr qint64 smallBook = 1;
constexpr qint64 largeBook = 2;
const QString kBoardPath = QStringLiteral("/api/v1/study/leaderboard");

TimedApplication *app()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(QJsonObject{{"data", object}}).toJson(QJsonDocument::Compact);
}

// The words as tools/long_lists_data writes them.
QByteArray book(qint64 id, int words)
{
    QJsonArray list;
    for (int i = 0; i < words; ++i) {
        const QString term = QStringLiteral("word%1").arg(i, 4, 10, QLatin1Char('0'));
        const char *const masteries[] = {"new", "learning", "mastered"};
        QJsonObject word{
            {"normalized_word", term},
            {"mastery", QString::fromLatin1(masteries[i % 3])},
            {"is_starred", i % 11 == 0},
            {"interval_days", i % 9},
            {"snapshot", QJsonObject{{"term", term},
                                     {"ipa", QStringLiteral("/wɜːd/")},
                                     {"cn", QStringLiteral("考研词汇第 %1 个").arg(i + 1)},
                                     {"en", QStringLiteral("the exam list's word number %1").arg(i + 1)}}}};
        word.insert("review_due_at",
                    i % 4 == 0 ? QJsonValue(QStringLiteral("2025-01-01T00:00:00Z")) : QJsonValue());
        list.append(word);
    }
    return compact(
        QJsonObject{{"id", id},
                    {"name", words > 100 ? QStringLiteral("考研英语 5500 词") : QStringLiteral("我的生词本")},
                    {"description", QStringLiteral("阅读时随手记下的单词")},
                    {"daily_new_limit", 20},
                    {"words", list}});
}

QByteArray wordbooks(int count)
{
    QJsonArray books;
    for (int i = 0; i < count; ++i)
        books.append(QJsonObject{
            {"id", 1000 + i},
            {"name", i % 5 ? QStringLiteral("Wordbook number %1 of the demo").arg(i)
                           : QStringLiteral("A wordbook whose name runs on for long enough that it needs two "
                                            "lines on a card, number %1")
                                 .arg(i)},
            {"description", i % 2 ? QStringLiteral("阅读时随手记下的单词") : QString()},
            {"word_count", 40 + i},
            {"mastered", i % 5},
            {"to_review", i % 4}});
    return compact(QJsonObject{{"items", books}, {"total", books.size()}});
}

QByteArray board(int rows)
{
    QJsonArray list;
    for (int i = 0; i < rows; ++i)
        list.append(QJsonObject{{"rank", i + 1},
                                {"name", QStringLiteral("学习者 %1").arg(i)},
                                {"listen_ms", 3600000 - i * 500},
                                {"me", i == 7}});
    return compact(QJsonObject{{"rows", list}, {"my_rank", 8}, {"my_listen_ms", 3596500}});
}

// The UI thread's own processor time: on a shared machine the wall time of a frame also holds
// the time other programs had the processor.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QList<double> frameCpu;

// A frame: one step of the user's, every layout pass it leads to (a layout that changes size
// asks its parent's in the next pass) and the window's repaint that shows it.
double frameMs(QWidget &window, const std::function<void()> &step)
{
    const qint64 start = bench::monotonicNs();
    const double cpu = threadCpuMs();
    step();
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    window.repaint();
    frameCpu << threadCpuMs() - cpu;
    return (bench::monotonicNs() - start) / 1e6;
}

void settle(int ms)
{
    bench::waitFor(ms, [] { return false; });
}

void clear(QWidget &window)
{
    while (QLayoutItem *item = window.layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Opening
{
    double firstFrameMs = 0;
    double longestMs = 0;
    QString longestWhat;
};

// Builds the page as a click on a card would, and waits for `shown`'s first paint and then for
// the paint of `settled`.
std::optional<Opening> open(QWidget &window, const std::function<QWidget *()> &build,
                            const std::function<bool(QObject *)> &shown, const std::function<bool()> &settled)
{
    app()->takeLongestMs();
    app()->firstPaintOf = shown;
    app()->firstPaintAt.reset();
    const qint64 start = bench::monotonicNs();
    window.layout()->addWidget(build());
    if (!bench::waitFor(timeoutMs, [] { return app()->firstPaintAt.has_value(); }))
        return std::nullopt;
    app()->firstPaintOf = nullptr;
    if (!bench::waitFor(timeoutMs, settled))
        return std::nullopt;
    settle(100);
    Opening opening;
    opening.firstFrameMs = (*app()->firstPaintAt - start) / 1e6;
    opening.longestMs = app()->takeLongestMs(&opening.longestWhat);
    return opening;
}

bool named(QObject *receiver, const char *name)
{
    return receiver->objectName() == QLatin1String(name);
}

std::optional<Opening> openBook(QWidget &window, qint64 id, WordbookDetailPage **page)
{
    return open(
        window,
        [id, page] {
            *page = new WordbookDetailPage(id, [] {});
            return *page;
        },
        [](QObject *receiver) { return named(receiver, "headCard"); },
        [page] { return !(*page)->detail()->isLoading() && !(*page)->wordRows().isEmpty(); });
}

bool reportOpening(const QString &what, const Opening &opening)
{
    const QString name = QStringLiteral("wordbook_detail");
    bool met = bench::report(name, what + QStringLiteral(", first frame after the click"),
                             opening.firstFrameMs, QStringLiteral("ms"), 1, firstFrameGoalMs);
    met &= bench::report(name, what + QStringLiteral(", longest UI-thread event"), opening.longestMs,
                         QStringLiteral("ms"), 1, stallGoalMs);
    std::fprintf(stderr, "bench: %s: the longest event was %s\n", qPrintable(what),
                 qPrintable(opening.longestWhat));
    return met;
}

bool reportFrames(const QString &what, const QList<double> &frames)
{
    QString longestWhat;
    const double longest = app()->takeLongestMs(&longestWhat);
    const QString name = QStringLiteral("wordbook_detail");
    bool met = bench::report(name, what + QStringLiteral(", frame p95"), bench::percentile(frames, 0.95),
                             QStringLiteral("ms"), 2, frameGoalMs);
    bench::report(name, what + QStringLiteral(", frame p95, UI-thread processor time"),
                  bench::percentile(frameCpu, 0.95), QStringLiteral("ms"), 2);
    frameCpu.clear();
    bench::report(name, what + QStringLiteral(", frames"), frames.size(), QString(), 0);
    met &= bench::report(name, what + QStringLiteral(", longest UI-thread event"), longest,
                         QStringLiteral("ms"), 1, stallGoalMs);
    std::fprintf(stderr, "bench: %s: the longest event was %s\n", qPrintable(what), qPrintable(longestWhat));
    return met;
}

// The window dragged narrower and back, a few pixels a frame.
QList<double> dragResize(QWidget &window)
{
    QList<double> frames;
    const int wide = window.width();
    for (int width = wide; width >= 640; width -= 6)
        frames << frameMs(window, [&] { window.resize(width, window.height()); });
    for (int width = 640; width <= wide; width += 6)
        frames << frameMs(window, [&] { window.resize(width, window.height()); });
    return frames;
}

QPoint centreOf(QWidget &window, QWidget *widget)
{
    return widget->mapTo(&window, widget->rect().center());
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication application(argc, argv);
    application.watching = true; // every event of the run counts
    const QStringList arguments = QApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 3);
    const int firstIndex = arguments.indexOf(QStringLiteral("--first"));
    const bool rankFirst = firstIndex >= 0 && arguments.value(firstIndex + 1) == QLatin1String("rank");

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    LoopbackServer server;
    server.fallback([](const RecordedRequest &) { return Reply::png(32, 32, QColor(0x5B, 0x50, 0xE0)); });
    const auto json = [](const QByteArray &body) {
        Reply reply = Reply::json(body);
        // A type the test server does not compress (its brotli at the highest quality is slow).
        reply.contentType = QStringLiteral("application/json; charset=utf-8");
        return reply;
    };
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/wordbooks/%1").arg(smallBook),
              json(book(smallBook, 45)));
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/wordbooks/%1").arg(largeBook),
              json(book(largeBook, 5000)));
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/wordbooks"), json(wordbooks(5000)));
    server.on(QStringLiteral("GET"), kBoardPath, json(board(5000)));
    if (!bench::signIn(server, timeoutMs, QJsonObject{{"id", 1}, {"nickname", QStringLiteral("晴川同学")}}))
        return 1;

    QWidget window;
    window.resize(1360 - 224, 860);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QApplication::processEvents();
    settle(200);
    bool met = true;

    if (rankFirst) {
        RankPage *rank = nullptr;
        const std::optional<Opening> opening = open(
            window,
            [&rank] {
                rank = new RankPage(RankBoard::Listen);
                return rank;
            },
            [](QObject *receiver) { return named(receiver, "rankRow"); },
            [&rank] { return !rank->isLoading(); });
        if (!opening) {
            std::fprintf(stderr, "bench: the rank board never showed its rows\n");
            return 1;
        }
        met &= reportOpening(QStringLiteral("rank board, first page opened"), *opening);
        clear(window);
    }

    // The first book the process opens, then the large one for the first time, then each again.
    WordbookDetailPage *page = nullptr;
    QList<Opening> again;
    for (int run = 0; run <= runs; ++run) {
        for (const qint64 id : {smallBook, largeBook}) {
            const std::optional<Opening> opening = openBook(window, id, &page);
            if (!opening) {
                std::fprintf(stderr, "bench: the book never showed its words\n");
                return 1;
            }
            if (run == 0)
                met &= reportOpening(id == smallBook ? QStringLiteral("45 words, first book opened")
                                                     : QStringLiteral("5,000 words, first opening"),
                                     *opening);
            else
                again << *opening;
            if (run < runs || id == smallBook)
                clear(window);
        }
    }
    Opening worst;
    QList<double> firstFrames;
    for (const Opening &opening : std::as_const(again)) {
        firstFrames << opening.firstFrameMs;
        if (opening.longestMs > worst.longestMs)
            worst = opening;
    }
    worst.firstFrameMs = bench::median(firstFrames);
    met &= reportOpening(QStringLiteral("a book opened again (median frame, worst event)"), worst);

    // The 5,000-word book stays open: its 全部 tab, as a click on it.
    auto *scroll = page->findChild<PageScroll *>(QStringLiteral("detailScroll"));
    QScrollBar *bar = scroll->verticalScrollBar();
    auto *all = page->findChild<QPushButton *>(QStringLiteral("segmentAll"));
    scroll->ensureWidgetVisible(all);
    QApplication::processEvents();
    app()->takeLongestMs();
    frameCpu.clear();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centreOf(window, all));
    bench::waitFor(timeoutMs, [page] { return page->detail()->segment() == wordbookdetail::Segment::All; });
    settle(100);
    QString what;
    const double tabMs = app()->takeLongestMs(&what);
    met &=
        bench::report(QStringLiteral("wordbook_detail"), QStringLiteral("全部 tab, longest UI-thread event"),
                      tabMs, QStringLiteral("ms"), 1, stallGoalMs);
    std::fprintf(stderr, "bench: 全部 tab: the longest event was %s\n", qPrintable(what));

    // Wheel notches down the list and back.
    QList<double> wheel;
    QWidget *viewport = scroll->viewport();
    for (int i = 0; i < 60; ++i) {
        const int delta = i < 40 ? -120 : 120;
        wheel << frameMs(window, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        });
    }
    met &= reportFrames(QStringLiteral("wheel on 全部"), wheel);

    // The bar held at the bottom until the 5,000th word shows.
    QList<double> scrolling;
    const qint64 scrollStart = bench::monotonicNs();
    const auto lastShown = [page] {
        const QList<QWidget *> rows = page->wordRows();
        return page->listedCount() == 5000 && !rows.isEmpty() &&
               rows.last()->property("word").toString() == QLatin1String("word4999") &&
               rows.last()->isVisible();
    };
    while (!lastShown() && (bench::monotonicNs() - scrollStart) / 1e6 < timeoutMs)
        scrolling << frameMs(window, [bar] { bar->setValue(bar->maximum()); });
    const double endMs = (bench::monotonicNs() - scrollStart) / 1e6;
    met &= reportFrames(QStringLiteral("bar held at the bottom"), scrolling);
    met &= bench::report(QStringLiteral("wordbook_detail"),
                         QStringLiteral("bar held at the bottom, 5,000th word shown"), endMs,
                         QStringLiteral("ms"), 0, endGoalMs);

    met &= reportFrames(QStringLiteral("drag-resize, 5,000 words listed"), dragResize(window));
    clear(window);

    // The wordbook list of 5,000 books: its cards are measured per width.
    WordbookPage *list = nullptr;
    const std::optional<Opening> listed = open(
        window,
        [&list] {
            list = new WordbookPage([](qint64) {});
            return list;
        },
        [&list](QObject *receiver) { return list && receiver == list->cardGrid(); },
        [&list] { return list->cardGrid()->count() == 5000; });
    if (!listed) {
        std::fprintf(stderr, "bench: the wordbook list never showed its books\n");
        return 1;
    }
    auto *listScroll = list->findChild<QAbstractScrollArea *>(QStringLiteral("listScroll"));
    listScroll->verticalScrollBar()->setValue(listScroll->verticalScrollBar()->maximum() / 2);
    settle(200);
    app()->takeLongestMs();
    frameCpu.clear();
    met &= reportFrames(QStringLiteral("drag-resize, 5,000 wordbooks"), dragResize(window));
    clear(window);

    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
