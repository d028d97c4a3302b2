#pragma once

#include <QJsonObject>

class LoopbackServer;

namespace bench {

// Points the API client at `server`, has the server take any e-mail sign-in as `user` (with
// tokens good for a day, longer than any benchmark runs) and signs in, turning the event loop
// meanwhile. Whether the client is signed in within `timeoutMs`; says why not on stderr.
bool signIn(LoopbackServer &server, int timeoutMs,
            const QJsonObject &user = QJsonObject{{QStringLiteral("id"), 1}});

} // namespace bench
