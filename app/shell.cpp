#include "shell.h"

#include "pages/debug_network_page.h"
#include "pages/route_registry.h"
#include "pages/update/update_checker.h"
#include "platform/platform.h"
#include "services/api.h"
#include "services/async.h"
#include "services/settings.h"
#include "shell_sidebar_logic.h"
#include "widgets/app_logo.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace shell_detail {

namespace {

// The sidebar's own colours beside the theme.
constexpr theme::Argb accent = theme::accent;
constexpr theme::Argb sidebarBorder{0xFFECE9F5};
constexpr theme::Argb activeTile{0xFFF1EFFB};
constexpr theme::Argb inactiveIcon{0xFF9C98AB};
constexpr theme::Argb inactiveLabel{0xFF6B6B78};
constexpr theme::Argb accountCard{0xFFF6F5FB};
constexpr theme::Argb avatarStart{0xFF6A5FE6};
constexpr theme::Argb avatarEnd{0xFF4C40C4};
constexpr theme::Argb siteLinkIdle{0xFFA8A5B5};
constexpr theme::Argb taglineGrey{0xFF8C8A99};

constexpr int sidebarWidth = 224;
constexpr int avatarSize = 36;
constexpr int longPressMs = 500;
constexpr int debugPanelHeight = 280;

struct Section
{
    QString key;
    QString label;
    QString icon;         // rounded, when active
    QString inactiveIcon; // outlined unless noted
    IconStyle inactiveStyle = IconStyle::Outlined;
};

const QList<Section> &sections()
{
    static const QList<Section> list{
        {routes::home, QStringLiteral("首页"), QStringLiteral("home"), QStringLiteral("home")},
        {routes::shelf, QStringLiteral("书架"), QStringLiteral("auto_stories"),
         QStringLiteral("auto_stories")},
        {routes::words, QStringLiteral("单词本"), QStringLiteral("menu_book"), QStringLiteral("menu_book")},
        {routes::poetry, QStringLiteral("诗词"), QStringLiteral("format_quote"),
         QStringLiteral("format_quote")},
        {routes::wordRoots, QStringLiteral("词根"), QStringLiteral("account_tree"),
         QStringLiteral("account_tree")},
        {routes::rank, QStringLiteral("排行榜"), QStringLiteral("emoji_events"),
         QStringLiteral("emoji_events")},
        {routes::me, QStringLiteral("我的"), QStringLiteral("person"), QStringLiteral("person_outline"),
         IconStyle::Rounded},
    };
    return list;
}

} // namespace

