/*
 * Drives the client's service calls over HTTP against one server process that lives for the whole
 * run, and checks the JSON that comes back. Qt Test calls init() before each test function, which
 * rebuilds the client side and signs in as the demo account, but the server and its data are not
 * reset. What one test leaves on the server is therefore there for the next, so tests compare with
 * values read beforehand, undo their change or use an account of their own. Checks on a change
 * mostly read the data again through a second call instead of relying on the answer to the first.
 * The private helpers at the end fetch and search for the tests, and two of them send requests
 * past the API client to see the bare HTTP status.
 */
#include "api_test_support.h"
#include "services/api_wordbooks.h"
#include "services/api_study.h"
#include "services/api_news.h"
#include "services/api_content.h"
#include "services/api_account.h"

#include "support/environment.h"
#include "support/fixture_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace apitest;

// The API client against the fixture server that tools/run starts: every call gets an answer
// of the shape the pages read, and what one call changes shows in the others.
class TestApiFixture : public QObject
{
    Q_OBJECT

    FixtureServerProcess m_server;
    // Set once in initTestCase() and used both as the client's server URL and as the prefix that
    // media and cover addresses must carry.
    QString m_base;
    // Handles to the fakes that init() installs; sessionAgainstTheFixture() moves time through the
    // clock.
    FakePlatform m_fakes{};

    // A value that is missing or not an object becomes an empty object, and QJsonArray::at() past
    // the end gives an undefined value. Long chains of lookups on an answer of the wrong shape
    // thus end in a failed check and not in a crash.
    static QJsonObject obj(const QJsonValue &value) { return value.toObject(); }

private Q_SLOTS:
    // Runs once, before the first test. A failed check here makes Qt Test skip the test functions,
    // so none of them runs with an empty base URL.
    void initTestCase()
    {
        testenv::prepare();
        m_base = m_server.start();
        QVERIFY(!m_base.isEmpty());
    }

    // Services are dropped before the platform they work through, and the server stops last, so it
    // is still up while the client side is taken down.
    void cleanupTestCase()
    {
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
        m_server.stop();
    }

    // Runs before each test function. The old services go before the new fakes are installed, and
    // the server URL must be set before the sign-in, which already needs it. Tests may rely on
    // being signed in as the demo account, whatever account the previous test ended with.
    void init()
    {
        ServiceRegistry::instance().clear();
        m_fakes = installFakePlatform();
        api().setServerUrl(m_base);
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
    }

