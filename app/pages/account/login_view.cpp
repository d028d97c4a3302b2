/*
 * Draws the sign-in screen: a dimmed background with a centred card, a brand panel on its left and
 * a scrolling form on its right. User input goes to LoginLogic, whose changed() signal brings
 * render() to redraw texts, visibility and enabled states from its values. Field texts travel
 * separately: typing reaches the logic through textEdited, and syncFields() writes back what the
 * logic cleared. The constructor has to build both sides before it sets the tab order, connects
 * signals and calls render(), since all of these use the widgets made there.
 */
#include "pages/account/login_view.h"

#include "pages/account/auth_form.h"
#include "services/async.h"
#include "widgets/app_logo.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace loginview {

// The white card: the brand side's gradient on the left, all of it clipped to round corners.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The clip is set before both fills, so the white and the gradient share the same round
    // corners. Pixels outside it are left alone and show the view behind the card.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 22, 22);
        painter.setClipPath(clip);
        painter.fillRect(rect(), Qt::white);
        // The width has to match the fixed width of the side built by buildBrandSide(), or the
        // white text there would run onto white. The gradient's diagonal spans this panel, not the
        // whole card.
        const QRectF brand(0, 0, 400, height());
        QLinearGradient gradient(brand.topLeft(), brand.bottomRight());
        gradient.setColorAt(0, theme::brandGradientStart.color());
        gradient.setColorAt(1, theme::brandGradientEnd.color());
        painter.fillRect(brand, gradient);
    }
};

// The logo, drawn sharp for the screen it lands on.
class Logo : public QWidget
{
public:
    explicit Logo(QWidget *parent) : QWidget(parent) { setFixedSize(42, 42); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(0, 0, appLogo(42, devicePixelRatioF(), 12));
        // A fine light edge keeps the accent tile apart from the gradient behind it.
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        // A pen one unit wide straddles its path by half a unit on each side. Starting at 0.5 with
        // a size of 41, the edge covers 0 to 1 and 41 to 42, just inside the widget, and the
        // radius of 11.5 gives an outer radius of 12.
        painter.drawRoundedRect(QRectF(0.5, 0.5, 41, 41), 11.5, 11.5);
    }
};

} // namespace loginview