// One section of the sidebar: icon and label in a rounded tile whose fill follows the selection.
class NavButton : public QAbstractButton
{
public:
    NavButton(const Section &section, QWidget *parent) : QAbstractButton(parent), m_section(section)
    {
        setObjectName(QStringLiteral("nav-") + section.key);
        setText(section.label);
        setAccessibleName(section.label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_fill.setDuration(200);
        m_fill.setStartValue(QColor(Qt::transparent));
        m_fill.setEndValue(QColor(Qt::transparent));
        connect(&m_fill, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    bool active() const { return m_active; }
    void setActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        setProperty("active", active);
        const QColor target = active ? activeTile.color() : QColor(Qt::transparent);
        m_fill.stop();
        m_fill.setStartValue(m_fill.currentValue().isValid() ? m_fill.currentValue()
                                                             : QColor(Qt::transparent));
        m_fill.setEndValue(target);
        if (isVisible())
            m_fill.start();
        else
            m_fill.setCurrentTime(m_fill.duration());
        update();
    }

    QSize sizeHint() const override { return {sidebarWidth - 32, 44}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_fill.currentValue().value<QColor>();
        if (m_fill.state() != QAbstractAnimation::Running)
            fill = m_active ? activeTile.color() : QColor(Qt::transparent);
        if (underMouse() && !m_active)
            fill = activeTile.withOpacity(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 12, 12);

        const QColor iconColor = m_active ? accent.color() : inactiveIcon.color();
        const QRectF iconRect(14, (height() - 20) / 2.0, 20, 20);
        if (m_active)
            paintIcon(&p, iconRect, m_section.icon, iconColor, IconStyle::Rounded);
        else
            paintIcon(&p, iconRect, m_section.inactiveIcon, iconColor, m_section.inactiveStyle);

        p.setFont(theme::sans(15, m_active ? QFont::ExtraBold : QFont::DemiBold));
        p.setPen(m_active ? accent.color() : inactiveLabel.color());
        p.drawText(QRectF(46, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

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

// The account's picture in a gradient circle, or its initials; also the debug lock's handle.
class Avatar : public QWidget
{
    Q_OBJECT
public:
    explicit Avatar(QWidget *parent) : QWidget(parent), m_picture(new NetworkImage(this))
    {
        setObjectName(QStringLiteral("accountAvatar"));
        setFixedSize(avatarSize, avatarSize);
        // The picture covers the initials once it has loaded; until then, or when it fails, they show.
        m_picture->setGeometry(rect());
        m_picture->setFit(NetworkImage::Fit::Cover);
        m_picture->setCornerRadius(avatarSize / 2.0);
        m_picture->setMaxDecodeSize(QSize(avatarSize, avatarSize) * 4);
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_longPress.setSingleShot(true);
        m_longPress.setInterval(longPressMs);
        connect(&m_longPress, &QTimer::timeout, this, &Avatar::longPressed);
    }

    void setAccount(const QString &initials, const QString &avatarUrl)
    {
        if (initials != m_initials) {
            m_initials = initials;
            update();
        }
        m_picture->setUrl(avatarUrl);
    }

Q_SIGNALS:
    void doubleTapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.setClipPath(circle);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, avatarStart.color());
        gradient.setColorAt(1, avatarEnd.color());
        p.fillRect(rect(), gradient);
        if (m_picture->status() == NetworkImage::Status::Ready)
            return;
        p.setFont(theme::sans(12.96, QFont::ExtraBold));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_initials);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_pressAt = event->position();
            m_longPress.start();
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag is not a long press.
        if (m_longPress.isActive() && (event->position() - m_pressAt).manhattanLength() > 18)
            m_longPress.stop();
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_longPress.stop(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            Q_EMIT doubleTapped();
    }

private:
    QString m_initials;
    NetworkImage *m_picture;
    QTimer m_longPress;
    QPointF m_pressAt;
};

// The product web site's host under the product name; opens the site on a tap.
class SiteLinkLabel : public QLabel
{
public:
    explicit SiteLinkLabel(QWidget *parent)
        : QLabel(parent), m_link(SiteLink::fromSetting(InstallationSettings::instance().siteUrl()))
    {
        setObjectName(QStringLiteral("siteLink"));
        setTextFormat(Qt::PlainText);
        setText(m_link.host);
        setCursor(Qt::PointingHandCursor);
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
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            open();
    }

private:
    void restyle()
    {
        QFont font = theme::sans(11, QFont::DemiBold);
        font.setUnderline(m_hovered);
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, m_hovered ? accent.color() : siteLinkIdle.color());
        setPalette(palette);
    }

    void open()
    {
        if (!m_link.isValid())
            return;
        if (!platform().links().open(m_link.address))
            showSnackBar(this, QStringLiteral("打不开 ") + m_link.host + QStringLiteral("，请手动访问"),
                         4000);
    }

    SiteLink m_link;
    bool m_hovered = false;
};

// Asks for the debug-panel password; closes its route with true only for the right one.
class DebugPasswordDialog : public QWidget
{
public:
    explicit DebugPasswordDialog(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("debugPasswordDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 20);
        column->setSpacing(0);

        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        auto *tile = new QWidget(this);
        tile->setFixedSize(40, 40);
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(activeTile.css()));
        auto *tileLayout = new QHBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(new IconView(QStringLiteral("terminal"), 22, accent, IconStyle::Rounded, tile),
                              0, Qt::AlignCenter);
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
                .arg(theme::outlineVariant.css(), accent.css()));
        m_toggle = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
        m_toggle->setObjectName(QStringLiteral("toggleObscure"));
        connect(m_toggle, &QAction::triggered, this, [this] {
            m_obscure = !m_obscure;
            updateObscure();
        });
        updateObscure();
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
        m_error->setStyleSheet(
            QStringLiteral("color: %1; padding: 6px 12px 0 12px;").arg(theme::error.css()));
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

        QTimer::singleShot(0, m_field, [field = QPointer(m_field)] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
    }

private:
    void updateObscure()
    {
        m_field->setEchoMode(m_obscure ? QLineEdit::Password : QLineEdit::Normal);
        m_toggle->setIcon(
            materialIcon(m_obscure ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                         theme::onSurfaceVariant, IconStyle::Rounded));
        m_toggle->setToolTip(
            plainToolTip(m_obscure ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码")));
    }

    void submit()
    {
        if (debugPasswordAccepted(m_field->text(), InstallationSettings::instance().debugPassword())) {
            popRoute(this, true);
            return;
        }
        m_error->setText(QStringLiteral("密码不正确，请重新输入"));
        m_error->show();
        // The next typing replaces the wrong entry.
        m_field->selectAll();
        m_field->setFocus(Qt::OtherFocusReason);
    }

    QLineEdit *m_field;
    QAction *m_toggle;
    QLabel *m_error;
    bool m_obscure = true;
};

// The fixed column at the left: brand and site link, the seven sections, and the account card.
class Sidebar : public QWidget
{
    Q_OBJECT
public:
    Sidebar(std::function<void(const QString &)> onSelect, std::function<void()> onToggleDebug,
            QWidget *parent)
        : QWidget(parent), m_onSelect(std::move(onSelect)), m_onToggleDebug(std::move(onToggleDebug))
    {
        setObjectName(QStringLiteral("sidebar"));
        setFixedWidth(sidebarWidth);
        setAttribute(Qt::WA_StyledBackground, false);

        auto *column = new QVBoxLayout(this);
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

        for (const Section &section : sections()) {
            auto *button = new NavButton(section, this);
            connect(button, &QAbstractButton::clicked, this, [this, key = section.key] {
                if (m_onSelect)
                    m_onSelect(key);
            });
            m_buttons << button;
            column->addWidget(button);
        }
        column->addStretch(1);

        m_card = new QWidget(this);
        m_card->setObjectName(QStringLiteral("accountCard"));
        m_card->setAttribute(Qt::WA_StyledBackground, true);
        m_card->setStyleSheet(
            QStringLiteral("#accountCard { background: %1; border-radius: 16px; }").arg(accountCard.css()));
        m_cardLayout = new QHBoxLayout(m_card);
        m_cardLayout->setContentsMargins(10, 10, 10, 10);
        m_cardLayout->setSpacing(10);
        m_avatar = new Avatar(m_card);
        connect(m_avatar, &Avatar::doubleTapped, this, [this] { m_lock.doubleTap(); });
        connect(m_avatar, &Avatar::longPressed, this, [this] {
            if (m_lock.longPress())
                runDetached(askDebugPassword(), "debug password");
        });
        m_cardLayout->addWidget(m_avatar);
        auto *who = new QVBoxLayout;
        who->setSpacing(1);
        m_name = new QLabel(m_card);
        m_name->setObjectName(QStringLiteral("accountName"));
        m_name->setTextFormat(Qt::PlainText);
        m_name->setFont(theme::sans(14, QFont::Bold));
        m_name->setMinimumWidth(10);
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *tagline = new QLabel(QStringLiteral("童书漫游家"), m_card);
        tagline->setFont(theme::sans(11.5));
        tagline->setStyleSheet(QStringLiteral("color: %1;").arg(taglineGrey.css()));
        who->addWidget(m_name);
        who->addWidget(tagline);
        m_cardLayout->addLayout(who, 1);
        column->addWidget(m_card);
    }

    void setActive(const QString &key)
    {
        for (int i = 0; i < m_buttons.size(); ++i)
            m_buttons[i]->setActive(sections().at(i).key == key);
    }

    void setAccount(const SidebarAccount &account)
    {
        m_fullName = account.name;
        m_avatar->setAccount(account.initials, account.avatarUrl);
        elideName();
    }

    void setCardAction(const AppShell::AccountCardAction &make)
    {
        delete m_cardAction;
        m_cardAction = make ? make(m_card) : nullptr;
        if (m_cardAction)
            m_cardLayout->addWidget(m_cardAction, 0, Qt::AlignVCenter);
        elideName();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(width() - 1, 0, 1, height()), sidebarBorder.color());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        elideName();
    }

private:
    void elideName()
    {
        const int available = qMax(0, m_name->width());
        m_name->setText(QFontMetrics(m_name->font()).elidedText(m_fullName, Qt::ElideRight, available));
        m_name->setToolTip(plainToolTip(m_fullName));
        QTimer::singleShot(0, this, [self = QPointer(this)] {
            if (self)
                self->m_name->setText(
                    QFontMetrics(self->m_name->font())
                        .elidedText(self->m_fullName, Qt::ElideRight, self->m_name->width()));
        });
    }

    QCoro::Task<> askDebugPassword()
    {
        // An installation without a debug password keeps the lock shut without a prompt.
        if (InstallationSettings::instance().debugPassword().isEmpty())
            co_return;
        QPointer self(this);
        auto *dialog = new ModalDialog(this);
        dialog->setMaximumContentWidth(420);
        dialog->setContent(new DebugPasswordDialog);
        const std::optional<QVariant> result = co_await dialog->run();
        if (!self || !result || !result->toBool())
            co_return;
        if (m_onToggleDebug)
            m_onToggleDebug();
    }

    std::function<void(const QString &)> m_onSelect;
    std::function<void()> m_onToggleDebug;
    QList<NavButton *> m_buttons;
    QWidget *m_card;
    QHBoxLayout *m_cardLayout;
    Avatar *m_avatar;
    QLabel *m_name;
    QString m_fullName;
    QPointer<QWidget> m_cardAction;
    DebugLock m_lock;
};

} // namespace shell_detail

using shell_detail::Sidebar;

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appShell"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::background.color());
    setPalette(palette);

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // The release check runs once, after the first frame. A release it finds puts the upgrade
    // button into the account card; a forced one opens its dialog at once, even over the sign-in view.
    m_updatePrompt = new AppUpdatePrompt(this);
    const AccountCardAction updateButton = [prompt = QPointer(m_updatePrompt)](QWidget *parent) {
        return prompt ? prompt->makeButton(parent) : nullptr;
    };
    m_accountCardAction = updateButton;
    connect(m_updatePrompt, &AppUpdatePrompt::pendingUpdateChanged, this,
            [this, updateButton] { setAccountCardAction(updateButton); });
    connect(this, &AppShell::firstFrameDrawn, m_updatePrompt,
            [prompt = m_updatePrompt] { runDetached(prompt->checkForUpdate(), "update check"); });

    connect(&api(), &Api::changed, this, &AppShell::onAuth);
    redraw();
}

AppShell::~AppShell() = default;

QWidget *AppShell::sidebar() const
{
    return m_sidebar;
}

void AppShell::setAccountCardAction(AccountCardAction make)
{
    m_accountCardAction = std::move(make);
    if (m_sidebar)
        m_sidebar->setCardAction(m_accountCardAction);
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    // Queued behind the paint that the show has just scheduled.
    QTimer::singleShot(0, this, [this] { Q_EMIT firstFrameDrawn(); });
}

void AppShell::onAuth()
{
    redraw();
}

void AppShell::redraw()
{
    if (!api().accessToken()) {
        m_nav.sessionChanged(false);
        showSignInView();
        return;
    }
    if (m_signInView) {
        m_signInView->hide();
        m_signInView->deleteLater();
        m_signInView = nullptr;
    }
    if (!m_signedInArea) {
        m_signedInArea = new QWidget(this);
        m_signedInArea->setObjectName(QStringLiteral("signedInArea"));
        auto *column = new QVBoxLayout(m_signedInArea);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_row = new QHBoxLayout;
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(0);
        column->addLayout(m_row, 1);
        m_root->addWidget(m_signedInArea);
    }

    updateSidebar();
    if (!m_page || m_pageIdentity != m_nav.pageIdentity())
        rebuildPage();

    if (m_nav.debugPanel() && !m_debugPanel) {
        m_debugPanel = new DebugNetworkPanel([self = QPointer(this)] {
            if (self)
                self->closeDebugPanel();
        });
        m_debugPanel->setFixedHeight(shell_detail::debugPanelHeight);
        static_cast<QVBoxLayout *>(m_signedInArea->layout())->addWidget(m_debugPanel);
    } else if (!m_nav.debugPanel() && m_debugPanel) {
        m_debugPanel->hide();
        m_debugPanel->deleteLater();
        m_debugPanel = nullptr;
    }
    m_signedInArea->show();
}

void AppShell::updateSidebar()
{
    if (!m_nav.sidebarVisible()) {
        if (m_sidebar) {
            m_sidebar->hide();
            m_sidebar->deleteLater();
            m_sidebar = nullptr;
        }
        return;
    }
    if (!m_sidebar) {
        m_sidebar = new Sidebar([this](const QString &key) { go(key); }, [this] { toggleDebugPanel(); },
                                m_signedInArea);
        m_sidebar->setCardAction(m_accountCardAction);
        m_row->insertWidget(0, m_sidebar);
    }
    m_sidebar->setActive(m_nav.highlightedSection());
    m_sidebar->setAccount(SidebarAccount::fromUser(api().user()));
}

void AppShell::showSignInView()
{
    dropSignedInWidgets();
    if (m_signInView)
        return;
    m_signInView = RouteRegistry::instance().buildSignInView(this);
    m_root->addWidget(m_signInView);
    m_signInView->show();
}

void AppShell::dropSignedInWidgets()
{
    if (!m_signedInArea)
        return;
    // Deleted later: a page may be signing out from inside one of its own handlers.
    m_signedInArea->hide();
    m_signedInArea->deleteLater();
    m_signedInArea = nullptr;
    m_row = nullptr;
    m_sidebar = nullptr;
    m_page = nullptr;
    m_pageIdentity.clear();
    m_debugPanel = nullptr;
}

void AppShell::rebuildPage()
{
    if (m_page) {
        // The old page may be the one whose callback brought us here.
        m_page->hide();
        m_page->deleteLater();
    }
    m_pageIdentity = m_nav.pageIdentity();
    m_page = buildPage();
    m_row->addWidget(m_page, 1);
    m_page->show();
}

QWidget *AppShell::buildPage()
{
    QPointer self(this);
    const auto goTo = [self](const QString &key) {
        if (self)
            self->go(key);
    };
    const auto reader = [self](qint64 itemId, std::optional<qint64> trackId) {
        if (self)
            self->openReader(itemId, trackId);
    };
    const auto series = [self](qint64 id) {
        if (self)
            self->openSeries(id);
    };
    const auto news = [self](qint64 id) {
        if (self)
            self->openNews(id);
    };
    const auto wordbook = [self](qint64 id) {
        if (self)
            self->openWordbookDetail(id);
    };
    const auto resources = [self] {
        if (self)
            self->openResources();
    };
    const auto backFrom = [self](const QString &route) {
        return [self, route] {
            if (self)
                self->goBackFrom(route);
        };
    };
    const auto goFixed = [self](const QString &route) {
        return [self, route] {
            if (self)
                self->go(route);
        };
    };

    RouteContext context;
    context.itemId = m_nav.readerItemId().value_or(0);
    context.trackId = m_nav.readerTrackId();
    context.seriesId = m_nav.seriesId().value_or(0);
    context.seriesLevelId = m_nav.seriesLevelId();
    context.wordbookId = m_nav.wordbookDetailId().value_or(0);
    context.newsId = m_nav.newsId().value_or(0);
    context.openReader = reader;
    context.openSeries = series;
    context.openNews = news;
    context.openWordbookDetail = wordbook;
    context.openResources = resources;
    context.go = goTo;
    context.logout = [] { runDetached(api().logout(true), "sign out"); };
    context.rememberSeriesLevel = [self](qint64 levelId) {
        // The page already shows this level: remembered for later, nothing to redraw.
        if (self)
            self->m_nav.setSeriesLevel(levelId);
    };
    context.pickResource = [self](const QString &link) {
        if (self)
            runDetached(self->pickResource(link), "pick resource");
    };
    const auto captured = m_nav.readerItemId();
    context.onReaderMode = [self, captured](bool ebook) {
        if (self && self->m_nav.applyReaderMode(captured, ebook))
            self->redraw();
    };

    const QString route = m_nav.route();
    if (route == routes::reader || route == routes::resources || route == routes::library)
        context.back = backFrom(route);
    else if (route == routes::series)
        context.back = goFixed(routes::shelf);
    else if (route == routes::wordbookDetail)
        context.back = goFixed(routes::words);
    else
        context.back = goFixed(routes::home);
    return RouteRegistry::instance().buildPage(route, context, m_signedInArea);
}

void AppShell::go(const QString &key)
{
    m_nav.go(key);
    redraw();
}

void AppShell::openReader(qint64 itemId, std::optional<qint64> trackId)
{
    m_nav.openReader(itemId, trackId);
    redraw();
}

void AppShell::openSeries(qint64 seriesId)
{
    m_nav.openSeries(seriesId);
    redraw();
}

void AppShell::openNews(qint64 newsId)
{
    m_nav.openNews(newsId);
    redraw();
}

void AppShell::openWordbookDetail(qint64 wordbookId)
{
    m_nav.openWordbookDetail(wordbookId);
    redraw();
}

void AppShell::openResources()
{
    m_nav.openResources();
    redraw();
}

void AppShell::goBackFrom(const QString &route)
{
    m_nav.goBackFrom(route);
    redraw();
}

QCoro::Task<> AppShell::pickResource(QString shareLink)
{
    QPointer self(this);
    go(routes::shelf);
    const QPointer<QWidget> context(this);
    const bool submitted = co_await RouteRegistry::instance().showShelfImport(context, shareLink);
    if (!self || !submitted)
        co_return;
    m_nav.raiseShelfReload();
    redraw();
}

void AppShell::toggleDebugPanel()
{
    m_nav.toggleDebugPanel();
    redraw();
}

void AppShell::closeDebugPanel()
{
    m_nav.closeDebugPanel();
    redraw();
}

#include "shell.moc"
