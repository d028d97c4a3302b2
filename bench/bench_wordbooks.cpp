// Wordbooks: two figures of the words section.
// - Today's study queue of a wordbook of 5,000 words (a third new, a third learning, a third
//   mastered, due times spread around now): the review list, today's new words and the shuffled
//   queue, as the flashcards build them when a round starts.
// - Opening the list of 50 wordbooks: from building the page to the first frame that shows its
//   cards, the list answered by a local server.
// Options: --runs N (list openings, after one warm-up), --queue-runs N.
#include "support/bench.h"
#include "support/sign_in.h"

#include "pages/vocabulary/wordbook_model.h"
#include "pages/vocabulary/wordbook_page.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "services/study_queue.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/lazy_rows.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr double queueGoalMs = 5;
constexpr double openGoalMs = 100;
constexpr int wordCount = 5000;
constexpr int bookCount = 50;
constexpr int frameTimeoutMs = 10000;

const QDateTime kNow = QDateTime::fromString(QStringLiteral("2025-05-01T08:00:00Z"), Qt::ISODate);

wordbook::StudyPlan bigWordbook()
{
    wordbook::StudyPlan plan;
    plan.book = QJsonObject{{"daily_new_limit", 20}};
    for (int i = 0; i < wordCount; ++i) {
        const QString key = QStringLiteral("word%1").arg(i);
        QJsonObject word{{"normalized_word", key},
                         {"snapshot", QJsonObject{{"term", key}, {"cn", QStringLiteral("释义")}}}};
        if (i % 3 != 0) {
            word.insert("mastery", i % 3 == 1 ? QStringLiteral("learning") : QStringLiteral("mastered"));
            // Half of them before now, half after.
            word.insert("review_due_at",
                        kNow.addSecs((i % 2 ? -1 : 1) * 3600 * (1 + i % 200)).toString(Qt::ISODate));
        }
        plan.words << std::make_shared<QJsonObject>(word);
    }
    return plan;
}

double queueMs(const wordbook::StudyPlan &plan, QRandomGenerator &random)
{
    const qint64 start = bench::monotonicNs();
    const WordList queue = buildStudyQueue(plan.todayReviewWords(kNow), plan.todayNewWords(), random);
    const qint64 end = bench::monotonicNs();
    if (queue.isEmpty())
        std::fprintf(stderr, "bench: the queue is empty\n");
    return (end - start) / 1e6;
}

QByteArray wordbookList(const QString &base)
{
    QJsonArray books;
    for (int i = 0; i < bookCount; ++i) {
        QJsonObject book{{"id", 1000 + i},
                         {"name", QStringLiteral("Wordbook number %1 of the demo").arg(i)},
                         {"description", i % 2 ? QStringLiteral("阅读时随手记下的单词") : QString()},
                         {"is_pinned", i % 7 == 3},
                         {"word_count", 40 + i},
                         {"mastered", i % 5},
                         {"to_review", i % 4},
                         {"source_type", i % 3 ? QStringLiteral("manual") : QStringLiteral("book")}};
        // A book's wordbook has its cover picture (unscripted here: it fails, as a missing one would).
        if (i % 3 == 0)
            book.insert("cover_url", base + QStringLiteral("/covers/%1.png").arg(i));
        books.append(book);
    }
    const QJsonObject data{{"items", books}, {"total", books.size()}};
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

// Notes the first paint of the card grid once it holds the list's cards (those in sight).
class FirstCardsFrame : public QObject
{
public:
    explicit FirstCardsFrame(WordbookPage *page) : m_page(page) {}
    std::optional<qint64> at;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!at && event->type() == QEvent::Paint && m_page->cardGrid()->count() == bookCount &&
            !m_page->cards().isEmpty())
            at = bench::monotonicNs();
        return QObject::eventFilter(watched, event);
    }

private:
    WordbookPage *m_page;
};

std::optional<double> openListMs()
{
    QWidget window;
    window.resize(1360 - 224, 860);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QApplication::processEvents();

    const qint64 start = bench::monotonicNs();
    auto *page = new WordbookPage([](qint64) {}, &window);
    FirstCardsFrame frame(page);
    page->findChild<QWidget *>(QStringLiteral("cardGrid"))->installEventFilter(&frame);
    layout->addWidget(page);
    const QDeadlineTimer deadline(frameTimeoutMs);
    while (!frame.at && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!frame.at)
        return std::nullopt;
    return (*frame.at - start) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 15);
    const int queueRuns = bench::intOption(arguments, QStringLiteral("queue-runs"), 200);
    bool met = true;

    const wordbook::StudyPlan plan = bigWordbook();
    QRandomGenerator random(2025);
    QList<double> queue;
    queueMs(plan, random); // warm-up
    for (int i = 0; i < queueRuns; ++i)
        queue << queueMs(plan, random);
    met &= bench::report(QStringLiteral("wordbooks"), QStringLiteral("study queue of 5,000 words"),
                         bench::median(queue), QStringLiteral("ms"), 2, queueGoalMs);

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    LoopbackServer server;
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/study/wordbooks"),
              Reply::data(wordbookList(server.baseUrl())));
    if (!bench::signIn(server, frameTimeoutMs))
        return 1;

    QList<double> opening;
    for (int i = 0; i <= runs; ++i) {
        const std::optional<double> ms = openListMs();
        if (!ms) {
            std::fprintf(stderr, "bench: the list of wordbooks never showed its cards\n");
            return 1;
        }
        if (i > 0) // the first opening warms the caches up
            opening << *ms;
    }
    met &= bench::report(QStringLiteral("wordbooks"), QStringLiteral("list of 50 wordbooks, first frame"),
                         bench::median(opening), QStringLiteral("ms"), 1, openGoalMs);

    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
