// Study lists: the wordbook list, the root list, a root's words and the shelf with its import
// tasks, answered by a local server with 5,000 entries each (and with 50, as a learner's usual
// list).
// - First frame: from the page's answers being in (the last of them read off the connection) to
//   the first frame that shows its entries. Goal: 300 ms with 5,000 entries; with 50, what
//   the wordbook benchmark asks of an opening.
// - Scrolling: each frame of scrolling through the list in steps of 120 pixels, with jumps to
//   the middle and the end: the 95th percentile. Goal: 16 ms.
// - Longest stretch on the UI thread from building the page to the end of the scrolling: no
//   frame can come in between. Goal: 100 ms.
// Options: --runs N (openings per page and size, after one warm-up), --steps N (scroll frames).
#include "support/bench.h"
#include "support/sign_in.h"

#include "pages/shelf/import_queue_bar.h"
#include "pages/shelf/import_queue_logic.h"
#include "pages/shelf/shelf_page.h"
#include "pages/shelf/shelf_rack.h"
#include "pages/vocabulary/wordbook_page.h"
#include "pages/word_roots/word_root_detail_view.h"
#include "pages/word_roots/word_roots_page.h"
#include "services/api.h"
#include "services/network_logger.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/lazy_rows.h"
#include "widgets/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr double firstFrameGoalMs = 300;
// With a usual list the page opens as fast as before lists were made lazily (the wordbook
// benchmark's goal for 50 wordbooks).
constexpr double smallFirstFrameGoalMs = 100;
constexpr double scrollGoalMs = 16;
constexpr double stallGoalMs = 100;
constexpr int frameTimeoutMs = 20000;
constexpr int scrollStep = 120;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray wordbooks(int count, const QString &base)
{
    QJsonArray books;
    for (int i = 0; i < count; ++i) {
        QJsonObject book{
            {"id", 1000 + i},
            {"name", i % 5 ? QStringLiteral("Wordbook number %1 of the demo").arg(i)
                           : QStringLiteral("A wordbook whose name runs on for long enough that it "
                                            "needs two lines on a card, number %1")
                                 .arg(i)},
            {"description", i % 2 ? QStringLiteral("阅读时随手记下的单词") : QString()},
            {"is_pinned", i % 7 == 3},
            {"word_count", 40 + i},
            {"mastered", i % 5},
            {"to_review", i % 4},
            {"source_type", i % 3 ? QStringLiteral("manual") : QStringLiteral("book")}};
        if (i % 3 == 0)
            book.insert("cover_url", base + QStringLiteral("/covers/%1.png").arg(i));
        books.append(book);
    }
    return compact(QJsonObject{{"items", books}, {"total", books.size()}});
}

QByteArray roots(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"root_no", i + 1},
                                 {"forms", QStringLiteral("form%1").arg(i)},
                                 {"meaning_cn", QStringLiteral("含义 %1").arg(i)},
                                 {"status", i % 4 ? QStringLiteral("published") : QStringLiteral("draft")},
                                 {"lang_codes", i % 2 ? QStringLiteral("L") : QStringLiteral("GK")},
                                 {"entry_total", i % 9}});
    return compact(QJsonObject{{"total", count}, {"published", count}, {"items", items}});
}

// One root with `count` words, each with its example, every third with derivatives.
QByteArray rootDetail(int count)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        QJsonObject entry{{"id", 10000 + i},
                          {"word", QStringLiteral("predict%1").arg(i)},
                          {"form", i % 2 ? QStringLiteral("dict") : QStringLiteral("dic")},
                          {"phonetic", QStringLiteral("prɪˈdɪkt")},
                          {"parts", QStringLiteral("pre + dict")},
                          {"literal_meaning", QStringLiteral("预先说")},
                          {"definition_en", QStringLiteral("to say what will happen in the future")},
                          {"pos", QStringLiteral("v.")},
                          {"meaning_cn", QStringLiteral("预言；预测").repeated(1 + i % 5)},
                          {"example_en", QStringLiteral("Nobody can predict the weather a month ahead.")},
                          {"example_cn", QStringLiteral("没有人能预测一个月后的天气。")},
                          {"is_saved", i % 11 == 0}};
        if (i % 3 == 0)
            entry.insert("derivatives", QJsonArray{QJsonObject{{"id", 90000 + i},
                                                               {"word", "prediction"},
                                                               {"pos", "n."},
                                                               {"meaning_cn", QStringLiteral("预言")}},
                                                   QJsonObject{{"id", 190000 + i},
                                                               {"word", "predictable"},
                                                               {"pos", "adj."},
                                                               {"meaning_cn", QStringLiteral("可预见的")}}});
        entries.append(entry);
    }
    return compact(
        QJsonObject{{"root_no", 7},
                    {"forms", "dict, dic"},
                    {"form_list", QJsonArray{QJsonObject{{"form", "dict"}}, QJsonObject{{"form", "dic"}}}},
                    {"lang_codes", "L"},
                    {"meaning_cn", QStringLiteral("说；言")},
                    {"entries", entries}});
}

