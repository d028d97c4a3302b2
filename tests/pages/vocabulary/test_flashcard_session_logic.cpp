/*
 * Drives FlashcardSession without a window: the tests make the calls a view would make, such as
 * dragBy(), flip(), finishTurn() and finishFlyOut(), and read back the session's state. Time is a
 * Timeline moved by hand, on which FakeTimer books autoplay ticks and startWithMotions() books the
 * ends of turns and fly-outs. start() builds the session with callbacks that record what was
 * spoken and which replies came in. A mark sends a PUT for its word, and the last mark of a round
 * also leads to a POST of the attempt. Requests need the real event loop, so their arrival is
 * polled with QTRY_COMPARE while everything on the timeline is checked at once.
 */
#include "pages/vocabulary/flashcard_session_logic.h"

#include "pages/vocabulary/wordbook_detail_logic.h"
#include "services/api_test_support.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace apitest;

namespace {

// The 7 is the wordbook id. It is repeated in the sessions built below and in the expected attempt
// bodies, so they have to change together.
const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");
const QString kAttempts = QStringLiteral("/api/v1/study/quiz-attempts");

// The word goes into the path as it is. A key with a space must be passed in already
// percent-encoded, as "ice%20cream" is further down.
QString masteryPath(const QString &word)
{
    return kBook + QStringLiteral("/words/") + word + QStringLiteral("/mastery");
}

// One key serves as the normalized word, the term and the file name of the audio, so a test can
// derive the expected URL from the word. Each call makes a new record, shared with no other round.
WordRecord record(const QString &key, const QString &mastery = QStringLiteral("new"))
{
    QJsonObject snapshot{{"term", key}, {"audio_url", QStringLiteral("https://cdn.example/%1.mp3").arg(key)}};
    return std::make_shared<QJsonObject>(
        QJsonObject{{"normalized_word", key}, {"mastery", mastery}, {"snapshot", snapshot}});
}

// Reviews must come first, because reviewCount only says how many cards at the head of the queue
// are reviews. Two reviews and three new words give a queue of 5 with reviewCount 2.
wordbookdetail::FlashcardRound round(const QStringList &reviews, const QStringList &fresh)
{
    wordbookdetail::FlashcardRound out;
    for (const QString &key : reviews)
        out.queue << record(key, QStringLiteral("learning"));
    for (const QString &key : fresh)
        out.queue << record(key);
    out.reviewCount = reviews.size();
    return out;
}

// Time for the autoplay timer and for the view's two motions, moved on by hand.
class Timeline
{
public:
    qint64 now = 0;

    // Events booked for the same moment run in the order they were booked, since a multimap
    // inserts an equal key after those already there.
    void at(qint64 when, std::function<void()> event) { m_events.emplace(when, std::move(event)); }

    // Events may book further events while this runs, and those run in the same call if they are
    // due by `when`. That is how one call to advanceTo(60000) would carry a repeating timer
    // through all its ticks.
    void advanceTo(qint64 when)
    {
        while (!m_events.empty() && m_events.begin()->first <= when) {
            // The event leaves the map before it is called, so it can book others freely, and its
            // function object stays alive in `next` until it returns.
            auto next = m_events.extract(m_events.begin());
            // The clock shows the event's own time during the call. A 3000 ms timer ticking at
            // 3000 is booked again for 6000, however far ahead `when` lies.
            now = next.key();
            next.mapped()();
        }
        // The clock ends at `when` even if no event fell there, so a later start() counts from the
        // moment the test named.
        now = when;
    }

private:
    std::multimap<qint64, std::function<void()>> m_events;
};

// A repeating timer on the timeline. A booked event cannot be taken back, so start() and stop()
// both raise m_generation, and an event that carries an older number does nothing when its time
// comes.
class FakeTimer : public AutoplayTimer
{
public:
    explicit FakeTimer(Timeline *timeline) : m_timeline(timeline) {}

    void start(std::chrono::milliseconds period) override
    {
        m_period = period.count();
        m_active = true;
        // Starting a running timer begins a full new period. Started at 0 with 3000 and again at
        // 2000 with 6000, it ignores the tick booked for 3000 and next fires at 8000.
        schedule(++m_generation);
    }
    void stop() override
    {
        m_active = false;
        ++m_generation;
    }
    bool isActive() const override { return m_active; }
    qint64 period() const { return m_period; }

private:
    void schedule(quint64 generation)
    {
        // The event holds a bare `this`, so the timeline must not be advanced once the session
        // that owns this timer is gone.
        m_timeline->at(m_timeline->now + m_period, [this, generation] {
            if (!m_active || generation != m_generation)
                return;
            // The next tick is booked before onTick runs, so a stop() or start() made inside
            // onTick outdates that booking like any other.
            schedule(generation);
            if (onTick)
                onTick();
        });
    }

