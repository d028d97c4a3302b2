/*
 * Calls PoetryApi against a running fixture server and checks both the JSON that comes back and
 * the state left behind. One server process lasts for the whole run, while init renews the
 * services, the fake platform and the demo sign-in before each case. Marks, history and quiz
 * records of the demo account therefore carry over between cases, so those that count such things
 * read a value first and compare with it. slugs and count cut the answers down to what the
 * comparisons need.
 */
#include "services/api_account.h"
#include "services/api_poetry.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/fixture_process.h"

#include <QSet>

using namespace apitest;

// The poetry area of the fixture server that tools/run starts, through the app's own calls:
// every call gets an answer of the shape the poetry views read, and what one call changes shows
// in the others.
class TestFixturePoetry : public QObject
{
    Q_OBJECT

    FixtureServerProcess m_server;
    QString m_base;
    FakePlatform m_fakes{};

    static QStringList slugs(const QJsonArray &list)
    {
        // Keeps the order of the list, and an item without a slug gives an empty string instead of
        // being skipped. A comparison with a whole list thus checks order and number too.
        QStringList out;
        for (const QJsonValue &value : list)
            out << value.toObject().value("slug").toString();
        return out;
    }
    static qint64 count(const QJsonObject &overview, const char *status)
    {
        // JSON numbers are read as doubles and then cut to an integer. A status missing from the
        // counts reads as 0.
        return qint64(overview.value("counts").toObject().value(QLatin1String(status)).toDouble());
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_base = m_server.start();
        // No sign-in here: init does it for each case, and only needs the address kept in m_base.
        QVERIFY(!m_base.isEmpty());
    }

    void cleanupTestCase()
    {
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
        m_server.stop();
    }

    void init()
    {
        // The services are cleared first, so that none of them carries the session or server
        // address of the case before. This matters after aNewAccountStartsWithNothing, which
        // leaves api() signed in as another account on another server; the lines below bring it
        // back to the shared one.
        ServiceRegistry::instance().clear();
        m_fakes = installFakePlatform();
        api().setServerUrl(m_base);
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
    }