    void readsOfEveryPage()
    {
        // Shelf, catalogue and series.
        const QJsonObject shelfPage = wait(StudyApi::listShelfPage());
        QVERIFY(!shelfPage.value("items").toArray().isEmpty());
        QVERIFY(shelfPage.value("has_more").isBool());
        QVERIFY(!wait(StudyApi::listShelf()).isEmpty());
        const QJsonArray books = wait(ContentApi::listItems());
        QVERIFY(books.size() >= 5);
        for (const QJsonValue &book : books) {
            QVERIFY(obj(book).value("id").isDouble());
            // Covers must come as absolute addresses on this server, so that they can be loaded
            // without further work on the URL.
            QVERIFY(obj(book).value("cover").toObject().value("url").toString().startsWith(m_base));
            QVERIFY(!obj(book).value("resource_url").toString().isEmpty());
        }
        const QJsonObject series = wait(ContentApi::seriesDetail(12));
        QCOMPARE(series.value("series_type").toString(), QStringLiteral("reading"));
        const QJsonArray levels = series.value("levels").toArray();
        QVERIFY(!levels.isEmpty());
        // JSON numbers are read as doubles here and cast to qint64 for the call; ids stay exact up
        // to 2^53. The level's own item_count must agree with the total that the listing of that
        // level reports.
        const QJsonObject level =
            wait(ContentApi::seriesItems(12, qint64(obj(levels.at(0)).value("id").toDouble()), 0));
        QCOMPARE(level.value("total").toInt(), obj(levels.at(0)).value("item_count").toInt());

        // The reader's item: tracks with audio, timed cues with words, pages, page cues.
        const QJsonObject item = wait(ContentApi::itemDetail(301));
        const QJsonObject track = obj(item.value("media_tracks").toArray().at(0));
        const QString audio = track.value("media").toObject().value("url").toString();
        QVERIFY(audio.startsWith(m_base + "/media/"));
        const QJsonArray cues = obj(track.value("subtitles").toArray().at(0)).value("cues").toArray();
        QVERIFY(cues.size() >= 4);
        QVERIFY(obj(cues.at(0)).value("end_ms").toInt() > obj(cues.at(0)).value("start_ms").toInt());
        QVERIFY(!obj(cues.at(0)).value("words").toArray().isEmpty());
        // There is one page cue for each page, so a track that gains a page needs a cue for it as
        // well.
        QCOMPARE(item.value("book_pages").toArray().size(), track.value("page_cues").toArray().size());
        QVERIFY(!item.value("dictionary").toObject().isEmpty());
        // The audio address is not just well formed: a plain GET, made outside the API client,
        // must find the file.
        QCOMPARE(fetch(audio), 200);

        // The ebook: a book item with chapters, each chapter an item of its own.
        const QJsonObject ebook = wait(ContentApi::itemDetail(401));
        QCOMPARE(ebook.value("reader_mode").toString(), QStringLiteral("ebook"));
        const QJsonArray chapters = ebook.value("chapters").toArray();
        QCOMPARE(chapters.size(), 2);
        const QJsonObject chapter =
            wait(ContentApi::itemDetail(qint64(obj(chapters.at(0)).value("id").toDouble())));
        // The link runs both ways: the ebook lists the chapter's id, and the chapter, loaded by
        // that id as an item, names 401 as its parent.
        QCOMPARE(chapter.value("parent_item_id").toInt(), 401);
        const QJsonArray chapterCues =
            obj(obj(chapter.value("media_tracks").toArray().at(0)).value("subtitles").toArray().at(0))
                .value("cues")
                .toArray();
        // A cue's index is its position in the array, counted from 0 within the chapter.
        for (int i = 0; i < chapterCues.size(); ++i)
            QCOMPARE(obj(chapterCues.at(i)).value("index").toInt(), i);

        // Home, leaderboards, profile.
        const QJsonObject home = wait(NewsApi::homeFeed());
        // The key is passed as the failure message, so a failed run names the empty section.
        for (const char *key : {"banners", "notices", "shortcuts", "recommendations", "hot"})
            QVERIFY2(!home.value(key).toArray().isEmpty(), key);
        QVERIFY(wait(StudyApi::leaderboard("day")).value("rows").isArray());
        QVERIFY(wait(StudyApi::quizLeaderboard()).value("rows").isArray());
        QVERIFY(wait(StudyApi::quizLeaderboard("match")).value("rows").isArray());
        // With an item id the board must give the user's own rank as a number; a null or absent
        // rank fails isDouble().
        QVERIFY(wait(StudyApi::quizLeaderboard("quiz", 301)).value("my_rank").isDouble());
        const QJsonObject summary = wait(StudyApi::studySummary());
        QVERIFY(summary.value("total_listen_ms").isDouble());
        QVERIFY(summary.value("streak_days").isDouble());
        QVERIFY(!wait(StudyApi::listProgress(1)).isEmpty());
        QCOMPARE(wait(AccountApi::accountBindings()).value("email").toString(),
                 QStringLiteral("demo@qingchuan.test"));

        // News.
        const QJsonObject news = wait(NewsApi::newsDetail(5));
        QVERIFY(!news.value("body").toArray().isEmpty());
        QVERIFY(news.value("bar").toObject().value("cta").isObject());

        // Words, wordbooks and the catalogue.
        QCOMPARE(wait(ContentApi::lookupDictionaryWord("hen")).value("word").toString(),
                 QStringLiteral("hen"));
        // The unknown word must fail with the server's 404 and not merely with some error. A
        // QCOMPARE that fails inside the lambda returns from the lambda only, but the failure is
        // still recorded for the test.
        QVERIFY(throws<ApiException>(failureOf(ContentApi::lookupDictionaryWord("zzzz")),
                                     [](const ApiException &e) { QCOMPARE(e.statusCode(), qint64(404)); }));
        QVERIFY(wait(ContentApi::pronunciationConfig()).contains("dictionary_api_base_url"));
        QVERIFY(!wait(WordbookApi::listWordbooks()).isEmpty());
        QVERIFY(!wait(WordbookApi::listCatalogCategories()).isEmpty());
        QVERIFY(!wait(WordbookApi::listCatalog(std::nullopt, std::nullopt, "", 0))
                     .value("items")
                     .toArray()
                     .isEmpty());
        QVERIFY(wait(StudyApi::listBookImportTasks()).value("tasks").isArray());
        // The default is true, the opposite of what is expected, so an answer without a boolean
        // has_update fails here instead of passing as "no update".
        QCOMPARE(wait(AccountApi::checkUpdate("linux", "1.0.0")).value("has_update").toBool(true), false);
    }

