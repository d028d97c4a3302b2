/*
 * Sends plain HTTP requests to the fixture server and checks status codes and JSON bodies, without
 * going through the app's services. Every request passes through call, which waits for the reply
 * and returns an Answer; login and token build on it. The server runs for the whole test and
 * remembers accounts, so cases that register or change a password use an address of their own, and
 * cases that use up tokens sign in afresh.
 */
#include "support/environment.h"
#include "support/fixture_process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The fixture server program as tools/run starts it: its demo account and the auth routes.
class TestFixtureServer : public QObject
{
    Q_OBJECT

    struct Answer
    {
        // Stays 0 when the connection fails before any HTTP status arrives, so it matches none of
        // the expected codes.
        int status = 0;
        QJsonObject body;
        QJsonValue data() const { return body.value(QLatin1String("data")); }
        QString message() const
        {
            // A missing error object, or a body that is not JSON, gives an empty string. A test
            // for a message that is not empty therefore also proves that the error came as JSON.
            return body.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
        }
    };

    FixtureServerProcess m_server;
    QString m_base;
    QNetworkAccessManager m_manager;

    Answer call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                const QString &token = {})
    {
        // The path is taken as text that is already encoded. QUrl leaves an encoded slash as it
        // is, which pathSegmentsInEitherForm depends on.
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // An empty token sends no Authorization header at all, which differs from sending a wrong
        // one.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // GET goes out without a body; the other methods send at least an empty JSON object.
        const QByteArray bytes =
            method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QNetworkReply *reply = m_manager.sendCustomRequest(request, method, bytes);
        // The reply can only finish once the event loop runs, which happens in the wait below, so
        // the spy is in place in time.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // QVERIFY cannot be used here, since it leaves the function with a bare return and this
        // one returns an Answer. A server that does not answer ends the whole program instead.
        if (!finished.wait(5000))
            qFatal("no answer from the fixture server");
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        // All that is needed has been copied into the Answer by now, so nothing the caller holds
        // depends on the reply.
        reply->deleteLater();
        return answer;
    }

    Answer login(const QString &email, const QString &password)
    {
        return call("POST", "/api/v1/auth/email/login",
                    {{"email", email}, {"password", password}, {"client_type", "desktop"}});
    }

    static QString token(const Answer &answer, const char *name)
    {
        // Any missing level gives an empty string, so a refused sign-in yields no token instead of
        // an error.
        return answer.data().toObject().value("tokens").toObject().value(QLatin1String(name)).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_base = m_server.start();
        QVERIFY(!m_base.isEmpty());
    }

    void cleanupTestCase() { m_server.stop(); }

    void health()
    {
        const Answer answer = call("GET", "/healthz");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.data().toObject().value("status").toString(), QStringLiteral("ok"));
    }

    void unknownPathIsJson404()
    {
        const Answer answer = call("GET", "/api/v1/no-such-thing");
        QCOMPARE(answer.status, 404);
        QVERIFY(!answer.message().isEmpty());
    }

    void demoSignsIn()
    {
        const Answer answer = login("demo@qingchuan.test", "demo12345");
        QCOMPARE(answer.status, 200);
        const QJsonObject data = answer.data().toObject();
        const QJsonObject user = data.value("user").toObject();
        QCOMPARE(user.value("email").toString(), QStringLiteral("demo@qingchuan.test"));
        // Only the presence of the keys is required; a value such as the avatar may be empty.
        for (const char *key : {"id", "nickname", "user_no", "avatar_url"})
            QVERIFY2(user.contains(QLatin1String(key)), key);
        const QJsonObject tokens = data.value("tokens").toObject();
        QVERIFY(!tokens.value("access_token").toString().isEmpty());
        QVERIFY(!tokens.value("refresh_token").toString().isEmpty());
        QCOMPARE(tokens.value("expires_in").toInt(), 900);
        QCOMPARE(tokens.value("refresh_expires_in").toInt(), 2592000);

        // Uses the access token at once, to show that it works and belongs to the user named in
        // the sign-in answer.
        const Answer me = call("GET", "/api/v1/me", {}, token(answer, "access_token"));
        QCOMPARE(me.status, 200);
        QCOMPARE(me.data().toObject().value("id"), user.value("id"));
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        // A wrong password and an unknown address get the same status, while missing input is a
        // different kind of error.
        QTest::newRow("wrong password") << "demo@qingchuan.test"
                                        << "demo123456" << 401;
        QTest::newRow("unknown address") << "nobody@qingchuan.test"
                                         << "demo12345" << 401;
        QTest::newRow("nothing given") << ""
                                       << "" << 400;
    }
    void refusedSignIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        const Answer answer = login(email, password);
        QCOMPARE(answer.status, status);
        QVERIFY(!answer.message().isEmpty());
        // A refusal must not carry a data part beside its error.
        QVERIFY(!answer.body.contains("data"));
    }

    void meNeedsALiveToken_data()
    {
        QTest::addColumn<QString>("token");
        // The empty string makes call leave the header out; the next row sends one with a token
        // the server never gave out.
        QTest::newRow("none") << QString();
        QTest::newRow("made up") << QStringLiteral("abc");
    }
    void meNeedsALiveToken()
    {
        QFETCH(QString, token);
        QCOMPARE(call("GET", "/api/v1/me", {}, token).status, 401);
    }

    void refreshRotatesTheTokens()
    {
        // Signs in for itself, because the refresh token is used up here and no other case may
        // depend on it.
        const Answer signedIn = login("demo@qingchuan.test", "demo12345");
        const QString refresh = token(signedIn, "refresh_token");
        const Answer refreshed = call("POST", "/api/v1/auth/refresh", {{"refresh_token", refresh}});
        QCOMPARE(refreshed.status, 200);
        QVERIFY(token(refreshed, "access_token") != token(signedIn, "access_token"));
        QCOMPARE(call("GET", "/api/v1/me", {}, token(refreshed, "access_token")).status, 200);
        // A refresh token buys one new pair only.
        QCOMPARE(call("POST", "/api/v1/auth/refresh", {{"refresh_token", refresh}}).status, 401);
    }

    void logoutEndsTheRefreshToken()
    {
        const Answer signedIn = login("demo@qingchuan.test", "demo12345");
        const QString refresh = token(signedIn, "refresh_token");
        // The refresh token in the body is enough to sign out; no access token is sent.
        QCOMPARE(call("POST", "/api/v1/auth/logout", {{"refresh_token", refresh}}).status, 200);
        QCOMPARE(call("POST", "/api/v1/auth/refresh", {{"refresh_token", refresh}}).status, 401);
    }

    void registerWithACode()
    {
        const QString email = QStringLiteral("new.learner@qingchuan.test");
        // The order of the steps is the test: the code refused here is the same one that is
        // accepted further down, once it has been asked for.
        QCOMPARE(call("POST", "/api/v1/auth/email/register",
                      {{"email", email},
                       {"password", "secret-pass"},
                       {"code", "123456"},
                       {"client_type", "desktop"}})
                     .status,
                 400); // no code was asked for yet
        QCOMPARE(
            call("POST", "/api/v1/auth/email/send-code", {{"email", email}, {"purpose", "register"}}).status,
            200);
        // A wrong code is refused without using up the request, so the right one still works in
        // the next step.
        QCOMPARE(call("POST", "/api/v1/auth/email/register",
                      {{"email", email},
                       {"password", "secret-pass"},
                       {"code", "000000"},
                       {"client_type", "desktop"}})
                     .status,
                 400);
        const Answer registered = call(
            "POST", "/api/v1/auth/email/register",
            {{"email", email}, {"password", "secret-pass"}, {"code", "123456"}, {"client_type", "desktop"}});
        QCOMPARE(registered.status, 200);
        QCOMPARE(registered.data().toObject().value("user").toObject().value("email").toString(), email);
        // Signing in separately shows that the account and its password were stored, not just
        // echoed in the answer.
        QCOMPARE(login(email, "secret-pass").status, 200);
        // The address is taken now.
        QCOMPARE(
            call("POST", "/api/v1/auth/email/send-code", {{"email", email}, {"purpose", "register"}}).status,
            409);
    }

    void resetPassword()
    {
        // An account of its own keeps the demo password unchanged for the other cases. The answer
        // to the first call is not looked at, because registering would fail without the code it
        // asks for.
        const QString email = QStringLiteral("forgetful@qingchuan.test");
        call("POST", "/api/v1/auth/email/send-code", {{"email", email}, {"purpose", "register"}});
        QCOMPARE(call("POST", "/api/v1/auth/email/register",
                      {{"email", email}, {"password", "first-pass"}, {"code", "123456"}})
                     .status,
                 200);

        // A reset needs an existing account, the reverse of registering, where an address already
        // in use is the one refused.
        QCOMPARE(call("POST", "/api/v1/auth/email/send-code",
                      {{"email", "unknown@qingchuan.test"}, {"purpose", "reset"}})
                     .status,
                 404);
        QCOMPARE(
            call("POST", "/api/v1/auth/email/send-code", {{"email", email}, {"purpose", "reset"}}).status,
            200);
        QCOMPARE(call("POST", "/api/v1/auth/email/reset-password",
                      {{"email", email}, {"password", "second-pass"}, {"code", "123456"}})
                     .status,
                 200);
        // Both sign-ins are needed to show that the new password replaced the old one and was not
        // just added beside it.
        QCOMPARE(login(email, "first-pass").status, 401);
        QCOMPARE(login(email, "second-pass").status, 200);
    }

    void bindings()
    {
        const QString access = token(login("demo@qingchuan.test", "demo12345"), "access_token");
        const Answer answer = call("GET", "/api/v1/auth/bindings", {}, access);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.data().toObject().value("email").toString(), QStringLiteral("demo@qingchuan.test"));
    }

    // A path segment reads the same whether its marks come encoded or not; it is decoded once,
    // and an encoded "/" stays inside the segment.
    void pathSegmentsInEitherForm_data()
    {
        // The first column goes into the URL exactly as written, and the second is the word the
        // server has to read from it.
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("word");
        QTest::newRow("mark as it is") << "it's"
                                       << "it's";
        QTest::newRow("mark encoded") << "it%27s"
                                      << "it's";
        QTest::newRow("brackets as they are") << "(a)!*~"
                                              << "(a)!*~";
        QTest::newRow("brackets encoded") << "%28a%29%21%2A%7E"
                                          << "(a)!*~";
        // The path has to be split into segments before decoding; the other way round, a%2Fb would
        // become two segments and name another route.
        QTest::newRow("encoded slash") << "a%2Fb"
                                       << "a/b";
        // Shows that decoding happens once: a%2525b becomes a%25b, and a second pass would turn
        // that into a%b.
        QTest::newRow("encoded percent sign") << "a%2525b"
                                              << "a%25b";
        QTest::newRow("non-ascii") << "na%C3%AFve"
                                   << "naïve";
    }
    void pathSegmentsInEitherForm()
    {
        QFETCH(QString, sent);
        QFETCH(QString, word);
        const QString access = token(login("demo@qingchuan.test", "demo12345"), "access_token");
        // Each row gets a new wordbook, so the two rows that both give it's cannot find each
        // other's saved word.
        const Answer book =
            call("POST", "/api/v1/study/wordbooks", {{"name", "路径"}, {"source_type", "manual"}}, access);
        QCOMPARE(book.status, 200);
        // The id is filled in before the segment is appended, so arg never sees the percent signs
        // of the segment, which it could take for place markers.
        const QString words = QStringLiteral("/api/v1/study/wordbooks/%1/words/")
                                  .arg(book.data().toObject().value("id").toInteger());
        const Answer saved = call("PUT", words + sent, {{"language", "en"}}, access);
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.data().toObject().value("normalized_word").toString(), word);
        // The word is now in the middle of the path: a%2Fb/star has to be read as the word a/b
        // followed by the action, so the encoded slash and the real one must stay apart.
        const Answer starred = call("PUT", words + sent + "/star", {}, access);
        QCOMPARE(starred.status, 200);
        QCOMPARE(starred.data().toObject().value("is_starred"), QJsonValue(true));
    }
};

QTEST_GUILESS_MAIN(TestFixtureServer)
#include "test_fixture_server.moc"
