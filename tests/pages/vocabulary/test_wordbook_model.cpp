/*
 * Checks the wordbook model functions on small JSON records, with no window and no server.
 * Table-driven slots come in pairs: Qt Test runs the "_data" slot first, then the slot of the same
 * name once for each row. The helpers build records as shared pointers, so a change made through
 * one list can be watched through another. Whether a word is due is judged against a fixed instant
 * passed in, and the time zone is set once before the first test, because some rows give due times
 * without a zone.
 */
#include "pages/vocabulary/wordbook_model.h"

#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace wordbook;

namespace {

// Passed in as the current time, so no result depends on the day the tests run. In the zone set by
// initTestCase() it reads 16:00:00, which is why the rows without a zone use that hour.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2025-03-10T08:00:00Z"), Qt::ISODate);

// Text that is not a JSON object comes back as an empty object, with no error raised. A typo in a
// row's literal therefore tests an empty record; check the literal first when a row fails oddly.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds a record with just the fields asked for. An empty mastery and an undefined due time leave
// their keys out, while a JSON null passed as due is stored as null, so "missing" and "null" stay
// two separate cases.
WordRecord word(const QString &key, const QString &mastery = {},
                const QJsonValue &due = QJsonValue::Undefined)
{
    QJsonObject record{{"normalized_word", key}};
    if (!mastery.isEmpty())
        record.insert("mastery", mastery);
    if (!due.isUndefined())
        record.insert("review_due_at", due);
    // The list holds a pointer to this object, not its content. masteryPatchIsSeenByEveryHolder()
    // depends on that.
    return std::make_shared<QJsonObject>(record);
}

// Reduces a list to its keys in list order, so one comparison checks content, order and length
// together.
QStringList keys(const WordList &words)
{
    QStringList out;
    for (const WordRecord &w : words)
        out << wordKey(*w);
    return out;
}

} // namespace

class TestWordbookModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, ahead of the tests. The zone has to be in place before a due time without an
        // offset is turned into an instant.
        testenv::prepare();
        // Due times without a zone are local time: a user eight hours east of UTC.
        qputenv("TZ", "Asia/Shanghai");
        // Makes the C library read the changed variable; setting it alone may leave the earlier
        // zone in use.
        tzset();
    }

    // A snapshot may arrive as an object or as text holding an object. Whatever else comes,
    // including valid JSON of another kind such as a list or a number, is expected to give an
    // empty object.
    void snapshot_data()
    {
        QTest::addColumn<QJsonValue>("snapshot");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject apple{{"term", "apple"}};
        QTest::newRow("object") << QJsonValue(apple) << apple;
        QTest::newRow("text of an object") << QJsonValue(R"({"term":"apple"})") << apple;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QJsonObject();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QJsonObject();
        QTest::newRow("empty text") << QJsonValue("") << QJsonObject();
        QTest::newRow("plain word") << QJsonValue("apple") << QJsonObject();
        QTest::newRow("text of a list") << QJsonValue(R"(["apple"])") << QJsonObject();
        QTest::newRow("text of a number") << QJsonValue("12") << QJsonObject();
        // The text is valid JSON, but it holds a string and not an object, so it counts as no
        // snapshot.
        QTest::newRow("text of a quoted text") << QJsonValue(R"("apple")") << QJsonObject();
        QTest::newRow("list") << QJsonValue(QJsonArray{apple}) << QJsonObject();
        QTest::newRow("number") << QJsonValue(3) << QJsonObject();
    }

    void snapshot()
    {
        QFETCH(QJsonValue, snapshot);
        QFETCH(QJsonObject, expected);
        QCOMPARE(parseSnapshot(snapshot), expected);
    }

    // Two fallback chains that differ in one step. The display term goes from the snapshot's
    // "term" to its "word" and then to the key; the match term skips "word". With key "k" and only
    // word "w", the display is "w" but the match is "k".
    void termChains_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("match");
        QTest::newRow("term") << R"({"normalized_word":"k","snapshot":{"term":"Apple","word":"w"}})"
                              << "Apple"
                              << "Apple";
        QTest::newRow("word only") << R"({"normalized_word":"k","snapshot":{"word":"w"}})"
                                   << "w"
                                   << "k";
        // The snapshot is a string inside the record, so its quotes are escaped once for JSON and
        // once more for C++.
        QTest::newRow("snapshot as text")
            << "{\"normalized_word\":\"k\",\"snapshot\":\"{\\\"term\\\":\\\"t\\\"}\"}"
            << "t"
            << "t";
        QTest::newRow("snapshot not JSON") << R"({"normalized_word":"k","snapshot":"apple"})"
                                           << "k"
                                           << "k";
        QTest::newRow("snapshot a list") << R"({"normalized_word":"k","snapshot":"[1]"})"
                                         << "k"
                                         << "k";
        // An empty string is a value and ends the chain, so both results are empty although a word
        // and a key exist. Only a missing or null term, or an unusable snapshot, moves on to the
        // next step.
        QTest::newRow("empty term is kept") << R"({"normalized_word":"k","snapshot":{"term":"","word":"w"}})"
                                            << ""
                                            << "";
        QTest::newRow("null term falls through")
            << R"({"normalized_word":"k","snapshot":{"term":null,"word":"w"}})"
            << "w"
            << "k";
        QTest::newRow("number term as text") << R"({"normalized_word":"k","snapshot":{"term":42}})"
                                             << "42"
                                             << "42";
        QTest::newRow("nothing") << R"({})"
                                 << ""
                                 << "";
    }

    // The row's record is parsed here, so each row can be written as the JSON a record would have.
    void termChains()
    {
        QFETCH(QString, record);
        QFETCH(QString, display);
        QFETCH(QString, match);
        const QJsonObject w = parse(record.toUtf8());
        QCOMPARE(displayTerm(w), display);
        QCOMPARE(matchTerm(w), match);
    }

    // A word is new when mastery is missing, null or "new". A word that is not new is due when its
    // due time is missing, null, unreadable or not later than kNow. No row expects both flags,
    // since a new word is not up for review.
    void newAndDue_data()
    {
        QTest::addColumn<QJsonValue>("mastery");
        QTest::addColumn<QJsonValue>("due");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("isDue");
        const QJsonValue none(QJsonValue::Undefined);
        // The due time is years past, yet the word is not due: being new is decided first.
        QTest::newRow("no mastery, due long ago")
            << none << QJsonValue("2020-01-01T00:00:00Z") << true << false;
        QTest::newRow("null mastery") << QJsonValue(QJsonValue::Null) << none << true << false;
        QTest::newRow("new, no due time") << QJsonValue("new") << none << true << false;
        QTest::newRow("learning, no due time") << QJsonValue("learning") << none << false << true;
        QTest::newRow("learning, null due time")
            << QJsonValue("learning") << QJsonValue(QJsonValue::Null) << false << true;
        QTest::newRow("learning, unreadable due time")
            << QJsonValue("learning") << QJsonValue("soon") << false << true;
        // The limit is inclusive: equal to kNow is due, and one second more, in the next row, is
        // not. That next row also shows that "mastered" words follow the same time rule.
        QTest::newRow("due exactly now")
            << QJsonValue("learning") << QJsonValue("2025-03-10T08:00:00Z") << false << true;
        QTest::newRow("due one second later")
            << QJsonValue("mastered") << QJsonValue("2025-03-10T08:00:01Z") << false << false;
        // 16:00 at +08:00 is 08:00 UTC, so this equals kNow. Comparing the clock digits alone
        // would put it eight hours later.
        QTest::newRow("offset: same instant")
            << QJsonValue("learning") << QJsonValue("2025-03-10T16:00:00+08:00") << false << true;
        QTest::newRow("no zone is local time, now")
            << QJsonValue("learning") << QJsonValue("2025-03-10T16:00:00") << false << true;
        QTest::newRow("no zone is local time, later")
            << QJsonValue("learning") << QJsonValue("2025-03-10T16:00:01") << false << false;
        QTest::newRow("unknown mastery") << QJsonValue("forgotten") << none << false << true;
        // A mastery of the wrong type still counts as present, so the word is not new. It then
        // falls under the time rule, and 2030 is after kNow.
        QTest::newRow("mastery a number")
            << QJsonValue(1) << QJsonValue("2030-01-01T00:00:00Z") << false << false;
    }

    void newAndDue()
    {
        QFETCH(QJsonValue, mastery);
        QFETCH(QJsonValue, due);
        QFETCH(bool, isNew);
        QFETCH(bool, isDue);
        QJsonObject w{{"normalized_word", "apple"}};
        // Undefined stands for a key that is absent, and a null from the row is inserted as null.
        if (!mastery.isUndefined())
            w.insert("mastery", mastery);
        if (!due.isUndefined())
            w.insert("review_due_at", due);
        QCOMPARE(isNewWord(w), isNew);
        QCOMPARE(isDueForReview(w, kNow), isDue);
    }

    // Halves round away from zero: 37.5 gives 38 and -12.5 gives -13.
    void roundedPercent_data()
    {
        QTest::addColumn<qint64>("part");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("3/8 rounds 37.5 up") << 3LL << 8LL << 38LL;
        // A half that floating point can miss: 23.0 / 40 * 100 in doubles comes out just under
        // 57.5 and would round to 57. The 57/200 row has the same trap just below 28.5.
        QTest::newRow("23/40 is 57.5") << 23LL << 40LL << 58LL;
        QTest::newRow("57/200 is 28.5") << 57LL << 200LL << 29LL;
        QTest::newRow("1/8 is 12.5") << 1LL << 8LL << 13LL;
        QTest::newRow("2/3") << 2LL << 3LL << 67LL;
        QTest::newRow("1/3") << 1LL << 3LL << 33LL;
        QTest::newRow("all") << 7LL << 7LL << 100LL;
        QTest::newRow("none") << 0LL << 9LL << 0LL;
        // A whole of zero gives 0 and no division, which is what an empty wordbook needs.
        QTest::newRow("no whole") << 0LL << 0LL << 0LL;
        QTest::newRow("negative half away from zero") << -1LL << 8LL << -13LL;
        // Multiplying first would fail here: 100 times 2^60 is far beyond what 64 bits can hold.
        QTest::newRow("huge numbers do not overflow") << (1LL << 60) << (1LL << 60) << 100LL;
    }

    void roundedPercent()
    {
        QFETCH(qint64, part);
        QFETCH(qint64, whole);
        QFETCH(qint64, expected);
        // The namespace is spelled out because the slot has the same name and would hide the
        // function under test.
        QCOMPARE(wordbook::roundedPercent(part, whole), expected);
    }

    // Entries that are not objects are skipped and the rest keep their order. A book without
    // "words" gives an empty list.
    void wordsAreReadAsSharedRecords()
    {
        const QJsonObject book =
            parse(R"({"words":[{"normalized_word":"a"},"junk",{"normalized_word":"b"}]})");
        QCOMPARE(keys(wordsOf(book)), (QStringList{"a", "b"}));
        QVERIFY(wordsOf(QJsonObject()).isEmpty());
    }

    // The daily limit is 20 when missing, and zero or less means no limit. A numeric "to_study"
    // from the server replaces the computed count, with negatives raised to 0; otherwise the count
    // is the number of new words, cut to the limit. Today's list can't be longer than the new
    // words there are.
    void limitsAndToday_data()
    {
        QTest::addColumn<QString>("book"); // "" for no record at all
        QTest::addColumn<int>("newWords");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("toStudy");
        QTest::addColumn<int>("todayNew");
        QTest::newRow("no record") << "" << 25 << 20LL << 20LL << 20;
        QTest::newRow("limit missing") << "{}" << 25 << 20LL << 20LL << 20;
        QTest::newRow("limit 5, 3 new") << R"({"daily_new_limit":5})" << 3 << 5LL << 3LL << 3;
        QTest::newRow("limit 5, 12 new") << R"({"daily_new_limit":5})" << 12 << 5LL << 5LL << 5;
        QTest::newRow("limit 0: all") << R"({"daily_new_limit":0})" << 30 << 0LL << 30LL << 30;
        // The limit itself is reported as sent, -4, and not turned into 0. Only the counts treat
        // it as "no limit", so all 30 words remain.
        QTest::newRow("negative limit: all") << R"({"daily_new_limit":-4})" << 30 << -4LL << 30LL << 30;
        QTest::newRow("real limit cut") << R"({"daily_new_limit":5.9})" << 12 << 5LL << 5LL << 5;
        // The server's count is kept at 7 though just 3 new words exist, so the count and the
        // length of today's list may differ.
        QTest::newRow("to_study 7, 3 new") << R"({"to_study":7})" << 3 << 20LL << 7LL << 3;
        // The server's 2 beats the limit of 1, in the count and in today's list alike.
        QTest::newRow("to_study 2, 3 new") << R"({"to_study":2,"daily_new_limit":1})" << 3 << 1LL << 2LL << 2;
        QTest::newRow("to_study 0") << R"({"to_study":0})" << 3 << 20LL << 0LL << 0;
        QTest::newRow("to_study negative") << R"({"to_study":-3})" << 3 << 20LL << 0LL << 0;
        // Null is treated as missing and not as 0: 3 new words cut to the limit of 2 give 2.
        QTest::newRow("to_study null is computed")
            << R"({"to_study":null,"daily_new_limit":2})" << 3 << 2LL << 2LL << 2;
    }

    void limitsAndToday()
    {
        QFETCH(QString, book);
        QFETCH(int, newWords);
        QFETCH(qint64, limit);
        QFETCH(qint64, toStudy);
        QFETCH(int, todayNew);
        StudyPlan plan;
        // The empty string leaves the plan's book at its default, which tests a plan without a
        // record; "{}" tests a record without fields.
        if (!book.isEmpty())
            plan.book = parse(book.toUtf8());
        // New words interleaved with due ones: today's new list keeps list order.
        for (int i = 0; i < newWords; ++i) {
            plan.words << word(QStringLiteral("n%1").arg(i));
            plan.words << word(QStringLiteral("r%1").arg(i), "learning");
        }
        QCOMPARE(plan.dailyNewLimit(), limit);
        QCOMPARE(plan.toStudyCount(), toStudy);
        const WordList today = plan.todayNewWords();
        QCOMPARE(today.size(), todayNew);
        // Running keys n0, n1, n2 prove two things at once: the interleaved "r" words were left
        // out, and the cut keeps the front of the list.
        for (int i = 0; i < today.size(); ++i)
            QCOMPARE(wordKey(*today.at(i)), QStringLiteral("n%1").arg(i));
    }

    // Zero and below show the text for "no limit", in step with how the plan counts them.
    void limitText()
    {
        QCOMPARE(dailyLimitText(0), QStringLiteral("不限"));
        QCOMPARE(dailyLimitText(-1), QStringLiteral("不限"));
        QCOMPARE(dailyLimitText(15), QStringLiteral("15"));
    }

    // The backlog pauses new words when three things meet: the server sent a "to_study" of zero or
    // less, a new word exists, and something is left to review. A "to_review" from the server
    // replaces the counted reviews.
    void reviewsAndBacklog_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<bool>("withNewWord");
        QTest::addColumn<bool>("withDueWord");
        QTest::addColumn<qint64>("toReview");
        QTest::addColumn<bool>("paused");
        QTest::newRow("server pauses with reviews pending")
            << R"({"to_study":0})" << true << true << 1LL << true;
        QTest::newRow("to_study 0, nothing due") << R"({"to_study":0})" << true << false << 0LL << false;
        // No word in the list is due, yet the sent 4 counts as reviews pending, and that is enough
        // to pause.
        QTest::newRow("to_study 0, to_review sent")
            << R"({"to_study":0,"to_review":4})" << true << false << 4LL << true;
        QTest::newRow("no new word") << R"({"to_study":0})" << false << true << 1LL << false;
        // Without "to_study" the one new word is simply counted for today, so there is no pause
        // even with a review due.
        QTest::newRow("computed counts never pause") << "{}" << true << true << 1LL << false;
        QTest::newRow("negative to_study pauses like 0")
            << R"({"to_study":-2})" << true << true << 1LL << true;
    }

    void reviewsAndBacklog()
    {
        QFETCH(QString, book);
        QFETCH(bool, withNewWord);
        QFETCH(bool, withDueWord);
        QFETCH(qint64, toReview);
        QFETCH(bool, paused);
        StudyPlan plan;
        plan.book = parse(book.toUtf8());
        // Present in each row and in neither group: it is not new, and 2030 is after kNow. It
        // would show up in toReview if learned words were counted without looking at their time.
        plan.words << word("later", "mastered", "2030-01-01T00:00:00Z");
        if (withNewWord)
            plan.words << word("fresh");
        if (withDueWord)
            plan.words << word("due", "learning", "2025-01-01T00:00:00Z");
        QCOMPARE(plan.toReviewCount(kNow), toReview);
        QCOMPARE(plan.backlogPaused(kNow), paused);
        // A pause must also be visible in the list: offering new words while paused would
        // contradict the flag.
        if (paused)
            QVERIFY(plan.todayNewWords().isEmpty());
    }

    // Neither the new-word limit nor the server's "to_review" of 1 shortens the review list. "b"
    // has no due time, "a" is past and "d" is unreadable, so three words are due; "n1" is new and
    // "c" lies in 2031.
    void todayReviewWordsInListOrderWithoutLimit()
    {
        StudyPlan plan;
        plan.book = parse(R"({"daily_new_limit":1,"to_review":1})");
        plan.words = {word("b", "learning"), word("n1"), word("a", "mastered", "2025-03-01T00:00:00Z"),
                      word("c", "learning", "2031-01-01T00:00:00Z"), word("d", "learning", "bad")};
        QCOMPARE(keys(plan.todayReviewWords(kNow)), (QStringList{"b", "a", "d"}));
        QCOMPARE(keys(plan.newWords()), (QStringList{"n1"}));
    }

    // A reply is written into the shared record itself, so lists taken earlier see it without
    // being rebuilt. Replacing the pointer in plan.words would leave the queue with the old word.
    void masteryPatchIsSeenByEveryHolder()
    {
        StudyPlan plan;
        plan.words = {word("apple"), word("pear", "learning")};
        // A second holder: today's new list, as the flashcard queue keeps it.
        const WordList queue = plan.todayNewWords();
        QCOMPARE(queue.size(), 1);

        const QJsonObject reply{
            {"mastery", "mastered"}, {"review_due_at", "2025-03-12T08:00:00Z"}, {"interval_days", 2}};
        QVERIFY(applyMasteryReply(plan.words, "apple", reply));
        QCOMPARE(queue.first()->value("mastery").toString(), QStringLiteral("mastered"));
        QCOMPARE(queue.first()->value("interval_days").toInt(), 2);
        // The queue still holds the word although it is no longer new; its membership was fixed
        // when the list was taken. A list asked for afterwards, as in the next check, leaves it
        // out.
        QVERIFY(!isNewWord(*queue.first()));
        QVERIFY(plan.newWords().isEmpty());
        // One of the two words is now mastered.
        QCOMPARE(progressPercent(plan.words), 50);
    }

    // A reply needs a usable mastery and a key that is found; otherwise the result is false and
    // the records stay as they were.
    void masteryPatchEdges()
    {
        // A record without a key, there to be hit by mistake: looking up the empty key must not
        // match it.
        const WordRecord nameless = std::make_shared<QJsonObject>(QJsonObject{{"mastery", "new"}});
        const WordRecord pear = word("pear", "mastered", "2030-01-01T00:00:00Z");
        pear->insert("interval_days", 8);
        const WordList words{nameless, pear};

        QVERIFY(!applyMasteryReply(words, "pear", QJsonObject{{"review_due_at", "x"}}));
        QVERIFY(!applyMasteryReply(words, "pear", QJsonObject{{"mastery", QJsonValue::Null}}));
        QVERIFY(!applyMasteryReply(words, "plum", QJsonObject{{"mastery", "learning"}}));
        QVERIFY(!applyMasteryReply(words, "", QJsonObject{{"mastery", "learning"}}));
        // The four refused replies must have left both records alone, including fields the replies
        // did not mention.
        QCOMPARE(pear->value("interval_days").toInt(), 8);
        QCOMPARE(nameless->value("mastery").toString(), QStringLiteral("new"));

        // Without a due time the word is due at once.
        QVERIFY(applyMasteryReply(words, "pear", QJsonObject{{"mastery", "learning"}}));
        // An accepted reply that omits these fields sets them to null. Keeping the old 2030 date
        // would hide a word that has just gone back to learning.
        QVERIFY(pear->value("review_due_at").isNull());
        QVERIFY(pear->value("interval_days").isNull());
        QVERIFY(isDueForReview(*pear, kNow));
    }

    // The match is exact and case-sensitive: "a" and "e" count, "Mastered" does not, so 2 of 8
    // gives 25. An empty list gives 0.
    void progressCountsExactMasteredOnly()
    {
        const WordList words{word("a", "mastered"),
                             word("b", "Mastered"),
                             word("c"),
                             word("d", "learning"),
                             word("e", "mastered"),
                             word("f"),
                             word("g"),
                             word("h")};
        QCOMPARE(masteredCount(words), 2);
        QCOMPARE(progressPercent(words), 25);
        QCOMPARE(progressPercent({}), 0);
    }

    // The gradients repeat after six: index 12 starts like 0, and 7 starts like the second one. An
    // index below zero must yield a colour as well.
    void coverGradients()
    {
        QCOMPARE(coverGradient(0).start, QColor::fromRgba(0xFF776BEA));
        QCOMPARE(coverGradient(6).end, QColor::fromRgba(0xFF453AB7));
        QCOMPARE(coverGradient(7).start, QColor::fromRgba(0xFFDD6954));
        QCOMPARE(coverGradient(12).start, QColor::fromRgba(0xFF776BEA));
        QCOMPARE(coverGradient(5).end, QColor::fromRgba(0xFF237252));
        QCOMPARE(coverGradient(-1).start, QColor::fromRgba(0xFF439B78));
    }
};

// Runs on a core application without a display, which suffices because QColor is a plain value
// type. The class is declared in a .cpp file, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestWordbookModel)
#include "test_wordbook_model.moc"
