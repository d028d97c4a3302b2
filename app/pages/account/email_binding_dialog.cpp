/*
 * Shows one of two modal dialogs: a notice when an address is passed in, otherwise a form for an
 * address, a code and, when the logic asks for it, a password. What the user types goes to the
 * logic object, and its changed signal makes the form redraw its controls from the logic's state.
 * Text flows back into the fields only when the logic resets them. Sending a code and binding run
 * as detached coroutines, so their outcome reaches the form through the logic's signals. The bound
 * signal closes the dialog with true, which becomes the result of the awaiting caller.
 */
#include "pages/account/email_binding_dialog.h"

#include "pages/account/auth_form.h"
#include "pages/account/email_binding_logic.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kAccent = theme::accent;

// A round or rounded-square tile in a light tint of the accent, with an icon in its middle.
class IconTile : public QWidget
{
public:
    IconTile(const QString &icon, int size, int iconSize, bool round, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_iconSize(iconSize), m_round(round)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // An alpha of 30 out of 255 is about 12 percent, so the surface behind shows through the
        // tint.
        painter.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 30));
        // The tile is square, so half its width as the radius gives a full circle.
        const qreal radius = m_round ? width() / 2.0 : 12;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        // Centres the icon: a tile of 44 with an icon of 24 leaves (44 - 24) / 2 = 10 pixels on
        // each side.
        const qreal inset = (width() - m_iconSize) / 2.0;
        paintIcon(&painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_icon, kAccent);
    }

private:
    QString m_icon;
    int m_iconSize;
    bool m_round;
};

// The notice for an account that already has an address.
class BoundEmailNotice : public QWidget
{
public:
    explicit BoundEmailNotice(const QString &email)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(28, 30, 28, 26);
        column->setSpacing(0);
        column->addWidget(new IconTile(QStringLiteral("mark_email_read"), 64, 32, true, this), 0,
                          Qt::AlignHCenter);
        column->addSpacing(16);
        QLabel *title = plainLabel(QStringLiteral("邮箱已绑定"),
                                   theme::textTheme().titleLarge.withWeight(QFont::Bold), this);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        column->addSpacing(10);
        QLabel *address = plainLabel(
            email, theme::textTheme().titleMedium.withWeight(QFont::Bold).withColor(kAccent), this);
        address->setObjectName(QStringLiteral("boundEmail"));
        address->setAlignment(Qt::AlignHCenter);
        address->setWordWrap(true);
        column->addWidget(address);
        column->addSpacing(10);
        QLabel *text = plainLabel(QStringLiteral("在其他平台绑定同一邮箱，即可使用同一个学习账号。"),
                                  theme::textTheme().bodyMedium.withColor(theme::onSurfaceVariant), this);
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        column->addSpacing(24);
        QPushButton *ok = authform::primaryButton(QStringLiteral("知道了"), 46, this);
        ok->setObjectName(QStringLiteral("acknowledge"));
        // Closes without a value; showEmailBindingDialog() reports false after this notice
        // whatever the route returns.
        connect(ok, &QPushButton::clicked, this, [this] { popRoute(this); });
        column->addWidget(ok);
    }
};

// The code field with its send button at its end.
class CodeField : public QLineEdit
{
public:
    explicit CodeField(QWidget *parent) : QLineEdit(parent)
    {
        // A child of the line edit, so it lies on top of the field. It has no caption until the
        // form's render() sets one, and its fixed width keeps the text area from changing when the
        // caption does.
        m_send = authform::textButton(QString(), this);
        m_send->setObjectName(QStringLiteral("sendCode"));
        m_send->setFixedWidth(96);
    }
    QPushButton *sendButton() const { return m_send; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLineEdit::resizeEvent(event);
        const int inset = 6;
        // Placed by hand because no layout manages the inside of a line edit. In a field 388 wide
        // the button starts at 388 - 96 - 6 = 286.
        m_send->setGeometry(width() - m_send->width() - inset, inset, m_send->width(), height() - 2 * inset);
        // Keeps typed text from running under the button. The margin covers the button's width,
        // and the padding from styleField() makes up for the inset.
        setTextMargins(0, 0, m_send->width(), 0);
    }

private:
    QPushButton *m_send;
};