    // Walks one session through sign-in, refresh and sign-out on a clock that the test moves by
    // hand, so expiry times can be compared exactly. It starts from the session that init()
    // opened; without it there would be no token or user to dereference.
    void sessionAgainstTheFixture()
    {
        // The fixture's sign-in, refresh and sign-out answers are the shapes the client reads.
        const QString firstRefresh = *api().refreshToken();
        QCOMPARE(api().user()->value("email").toString(), QStringLiteral("demo@qingchuan.test"));
        const QDateTime now = QDateTime::currentDateTime();
        // The clock is fixed before the second sign-in because the client works out the expiry
        // from it: now plus 900 s.
        m_fakes.clock->current = now;
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
        QCOMPARE(api().accessExpiresAt(), now.addSecs(900));

        // At 880 s only 20 of the 900 are left, so the next ordinary call has to renew the session
        // first. The shelf call below is there to set that off.
        m_fakes.clock->current = now.addSecs(880); // within 30 s of expiry
        QVERIFY(!wait(StudyApi::listShelf()).isEmpty());
        const QString refreshed = *api().refreshToken();
        QVERIFY(refreshed != firstRefresh);
        // The new lifetime counts from the moved clock: 880 + 900 = 1780 s after now. Had no
        // refresh taken place, the expiry would still be at 900.
        QCOMPARE(api().accessExpiresAt(), now.addSecs(880 + 900));

        wait(api().logout());
        QVERIFY(!api().isSignedIn());
        // The token was copied before the sign-out, and it is sent by hand because the client is
        // no longer signed in.
        QCOMPARE(postRefresh(refreshed), 401); // the server forgot it
    }

    // Adds an entry, pins it and takes it off again, which leaves the demo shelf without it for
    // later tests.
    void shelfChanges()
    {
        const QJsonObject added = wait(StudyApi::addToShelf(13));
        // This is the id of the shelf entry, not the content id 13 that was added. Pinning,
        // removing and hasShelfEntry() all work on the entry id.
        const qint64 id = qint64(added.value("id").toDouble());
        QVERIFY(hasShelfEntry(id));
        const QJsonObject pinned = wait(StudyApi::toggleShelfPin(id));
        QVERIFY(pinned.value("is_pinned").toBool());
        // Pinned entries come first (the demo shelf holds one pinned entry already).
        const QJsonArray items = wait(StudyApi::listShelfPage()).value("items").toArray();
        QVERIFY(obj(items.at(0)).value("is_pinned").toBool());
        // Two pinned entries exist now, the demo account's own and the new one, so the first two
        // places must both be pinned. The order between the two is left open.
        QVERIFY(obj(items.at(1)).value("is_pinned").toBool());
        wait(StudyApi::removeFromShelf(id));
        QVERIFY(!hasShelfEntry(id));
    }

    void demoWordbookOpensWithItsWords()
    {
        // The demo wordbook is found by its 45 words, not by a fixed id. If no book has that
        // count, id stays 0 and the check after the loop stops the test before it asks for a book
        // that does not exist.
        qint64 id = 0;
        for (const QJsonValue &entry : wait(WordbookApi::listWordbooks()))
            if (obj(entry).value("word_count").toInt() == 45)
                id = qint64(obj(entry).value("id").toDouble());
        QVERIFY(id > 0);
        const QJsonObject detail = wait(WordbookApi::getWordbook(id));
        const QJsonArray words = detail.value("words").toArray();
        QCOMPARE(words.size(), 45);
        QVERIFY(detail.value("to_study").toInt() > 0);
        QVERIFY(detail.value("to_review").toInt() > 0);
        QVERIFY(detail.value("daily_new_limit").toInt() > 0);
        QSet<QString> masteries;
        for (const QJsonValue &word : words) {
            masteries << obj(word).value("mastery").toString();
            QVERIFY(!obj(word).value("snapshot").toObject().value("cn").toString().isEmpty());
        }
        // Comparing sets asks for two things at once: each of the three levels occurs among the
        // words, and no other value does.
        QCOMPARE(masteries, (QSet<QString>{"new", "learning", "mastered"}));
    }

