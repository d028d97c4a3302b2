/*
 * Tests the model behind one wordbook's detail view, with a loopback server standing in for the
 * study service. A WordbookDetail loads book 7, and the tests then read its word list by segment,
 * order and visible count, or send stars and a new daily limit back through it. The current time
 * is passed in as a fixed value, so which words are due does not depend on the day of the run. Two
 * tests hold an answer back with a promise to check which result wins when requests overlap. Cover
 * labels and meaning texts are pure functions, checked from data tables.
 */
#include "pages/vocabulary/wordbook_detail_logic.h"

#include "services/api_test_support.h"
#include "services/json.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <future>

using namespace apitest;
using namespace wordbookdetail;

namespace {

// The 7 here must match the id given to WordbookDetail in the tests; otherwise its requests would
// miss the installed replies.
const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");
// Lies between the two review dates that word() hands out, 2025-01-01 and 2030-01-01, so a
// learning word is due and a mastered one is not.
const QDateTime kToday = QDateTime::fromString(QStringLiteral("2025-03-10T08:00:00Z"), Qt::ISODate);

// The mastery decides the review date: learning gets one in the past, mastered one in the future,
// and new gets none. An empty snapshot leaves the key out altogether.
QJsonObject word(const QString &key, const QString &mastery = QStringLiteral("new"),
                 const QJsonObject &snapshot = {})
{
    QJsonObject w{{"normalized_word", key}, {"mastery", mastery}};
    if (mastery == QLatin1String("learning"))
        w.insert("review_due_at", "2025-01-01T00:00:00Z");
    else if (mastery == QLatin1String("mastered"))
        w.insert("review_due_at", "2030-01-01T00:00:00Z");
    if (!snapshot.isEmpty())
        w.insert("snapshot", snapshot);
    return w;
}

QByteArray bookData(const QJsonArray &words, const QJsonObject &more = {})
{
    // The extra fields go in first, so id and words win if the caller passes those keys too.
    QJsonObject book = more;
    book.insert("id", 7);
    book.insert("words", words);
    return compact(book);
}

QStringList keys(const WordList &words)
{
    QStringList out;
    for (const WordRecord &w : words)
        out << wordbook::wordKey(*w);
    return out;
}

} // namespace