QByteArray shelfEntries(int count, const QString &base)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        QJsonObject entry{{"id", i + 1},
                          {"ref_type", "item"},
                          {"content_item_id", 300 + i},
                          {"title", QStringLiteral("Shelf book %1").arg(i + 1)}};
        if (i % 2)
            entry.insert("cover_url", base + QStringLiteral("/shelf-covers/%1.png").arg(i));
        items.append(entry);
    }
    return compact(QJsonObject{{"items", items}, {"total", count}, {"has_more", false}});
}

QByteArray tasks(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const bool failed = i % 3 == 0;
        list.append(QJsonObject{{"id", i + 1},
                                {"state", failed ? QStringLiteral("failed") : QStringLiteral("done")},
                                {"state_text", failed ? QStringLiteral("失败") : QStringLiteral("已完成")},
                                {"title", QStringLiteral("Imported book %1").arg(i + 1)},
                                {"subtitle", QStringLiteral("来自分享链接")},
                                {"error_message", failed ? QStringLiteral("链接已失效") : QString()}});
    }
    return compact(QJsonObject{{"tasks", list}});
}

// The UI thread's own processor time: on a shared machine the wall time of a frame also holds
// the time other programs had the processor.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest time the UI thread spent in one turn of the event loop, in wall and processor time.
struct Stalls
{
    double longestMs = 0;
    double longestCpuMs = 0;
    void note(qint64 fromNs, double fromCpuMs)
    {
        longestMs = std::max(longestMs, (bench::monotonicNs() - fromNs) / 1e6);
        longestCpuMs = std::max(longestCpuMs, threadCpuMs() - fromCpuMs);
    }
};

// Turns the event loop until `done` holds; every turn is noted.
bool pumpUntil(Stalls &stalls, const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(frameTimeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        const qint64 start = bench::monotonicNs();
        const double cpu = threadCpuMs();
        // A turn that only waits is idle time: 2 ms of waiting at most count in it.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        stalls.note(start, cpu);
    }
    return true;
}

// One page under test: how to build it, when its entries are on screen, what scrolls it.
struct Subject
{
    QString name;
    // The paths of the answers the page shows.
    QStringList answers;
    std::function<QWidget *(QWidget *parent)> build;
    // The lists whose paint shows the entries (null while one is not made yet): the first frame
    // is the one by which each has been painted with rows in it.
    std::function<QList<LazyRows *>(QWidget *page)> entriesViews;
    std::function<QList<QAbstractScrollArea *>(QWidget *page)> scrollers;
};