    // Follows a manual wordbook from creation to an empty word list, then a wordbook made from a
    // catalogue book. The steps build on each other: star, mastery and deletion all need the word
    // "hen" saved first.
    void wordbookFlow()
    {
        const QJsonObject book =
            wait(WordbookApi::createWordbook({{"name", "测试词本"}, {"source_type", "manual"}}));
        const qint64 id = qint64(book.value("id").toDouble());
        // As a reader saves a word: its dictionary content as the snapshot.
        wait(WordbookApi::upsertWordbookWord(
            id, "hen",
            {{"language", "en"},
             {"dictionary_entry_id", 9010},
             {"snapshot", JsonBody{{"word", "hen"},
                                   {"phonetic", "/hen/"},
                                   {"translations", QJsonArray{"母鸡"}},
                                   {"definitions", QJsonArray{"a female chicken"}}}}}));
        QJsonObject detail = wait(WordbookApi::getWordbook(id));
        QCOMPARE(detail.value("words").toArray().size(), 1);
        // The snapshot is sent with "word" and a list of translations but read back with "term"
        // and a single "cn" string. Code that shows a saved word has to use the names that come
        // back.
        const QJsonObject snapshot = obj(detail.value("words").toArray().at(0)).value("snapshot").toObject();
        QCOMPARE(snapshot.value("term").toString(), QStringLiteral("hen"));
        QCOMPARE(snapshot.value("cn").toString(), QStringLiteral("母鸡"));

        QVERIFY(wait(WordbookApi::toggleWordStar(id, "hen")).value("is_starred").toBool());
        const QJsonObject mastery = wait(WordbookApi::updateWordMastery(id, "hen", "mastered"));
        QCOMPARE(mastery.value("mastery").toString(), QStringLiteral("mastered"));
        QVERIFY(mastery.value("interval_days").toInt() > 0);
        wait(WordbookApi::updateWordbook(id, {{"daily_new_limit", 5}}));
        // Read from the server again, so the limit is known to be stored and not just accepted.
        QCOMPARE(wait(WordbookApi::getWordbook(id)).value("daily_new_limit").toInt(), 5);
        QVERIFY(wait(WordbookApi::toggleWordbookPin(id)).value("is_pinned").toBool());
        wait(WordbookApi::deleteWordbookWord(id, "hen"));
        QVERIFY(wait(WordbookApi::getWordbook(id)).value("words").toArray().isEmpty());

        // A book from the catalogue makes the book's wordbook, once; it starts empty, so a
        // reader's first saved word is its first word.
        const QJsonObject entry =
            obj(wait(WordbookApi::listCatalog(12, std::nullopt, "sea", 0)).value("items").toArray().at(0));
        // The search for "sea" must put item 302 first, because the wordbook below is created for
        // that id with this entry's title.
        QCOMPARE(entry.value("content_item_id").toInt(), 302);
        // Holds only while the demo account has no wordbook for item 302. The test creates one and
        // does not delete it, so this check counts on a freshly started server.
        QVERIFY(!entry.value("is_added").toBool());
        const QJsonObject fromBook = wait(WordbookApi::createWordbook(
            {{"name", entry.value("title")}, {"source_type", "book"}, {"source_content_item_id", 302}}));
        QCOMPARE(fromBook.value("word_count").toInt(), 0);
        QVERIFY(wait(WordbookApi::getWordbook(fromBook.value("id").toInteger()))
                    .value("words")
                    .toArray()
                    .isEmpty());
        const QJsonObject again = wait(WordbookApi::createWordbook(
            {{"name", entry.value("title")}, {"source_type", "book"}, {"source_content_item_id", 302}}));
        // The second request with the same source item gives back the existing wordbook, so
        // callers may ask for it repeatedly without making duplicates.
        QCOMPARE(again.value("id"), fromBook.value("id"));
        QVERIFY(obj(wait(WordbookApi::listCatalog(12, std::nullopt, "sea", 0)).value("items").toArray().at(0))
                    .value("is_added")
                    .toBool());
    }

