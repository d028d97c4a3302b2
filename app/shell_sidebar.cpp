/*
 * Draws the column beside the page: the brand with its site link, one button per sidebar route,
 * and the account card at the bottom. A click on a section only calls the onSelect callback; the
 * highlight moves when setActive() is called with the new key. The avatar turns mouse input into
 * double taps and long presses, which feed m_lock. When the lock accepts a long press, the
 * password dialog is awaited, and only a true result calls the debug callback.
 */
#include "shell_sidebar.h"

#include "pages/route_registry.h"
#include "platform/platform.h"
#include "services/async.h"
#include "services/settings.h"
#include "shell_debug_password.h"
#include "widgets/app_logo.h"
#include "widgets/buttons.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/tappable.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace shell_detail {

namespace {

// The sidebar's own colours and sizes beside the theme.
constexpr theme::Argb inactiveIcon{0xFF9C98AB};

constexpr int sidebarWidth = 224;
constexpr int navButtonHeight = 44;
constexpr int avatarSize = 36;
constexpr std::chrono::milliseconds longPressHold{500};

// A section's button as its route describes it.
struct Section
{
    // Copied from the route, so a button holds its own key and entry.
    QString key;
    SidebarEntry entry;
};

// Gives the entries in the registry's order, which becomes the order of the buttons. The
// dereference relies on sidebarRoutes() listing only routes that have a sidebar entry.
QList<Section> sections()
{
    QList<Section> list;
    for (const Route *route : RouteRegistry::instance().sidebarRoutes())
        list << Section{route->key, *route->sidebar};
    return list;
}

// The product web site's host under the product name; opens the site on a tap.
class SiteLinkLabel : public QLabel
{
public:
    // The setting is read once here, so a changed address appears only when the label is built
    // again.
    explicit SiteLinkLabel(QWidget *parent)
        : QLabel(parent), m_link(SiteLink::fromSetting(InstallationSettings::instance().siteUrl()))
    {
        setObjectName(QStringLiteral("siteLink"));
        setTextFormat(Qt::PlainText);
        setText(m_link.host);
        TapHandler::attach(this, [this] { open(); });
        // Without a valid address the label takes no room, and the stretches around the names in
        // the sidebar centre the product name alone.
        setVisible(m_link.isValid());
        restyle();
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QLabel::enterEvent(event);
        m_hovered = true;
        restyle();
    }
    void leaveEvent(QEvent *event) override
    {
        QLabel::leaveEvent(event);
        m_hovered = false;
        restyle();
    }

private:
    // The hover look goes through font and palette, and both are set on each call, so leaving
    // fully restores the idle look.
    void restyle()
    {
        QFont font = theme::sans(11, QFont::DemiBold);
        font.setUnderline(m_hovered);
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, m_hovered ? theme::accent.color() : theme::idleIcon.color());
        setPalette(palette);
    }

    void open()
    {
        if (!m_link.isValid())
            return;
        // When the platform cannot open the address, the message names the host so that the user
        // can enter it by hand.
        if (!platform().links().open(m_link.address))
            showSnackBar(this, QStringLiteral("打不开 ") + m_link.host + QStringLiteral("，请手动访问"),
                         4000);
    }

    SiteLink m_link;
    bool m_hovered = false;
};

} // namespace

// One section of the sidebar: icon and label in a rounded tile whose fill follows the selection.
class NavButton : public QAbstractButton
{
public:
    const QString &key() const { return m_section.key; }

