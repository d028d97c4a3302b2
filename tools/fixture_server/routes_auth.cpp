// Sign-in, registration, password reset, token refresh, sign-out, the user record and the
// e-mail binding.

#include "fixture.h"

namespace {

using fixture::Account;
using fixture::Call;
using fixture::HttpError;

bool looksLikeEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at > 0 && at < email.size() - 3 && email.indexOf(QLatin1Char('.'), at) > at + 1;
}

void checkEmail(const QString &email)
{
    if (!looksLikeEmail(email))
        throw HttpError{400, QStringLiteral("请输入正确的邮箱地址")};
}

void checkPassword(const QString &password)
{
    // Both ends are included, and the size counts UTF-16 units, not bytes.
    if (password.size() < 8 || password.size() > 72)
        throw HttpError{400, QStringLiteral("密码长度需为 8–72 位")};
}

// The answer of every call that signs somebody in.
QJsonObject login(Call &call, Account &account)
{
    // Each call issues a new token pair, so registering, refreshing and binding an address all
    // hand the client fresh tokens just as signing in does.
    const fixture::Tokens tokens = call.state.issueTokens(account.id());
    return QJsonObject{
        {QStringLiteral("user"), account.user},
        {QStringLiteral("tokens"),
         QJsonObject{
             {QStringLiteral("access_token"), tokens.access},
             {QStringLiteral("refresh_token"), tokens.refresh},
             {QStringLiteral("expires_in"), call.state.accessLifetimeSeconds()},
             {QStringLiteral("refresh_expires_in"), fixture::State::refreshLifetimeSeconds},
         }},
    };
}

// A key that is missing or isn't a string gives empty text, which the sign-in's empty check and
// the length check in checkPassword both refuse.
QString rawBodyText(const Call &call, const QString &key)
{
    // Passwords are taken as typed, spaces included.
    return call.body().value(key).toString();
}

