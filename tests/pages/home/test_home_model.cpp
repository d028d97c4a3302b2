/*
 * Runs HomeModel with a signed-in Api against a loopback server and checks the feed, its error and
 * the record offered for continuing. load() combines the home feed with the leaderboard, and
 * loadContinue() weighs the server's study progress against the local playback history. init()
 * signs in and scripts plain board and progress answers, so a test replaces only what it needs,
 * and calling on() again changes the answer for later requests. Results are awaited with the QTRY
 * macros because they arrive through the event loop.
 */
#include "pages/home/home_model.h"

#include "services/api.h"
#include "services/playback_history.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "pages/account/auth_fixtures.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace authfixtures;

namespace {

// Replies are registered by method and path alone. The query is recorded separately with each
// request, which is why the tests compare it on its own.
const QString feedPath = QStringLiteral("/api/v2/content/home");
const QString boardPath = QStringLiteral("/api/v1/study/leaderboard");
const QString progressPath = QStringLiteral("/api/v1/study/progress");

// Builds a feed with a single recommendation, whose title tells the tests which answer the model
// currently holds.
QByteArray feedWith(const QString &title)
{
    return QJsonDocument(
               QJsonObject{{"recommendations", QJsonArray{QJsonObject{{"id", 1}, {"title", title}}}},
                           {"banners", QJsonArray{}}})
        .toJson(QJsonDocument::Compact);
}

// The item id is the same in each record, so two records differ only in title and time, and the
// title reveals which one was chosen.
QJsonObject record(const QString &title, const QString &updatedAt)
{
    return QJsonObject{{"content_item_id", 4}, {"title", title}, {"updated_at", updatedAt}};
}

QByteArray progressWith(const QJsonObject &entry)
{
    return QJsonDocument(QJsonObject{{"items", QJsonArray{entry}}}).toJson(QJsonDocument::Compact);
}

// Before a feed has loaded this gives an empty string, since first() on an empty QJsonArray yields
// an undefined value.
QString recommendationTitle(const HomeModel &model)
{
    return model.feed().recommendations.first().toObject().value("title").toString();
}

} // namespace

class TestHomeModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_fakes = installFakePlatform();
    }

    void init()
    {
        // The platform is installed once for the whole run, so its preferences would carry values
        // from one test into the next. The registry and the preferences are emptied before the new
        // Api is installed.
        ServiceRegistry::instance().clear();
        m_fakes.preferences->values.clear();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_server->on("GET", boardPath, Reply::data(R"({"my_rank": 12})"));
        m_server->on("GET", progressPath, Reply::data(R"({"items": []})"));
    }

    void cleanup()
    {
        // The connections are dropped while the server still exists; only then is it destroyed.
        dropConnections();
        m_server.reset();
    }

    void bothRequestsMustSucceed()
    {
        m_server->on("GET", feedPath, Reply::data(feedWith("第一次")));
        HomeModel model;
        QSignalSpy changed(&model, &HomeModel::feedChanged);
        model.load();
        // This wait relies on isLoading() being true by the time load() returns; otherwise it
        // would pass before any answer had come.
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(recommendationTitle(model), QStringLiteral("第一次"));
        QCOMPARE(model.feed().myRank, qint64(12));
        QVERIFY(!model.error());
        QCOMPARE(m_server->requestsTo("GET", boardPath).first().query, QStringLiteral("period=day"));

        // The board fails: the old feed stays, with the error.
        m_server->on("GET", feedPath, Reply::data(feedWith("第二次")));
        // The feed request still succeeds with the second title. That the first title stays shows
        // that the two answers are applied together or not at all.
        m_server->on("GET", boardPath, Reply::error(500, QStringLiteral("排行榜暂不可用")));
        model.load();
        QTRY_VERIFY(model.error());
        QCOMPARE(*model.error(), QStringLiteral("排行榜暂不可用"));
        QCOMPARE(recommendationTitle(model), QStringLiteral("第一次"));

        // A wrong shape fails too; the next good load clears the error.
        m_server->on("GET", boardPath, Reply::data(R"({"my_rank": 1.5})"));
        model.load();
        // The error from the load before may still be set, so the end of loading is awaited and
        // not the error. A rank of 1.5 is refused because it is not a whole number.
        QTRY_VERIFY(!model.isLoading());
        QVERIFY(model.error());
        // A null rank is accepted, unlike 1.5, and reads as 0.
        m_server->on("GET", boardPath, Reply::data(R"({"my_rank": null})"));
        model.load();
        QTRY_VERIFY(!model.error());
        QCOMPARE(recommendationTitle(model), QStringLiteral("第二次"));
        QCOMPARE(model.feed().myRank, qint64(0));
    }

    // The day's board loads at sign-in: a rank at or past the ends of what a number can hold
    // is held at the nearest end, text is the wrong shape.
    void boardRankAtTheExtremes_data()
    {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<qint64>("rank");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        // JSON numbers beyond the qint64 range are read as doubles, and converting such a double
        // directly is undefined in C++, so the range must be checked first. Both 2^64 and 2^63 end
        // at 2^63 - 1, the largest value.
        QTest::newRow("2^64") << QByteArray(R"({"my_rank": 18446744073709551616})") << false << max;
        QTest::newRow("2^63") << QByteArray(R"({"my_rank": 9223372036854775808})") << false << max;
        // -2^63 is exactly the smallest qint64, so here the end of the range and the true value
        // are the same.
        QTest::newRow("-2^63") << QByteArray(R"({"my_rank": -9223372036854775808})") << false << min;
        QTest::newRow("1e300") << QByteArray(R"({"my_rank": 1e300})") << false << max;
        // Up to 2^53 a double holds every whole number exactly, so this value and its negative
        // must come through unchanged.
        QTest::newRow("2^53") << QByteArray(R"({"my_rank": 9007199254740992})") << false
                              << qint64(9007199254740992);
        QTest::newRow("-2^53") << QByteArray(R"({"my_rank": -9007199254740992})") << false
                               << qint64(-9007199254740992);
        QTest::newRow("-0.0") << QByteArray(R"({"my_rank": -0.0})") << false << qint64(0);
        // Text is refused even when it spells a number. The expected rank is 0 because the model
        // is new and a failed load leaves its feed untouched.
        QTest::newRow("NaN as text") << QByteArray(R"({"my_rank": "NaN"})") << true << qint64(0);
        QTest::newRow("a number as text") << QByteArray(R"({"my_rank": "3"})") << true << qint64(0);
    }
    void boardRankAtTheExtremes()
    {
        QFETCH(QByteArray, board);
        QFETCH(bool, fails);
        QFETCH(qint64, rank);
        m_server->on("GET", feedPath, Reply::data(feedWith("今日")));
        m_server->on("GET", boardPath, Reply::data(board));
        HomeModel model;
        model.load();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(bool(model.error()), fails);
        QCOMPARE(model.feed().myRank, rank);
    }

    void aNewerLoadWins()
    {
        // Created after init() has signed in, so it counts just the exchanges of the two loads
        // below, board requests included.
        const testenv::ExchangeWatch exchanges;
        Gate slow;
        m_server->on("GET", feedPath, slow.holding(Reply::data(feedWith("旧的"))));
        HomeModel model;
        model.load();
        // The first request must have reached the server before the reply is replaced; otherwise
        // it could get the new answer and nothing would be held back.
        QTRY_COMPARE(m_server->requestsTo("GET", feedPath).size(), 1);
        m_server->on("GET", feedPath, Reply::data(feedWith("新的")));
        model.load();
        // Loading ends while the first feed answer is still held, so only the newest load decides
        // whether the model is busy.
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(recommendationTitle(model), QStringLiteral("新的"));
        slow.open();
        // The held answer arrives and, once the model has had it, must have changed nothing.
        QTRY_COMPARE(exchanges.finished(), exchanges.begun());
        QCOMPARE(recommendationTitle(model), QStringLiteral("新的"));
    }

    // The server's record wins only when its time is later. A tie goes to the local record, and so
    // does a server record without a time, written here as an empty string.
    void continueChoosesTheNewerRecord_data()
    {
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("serverAt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server newer") << "2025-03-01T10:00:00Z"
                                      << "2025-03-01T10:05:00Z"
                                      << "服务器";
        QTest::newRow("same time") << "2025-03-01T10:00:00Z"
                                   << "2025-03-01T10:00:00Z"
                                   << "本地";
        QTest::newRow("server older") << "2025-03-01T10:00:00Z"
                                      << "2025-03-01T09:00:00Z"
                                      << "本地";
        QTest::newRow("server without time") << "2025-03-01T10:00:00Z"
                                             << ""
                                             << "本地";
    }
    void continueChoosesTheNewerRecord()
    {
        QFETCH(QString, localAt);
        QFETCH(QString, serverAt);
        QFETCH(QString, expected);
        m_server->on("GET", feedPath, Reply::data(feedWith("x")));
        QJsonObject serverEntry = record(QStringLiteral("服务器"), serverAt);
        // Removes the key altogether, so the row tests a missing time and not an empty one.
        if (serverAt.isEmpty())
            serverEntry.remove("updated_at");
        m_server->on("GET", progressPath, Reply::data(progressWith(serverEntry)));
        // Histories are kept by account. The key 7 must be the id of the account signed in by
        // init(), because its record is expected on the card; the one under 8 is newer than those
        // in all rows and would win if accounts were mixed.
        playbackHistory().record(QStringLiteral("7"), record(QStringLiteral("本地"), localAt));
        // Another account's record is never shown.
        playbackHistory().record(QStringLiteral("8"), record(QStringLiteral("别人"), "2030-01-01T00:00:00Z"));

        HomeModel model;
        model.loadContinue();
        // Makes sure the server was asked even in the rows where the local record wins.
        QTRY_COMPARE(m_server->requestsTo("GET", progressPath).size(), 1);
        QTRY_COMPARE(model.continueRecord().value_or(QJsonObject()).value("title").toString(), expected);
        QCOMPARE(m_server->requestsTo("GET", progressPath).first().query, QStringLiteral("limit=1"));
    }

    void listenCounterAndHistoryRefreshTheCard()
    {
        m_server->on("GET", progressPath,
                     Reply::data(progressWith(record("服务器", "2025-03-01T10:00:00Z"))));
        HomeModel model;
        model.loadContinue();
        QTRY_COMPARE(model.continueRecord().value_or(QJsonObject()).value("title").toString(),
                     QStringLiteral("服务器"));

        // An accepted listening report asks the server again.
        m_server->on("GET", progressPath, Reply::data(progressWith(record("更新", "2025-03-01T11:00:00Z"))));
        // The test does not call loadContinue() again: the model has to notice the new count by
        // itself. The reply is replaced beforehand because the count sets off the request.
        api().countAcceptedListen();
        QTRY_COMPARE(model.continueRecord().value_or(QJsonObject()).value("title").toString(),
                     QStringLiteral("更新"));
        // Exactly two requests: one from loadContinue() and one from the counted report.
        QCOMPARE(m_server->requestsTo("GET", progressPath).size(), 2);

        // A newer local record replaces it at once.
        playbackHistory().record(QStringLiteral("7"), record("刚听的", "2025-03-01T12:00:00Z"));
        // Compared without waiting, so the model must take up the new record before record()
        // returns. Its time of 12:00 is later than the server's 11:00, so it wins.
        QCOMPARE(model.continueRecord().value_or(QJsonObject()).value("title").toString(),
                 QStringLiteral("刚听的"));
    }

private:
    FakePlatform m_fakes{};
    std::unique_ptr<LoopbackServer> m_server;
};

// The model needs an event loop for its requests but no widgets, so this main without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestHomeModel)
#include "test_home_model.moc"