// The binding form. It scrolls when the window is too short for it, and tells the route holding
// it to re-measure whenever its content grows or shrinks (the password step comes and goes).
class EmailBindingForm : public QScrollArea
{
public:
    EmailBindingForm() : m_logic(new EmailBindingLogic(this))
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The selector reaches the scroll area and the contents widget two levels below it, but
        // nothing deeper, so the fields and buttons keep their own backgrounds.
        setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(26, 24, 26, 26);
        column->setSpacing(0);
        // Has to come before the tab order and the connections, because it creates m_close.
        buildHeader(inner, column);
        column->addSpacing(22);

        column->addWidget(authform::fieldLabel(QStringLiteral("电子邮箱"), inner));
        column->addSpacing(6);
        m_email = authform::field(QStringLiteral("name@example.com"), false, 46, inner);
        m_email->setObjectName(QStringLiteral("email"));
        m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        column->addWidget(m_email);
        m_emailError = messageUnder(inner, column);

        column->addSpacing(14);
        column->addWidget(authform::fieldLabel(QStringLiteral("验证码"), inner));
        column->addSpacing(6);
        m_code = new CodeField(inner);
        authform::styleField(m_code, QStringLiteral("6 位验证码"), false, 46);
        m_code->setObjectName(QStringLiteral("code"));
        m_code->setMaxLength(EmailBindingLogic::CodeLength);
        // Only advice to input methods. There is no validator on the field, so the logic may be
        // handed characters other than digits.
        m_code->setInputMethodHints(Qt::ImhDigitsOnly);
        column->addWidget(m_code);
        m_codeError = messageUnder(inner, column);

        // One widget holds the whole step, so render() shows or hides it with a single call. The
        // gap above it is the step's own top margin of 14, not spacing in the outer column, and
        // therefore disappears with it.
        m_passwordStep = new QWidget(inner);
        auto *step = new QVBoxLayout(m_passwordStep);
        step->setContentsMargins(0, 14, 0, 0);
        step->setSpacing(6);
        step->addWidget(authform::fieldLabel(QStringLiteral("设置登录密码"), m_passwordStep));
        m_password = authform::field(QStringLiteral("8–72 位密码"), true, 46, m_passwordStep);
        m_password->setObjectName(QStringLiteral("password"));
        m_password->setMaxLength(EmailBindingLogic::MaxPasswordLength);
        step->addWidget(m_password);
        step->addSpacing(8);
        step->addWidget(authform::fieldLabel(QStringLiteral("确认登录密码"), m_passwordStep));
        m_confirm = authform::field(QStringLiteral("再次输入密码"), true, 46, m_passwordStep);
        m_confirm->setObjectName(QStringLiteral("confirm"));
        m_confirm->setMaxLength(EmailBindingLogic::MaxPasswordLength);
        step->addWidget(m_confirm);
        m_passwordError = authform::messageLine(theme::failure, 12, m_passwordStep);
        m_passwordError->setObjectName(QStringLiteral("passwordError"));
        step->addWidget(m_passwordError);
        m_passwordHint = authform::messageLine(theme::onSurfaceVariant, 12, m_passwordStep);
        // The text is set once here; render() decides when the line is visible.
        m_passwordHint->setText(QStringLiteral("设置后可在桌面端和移动端使用邮箱登录"));
        step->addWidget(m_passwordHint);
        column->addWidget(m_passwordStep);

        column->addSpacing(18);
        column->addWidget(buildNote(inner));
        column->addSpacing(18);
        m_bind = authform::primaryButton(QString(), 48, inner);
        m_bind->setObjectName(QStringLiteral("bind"));
        column->addWidget(m_bind);

        setWidget(inner);
        inner->installEventFilter(this);

        // Without these calls Tab would follow the order of construction and begin with the close
        // button from the header. The chain puts that button last and the send button right after
        // its field. Hidden password fields are skipped by Qt.
        setTabOrder(m_email, m_code);
        setTabOrder(m_code, m_code->sendButton());
        setTabOrder(m_code->sendButton(), m_password);
        setTabOrder(m_password, m_confirm);
        setTabOrder(m_confirm, m_bind);
        setTabOrder(m_bind, m_close);