namespace {

using Mode = LoginLogic::Mode;

// Alpha comes first in a QRgb: 0x8C is 140 of 255, about 55 percent, over the colour 24, 20, 44.
// paintEvent() has to read it with fromRgba(), as fromRgb() would drop the alpha.
constexpr QRgb kDim = 0x8C18142C;

// Our own fixed text with a line height: each line is `lineHeight` tall with its baseline at four
// fifths of it, as the rich-text engine places a fixed line height, laid out by QTextLayout alone
// (a rich-text label parses HTML and builds a document for the same lines). "\n" breaks a line.
class SpacedText : public QWidget
{
public:
    SpacedText(const QString &text, const QFont &font, const QColor &color, int lineHeight, QWidget *parent)
        : QWidget(parent), m_text(text), m_color(color), m_lineHeight(lineHeight)
    {
        setFont(font);
        // The text is painted by hand, so assistive tools get it from here, without the line
        // breaks.
        setAccessibleName(QString(text).remove(QLatin1Char('\n')));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag a layout would not ask heightForWidth(), and wrapped text would not
        // get the height of its extra lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    bool hasHeightForWidth() const override { return true; }
    // The wrapped line count times the fixed height: two lines of 44 need 88, whatever the font's
    // own metrics say.
    int heightForWidth(int width) const override { return int(lines(width).size()) * m_lineHeight; }

    // Measuring at the largest width replaces the cached lines, so the next paint breaks the text
    // again at the real width. Rounding up keeps the widest line from wrapping for want of a
    // fraction of a pixel.
    QSize sizeHint() const override
    {
        // As a label: the widest line unwrapped.
        qreal widest = 0;
        for (const auto &layout : lines(QWIDGETSIZE_MAX).layouts)
            widest = std::max(widest, layout->maximumWidth());
        return QSize(int(std::ceil(widest)), heightForWidth(QWIDGETSIZE_MAX));
    }
    // A minimum width of 0 lets a layout narrow the text and have it wrap.
    QSize minimumSizeHint() const override { return QSize(0, m_lineHeight); }

protected:
    void changeEvent(QEvent *event) override
    {
        // The cache is keyed by width alone and would not notice a new font, so it is emptied
        // here. The default width of -1 then forces a new layout, and updateGeometry() makes the
        // parent layout ask for the sizes again.
        if (event->type() == QEvent::FontChange) {
            m_laidOut = Lines();
            updateGeometry();
        }
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        // Refers to the cache itself, so lines() must not be called with another width while this
        // loop runs.
        const Lines &laidOut = lines(width());
        for (int i = 0; i < int(laidOut.size()); ++i) {
            const QTextLine line = laidOut.lines[size_t(i)];
            // With a line height of 44 the baselines fall at 35.2 and 79.2, less any positive
            // leading. draw() takes a position for the top of the line and adds the line's own y,
            // so the ascent and that y are subtracted below.
            const qreal baseline = i * m_lineHeight + m_lineHeight * 4.0 / 5 - std::max(line.leading(), 0.0);
            line.draw(&painter, QPointF(0, baseline - line.ascent() - line.y()));
        }
    }

private:
    // A QTextLine is only a handle into the QTextLayout that created it, so both are kept together
    // and the layouts must live as long as the lines. Holding them by unique_ptr keeps their
    // addresses fixed when the vector grows or the struct is moved.
    struct Lines
    {
        int width = -1;
        std::vector<std::unique_ptr<QTextLayout>> layouts; // one per paragraph
        std::vector<QTextLine> lines;
        size_t size() const { return lines.size(); }
    };

    // The paragraphs broken into lines at `width`, kept for the last width asked.
    const Lines &lines(int width) const
    {
        // One entry is enough while the same width is asked for repeatedly, as when painting
        // follows a size query.
        if (m_laidOut.width == width)
            return m_laidOut;
        Lines laidOut;
        laidOut.width = width;
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        for (const QString &paragraph : m_text.split(QLatin1Char('\n'))) {
            auto layout = std::make_unique<QTextLayout>(paragraph, font());
            layout->setTextOption(option);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                // The width decides how much text this line takes, and so where the next
                // createLine() starts; it has to be set before the loop goes on.
                line.setLineWidth(width);
                laidOut.lines.push_back(line);
            }
            layout->endLayout();
            laidOut.layouts.push_back(std::move(layout));
        }
        m_laidOut = std::move(laidOut);
        return m_laidOut;
    }

    QString m_text;
    QColor m_color;
    int m_lineHeight;
    // Mutable because the const size queries fill it.
    mutable Lines m_laidOut;
};

} // namespace

// The logic is a child of the view and is deleted with it. A request still running at that moment
// finds its QPointer null and stops.
LoginView::LoginView(QWidget *parent) : QWidget(parent), m_logic(new LoginLogic(this))
{
    // Tells Qt not to clear the background first; in return paintEvent() has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_card = new loginview::Card(this);
    m_card->setFixedSize(cardSize);
    markAsSurface(m_card);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Both sides are built in place: a subtree built apart and then put under the form's style
    // sheet is styled and measured again.
    row->addWidget(buildBrandSide(m_card));
    row->addWidget(buildFormSide(m_card), 1);

    attachBoxShadow(m_card, BoxShadow{QColor(14, 10, 40, 96), QPointF(0, 24), 64, 22});

    // Screen order, so e-mail, Tab, password, Enter signs in.
    QWidget::setTabOrder(m_back, m_email);
    // Tab skips hidden widgets, so in login mode, where the code row is hidden, it goes from the
    // e-mail straight to the password. One chain therefore serves all three modes.
    QWidget::setTabOrder(m_email, m_code);
    QWidget::setTabOrder(m_code, m_sendCode);
    QWidget::setTabOrder(m_sendCode, m_password);
    QWidget::setTabOrder(m_password, m_confirm);
    QWidget::setTabOrder(m_confirm, m_submit);
    QWidget::setTabOrder(m_submit, m_toRegister);
    QWidget::setTabOrder(m_toRegister, m_toReset);
    QWidget::setTabOrder(m_toReset, m_toLogin);
    setFocusProxy(m_email);

    // textEdited fires for the user's typing but not for setText(), so syncFields() can rewrite a
    // field without calling these setters again.
    connect(m_email, &QLineEdit::textEdited, m_logic, &LoginLogic::setEmail);
    connect(m_password, &QLineEdit::textEdited, m_logic, &LoginLogic::setPassword);
    connect(m_confirm, &QLineEdit::textEdited, m_logic, &LoginLogic::setConfirm);
    connect(m_code, &QLineEdit::textEdited, m_logic, &LoginLogic::setCode);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginView::submit);
    connect(m_confirm, &QLineEdit::returnPressed, this, &LoginView::submit);
    connect(m_submit, &QPushButton::clicked, this, &LoginView::submit);
    // The returned task has to be handed on, since a click handler cannot wait for it; the answer
    // shows up later through the signals connected below.
    connect(m_sendCode, &QPushButton::clicked, this,
            [this] { runDetached(m_logic->sendCode(), "code request"); });
    connect(m_back, &QPushButton::clicked, this, [this] { m_logic->switchMode(Mode::Login); });
    connect(m_toRegister, &QPushButton::clicked, this, [this] { m_logic->switchMode(Mode::Register); });
    connect(m_toReset, &QPushButton::clicked, this, [this] { m_logic->switchMode(Mode::Reset); });
    connect(m_toLogin, &QPushButton::clicked, this, [this] { m_logic->switchMode(Mode::Login); });
    connect(m_logic, &LoginLogic::changed, this, &LoginView::render);
    connect(m_logic, &LoginLogic::fieldsReset, this, &LoginView::syncFields);
    connect(m_logic, &LoginLogic::codeSent, this,
            [this] { showSnackBar(this, QStringLiteral("验证码已发送，请查收邮箱"), 2000); });
    // Nothing has been emitted yet, so this first call fills in the titles and button texts that
    // buildFormSide() left empty and hides the rows that login does not use.
    render();
}