    void readsOfEveryView()
    {
        using namespace PoetryApi;
        const QJsonObject home = wait(poetryHome());
        QVERIFY(!home.value("banners").toArray().isEmpty());
        QVERIFY(home.value("daily").toObject().contains("weekly_target"));
        QVERIFY(home.value("daily_poem").isObject());
        QVERIFY(home.value("recommendation").toObject().contains("excerpt"));
        QVERIFY(slugs(home.value("categories").toArray()).contains("bibei"));
        // The position counts here: li-bai has to come first among the popular authors, not just
        // be among them.
        QCOMPARE(home.value("hot_authors").toArray().at(0).toObject().value("slug").toString(),
                 QStringLiteral("li-bai"));
        QVERIFY(!home.value("hot_tags").toArray().isEmpty());

        // The call needs its namespace in spite of the using directive, because the new variable
        // poem already hides the function inside its own initializer.
        const QJsonObject poem = wait(PoetryApi::poem("jing-ye-si"));
        QCOMPARE(poem.value("author_name").toString(), QStringLiteral("李白"));
        QCOMPARE(poem.value("has_pinyin"), QJsonValue(true));
        // pinyin_lines is nested twice, by line and then by cell. The first cell of the first line
        // has to pair the character with its reading, tone mark included.
        const QJsonObject cell = poem.value("pinyin_lines").toArray().at(0).toArray().at(0).toObject();
        QCOMPARE(cell.value("h").toString(), QStringLiteral("床"));
        QCOMPARE(cell.value("p").toString(), QStringLiteral("chuáng"));
        QVERIFY(poem.value("tags").toArray().at(0).toObject().contains("name"));
        QVERIFY(poem.value("interaction").isObject());
        QVERIFY(poem.value("translation").toObject().contains("text"));
        const QStringList related = slugs(wait(relatedPoems("jing-ye-si")));
        // The poem itself must not be among its related ones, and the list holds between one and
        // six.
        QVERIFY(!related.isEmpty() && related.size() <= 6 && !related.contains("jing-ye-si"));
        // An ApiException with another status fails as well, since the lambda compares the code. A
        // QCOMPARE in there returns from the lambda only, but it still marks the test as failed.
        QVERIFY(throws<ApiException>(failureOf(PoetryApi::poem("no-such-poem")),
                                     [](const ApiException &e) { QCOMPARE(e.statusCode(), qint64(404)); }));

        const QJsonObject authors = wait(poetryAuthors());
        QVERIFY(authors.value("total").toInt() >= 10);
        const QJsonObject author = wait(poetryAuthor("su-shi"));
        QCOMPARE(author.value("alias").toString(), QStringLiteral("东坡居士"));
        QVERIFY(!author.value("representative_poems").toArray().isEmpty());
        QVERIFY(author.value("style_tags").toArray().at(0).toObject().contains("slug"));
        // The total of 2 is the author's whole list; the search word 瀑布 in the next call narrows
        // it to a single poem.
        QCOMPARE(wait(poetryAuthorPoems("li-bai", "", 0)).value("total").toInt(), 2);
        QCOMPARE(slugs(wait(poetryAuthorPoems("li-bai", "瀑布", 0)).value("items").toArray()),
                 QStringList{"wang-lu-shan-pu-bu"});

        const QJsonArray tree = wait(poetryCategories());
        QVERIFY(tree.at(0).toObject().value("children").isArray());
        const int bibei = wait(poetryCategoryPoems("bibei")).value("total").toInt();
        QVERIFY(bibei > 0);
        // Only the relation between the two categories is fixed, not their sizes, so demo poems
        // can be added without touching this check.
        QVERIFY(wait(poetryCategoryPoems("keben")).value("total").toInt() >= bibei);

        // The spaces around the word are part of the test: the tag has to be found as if they had
        // not been typed.
        const QJsonObject tags = wait(poetryTags(" 月 ", 0));
        QCOMPARE(slugs(tags.value("items").toArray()), QStringList{"yueliang"});
        QVERIFY(wait(poetryTag("yueliang")).value("poem_count").toInt() > 0);
        QVERIFY(!wait(poetryTagPoems("yueliang")).value("items").toArray().isEmpty());

        QCOMPARE(wait(quizTypes()).size(), 4);
        QVERIFY(!wait(poetryTrending()).at(0).toObject().value("keyword").toString().isEmpty());
        const QJsonObject rank = wait(weeklyRank("current"));
        QVERIFY(rank.value("me").isObject());
        QVERIFY(!rank.value("items").toArray().isEmpty());
        QVERIFY(rank.contains("week_start"));
    }

    void searchFillsTheHistory()
    {
        using namespace PoetryApi;
        const QJsonObject all = wait(searchPoetry("明月", false, "all"));
        const QJsonObject totals = all.value("totals").toObject();
        // The total counts all matching poems, while the mixed list below shows fewer: 4 poems
        // match, but only 3 items come back.
        QCOMPARE(totals.value("poem").toInt(), 4);
        QSet<QString> kinds;
        for (const QJsonValue &item : all.value("items").toArray())
            kinds << item.toObject().value("kind").toString();
        QVERIFY(kinds.contains("poem"));
        QCOMPARE(all.value("items").toArray().size(), 3); // a taste; the poem tab has the rest

        const QJsonObject poems = wait(searchPoetry("明月", false, "poem"));
        // Both scopes have to agree on the number of poems, so the 4 from the mixed search must
        // come back as the total here.
        QCOMPARE(poems.value("total").toInt(), totals.value("poem").toInt());
        QVERIFY(poems.value("items").toArray().at(0).toObject().value("snippet").toString().contains("明月"));
        const QJsonObject exact = wait(searchPoetry("春晓", true, "poem"));
        QCOMPARE(exact.value("items").toArray().at(0).toObject().value("slug").toString(),
                 QStringLiteral("chun-xiao"));

        // The history runs from newest to oldest: 明月 was searched before 春晓, so 春晓 is at index 0.
        // Clearing it lasts for the rest of the run on this server, as init does not restore the
        // demo data.
        QCOMPARE(wait(poetrySearchHistory()).at(0).toString(), QStringLiteral("春晓"));
        wait(clearPoetrySearchHistory());
        QVERIFY(wait(poetrySearchHistory()).isEmpty());
    }