    // Not owned; it must outlive the timer.
    Timeline *m_timeline;
    qint64 m_period = 0;
    bool m_active = false;
    quint64 m_generation = 0;
};

// One call of the speak callback. Accent and speed come from the settings passed with that call,
// which for a preview differ from the session's own.
struct Spoken
{
    QString term;
    QString audioUrl;
    QString accent;
    double speed;
};

} // namespace

class TestFlashcardSessionLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        // A request with no reply of its own gets an empty object: the mark succeeds, but the
        // answer carries no mastery or schedule.
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        // Assigning a new value drops events left over from the previous test, while the address
        // that FakeTimer is given stays the same.
        m_timeline = Timeline();
        m_spoken.clear();
        m_replies.clear();
    }

    void cleanup()
    {
        // The session goes first, while the fixture it sends its requests through is still set up.
        m_session.reset();
        m_fx.tearDown();
    }

    void dragVerdicts_data()
    {
        // What counts is the sum of the moves at release, and 78 itself is enough. 120 - 50 leaves
        // 70 and gives no mark, while 30 + 30 + 18.5 makes 78.5 and marks the card. Right is
        // mastered, left is learning, and an empty mark means no verdict.
        QTest::addColumn<QList<double>>("moves");
        QTest::addColumn<QString>("mark");
        QTest::newRow("77 right") << QList<double>{77} << QString();
        QTest::newRow("78 right") << QList<double>{78} << "mastered";
        QTest::newRow("77 left") << QList<double>{-77} << QString();
        QTest::newRow("78 left") << QList<double>{-78} << "learning";
        QTest::newRow("there and back") << QList<double>{120, -50} << QString();
        QTest::newRow("in steps") << QList<double>{30, 30, 18.5} << "mastered";
    }

    void dragVerdicts()
    {
        QFETCH(QList<double>, moves);
        QFETCH(QString, mark);
        FlashcardSession &session = start(round({}, {"apple", "bread"}));
        QSignalSpy flights(&session, &FlashcardSession::flyOutStarted);
        for (double dx : moves)
            session.dragBy(dx);
        session.endDrag();
        if (mark.isEmpty()) {
            QCOMPARE(flights.size(), 0);
            QCOMPARE(session.dragDx(), 0.0); // jumps back
            QVERIFY(!session.pendingMark());
            return;
        }
        QCOMPARE(flights.size(), 1);
        QCOMPARE(session.pendingMark(), std::optional<QString>(mark));
        // The release point is kept as the place the fly-out starts from.
        QCOMPARE(session.swipeFrom(), session.dragDx());
        // Nothing is sent until the card has left; the drag is frozen meanwhile.
        session.dragBy(-300);
        session.endDrag();
        QCOMPARE(flights.size(), 1);
        QCOMPARE(m_fx.server->requestsTo("PUT", masteryPath("apple")).size(), 0);
        // No motions are connected in this test, so this call alone ends the fly-out. The mark is
        // counted, the next card comes up and both offsets return to 0 here.
        session.finishFlyOut();
        QCOMPARE(session.cardIndex(), 1);
        QCOMPARE(session.dragDx(), 0.0);
        QCOMPARE(session.swipeFrom(), 0.0);
        QCOMPARE(mark == "mastered" ? session.masteredCount() : session.learningCount(), 1);
        QTRY_COMPARE(m_fx.server->requestsTo("PUT", masteryPath("apple")).size(), 1);
        QCOMPARE(parsedBody(m_fx.server->requestsTo("PUT", masteryPath("apple")).first()),
                 QJsonValue(QJsonObject{{"mastery", mark}}));
    }

    void hintsAndFlyOut()
    {
        // The hint needs more than 24 in either direction; 24 itself still shows none.
        QCOMPARE(flashcards::hintSide(24), 0);
        QCOMPARE(flashcards::hintSide(-24), 0);
        QCOMPARE(flashcards::hintSide(24.5), 1);
        QCOMPARE(flashcards::hintSide(-25), -1);
        QCOMPARE(flashcards::flyOutOffset(0, 1), 0.0);     // a fly-out from 0 does not move
        QCOMPARE(flashcards::flyOutOffset(-1, 1), -501.0); // autoplay's leaves to the left
        // The offsets agree with start + direction * 500 * progress: 90 + 250 = 340 here, and -1 -
        // 500 = -501 above. The direction is the sign of the start, which is why 0 goes nowhere.
        QCOMPARE(flashcards::flyOutOffset(90, 0.5), 340.0);
        QCOMPARE(flashcards::flyOutOpacity(0.25), 0.75);
        // Opacity falls as 1 - progress but not below 0.3; at 0.9 it would otherwise be 0.1.
        QCOMPARE(flashcards::flyOutOpacity(0.9), 0.3);
    }

    void attemptBody_data()
    {
        QTest::addColumn<int>("mastered");
        QTest::addColumn<int>("total");
        QTest::addColumn<QByteArray>("score");
        // 1 of 8 is 12.5 percent and rounds up to 13. 1 of 200 is 0.5 and gives 1, so a single
        // mastered card does not score 0.
        QTest::newRow("1 of 8") << 1 << 8 << QByteArray("13");
        QTest::newRow("2 of 3") << 2 << 3 << QByteArray("67");
        // In doubles 23 / 40 * 100 comes out just under 57.5 and would round to 57. Multiplying
        // first, 2300 / 40, gives exactly 57.5 and so 58.
        QTest::newRow("23 of 40, a half rounds up") << 23 << 40 << QByteArray("58");
        QTest::newRow("1 of 200") << 1 << 200 << QByteArray("1");
        QTest::newRow("all") << 5 << 5 << QByteArray("100");
        // An empty round has to score 0 and not divide by its total.
        QTest::newRow("no cards") << 0 << 0 << QByteArray("0");
    }

    // Written out in the stated order.
    void attemptBody()
    {
        QFETCH(int, mastered);
        QFETCH(int, total);
        QFETCH(QByteArray, score);
        // The body is compared as text, so the order of the members counts. A QJsonObject sorts
        // its keys and would write correct_count first.
        QCOMPARE(flashcards::attemptBody(7, total, mastered).toJson(),
                 R"({"wordbook_id":7,"mode":"flashcard","total_questions":)" + QByteArray::number(total) +
                     R"(,"correct_count":)" + QByteArray::number(mastered) + R"(,"score":)" + score + "}");
    }

    void aRoundEndsWithItsAttempt()
    {
        FlashcardSession &session = start(round({"river", "moon"}, {"apple", "bread", "cat"}));
        QStringList phases;
        QStringList counters;
        for (int i = 0; i < 5; ++i) {
            // Phase and counter are read before the mark, since mark() moves on to the next card
            // at once. cardIndex() counts from 0 and the counter from 1.
            phases << (session.inReviewPhase() ? "复习" : "新词");
            counters << flashcards::counterText(session.cardIndex() + 1, session.queue().size());
            QCOMPARE(session.canStepBack(), i > 0);
            session.mark(i == 1 ? "learning" : "mastered");
        }
        QVERIFY(session.showsPhase());
        QCOMPARE(phases, (QStringList{"复习", "复习", "新词", "新词", "新词"}));
        QCOMPARE(counters, (QStringList{"1 / 5", "2 / 5", "3 / 5", "4 / 5", "5 / 5"}));
        QVERIFY(session.showsResult());
        // Only the second card was marked learning, so 4 of 5 are mastered and the score below is
        // 80.
        QCOMPARE(session.masteredCount(), 4);
        QCOMPARE(session.learningCount(), 1);
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        QCOMPARE(
            m_fx.server->requestsTo("POST", kAttempts).first().body,
            QByteArray(
                R"({"wordbook_id":7,"mode":"flashcard","total_questions":5,"correct_count":4,"score":80})"));
        QTRY_COMPARE(m_fx.server->requestCount(), 6); // five marks and the attempt

        // A round of new words only has no phase chip; a one-card round is full at once.
        session.startRound(round({}, {"zoo"}));
        QVERIFY(!session.showsPhase());
        QVERIFY(!session.showsResult());
        QCOMPARE(session.progress(), 1.0);
        // The session is the same one, so this shows that startRound() drops the counts of the
        // round before.
        QCOMPARE(session.masteredCount(), 0);
    }

    void steppingBackMarksTheCardAgain()
    {
        FlashcardSession &session = start(round({}, {"apple", "bread"}));
        session.flip();
        session.finishTurn();
        session.mark("mastered");
        QVERIFY(!session.isFlipped()); // the next card comes front up
        // The second card is turned over before stepping back, to show that stepBack() also brings
        // its card front up.
        session.flip();
        session.finishTurn();
        session.stepBack();
        QCOMPARE(session.cardIndex(), 0);
        QVERIFY(!session.isFlipped());
        session.mark("learning");
        // Stepping back does not take back the first mark. The same card is now counted once as
        // mastered and once as learning, and its word is sent twice.
        QCOMPARE(session.masteredCount(), 1);
        QCOMPARE(session.learningCount(), 1);
        QTRY_COMPARE(m_fx.server->requestsTo("PUT", masteryPath("apple")).size(), 2);
        // A card on its way out keeps its mark.
        session.dragBy(100);
        session.endDrag();
        session.stepBack();
        QCOMPARE(session.cardIndex(), 1);
        // The step back was ignored, so this marks the second card. As that is the last one, the
        // round ends.
        session.finishFlyOut();
        QVERIFY(session.showsResult());
    }

    void aTurnRunsOneAtATime()
    {
        FlashcardSession &session = start(round({}, {"apple"}));
        QSignalSpy turns(&session, &FlashcardSession::turnStarted);
        // The second flip() comes while the first turn is still under way and is dropped, not
        // queued.
        session.flip();
        session.flip();
        QCOMPARE(turns.size(), 1);
        // The signal's argument is the side being turned to: true for the back, false for the
        // front.
        QCOMPARE(turns.first().first().toBool(), true);
        QVERIFY(!session.isFlipped()); // only once the turn has ended
        session.finishTurn();
        QVERIFY(session.isFlipped());
        session.flip();
        QCOMPARE(turns.last().first().toBool(), false);
        session.finishTurn();
        QVERIFY(!session.isFlipped());
    }

    void marksPatchTheRecordsOfThePage()
    {
        // Three cases in one book: a word that needs percent-encoding in its path, a word whose
        // PUT will fail, and a record with no normalized_word.
        QJsonArray words{QJsonObject{{"normalized_word", "ice cream"}, {"mastery", "new"}},
                         QJsonObject{{"normalized_word", "kite"}, {"mastery", "new"}},
                         QJsonObject{{"mastery", "new"}, {"snapshot", QJsonObject{{"term", "nameless"}}}}};
        m_fx.server->on("GET", kBook, Reply::data(compact(QJsonObject{{"id", 7}, {"words", words}})));
        WordbookDetail detail(7);
        wait(detail.load());
        // Forgets the GET that loaded the book, so the total at the end counts only what the
        // session sent.
        m_fx.server->clearRequests();
        const QString icePath = masteryPath("ice%20cream");
        m_fx.server->on("PUT", icePath,
                        Reply::data(R"({"mastery":"mastered","review_due_at":"2030-01-02T00:00:00Z",)"
                                    R"("interval_days":4})"));
        m_fx.server->on("PUT", masteryPath("kite"), Reply::error(500, "坏了"));

        // The queue is made from the page's own words, all of them as new cards. start() is not
        // used because the replies have to reach `detail`.
        wordbookdetail::FlashcardRound today{detail.words(), 0};
        m_session = std::make_unique<FlashcardSession>(
            7, nullptr,
            [&detail](const QString &word, const QJsonObject &reply) {
                detail.applyMasteryReply(word, reply);
            },
            std::make_unique<FakeTimer>(&m_timeline));
        m_session->startRound(today);
        m_session->mark("mastered");
        m_session->mark("learning");
        m_session->mark("learning"); // no word to send: counted all the same
        QVERIFY(m_session->showsResult());
        QCOMPARE(m_session->learningCount(), 2);

        const WordRecord ice = detail.words().at(0);
        QTRY_COMPARE(ice->value("mastery").toString(), QStringLiteral("mastered"));
        QCOMPARE(ice->value("review_due_at").toString(), QStringLiteral("2030-01-02T00:00:00Z"));
        QCOMPARE(ice->value("interval_days").toInt(), 4);
        // Only "ice cream" has stopped being new. The failed word and the nameless one still are,
        // which makes 2.
        QCOMPARE(detail.plan().newWords().size(), 2); // the page's rules see it at once
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        QCOMPARE(m_fx.server->requestsTo("PUT", masteryPath("kite")).size(), 1);
        // The failed PUT leaves the record as it was, though the session has counted its mark and
        // still sends the attempt.
        QCOMPARE(detail.words().at(1)->value("mastery").toString(), QStringLiteral("new"));
        // Two PUTs and one POST.
        QCOMPARE(m_fx.server->requests().size(), 3); // the nameless word sent nothing
    }

    // With the default interval the ticks fall on multiples of 3000, and a new card does not shift
    // them. Each card takes two ticks: the first turns and speaks it, the second sends it off.
    // Hence card one at 3000 and 6000, card two at 9000 and 12000, each fly-out ending 250 ms
    // after its tick.
    void autoplayTimeline()
    {
        FlashcardSession &session = startWithMotions(round({}, {"apple", "bread"}));
        session.toggleAutoplay();
        QVERIFY(session.isAutoplayOn());

        m_timeline.advanceTo(2999);
        QVERIFY(m_spoken.isEmpty());
        QVERIFY(!session.isTurning());
        m_timeline.advanceTo(3000); // turns and speaks at once
        QVERIFY(session.isTurning());
        QCOMPARE(m_spoken.size(), 1);
        QCOMPARE(m_spoken.first().term, QStringLiteral("apple"));
        QCOMPARE(m_spoken.first().audioUrl, QStringLiteral("https://cdn.example/apple.mp3"));
        QCOMPARE(m_spoken.first().accent, QStringLiteral("en-US"));
        QCOMPARE(m_spoken.first().speed, 1.0);
        m_timeline.advanceTo(3400);
        QVERIFY(session.isFlipped());

        m_timeline.advanceTo(5999);
        QCOMPARE(session.cardIndex(), 0);
        m_timeline.advanceTo(6000); // flies out to the left
        QVERIFY(session.isFlyingOut());
        // A fly-out from 0 would stay where it is, so autoplay starts from -1. The sign sends the
        // card left, which is also why it is counted as learning.
        QCOMPARE(session.swipeFrom(), -1.0);
        m_timeline.advanceTo(6250);
        QCOMPARE(session.cardIndex(), 1);
        QCOMPARE(session.learningCount(), 1);
        QVERIFY(!session.isFlipped());

        m_timeline.advanceTo(9000);
        QCOMPARE(m_spoken.size(), 2);
        QCOMPARE(m_spoken.last().term, QStringLiteral("bread"));
        m_timeline.advanceTo(12250); // the last card is marked: the round ends, autoplay goes off
        QVERIFY(session.showsResult());
        QVERIFY(!session.isAutoplayOn());
        QCOMPARE(session.learningCount(), 2);
        // Several more periods pass, to show that no tick is left working after the round has
        // ended.
        m_timeline.advanceTo(30000);
        QCOMPARE(m_spoken.size(), 2);
        QTRY_COMPARE(m_fx.server->requestsTo("PUT", masteryPath("bread")).size(), 1);
        QCOMPARE(parsedBody(m_fx.server->requestsTo("PUT", masteryPath("bread")).first()),
                 QJsonValue(QJsonObject{{"mastery", "learning"}}));
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
    }

    void autoplayStopsWhenClosed()
    {
        FlashcardSession &session = startWithMotions(round({}, {"apple", "bread"}));
        session.toggleAutoplay();
        m_timeline.advanceTo(3000);
        QCOMPARE(m_spoken.size(), 1);
        // The turn began at 3000 and its end is booked for 3400, so finishTurn() still reaches the
        // session after it has been closed.
        session.close();
        QVERIFY(!session.isAutoplayOn());
        m_timeline.advanceTo(60000);
        QCOMPARE(m_spoken.size(), 1);
        QVERIFY(session.isFlipped()); // the turn under way finished; nothing more moved
        QCOMPARE(session.cardIndex(), 0);

        // A tick that still comes after closing stops autoplay and does nothing else.
        session.autoplayTick();
        QVERIFY(!session.isAutoplayOn());
        QVERIFY(!session.isFlyingOut());
    }

    void autoplayFromTheBackFliesOutFirst()
    {
        FlashcardSession &session = startWithMotions(round({}, {"apple", "bread"}));
        session.flip();
        m_timeline.advanceTo(400);
        QVERIFY(session.isFlipped());
        session.toggleAutoplay();
        // Autoplay was switched on at 400, so its first tick falls at 3400. The card already shows
        // its back, so that tick skips the turn and the speech.
        m_timeline.advanceTo(3400);
        QVERIFY(session.isFlyingOut());
        QVERIFY(m_spoken.isEmpty());
        // The switch again: off.
        session.toggleAutoplay();
        QVERIFY(!session.isAutoplayOn());
    }

    void newSettingsRestartTheInterval()
    {
        FlashcardSession &session = startWithMotions(round({}, {"apple", "bread"}));
        session.toggleAutoplay();
        m_timeline.advanceTo(2000);
        FlashcardSettings slow;
        slow.intervalSeconds = 6;
        slow.accent = "en-GB";
        // Applied at 2000, the 6 s interval counts from there: the tick booked for 3000 is void
        // and the first one comes at 8000.
        session.applySettings(slow);
        m_timeline.advanceTo(7999);
        QVERIFY(m_spoken.isEmpty());
        m_timeline.advanceTo(8000);
        QCOMPARE(m_spoken.size(), 1);
        QCOMPARE(m_spoken.first().accent, QStringLiteral("en-GB"));
        // applySettings() also stores the settings, and the write is polled because it need not be
        // finished when the call returns.
        QTRY_COMPARE(m_fx.fakes.preferences->values.value("flashcard_interval_seconds"), QVariant(qint64(6)));

        // Restore the defaults: the interval counts from now, 3 s.
        session.applySettings(FlashcardSettings{});
        // The card turned at 8000, so the next tick at 8000 + 3000 sends it off. The tick of the 6
        // s interval would have come only at 14000.
        m_timeline.advanceTo(10999);
        QVERIFY(session.isFlipped());
        QVERIFY(!session.isFlyingOut());
        m_timeline.advanceTo(11000);
        QVERIFY(session.isFlyingOut());

        // A preview speaks with the panel's settings, not the session's.
        session.speakCurrentCard(slow);
        QCOMPARE(m_spoken.last().accent, QStringLiteral("en-GB"));
        QCOMPARE(session.settings().accent, QStringLiteral("en-US"));
    }

    void storedSettingsAreLoaded()
    {
        m_fx.fakes.preferences->values.insert("flashcard_accent", "en-GB");
        m_fx.fakes.preferences->values.insert("flashcard_speed", 0.75);
        FlashcardSession &session = start(round({}, {"apple"}));
        QSignalSpy changed(&session, &FlashcardSession::settingsChanged);
        // start() does not load the stored settings, so the test has to ask for them after filling
        // the preferences.
        wait(session.loadSettings());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(session.settings().accent, QStringLiteral("en-GB"));
        QCOMPARE(session.settings().speed, 0.75);
        // Nothing was stored for the interval, so it keeps its default.
        QCOMPARE(session.settings().intervalSeconds, 3);

        // A stored value of another kind keeps what the session had.
        m_fx.fakes.preferences->values.insert("flashcard_speed", "fast");
        wait(session.loadSettings());
        // The second load leaves every setting as it was, so the signal is not sent again.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(session.settings().speed, 0.75);
    }

