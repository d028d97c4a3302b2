#pragma once

#include "pages/account/code_countdown_logic.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// What the sign-in view decides: the fields as typed, the mode, the checks in their order, the
// requests to the server and the shared countdown before another code may be requested. The
// widget only draws this state and forwards input; tests drive it without painting.
class LoginLogic : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Login, Register, Reset };
    Q_ENUM(Mode)

    static constexpr int CountdownSeconds = CodeCountdown::Seconds;

    explicit LoginLogic(QObject *parent = nullptr);

    // The fields as typed. The e-mail and the code are trimmed only when tested and sent.
    QString email() const { return m_email; }
    QString password() const { return m_password; }
    QString confirm() const { return m_confirm; }
    QString code() const { return m_code; }
    void setEmail(const QString &text);
    void setPassword(const QString &text);
    void setConfirm(const QString &text);
    void setCode(const QString &text);

    Mode mode() const { return m_mode; }
    bool busy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_errorText; }
    std::optional<QString> infoText() const { return m_infoText; }
    int countdown() const { return m_countdown.remaining(); }
    bool countdownRunning() const { return m_countdown.running(); }

    // "获取验证码" while another code may be requested, else the seconds left.
    QString sendCodeText() const;
    bool sendCodeEnabled() const { return m_countdown.remaining() <= 0; }

    // Tests shorten the one-second tick so nobody waits a minute.
    void setCountdownInterval(std::chrono::milliseconds interval);

    bool validEmail() const;
    // The message of the first check that fails for the current mode, or none.
    std::optional<QString> firstFailingCheck() const;

    // Checks the fields and sends the sign-in, registration or reset request.
    QCoro::Task<> submit();
    // Asks the server to e-mail a code for the current mode (register or reset only).
    QCoro::Task<> sendCode();
    void switchMode(Mode mode);

Q_SIGNALS:
    // Any change of the state, the fields included.
    void changed();
    // The logic itself changed field texts (cleared the code and the confirmation).
    void fieldsReset();
    // The server accepted a code request; the view tells the user to look in the mailbox.
    void codeSent();

private:
    QString trimmedEmail() const { return m_email.trimmed(); }
    QString trimmedCode() const { return m_code.trimmed(); }

    QString m_email;
    QString m_password;
    QString m_confirm;
    QString m_code;
    Mode m_mode = Mode::Login;
    bool m_busy = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_infoText;
    CodeCountdown m_countdown;
};

// Characters as a user counts them: an emoji or a rare CJK character is one, not two.
int characterCount(const QString &text);
