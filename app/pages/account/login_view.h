#pragma once

#include "pages/account/login_logic.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace authform {
class BusyButton;
}

// The screen shown while nobody is signed in: sign in, register with an e-mail code, or reset a
// forgotten password. A successful sign-in or registration stores the session in the API
// client, whose change notification takes this view away; it never switches screens itself.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(QWidget *parent = nullptr);
    ~LoginView() override;

    // The decisions behind the screen (tests shorten the countdown's tick through it).
    LoginLogic &logic() { return *m_logic; }

    static constexpr QSize cardSize{960, 600};

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildBrandSide(QWidget *card);
    QWidget *buildFormSide(QWidget *card);
    void render();
    void syncFields();
    void placeCard();
    void submit();

    LoginLogic *m_logic;
    QWidget *m_card = nullptr;

    QPushButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLineEdit *m_email = nullptr;
    QWidget *m_codeRow = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_sendCode = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_confirmRow = nullptr;
    QLabel *m_confirmLabel = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_info = nullptr;
    QLabel *m_error = nullptr;
    authform::BusyButton *m_submit = nullptr;
    QPushButton *m_toRegister = nullptr;
    QPushButton *m_toReset = nullptr;
    QPushButton *m_toLogin = nullptr;
};
