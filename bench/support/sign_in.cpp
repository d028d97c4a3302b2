#include "support/sign_in.h"

#include "support/bench.h"

#include "services/api.h"
#include "services/async.h"
#include "support/loopback_server.h"

#include <QJsonDocument>

#include <cstdio>

namespace bench {

bool signIn(LoopbackServer &server, int timeoutMs, const QJsonObject &user)
{
    const QJsonObject tokens{{QStringLiteral("access_token"), QStringLiteral("a")},
                             {QStringLiteral("refresh_token"), QStringLiteral("r")},
                             {QStringLiteral("expires_in"), 86400},
                             {QStringLiteral("refresh_expires_in"), 86400}};
    const QJsonObject answer{{QStringLiteral("user"), user}, {QStringLiteral("tokens"), tokens}};
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/email/login"),
              Reply::data(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    api().setServerUrl(server.baseUrl());
    // A failed sign-in is logged by runDetached; the client then stays signed out.
    runDetached(api().loginByEmail(QStringLiteral("bench@example.com"), QStringLiteral("bench-123456")),
                "bench sign-in");
    if (waitFor(timeoutMs, [] { return api().isSignedIn(); }))
        return true;
    std::fprintf(stderr, "bench: could not sign in to the local server\n");
    return false;
}

} // namespace bench