    // A newly registered account starts with no poem marked and no search history, as it starts
    // with nothing in every other section; the demo account keeps its own. On a server of its own:
    // the other cases here change the demo account's.
    void aNewAccountStartsWithNothing()
    {
        using namespace PoetryApi;
        FixtureServerProcess fresh;
        const QString base = fresh.start();
        QVERIFY(!base.isEmpty());
        // api() is shared by all cases, so this redirects every call below to the new server. The
        // sign-in from init belongs to the other server and has to be made again here.
        api().setServerUrl(base);
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
        // The parentheses around the expected value are needed: without them the preprocessor
        // would split the braced list at its commas into further arguments of QCOMPARE.
        QCOMPARE(wait(poetrySearchHistory()), (QJsonArray{"明月", "李白", "春眠不觉晓"}));
        QCOMPARE(wait(poem("jing-ye-si")).value("interaction").toObject(),
                 (QJsonObject{{"favorited", true}, {"memorizing", false}, {"mastered", true}}));
        const QJsonObject demo = wait(poetryOverview());
        QCOMPARE(count(demo, "favorited"), 3);
        QCOMPARE(count(demo, "memorizing"), 2);
        QCOMPARE(count(demo, "mastered"), 1);

        // The demo session ends first, so that what follows is read as the new account. The code
        // has to be requested before registering, since the server refuses a code for an address
        // that never asked for one.
        wait(api().logout());
        const QString email = QStringLiteral("new.poet@qingchuan.test");
        wait(AccountApi::sendRegisterCode(email));
        wait(api().registerByEmail(email, QStringLiteral("secret-pass"), QStringLiteral("123456")));
        QVERIFY(wait(poetrySearchHistory()).isEmpty());
        const QJsonObject overview = wait(poetryOverview());
        // Count and list are asked for separately, because the server could report zero and still
        // list a poem, or the other way round.
        for (const char *status : {"favorited", "memorizing", "mastered"}) {
            QCOMPARE(count(overview, status), 0);
            QVERIFY(wait(myPoems(QLatin1String(status))).value("items").toArray().isEmpty());
        }
        // Comparing the whole object also catches a mark that is missing: all three have to be
        // there and be false.
        QCOMPARE(wait(poem("jing-ye-si")).value("interaction").toObject(),
                 (QJsonObject{{"favorited", false}, {"memorizing", false}, {"mastered", false}}));
    }

    void marksMovePoemsBetweenLists()
    {
        using namespace PoetryApi;
        // The counts are taken before anything is marked, and the checks below are relative to
        // them. With the 3 favorites of the demo account this goes 3, 4 and back to 3. It relies
        // on chu-sai not being a favorite at the start.
        const QJsonObject before = wait(poetryOverview());
        QVERIFY(!before.value("level").toString().isEmpty());

        QCOMPARE(wait(setPoemFavorite("chu-sai", true)).value("favorited"), QJsonValue(true));
        QCOMPARE(count(wait(poetryOverview()), "favorited"), count(before, "favorited") + 1);
        QVERIFY(slugs(wait(myPoems("favorited")).value("items").toArray()).contains("chu-sai"));

        // Memorizing has to be set before mastering: the checks at the end show that mastering
        // takes the poem out of the memorizing list, which would prove nothing had it never been
        // there.
        wait(setPoemMemorize("chu-sai", true));
        QCOMPARE(wait(poem("chu-sai")).value("interaction").toObject().value("memorizing"), QJsonValue(true));
        QVERIFY(slugs(wait(myPoems("memorizing")).value("items").toArray()).contains("chu-sai"));
        const QJsonObject mastered = wait(masterPoem("chu-sai"));
        QCOMPARE(mastered.value("mastered"), QJsonValue(true));
        // Compared as a JSON value and not through toBool, which would also give false for a
        // missing key.
        QCOMPARE(mastered.value("memorizing"), QJsonValue(false));
        QVERIFY(slugs(wait(myPoems("mastered")).value("items").toArray()).contains("chu-sai"));
        QVERIFY(!slugs(wait(myPoems("memorizing")).value("items").toArray()).contains("chu-sai"));

        // Takes back the favorite only; the poem stays mastered in the demo account for the cases
        // that follow.
        QCOMPARE(wait(setPoemFavorite("chu-sai", false)).value("favorited"), QJsonValue(false));
        QCOMPARE(count(wait(poetryOverview()), "favorited"), count(before, "favorited"));
        // A status that names no list has to fail, not come back as an empty list.
        QVERIFY(throws<ApiException>(failureOf(myPoems("everything"))));
    }

