/*
 * Checks the word quiz, from single helpers that read a word, build options or compare spellings
 * up to whole tests played through a QuizSession. Each session is built by make(), which gives it
 * the fixture's clock, a seeded random generator, a hand-fired timer and a callback that collects
 * mastery replies in m_heard. A test sets the fake server's replies first, then starts the
 * session, answers or skips, and checks the session's state along with the requests the server
 * recorded. Reports leave in the background, so requests and replies are awaited with QTRY macros
 * while session state is compared at once. The fixture, generator and m_heard are shared by all
 * tests and put back to a known state in init().
 */
#include "pages/vocabulary/wordbook_quiz_logic.h"

#include "services/api_test_support.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/gate.h"

#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace apitest;
using namespace quiz;

namespace {

// The 7 is the wordbook id that make() passes to the session. Both must change together, or the
// mastery replies set for these paths no longer match what the session requests.
const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");
const QString kAttempts = QStringLiteral("/api/v1/study/quiz-attempts");

// The word goes into the path as it stands, without escaping, so this suits plain keys such as
// "w0".
QString masteryPath(const QString &word)
{
    return kBook + QStringLiteral("/words/") + word + QStringLiteral("/mastery");
}

// Builds a record as the quiz receives it. The snapshot is any JSON value, so tests can also pass
// text, a number or a broken snapshot.
WordRecord record(const QString &key, const QJsonValue &snapshot)
{
    QJsonObject word{{"mastery", "new"}, {"snapshot", snapshot}};
    // An empty key leaves the member out altogether, which is how tests get a record without a
    // key.
    if (!key.isEmpty())
        word.insert("normalized_word", key);
    // Records are held by shared pointer, so comparing two of them compares identity and not
    // content. The tests on drawn questions rely on that.
    return std::make_shared<QJsonObject>(word);
}

// A usable word: the key is its term; the meaning defaults to "<key>的意思".
WordRecord word(const QString &key, const QString &cn = {})
{
    return record(key,
                  QJsonObject{{"term", key}, {"cn", cn.isEmpty() ? key + QStringLiteral("的意思") : cn}});
}

// Gives the words "w0" up to "w<count-1>". Their terms and default meanings all differ, so no two
// of them compete for the same option text.
WordList words(int count)
{
    WordList out;
    for (int i = 0; i < count; ++i)
        out << word(QStringLiteral("w%1").arg(i));
    return out;
}

// The reply to a mastery report. The mastery member is what makes the session hand a reply on to
// the host; the interval of 3 is read back in lateMasteryReachesTheHost().
QByteArray masteryReply(const QString &mastery)
{
    return compact(
        QJsonObject{{"mastery", mastery}, {"review_due_at", "2030-01-01T00:00:00Z"}, {"interval_days", 3}});
}

// Stands in for the real timer: it only notes whether it runs and with what period. Nothing fires
// by itself, so a test calls onTick() at the moment it wants a tick.
class FakeTicker : public AutoplayTimer
{
public:
    void start(std::chrono::milliseconds period) override
    {
        active = true;
        // The parameter hides the member of the same name, hence the explicit this.
        this->period = period.count();
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    bool active = false;
    qint64 period = 0;
};

// One call of the session's host callback: the key of the reported word and the reply that came
// for it.
struct Heard
{
    QString word;
    QJsonObject reply;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot without that ending. init() and cleanup() run around each row too, so rows do not share
// recorded requests or heard replies.
class TestWordbookQuizLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        // The clock stands still until a test advances it, which makes elapsed times exact.
        // Starting at 1000 instead of 0 shows that elapsed time is measured from the start of the
        // test and is not the raw clock reading.
        m_fx.fakes.clock->monotonic = 1'000;
        // The same seed before each test makes the drawn order repeat from run to run. Another
        // seed, or extra random calls before a draw, gives another order.
        m_random.seed(29);
        m_heard.clear();
    }

    void cleanup()
    {
        // The reports the quiz sent without waiting end before the next test.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // Must follow the wait above, because a report still under way talks to the fixture's
        // server.
        m_fx.tearDown();
    }

    // The default has one step: 10 questions from 10 words up, otherwise 4. The rows on both sides
    // of the step are 10 and 9. The count may exceed the words there are, as with 3 or 0, since
    // the draw limits it later.
    void defaultCount_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("count");
        QTest::newRow("25") << 25 << 10;
        QTest::newRow("20") << 20 << 10;
        QTest::newRow("10") << 10 << 10;
        QTest::newRow("9") << 9 << 4;
        QTest::newRow("3") << 3 << 4;
        QTest::newRow("0") << 0 << 4;
    }
    void defaultCount()
    {
        QFETCH(int, words);
        QFETCH(int, count);
        QCOMPARE(defaultQuestionCount(words), count);
        // The local int named words hides the helper function, so the call needs the leading
        // colons.
        auto session = make(::words(words));
        QCOMPARE(session->settings().questionCount, count);
    }