LoginView::~LoginView() = default;

QWidget *LoginView::buildBrandSide(QWidget *card)
{
    auto *side = new QWidget(card);
    // The same 400 as the gradient in Card::paintEvent(); change both together.
    side->setFixedWidth(400);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new loginview::Logo(side));
    QLabel *name =
        plainLabel(QStringLiteral("晴川阅"),
                   theme::textTheme().titleLarge.withWeight(QFont::Bold).withColor(Qt::white), side);
    top->addWidget(name);
    top->addStretch();
    column->addLayout(top);
    // This stretch and the equal one at the end centre the slogan in the space below the logo row.
    column->addStretch(1);

    QFont headingFont = theme::serif(34).font;
    headingFont.setWeight(QFont::DemiBold);
    column->addWidget(
        new SpacedText(QStringLiteral("读绘本，\n轻松学英语"), headingFont, Qt::white, 44, side));
    column->addSpacing(16);

    column->addWidget(new SpacedText(QStringLiteral("跟读原声、点词查义、生词自动进单词本，每天进步一点点。"),
                                     theme::sans(15), QColor(255, 255, 255, 209), 25, side));
    column->addStretch(1);
    return side;
}

// Builds the widgets of all three modes once; render() later shows or hides them, so switching the
// mode creates nothing and keeps what was typed in the e-mail and password fields.
QWidget *LoginView::buildFormSide(QWidget *card)
{
    auto *scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the viewport. When it is shorter than the viewport, the
    // stretches at its top and bottom centre it; when it is taller, it scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 22px 4px 22px 0; }"
        "QScrollBar::handle:vertical { background: rgba(26, 26, 34, 50); border-radius: 3px; min-height: "
        "40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    // Has no parent until setWidget() below hands it to the scroll area, which then owns it.
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(54, 28, 54, 28);
    column->setSpacing(0);
    column->addStretch(1);
    scroll->setWidget(form);

    m_back = authform::textButton(QStringLiteral("返回登录"), form);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setIcon(materialIcon(QStringLiteral("arrow_back"), theme::accent));
    m_back->setIconSize(QSize(18, 18));
    column->addWidget(m_back, 0, Qt::AlignLeft);
    column->addSpacing(8);

    m_title = plainLabel(QString(), theme::textTheme().headlineSmall.withWeight(QFont::Bold), form);
    m_title->setObjectName(QStringLiteral("title"));
    column->addWidget(m_title);
    column->addSpacing(4);
    m_subtitle =
        plainLabel(QString(), theme::textTheme().bodyMedium.withColor(theme::onSurfaceVariant), form);
    column->addWidget(m_subtitle);
    column->addSpacing(16);

    column->addWidget(authform::fieldLabel(QStringLiteral("邮箱"), form));
    column->addSpacing(6);
    m_email = authform::field(QStringLiteral("name@example.com"), false, 48, form);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(m_email);

    // The label, the field and the button sit in one widget, so a single setVisible() hides them
    // together. The gap of 12 above them is a margin inside the row and disappears with it.
    m_codeRow = new QWidget(form);
    auto *codeColumn = new QVBoxLayout(m_codeRow);
    codeColumn->setContentsMargins(0, 12, 0, 0);
    codeColumn->setSpacing(6);
    codeColumn->addWidget(authform::fieldLabel(QStringLiteral("验证码"), m_codeRow));
    auto *codeLine = new QHBoxLayout;
    codeLine->setSpacing(10);
    m_code = authform::field(QStringLiteral("6 位验证码"), false, 48, m_codeRow);
    m_code->setObjectName(QStringLiteral("code"));
    codeLine->addWidget(m_code, 1);
    ButtonLook sendLook;
    sendLook.kind = ButtonKind::Tonal;
    sendLook.height = 48;
    sendLook.radius = 12;
    sendLook.horizontalPadding = 16;
    m_sendCode = makeButton(sendLook, QString(), m_codeRow);
    m_sendCode->setObjectName(QStringLiteral("sendCode"));
    // The text alternates between the request label and a countdown such as "已发送(42s)". While both
    // fit in 128, the button keeps its width and the code field beside it does not jump.
    m_sendCode->setMinimumWidth(128);
    codeLine->addWidget(m_sendCode);
    codeColumn->addLayout(codeLine);
    column->addWidget(m_codeRow);

    column->addSpacing(12);
    m_passwordLabel = authform::fieldLabel(QString(), form);
    column->addWidget(m_passwordLabel);
    column->addSpacing(6);
    m_password = authform::field(QString(), true, 48, form);
    m_password->setObjectName(QStringLiteral("password"));
    column->addWidget(m_password);

    // Built like the code row, with its upper gap inside, so hiding it leaves no hole above the
    // messages.
    m_confirmRow = new QWidget(form);
    auto *confirmColumn = new QVBoxLayout(m_confirmRow);
    confirmColumn->setContentsMargins(0, 12, 0, 0);
    confirmColumn->setSpacing(6);
    m_confirmLabel = authform::fieldLabel(QString(), m_confirmRow);
    confirmColumn->addWidget(m_confirmLabel);
    m_confirm = authform::field(QStringLiteral("请再次输入密码"), true, 48, m_confirmRow);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    confirmColumn->addWidget(m_confirm);
    column->addWidget(m_confirmRow);

    m_info = authform::messageLine(theme::success, 13, form);
    m_info->setObjectName(QStringLiteral("info"));
    // The gap belongs to the line itself and takes no room while the line is hidden.
    m_info->setContentsMargins(0, 10, 0, 0);
    column->addWidget(m_info);
    m_error = authform::messageLine(theme::failure, 13, form);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setContentsMargins(0, 10, 0, 0);
    column->addWidget(m_error);

    column->addSpacing(16);
    m_submit = new authform::BusyButton(QString(), 50, form);
    m_submit->setObjectName(QStringLiteral("submit"));
    column->addWidget(m_submit);

    column->addSpacing(6);
    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch();
    m_toRegister = authform::textButton(QStringLiteral("没有账号？注册一个"), form);
    m_toRegister->setObjectName(QStringLiteral("toRegister"));
    m_toReset = authform::textButton(QStringLiteral("忘记密码？"), form);
    m_toReset->setObjectName(QStringLiteral("toReset"));
    m_toLogin = authform::textButton(QStringLiteral("已有账号？去登录"), form);
    m_toLogin->setObjectName(QStringLiteral("toLogin"));
    links->addWidget(m_toRegister);
    links->addWidget(m_toReset);
    links->addWidget(m_toLogin);
    links->addStretch();
    column->addLayout(links);

    column->addSpacing(4);
    QLabel *terms = plainLabel(QStringLiteral("登录即代表同意 用户协议 与 隐私政策"),
                               theme::textTheme().bodySmall.withColor(theme::outline), form);
    terms->setAlignment(Qt::AlignHCenter);
    column->addWidget(terms);
    column->addStretch(1);
    return scroll;
}