    // A newly registered account has its own data: none of the demo account's shelf, history,
    // wordbooks or listening time, and it stays apart from what the demo account does.
    void aNewAccountStartsEmpty()
    {
        // The time in milliseconds makes the address new on each run, so registration does not
        // meet an account from an earlier one.
        const QString email =
            QStringLiteral("new-%1@qingchuan.test").arg(QDateTime::currentMSecsSinceEpoch());
        wait(AccountApi::sendRegisterCode(email));
        wait(api().registerByEmail(email, QStringLiteral("pw-123456"), QStringLiteral("123456")));
        // Registering also signs the client in, replacing the demo session from init(); the calls
        // that follow are made as the new user.
        QCOMPARE(api().user()->value("email").toString(), email);
        QVERIFY(wait(StudyApi::listShelf()).isEmpty());
        QVERIFY(wait(StudyApi::listProgress(50)).isEmpty());
        QVERIFY(wait(WordbookApi::listWordbooks()).isEmpty());
        const QJsonObject summary = wait(StudyApi::studySummary());
        QCOMPARE(summary.value("total_listen_ms").toInteger(), 0);
        QCOMPARE(summary.value("streak_days").toInteger(), 0);
        QCOMPARE(wait(StudyApi::leaderboard("month")).value("my_listen_ms").toInteger(), 0);

        wait(StudyApi::addToShelf(12));
        QCOMPARE(wait(StudyApi::listShelf()).size(), 1);
        // Back to the demo account, whose history must still be there after the new account's
        // shelf was changed.
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
        QVERIFY(!wait(StudyApi::listProgress(50)).isEmpty()); // the demo account keeps its own
    }

    void listeningCounts()
    {
        // Totals are read before the report and compared as differences, since the demo account
        // already has listening time and its amount should not matter here.
        const qint64 before = qint64(wait(StudyApi::studySummary()).value("total_listen_ms").toDouble());
        const qint64 today = qint64(wait(StudyApi::leaderboard("day")).value("my_listen_ms").toDouble());
        wait(StudyApi::reportListen({{"content_item_id", 303},
                                     {"media_track_id", 3031},
                                     {"delta_ms", 30000},
                                     {"position_ms", 6000},
                                     {"duration_ms", 12000},
                                     {"page_index", 1},
                                     {"page_count", 2}}));
        // One report makes one count, which relies on the counter standing at 0 when the test
        // begins.
        QCOMPARE(api().listenCounter(), 1);
        const QJsonObject latest = obj(wait(StudyApi::listProgress(1)).at(0));
        QCOMPARE(latest.value("content_item_id").toInt(), 303);
        // Position 6000 of duration 12000 is half way, hence 50 percent. The item must also be
        // first in the progress list, as the latest one listened to.
        QCOMPARE(latest.value("progress_percent").toInt(), 50);
        QCOMPARE(qint64(wait(StudyApi::studySummary()).value("total_listen_ms").toDouble()), before + 30000);
        const QJsonObject board = wait(StudyApi::leaderboard("day"));
        QVERIFY(board.value("my_rank").toInt() > 0);
        // The same 30000 ms must reach both sums, the overall total and the day's board.
        QCOMPARE(qint64(board.value("my_listen_ms").toDouble()), today + 30000);
    }

    // Sets and clears a favourite with a note, loading the item anew after each change because the
    // flag and the note are part of its word data. The last step leaves the word as not a
    // favourite.
    void favouritesShowInTheItem()
    {
        const QJsonObject item = wait(ContentApi::itemDetail(302));
        const QJsonObject word = firstWord(item);
        const qint64 wordId = qint64(word.value("id").toDouble());
        wait(ContentApi::favoriteWord(wordId, QStringLiteral("海边")));
        QJsonObject again = firstWord(wait(ContentApi::itemDetail(302)));
        QVERIFY(again.value("is_favorite").toBool());
        QCOMPARE(again.value("note").toString(), QStringLiteral("海边"));
        wait(ContentApi::unfavoriteWord(wordId));
        QVERIFY(!firstWord(wait(ContentApi::itemDetail(302))).value("is_favorite").toBool());
    }

    void newsActions()
    {
        // The count is read first so that the like can be checked as exactly one more, whatever
        // number the article starts with.
        const qint64 likes =
            qint64(wait(NewsApi::newsDetail(6)).value("metrics").toObject().value("likes").toDouble());
        QJsonObject liked = wait(NewsApi::likeNews(6, true));
        QVERIFY(liked.value("interaction").toObject().value("liked").toBool());
        QCOMPARE(qint64(liked.value("metrics").toObject().value("likes").toDouble()), likes + 1);
        liked = wait(NewsApi::likeNews(6, false));
        QVERIFY(!liked.value("interaction").toObject().value("liked").toBool());
        QVERIFY(
            wait(NewsApi::favoriteNews(6, true)).value("interaction").toObject().value("favorited").toBool());
        // Article 5 is used here because it carries a call to action in its bar, which
        // readsOfEveryPage() checks.
        QVERIFY(wait(NewsApi::completeNewsCTA(5)).value("interaction").toObject().value("cta_done").toBool());
        QVERIFY(wait(NewsApi::shareNews(5)).value("metrics").toObject().value("shares").toInt() > 0);
    }

