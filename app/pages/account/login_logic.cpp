/*
 * Runs the sign-in form without any widget: the setters store what is typed, submit() checks it
 * and sends the request for the current mode, and sendCode() requests the code that registering
 * and resetting need. Both requests are coroutines that may outlive this object, so each holds a
 * QPointer to it and tests that before touching members after a wait. Listeners redraw on
 * changed() and copy texts back on fieldsReset().
 */
#include "pages/account/login_logic.h"

#include "base/errors.h"
#include "services/api.h"
#include "services/api_account.h"

#include <QPointer>

// QString stores UTF-16, where an emoji takes two units: "a" plus one such emoji has size() 3 and
// counts as 2. A surrogate without its partner counts as one.
int characterCount(const QString &text)
{
    int count = 0;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate())
            ++it;
        ++count;
    }
    return count;
}

LoginLogic::LoginLogic(QObject *parent) : QObject(parent)
{
    connect(&m_countdown, &CodeCountdown::ticked, this, &LoginLogic::changed);
}

void LoginLogic::setEmail(const QString &text)
{
    if (text == m_email)
        return;
    m_email = text;
    Q_EMIT changed();
}

void LoginLogic::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    Q_EMIT changed();
}

void LoginLogic::setConfirm(const QString &text)
{
    if (text == m_confirm)
        return;
    m_confirm = text;
    Q_EMIT changed();
}

void LoginLogic::setCode(const QString &text)
{
    if (text == m_code)
        return;
    m_code = text;
    Q_EMIT changed();
}

QString LoginLogic::sendCodeText() const
{
    if (m_countdown.remaining() <= 0)
        return QStringLiteral("获取验证码");
    return QStringLiteral("已发送(%1s)").arg(m_countdown.remaining());
}

void LoginLogic::setCountdownInterval(std::chrono::milliseconds interval)
{
    m_countdown.setInterval(interval);
}

bool LoginLogic::validEmail() const
{
    // Looser than EmailBindingLogic::looksLikeEmail(): "a@" passes here.
    return trimmedEmail().contains(QLatin1Char('@'));
}

// The order decides which message shows when several fields are wrong. Login stops after the
// e-mail and the password, since its form has no confirmation or code.
std::optional<QString> LoginLogic::firstFailingCheck() const
{
    if (!validEmail())
        return QStringLiteral("请输入正确的邮箱地址");
    // Counted as typed: spaces are characters of a password like any other.
    if (characterCount(m_password) < 8)
        return QStringLiteral("密码至少 8 位");
    if (m_mode == Mode::Login)
        return std::nullopt;
    if (m_confirm.isEmpty())
        return QStringLiteral("请再次输入密码");
    if (m_confirm != m_password)
        return QStringLiteral("两次输入的密码不一致，请重新输入");
    if (characterCount(trimmedCode()) != 6)
        return QStringLiteral("请输入 6 位邮箱验证码");
    return std::nullopt;
}

QCoro::Task<> LoginLogic::submit()
{
    // Enter in a password field still reaches here while the button is disabled.
    if (m_busy)
        co_return;
    if (const auto failure = firstFailingCheck()) {
        m_errorText = *failure;
        Q_EMIT changed();
        co_return;
    }

    m_busy = true;
    m_errorText.reset();
    m_infoText.reset();
    Q_EMIT changed();

    // Copied before the wait, because the fields can still be edited while the request runs.
    const Mode mode = m_mode;
    const QString email = trimmedEmail();
    const QString password = m_password;
    const QString code = trimmedCode();
    QPointer self(this);
    try {
        switch (mode) {
        case Mode::Login:
            co_await api().loginByEmail(email, password);
            break;
        case Mode::Register:
            co_await api().registerByEmail(email, password, code);
            break;
        case Mode::Reset:
            co_await AccountApi::resetPassword(email, password, code);
            if (!self)
                co_return;
            // The e-mail and the new password stay, so the user can sign in at once.
            m_infoText = QStringLiteral("密码重置成功，请用新密码登录");
            // Set directly, because switchMode() would also wipe the success message stored just
            // above.
            m_mode = Mode::Login;
            m_code.clear();
            m_confirm.clear();
            Q_EMIT fieldsReset();
            break;
        }
    } catch (const AppError &error) {
        if (!self)
            co_return;
        m_errorText = error.text();
    }
    // A sign-in that succeeded may already have taken the view down.
    if (!self)
        co_return;
    // Reached after success and after a failure alike, so the form is usable again either way.
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<> LoginLogic::sendCode()
{
    if (m_mode == Mode::Login || m_countdown.remaining() > 0)
        co_return;
    if (!validEmail()) {
        m_errorText = QStringLiteral("请输入正确的邮箱地址");
        Q_EMIT changed();
        co_return;
    }
    m_errorText.reset();
    m_infoText.reset();
    Q_EMIT changed();

    const QString email = trimmedEmail();
    const bool forRegister = m_mode == Mode::Register;
    QPointer self(this);
    // An answer for an address the user has since edited speaks of another mailbox: it must
    // neither start the countdown nor put its error under the new address.
    const auto stale = [&] { return !self || trimmedEmail() != email; };
    // stale() tests self before it calls trimmedEmail(), which reads a member. It runs after the
    // wait on both paths, before anything is written.
    try {
        if (forRegister)
            co_await AccountApi::sendRegisterCode(email);
        else
            co_await AccountApi::sendResetCode(email);
    } catch (const AppError &error) {
        if (stale())
            co_return;
        m_errorText = error.text();
        Q_EMIT changed();
        co_return;
    }
    if (stale())
        co_return;
    m_countdown.start(); // a running countdown starts again from the full minute
    Q_EMIT changed();
    Q_EMIT codeSent();
}

// Keeps the e-mail, the password and the countdown. With 40 seconds left after a registration
// code, a reset code has to wait those 40 seconds too. The cleared texts are announced before the
// redraw.
void LoginLogic::switchMode(Mode mode)
{
    m_mode = mode;
    m_errorText.reset();
    m_infoText.reset();
    m_code.clear();
    m_confirm.clear();
    Q_EMIT fieldsReset();
    Q_EMIT changed();
}