    // The term comes from "term", then "word", then the record's key; the meaning from "cn", then
    // "en". A word is usable only when both end up non-empty.
    void readsWords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("snapshot");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<bool>("usable");
        const QJsonObject apple{{"term", "apple"}, {"cn", "苹果"}, {"en", "a fruit"}};
        QTest::newRow("object") << "apple" << QJsonValue(apple) << "apple"
                                << "苹果" << true;
        QTest::newRow("JSON text") << "apple" << QJsonValue(R"({"term":"apple","cn":"苹果"})") << "apple"
                                   << "苹果" << true;
        // The snapshot's own spelling "Pear" wins over the key "pear".
        QTest::newRow("word, English meaning")
            << "pear" << QJsonValue(QJsonObject{{"word", "Pear"}, {"en", "a fruit"}}) << "Pear"
            << "a fruit" << true;
        // A null "cn" counts as absent, so "en" is used. The snapshot has no term either, so the
        // key "fig" steps in.
        QTest::newRow("null cn falls through")
            << "fig" << QJsonValue(QJsonObject{{"cn", QJsonValue::Null}, {"en", "a fig"}}) << "fig"
            << "a fig" << true;
        // An empty string is a value, unlike null, so it stops the search before "en" and leaves
        // the word without a meaning.
        QTest::newRow("empty cn does not")
            << "kiwi" << QJsonValue(QJsonObject{{"term", "kiwi"}, {"cn", ""}, {"en", "a kiwi"}}) << "kiwi"
            << "" << false;
        QTest::newRow("number as text")
            << "seven" << QJsonValue(QJsonObject{{"term", 7}, {"cn", "七"}}) << "7"
            << "七" << true;
        // A snapshot that is no object, here and in the broken text below, is read as if it were
        // empty: the key still gives the term, but there is no meaning.
        QTest::newRow("not an object") << "plum" << QJsonValue(5) << "plum"
                                       << "" << false;
        QTest::newRow("broken text") << "plum" << QJsonValue("{term") << "plum"
                                     << "" << false;
        QTest::newRow("nothing at all") << "" << QJsonValue(QJsonObject{{"cn", "无名"}}) << ""
                                        << "无名" << false;
    }
    void readsWords()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, snapshot);
        QFETCH(QString, term);
        QFETCH(QString, meaning);
        QFETCH(bool, usable);
        const WordRecord w = record(key, snapshot);
        QCOMPARE(termOf(*w), term);
        QCOMPARE(meaningOf(*w), meaning);
        QCOMPARE(isUsable(*w), usable);
    }

    void drawsDifferentWordsInRandomOrder()
    {
        WordList all = words(25);
        // The 26th word has an empty meaning. It makes the list larger than the pool that may be
        // drawn from, so a draw that skipped the filter could pick it.
        all << record("blank", QJsonObject{{"term", "blank"}, {"cn", ""}});
        auto session = make(all);
        Settings settings = session->settings();
        settings.questionCount = 20;
        session->setSettings(settings);
        // beginTest() returns a message when it refuses and an empty optional otherwise, so the
        // negation means there was no complaint.
        QVERIFY(!session->beginTest());
        QCOMPARE(session->screen(), Screen::Question);
        QVERIFY(!session->isSettingsOpen());
        QCOMPARE(session->questions().size(), 20);
        // The set holds shared pointers, so a size of 20 proves that 20 separate records were
        // drawn and none came twice.
        QSet<WordRecord> seen(session->questions().begin(), session->questions().end());
        QCOMPARE(seen.size(), 20);
        QVERIFY(!seen.contains(all.last())); // unusable
        // The first 20 words in list order would mean that nothing was shuffled. The fixed seed
        // keeps this check from failing by chance.
        QVERIFY(session->questions() != all.mid(0, 20));
        // Results has one entry per question from the start, all false, so a question that is
        // never answered counts as wrong.
        QCOMPARE(session->results(), QList<bool>(20, false));

        // Fewer usable words than asked for: each once.
        auto small = make(words(3));
        settings.questionCount = 10;
        small->setSettings(settings);
        QVERIFY(!small->beginTest());
        QCOMPARE(small->questions().size(), 3);
    }

    void tooFewUsableWords()
    {
        WordList all{word("one")};
        // These four have a term but no meaning, so only "one" is usable and the minimum of two is
        // missed although the list holds five words.
        for (int i = 0; i < 4; ++i)
            all << record(QStringLiteral("x%1").arg(i), QJsonObject{{"term", "x"}});
        auto session = make(all);
        // A refusal leaves the session as it was: still on the welcome screen with the settings
        // open, no questions drawn and no timer running.
        QCOMPARE(session->beginTest(), std::optional<QString>(QStringLiteral("可用于测试的单词不足 2 个")));
        QCOMPARE(session->screen(), Screen::Welcome);
        QVERIFY(session->isSettingsOpen());
        QVERIFY(session->questions().isEmpty());
        QVERIFY(!session->isTicking());

        // Neither kind on: nothing happens at all.
        auto other = make(words(4));
        Settings none = other->settings();
        // Written questions are off by default, so turning choice off leaves no kind at all.
        none.choiceOn = false;
        QVERIFY(!none.canStart());
        other->setSettings(none);
        // An empty optional comes back here too. It does not prove that a test began; the screen
        // tells that.
        QVERIFY(!other->beginTest());
        QCOMPARE(other->screen(), Screen::Welcome);
    }

    void optionInvariants_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("英语 → 中文") << int(Direction::ToChinese);
        QTest::newRow("中文 → 英语") << int(Direction::ToEnglish);
    }
    void optionInvariants()
    {
        // Each direction still has six different texts to offer: "猫" occurs twice among the
        // meanings and "cat" twice among the terms. Three wrong options can therefore be found for
        // any word, which is why exactly 4 is expected below.
        QFETCH(int, direction);
        // Shared meanings and a term twice (two records of one word) among the pool.
        const WordList pool{word("cat", "猫"),
                            word("kitty", "猫"),
                            word("dog", "狗"),
                            word("wolf", "狼"),
                            word("fox", "狐狸"),
                            word("bear", "熊"),
                            record("cat", QJsonObject{{"term", "cat"}, {"cn", "猫科"}})};
        for (quint32 seed = 1; seed <= 40; ++seed) {
            // A fresh generator for each seed keeps the rounds independent, so a failing one can
            // be repeated from its seed alone.
            QRandomGenerator random(seed);
            for (const WordRecord &w : pool) {
                const QStringList options = buildOptions(*w, pool, Direction(direction), random);
                const QString answer = answerFor(*w, Kind::Choice, Direction(direction));
                // The answer must be there, and once only. For "cat" this fails if "kitty" is let
                // in as a wrong option, as its meaning "猫" would be a second right tile.
                QCOMPARE(options.count(answer), 1);
                QCOMPARE(QSet<QString>(options.begin(), options.end()).size(), options.size());
                QCOMPARE(options.size(), 4);
            }
        }
    }

    void optionEdges()
    {
        QRandomGenerator random(3);
        // Two words: two options each.
        const WordList two{word("cat", "猫"), word("dog", "狗")};
        QCOMPARE(buildOptions(*two.first(), two, Direction::ToChinese, random).size(), 2);
        // All words share the meaning: only the answer is left.
        const WordList same{word("cat", "猫"), word("kitty", "猫"), word("puss", "猫")};
        QCOMPARE(buildOptions(*same.first(), same, Direction::ToChinese, random), QStringList{"猫"});
        // Two other words share a meaning: it is offered once.
        const WordList shared{word("dog", "狗"), word("cat", "猫"), word("kitty", "猫")};
        QStringList options = buildOptions(*shared.first(), shared, Direction::ToChinese, random);
        options.sort();
        QCOMPARE(options, (QStringList{"狗", "猫"}));
        // In the other direction they are different terms.
        QCOMPARE(buildOptions(*shared.first(), shared, Direction::ToEnglish, random).size(), 3);
    }

    // With both kinds on they alternate, starting with choice: even indexes are choice and odd
    // ones written. With neither on, kindAt() still answers choice, although a session will not
    // start with such settings.
    void kinds_data()
    {
        QTest::addColumn<bool>("choice");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("kinds"); // c or w for questions 1..4
        QTest::newRow("both") << true << true << "cwcw";
        QTest::newRow("choice") << true << false << "cccc";
        QTest::newRow("written") << false << true << "wwww";
        QTest::newRow("neither") << false << false << "cccc";
    }
    void kinds()
    {
        QFETCH(bool, choice);
        QFETCH(bool, written);
        QFETCH(QString, kinds);
        Settings settings;
        settings.choiceOn = choice;
        settings.writtenOn = written;
        QString out;
        for (int i = 0; i < 4; ++i)
            out += kindAt(settings, i) == Kind::Choice ? QLatin1Char('c') : QLatin1Char('w');
        QCOMPARE(out, kinds);
    }

    // Both sides go through normalize() before they are compared. Outer spaces, letter case, and
    // certain punctuation marks are ignored; inner spaces, hyphens and question marks are not.
    void normalise_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("right");
        QTest::newRow("spaces around") << "  apple "
                                       << "apple" << true;
        QTest::newRow("capitals") << "APPLE"
                                  << "apple" << true;
        QTest::newRow("full stop") << "apple."
                                   << "apple" << true;
        QTest::newRow("exclamation") << "apple!"
                                     << "apple" << true;
        QTest::newRow("full-width exclamation") << "apple！"
                                                << "apple" << true;
        // Removing the stop leaves "apple " with its space, so the two differ. Outer spaces are
        // cut before punctuation goes, not after.
        QTest::newRow("space before the stop") << "apple ."
                                               << "apple" << false;
        QTest::newRow("plural") << "apples"
                                << "apple" << false;
        QTest::newRow("question mark") << "apple?"
                                       << "apple" << false;
        QTest::newRow("inner space stays") << "ice cream"
                                           << "icecream" << false;
        QTest::newRow("hyphen stays") << "well-known"
                                      << "well known" << false;
        QTest::newRow("Chinese punctuation") << "苹果；水果。"
                                             << "苹果水果" << true;
        QTest::newRow("commas either width") << "a,b，c"
                                             << "abc" << true;
    }
    void normalise()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QFETCH(bool, right);
        QCOMPARE(normalize(given) == normalize(expected), right);
    }

    // A wrong pick is marked wrong in all cases. What the settings change is whether the right
    // tile is revealed as well: either setting does that, but only showAnswer also puts the answer
    // in the feedback. The %1 in a row stands for that answer.
    void looksAndFeedback_data()
    {
        QTest::addColumn<bool>("showAnswer");
        QTest::addColumn<bool>("judgeAtOnce");
        QTest::addColumn<bool>("pickRight");
        QTest::addColumn<QString>("answerLook");
        QTest::addColumn<QString>("pickedLook");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<int>("tone");
        QTest::newRow("right") << false << false << true << "right"
                               << "right"
                               << "回答正确" << int(Tone::Right);
        QTest::newRow("wrong, quiet") << false << false << false << "plain"
                                      << "wrong"
                                      << "回答错误" << int(Tone::Wrong);
        QTest::newRow("wrong, judged at once") << false << true << false << "right"
                                               << "wrong"
                                               << "回答错误" << int(Tone::Wrong);
        QTest::newRow("wrong, answer shown") << true << false << false << "right"
                                             << "wrong"
                                             << "正确答案：%1" << int(Tone::Wrong);
    }
    void looksAndFeedback()
    {
        QFETCH(bool, showAnswer);
        QFETCH(bool, judgeAtOnce);
        QFETCH(bool, pickRight);
        QFETCH(QString, answerLook);
        QFETCH(QString, pickedLook);
        QFETCH(QString, feedback);
        QFETCH(int, tone);
        // Answering sends a mastery report, so the server needs some reply. This one has no
        // mastery member and is therefore not handed to the host.
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        auto session = make({word("cat", "猫；猫科动物"), word("dog", "狗")});
        Settings settings = session->settings();
        settings.showAnswer = showAnswer;
        settings.judgeAtOnce = judgeAtOnce;
        session->setSettings(settings);
        session->beginTest();
        QCOMPARE(session->feedback().text, QStringLiteral("请选择一个答案"));
        // A choice question is judged by the click on an option, so the main button stays hidden
        // until then and serves only to go on.
        QVERIFY(!session->showsPrimary());
        QVERIFY(!session->canSubmit());

        const QString answer = session->expectedAnswer();
        QString other;
        // The pool has two words with different meanings, so there are two options and this finds
        // the single wrong one.
        for (const QString &option : session->currentOptions())
            if (option != answer)
                other = option;
        const QString picked = pickRight ? answer : other;
        session->answerChoice(picked);
        QVERIFY(session->isAnswered());
        // Turns the look into text so that it can be compared with the row's strings and a failure
        // is readable.
        const auto look = [&](const QString &option) {
            switch (session->optionLook(option)) {
            case OptionLook::Plain:
                return QStringLiteral("plain");
            case OptionLook::Picked:
                return QStringLiteral("picked");
            case OptionLook::Right:
                return QStringLiteral("right");
            case OptionLook::Wrong:
                return QStringLiteral("wrong");
            }
            return QString();
        };
        QCOMPARE(look(answer), answerLook);
        QCOMPARE(look(picked), pickedLook);
        QCOMPARE(session->feedback().text,
                 feedback.contains(QLatin1String("%1")) ? feedback.arg(answer) : feedback);
        QCOMPARE(int(session->feedback().tone), tone);
        QVERIFY(session->showsPrimary());
        QCOMPARE(session->primaryLabel(), QStringLiteral("下一题"));
        // A judged question takes no second pick.
        session->answerChoice(pickRight ? other : answer);
        QCOMPARE(session->picked(), picked);
    }

    // Two words whose terms differ only in capitals: either term is right, and the tile of the
    // picked text that is not the stored answer stays neutral.
    void termsThatDifferInCase()
    {
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        auto session = make({record("apple", QJsonObject{{"term", "apple"}, {"cn", "苹果"}}),
                             record("apple inc", QJsonObject{{"term", "Apple"}, {"cn", "苹果公司"}})});
        Settings settings = session->settings();
        settings.direction = Direction::ToEnglish;
        session->setSettings(settings);
        session->beginTest();
        // The draw order is random, so "Apple" may come first. Skipping it brings up the other of
        // the two questions without judging anything.
        if (session->expectedAnswer() != QLatin1String("apple"))
            session->skip();
        QCOMPARE(session->expectedAnswer(), QStringLiteral("apple"));
        QCOMPARE(session->texts().prompt, QStringLiteral("苹果"));
        QCOMPARE(session->texts().promptLabel, QStringLiteral("请选择对应的英文单词"));
        // The pick is judged by normalized text, so "Apple" is right for "apple". The tiles are
        // matched by exact text, so only "apple" is shown as right, while the picked tile is not
        // marked wrong because the answer was correct.
        session->answerChoice(QStringLiteral("Apple"));
        QVERIFY(session->results().value(session->index()));
        QCOMPARE(session->optionLook(QStringLiteral("Apple")), OptionLook::Plain);
        QCOMPARE(session->optionLook(QStringLiteral("apple")), OptionLook::Right);
    }

    // Elapsed time drops the part second, while the average is rounded to one decimal: 65000 ms
    // over 4 questions is 16.25 s and shows as 16.3.
    void resultTexts_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("elapsed");
        QTest::addColumn<QString>("average");
        QTest::newRow("65 s") << qint64(65'000) << 4 << "01:05"
                              << "16.3 秒";
        QTest::newRow("65.4 s over 10") << qint64(65'400) << 10 << "01:05"
                                        << "6.5 秒";
        QTest::newRow("12345 ms over 4") << qint64(12'345) << 4 << "00:12"
                                         << "3.1 秒";
        // Minutes do not roll over into hours: 3725 s is 62 minutes and 5 seconds.
        QTest::newRow("over an hour") << qint64(3'725'000) << 20 << "62:05"
                                      << "186.3 秒";
        // With no time or no questions there is no average to show, so a dash takes its place. The
        // second case would otherwise divide by zero.
        QTest::newRow("no time") << qint64(0) << 4 << "00:00"
                                 << "—";
        QTest::newRow("no questions") << qint64(5'000) << 0 << "00:05"
                                      << "—";
    }
    void resultTexts()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, questions);
        QFETCH(QString, elapsed);
        QFETCH(QString, average);
        QCOMPARE(elapsedText(elapsedMs), elapsed);
        QCOMPARE(averageText(elapsedMs, questions), average);
    }

    // The praise starts at exactly 80 percent; 79 already gets the other text.
    void resultMessages()
    {
        QCOMPARE(resultMessage(80), QStringLiteral("掌握得很好！保持节奏，继续巩固今天的词语。"));
        QCOMPARE(resultMessage(79), QStringLiteral("本次错题已记录，回到单词本复习后再试一次吧。"));
    }

    // A whole test of both kinds: every judged answer is reported once and its reply handed on,
    // a skipped one is not, and the attempt records the test in its order.
    void aWholeTest()
    {
        // Replies are set by word and not by question number, because the draw decides which word
        // comes when.
        m_fx.server->on("PUT", masteryPath("w0"), Reply::data(masteryReply("mastered")));
        m_fx.server->on("PUT", masteryPath("w1"), Reply::data(masteryReply("mastered")));
        m_fx.server->on("PUT", masteryPath("w2"), Reply::data(R"({"interval_days":1})")); // no mastery
        m_fx.server->on("PUT", masteryPath("w3"), Reply::data(masteryReply("learning")));
        m_fx.server->on("POST", kAttempts, Reply::data(R"({"id":1})"));
        auto session = make(words(4));
        Settings settings = session->settings();
        settings.writtenOn = true;
        session->setSettings(settings);
        QVERIFY(!session->beginTest());
        QVERIFY(session->isTicking());
        // The drawn order is kept so that later checks can tell which word each question, request
        // and detail entry belongs to.
        QList<QString> order;
        for (const WordRecord &w : session->questions())
            order << w->value("normalized_word").toString();

        // 1: a right choice.
        QVERIFY(session->isChoice());
        QCOMPARE(session->texts().modeTitle, QStringLiteral("选择正确答案"));
        session->answerChoice(session->expectedAnswer());
        session->evaluate(); // judged: goes on
        // 2: a written answer, typed loosely.
        QCOMPARE(session->index(), 1);
        QVERIFY(!session->isChoice());
        QCOMPARE(session->texts().modeTitle, QStringLiteral("拼写正确单词"));
        QCOMPARE(session->texts().phoneticLine, QStringLiteral("根据中文拼写英文单词"));
        QVERIFY(!session->canSubmit());
        // Spaces alone are no answer: submitting stays blocked, and evaluate() leaves the question
        // open instead of judging it wrong.
        session->setInput(QStringLiteral("   "));
        QVERIFY(!session->canSubmit());
        session->evaluate();
        QVERIFY(!session->isAnswered());
        // For "w1" this types " W1. ". Outer spaces, capitals and the stop all fall away when it
        // is normalized, so it counts as right.
        session->setInput(QStringLiteral(" ") + order.at(1).toUpper() + QStringLiteral(". "));
        QVERIFY(session->canSubmit());
        session->evaluate();
        QVERIFY(session->results().at(1));
        session->goNext();
        // Going on clears the typed text, so it cannot carry over into the next written question.
        QVERIFY(session->input().isEmpty());
        // 3: a wrong choice.
        QString wrong;
        for (const QString &option : session->currentOptions())
            if (option != session->expectedAnswer())
                wrong = option;
        session->answerChoice(wrong);
        session->goNext();
        // 4: skipped, the last: the results follow at once.
        m_fx.fakes.clock->advance(65'400);
        session->skip();
        QCOMPARE(session->screen(), Screen::Result);
        QVERIFY(!session->isTicking());
        QCOMPARE(session->correctCount(), 2);
        // Two right out of four questions; the skipped one stays in the total.
        QCOMPARE(session->scorePercent(), qint64(50));
        QCOMPARE(session->elapsedMs(), qint64(65'400));

        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        // The record as sent, members in the stated order, the detail's too.
        QByteArray detail;
        // The detail follows the order asked and includes the skipped word as not correct. Only
        // the first two questions were answered right, hence i < 2.
        for (int i = 0; i < 4; ++i) {
            if (!detail.isEmpty())
                detail += ',';
            // Not a raw string: moc misreads the quotes inside one.
            detail +=
                "{\"word\":\"" + order.at(i).toUtf8() + "\",\"correct\":" + (i < 2 ? "true" : "false") + "}";
        }
        // Compared as raw bytes because parsed objects would not reveal a change in member order.
        // The mode is "en_cn_choose" although half the questions were written.
        QCOMPARE(m_fx.server->requestsTo("POST", kAttempts).first().body,
                 R"({"wordbook_id":7,"mode":"en_cn_choose","total_questions":4,"correct_count":2,)"
                 R"("duration_ms":65400,"detail":[)" +
                     detail + "]}");

        // Three answers judged, three reports; the reply without a mastery is not handed on.
        QTRY_COMPARE(m_heard.size(), 2);
        // Three mastery reports and one attempt. A report for the skipped word would make it five.
        QTRY_COMPARE(m_fx.server->requests().size(), 4);
        // Gives the body of the report for question i, or a null value when none was sent, which
        // is what the skipped question is checked for.
        const auto sent = [&](int i) {
            const QList<RecordedRequest> put = m_fx.server->requestsTo("PUT", masteryPath(order.at(i)));
            return put.isEmpty() ? QJsonValue() : parsedBody(put.first());
        };
        QCOMPARE(sent(0), QJsonValue(QJsonObject{{"mastery", "mastered"}}));
        QCOMPARE(sent(1), QJsonValue(QJsonObject{{"mastery", "mastered"}}));
        // The mastery sent depends on the judgement: "mastered" for a right answer, "learning" for
        // a wrong one. The replies set above play no part in it.
        QCOMPARE(sent(2), QJsonValue(QJsonObject{{"mastery", "learning"}}));
        QCOMPARE(sent(3), QJsonValue());
        for (const Heard &heard : m_heard) {
            QVERIFY(heard.word == order.at(0) || heard.word == order.at(1) || heard.word == order.at(2));
            QVERIFY(heard.reply.contains("mastery"));
        }
    }

    // Written questions only in "中文 → 英语", every one skipped: a score of 0, no reports, and
    // the mode follows the direction alone. A word without a key is listed with an empty word.
    void skippingEverything()
    {
        m_fx.server->on("POST", kAttempts, Reply::data(R"({"id":1})"));
        auto session = make({word("cat", "猫"), record("", QJsonObject{{"term", "dog"}, {"cn", "狗"}})});
        Settings settings = session->settings();
        settings.choiceOn = false;
        settings.writtenOn = true;
        settings.direction = Direction::ToEnglish;
        session->setSettings(settings);
        session->beginTest();
        QCOMPARE(session->primaryLabel(), QStringLiteral("确认答案"));
        // A written question has no tile to click, so the main button shows from the start and
        // confirms the answer, unlike in a choice question.
        QVERIFY(session->showsPrimary());
        session->skip();
        session->skip();
        QCOMPARE(session->screen(), Screen::Result);
        QCOMPARE(session->scorePercent(), qint64(0));
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kAttempts).size(), 1);
        const QJsonObject attempt = parsedBody(m_fx.server->requestsTo("POST", kAttempts).first()).toObject();
        QCOMPARE(attempt.value("mode").toString(), QStringLiteral("cn_en_choose"));
        QCOMPARE(attempt.value("correct_count").toInt(), 0);
        QSet<QString> listed;
        for (const QJsonValue &entry : attempt.value("detail").toArray()) {
            QCOMPARE(entry.toObject().value("correct"), QJsonValue(false));
            listed << entry.toObject().value("word").toString();
        }
        // Collected in a set because the two words may be drawn in either order.
        QCOMPARE(listed, (QSet<QString>{"cat", ""}));
        // The attempt is the only request, so skipping sent no mastery report.
        QCOMPARE(m_fx.server->requests().size(), 1);
    }

    // Settings changed in the layer during a test wait for the next one: the running test keeps
    // its kinds, direction and options, and its attempt reports the direction it was drawn with.
    void settingsWaitForTheNextTest()
    {
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        auto session = make(words(6));
        session->beginTest();
        // Six words are below ten, so the default of 4 questions applies.
        QCOMPARE(session->questions().size(), 4);
        const WordList questions = session->questions();
        // Options for all questions are drawn when the test begins, not when a question is shown,
        // so they can be compared with what is on screen after the settings change.
        const QList<QStringList> options = session->options();
        const QString expected = session->expectedAnswer();

        m_fx.fakes.clock->advance(2'000);
        session->openSettings();
        QVERIFY(session->isSettingsOpen());
        Settings changed = session->settings();
        changed.direction = Direction::ToEnglish;
        changed.choiceOn = false;
        changed.writtenOn = true;
        changed.questionCount = 20;
        session->setSettings(changed);
        // setSettings() stores the new values at once, but the running test goes by the settings
        // it began with. Otherwise the expected answer would turn from a meaning into a term while
        // the options still show meanings.
        QCOMPARE(session->expectedAnswer(), expected);
        QVERIFY(session->isChoice());
        QCOMPARE(session->currentOptions(), options.first());
        QCOMPARE(session->texts().promptLabel, QStringLiteral("请选择对应的中文释义"));

        // Closing the layer goes back to the same question; the clock ran on meanwhile.
        QVERIFY(!session->closeSettings());
        QVERIFY(!session->isSettingsOpen());
        session->tick();
        QCOMPARE(session->elapsedMs(), qint64(2'000));
        for (int i = 0; i < 4; ++i) {
            session->answerChoice(session->expectedAnswer());
            session->goNext();
        }
        QCOMPARE(session->screen(), Screen::Result);
        QCOMPARE(session->questions(), questions);
        QTRY_VERIFY(!m_fx.server->requestsTo("POST", kAttempts).isEmpty());
        QCOMPARE(parsedBody(m_fx.server->requestsTo("POST", kAttempts).first()).toObject().value("mode"),
                 QJsonValue("en_cn_choose"));

        // "重新测试", then "开始测试": the new settings.
        session->restart();
        QCOMPARE(session->screen(), Screen::Welcome);
        QVERIFY(session->isSettingsOpen());
        QCOMPARE(session->elapsedMs(), qint64(0));
        QCOMPARE(session->settings(), changed);
        session->beginTest();
        // Twenty were asked for, but there are only six usable words. Six instead of the earlier
        // four shows that the new settings now apply.
        QCOMPARE(session->questions().size(), 6);
        QVERIFY(!session->isChoice());
        QCOMPARE(session->expectedAnswer(), termOf(*session->currentWord()));
    }

    void theClock()
    {
        auto session = make(words(3));
        QVERIFY(session->closeSettings()); // on the welcome screen it leaves
        session->beginTest();
        QCOMPARE(m_ticker->period, qint64(tickMs));
        QSignalSpy elapsed(session.get(), &QuizSession::elapsedChanged);
        QSignalSpy changed(session.get(), &QuizSession::changed);
        // 1250 ms is shown as "00:01", while elapsedMs() keeps the full value.
        m_fx.fakes.clock->advance(1'250);
        m_ticker->onTick();
        QCOMPARE(session->elapsedText(), QStringLiteral("00:01"));
        QCOMPARE(session->elapsedMs(), qint64(1'250));
        QCOMPARE(elapsed.size(), 1);
        QCOMPARE(changed.size(), 0); // a tick redraws the clock alone

        // A new test starts the clock again from zero.
        m_fx.fakes.clock->advance(5'000);
        // Starts a second test from the settings layer while the first is still running, without
        // going through restart().
        session->openSettings();
        session->beginTest();
        QCOMPARE(session->elapsedMs(), qint64(0));
        QVERIFY(m_ticker->active);

        // Gone from the screen: ticks change nothing.
        session->close();
        // close() stops the timer, and the tick fired by hand below shows that a late one is
        // ignored as well.
        QVERIFY(!m_ticker->active);
        m_fx.fakes.clock->advance(3'000);
        m_ticker->onTick();
        QCOMPARE(session->elapsedMs(), qint64(0));
        // Still the one signal from the first tick: neither the new start nor the ignored tick
        // added another.
        QCOMPARE(elapsed.size(), 1);
    }

    // A mastery answer that comes after the quiz has gone still reaches the host.
    void lateMasteryReachesTheHost()
    {
        testenv::Gate gate;
        // Either word may be asked first, so the replies for both are held back until the gate
        // opens.
        m_fx.server->on("PUT", masteryPath("w0"), gate.holding(Reply::data(masteryReply("mastered"))));
        m_fx.server->on("PUT", masteryPath("w1"), gate.holding(Reply::data(masteryReply("mastered"))));
        m_fx.server->fallback([](const RecordedRequest &) { return Reply::data(R"({})"); });
        auto session = make(words(2));
        session->beginTest();
        session->answerChoice(session->expectedAnswer());
        // Read before the session is destroyed, since the question is out of reach afterwards.
        const QString key = session->currentWord()->value("normalized_word").toString();
        // Waits until the report has reached the server, so the session goes away while its reply
        // is still outstanding.
        QTRY_COMPARE(m_fx.server->requests().size(), 1);
        session.reset();
        gate.open();
        QTRY_COMPARE(m_heard.size(), 1);
        QCOMPARE(m_heard.first().word, key);
        QCOMPARE(m_heard.first().reply.value("interval_days").toInt(), 3);
    }

private:
    // Builds the session under test for wordbook 7. Calling it again points m_ticker at the newer
    // session's timer.
    std::unique_ptr<QuizSession> make(const WordList &list)
    {
        auto ticker = std::make_unique<FakeTicker>();
        // The pointer is taken before ownership moves to the session. It must not be used once
        // that session is gone.
        m_ticker = ticker.get();
        // The callback can run after the session has been destroyed, so it holds a pointer to the
        // list in the test object, which outlives any session, and nothing that belongs to the
        // session.
        auto *heard = &m_heard;
        return std::make_unique<QuizSession>(
            7, list,
            [heard](const QString &word, const QJsonObject &reply) {
                heard->append({word, reply});
            },
            std::move(ticker), *m_fx.fakes.clock, m_random);
    }

    Fixture m_fx;
    QRandomGenerator m_random;
    // Not owned: the timer of the session that make() built last.
    FakeTicker *m_ticker = nullptr;
    QList<Heard> m_heard;
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// below for the program to link.
QTEST_MAIN(TestWordbookQuizLogic)
#include "test_wordbook_quiz_logic.moc"
