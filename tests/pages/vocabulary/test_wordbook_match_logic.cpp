/*
 * Checks the rules of the word matching game without a window: how words are chosen and split into
 * batches, how taps select, pair and lock, and what is reported at the end. Game builds a
 * MatchSession whose clock, scheduler and ticker all hang on one hand-driven timeline, so a pause
 * ends only when a test advances it. Tests look cards up by pair id, tap them, advance the time
 * and then read the session's state. Finished rounds arrive through the report callback, which
 * Game stores both parsed and as text. The helpers for pools, batches, cards and texts are also
 * called directly.
 */
#include "pages/vocabulary/wordbook_match_logic.h"
#include "support/match_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace wordmatch;
using Side = wordmatch::Side;

namespace {

// The one "now" of these tests. Due dates are compared with it, so the results do not depend on
// the day of the run.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00Z"), Qt::ISODate);

// Without a snapshot the record gets a playable one, with a term and a meaning made from the key.
// Without a due date the member is left out altogether, which is a case of its own in pools(). A
// snapshot may also be passed as text, since the pool has to read both forms.
WordRecord record(const QString &key, const QString &mastery = QStringLiteral("new"),
                  const QJsonValue &dueAt = QJsonValue::Undefined,
                  const QJsonValue &snapshot = QJsonValue::Undefined)
{
    QJsonObject word{{"normalized_word", key}, {"mastery", mastery}};
    word.insert("snapshot", snapshot.isUndefined()
                                ? QJsonValue(QJsonObject{{"term", key}, {"cn", key + "的意思"}})
                                : snapshot);
    if (!dueAt.isUndefined())
        word.insert("review_due_at", dueAt);
    return std::make_shared<QJsonObject>(word);
}

QStringList keys(const WordList &words)
{
    QStringList out;
    for (const WordRecord &word : words)
        out << word->value("normalized_word").toString();
    return out;
}

struct Game
{
    // The members' order matters: the session is declared last and so destroyed first, while the
    // timeline and the random generator it points to still exist.
    MatchTimeline timeline;
    // A fixed seed gives the same round on each run. The tests still take the cards from the
    // columns by id and do not count on a certain order.
    QRandomGenerator random{7};
    QList<QJsonObject> reports;
    // The raw text is kept next to the parsed object because QJsonObject sorts its keys, which
    // would hide the order of the members as sent.
    QList<QByteArray> reportTexts;
    std::unique_ptr<MatchSession> session;

    // The callbacks hold `this`, so a Game has to stay where it was built and must not be moved or
    // copied.
    explicit Game(const WordList &words, std::optional<qint64> toStudy = std::nullopt)
    {
        MatchSession::Setup setup;
        setup.wordbookId = 9;
        setup.words = words;
        setup.toStudy = toStudy;
        setup.now = [] { return kNow; };
        // Played time follows the timeline, while `now` above stays fixed: advancing a test makes
        // no further word due.
        setup.steadyMs = [this] { return timeline.now; };
        setup.scheduler = std::make_unique<ManualMatchScheduler>(&timeline);
        setup.ticker = std::make_unique<ManualMatchTicker>(&timeline);
        setup.report = [this](const JsonBody &body) {
            reports << QJsonDocument::fromJson(body.toJson()).object();
            reportTexts << body.toJson();
        };
        setup.random = &random;
        session = std::make_unique<MatchSession>(std::move(setup));
    }