    void checkInCountsToday()
    {
        // The count may already be above zero, so only the step of one is checked.
        const qint64 before =
            qint64(wait(PoetryApi::poetryHome()).value("daily").toObject().value("learned_today").toDouble());
        const QJsonObject daily = wait(PoetryApi::completePoetryDaily());
        QCOMPARE(qint64(daily.value("learned_today").toDouble()), before + 1);
    }

    void aQuizFromStartToRecord()
    {
        using namespace PoetryApi;
        const QJsonObject started = wait(startQuiz("random"));
        const qint64 id = qint64(started.value("id").toDouble());
        const QJsonArray questions = started.value("questions").toArray();
        // The announced number has to match the questions sent, as the checks on the result below
        // count with the list.
        QCOMPARE(questions.size(), int(started.value("total_questions").toDouble()));
        // The first option is picked each time, so the number of right answers is not known
        // beforehand. It is counted from the verdicts and then compared with the result: 3 right
        // out of 10 would have to give a correct_count of 3, a score of 30 and 7 wrong entries.
        int right = 0;
        for (const QJsonValue &value : questions) {
            const QJsonObject q = value.toObject();
            // The question must not give away its answer; the verdict comes only from answerQuiz.
            QVERIFY(!q.contains("answer"));
            const QJsonArray options = q.value("options").toArray();
            QVERIFY(options.size() >= 2 && options.size() <= 5);
            // Questions are addressed by their own seq and not by their place in the array, so
            // nothing here depends on where the numbering starts.
            const QJsonObject judged =
                wait(answerQuiz(id, qint64(q.value("seq").toDouble()), options.at(0).toString()));
            right += judged.value("correct").toBool();
            QVERIFY(!judged.value("poem_slug").toString().isEmpty());
        }
        // Read again after answering and before finishing, to see that the session has kept what
        // was picked.
        const QJsonObject session = wait(quizSession(id));
        QVERIFY(session.value("questions").toArray().at(0).toObject().contains("picked"));

        const QJsonObject result = wait(finishQuiz(id, 65000));
        const QJsonObject summary = result.value("session").toObject();
        QCOMPARE(summary.value("correct_count").toInt(), right);
        QCOMPARE(summary.value("score").toInt(), 10 * right);
        QCOMPARE(result.value("wrong").toArray().size(), int(questions.size()) - right);
        // The result view reads the result by finishing again: the first time spent stays.
        QCOMPARE(wait(finishQuiz(id, 0)).value("session").toObject().value("elapsed_ms").toInt(), 65000);

        // The session just finished has to be the first record, ahead of older ones.
        const QJsonObject records = wait(quizRecords());
        QCOMPARE(qint64(records.value("items").toArray().at(0).toObject().value("id").toDouble()), id);
        QVERIFY(records.value("stats").toObject().value("sessions").toInt() >= 1);
    }