        // textEdited fires for the user's edits but not for setText(), so the texts syncFields()
        // writes are not reported back to the logic as new input.
        connect(m_email, &QLineEdit::textEdited, m_logic, &EmailBindingLogic::editEmail);
        connect(m_code, &QLineEdit::textEdited, m_logic, &EmailBindingLogic::editCode);
        connect(m_password, &QLineEdit::textEdited, m_logic, &EmailBindingLogic::editPassword);
        connect(m_confirm, &QLineEdit::textEdited, m_logic, &EmailBindingLogic::editConfirm);
        // Return reaches the logic even while the send button is disabled, so whether a request
        // may go out is for the logic to decide.
        connect(m_email, &QLineEdit::returnPressed, this, [this] { sendCode(); });
        connect(m_code->sendButton(), &QPushButton::clicked, this, [this] { sendCode(); });
        connect(m_code, &QLineEdit::returnPressed, this, [this] {
            // An empty optional means it is not known whether a password is needed. That counts as
            // no, and Return goes on to bind(); only a definite yes moves the focus to the
            // password.
            if (m_logic->requiresPassword().value_or(false))
                m_password->setFocus(Qt::OtherFocusReason);
            else
                bind();
        });
        connect(m_confirm, &QLineEdit::returnPressed, this, [this] { bind(); });
        connect(m_bind, &QPushButton::clicked, this, [this] { bind(); });
        // The route is looked up at the click, because the form is constructed before it is placed
        // in a dialog.
        connect(m_close, &QToolButton::clicked, this, [this] {
            if (OverlayRoute *route = OverlayRoute::of(this))
                route->maybePop();
        });
        // State and text have separate signals. A redraw leaves the field texts alone, so one that
        // happens during typing does not move the cursor.
        connect(m_logic, &EmailBindingLogic::changed, this, [this] { render(); });
        connect(m_logic, &EmailBindingLogic::fieldsReset, this, [this] { syncFields(); });
        connect(m_logic, &EmailBindingLogic::codeFocusRequested, this,
                [this] { m_code->setFocus(Qt::OtherFocusReason); });
        connect(m_logic, &EmailBindingLogic::bound, this, [this] { popRoute(this, true); });
        // The first pass supplies the captions of the send and bind buttons, which were created
        // empty, and sets the visibility of the password step.
        render();
    }

    EmailBindingLogic &logic() { return *m_logic; }

    // The size hint of QScrollArea itself is capped, which would make the dialog scroll although
    // the window has room. The contents' own hint is the full size.
    QSize sizeHint() const override { return widget()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // The wrapping labels need more lines in a narrower dialog, so the height is asked of the
    // contents' layout for the given width. The total includes the layout's margins.
    int heightForWidth(int width) const override
    {
        QLayout *layout = widget()->layout();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                           : widget()->sizeHint().height();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The scroll area uses this event to adjust its contents but does not report it further
        // up. Posting a fresh one to the form makes the change of size known there, after the
        // current event is finished.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        // The base class still has to see the event, since it resizes the contents widget in
        // response.
        return QScrollArea::eventFilter(watched, event);
    }

    // The timer has the address field as its context object, so the call is dropped if the form is
    // destroyed before it fires.
    void showEvent(QShowEvent *event) override
    {
        QScrollArea::showEvent(event);
        // After the route has placed the focus on its first control: the address comes first.
        QTimer::singleShot(0, m_email, [email = m_email] { email->setFocus(Qt::OtherFocusReason); });
    }

private:
    void buildHeader(QWidget *inner, QVBoxLayout *column)
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new IconTile(QStringLiteral("link"), 44, 24, false, inner), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(QStringLiteral("绑定电子邮箱"),
                                    theme::textTheme().titleMedium.withWeight(QFont::Bold).withSize(18),
                                    inner));
        QLabel *line = plainLabel(QStringLiteral("同一邮箱可连接不同平台的学习账号"),
                                  theme::textTheme().bodySmall.withColor(theme::onSurfaceVariant), inner);
        line->setWordWrap(true);
        texts->addWidget(line);
        // The stretch gives the texts all spare width; the tile and the close button stay at the
        // top when the second line wraps.
        row->addLayout(texts, 1);
        m_close = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), inner);
        m_close->setObjectName(QStringLiteral("close"));
        row->addWidget(m_close, 0, Qt::AlignTop);
        column->addLayout(row);
    }

    QWidget *buildNote(QWidget *inner)
    {
        auto *note = new QWidget(inner);
        note->setObjectName(QStringLiteral("note"));
        // Lets a plain QWidget paint the background from its style sheet. The #note selector keeps
        // that background off the icon and label inside.
        note->setAttribute(Qt::WA_StyledBackground);
        note->setStyleSheet(QStringLiteral("#note { background: #F1EFFD; border-radius: 12px; }"));
        auto *row = new QHBoxLayout(note);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(new IconView(QStringLiteral("info"), 18, kAccent, IconStyle::Outlined, note), 0,
                       Qt::AlignTop);
        QLabel *text =
            plainLabel(QStringLiteral("如果该邮箱已连接其他平台，书架、学习进度和生词记录会安全合并。"),
                       theme::textTheme().bodySmall.withColor(theme::labelText), note);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        return note;
    }

    QLabel *messageUnder(QWidget *inner, QVBoxLayout *column)
    {
        QLabel *line = authform::messageLine(theme::failure, 12, inner);
        // The 6 pixels above belong to the label, so the gap goes away with the message; spacing
        // in the column would remain.
        line->setContentsMargins(2, 6, 0, 0);
        column->addWidget(line);
        return line;
    }

    void sendCode() { runDetached(m_logic->sendCode(), "bind code request"); }
    void bind() { runDetached(m_logic->bind(), "e-mail binding"); }

    // Sets the controls from the logic's current state without remembering what was shown before,
    // so it can run after any change and as often as needed. A new piece of state in the logic
    // needs its line here to become visible.
    void render()
    {
        const bool binding = m_logic->binding();
        // The casts give the list one element type, as CodeField and QLineEdit pointers differ.
        // Locking the fields keeps the user from editing them while a binding is under way.
        for (QWidget *field : {static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_code),
                               static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_confirm)})
            field->setEnabled(!binding);
        m_code->sendButton()->setText(m_logic->sendButtonText());
        // The button is a child of m_code, so it stays disabled while that field is disabled, even
        // if the logic would allow sending.
        m_code->sendButton()->setEnabled(m_logic->sendButtonEnabled());
        m_close->setEnabled(!binding);
        authform::showMessage(m_emailError, m_logic->emailError());
        authform::showMessage(m_codeError, m_logic->codeError());
        // Showing or hiding the step changes the contents' layout, and the resulting request
        // travels through eventFilter() so that the dialog can be measured again.
        m_passwordStep->setVisible(m_logic->showsPasswordFields());
        authform::showMessage(m_passwordError, m_logic->passwordError());
        // The hint and the error take turns in the same place below the password fields.
        m_passwordHint->setVisible(!m_logic->passwordError().has_value());
        m_bind->setText(binding ? QStringLiteral("正在绑定…") : QStringLiteral("确认绑定"));
        m_bind->setEnabled(m_logic->canBind());
    }

    void syncFields()
    {
        const std::pair<QLineEdit *, QString> fields[] = {{m_email, m_logic->email()},
                                                          {m_code, m_logic->code()},
                                                          {m_password, m_logic->password()},
                                                          {m_confirm, m_logic->confirm()}};
        for (const auto &[edit, text] : fields) {
            // setText() moves the cursor to the end and clears the undo history, so fields that
            // already hold the right text are left alone.
            if (edit->text() != text)
                edit->setText(text);
        }
    }

    // A child of the form, so the two are destroyed together.
    EmailBindingLogic *m_logic;
    QToolButton *m_close = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_emailError = nullptr;
    CodeField *m_code = nullptr;
    QLabel *m_codeError = nullptr;
    QWidget *m_passwordStep = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_passwordError = nullptr;
    QLabel *m_passwordHint = nullptr;
    QPushButton *m_bind = nullptr;
};

} // namespace

