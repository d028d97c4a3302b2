/*
 * Holds the state behind a form that ties an e-mail address to an account. Typed text comes in
 * through the edit functions; sendCode() requests a code and learns from the answer whether a
 * password is wanted too, and bind() submits once canBind() agrees. canBind() refuses until that
 * answer has come, so sendCode() has to succeed first for the address in the field. State changes
 * are announced by changed(), and a failure is stored as text for the field it concerns.
 */
#include "pages/account/email_binding_logic.h"

#include "base/errors.h"
#include "pages/account/login_logic.h"
#include "services/api.h"
#include "services/api_account.h"
#include "services/json.h"

#include <QPointer>

EmailBindingLogic::EmailBindingLogic(QObject *parent) : QObject(parent)
{
    connect(&m_countdown, &CodeCountdown::ticked, this, &EmailBindingLogic::changed);
}

bool EmailBindingLogic::looksLikeEmail(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at >= text.size() - 3)
        return false;
    const qsizetype dot = text.indexOf(QLatin1Char('.'), at + 1);
    return dot > at + 1;
}

void EmailBindingLogic::editEmail(const QString &text)
{
    if (text == m_email)
        return;
    m_email = text;
    m_countdown.stop();
    // Back to unknown, not to false: canBind() then refuses until a code request for the new
    // address has been answered.
    m_requiresPassword.reset();
    clearErrors();
    m_code.clear();
    m_password.clear();
    m_confirm.clear();
    // A request still running was for the old address; its answer will be dropped, so the
    // send button is free for the new one at once.
    ++m_codeRequest;
    m_sending = false;
    Q_EMIT fieldsReset();
    Q_EMIT changed();
}

void EmailBindingLogic::editCode(const QString &text)
{
    if (text == m_code)
        return;
    m_code = text;
    m_codeError.reset();
    Q_EMIT changed();
}

void EmailBindingLogic::editPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    m_passwordError.reset();
    Q_EMIT changed();
}

void EmailBindingLogic::editConfirm(const QString &text)
{
    if (text == m_confirm)
        return;
    m_confirm = text;
    m_passwordError.reset();
    Q_EMIT changed();
}

QString EmailBindingLogic::sendButtonText() const
{
    if (m_sending)
        return QStringLiteral("发送中");
    if (m_countdown.remaining() <= 0)
        return QStringLiteral("获取验证码");
    return QStringLiteral("%1s").arg(m_countdown.remaining());
}

bool EmailBindingLogic::canBind() const
{
    // The has_value() test also guards the dereference of m_requiresPassword further down.
    if (m_binding || !m_requiresPassword.has_value())
        return false;
    if (trimmedEmail().isEmpty() || characterCount(trimmedCode()) != CodeLength)
        return false;
    if (*m_requiresPassword) {
        const int length = characterCount(m_password);
        if (length < MinPasswordLength || length > MaxPasswordLength || m_confirm != m_password)
            return false;
    }
    return true;
}

void EmailBindingLogic::setCountdownInterval(std::chrono::milliseconds interval)
{
    m_countdown.setInterval(interval);
}

// Emits nothing; callers follow it with changed().
void EmailBindingLogic::clearErrors()
{
    m_emailError.reset();
    m_codeError.reset();
    m_passwordError.reset();
}

QCoro::Task<> EmailBindingLogic::sendCode()
{
    if (!looksLikeEmail(trimmedEmail())) {
        m_emailError = QStringLiteral("请输入正确的电子邮箱");
        Q_EMIT changed();
        co_return;
    }
    if (m_sending || m_countdown.remaining() > 0 || m_binding)
        co_return;
    m_sending = true;
    clearErrors();
    Q_EMIT changed();

    // Request 1 followed by an edit leaves the counter at 2, so answer 1 is dropped without
    // touching m_sending, which may by then belong to a newer request. current() asks self first,
    // because m_codeRequest is a member and cannot be read once the object is gone.
    const int request = ++m_codeRequest;
    QPointer self(this);
    const auto current = [&] { return self && request == m_codeRequest; };
    try {
        const QJsonObject answer = co_await AccountApi::sendBindEmailCode(trimmedEmail());
        if (!current())
            co_return;
        m_sending = false;
        m_countdown.start();
        m_requiresPassword = json::flag(answer, QLatin1StringView("requires_password"));
        if (!*m_requiresPassword) {
            m_password.clear();
            m_confirm.clear();
            Q_EMIT fieldsReset();
        }
        Q_EMIT changed();
        Q_EMIT codeFocusRequested();
    } catch (const AppError &error) {
        if (!current())
            co_return;
        m_sending = false;
        m_emailError = error.text();
        Q_EMIT changed();
    }
}

QCoro::Task<> EmailBindingLogic::bind()
{
    if (!canBind())
        co_return;
    if (!looksLikeEmail(trimmedEmail())) {
        m_emailError = QStringLiteral("请输入正确的电子邮箱");
        Q_EMIT changed();
        co_return;
    }
    m_binding = true;
    clearErrors();
    Q_EMIT changed();

    // The password goes along only if it was asked for; otherwise a null string is passed.
    const QString password = *m_requiresPassword ? m_password : QString();
    QPointer self(this);
    try {
        co_await api().bindEmail(trimmedEmail(), trimmedCode(), password);
        // Binding stays on until the dialog has closed.
        if (self)
            Q_EMIT bound();
    } catch (const AppError &error) {
        if (!self)
            co_return;
        const QString message = error.text();
        m_binding = false;
        // The server's wording picks the field: a message containing this phrase opens the
        // password step even if sendCode() was told none was needed. Any other failure is shown at
        // the code.
        if (message.contains(QStringLiteral("登录密码"))) {
            m_requiresPassword = true;
            m_passwordError = message;
        } else {
            m_codeError = message;
        }
        Q_EMIT changed();
    }
}