void install(fixture::Routes &routes)
{
    routes.post(R"(/api/v1/auth/email/login)", [](Call &call) {
        const QString email = call.bodyText(QStringLiteral("email"));
        const QString password = rawBodyText(call, QStringLiteral("password"));
        if (email.isEmpty() || password.isEmpty())
            throw HttpError{400, QStringLiteral("请输入邮箱和密码")};
        Account *account = call.state.accountByEmail(email);
        // An unknown address, an account without a password and a wrong password share one answer,
        // so the reply doesn't tell which of them it was.
        if (!account || account->password.isEmpty() || account->password != password)
            throw HttpError{401, QStringLiteral("邮箱或密码错误")};
        call.sendData(login(call, *account));
    });

    routes.post(R"(/api/v1/auth/email/send-code)", [](Call &call) {
        const QString email = call.bodyText(QStringLiteral("email"));
        const QString purpose = call.bodyText(QStringLiteral("purpose"));
        checkEmail(email);
        // The purpose decides what must hold for the address: registering needs one that is free,
        // resetting needs one that has an account. Binding has its own route because it needs a
        // signed-in user.
        if (purpose == QLatin1String("register")) {
            if (call.state.accountByEmail(email))
                throw HttpError{409, QStringLiteral("该邮箱已注册，请直接登录")};
        } else if (purpose == QLatin1String("reset")) {
            if (!call.state.accountByEmail(email))
                throw HttpError{404, QStringLiteral("该邮箱尚未注册")};
        } else {
            throw HttpError{400, QStringLiteral("不支持的验证码类型")};
        }
        // Stored with its purpose, because the register and reset handlers name theirs when they
        // hand the code to takeCode.
        call.state.rememberCode(email, purpose);
        call.sendData(QJsonObject{{QStringLiteral("sent"), true}, {QStringLiteral("expires_in"), 600}});
    });

    routes.post(R"(/api/v1/auth/email/register)", [](Call &call) {
        const QString email = call.bodyText(QStringLiteral("email"));
        const QString password = rawBodyText(call, QStringLiteral("password"));
        checkEmail(email);
        checkPassword(password);
        if (call.state.accountByEmail(email))
            throw HttpError{409, QStringLiteral("该邮箱已注册，请直接登录")};
        // The code is looked at last, so a request refused for its address or password doesn't get
        // as far as takeCode.
        if (!call.state.takeCode(email, QStringLiteral("register"), call.bodyText(QStringLiteral("code"))))
            throw HttpError{400, QStringLiteral("验证码错误或已过期")};
        Account &account = call.state.addAccount(email, password);
        call.sendData(login(call, account));
    });

    routes.post(R"(/api/v1/auth/email/reset-password)", [](Call &call) {
        const QString email = call.bodyText(QStringLiteral("email"));
        const QString password = rawBodyText(call, QStringLiteral("password"));
        checkEmail(email);
        checkPassword(password);
        Account *account = call.state.accountByEmail(email);
        if (!account)
            throw HttpError{404, QStringLiteral("该邮箱尚未注册")};
        if (!call.state.takeCode(email, QStringLiteral("reset"), call.bodyText(QStringLiteral("code"))))
            throw HttpError{400, QStringLiteral("验证码错误或已过期")};
        // Unlike registration, a reset hands out no tokens: the sessions are revoked and the
        // client has to sign in with the new password.
        account->password = password;
        call.state.revokeAllSessions(account->id());
        call.sendData(QJsonObject{{QStringLiteral("reset"), true}});
    });

    routes.post(R"(/api/v1/auth/refresh)", [](Call &call) {
        // A null account means the token leads to nobody, and the client is told to sign in again.
        // Otherwise the answer has the same shape as a sign-in, with the user record included.
        Account *account = call.state.takeRefreshToken(call.bodyText(QStringLiteral("refresh_token")));
        if (!account)
            throw HttpError{401, QStringLiteral("登录已过期，请重新登录")};
        call.sendData(login(call, *account));
    });

    routes.post(R"(/api/v1/auth/logout)", [](Call &call) {
        // No signed-in user is required, so a client whose access token has run out can still sign
        // out. The answer is null data.
        call.state.revokeRefreshToken(call.bodyText(QStringLiteral("refresh_token")));
        call.sendData(QJsonValue());
    });

    routes.get(R"(/api/v1/me)", [](Call &call) { call.sendData(call.requireUser().user); });

    routes.get(R"(/api/v1/auth/bindings)", [](Call &call) {
        const Account &account = call.requireUser();
        // Holds "email" or nothing, so an account without an address gets an empty list rather
        // than a missing key.
        QJsonArray providers;
        if (!account.email().isEmpty())
            providers.append(QStringLiteral("email"));
        call.sendData(QJsonObject{{QStringLiteral("email"), account.email()},
                                  {QStringLiteral("providers"), providers}});
    });

    routes.post(R"(/api/v1/auth/email/bind/send-code)", [](Call &call) {
        Account &account = call.requireUser();
        const QString email = call.bodyText(QStringLiteral("email"));
        checkEmail(email);
        // The account's own binding is tested before the address, so a user who already has one
        // gets that message whatever address was sent.
        if (!account.email().isEmpty())
            throw HttpError{409, QStringLiteral("当前账号已绑定邮箱")};
        if (call.state.accountByEmail(email))
            throw HttpError{409, QStringLiteral("该邮箱已被其他账号使用")};
        call.state.rememberCode(email, QStringLiteral("bind"));
        // Tells the client whether the bind call that follows must also carry a new password.
        call.sendData(QJsonObject{{QStringLiteral("sent"), true},
                                  {QStringLiteral("requires_password"), account.password.isEmpty()}});
    });

    routes.post(R"(/api/v1/auth/email/bind)", [](Call &call) {
        Account &account = call.requireUser();
        const QString email = call.bodyText(QStringLiteral("email"));
        const QString password = rawBodyText(call, QStringLiteral("password"));
        checkEmail(email);
        if (!account.email().isEmpty())
            throw HttpError{409, QStringLiteral("当前账号已绑定邮箱")};
        if (call.state.accountByEmail(email))
            throw HttpError{409, QStringLiteral("该邮箱已被其他账号使用")};
        // A password is demanded only where the account has none. For an account that has one,
        // whatever was sent is neither checked nor stored.
        if (account.password.isEmpty() && (password.size() < 8 || password.size() > 72))
            throw HttpError{400, QStringLiteral("请设置 8–72 位的登录密码")};
        if (!call.state.takeCode(email, QStringLiteral("bind"), call.bodyText(QStringLiteral("code"))))
            throw HttpError{400, QStringLiteral("验证码错误或已过期")};
        // Written into the user record before login() copies that record into the answer, so the
        // client sees the new address at once.
        account.user.insert(QStringLiteral("email"), email);
        if (account.password.isEmpty())
            account.password = password;
        call.sendData(login(call, account));
    });
}

// A namespace-scope object, so its construction at program start is what hands install over;
// nothing else in this file calls that function.
const fixture::RouteArea area("auth", install);

} // namespace
