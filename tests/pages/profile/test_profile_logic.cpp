/*
 * Checks the functions that turn the profile's JSON into display text, and the coroutine that
 * fetches that JSON. The text tests are tables: a _data() function supplies rows of input and
 * expected output, and the test of the same name runs once for each row. They need no server. The
 * loading test signs in to a loopback server, holds four replies behind one gate to prove that the
 * requests overlap, and then checks the result for success and for failure. It replaces the
 * registered Api at its end, so its next row starts without the session.
 */
#include "pages/profile/profile_logic.h"

#include "services/api.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

#include <future>
#include <memory>

namespace {

// Text that is not valid JSON, or is not an object, comes back as an empty object. A typing error
// in a row would therefore look like missing fields rather than fail here.
QJsonObject parse(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

const QString mePath = QStringLiteral("/api/v1/me");
const QString summaryPath = QStringLiteral("/api/v1/study/summary");
const QString progressPath = QStringLiteral("/api/v1/study/progress");
const QString bindingsPath = QStringLiteral("/api/v1/auth/bindings");

} // namespace

// The table rows write missing data as an empty string, which the tests turn into std::nullopt.
// "{}" is different: a record that is present but has no fields.
class TestProfileLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The name is the nickname, else the user number, else a fixed title. The initials are the
    // first two characters of whichever name was found, in upper case.
    void names_data()
    {
        QTest::addColumn<QString>("user"); // empty: nobody signed in
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("initials");
        QTest::newRow("nickname") << R"({"nickname": "ann lee", "user_no": "QC1"})"
                                  << "ann lee"
                                  << "AN";
        QTest::newRow("user number") << R"({"nickname": "", "user_no": "qc100001"})"
                                     << "qc100001"
                                     << "QC";
        // A user number may arrive as a JSON number and is then written out in digits, so its
        // initials are "10".
        QTest::newRow("numeric user number") << R"({"user_no": 1001})"
                                             << "1001"
                                             << "10";
        // The initials do not come from the header text: the fallback title is shown there, yet
        // the initials are "?" and not its first two characters.
        QTest::newRow("neither") << R"({"nickname": "", "user_no": ""})"
                                 << "童书漫游家"
                                 << "?";
        QTest::newRow("no record") << ""
                                   << "童书漫游家"
                                   << "?";
        // A list or an object is no name, never shown as JSON.
        QTest::newRow("nickname a list") << R"({"nickname": ["晴川同学"], "user_no": "qc100001"})"
                                         << "qc100001"
                                         << "QC";
        QTest::newRow("nickname and number not text") << R"({"nickname": [], "user_no": {"no": 1}})"
                                                      << "童书漫游家"
                                                      << "?";
        // The first emoji is several code points held together by a joiner, yet counts as one
        // character. Taking two UTF-16 units would leave just the first figure and lose 读.
        QTest::newRow("emoji first") << QStringLiteral(R"({"nickname": "👩‍👧读者"})")
                                     << QStringLiteral("👩‍👧读者")
                                     << QStringLiteral("👩‍👧读");
        // The letter e and the combining accent after it form one character, so the initials are
        // three code points long: E, the accent and M.
        QTest::newRow("combining mark") << QStringLiteral("{\"nickname\": \"e\u0301mile\"}")
                                        << QStringLiteral("e\u0301mile") << QStringLiteral("E\u0301M");
    }
    void names()
    {
        QFETCH(QString, user);
        QFETCH(QString, header);
        QFETCH(QString, initials);
        const std::optional<QJsonObject> record = user.isEmpty() ? std::nullopt : std::optional(parse(user));
        QCOMPARE(profile::headerName(record), header);
        QCOMPARE(profile::initials(record), initials);
    }

