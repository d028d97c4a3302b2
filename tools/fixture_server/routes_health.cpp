// Whether the server is up (tools/run waits for it).

#include "fixture.h"

namespace {

const fixture::RouteArea area("health", [](fixture::Routes &routes) {
    routes.get(R"(/healthz)", [](fixture::Call &call) {
        call.sendData(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    });
});

} // namespace