    // Both ends of the fill animation start out transparent, so there is a valid current colour
    // before the first setActive(). Each animation step only asks for a repaint; the colour itself
    // is read in paintEvent().
    NavButton(const Section &section, QWidget *parent) : QAbstractButton(parent), m_section(section)
    {
        setObjectName(QStringLiteral("nav-") + section.key);
        setText(section.entry.label);
        setAccessibleName(section.entry.label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(navButtonHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_fill.setDuration(200);
        m_fill.setStartValue(QColor(Qt::transparent));
        m_fill.setEndValue(QColor(Qt::transparent));
        connect(&m_fill, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // Sidebar::setActive() calls this on every button, so an unchanged state must return early or
    // running fades would start again.
    void setActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        setProperty("active", active);
        const QColor target = active ? theme::accentTint.color() : QColor(Qt::transparent);
        // The new fade starts from the colour reached so far. A button deselected halfway through
        // its 200 ms fade-in fades out from that half tint instead of jumping to the full one
        // first.
        m_fill.stop();
        m_fill.setStartValue(m_fill.currentValue().isValid() ? m_fill.currentValue()
                                                             : QColor(Qt::transparent));
        m_fill.setEndValue(target);
        // A button that is not visible has no fade to show, so its animation is moved straight to
        // the end value.
        if (isVisible())
            m_fill.start();
        else
            m_fill.setCurrentTime(m_fill.duration());
        update();
    }

    // The hint is 224 - 32 = 192 wide, but the expanding policy lets the layout give the button
    // the width it really has.
    QSize sizeHint() const override { return {sidebarWidth - 32, navButtonHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The animated colour counts only while the fade runs; at rest the selection alone
        // decides, whatever value the animation holds. Hovering overrides both on an inactive
        // button, even during its fade-out.
        QColor fill = m_fill.currentValue().value<QColor>();
        if (m_fill.state() != QAbstractAnimation::Running)
            fill = m_active ? theme::accentTint.color() : QColor(Qt::transparent);
        if (underMouse() && !m_active)
            fill = theme::accentTint.withOpacity(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 12, 12);

        const QColor iconColor = m_active ? theme::accent.color() : inactiveIcon.color();
        // Centres a 20-pixel icon: at the height of 44 it starts at y = 12. The label begins at
        // 46, which is 14 + 20 plus a gap of 12, and its width of width() - 52 leaves 6 free on
        // the right.
        const QRectF iconRect(14, (height() - 20) / 2.0, 20, 20);
        if (m_active)
            paintIcon(&p, iconRect, m_section.entry.icon, iconColor, IconStyle::Rounded);
        else
            paintIcon(&p, iconRect, m_section.entry.inactiveIcon, iconColor,
                      m_section.entry.roundedWhenInactive ? IconStyle::Rounded : IconStyle::Outlined);

        p.setFont(theme::sans(15, m_active ? QFont::ExtraBold : QFont::DemiBold));
        p.setPen(m_active ? theme::accent.color() : theme::mutedText.color());
        p.drawText(QRectF(46, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

    // The hover tint depends on underMouse() at paint time, so entering and leaving must each
    // request a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    Section m_section;
    bool m_active = false;
    QVariantAnimation m_fill;
};

// The circle at the left of the account card, which also recognises two gestures. A long press is
// a single-shot timer started by a left press; release or movement stops it, so longPressed comes
// only after an undisturbed 500 ms.
Avatar::Avatar(QWidget *parent) : AvatarCircle(avatarSize, parent)
{
    setObjectName(QStringLiteral("accountAvatar"));
    setFill(theme::brandGradientStart, theme::brandGradientEnd);
    setInitialsFont(theme::sans(12.96, QFont::ExtraBold));
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressHold);
    connect(&m_longPress, &QTimer::timeout, this, &Avatar::longPressed);
}

void Avatar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position();
        m_longPress.start();
    }
}

// The distance is horizontal plus vertical travel from the press: 9 + 9 = 18 still counts as
// holding, 10 + 9 = 19 cancels. Once cancelled, moving back does not restart the timer.
void Avatar::mouseMoveEvent(QMouseEvent *event)
{
    // A drag is not a long press.
    if (m_longPress.isActive() && (event->position() - m_pressAt).manhattanLength() > 18)
        m_longPress.stop();
}

void Avatar::mouseReleaseEvent(QMouseEvent *)
{
    m_longPress.stop();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(), so holding
// that press starts no long-press timer.
void Avatar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleTapped();
}

// Either callback may be empty; both are tested before they are called. No section is highlighted
// until setActive() is called, and the card shows no name until setAccount().
Sidebar::Sidebar(std::function<void(const QString &)> onSelect, std::function<void()> onToggleDebug,
                 QWidget *parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)), m_onToggleDebug(std::move(onToggleDebug))
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(sidebarWidth);
    setAttribute(Qt::WA_StyledBackground, false);

    auto *column = new QVBoxLayout(this);
    // The right margin is one pixel wider than the left, which leaves room for the hairline that
    // paintEvent() draws on that edge.
    column->setContentsMargins(16, 22, 17, 16);
    column->setSpacing(4);

    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(6, 0, 0, 0);
    brand->setSpacing(10);
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("appLogo"));
    logo->setFixedSize(38, 38);
    logo->setPixmap(appLogo(38, devicePixelRatioF(), 10));
    brand->addWidget(logo);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    auto *product = new QLabel(QStringLiteral("晴川阅"), this);
    product->setFont(theme::sans(16, QFont::ExtraBold));
    names->addStretch(1);
    names->addWidget(product);
    names->addWidget(new SiteLinkLabel(this));
    names->addStretch(1);
    brand->addLayout(names, 1);
    column->addLayout(brand);
    column->addSpacing(24);

    // The sections keep their heights: a window too low for all of them (the debug panel open at
    // the minimum size) scrolls them, and the brand and the account card stay whole.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sectionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its buttons take the keyboard, not the column: a click on a section leaves the focus to
    // the page it opens.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(
        QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
            "QScrollBar:vertical { background: transparent; width: 6px; margin: 0 0 0 2px; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 32px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(theme::outlineVariant.css()));
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *list = new QWidget;
    auto *buttons = new QVBoxLayout(list);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    for (const Section &section : sections()) {
        auto *button = new NavButton(section, list);
        // The key is captured by value, since `section` belongs to a temporary list that is gone
        // after the loop.
        connect(button, &QAbstractButton::clicked, this, [this, key = section.key] {
            if (m_onSelect)
                m_onSelect(key);
        });
        m_buttons << button;
        buttons->addWidget(button);
    }
    // Takes up spare height below the buttons, so they stay together at the top.
    buttons->addStretch(1);
    scroll->setWidget(list);
    // The scroll area is the only stretching item in the column, so it absorbs height changes and
    // keeps the account card at the bottom.
    column->addWidget(scroll, 1);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("accountCard"));
    m_card->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector limits the fill and rounding to the card, so the widgets inside it do not
    // inherit them.
    m_card->setStyleSheet(
        QStringLiteral("#accountCard { background: %1; border-radius: 16px; }").arg(theme::softFill.css()));
    m_cardLayout = new QHBoxLayout(m_card);
    m_cardLayout->setContentsMargins(10, 10, 10, 10);
    m_cardLayout->setSpacing(10);
    m_avatar = new Avatar(m_card);
    // Both gestures go to the same lock, which keeps the state between them. A long press leads to
    // the prompt only when longPress() returns true.
    connect(m_avatar, &Avatar::doubleTapped, this, [this] { m_lock.doubleTap(); });
    connect(m_avatar, &Avatar::longPressed, this, [this] {
        if (m_lock.longPress())
            runDetached(askDebugPassword(), "debug password");
    });
    m_cardLayout->addWidget(m_avatar);
    auto *who = new QVBoxLayout;
    who->setSpacing(1);
    m_name = new ElidedLabel(
        QString(), theme::TextStyle{theme::sans(14, QFont::Bold), theme::text, std::nullopt}, m_card);
    m_name->setObjectName(QStringLiteral("accountName"));
    // Beside the update button the tagline is cut short too, never through a character.
    auto *tagline =
        new ElidedLabel(QStringLiteral("童书漫游家"),
                        theme::TextStyle{theme::sans(11.5), theme::quietText, std::nullopt}, m_card);
    tagline->setObjectName(QStringLiteral("accountTagline"));
    who->addWidget(m_name);
    who->addWidget(tagline);
    // The stretch gives the names the width that is left over, so an action added later by
    // setCardAction() sits at the right end of the card.
    m_cardLayout->addLayout(who, 1);
    column->addWidget(m_card);
}