// Sets everything from the logic's current state, whatever was shown before, so it can run on any
// changed(), countdown ticks and keystrokes included. It leaves the texts of the input fields to
// syncFields().
void LoginView::render()
{
    const Mode mode = m_logic->mode();
    const bool busy = m_logic->busy();
    const bool login = mode == Mode::Login;
    const bool reset = mode == Mode::Reset;

    // Reset returns to login through this button, register through m_toLogin at the bottom; both
    // call switchMode() with Mode::Login.
    m_back->setVisible(reset);
    m_back->setEnabled(!busy);
    switch (mode) {
    case Mode::Login:
        m_title->setText(QStringLiteral("登录"));
        m_subtitle->setText(QStringLiteral("使用邮箱和密码登录"));
        m_submit->setText(QStringLiteral("登录"));
        m_password->setPlaceholderText(QStringLiteral("密码"));
        break;
    case Mode::Register:
        m_title->setText(QStringLiteral("注册账号"));
        m_subtitle->setText(QStringLiteral("验证码将发送到你的邮箱"));
        m_submit->setText(QStringLiteral("注册并登录"));
        m_password->setPlaceholderText(QStringLiteral("设置至少 8 位密码"));
        break;
    case Mode::Reset:
        m_title->setText(QStringLiteral("重置密码"));
        m_subtitle->setText(QStringLiteral("验证码将发送到你的注册邮箱"));
        m_submit->setText(QStringLiteral("重置密码"));
        m_password->setPlaceholderText(QStringLiteral("设置新密码（至少 8 位）"));
        break;
    }
    m_passwordLabel->setText(reset ? QStringLiteral("新密码") : QStringLiteral("密码"));
    m_confirmLabel->setText(reset ? QStringLiteral("确认新密码") : QStringLiteral("确认密码"));
    m_codeRow->setVisible(!login);
    m_confirmRow->setVisible(!login);
    // Ticks of the countdown arrive as changed(), which is how the seconds on this button move.
    m_sendCode->setText(m_logic->sendCodeText());
    m_sendCode->setEnabled(m_logic->sendCodeEnabled());

    authform::showMessage(m_info, m_logic->infoText());
    authform::showMessage(m_error, m_logic->errorText());
    // The busy look does not stop Enter in a password field; submit() in the logic turns such a
    // second call away itself.
    m_submit->setBusy(busy);

    m_toRegister->setVisible(login);
    m_toReset->setVisible(login);
    m_toLogin->setVisible(mode == Mode::Register);
}