    // The part before the @ keeps two characters if it has three or more, one if it has one or
    // two, and none if it is empty. Three asterisks follow whatever its length, so the result does
    // not reveal how much was hidden.
    void maskedEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("masked");
        QTest::newRow("five characters keep two") << "reade@example.com"
                                                  << "re***@example.com";
        QTest::newRow("three keep two") << "abc@x.cn"
                                        << "ab***@x.cn";
        // Keeping two characters here would show the whole local part.
        QTest::newRow("two keep one") << "ab@x.cn"
                                      << "a***@x.cn";
        QTest::newRow("one keeps one") << "a@x.cn"
                                       << "a***@x.cn";
        QTest::newRow("empty local part") << "@x.cn"
                                          << "***@x.cn";
        // An address is masked only if it contains exactly one @. With none or two it comes back
        // unchanged, as this row and the next show.
        QTest::newRow("no @") << "reader.example.com"
                              << "reader.example.com";
        QTest::newRow("two @") << "a@b@example.com"
                               << "a@b@example.com";
    }
    void maskedEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, masked);
        QCOMPARE(profile::maskEmail(email), masked);
    }

    // The e-mail decides which line is shown: without one the result is the invitation, even when
    // providers are linked.
    void bindingLine_data()
    {
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("line");
        const QString invitation = QStringLiteral("绑定邮箱，同步多个平台的学习记录");
        QTest::newRow("nothing") << "{}"
                                 << "" << invitation;
        QTest::newRow("providers without e-mail") << R"({"providers": ["wechat"]})"
                                                  << "" << invitation;
        QTest::newRow("e-mail alone") << R"({"email": "reader@qq.com"})"
                                      << "reader@qq.com"
                                      << "re***@qq.com";
        // Provider names follow the masked address in the order of the array, each known key
        // replaced by its display name.
        QTest::newRow("e-mail and providers")
            << R"({"email": "reader@qq.com", "providers": ["wechat", "douyin", "alipay", "apple", "google"]})"
            << "reader@qq.com"
            << "re***@qq.com · 微信 · 抖音 · 支付宝 · Apple · Google";
        // An empty key is skipped without leaving a stray separator, and an unknown key is shown
        // as it stands: three keys give two names.
        QTest::newRow("unknown and empty keys")
            << R"({"email": "reader@qq.com", "providers": ["line", "", "wechat"]})"
            << "reader@qq.com"
            << "re***@qq.com · line · 微信";
    }
    void bindingLine()
    {
        QFETCH(QString, bindings);
        QFETCH(QString, email);
        QFETCH(QString, line);
        // The view carries the address twice: in full in email, and masked inside line.
        const profile::BindingView view = profile::bindingView(parse(bindings));
        QCOMPARE(view.email, email);
        QCOMPARE(view.line, line);
    }

    void stats_data()
    {
        QTest::addColumn<QString>("summary"); // empty: not loaded yet
        // The number of books is a separate argument because it does not come from the summary
        // record.
        QTest::addColumn<int>("readCount");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("before the first load") << "" << 0 << QStringList{"0", "0", "0m", "0"};
        // 3599999 ms is one millisecond short of an hour and gives 59 whole minutes, not 60. The
        // 12.9 words are cut to 12 in the same way.
        QTest::newRow("just under an hour")
            << R"({"streak_days": 6, "favorite_words": 12.9, "total_listen_ms": 3599999})" << 4
            << QStringList{"4", "12", "59m", "6"};
        // From 3600000 ms on, the unit is hours with one decimal, kept even when it is zero. The
        // fields missing from this record count as 0.
        QTest::newRow("an hour") << R"({"total_listen_ms": 3600000})" << 0
                                 << QStringList{"0", "0", "1.0h", "0"};
        // The fraction of a millisecond is harmless: 5400000 / 3600000 is 1.5.
        QTest::newRow("an hour and a half")
            << R"({"total_listen_ms": 5400000.7})" << 0 << QStringList{"0", "0", "1.5h", "0"};
    }
    void stats()
    {
        QFETCH(QString, summary);
        QFETCH(int, readCount);
        QFETCH(QStringList, values);
        const std::optional<QJsonObject> record =
            summary.isEmpty() ? std::nullopt : std::optional(parse(summary));
        const profile::StatsView view = profile::statsView(record, readCount);
        QCOMPARE((QStringList{view.books, view.words, view.listening, view.streak}), values);
    }

    // The four calls leave together, and the load ends only when all have answered.
    void theFourCallsRunTogether_data()
    {
        QTest::addColumn<QString>("failing");
        // An empty string equals none of the four paths, so no call fails in this row.
        QTest::newRow("all succeed") << "";
        QTest::newRow("the summary fails") << summaryPath;
        QTest::newRow("the bindings fail") << bindingsPath;
    }
    void theFourCallsRunTogether()
    {
        QFETCH(QString, failing);
        installFakePlatform();
        LoopbackServer server;
        ServiceRegistry::instance().install(std::make_unique<Api>());
        api().setServerUrl(server.baseUrl());
        // The session starts with the nickname "old", so finding the new one later proves that the
        // load merged the user record into it.
        server.on("POST", "/api/v1/auth/email/login",
                  Reply::data(R"({"user": {"id": 7, "nickname": "old"}, "tokens": {"access_token": "a",
                               "refresh_token": "r", "expires_in": 900, "refresh_expires_in": 2592000}})"));
        testenv::waitTask(api().loginByEmail("me@example.com", "12345678"));
        // Forgets the login request, so the count of 4 below covers the load alone.
        server.clearRequests();

        std::promise<void> open;
        // Every handler waits on its own copy of this shared future, and a single set_value()
        // releases them all.
        const std::shared_future<void> gate = open.get_future().share();
        const auto held = [&server, gate, failing](const QString &path, const QByteArray &data) {
            // The handler runs long after held() has returned, so it captures path, failing and
            // data by value rather than by reference.
            server.on("GET", path, [gate, path, failing, data](const RecordedRequest &) {
                // This blocks the handler's thread, which must not be the test's own: that one has
                // to go on counting requests and then open the gate.
                gate.wait();
                return path == failing ? Reply::error(500, QStringLiteral("服务器忙")) : Reply::data(data);
            });
        };
        held(mePath, R"({"nickname": "新名字"})");
        held(summaryPath, R"({"streak_days": 3})");
        held(progressPath, R"({"items": [{"content_item_id": 1}, {"content_item_id": 2}], "total": 2})");
        held(bindingsPath, R"({"email": "a@b.cn"})");

        // Shared ownership lets the coroutine write its outcome even if a failed check has already
        // returned from this function.
        auto result = std::make_shared<std::optional<profile::ProfileData>>();
        auto failure = std::make_shared<QString>();
        auto done = std::make_shared<bool>(false);
        // The pointers are passed as parameters, not captured. Parameters are copied into the
        // coroutine's frame, whereas the lambda object is destroyed at the end of this statement,
        // while the coroutine is still suspended.
        [](auto result, auto failure, auto done) -> QCoro::Task<> {
            try {
                *result = co_await profile::loadProfile();
            } catch (const AppError &error) {
                *failure = error.text();
            }
            *done = true;
        }(result, failure, done);

        // Calls made one after another would stop at 1 here, since no reply leaves before the gate
        // opens.
        QTRY_COMPARE(server.requestCount(), 4);
        QVERIFY(!*done);
        open.set_value();
        QTRY_VERIFY(*done);
        QCOMPARE(server.requestsTo("GET", progressPath).first().query, QStringLiteral("limit=50"));
        // The fresh user record is merged whatever else happened.
        QCOMPARE(api().user()->value("nickname").toString(), QStringLiteral("新名字"));
        if (failing.isEmpty()) {
            QVERIFY(result->has_value());
            // Two items were sent, and total says 2 as well.
            QCOMPARE((*result)->readCount, 2);
            QCOMPARE((*result)->summary.value("streak_days").toInt(), 3);
            QCOMPARE((*result)->bindings.value("email").toString(), QStringLiteral("a@b.cn"));
        } else {
            // A failed load yields no partial data. The error carries the server's own message,
            // which is checked next.
            QVERIFY(!result->has_value());
            QCOMPARE(*failure, QStringLiteral("服务器忙"));
        }
        // Closes the client's kept connections while the server they lead to still exists; server
        // is destroyed when this function returns.
        platform().network().manager()->clearConnectionCache();
        ServiceRegistry::instance().install(std::make_unique<Api>());
    }
};

// Starts a QCoreApplication: its event loop is enough for the network calls, and no widget is
// created.
QTEST_GUILESS_MAIN(TestProfileLogic)
#include "test_profile_logic.moc"
