#pragma once

#include "services/api.h"
#include "services/network_logger.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <exception>
#include <stdexcept>
#include <functional>
#include <memory>

// Shared by the API client's test suites: a fresh client on a fresh loopback server, with the
// platform fakes and a frozen clock.
namespace apitest {

inline const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

inline QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The `data` of a login, registration or refresh answer.
inline QJsonObject session(const QString &access, const QString &refresh, std::optional<int> expiresIn = 3600,
                           std::optional<int> refreshExpiresIn = 86400,
                           const QJsonObject &user = {{"id", 7}, {"nickname", "小明"}})
{
    QJsonObject tokens{{"access_token", access}, {"refresh_token", refresh}};
    if (expiresIn)
        tokens.insert("expires_in", *expiresIn);
    if (refreshExpiresIn)
        tokens.insert("refresh_expires_in", *refreshExpiresIn);
    return QJsonObject{{"user", user}, {"tokens", tokens}};
}

inline Reply sessionReply(const QJsonObject &data)
{
    return Reply::json(compact(QJsonObject{{"data", data}}));
}

inline QJsonValue parsedBody(const RecordedRequest &request)
{
    if (request.body.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

// The headers our client chose, without the ones the HTTP stack adds on its own and the
// connection details the test server records.
inline QMap<QString, QString> clientHeaders(const RecordedRequest &request)
{
    static const QSet<QString> stack{
        "host",       "content-length", "connection",  "accept-encoding", "accept-language",
        "user-agent", "remote_addr",    "remote_port", "local_addr",      "local_port"};
    QMap<QString, QString> out;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        if (!stack.contains(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

// Runs the task to its end and returns its value or rethrows its failure.
template<class T> T wait(QCoro::Task<T> task)
{
    return testenv::waitTask(std::move(task));
}

// Runs the task to its end and returns what it threw (null when it succeeded).
template<class T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        wait(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template<class E>
bool throws(const std::exception_ptr &failure, const std::function<void(const E &)> &check = {})
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const E &error) {
        if (check)
            check(error);
        return true;
    } catch (...) {
        return false;
    }
}

inline QString describe(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("no failure");
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return QStringLiteral("ApiException %1 %2").arg(error.statusCode()).arg(error.message());
    } catch (const AppError &error) {
        return QStringLiteral("%1: %2").arg(typeid(error).name(), error.text());
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("unknown");
}

// Everything a test needs: a loopback server, the fakes, and a client installed for it.
struct Fixture
{
    FakePlatform fakes{};
    std::unique_ptr<LoopbackServer> server;

    void setUp()
    {
        ServiceRegistry::instance().clear();
        fakes = installFakePlatform();
        fakes.clock->current = kNow;
        server = std::make_unique<LoopbackServer>();
        api().setServerUrl(server->baseUrl());
        api().setAppVersion(QStringLiteral("1.2.3"));
        api().setHeaderTimeout(std::chrono::seconds(5));
    }

    void tearDown()
    {
        ServiceRegistry::instance().clear();
        // Closes the client's kept-alive connections, so the server need not wait them out.
        Platform::instance().clear();
        server.reset();
    }

    void signIn(const QString &access = "A1", const QString &refresh = "R1",
                std::optional<int> expiresIn = 3600)
    {
        server->on("POST", "/api/v1/auth/email/login", sessionReply(session(access, refresh, expiresIn)));
        wait(api().loginByEmail(QStringLiteral("lin@example.com"), QStringLiteral("pw-123456")));
        server->clearRequests();
    }
};

} // namespace apitest