// The address is taken by value because a coroutine may outlive the caller's string. The context
// widget is used only before the first suspension, so it may go away while a dialog is open.
QCoro::Task<bool> showEmailBindingDialog(QWidget *context, QString email)
{
    if (!email.isEmpty()) {
        auto *notice = new ModalDialog(context);
        notice->setMaximumContentWidth(400);
        notice->setContent(new BoundEmailNotice(email));
        co_await notice->run();
        // Nothing was bound in this call, hence false although the account has an address.
        co_return false;
    }

    auto *dialog = new ModalDialog(context);
    dialog->setMaximumContentWidth(440);
    // Only its close button ends it: neither a tap outside nor Escape throws away a code on its way.
    dialog->setBarrierDismissible(false);
    dialog->setEscapeDismisses(false);
    // The guard below keeps only a QPointer to the form, so it can still be asked once the form is
    // gone; it then allows the dialog to close.
    auto *form = new EmailBindingForm;
    // Nothing dismisses the dialog while the server is binding: the answer decides.
    dialog->setPopGuard([form = QPointer(form)] { return !form || !form->logic().binding(); });
    dialog->setContent(form);
    const std::optional<QVariant> result = co_await dialog->run();
    // Closing without a value gives an empty optional and counts as not bound; only a pop with
    // true, sent on the bound signal, yields true.
    co_return result.has_value() && result->toBool();
}
