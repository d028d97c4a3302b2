/*
 * Checks the wordbook list's text helpers and the WordbookList object that loads, creates and pins
 * books. The helpers get hand-built JSON, while the list tests talk to the fixture's HTTP server,
 * where a reply is registered per method and path. A list test signs in, registers replies, waits
 * for the coroutine and then compares book ids, request counts or failure texts. The exact request
 * counts rely on the fixture being set up anew for each test.
 */
#include "pages/vocabulary/wordbook_list_logic.h"

#include "services/api_test_support.h"
#include "services/json.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <future>

using namespace apitest;
using namespace wordbooklist;

namespace {

const QString kList = QStringLiteral("/api/v1/study/wordbooks");

// `more` is copied first, so the `id` argument wins over one inside it. `is_pinned` is written
// only for a pinned book, so an odd value passed through `more`, such as 1 or "true", stays as
// given.
QJsonObject book(qint64 id, bool pinned = false, const QJsonObject &more = {})
{
    QJsonObject b = more;
    b.insert("id", id);
    if (pinned)
        b.insert("is_pinned", true);
    return b;
}

// The ids pass through double, which holds whole numbers exactly up to 2^53; a book without an id
// comes out as 0.
QList<qint64> ids(const QList<QJsonObject> &books)
{
    QList<qint64> out;
    for (const QJsonObject &b : books)
        out << qint64(b.value("id").toDouble());
    return out;
}

QByteArray listData(const QJsonArray &books)
{
    return compact(QJsonObject{{"items", books}, {"total", books.size()}});
}

} // namespace

class TestWordbookListLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void status_data()
    {
        QTest::addColumn<QJsonObject>("counts");
        QTest::addColumn<QString>("expected");
        // The word count decides first: without it, neither the mastered nor the due count shows.
        QTest::newRow("no words") << QJsonObject{{"mastered", 3}, {"to_review", 2}} << "还没有单词";
        // 3 of 8 is 37.5 %, rounded up to 38.
        QTest::newRow("3 of 8 mastered") << QJsonObject{{"word_count", 8}, {"mastered", 3}} << "已学习 38%";
        // Exactly 57.5 %. In doubles, 23.0 / 40 * 100 falls just below that and would round to 57,
        // so the order of the arithmetic matters here.
        QTest::newRow("23 of 40") << QJsonObject{{"word_count", 40}, {"mastered", 23}} << "已学习 58%";
        QTest::newRow("mastered wins over reviews")
            << QJsonObject{{"word_count", 8}, {"mastered", 8}, {"to_review", 5}} << "已学习 100%";
        QTest::newRow("none mastered, 2 due")
            << QJsonObject{{"word_count", 8}, {"to_review", 2}} << "今日复习 2 个";
        QTest::newRow("neither mastered nor due") << QJsonObject{{"word_count", 8}} << "已学习 0%";
        // Cut down, the counts are 8, 0 and 2, so nothing is mastered and the reviews show.
        // Rounding 0.9 up to 1 would give a percentage instead.
        QTest::newRow("real numbers are cut")
            << QJsonObject{{"word_count", 8.9}, {"mastered", 0.9}, {"to_review", 2.7}} << "今日复习 2 个";
        QTest::newRow("counts as text count as missing") << QJsonObject{{"word_count", "8"}} << "还没有单词";
    }

    void status()
    {
        QFETCH(QJsonObject, counts);
        QFETCH(QString, expected);
        QCOMPARE(statusText(counts), expected);
    }

    void pinnedFirstKeepsServerOrder()
    {
        const QList<QJsonObject> books{book(1), book(2, true), book(3), book(4, true), book(5),
                                       // Only JSON true pins.
                                       book(6, false, {{"is_pinned", 1}}),
                                       book(7, false, {{"is_pinned", "true"}})};
        // Within the pinned and the unpinned group the server's order stays, so the sort has to be
        // stable.
        QCOMPARE(ids(sortedBooks(books)), (QList<qint64>{2, 4, 1, 3, 5, 6, 7}));
        QCOMPARE(firstBookToReview(sortedBooks(books)), std::nullopt);
        // Sorted, these run 2, 3, 1. Book 2 has nothing due, so the answer is 3, although book 1
        // has more reviews and comes first from the server.
        const QList<QJsonObject> due{book(1, false, {{"to_review", 3}}), book(2, true),
                                     book(3, true, {{"to_review", 1}})};
        QCOMPARE(firstBookToReview(sortedBooks(due)), std::optional<qint64>(3));
    }

    void totalReviews()
    {
        QCOMPARE(totalToReview({}), 0);
        // A missing count adds nothing and 4.8 loses its fraction: 3 + 0 + 4 is 7, not 8.
        QCOMPARE(totalToReview(
                     {book(1, false, {{"to_review", 3}}), book(2), book(3, false, {{"to_review", 4.8}})}),
                 7);
    }

    void covers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word") << "Animals"
                                  << "Animals";
        QTest::newRow("two words stay") << "My words"
                                        << "My words";
        // From three words on, the title keeps the first two with a line break between them; a
        // two-word name keeps its space.
        QTest::newRow("four words keep two") << "Oxford Reading Tree Level"
                                             << "Oxford\nReading";
        QTest::newRow("runs of blanks") << "A  \t B   C"
                                        << "A\nB";
        QTest::newRow("ideographic space splits") << "牛津　树　一级"
                                                  << "牛津\n树";
        QTest::newRow("chinese without spaces") << "我的生词本"
                                                << "我的生词本";
    }

    void covers()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(coverTitle(name), title);
    }

    void kindsAndDescriptions()
    {
        QCOMPARE(coverKindLabel("book"), QStringLiteral("PICTUREBOOK"));
        QCOMPARE(coverKindLabel("imported"), QStringLiteral("IMPORTED"));
        QCOMPARE(coverKindLabel("manual"), QStringLiteral("FAVORITES"));
        QCOMPARE(coverKindLabel(""), QStringLiteral("FAVORITES"));
        // A description of the book's own wins over the text for its source type, and an empty one
        // counts as missing.
        QCOMPARE(descriptionText({{"description", "自己的"}, {"source_type", "book"}}),
                 QStringLiteral("自己的"));
        QCOMPARE(descriptionText({{"description", ""}, {"source_type", "book"}}),
                 QStringLiteral("阅读绘本时收藏的重点单词"));
        QCOMPARE(descriptionText({{"source_type", "imported"}}), QStringLiteral("手动收藏的单词"));
    }

    void names()
    {
        QCOMPARE(newBookName("   \t "), std::nullopt);
        QCOMPARE(newBookName(""), std::nullopt);
        QCOMPARE(newBookName("  雅思 词汇 "), std::optional<QString>("雅思 词汇"));
    }

    void loadKeepsCardsOnFailure()
    {
        m_fx.signIn();
        WordbookList list;
        // A list counts as loading before load() is even called, so being empty at this point does
        // not mean that the user has no books.
        QVERIFY(list.isLoading());
        m_fx.server->on("GET", kList, Reply::data(listData({book(1), book(2, true)})));
        wait(list.load());
        QVERIFY(!list.isLoading());
        QCOMPARE(ids(list.sortedBooks()), (QList<qint64>{2, 1}));

        m_fx.server->on("GET", kList, Reply::error(500, "坏了"));
        // The spy starts after the first load and so counts the failed one alone: changed still
        // comes once, though the books stay.
        QSignalSpy changed(&list, &WordbookList::changed);
        wait(list.load());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(ids(list.books()), (QList<qint64>{1, 2}));
    }

    void firstLoadFailureEndsLoading()
    {
        m_fx.signIn();
        WordbookList list;
        m_fx.server->on("GET", kList, Reply::json("not json"));
        wait(list.load());
        QVERIFY(!list.isLoading());
        QVERIFY(list.books().isEmpty());
    }

    void olderAnswerDoesNotUndoNewerList()
    {
        m_fx.signIn();
        WordbookList list;
        std::promise<void> release;
        // The first handler call waits on this future. Should a check below return early, the
        // promise's destructor makes the future ready as well, so the handler is not left waiting.
        std::shared_future<void> released = release.get_future().share();
        // Shared because an atomic cannot be copied and the handler captures by value; copies of
        // the handler then still count together.
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_fx.server->on("GET", kList, [=](const RecordedRequest &) {
            if (++*calls == 1) {
                released.wait();
                return Reply::data(listData({book(1)}));
            }
            return Reply::data(listData({book(1, true), book(2)}));
        });
        QCoro::Task<> older = list.load();
        // The handler tells the two loads apart by arrival, so the older request must be in before
        // the newer load starts.
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kList).size(), 1);
        wait(list.load());
        QCOMPARE(ids(list.books()), (QList<qint64>{1, 2}));
        release.set_value();
        wait(std::move(older));
        // The late answer holds book 1 alone and unpinned. Taking it would lose book 2 here and
        // the pin in the next check.
        QCOMPARE(ids(list.books()), (QList<qint64>{1, 2}));
        QVERIFY(json::flag(list.books().first(), QLatin1StringView("is_pinned")));
    }

    void createSendsTrimmedManualBookAndReloads()
    {
        m_fx.signIn();
        WordbookList list;
        m_fx.server->on("POST", kList, Reply::data(R"({"id":9,"name":"雅思"})"));
        m_fx.server->on("GET", kList, Reply::data(listData({book(9)})));
        const std::optional<QString> failure = wait(list.create(*newBookName("  雅思 ")));
        QCOMPARE(failure, std::nullopt);
        const auto posts = m_fx.server->requestsTo("POST", kList);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(parsedBody(posts.first()),
                 QJsonValue(QJsonObject{{"name", "雅思"}, {"source_type", "manual"}}));
        // Polled, because create() may be done before the reload's answer is in.
        QTRY_COMPARE(ids(list.books()), (QList<qint64>{9}));
    }

    void createFailureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server message")
            << 400 << QByteArray(R"({"error":{"message":"名称已存在"}})") << "名称已存在";
        QTest::newRow("status only") << 503 << QByteArray("{}") << "请求失败 (503)";
        // Status 200 is not enough: `data` is an array here and not a book, which counts as a
        // failure with the fallback text.
        QTest::newRow("answer of the wrong shape")
            << 200 << QByteArray(R"({"data":[1]})") << "创建失败，请稍后重试";
    }

    void createFailureTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_fx.signIn();
        WordbookList list;
        m_fx.server->on("POST", kList, Reply::json(body, status));
        QCOMPARE(wait(list.create("雅思")), std::optional<QString>(expected));
        // A failed create leaves the list alone and asks for no reload.
        QCOMPARE(m_fx.server->requestsTo("GET", kList).size(), 0);
    }

    void createFailsWhenServerIsGone()
    {
        m_fx.signIn();
        WordbookList list;
        m_fx.server.reset();
        QCOMPARE(wait(list.create("雅思")), std::optional<QString>("创建失败，请稍后重试"));
    }

    void pinReloadsOnlyAfterSuccess()
    {
        m_fx.signIn();
        WordbookList list;
        const QString pin = QStringLiteral("/api/v1/study/wordbooks/4/pin");
        m_fx.server->on("PUT", pin, Reply::error(500, "忙"));
        m_fx.server->on("GET", kList, Reply::data(listData({book(4, true)})));
        wait(list.togglePin(4));
        QCOMPARE(m_fx.server->requestsTo("GET", kList).size(), 0);

        m_fx.server->on("PUT", pin, Reply::data(R"({"id":4,"is_pinned":true})"));
        wait(list.togglePin(4));
        // Both attempts count, the refused and the accepted one.
        QCOMPARE(m_fx.server->requestsTo("PUT", pin).size(), 2);
        QTRY_COMPARE(ids(list.books()), (QList<qint64>{4}));
    }

private:
    Fixture m_fx;
};

// These tests need an event loop for signals and network but no widgets. The moc include below is
// needed because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestWordbookListLogic)
#include "test_wordbook_list_logic.moc"
