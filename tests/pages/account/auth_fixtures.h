#pragma once

// Scripted sign-in answers and helpers shared by the sign-in and e-mail binding tests.

#include "platform/network.h"
#include "platform/platform.h"
#include "services/api.h"
#include "services/service_registry.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <future>
#include <memory>

namespace authfixtures {

namespace loginpaths {
inline const QString SendCode = QStringLiteral("/api/v1/auth/email/send-code");
inline const QString Login = QStringLiteral("/api/v1/auth/email/login");
inline const QString Register = QStringLiteral("/api/v1/auth/email/register");
inline const QString Reset = QStringLiteral("/api/v1/auth/email/reset-password");
} // namespace loginpaths

namespace bindpaths {
inline const QString SendCode = QStringLiteral("/api/v1/auth/email/bind/send-code");
inline const QString Bind = QStringLiteral("/api/v1/auth/email/bind");
} // namespace bindpaths

inline QByteArray sessionData(const QString &access = QStringLiteral("access-1"),
                              const QString &refresh = QStringLiteral("refresh-1"), qint64 userId = 7)
{
    const QJsonObject data{
        {"user", QJsonObject{{"id", userId}, {"nickname", QStringLiteral("小晴")}}},
        {"tokens", QJsonObject{{"access_token", access},
                               {"refresh_token", refresh},
                               {"expires_in", 900},
                               {"refresh_expires_in", 2592000}}},
    };
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

inline QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A fresh API client talking to the given server, installed as the process-wide one.
inline Api &installApi(const LoopbackServer &server)
{
    ServiceRegistry::instance().install(std::make_unique<Api>());
    api().setServerUrl(server.baseUrl());
    return api();
}

// Signs the installed client in through the server; true when it worked.
inline bool signIn(LoopbackServer &server)
{
    server.on("POST", loginpaths::Login, Reply::data(sessionData()));
    testenv::waitTask(api().loginByEmail(QStringLiteral("me@example.com"), QStringLiteral("12345678")));
    server.clearRequests();
    return api().isSignedIn();
}

// Closes the client's idle keep-alive connections (and the client), so the server can stop
// without waiting for them to time out. Clearing the cache ends the network thread under an
// exchange still in flight without ever finishing its reply, which would leave the coroutine
// waiting for it suspended for good: such exchanges are aborted first.
inline void dropConnections()
{
    abortExchangesInFlight(*platform().network().manager());
    platform().network().manager()->clearConnectionCache();
    ServiceRegistry::instance().install(std::make_unique<Api>());
}

using testenv::Gate;

} // namespace authfixtures