    MatchCard leftOf(int pairId) const { return find(session->left(), pairId); }
    MatchCard rightOf(int pairId) const { return find(session->right(), pairId); }
    // Returns a default card when the pair is no longer in the column, so a caller has to know
    // that the pair is still on the board.
    static MatchCard find(const QList<MatchCard> &column, int pairId)
    {
        for (const MatchCard &card : column)
            if (card.pairId == pairId)
                return card;
        return {};
    }
    // Pairs every card of the board, the first one wrongly when asked to.
    void clearBatch()
    {
        // Each pass pairs the first card rightly and then lets the pause run out, because only
        // then does the pair leave the columns. Without the advance the board would stay locked
        // and the loop would not end. Four pairs take 4 × 480 = 1920 ms.
        while (!session->left().isEmpty()) {
            const int id = session->left().first().pairId;
            session->tap(leftOf(id));
            session->tap(rightOf(id));
            timeline.advance(rightPauseMs);
        }
    }
};

// These words are "learning" and have no due date, which counts as due, so all of them land in the
// Review scope that a session starts with.
WordList reviewWords(int n)
{
    WordList words;
    for (int i = 0; i < n; ++i)
        words << record(QStringLiteral("w%1").arg(i), "learning");
    return words;
}

} // namespace

class TestWordbookMatchLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void batches_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("none") << 0 << QList<int>{};
        QTest::newRow("one") << 1 << QList<int>{1};
        QTest::newRow("six") << 6 << QList<int>{6};
        // The number of batches is n / 6 rounded up, and the words are spread evenly with the
        // larger batches first. Seven words need two batches, so 4 and 3 rather than 6 and 1;
        // thirteen need three, so 5, 4 and 4.
        QTest::newRow("seven") << 7 << QList<int>{4, 3};
        QTest::newRow("eight") << 8 << QList<int>{4, 4};
        QTest::newRow("twelve") << 12 << QList<int>{6, 6};
        QTest::newRow("thirteen") << 13 << QList<int>{5, 4, 4};
        QTest::newRow("sixteen") << 16 << QList<int>{6, 5, 5};
        QTest::newRow("nineteen") << 19 << QList<int>{5, 5, 5, 4};
        QTest::newRow("twenty") << 20 << QList<int>{5, 5, 5, 5};
    }
    void batches()
    {
        QFETCH(int, n);
        QFETCH(QList<int>, sizes);
        QList<int> items;
        for (int i = 0; i < n; ++i)
            items << i;
        const QList<QList<int>> batches = splitMatchBatches(items);
        QList<int> got, joined;
        for (const QList<int> &batch : batches) {
            got << int(batch.size());
            joined << batch;
        }
        QCOMPARE(got, sizes);
        QCOMPARE(joined, items); // consecutive slices, in order
    }

    void firstMeaningLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "n. 苹果"
                               << "n. 苹果";
        QTest::newRow("written break") << "n. 苹果\\nv. 吃"
                                       << "n. 苹果";
        QTest::newRow("written crlf") << "n. 苹果\\r\\nv. 吃"
                                      << "n. 苹果";
        QTest::newRow("real cr") << "  n. 苹果 \rv. 吃"
                                 << "n. 苹果";
        // Blank lines are skipped, so the result is the first line with something in it, trimmed.
        QTest::newRow("blank first line") << "\\n\\n  n. 苹果\\nv. 吃"
                                          << "n. 苹果";
        QTest::newRow("spaces only") << "   "
                                     << "";
    }
    void firstMeaningLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(wordmatch::firstMeaningLine(text), line);
    }

    void pools_data()
    {
        QTest::addColumn<int>("scope");
        // An invalid QVariant stands for "no count given", which is not the same as 0: without a
        // count the fresh words are not limited, with 0 there are none.
        QTest::addColumn<QVariant>("toStudy");
        QTest::addColumn<QStringList>("pool");
        // "future" and "textsnap" are left out because their dates lie after kNow, and "nocn"
        // because its meaning is empty. The others keep the order of the word list.
        QTest::newRow("review: due, unparsable, missing or equal to now")
            << int(MatchScope::Review) << QVariant() << QStringList{"past", "nodue", "bad", "now"};
        // A word without a mastery counts as new. "badjson" drops out because its snapshot cannot
        // be read, so there is no meaning to show.
        QTest::newRow("fresh without a count")
            << int(MatchScope::Fresh) << QVariant() << QStringList{"new1", "nomastery", "new2", "new3"};
        QTest::newRow("fresh counted after unplayable words")
            << int(MatchScope::Fresh) << QVariant(2) << QStringList{"new1", "nomastery"};
        QTest::newRow("fresh, zero") << int(MatchScope::Fresh) << QVariant(0) << QStringList{};
        QTest::newRow("fresh, negative") << int(MatchScope::Fresh) << QVariant(-3) << QStringList{};
        QTest::newRow("fresh, more than there are")
            << int(MatchScope::Fresh) << QVariant(50) << QStringList{"new1", "nomastery", "new2", "new3"};
        // Due dates play no part here, so "future" and "textsnap" come in; "nocn" still cannot be
        // played.
        QTest::newRow("learned: every word not new")
            << int(MatchScope::Learned) << QVariant()
            << QStringList{"past", "future", "nodue", "bad", "now", "textsnap"};
    }
    void pools()
    {
        QFETCH(int, scope);
        QFETCH(QVariant, toStudy);
        QFETCH(QStringList, pool);
        QJsonObject noMastery{{"normalized_word", "nomastery"},
                              {"snapshot", QJsonObject{{"term", "x"}, {"cn", "某"}}}};
        const WordList words{
            record("past", "learning", "2026-04-30T08:00:00Z"),
            record("new1", "new", "2020-01-01T00:00:00Z"), // new is never due
            record("future", "mastered", "2026-05-02T08:00:00Z"),
            std::make_shared<QJsonObject>(noMastery),
            record("nodue", "learning"),
            record("bad", "learning", "yesterday"),
            record("now", "mastered", "2026-05-01T08:00:00Z"),
            record("nocn", "learning", QJsonValue::Undefined, QJsonObject{{"term", "nocn"}, {"cn", ""}}),
            record("badjson", "new", QJsonValue::Undefined, QStringLiteral("{not json")),
            record("new2"),
            record("textsnap", "learning", "2027-01-01T00:00:00Z", QStringLiteral("{\"cn\":\"文本\"}")),
            record("new3"),
        };
        std::optional<qint64> count;
        if (toStudy.isValid())
            count = toStudy.toLongLong();
        QCOMPARE(keys(scopePool(words, MatchScope(scope), count, kNow)), pool);
    }

    void cardsReadTheSnapshot()
    {
        // The snapshot has no term and its audio address is a number: the first falls back to the
        // word, the second is turned into text.
        const WordRecord word =
            record("run", "learning", QJsonValue::Undefined,
                   QJsonObject{{"cn", "v. 跑\\nn. 跑步"}, {"ipa", "/rʌn/"}, {"audio_url", 5}});
        const MatchCard card = cardOf(*word, 3);
        QCOMPARE(card.pairId, 3);
        QCOMPARE(card.key, QStringLiteral("run"));
        QCOMPARE(card.term, QStringLiteral("run")); // no term: the word itself
        QCOMPARE(card.meaning, QStringLiteral("v. 跑"));
        QCOMPARE(card.ipa, QStringLiteral("/rʌn/"));
        QCOMPARE(card.audioUrl, QStringLiteral("5"));
    }

    void roundsAndColumns()
    {
        Game game(reviewWords(9));
        MatchSession &s = *game.session;
        QCOMPARE(s.totalPairs(), 9);
        QCOMPARE(s.batches().size(), 2);
        // Nine pairs split into 5 and 4.
        QCOMPARE(s.batches().at(0).size(), 5);
        // Gives the sorted pair ids of a column, or a lone -1 when a card has the wrong side,
        // which can match no batch. Sorting is needed because the columns need not list the pairs
        // in the batch's order.
        auto ids = [](const QList<MatchCard> &column, Side side) {
            QList<int> out;
            for (const MatchCard &card : column) {
                if (card.side != side)
                    return QList<int>{-1};
                out << card.pairId;
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        QList<int> batchIds;
        for (const MatchCard &card : s.batches().at(0))
            batchIds << card.pairId;
        std::sort(batchIds.begin(), batchIds.end());
        QCOMPARE(ids(s.left(), Side::English), batchIds);
        QCOMPARE(ids(s.right(), Side::Chinese), batchIds);

        // 16 pairs from a pool of 9: the whole pool. 12 of 30: twelve.
        s.saveSettings(16, true);
        QCOMPARE(s.totalPairs(), 9);
        Game big(reviewWords(30));
        QCOMPARE(big.session->totalPairs(), 12);
        big.session->saveSettings(16, true);
        // Sixteen pairs make batches of 6, 5 and 5.
        QCOMPARE(big.session->batches().size(), 3);
        QCOMPARE(*big.session->toast(), QStringLiteral("已切换为 16 组配对"));
    }

    void tapRules()
    {
        Game game(reviewWords(3));
        MatchSession &s = *game.session;
        // These are copies, yet stateOf() still answers for them after the board has changed, as
        // the checks below use them.
        const MatchCard a = game.leftOf(0), b = game.leftOf(1);
        QVERIFY(!s.isClockRunning());

        s.tap(a); // selects, and the clock starts
        QVERIFY(s.isClockRunning());
        QCOMPARE(s.stateOf(a), MatchSession::CardState::Selected);
        QCOMPARE(s.stateOf(game.rightOf(0)), MatchSession::CardState::Plain); // one card, not the pair
        s.tap(a);                                                             // unselects
        QCOMPARE(s.stateOf(a), MatchSession::CardState::Plain);
        s.tap(a);
        s.tap(b); // same column: the selection moves
        QCOMPARE(s.stateOf(a), MatchSession::CardState::Plain);
        QCOMPARE(s.stateOf(b), MatchSession::CardState::Selected);

        // Wrong pair: four cards red, a third tap during the pause is ignored.
        s.tap(game.rightOf(0));
        QVERIFY(s.isLocked());
        QCOMPARE(s.misses(), 1);
        // The tapped cards are the left one of pair 1 and the right one of pair 0. Their partners
        // turn red too, so both words are marked as missed.
        for (const MatchCard &card : {game.leftOf(0), game.leftOf(1), game.rightOf(0), game.rightOf(1)})
            QCOMPARE(s.stateOf(card), MatchSession::CardState::Wrong);
        s.tap(game.leftOf(2));
        QCOMPARE(s.stateOf(game.leftOf(2)), MatchSession::CardState::Plain);
        // One millisecond short of the pause the board is still locked, so the pause is held to
        // its exact length.
        game.timeline.advance(wrongPauseMs - 1);
        QVERIFY(s.isLocked());
        game.timeline.advance(1);
        QVERIFY(!s.isLocked());
        QCOMPARE(s.stateOf(a), MatchSession::CardState::Plain);

        // Right pair, started from the Chinese column: green for 480 ms, then gone.
        s.tap(game.rightOf(2));
        s.tap(game.leftOf(2));
        QCOMPARE(s.matchedCount(), 1);
        QCOMPARE(s.stateOf(game.leftOf(2)), MatchSession::CardState::Matched);
        // A matched pair stays in the columns while it is green and goes when the pause ends.
        QCOMPARE(s.left().size(), 3);
        // Ignored like the tap during the wrong pause; the last check of this test shows that the
        // card was not selected later either.
        s.tap(game.leftOf(0)); // locked
        game.timeline.advance(rightPauseMs);
        QCOMPARE(s.left().size(), 2);
        QCOMPARE(s.right().size(), 2);
        QCOMPARE(s.stateOf(game.leftOf(0)), MatchSession::CardState::Plain);
    }

    void aRoundToItsReport()
    {
        Game game(reviewWords(8)); // batches of 4 and 4
        MatchSession &s = *game.session;
        QCOMPARE(s.elapsedText(), QStringLiteral("00:00"));
        // First and last card of a column of four, so surely two different pairs.
        const int first = s.left().first().pairId;
        const int other = s.left().last().pairId;
        s.tap(game.leftOf(first));
        s.tap(game.rightOf(other)); // a wrong attempt: both words missed for the round
        game.timeline.advance(wrongPauseMs);
        game.clearBatch();
        QCOMPARE(*s.toast(), QStringLiteral("很棒！继续第 2 / 2 组"));
        // The index already points at the second batch while the columns are still empty.
        QCOMPARE(s.batchIndex(), 1);
        QVERIFY(s.left().isEmpty()); // columns empty for 220 ms
        game.timeline.advance(nextBatchMs);
        QCOMPARE(s.left().size(), 4);
        game.timeline.advance(65'000);
        // Four right pauses, the 220 ms gap and the 65,000 ms make 67,140 ms; the wrong pause
        // comes on top and stays within the same second. The clock runs on through the pauses and
        // the gap.
        QCOMPARE(s.elapsedText(), QStringLiteral("01:07"));
        game.timeline.advance(123);
        game.clearBatch();
        QVERIFY(s.isFinished());
        QVERIFY(!s.isClockRunning());
        QCOMPARE(game.reports.size(), 1);
        const QJsonObject report = game.reports.first();
        QCOMPARE(report.value("duration_ms").toInteger(), s.elapsedMs());
        // The first tap came at timeline 0, so the time played equals the whole timeline, the last
        // pause included.
        QCOMPARE(s.elapsedMs(), game.timeline.now);

        // The record as sent, members in the stated order at every depth.
        QByteArray words;
        // The words are listed batch by batch as dealt, not in the order in which they were
        // paired. The two words of the wrong attempt stay false although they were paired rightly
        // later.
        for (const QList<MatchCard> &batch : s.batches())
            for (const MatchCard &card : batch) {
                if (!words.isEmpty())
                    words += ',';
                // Not raw strings: moc misreads the quotes inside them.
                words += "{\"word\":\"" + card.key.toUtf8() + "\",\"correct\":" +
                         (card.pairId != first && card.pairId != other ? "true" : "false") + "}";
            }
        // One wrong attempt counts once in `miss` but costs two words in `correct_count`: 8 - 2 =
        // 6.
        QCOMPARE(game.reportTexts.first(),
                 R"({"wordbook_id":9,"mode":"match","total_questions":8,"correct_count":6,"duration_ms":)" +
                     QByteArray::number(s.elapsedMs()) + R"(,"detail":{"scope":"review","miss":1,"words":[)" +
                     words + "]}}");
        QCOMPARE(summaryText(8, 1), QStringLiteral("完成 8 组配对，错了 1 次，再练一轮会更熟练。"));
        QCOMPARE(summaryText(8, 0), QStringLiteral("全部 8 组一次配对成功，太棒了！"));
    }

    void aReplacedRoundIgnoresItsPauses_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("bySettings");
        QTest::newRow("right pair, scope") << true << false;
        QTest::newRow("wrong pair, scope") << false << false;
        QTest::newRow("right pair, settings") << true << true;
        QTest::newRow("wrong pair, settings") << false << true;
    }
    void aReplacedRoundIgnoresItsPauses()
    {
        QFETCH(bool, right);
        QFETCH(bool, bySettings);
        WordList words = reviewWords(2);
        // Two new words give the Fresh scope as many pairs as Review has, so the checks below hold
        // for both ways of replacing the round.
        words << record("n1") << record("n2");
        Game game(words);
        MatchSession &s = *game.session;
        s.tap(game.leftOf(0));
        s.tap(game.rightOf(right ? 0 : 1));
        QVERIFY(s.isLocked());
        if (bySettings)
            s.saveSettings(12, false);
        else
            s.changeScope(MatchScope::Fresh);
        QVERIFY(!s.isLocked());
        QCOMPARE(s.elapsedText(), QStringLiteral("00:00"));
        QVERIFY(!s.isClockRunning());
        QCOMPARE(*s.toast(),
                 bySettings ? QStringLiteral("已关闭发音") : QStringLiteral("已切换到「今日新学单词」"));
        s.tap(game.leftOf(1)); // a selection in the new round
        QSignalSpy boards(&s, &MatchSession::boardChanged);
        // The pause of the old round would end here. Its end must not touch the new round: a right
        // one would take pair 0 off the board, a wrong one would clear the selection.
        game.timeline.advance(wrongPauseMs);
        QCOMPARE(boards.size(), 0);
        QCOMPARE(s.left().size(), 2);
        QCOMPARE(s.stateOf(game.leftOf(1)), MatchSession::CardState::Selected);
        QVERIFY(!s.isLocked());
        QCOMPARE(s.misses(), 0);
        QVERIFY(game.reports.isEmpty()); // a dropped round reports nothing

        // The toast was shown before the time was advanced at all, so by now it is past its end.
        game.timeline.advance(toastMs);
        QVERIFY(!s.toast());
    }

    void samePickedScopeDoesNothing()
    {
        Game game(reviewWords(3));
        QSignalSpy boards(game.session.get(), &MatchSession::boardChanged);
        // Review is already the scope, so the running round is kept: no new board and no toast.
        game.session->changeScope(MatchScope::Review);
        QCOMPARE(boards.size(), 0);
        QVERIFY(!game.session->toast());
    }

    void sameWordTwicePlaysAsTwoPairs_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("same word") << "bank";
        QTest::newRow("no word") << "";
    }
    void sameWordTwicePlaysAsTwoPairs()
    {
        QFETCH(QString, key);
        const WordList words{
            record(key, "learning", QJsonValue::Undefined, QJsonObject{{"term", "bank"}, {"cn", "银行"}}),
            record(key, "learning", QJsonValue::Undefined, QJsonObject{{"term", "bank"}, {"cn", "河岸"}})};
        Game game(words);
        MatchSession &s = *game.session;
        QCOMPARE(s.totalPairs(), 2);
        const int id = s.left().first().pairId;
        // Two records get the pair ids 0 and 1, so the other one is 1 - id.
        const int otherId = 1 - id;
        // The English card of one record does not pair with the other record's meaning.
        s.tap(game.leftOf(id));
        s.tap(game.rightOf(otherId));
        // Pairing goes by pair id, not by word. With the word as the key, these two cards would
        // match, and a right pair would take both records off the board.
        QCOMPARE(s.misses(), 1);
        game.timeline.advance(wrongPauseMs);
        s.tap(game.leftOf(id));
        s.tap(game.rightOf(id));
        game.timeline.advance(rightPauseMs);
        QCOMPARE(s.left().size(), 1); // one card went from each column, not two
        QCOMPARE(s.right().size(), 1);
        QVERIFY(!s.isFinished());
        game.clearBatch();
        QVERIFY(s.isFinished());
        QCOMPARE(s.matchedCount(), 2);
        const QJsonObject report = game.reports.first();
        QCOMPARE(report.value("total_questions").toInt(), 2);
        const QJsonArray listed = report.value("detail").toObject().value("words").toArray();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).toObject().value("word").toString(), key);
    }

    void emptyPool()
    {
        Game game(reviewWords(2), 0);
        game.session->changeScope(MatchScope::Fresh);
        QVERIFY(game.session->isEmpty());
        QCOMPARE(game.session->totalPairs(), 0);
        // With no pairs the progress is 0 and not the result of 0 / 0, and an empty round does not
        // count as finished.
        QCOMPARE(game.session->progress(), 0.0);
        QVERIFY(game.session->left().isEmpty());
        QVERIFY(!game.session->isFinished());
    }

    void texts()
    {
        QCOMPARE(elapsedClockText(83'500), QStringLiteral("01:23"));
        QCOMPARE(elapsedClockText(65'000), QStringLiteral("01:05"));
        // Minutes run past 59 without an hour part: 6,000,000 ms are 6000 s, or 100 minutes. In
        // the first line the half second of 83.5 s is cut, not rounded.
        QCOMPARE(elapsedClockText(6'000'000), QStringLiteral("100:00"));
        QCOMPARE(settingsToast(false, 12, true), QStringLiteral("已开启发音"));
        QCOMPARE(batchCounterText(2, 3), QStringLiteral("第 2 / 3 组"));
    }
};

// The session needs no widgets, so an application without a GUI will do.
QTEST_GUILESS_MAIN(TestWordbookMatchLogic)
#include "test_wordbook_match_logic.moc"