// Qt Test pairs a slot whose name ends in _data with the slot of the same name without it, and
// runs that slot once for each row. Renaming one of a pair means renaming the other.
class TestWordbookDetailLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
    }
    void cleanup() { m_fx.tearDown(); }

    void coverKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("phonics in capitals") << "Oxford PHONICS 1"
                                             << "PHONICS";
        QTest::newRow("自然拼读") << "自然拼读入门"
                                  << "PHONICS";
        QTest::newRow("grade") << "小学英语 三年级 上册"
                               << "TEXTBOOK";
        QTest::newRow("教材") << "新概念教材"
                              << "TEXTBOOK";
        QTest::newRow("textbook") << "My TextBook words"
                                  << "TEXTBOOK";
        // This name fits both kinds, so the row fixes the order of the checks: phonics is tried
        // first.
        QTest::newRow("phonics before textbook") << "Phonics textbook"
                                                 << "PHONICS";
        QTest::newRow("other") << "雅思核心词"
                               << "WORDBOOK";
        QTest::newRow("empty") << ""
                               << "WORDBOOK";
    }

    void coverKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QCOMPARE(coverKindLabel(name), kind);
    }

    void meaning_data()
    {
        QTest::addColumn<QJsonObject>("snapshot");
        QTest::addColumn<QString>("meaning");
        // The C++ literal holds a backslash followed by the letter n, two characters and not a
        // line break. Both forms turn into the same separator.
        QTest::newRow("written \\n") << QJsonObject{{"cn", "盒子\\n箱子"}} << "盒子；箱子";
        // A carriage return with its line feed counts as one break. Replacing the two characters
        // one by one would give two separators between the first two parts.
        QTest::newRow("line breaks") << QJsonObject{{"cn", "一\r\n二\r三\n四"}} << "一；二；三；四";
        QTest::newRow("translation_zh when cn is missing")
            << QJsonObject{{"translation_zh", "苹果"}} << "苹果";
        // The fallback depends on whether cn is there, not on whether it has text: an empty cn
        // hides the translation.
        QTest::newRow("an empty cn is a meaning")
            << QJsonObject{{"cn", ""}, {"translation_zh", "苹果"}} << "";
        QTest::newRow("a number as text") << QJsonObject{{"cn", 12}} << "12";
        QTest::newRow("none") << QJsonObject{{"term", "x"}} << "";
    }

    void meaning()
    {
        QFETCH(QJsonObject, snapshot);
        QFETCH(QString, meaning);
        QCOMPARE(meaningText(QJsonObject{{"snapshot", snapshot}}), meaning);
        // A snapshot kept as the text of an object reads the same.
        const QString text = QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
        QCOMPARE(meaningText(QJsonObject{{"snapshot", text}}), meaning);
    }

    void segmentsOrderAndPaging()
    {
        // Limit 5, twelve new words (keys in reverse order) and no `to_study`: today's study
        // list is the first five new words; sorted, these five and not five others.
        QJsonArray words;
        // Reverse order makes the point at which the list is cut visible. Cutting first gives
        // lime, kiwi, Jam, ice and hen; sorting all twelve first would give Jam, apple, bean, cake
        // and date.
        for (const char *key :
             {"lime", "kiwi", "Jam", "ice", "hen", "grape", "fig", "egg", "date", "cake", "bean", "apple"})
            words << word(QString::fromLatin1(key));
        words << word("zebra", "learning") << word("yak", "mastered");
        m_fx.server->on("GET", kBook, Reply::data(bookData(words, {{"daily_new_limit", 5}})));
        WordbookDetail detail(7);
        wait(detail.load());
        QVERIFY(!detail.isLoading());

        QCOMPARE(keys(detail.filteredWords(kToday)), (QStringList{"lime", "kiwi", "Jam", "ice", "hen"}));
        detail.toggleOrder();
        // By code unit: capitals first.
        QCOMPARE(keys(detail.filteredWords(kToday)), (QStringList{"Jam", "hen", "ice", "kiwi", "lime"}));
        QCOMPARE(summaryLine(detail.segment(), detail.order(), 5, 5),
                 QStringLiteral("今日学习 · 字母顺序 · 已显示 5/5"));

        // Zebra was due in January 2025, before kToday. Yak has a review date too, but in 2030, so
        // it stays out.
        detail.setSegment(Segment::Review);
        QCOMPARE(keys(detail.filteredWords(kToday)), (QStringList{"zebra"}));

        detail.setSegment(Segment::All);
        QCOMPARE(detail.filteredWords(kToday).size(), 14);
        // Fourteen words fit in the first 20, so the whole list is visible and showMore refuses.
        QCOMPARE(detail.visibleWords(kToday).size(), 14);
        QVERIFY(!detail.hasMore(kToday));
        QVERIFY(!detail.showMore(kToday));
        // Sorting works on the filtered result. The words held by the model keep the server's
        // order, with lime still first.
        QCOMPARE(detail.words().first()->value("normalized_word").toString(), QStringLiteral("lime"));
    }

    void visibleCountFollowsSegmentAndOrder()
    {
        QJsonArray words;
        // The number is padded to two digits, giving w00 to w44, so order by code unit agrees with
        // order by number.
        for (int i = 0; i < 45; ++i)
            words << word(QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0')));
        m_fx.server->on("GET", kBook, Reply::data(bookData(words, {{"daily_new_limit", 0}})));
        WordbookDetail detail(7);
        wait(detail.load());
        detail.setSegment(Segment::All);
        // The spy starts after the first setSegment, so that change is not among the signals
        // counted at the end.
        QSignalSpy changed(&detail, &WordbookDetail::listChanged);

        QCOMPARE(footerText(detail.visibleWords(kToday).size(), 45),
                 QStringLiteral("上拉加载更多 · 已显示 20/45"));
        // The count grows in steps of 20: 20, 40, 60. The visible list stops at the 45 words there
        // are, and once all of them show, showMore returns false.
        QVERIFY(detail.showMore(kToday));
        QVERIFY(detail.showMore(kToday));
        QCOMPARE(detail.visibleWords(kToday).size(), 45);
        QCOMPARE(footerText(45, 45), QStringLiteral("已显示全部 45 个词语"));
        QVERIFY(!detail.showMore(kToday));

        // Changing the order keeps the count at 60; choosing a segment is what sets it back to 20.
        detail.toggleOrder();
        QCOMPARE(detail.visibleCount(), 60);
        // The segment already chosen starts again at 20 too.
        detail.setSegment(Segment::All);
        QCOMPARE(detail.visibleCount(), 20);
        // Four signals: two successful showMore calls, one toggleOrder and one setSegment. The
        // refused showMore sends none.
        QCOMPARE(changed.size(), 4);
    }

    void olderAnswersNeverPaintOverNewerOnes()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_fx.server->on("GET", kBook, [=](const RecordedRequest &) {
            // The first request is held while the second is answered at once, so the answers come
            // back in the opposite order to the requests.
            if (++*calls == 1) {
                released.wait();
                return Reply::data(bookData({}, {{"name", "旧"}}));
            }
            return Reply::data(bookData({}, {{"name", "新"}}));
        });
        WordbookDetail detail(7);
        QSignalSpy loaded(&detail, &WordbookDetail::loaded);
        QCoro::Task<> slow = detail.load();
        // The first load must have reached the server before the second starts, or the counter
        // could hold back the wrong one.
        QTRY_COMPARE(calls->load(), 1);
        wait(detail.load());
        QCOMPARE(detail.name(), QStringLiteral("新"));
        release.set_value();
        // The task is kept and awaited so that the late answer has been dealt with before the
        // checks. It must change neither the name nor the number of loaded signals.
        wait(std::move(slow));
        QCOMPARE(detail.name(), QStringLiteral("新"));
        QCOMPARE(loaded.size(), 1);
    }

    void starAnswerSurvivesALoadAskedBeforeIt()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_fx.server->on("GET", kBook, [=](const RecordedRequest &) {
            // The second load is the one held. Its answer, like the others, has no is_starred, so
            // taking it over as it is would lose the star set in the meantime.
            if (++*calls == 2)
                released.wait();
            return Reply::data(bookData({word("moon")}));
        });
        m_fx.server->on("PUT", kBook + "/words/moon/star", Reply::data(R"({"is_starred":true})"));
        WordbookDetail detail(7);
        wait(detail.load());
        QCoro::Task<> slow = detail.load();
        QTRY_COMPARE(calls->load(), 2);
        wait(detail.toggleStar(detail.words().first()));
        release.set_value();
        wait(std::move(slow));
        // The record is fetched from the model again, since a load may have put new records in the
        // list.
        QVERIFY(json::flag(*detail.words().first(), QLatin1StringView("is_starred")));
        // A load asked for after the answer is the server's word again.
        wait(detail.load());
        QVERIFY(!json::flag(*detail.words().first(), QLatin1StringView("is_starred")));
    }

    void starGoesThroughTheServer()
    {
        m_fx.server->on("GET", kBook, Reply::data(bookData({word("ice cream")})));
        WordbookDetail detail(7);
        wait(detail.load());
        // This handle is kept across both calls. The star shows up in it, so toggleStar changes
        // the record in place and does not put another in the list.
        const WordRecord record = detail.words().first();
        QSignalSpy changed(&detail, &WordbookDetail::wordChanged);

        // The space in the key must be percent-encoded, because the word is a segment of the path.
        const QString path = kBook + "/words/ice%20cream/star";
        m_fx.server->on("PUT", path, Reply::data(R"({"normalized_word":"ice cream","is_starred":true})"));
        wait(detail.toggleStar(record));
        QVERIFY(json::flag(*record, QLatin1StringView("is_starred")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_fx.server->requestsTo("PUT", path).first().body, QByteArray());

        // On a failure the record keeps its star and no signal is sent, though the second request
        // did go out.
        m_fx.server->on("PUT", path, Reply::error(500, "坏了"));
        wait(detail.toggleStar(record));
        QVERIFY(json::flag(*record, QLatin1StringView("is_starred")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_fx.server->requestsTo("PUT", path).size(), 2);
    }

    void wordsThatCannotBeAddressedAreNeverSent_data()
    {
        // Each of these keys would change the path instead of naming a word. By the usual URL
        // rules, words/../star becomes star directly under the book, and words/./star becomes
        // words/star; an empty or null key leaves the segment blank.
        QTest::addColumn<QJsonValue>("key");
        QTest::newRow("empty") << QJsonValue("");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Null);
        QTest::newRow("dot") << QJsonValue(".");
        QTest::newRow("dot dot") << QJsonValue("..");
    }

    void wordsThatCannotBeAddressedAreNeverSent()
    {
        QFETCH(QJsonValue, key);
        WordbookDetail detail(7);
        const auto record = std::make_shared<QJsonObject>(QJsonObject{{"normalized_word", key}});
        QSignalSpy changed(&detail, &WordbookDetail::wordChanged);
        wait(detail.toggleStar(record));
        // Zero requests also shows that building a WordbookDetail loads nothing by itself.
        QCOMPARE(m_fx.server->requestCount(), 0);
        QCOMPARE(changed.size(), 0);
    }

    void savingTheLimit()
    {
        m_fx.server->on("GET", kBook, Reply::data(bookData({}, {{"daily_new_limit", 20}})));
        WordbookDetail detail(7);
        wait(detail.load());
        detail.setSegment(Segment::All);
        detail.showMore(kToday);

        m_fx.server->on("PUT", kBook, Reply::data(R"({"id":7})"));
        // The GET reply changes before the save, and the PUT answer carries no limit, so the
        // server offers 15 through a fresh load.
        m_fx.server->on("GET", kBook, Reply::data(bookData({}, {{"daily_new_limit", 15}})));
        const WordbookDetail::SaveResult saved = wait(detail.saveDailyLimit(15));
        QVERIFY(saved.saved);
        QCOMPARE(saved.text, QStringLiteral("每天新学已设为 15 个"));
        QCOMPARE(parsedBody(m_fx.server->requestsTo("PUT", kBook).first()),
                 QJsonValue(QJsonObject{{"daily_new_limit", 15}}));
        QCOMPARE(detail.visibleCount(), 20);
        // Waited for because the reload may end after the save has returned. It also has to be
        // over before clearRequests, or its GET could be counted against the failed save below.
        QTRY_COMPARE(detail.plan().dailyNewLimit(), 15);

        m_fx.server->clearRequests();
        m_fx.server->on("PUT", kBook, Reply::error(400, "每日新词数量不正确"));
        // The value 9 is sent and refused by the server, whose message follows the fixed prefix. A
        // failed save starts no reload.
        const WordbookDetail::SaveResult failed = wait(detail.saveDailyLimit(9));
        QVERIFY(!failed.saved);
        QCOMPARE(failed.text, QStringLiteral("设置失败: 每日新词数量不正确"));
        QCOMPARE(m_fx.server->requestsTo("GET", kBook).size(), 0);
    }

    void whenAModeCanStart()
    {
        const QJsonObject withCn{{"cn", "猫"}};
        // Of the three words, dog has no meaning and the last has neither a key nor a term, so
        // just cat can be used for matching. A to_study of 0 plans no new words for today.
        m_fx.server->on(
            "GET", kBook,
            Reply::data(bookData({word("cat", "new", withCn), word("dog", "new", {{"term", "dog"}}),
                                  word("", "new", {{"cn", "空"}})},
                                 {{"to_study", 0}})));
        WordbookDetail detail(7);
        // Before a load the book has no words, so the quiz is refused and the flashcard text says
        // there is nothing to learn.
        QCOMPARE(detail.quizRefusal(), std::optional<QString>(quizTooFewText));
        QCOMPARE(detail.noFlashcardsText(), QStringLiteral("没有可学习的单词了"));
        wait(detail.load());
        QCOMPARE(detail.quizRefusal(), std::nullopt);
        // One word with both a term and a meaning.
        QCOMPARE(detail.matchRefusal(), std::optional<QString>(matchTooFewText));
        // Nothing due and no new word planned today, but new words exist.
        QVERIFY(!detail.flashcardRound(kToday));
        QCOMPARE(detail.noFlashcardsText(), QStringLiteral("今日任务已完成，明天继续"));

        m_fx.server->on("GET", kBook,
                        Reply::data(bookData({word("a", "learning"), word("b"), word("c", "learning"),
                                              word("d"), word("e", "new", withCn),
                                              word("f", "mastered", {{"term", "f"}, {"cn", "六"}})})));
        wait(detail.load());
        // Words e and f both carry a meaning now, which is enough to lift the match refusal.
        QCOMPARE(detail.matchRefusal(), std::nullopt);
        const std::optional<FlashcardRound> round = detail.flashcardRound(kToday);
        QVERIFY(round);
        // The due words a and c come first, followed by the new words b, d and e: two and three
        // make five. Word f is mastered and not due, so it stays out.
        QCOMPARE(round->reviewCount, 2);
        QCOMPARE(round->queue.size(), 5);
        const QStringList reviews = keys(round->queue.first(2));
        // Compared as a set because the order among the reviews is not fixed, only their place at
        // the front.
        QCOMPARE(QSet<QString>(reviews.cbegin(), reviews.cend()), (QSet<QString>{"a", "c"}));
        // The same records, not copies.
        QVERIFY(detail.words().contains(round->queue.first()));
    }

private:
    Fixture m_fx;
};

QTEST_GUILESS_MAIN(TestWordbookDetailLogic)
#include "test_wordbook_detail_logic.moc"