    void aVerseDuel()
    {
        using namespace PoetryApi;
        const QJsonObject game = wait(startFeihualing(QStringLiteral("月")));
        QCOMPARE(game.value("state").toString(), QStringLiteral("playing"));
        // An invalid date here would mean that the deadline is missing or not in ISO form.
        QVERIFY(QDateTime::fromString(game.value("deadline_at").toString(), Qt::ISODate).isValid());
        const QJsonArray moves = game.value("moves").toArray();
        // The system opens the game, so one move is there before the user has typed anything.
        QCOMPARE(moves.size(), 1);
        const QString opening = moves.at(0).toObject().value("text").toString();
        QVERIFY(opening.contains("月"));
        const qint64 id = qint64(game.value("id").toDouble());

        // Moves are whole couplets; marks and spaces in a typed line do not matter.
        QCOMPARE(opening, QStringLiteral("床前明月光，疑是地上霜"));
        // This line holds the character but is only half a couplet. The refusal arrives as a
        // normal answer with accepted set to false and a reason, not as an exception, and the game
        // goes on.
        QJsonObject answer = wait(submitFeihualing(id, QStringLiteral("举头望明月")));
        QCOMPARE(answer.value("accepted"), QJsonValue(false));
        QVERIFY(answer.value("message").toString().contains("完整一联"));
        // A space stands where the couplet has its comma, and the line is still recognised.
        const QString line = QStringLiteral("举头望明月 低头思故乡");
        answer = wait(submitFeihualing(id, line));
        QCOMPARE(answer.value("accepted"), QJsonValue(true));
        // The opening is at index 0, so the user's line is at index 1. That also shows that the
        // refused half couplet was not recorded as a move.
        QCOMPARE(answer.value("session")
                     .toObject()
                     .value("moves")
                     .toArray()
                     .at(1)
                     .toObject()
                     .value("side")
                     .toString(),
                 QStringLiteral("user"));
        // The same couplet counts once per game, so sending it again is refused with a message.
        answer = wait(submitFeihualing(id, line));
        QCOMPARE(answer.value("accepted"), QJsonValue(false));
        QVERIFY(!answer.value("message").toString().isEmpty());
        // Refusable on two counts: it is half a couplet, and it does not contain 月.
        answer = wait(submitFeihualing(id, QStringLiteral("春眠不觉晓")));
        QCOMPARE(answer.value("accepted"), QJsonValue(false));

        // Giving up while the game is still being played counts as a loss. From then on a move is
        // an error that throws, unlike the refusals above.
        QCOMPARE(wait(finishFeihualing(id)).value("state").toString(), QStringLiteral("lost"));
        QVERIFY(throws<ApiException>(failureOf(submitFeihualing(id, line))));
        // The character can be left out, and a game still starts.
        QCOMPARE(wait(startFeihualing()).value("state").toString(), QStringLiteral("playing"));

        // With few couplets for the character, the system runs out and the user wins.
        const QJsonObject spring = wait(startFeihualing(QStringLiteral("春")));
        const QString springOpening =
            spring.value("moves").toArray().at(0).toObject().value("text").toString();
        // The opening may be either of these two couplets, and one already played would be refused
        // as a repeat. The reply is therefore the one the system did not use: after 春眠不觉晓 it is
        // 随意春芳歇, otherwise the reverse.
        const QString reply = springOpening.startsWith(QStringLiteral("春眠"))
                                  ? QStringLiteral("随意春芳歇，王孙自可留。")
                                  : QStringLiteral("春眠不觉晓，处处闻啼鸟。");
        const QJsonObject won = wait(submitFeihualing(qint64(spring.value("id").toDouble()), reply));
        QCOMPARE(won.value("accepted"), QJsonValue(true));
        // The win arrives in the answer to the user's own move, so finishFeihualing is not needed.
        QCOMPARE(won.value("session").toObject().value("state").toString(), QStringLiteral("won"));
    }
};

QTEST_MAIN(TestFixturePoetry)
#include "test_fixture_poetry.moc"