// Each button compares its own key, so a key that has no button clears the highlight everywhere.
void Sidebar::setActive(const QString &key)
{
    for (NavButton *button : std::as_const(m_buttons))
        button->setActive(button->key() == key);
}

void Sidebar::setAccount(const SidebarAccount &account)
{
    m_name->setFullText(account.name);
    m_avatar->setPerson(account.initials, account.avatarUrl);
}

// The old action is deleted at once, which also takes it out of the layout, so this must not run
// from inside one of that action's own signals. An empty maker, or one that returns null, leaves
// the card without an action.
void Sidebar::setCardAction(const CardAction &make)
{
    delete m_cardAction;
    m_cardAction = make ? make(m_card) : nullptr;
    if (m_cardAction)
        m_cardLayout->addWidget(m_cardAction, 0, Qt::AlignVCenter);
}

// Paints the whole background itself: white, then a one-pixel line over the rightmost column.
void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(width() - 1, 0, 1, height()), theme::hairline.color());
}

QCoro::Task<> Sidebar::askDebugPassword()
{
    // An installation without a debug password keeps the lock shut without a prompt.
    if (InstallationSettings::instance().debugPassword().isEmpty())
        co_return;
    // The sidebar can be destroyed while the dialog is awaited, for example when the shell drops
    // its signed-in widgets. After the await, `self` must therefore be tested before any member is
    // used.
    QPointer self(this);
    auto *dialog = new ModalDialog(this);
    dialog->setMaximumContentWidth(420);
    dialog->setContent(new DebugPasswordDialog);
    const std::optional<QVariant> result = co_await dialog->run();
    // No result and a false result both end here, so a dismissed dialog leaves the debug panel as
    // it was.
    if (!self || !result || !result->toBool())
        co_return;
    if (m_onToggleDebug)
        m_onToggleDebug();
}

} // namespace shell_detail