private:
    // The returned reference is good until the next start() or cleanup(), since m_session owns the
    // session.
    FlashcardSession &start(const wordbookdetail::FlashcardRound &today)
    {
        m_session = std::make_unique<FlashcardSession>(
            7,
            [this](const QString &term, const QString &audioUrl, const FlashcardSettings &settings) {
                m_spoken << Spoken{term, audioUrl, settings.accent, settings.speed};
            },
            [this](const QString &word, const QJsonObject &reply) {
                m_replies << std::make_pair(word, reply);
            },
            std::make_unique<FakeTimer>(&m_timeline));
        m_session->startRound(today);
        return *m_session;
    }

    // The session with the view's motions on the timeline: a turn ends after 400 ms, a fly-out
    // after 250 ms.
    FlashcardSession &startWithMotions(const wordbookdetail::FlashcardRound &today)
    {
        FlashcardSession &session = start(today);
        // The connections end with the session, but an event already on the timeline holds a bare
        // reference to it. Do not advance the timeline after m_session has been reset.
        connect(&session, &FlashcardSession::turnStarted, &session, [this, &session] {
            m_timeline.at(m_timeline.now + flashcards::turnMs, [&session] { session.finishTurn(); });
        });
        connect(&session, &FlashcardSession::flyOutStarted, &session, [this, &session] {
            m_timeline.at(m_timeline.now + flashcards::flyOutMs, [&session] { session.finishFlyOut(); });
        });
        return session;
    }

    Fixture m_fx;
    // Declared before m_session and so destroyed after it, because the session's FakeTimer points
    // here.
    Timeline m_timeline;
    std::unique_ptr<FlashcardSession> m_session;
    QList<Spoken> m_spoken;
    QList<std::pair<QString, QJsonObject>> m_replies;
};

QTEST_GUILESS_MAIN(TestFlashcardSessionLogic)
#include "test_flashcard_session_logic.moc"
