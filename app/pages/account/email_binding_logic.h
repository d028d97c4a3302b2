#pragma once

#include "pages/account/code_countdown_logic.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// What the e-mail binding dialog decides: the code request for the address in the field, whether
// the server wants a sign-in password set with the binding, when binding is allowed, and where
// each failure shows. The dialog draws this state and forwards input.
class EmailBindingLogic : public QObject
{
    Q_OBJECT
public:
    static constexpr int CountdownSeconds = CodeCountdown::Seconds;
    static constexpr int MinPasswordLength = 8;
    static constexpr int MaxPasswordLength = 72;
    static constexpr int CodeLength = 6;

    explicit EmailBindingLogic(QObject *parent = nullptr);

    // The only test of an address: something before the "@", at least three characters after
    // it, and at least one character between it and the first "." that follows.
    static bool looksLikeEmail(const QString &text);

    QString email() const { return m_email; }
    QString code() const { return m_code; }
    QString password() const { return m_password; }
    QString confirm() const { return m_confirm; }
    // Edits from the user. An edited address forgets the code, the countdown and the password
    // step, so a code always belongs to the address in the field.
    void editEmail(const QString &text);
    void editCode(const QString &text);
    void editPassword(const QString &text);
    void editConfirm(const QString &text);

    int countdown() const { return m_countdown.remaining(); }
    bool countdownRunning() const { return m_countdown.running(); }
    bool sending() const { return m_sending; }
    bool binding() const { return m_binding; }
    std::optional<bool> requiresPassword() const { return m_requiresPassword; }
    bool showsPasswordFields() const { return m_requiresPassword.value_or(false); }
    std::optional<QString> emailError() const { return m_emailError; }
    std::optional<QString> codeError() const { return m_codeError; }
    std::optional<QString> passwordError() const { return m_passwordError; }

    QString sendButtonText() const;
    bool sendButtonEnabled() const { return !m_sending && m_countdown.remaining() <= 0 && !m_binding; }
    bool canBind() const;

    void setCountdownInterval(std::chrono::milliseconds interval);

    QCoro::Task<> sendCode();
    QCoro::Task<> bind();

Q_SIGNALS:
    void changed();
    // The logic itself changed field texts.
    void fieldsReset();
    // A code is on its way: the code field takes the focus.
    void codeFocusRequested();
    // The server bound the address and saved the new session; the dialog closes with true.
    void bound();

private:
    QString trimmedEmail() const { return m_email.trimmed(); }
    QString trimmedCode() const { return m_code.trimmed(); }
    void clearErrors();

    QString m_email;
    QString m_code;
    QString m_password;
    QString m_confirm;
    bool m_sending = false;
    bool m_binding = false;
    std::optional<bool> m_requiresPassword;
    std::optional<QString> m_emailError;
    std::optional<QString> m_codeError;
    std::optional<QString> m_passwordError;
    // Raised by every code request and every edit of the address: an answer that comes back
    // under an older value belongs to an address no longer in the field.
    int m_codeRequest = 0;
    CodeCountdown m_countdown;
};
