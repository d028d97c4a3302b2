// The release check. The demo server has no newer release to offer.

#include "fixture.h"

namespace {

using fixture::Call;

const fixture::RouteArea area("app", [](fixture::Routes &routes) {
    routes.get(R"(/api/v1/app/latest)", [](Call &call) {
        if (call.query(QStringLiteral("platform")).isEmpty())
            throw fixture::HttpError{400, QStringLiteral("缺少平台参数")};
        call.sendData(
            QJsonObject{{QStringLiteral("has_update"), false}, {QStringLiteral("latest"), QJsonValue()}});
    });
});

} // namespace
