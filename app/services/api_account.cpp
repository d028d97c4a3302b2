/*
 * Builds the account requests and hands them to the shared client from api(). The code mails
 * behind sendEmailCode, the password reset and the release check go through requestWithoutSession,
 * so they work while nobody is signed in; the bindings and the bind code use requestObject, which
 * needs a session. No answer is kept here.
 */
#include "services/api_account.h"

#include "services/api.h"
#include "services/api_calls.h"

using namespace apicall;

namespace AccountApi {

QCoro::Task<QJsonObject> accountBindings()
{
    return api().requestObject(GET, QStringLiteral("/api/v1/auth/bindings"));
}

QCoro::Task<QJsonValue> sendEmailCode(const QString &email, const QString &purpose)
{
    return api().requestWithoutSession(
        POST, QStringLiteral("/api/v1/auth/email/send-code"),
        JsonBody{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), purpose}});
}

QCoro::Task<QJsonValue> sendRegisterCode(const QString &email)
{
    return sendEmailCode(email, QStringLiteral("register"));
}

QCoro::Task<QJsonValue> sendResetCode(const QString &email)
{
    return sendEmailCode(email, QStringLiteral("reset"));
}

QCoro::Task<QJsonValue> resetPassword(const QString &email, const QString &password, const QString &code)
{
    return api().requestWithoutSession(POST, QStringLiteral("/api/v1/auth/email/reset-password"),
                                       JsonBody{{QStringLiteral("email"), email},
                                                {QStringLiteral("password"), password},
                                                {QStringLiteral("code"), code}});
}

QCoro::Task<QJsonObject> sendBindEmailCode(const QString &email)
{
    return api().requestObject(POST, QStringLiteral("/api/v1/auth/email/bind/send-code"),
                               JsonBody{{QStringLiteral("email"), email}});
}

QCoro::Task<QJsonObject> checkUpdate(const QString &platform, const QString &version)
{
    // Both values go into one arg() call, which fills the places in a single pass. A platform
    // "a/b" encodes to "a%2Fb"; with chained arg() calls its "%2" would be taken for the version's
    // place.
    const QString path = QStringLiteral("/api/v1/app/latest?platform=%1&version=%2")
                             .arg(encodeQueryValue(platform), encodeQueryValue(version));
    co_return requireObject(co_await api().requestWithoutSession(GET, path, std::nullopt));
}

} // namespace AccountApi
