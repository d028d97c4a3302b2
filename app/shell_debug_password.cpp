/*
 * Builds the form that asks for the debug password and checks what is typed. The constructor lays
 * out the widgets and wires them: the toggle action flips m_obscure and updateObscure() carries
 * that over to the field, while Enter and the confirm button both lead to submit(). The outcome
 * leaves the form only through popRoute(): true after an accepted password, false from the close
 * and cancel buttons. A refused entry keeps the form open with a message in m_error, which the
 * next edit clears.
 */
#include "shell_debug_password.h"

#include "services/settings.h"
#include "shell_sidebar_logic.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell_detail {

// The pointer members have no initializers, so the order in here matters: m_field and m_toggle
// must exist before updateObscure() runs, and m_error before the text can change. The lambdas read
// the members only when they fire, so they may be connected earlier.
DebugPasswordDialog::DebugPasswordDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("debugPasswordDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *tile = new QWidget(this);
    tile->setFixedSize(40, 40);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(theme::accentTint.css()));
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(
        new IconView(QStringLiteral("terminal"), 22, theme::accent, IconStyle::Rounded, tile), 0,
        Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("打开调试面板"), this);
    title->setFont(theme::sans(17, QFont::ExtraBold));
    auto *subtitle = new QLabel(QStringLiteral("请输入调试密码以继续"), this);
    subtitle->setFont(theme::sans(12.5));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.css()));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto *close = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), this, 20,
                                 theme::onSurfaceVariant, IconStyle::Rounded);
    close->setObjectName(QStringLiteral("closeButton"));
    // Pops with false, as the cancel button does, so whoever awaits the dialog gets a definite
    // "no".
    connect(close, &QToolButton::clicked, this, [this] { popRoute(this, false); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(20);

    auto *label = new QLabel(QStringLiteral("调试密码"), this);
    label->setFont(theme::sans(13, QFont::DemiBold));
    column->addWidget(label);
    column->addSpacing(8);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setPlaceholderText(QStringLiteral("请输入密码"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setMinimumHeight(44);
    m_field->setFont(theme::sans(14));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 10px;"
                       " background: white; lineedit-password-character: 8226; }"
                       "QLineEdit:focus { border: 2px solid %2; }")
            .arg(theme::outlineVariant.css(), theme::accent.css()));
    // Added with an empty icon; updateObscure() below supplies the icon and tooltip that fit the
    // starting state.
    m_toggle = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_toggle->setObjectName(QStringLiteral("toggleObscure"));
    connect(m_toggle, &QAction::triggered, this, [this] {
        m_obscure = !m_obscure;
        updateObscure();
    });
    updateObscure();
    // An edit makes the last refusal out of date. The label's text doubles as the flag for a shown
    // error, so ordinary typing touches nothing.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (!m_error->text().isEmpty()) {
            m_error->clear();
            m_error->hide();
        }
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
    column->addWidget(m_field);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(theme::sans(12));
    m_error->setStyleSheet(QStringLiteral("color: %1; padding: 6px 12px 0 12px;").arg(theme::error.css()));
    // A hidden label takes no room in the column, so the form grows by the error line only after a
    // refusal.
    m_error->hide();
    column->addWidget(m_error);
    column->addSpacing(22);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel = makeButton(ButtonKind::Outlined, QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { popRoute(this, false); });
    auto *confirm = makeButton(ButtonKind::Filled, QStringLiteral("确认"), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    connect(confirm, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    // Focus waits for the next turn of the event loop, because the form is still under
    // construction here and has not yet been handed to its dialog. The field is also the timer's
    // context object, so the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_field, [field = QPointer(m_field)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

// Brings the field and its action in line with m_obscure. The icon shows the present state while
// the tooltip names what a click will do: with the text hidden it is the crossed-out eye and
// "显示密码".
void DebugPasswordDialog::updateObscure()
{
    m_field->setEchoMode(m_obscure ? QLineEdit::Password : QLineEdit::Normal);
    m_toggle->setIcon(
        materialIcon(m_obscure ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                     theme::onSurfaceVariant, IconStyle::Rounded));
    m_toggle->setToolTip(plainToolTip(m_obscure ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码")));
}

void DebugPasswordDialog::submit()
{
    // The setting is read at each attempt, so the entry is compared with the password in force
    // now, not the one from when the form opened.
    if (debugPasswordAccepted(m_field->text(), InstallationSettings::instance().debugPassword())) {
        popRoute(this, true);
        return;
    }
    // Selecting the text below does not count as a change, so this message stays until the user
    // really edits the field.
    m_error->setText(QStringLiteral("密码不正确，请重新输入"));
    m_error->show();
    // The next typing replaces the wrong entry.
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace shell_detail