    void importGoesToTheShelf()
    {
        // The text is what a user might paste: a share link followed by its extraction code. It is
        // passed whole, and the share_url in the answer is what the submit call then takes.
        const QJsonObject found =
            wait(StudyApi::resolveBookImport("https://pan.example.com/s/qc312 提取码 abcd"));
        QCOMPARE(found.value("content_item_id").toInt(), 312);
        QVERIFY(!found.value("tags").toArray().isEmpty());
        QCOMPARE(wait(StudyApi::submitBookImport(312, found.value("share_url").toString())).value("state"),
                 QJsonValue("waiting"));
        // The server takes the queue on as it is listed; this one runs for no time at all.
        QCOMPARE(taskState(312), QStringLiteral("running"));
        // Each taskState() call is itself a listing and moves the task on: waiting at submit,
        // running at the first listing, done at the second. Another listing added between these
        // lines would make the expected states come too late.
        QCOMPARE(taskState(312), QStringLiteral("done"));
        bool onShelf = false;
        // Matched by content id, since the import creates the shelf entry and its entry id is not
        // known here; hasShelfEntry() would not do.
        for (const QJsonValue &entry : wait(StudyApi::listShelf()))
            onShelf = onShelf || obj(entry).value("content_item_id").toInt() == 312;
        QVERIFY(onShelf);

        // No condition is given, so an ApiException of whatever status satisfies this check.
        QVERIFY(throws<ApiException>(
            failureOf(StudyApi::resolveBookImport("https://pan.example.com/s/unknown"))));
    }

private:
    // Fetches the shelf afresh on each call, so it shows the server's state at that moment.
    bool hasShelfEntry(qint64 id)
    {
        for (const QJsonValue &entry : wait(StudyApi::listShelf()))
            if (qint64(obj(entry).value("id").toDouble()) == id)
                return true;
        return false;
    }

    // Gives an empty string when no task exists for the item, which then fails the caller's
    // comparison. Calling it is not a mere read, as it lists the queue.
    QString taskState(int itemId)
    {
        for (const QJsonValue &task : wait(StudyApi::listBookImportTasks()).value("tasks").toArray())
            if (obj(task).value("content_item_id").toInt() == itemId)
                return obj(task).value("state").toString();
        return {};
    }

    // Takes the first word of the first cue in the first subtitle of the first track. If one of
    // these levels is missing the result is an empty object, whose id reads as 0.
    static QJsonObject firstWord(const QJsonObject &item)
    {
        const QJsonObject track = item.value("media_tracks").toArray().at(0).toObject();
        const QJsonObject cue =
            track.value("subtitles").toArray().at(0).toObject().value("cues").toArray().at(0).toObject();
        return cue.value("words").toArray().at(0).toObject();
    }

    // Posts to the refresh endpoint directly and returns the HTTP status, so a refusal can be seen
    // as a number without the client's own session handling. The result is 0 if nothing finishes
    // within 5 s or no HTTP answer arrives.
    int postRefresh(const QString &refreshToken)
    {
        QNetworkRequest request(QUrl(m_base + "/api/v1/auth/refresh"));
        request.setRawHeader("Content-Type", "application/json");
        QNetworkReply *reply = platform().network().manager()->post(
            request,
            QJsonDocument(QJsonObject{{"refresh_token", refreshToken}}).toJson(QJsonDocument::Compact));
        // The reply is finished from the event loop, which does not run until wait(), so a spy
        // created here cannot miss the signal.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(5000))
            return 0;
        // deleteLater() only takes effect once control is back in the event loop, so reading the
        // status from the reply on the next line is still valid.
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Plain GET that returns the status only, with the same 5 s limit and the same 0 for no answer
    // as postRefresh(). The URL must be absolute, as no base is added.
    int fetch(const QString &url)
    {
        QNetworkReply *reply = platform().network().manager()->get(QNetworkRequest(QUrl(url)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(5000))
            return 0;
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
};

// Starts a QCoreApplication without any GUI; the network replies and the waits need its event
// loop. The .moc include has to follow because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestApiFixture)
#include "test_api_fixture.moc"