// After a mode switch only the confirmation and the code can differ from the logic, so the e-mail
// and the password are compared but not written.
void LoginView::syncFields()
{
    // Only what the logic itself cleared; rewriting a field the user types in would move the cursor.
    const std::pair<QLineEdit *, QString> fields[] = {{m_email, m_logic->email()},
                                                      {m_password, m_logic->password()},
                                                      {m_confirm, m_logic->confirm()},
                                                      {m_code, m_logic->code()}};
    for (const auto &[edit, text] : fields) {
        if (edit->text() != text)
            edit->setText(text);
    }
}

// Shared by the button and by Enter in both password fields, so these routes run the same checks.
void LoginView::submit()
{
    runDetached(m_logic->submit(), "sign-in form");
}

// The card has a fixed size, so in a smaller view the offsets turn negative and it is cut evenly
// on both sides: a card 900 wide in a view 800 wide would start at -50.
void LoginView::placeCard()
{
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeCard();
    // The e-mail field takes the keyboard unless the user is already somewhere in the form.
    QWidget *focus = QApplication::focusWidget();
    // Focus inside the form is left alone, so showing the view again does not pull the user out of
    // another field.
    if (!focus || !isAncestorOf(focus))
        m_email->setFocus(Qt::OtherFocusReason);
}

void LoginView::paintEvent(QPaintEvent *)
{
    // The view is the whole window: what lies behind it is the plain screen background, which
    // a blur leaves as it is; the dimming layer goes over it.
    // Blended once, so the window is filled once.
    static const QColor dimmed = [] {
        // Painting one pixel lets QPainter do the blending. A background channel of 255 under the
        // dimming red of 24 gives 24 * 140/255 + 255 * 115/255, about 128. The result is static:
        // computed at the first paint and reused by later ones.
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(theme::background.color());
        QPainter blend(&pixel);
        blend.fillRect(pixel.rect(), QColor::fromRgba(kDim));
        // The painter has to let go of the image before the pixel is read.
        blend.end();
        return pixel.pixelColor(0, 0);
    }();
    QPainter painter(this);
    painter.fillRect(rect(), dimmed);
}