// Notes, for each list of the page, the first paint with rows in it. It watches every paint of
// the application: a list can be made and painted in one turn of the event loop, and with two
// answers one list may paint long before the other's answer is in.
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(std::function<QList<LazyRows *>()> views) : m_views(std::move(views)) {}

    // When the last of the lists first showed rows; nothing while one has not yet.
    std::optional<qint64> at() const
    {
        const QList<LazyRows *> views = m_views();
        qint64 last = 0;
        for (LazyRows *view : views) {
            const auto painted = m_painted.find(view);
            if (!view || painted == m_painted.end())
                return std::nullopt;
            last = std::max(last, painted->second.first);
        }
        return views.isEmpty() ? std::nullopt : std::optional(last);
    }
    // The UI thread's processor time at that paint.
    double cpuAt() const
    {
        double last = 0;
        for (LazyRows *view : m_views())
            if (const auto painted = m_painted.find(view); painted != m_painted.end())
                last = std::max(last, painted->second.second);
        return last;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *rows = qobject_cast<LazyRows *>(watched);
            if (rows && !m_painted.contains(rows) && !rows->shownWidgets().isEmpty() &&
                m_views().contains(rows))
                m_painted.emplace(rows, std::pair(bench::monotonicNs(), threadCpuMs()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QList<LazyRows *>()> m_views;
    std::map<const QObject *, std::pair<qint64, double>> m_painted;
};

struct Run
{
    double firstFrameMs = 0;
    double firstFrameCpuMs = 0;
    QList<double> frames;
    QList<double> frameCpu;
    double longestMs = 0;
    double longestCpuMs = 0;
};

std::optional<Run> openAndScroll(const Subject &subject, int steps)
{
    QWidget window;
    window.resize(1360 - 224, 860);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QApplication::processEvents();

    Stalls stalls;
    Run run;
    // When the last of the page's answers was read, as the API client logs it.
    std::optional<qint64> answeredAt;
    double answeredCpu = 0;
    const QDateTime startedAt = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QMetaObject::Connection logged =
        QObject::connect(&NetworkLogger::instance(), &NetworkLogger::changed, [&] {
            if (answeredAt)
                return;
            for (const QString &path : subject.answers) {
                bool in = false;
                for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
                    in |= record->path().startsWith(path) && record->startedAt() >= startedAt &&
                          record->isCompleted();
                if (!in)
                    return;
            }
            answeredAt = bench::monotonicNs();
            answeredCpu = threadCpuMs();
        });
    QWidget *page = subject.build(&window);
    layout->addWidget(page);
    FirstFrame frame([&subject, page] { return subject.entriesViews(page); });
    QCoreApplication::instance()->installEventFilter(&frame);
    const bool shown = pumpUntil(stalls, [&] { return frame.at().has_value(); });
    QCoreApplication::instance()->removeEventFilter(&frame);
    QObject::disconnect(logged);
    if (!shown || !answeredAt)
        return std::nullopt;
    run.firstFrameMs = (*frame.at() - *answeredAt) / 1e6;
    run.firstFrameCpuMs = frame.cpuAt() - answeredCpu;

    for (QAbstractScrollArea *area : subject.scrollers(page)) {
        QScrollBar *bar = area->verticalScrollBar();
        const int jumps[] = {bar->maximum() / 2, bar->maximum(), 0};
        for (int i = 0; i < steps; ++i) {
            const qint64 begin = bench::monotonicNs();
            const double cpu = threadCpuMs();
            if (i % (steps / 3) == steps / 3 - 1)
                bar->setValue(jumps[(i / (steps / 3)) % 3]);
            else
                bar->setValue(std::min(bar->maximum(), bar->value() + scrollStep));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area->viewport()->repaint();
            QApplication::processEvents();
            run.frames << (bench::monotonicNs() - begin) / 1e6;
            run.frameCpu << threadCpuMs() - cpu;
            stalls.note(begin, cpu);
        }
    }
    run.longestMs = stalls.longestMs;
    run.longestCpuMs = stalls.longestCpuMs;
    delete page;
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

QAbstractScrollArea *scrollOf(QWidget *page, const char *name)
{
    return page->findChild<QAbstractScrollArea *>(QLatin1StringView(name));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 3);
    const int steps = bench::intOption(arguments, QStringLiteral("steps"), 90);
    bool met = true;

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    imports::ImportQueue::setPollInterval(std::chrono::hours(1));
    LoopbackServer server;
    // Every cover is a small picture, fetched only for the entries near the view.
    server.fallback([](const RecordedRequest &) { return Reply::png(6, 8, Qt::darkCyan); });
    if (!bench::signIn(server, frameTimeoutMs))
        return 1;

    const QList<Subject> subjects{
        {QStringLiteral("wordbook list"),
         {QStringLiteral("/api/v1/study/wordbooks")},
         [](QWidget *parent) { return new WordbookPage([](qint64) {}, parent); },
         [](QWidget *page) { return QList<LazyRows *>{static_cast<WordbookPage *>(page)->cardGrid()}; },
         [](QWidget *page) { return QList<QAbstractScrollArea *>{scrollOf(page, "listScroll")}; }},
        {QStringLiteral("root list"),
         {QStringLiteral("/api/v1/word-roots")},
         [](QWidget *parent) { return new WordRootsHome([](qint64) {}, parent); },
         [](QWidget *page) {
             return QList<LazyRows *>{page->findChild<LazyRows *>(QStringLiteral("rootGrid"))};
         },
         [](QWidget *page) { return page->findChildren<QAbstractScrollArea *>().mid(0, 1); }},
        {QStringLiteral("root words"),
         {QStringLiteral("/api/v1/word-roots/7")},
         [](QWidget *parent) { return new WordRootDetailView(7, {}, parent); },
         [](QWidget *page) {
             return QList<LazyRows *>{page->findChild<LazyRows *>(QStringLiteral("rootEntries"))};
         },
         [](QWidget *page) {
             // The tab's scroll area, the one that holds the words.
             QList<QAbstractScrollArea *> areas;
             for (QScrollArea *area : page->findChildren<QScrollArea *>())
                 if (area->widget() && area->widget()->findChild<LazyRows *>(QStringLiteral("rootEntries")))
                     areas << area;
             return areas;
         }},
        {QStringLiteral("shelf and import tasks"),
         {QStringLiteral("/api/v1/study/shelf"), QStringLiteral("/api/v1/study/book-imports/tasks")},
         [](QWidget *parent) { return new ShelfPage({}, {}, {}, parent); },
         [](QWidget *page) {
             auto *shelfPage = static_cast<ShelfPage *>(page);
             return QList<LazyRows *>{shelfPage->rack()->grid(), shelfPage->importQueueBar()->rows()};
         },
         [](QWidget *page) {
             return QList<QAbstractScrollArea *>{scrollOf(page, "shelfScroll"),
                                                 scrollOf(page, "importTaskScroll")};
         }},
    };

    for (const int count : {50, 5000}) {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/wordbooks"),
                  Reply::data(wordbooks(count, server.baseUrl())));
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/word-roots"), Reply::data(roots(count)));
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/word-roots/7"),
                  Reply::data(rootDetail(count)));
        server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/word-roots/7/visit"), Reply::data("{}"));
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/shelf"),
                  Reply::data(shelfEntries(count, server.baseUrl())));
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/book-imports/tasks"),
                  Reply::data(tasks(count)));
        for (const Subject &subject : subjects) {
            QList<double> firsts, firstsCpu, frames, framesCpu;
            double longest = 0;
            double longestCpu = 0;
            for (int i = 0; i <= runs; ++i) {
                const std::optional<Run> run = openAndScroll(subject, steps);
                if (!run) {
                    std::fprintf(stderr, "bench: the %s never showed its entries\n",
                                 qPrintable(subject.name));
                    return 1;
                }
                if (i == 0)
                    continue; // the first opening warms the caches up
                firsts << run->firstFrameMs;
                firstsCpu << run->firstFrameCpuMs;
                frames << run->frames;
                framesCpu << run->frameCpu;
                longest = std::max(longest, run->longestMs);
                longestCpu = std::max(longestCpu, run->longestCpuMs);
            }
            const QString what = QStringLiteral("%1, %2 entries").arg(subject.name).arg(count);
            const double firstGoal = count >= 5000 ? firstFrameGoalMs : smallFirstFrameGoalMs;
            const auto report = [&what](const QString &figure, double value, std::optional<double> goal) {
                return bench::report(QStringLiteral("study_lists"), what + QStringLiteral(", ") + figure,
                                     value, QStringLiteral("ms"), 1, goal);
            };
            // The goals hold for the UI thread's own work; the wall times beside them also
            // hold what the rest of the machine took.
            report(QStringLiteral("first frame after the answer (wall)"), bench::median(firsts),
                   std::nullopt);
            met &= report(QStringLiteral("first frame after the answer (UI thread)"),
                          bench::median(firstsCpu), firstGoal);
            report(QStringLiteral("scroll frame p95 (wall)"), bench::percentile(frames, 0.95), std::nullopt);
            met &= report(QStringLiteral("scroll frame p95 (UI thread)"), bench::percentile(framesCpu, 0.95),
                          scrollGoalMs);
            report(QStringLiteral("longest turn (wall)"), longest, std::nullopt);
            met &= report(QStringLiteral("longest turn (UI thread)"), longestCpu, stallGoalMs);
        }
    }

    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
