/*
 * Feeds canned replies from a loopback HTTP server to fetchAvailableUpdate() and checks which of
 * them become an AppUpdate and which come back as an empty optional. init() starts a new server
 * before each test and points the shared api() object at it. A test therefore registers its reply
 * first, then waits for the coroutine, and only then reads the requests the server recorded.
 * AppUpdate::fromJson() is also called directly, with no request involved.
 */
#include "pages/update/update_checker_logic.h"

#include "services/api.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

// QTest columns hold their values by metatype, and noUpdate_data() has a column of whole replies.
Q_DECLARE_METATYPE(Reply)

namespace {

// JSON written with single quotes, to keep the rows readable.
QByteArray q(const char *text)
{
    // Each single quote is swapped, so {'a':'b'} becomes {"a":"b"} and a value in a row cannot
    // contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

QJsonObject parse(const QByteArray &json)
{
    // Text that does not parse, or whose top level is not an object, gives an empty object and no
    // error. A typo in a row then shows up as empty fields.
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestUpdateCheckerLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        ServiceRegistry::instance().clear();
        m_server = std::make_unique<LoopbackServer>();
        // The server has to exist before its address can be handed over. The version set next is
        // the one releaseIsOffered() expects to find in the query.
        api().setServerUrl(m_server->baseUrl());
        api().setAppVersion(QStringLiteral("1.4.0"));
    }

    void forceFlag_data()
    {
        // The member is raw JSON, so 1 is a number and "1" with its quotes is a text. The text "1"
        // forces an update, while the text "true" and the number 2 do not.
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("forced");
        QTest::newRow("JSON true") << QByteArray("true") << true;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("number 1.0") << QByteArray("1.0") << true;
        QTest::newRow("text 1") << QByteArray("\"1\"") << true;
        QTest::newRow("text true") << QByteArray("\"true\"") << false;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("number 0") << QByteArray("0") << false;
        QTest::newRow("number 2") << QByteArray("2") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }
    void forceFlag()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, forced);
        // The member is appended after q() has run, so its own quotes stay as written. The two
        // closing braces end `latest` and then the outer object.
        m_server->on("GET", "/api/v1/app/latest",
                     Reply::data(q("{'has_update':true,'latest':{'version':'2.0.0',"
                                   "'download_url':'https://dl.example.com/a.dmg','force_update':") +
                                 member + "}}"));
        const std::optional<AppUpdate> update = testenv::waitTask(fetchAvailableUpdate());
        QVERIFY(update.has_value());
        QCOMPARE(update->forceUpdate, forced);
    }

    void fromJsonTakesTextForms()
    {
        // The version arrives as the number 3 and must come out as the text "3". With no
        // force_update member the flag is false.
        const AppUpdate update = AppUpdate::fromJson(parse(
            q("{'version':3,'download_url':'https://dl.example.com/a.dmg','release_notes':'修复若干问题'}")));
        QCOMPARE(update.version, QStringLiteral("3"));
        QCOMPARE(update.downloadUrl, QStringLiteral("https://dl.example.com/a.dmg"));
        QCOMPARE(update.releaseNotes, QStringLiteral("修复若干问题"));
        QCOMPARE(update.forceUpdate, false);
        // QString compares a null and an empty string as equal, so this accepts either for a
        // missing member.
        QCOMPARE(AppUpdate::fromJson({}).releaseNotes, QString());
    }

    void releaseIsOffered()
    {
        m_server->on(
            "GET", "/api/v1/app/latest",
            Reply::data(q("{'has_update':true,'latest':{'version':'2.0.0',"
                          "'download_url':'https://dl.example.com/a.dmg','release_notes':'新功能'}}")));
        const std::optional<AppUpdate> update = testenv::waitTask(fetchAvailableUpdate());
        QVERIFY(update.has_value());
        QCOMPARE(update->version, QStringLiteral("2.0.0"));
        QCOMPARE(update->downloadUrl, QStringLiteral("https://dl.example.com/a.dmg"));
        QCOMPARE(update->releaseNotes, QStringLiteral("新功能"));

        const auto requests = m_server->requestsTo("GET", "/api/v1/app/latest");
        QCOMPARE(requests.size(), 1);
        const QUrlQuery query(requests.first().query);
        QCOMPARE(query.queryItemValue("platform"), platformName());
        QCOMPARE(query.queryItemValue("version"), QStringLiteral("1.4.0"));
        QVERIFY(!requests.first().hasHeader("authorization"));
    }

    void noUpdate_data()
    {
        // The first five rows break one condition of a usable release each: has_update must be the
        // JSON value true, not the text, and `latest` must be an object with a version and a
        // non-empty download_url. The other three fail earlier, by status, by syntax or by the
        // type of the data.
        QTest::addColumn<Reply>("reply");
        QTest::newRow("has_update false") << Reply::data(q("{'has_update':false,'latest':{'version':'2.0.0','"
                                                           "download_url':'https://dl.example.com/a.dmg'}}"));
        QTest::newRow("has_update as text")
            << Reply::data(q("{'has_update':'true','latest':{'version':'2.0.0','download_url':'https://"
                             "dl.example.com/a.dmg'}}"));
        QTest::newRow("latest not an object") << Reply::data(q("{'has_update':true,'latest':'2.0.0'}"));
        QTest::newRow("empty download_url")
            << Reply::data(q("{'has_update':true,'latest':{'version':'2.0.0','download_url':''}}"));
        QTest::newRow("no version") << Reply::data(
            q("{'has_update':true,'latest':{'download_url':'https://dl.example.com/a.dmg'}}"));
        QTest::newRow("server error") << Reply::error(500, "boom");
        QTest::newRow("not JSON") << Reply::json("<html>");
        QTest::newRow("data is a list") << Reply::data("[1]");
    }
    void noUpdate()
    {
        QFETCH(Reply, reply);
        m_server->on("GET", "/api/v1/app/latest", reply);
        QCOMPARE(testenv::waitTask(fetchAvailableUpdate()).has_value(), false);
        // One request shows that the empty result came from the reply and not from a skipped call,
        // and that the 500 was not tried again.
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/app/latest").size(), 1);
    }

    void unreachableServerGivesNoUpdate()
    {
        // The server from init() keeps running, but api() now points at a port where no listener
        // is expected. The failed connection must end as an empty optional, like a bad reply.
        api().setServerUrl(QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(testenv::waitTask(fetchAvailableUpdate()).has_value(), false);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

// No widgets are involved, so a QCoreApplication is enough to run the event loop the requests
// need.
QTEST_GUILESS_MAIN(TestUpdateCheckerLogic)
#include "test_update_checker_logic.moc"
