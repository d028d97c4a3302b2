// Book catalogue: two figures of the library section, with 200 books answered by a local server.
// - A keystroke in the search field, and a change of sort: from the change to the page painted
//   again with the narrowed, re-sorted cards (every keystroke filters and sorts all 200 books).
//   The worst of all keystrokes of the typing runs counts.
// - Scrolling the 200-book cover grid from top to bottom, 48 px every 16 ms, while the covers
//   (200 distinct 640 x 480 pictures) arrive: a frame is the events handled since the previous
//   one plus the repaint. Pictures are decoded off the UI thread; the worst frame of a pass
//   counts, and the median over the passes is reported, with the 95th percentile of all frames.
// Beside each worst time stands the UI thread's own processor time in that change or frame: on a
// busy machine the wall time also counts the waits for a processor.
// Options: --runs N (typing runs, after one warm-up), --scrolls N (scroll passes).
#include "support/bench.h"
#include "support/sign_in.h"

#include "pages/library/library_page.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/theme.h"
#include "widgets/common.h"
#include "widgets/network_image.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <optional>

namespace {

constexpr double frameGoalMs = 16;
constexpr int bookCount = 200;
constexpr int scrollStep = 48;
constexpr int frameIntervalMs = 16;
constexpr int loadTimeoutMs = 10000;

const QStringList queries{QStringLiteral("the little red hen"), QStringLiteral("qcr-3"),
                          QStringLiteral("海边的一天"), QStringLiteral("moon 12")};

QByteArray coverPicture()
{
    // Noise, so decoding costs what a real picture costs.
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x % 256, (y * 3) % 256, int(random.bounded(256)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray catalogue(const QString &base)
{
    static const QStringList tags{"动物", "童话", "自然", "生活", "睡前故事", "自然拼读", "桥梁书", "科普",
                                  "友谊", "家庭", "冒险", "数学", "颜色",     "季节",     "交通",   "食物"};
    static const QStringList words{"Little", "Red",     "Hen",   "Moon", "Sea",
                                   "Day",    "Friends", "River", "Star", "Bear"};
    QJsonArray books;
    for (int i = 0; i < bookCount; ++i) {
        const QString title =
            QStringLiteral("%1 %2 and the %3 %4")
                .arg(words[i % 10], words[(i / 10) % 10], words[(i * 7) % 10], QString::number(i));
        QJsonArray bookTags;
        for (int t = 0; t < 1 + i % 4; ++t)
            bookTags.append(tags[(i * 3 + t * 5) % tags.size()]);
        books.append(QJsonObject{
            {"id", 1000 + i},
            {"title", title},
            {"original_title", title.toUpper()},
            {"subtitle", QStringLiteral("海边的一天 第 %1 册").arg(i)},
            {"item_code", QStringLiteral("QCR-%1-%2").arg(i % 6).arg(i)},
            {"series",
             QJsonObject{{"code", QStringLiteral("QCR")}, {"name", QStringLiteral("晴川分级阅读")}}},
            {"tags", bookTags},
            {"hot", i % 9 == 0 ? QJsonValue(true) : QJsonValue(i % 5)},
            {"level", i % 6},
            {"child_count", i % 11},
            {"published_at", QStringLiteral("2024-%1-%2T08:00:00Z")
                                 .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
            {"meta", QStringLiteral("%1 页 · %2 秒").arg(i % 20 + 2).arg(i % 50 + 10)},
            {"cover", QJsonObject{{"url", base + QStringLiteral("/covers/%1.png").arg(i)}}},
            {"detail_href", QStringLiteral("series?series_id=12")},
        });
    }
    return QJsonDocument(QJsonObject{{"items", books}, {"total", bookCount}}).toJson(QJsonDocument::Compact);
}

// The UI thread's processor time in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

Timing worstOf(const QList<Timing> &timings)
{
    Timing worst;
    for (const Timing &t : timings)
        if (t.wallMs > worst.wallMs)
            worst = t;
    return worst;
}

// A page of the catalogue in a window the size of the app's page area, loaded.
struct Shown
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    LibraryPage *page = nullptr;
};

std::optional<Shown> showCatalogue()
{
    Shown shown;
    shown.window->resize(1360 - 224, 860);
    auto *layout = new QVBoxLayout(shown.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    shown.page = new LibraryPage({[] {}, [](qint64) {}, [](qint64) {}, [](qint64) {}, [](const QString &) {}},
                                 shown.window.get());
    layout->addWidget(shown.page);
    shown.window->show();
    LibraryPage *page = shown.page;
    if (!bench::waitFor(loadTimeoutMs, [page] {
            return !page->catalogue().isLoading() && page->catalogue().books().size() == bookCount &&
                   !page->shownCards().isEmpty();
        }))
        return std::nullopt;
    QApplication::processEvents();
    return shown;
}

// From a change to the page painted again.
Timing timedChange(LibraryPage *page, const std::function<void()> &change)
{
    const double cpu = threadCpuMs();
    const qint64 start = bench::monotonicNs();
    change();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->repaint();
    const Timing timing{(bench::monotonicNs() - start) / 1e6, threadCpuMs() - cpu};
    QApplication::processEvents(); // what arrived meanwhile is not the keystroke's
    return timing;
}

// Every keystroke of typing each query and erasing it again, and every sort.
QList<Timing> typingRun(LibraryPage *page, QList<Timing> *sorts)
{
    QList<Timing> keystrokes;
    QLineEdit *field = page->searchField();
    for (const QString &query : queries) {
        for (qsizetype n = 1; n <= query.size(); ++n)
            keystrokes << timedChange(page, [field, text = query.left(n)] { field->setText(text); });
        for (qsizetype n = query.size() - 1; n >= 0; --n)
            keystrokes << timedChange(page, [field, text = query.left(n)] { field->setText(text); });
    }
    for (QPushButton *button : page->findChildren<QPushButton *>(QStringLiteral("sortButton")))
        *sorts << timedChange(page, [button] { button->click(); });
    return keystrokes;
}

// The worst frame of one scroll through the grid while its covers arrive.
std::optional<Timing> scrollPass(QList<double> *frames)
{
    NetworkImage::clearMemoryCache();
    std::optional<Shown> shown = showCatalogue();
    if (!shown)
        return std::nullopt;
    PageScroll *area = shown->page->scrollArea();
    QScrollBar *bar = area->verticalScrollBar();
    Timing worst;
    for (int value = 0;; value += scrollStep) {
        const double cpu = threadCpuMs();
        const qint64 start = bench::monotonicNs();
        QApplication::processEvents();
        bar->setValue(std::min(value, bar->maximum()));
        area->viewport()->repaint();
        const qint64 end = bench::monotonicNs();
        *frames << (end - start) / 1e6;
        if ((end - start) / 1e6 > worst.wallMs)
            worst = {(end - start) / 1e6, threadCpuMs() - cpu};
        if (value >= bar->maximum())
            break;
        const qint64 left = frameIntervalMs * 1'000'000LL - (end - start);
        if (left > 0)
            QThread::usleep(unsigned(left / 1000));
    }
    return worst;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 5);
    const int scrolls = bench::intOption(arguments, QStringLiteral("scrolls"), 5);

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    LoopbackServer server;
    Reply picture;
    picture.body = coverPicture();
    picture.contentType = QStringLiteral("image/png");
    server.fallback([picture](const RecordedRequest &request) {
        return request.path.startsWith(QLatin1String("/covers/")) ? picture
                                                                  : Reply::error(404, QStringLiteral("none"));
    });
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items"),
              Reply::data(catalogue(server.baseUrl())));
    if (!bench::signIn(server, loadTimeoutMs))
        return 1;

    bool met = true;
    {
        std::optional<Shown> shown = showCatalogue();
        if (!shown) {
            std::fprintf(stderr, "bench: the catalogue never showed its 200 books\n");
            return 1;
        }
        QList<Timing> keystrokes;
        QList<Timing> sorts;
        for (int run = 0; run <= runs; ++run) {
            QList<Timing> runSorts;
            const QList<Timing> runKeystrokes = typingRun(shown->page, &runSorts);
            if (run == 0)
                continue; // the first run builds the cards of every form it meets
            keystrokes << runKeystrokes;
            sorts << runSorts;
        }
        QList<double> walls;
        for (const Timing &t : std::as_const(keystrokes))
            walls << t.wallMs;
        bench::report(QStringLiteral("library"), QStringLiteral("keystroke over 200 books, median"),
                      bench::median(walls), QStringLiteral("ms"), 2);
        const Timing keystroke = worstOf(keystrokes);
        met &= bench::report(QStringLiteral("library"), QStringLiteral("keystroke over 200 books, worst"),
                             keystroke.wallMs, QStringLiteral("ms"), 2, frameGoalMs);
        bench::report(QStringLiteral("library"), QStringLiteral("  its UI-thread processor time"),
                      keystroke.cpuMs, QStringLiteral("ms"), 2);
        const Timing sort = worstOf(sorts);
        met &= bench::report(QStringLiteral("library"), QStringLiteral("sort change of 200 books, worst"),
                             sort.wallMs, QStringLiteral("ms"), 2, frameGoalMs);
        bench::report(QStringLiteral("library"), QStringLiteral("  its UI-thread processor time"), sort.cpuMs,
                      QStringLiteral("ms"), 2);
    }

    QList<Timing> worstFrames;
    QList<double> frames;
    for (int pass = 0; pass < scrolls; ++pass) {
        const std::optional<Timing> worst = scrollPass(&frames);
        if (!worst) {
            std::fprintf(stderr, "bench: the catalogue never showed its 200 books\n");
            return 1;
        }
        worstFrames << *worst;
    }
    // The pass in the middle: the median of the passes' worst frames.
    std::sort(worstFrames.begin(), worstFrames.end(),
              [](const Timing &a, const Timing &b) { return a.wallMs < b.wallMs; });
    const Timing frame = worstFrames.at(worstFrames.size() / 2);
    met &=
        bench::report(QStringLiteral("library"), QStringLiteral("scrolling the 200-book grid, worst frame"),
                      frame.wallMs, QStringLiteral("ms"), 2, frameGoalMs);
    bench::report(QStringLiteral("library"), QStringLiteral("  its UI-thread processor time"), frame.cpuMs,
                  QStringLiteral("ms"), 2);
    std::sort(frames.begin(), frames.end());
    bench::report(QStringLiteral("library"), QStringLiteral("scrolling the 200-book grid, 95th percentile"),
                  frames.at(qsizetype(double(frames.size() - 1) * 0.95)), QStringLiteral("ms"), 2);

    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
