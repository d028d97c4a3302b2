/*
 * Builds the account page as one scrolling column and keeps it filled from two sources. The
 * constructor has the build methods create the widgets and keep pointers to those that change
 * later, then renders once with empty data and starts a load. load() stores what it fetched in
 * members and renderData() draws from them, while renderHeader() reads the user straight from the
 * API object whenever that reports a change. Both coroutines check that the page still exists
 * after waiting before they touch it. applyWidth() switches between the wide and the narrow
 * arrangement on resize and show.
 */
#include "pages/profile/me_page.h"

#include "pages/profile/profile_logic.h"
#include "services/api.h"
#include "services/async.h"
#include "widgets/theme.h"
#include "widgets/app_version_footer.h"
#include "widgets/avatar_circle.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "pages/account/email_binding_dialog.h"
#include "widgets/gradient_panel.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/tappable.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr QRgb headerStart = theme::brandGradientStart.value;
constexpr QRgb headerEnd = theme::brandGradientEnd.value;
constexpr QRgb grey = theme::captionText.value;
constexpr QRgb lightGrey = 0xFFB0ADBD;
constexpr QRgb tileFill = theme::accentTint.value;
constexpr QRgb boundGreen = theme::success.value;
constexpr QRgb divider = 0xFFEDEBF3;
// The comparison in applyWidth() is strict: a window 600 pixels wide still counts as narrow, 601
// as wide.
constexpr int wideBreakpoint = 600;
constexpr int settingSnackMs = 1000;

struct StatSpec
{
    const char *label;
    QRgb color;
};
// The order matters: renderData() fills the cards by index, so a new or moved entry needs the same
// change in its `values` array.
const StatSpec statSpecs[] = {
    {"读过绘本", theme::accent.value},
    {"累计生词", theme::warmAccentDeep.value},
    {"总时长", theme::success.value},
    {"连续天数", 0xFFB7791F},
};

struct MenuSpec
{
    const char *emoji;
    const char *title;
    const char *trailing;
};
// The trailing texts are fixed and shown as they stand; no stored setting is read for them.
const MenuSpec menuSpecs[] = {
    {"🔔", "学习提醒", "每晚 20:30"},
    {"🎧", "旁白语速", "1.0×"},
    {"🎯", "每日目标", "15 分钟"},
    {"❓", "帮助与反馈", ""},
};

// A settings row: emoji, title, trailing text and chevron, with a hairline below unless last.
class MenuRow : public QWidget
{
public:
    // The title takes the spare width, which pushes the trailing text and the chevron to the right
    // edge. An empty trailing text simply leaves its place blank.
    MenuRow(const MenuSpec &spec, bool last, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_last(last)
    {
        setObjectName(QStringLiteral("menuRow"));
        TapHandler::attach(this, std::move(onTap));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(20, 16, 16, 16);
        layout->setSpacing(14);
        layout->addWidget(plainLabel(QString::fromUtf8(spec.emoji), theme::look(theme::sans(19)), this));
        auto *title = plainLabel(QString::fromUtf8(spec.title),
                                 theme::look(theme::sans(15, QFont::DemiBold), theme::text), this);
        title->setObjectName(QStringLiteral("title"));
        layout->addWidget(title, 1);
        auto *trailing = plainLabel(QString::fromUtf8(spec.trailing),
                                    theme::look(theme::sans(13), QColor::fromRgba(lightGrey)), this);
        trailing->setObjectName(QStringLiteral("trailing"));
        layout->addWidget(trailing);
        layout->addWidget(new IconView(QStringLiteral("chevron_right"), 20, QColor::fromRgba(lightGrey)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_last)
            return;
        QPainter p(this);
        // The line starts at 20, level with the row's left margin, and runs to the right edge: a
        // row 400 wide and 56 high gets it from x 20 to 399 at y 55.
        p.fillRect(QRect(20, height() - 1, width() - 20, 1), QColor::fromRgba(divider));
    }

private:
    bool m_last;
};

} // namespace

// ---- StatCard ----

StatCard::StatCard(const QString &value, const QString &label, const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(4);
    m_value = plainLabel(value, theme::look(theme::sans(28, QFont::ExtraBold), color), this);
    m_label = plainLabel(label, theme::look(theme::sans(13), QColor::fromRgba(grey)), this);
    layout->addWidget(m_value);
    layout->addWidget(m_label);
    markAsSurface(this);
    // fromRgba() keeps the top byte as alpha, so 0x11 (17 of 255) makes the shadow about 7 %
    // opaque. Reading the value as plain RGB would lose that.
    attachBoxShadow(this, BoxShadow{QColor::fromRgba(0x11282050), QPointF(0, 8), 22, 16});
}

QString StatCard::value() const
{
    return m_value->text();
}

QString StatCard::label() const
{
    return m_label->text();
}

void StatCard::setValue(const QString &value)
{
    m_value->setText(value);
}

// Paints the white tile itself; with no pen there is no outline, and antialiasing smooths the
// rounded corners.
void StatCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(theme::white));
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

// ---- MePage ----

MePage::MePage(PageAction onLogout, QWidget *parent) : QWidget(parent), m_onLogout(std::move(onLogout))
{
    setObjectName(QStringLiteral("MePage"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // The header has to be built before the statistics: buildStats() calls applyWidth(), which
    // uses the avatar and name created here and would otherwise meet null pointers.
    layout->addWidget(buildHeader());
    layout->addWidget(buildBindingCard());
    layout->addWidget(buildStats());
    layout->addSpacing(4);
    layout->addWidget(buildSettings());
    layout->addWidget(new AppVersionFooter(column));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new PageScroll(
        column, [this] { return load(); }, this));

    connect(&api(), &Api::changed, this, &MePage::renderHeader);
    // Both renders run before any data has arrived, so the labels have their text from the start
    // and do not wait for the load, which may fail.
    renderHeader();
    renderData();
    runDetached(load(), "profile load");
}

QWidget *MePage::buildHeader()
{
    auto *header = new GradientPanel(QColor::fromRgba(headerStart), QColor::fromRgba(headerEnd), 24,
                                     GradientPanel::Direction::Horizontal);
    header->setObjectName(QStringLiteral("meHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(28, 26, 28, 26);
    row->setSpacing(20);

    m_avatar = new AvatarCircle(82, header);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setFill(theme::white.withOpacity(0.22), theme::white.withOpacity(0.22));
    row->addWidget(m_avatar);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(10);
    // Equal stretches above and below keep the name and the streak together at the middle of the
    // header's height.
    texts->addStretch(1);
    m_name = new ElidedLabel(QString(), theme::look(theme::sans(24, QFont::ExtraBold), Qt::white), header);
    m_name->setObjectName(QStringLiteral("name"));
    texts->addWidget(m_name);
    m_streak = plainLabel(QString(), theme::look(theme::sans(13, QFont::DemiBold), Qt::white), header);
    m_streak->setObjectName(QStringLiteral("streak"));
    m_streak->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 13px; padding: 4px 12px; }")
            .arg(theme::white.css(0.2)));
    texts->addWidget(m_streak, 0, Qt::AlignLeft);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_logout = new QPushButton(QStringLiteral("退出登录"), header);
    m_logout->setObjectName(QStringLiteral("logout"));
    m_logout->setCursor(Qt::PointingHandCursor);
    m_logout->setAutoDefault(false);
    m_logout->setFont(theme::sans(14, QFont::DemiBold));
    // The minimum and maximum height pin the button at 38 pixels inside its border, and the radius
    // of 19 is half of that, which rounds its ends.
    m_logout->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid %1;"
                       " border-radius: 19px; padding: 0 20px; min-height: 38px; max-height: 38px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(theme::white.css(0.75), theme::white.css(0.12), theme::white.css(0.2)));
    connect(m_logout, &QPushButton::clicked, this, &MePage::signOut);
    row->addWidget(m_logout, 0, Qt::AlignVCenter);
    return header;
}

QWidget *MePage::buildBindingCard()
{
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    // Both ends of the gradient have the same colour, so the tile shows a plain fill.
    auto *tile = new GradientPanel(QColor::fromRgba(tileFill), QColor::fromRgba(tileFill), 12,
                                   GradientPanel::Direction::Diagonal, inner);
    tile->setFixedSize(44, 44);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // The icon, the pill and the line only get starting values here; renderData() sets them by
    // whether an e-mail is bound.
    m_bindingIcon = new IconView(QStringLiteral("link"), 24, theme::accent, IconStyle::Outlined, tile);
    m_bindingIcon->setObjectName(QStringLiteral("bindingIcon"));
    tileLayout->addWidget(m_bindingIcon, 0, Qt::AlignCenter);
    row->addWidget(tile);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(plainLabel(QStringLiteral("账号绑定"),
                                   theme::look(theme::sans(16, QFont::Bold), theme::text), inner));
    m_boundPill = plainLabel(QStringLiteral("已绑定"),
                             theme::look(theme::sans(11, QFont::Bold), QColor::fromRgba(boundGreen)), inner);
    m_boundPill->setObjectName(QStringLiteral("boundPill"));
    m_boundPill->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 1px 8px; }")
            .arg(theme::Argb{boundGreen}.css(0.12)));
    titleRow->addWidget(m_boundPill);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *line = new ElidedLabel(QString(), theme::look(theme::sans(13), QColor::fromRgba(grey)), inner);
    line->setObjectName(QStringLiteral("bindingLine"));
    // The card keeps its line at the font's own height.
    line->setFixedHeight(line->fontMetrics().height());
    m_bindingLine = line;
    texts->addWidget(line);
    row->addLayout(texts, 1);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 22, QColor::fromRgba(lightGrey)));

    // The tap handler cannot wait for a coroutine, so the binding runs detached;
    // openEmailBinding() itself guards against a second tap.
    auto *card = tappable(new SectionCard(inner, QMargins(20, 16, 16, 16), 18),
                          [this] { runDetached(openEmailBinding(), "e-mail binding"); });
    card->setObjectName(QStringLiteral("bindingCard"));
    return card;
}

QWidget *MePage::buildStats()
{
    auto *stats = new QWidget;
    stats->setObjectName(QStringLiteral("stats"));
    m_statsGrid = new QGridLayout(stats);
    m_statsGrid->setContentsMargins(0, 0, 0, 0);
    // The cards are created in the order of the specs but not yet placed. The applyWidth() call
    // below puts them into the grid, so it has to come after this loop.
    for (const StatSpec &spec : statSpecs)
        m_stats.append(
            new StatCard(QString(), QString::fromUtf8(spec.label), QColor::fromRgba(spec.color), stats));
    applyWidth();
    return stats;
}

QWidget *MePage::buildSettings()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(
        plainLabel(QStringLiteral("设置"), theme::look(theme::sans(18, QFont::Bold), theme::text), section));

    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    const int count = int(std::size(menuSpecs));
    // Only the last row gets `last` as true and leaves out its hairline. The rows share one
    // action, a short notice that the setting is coming soon.
    for (int i = 0; i < count; ++i)
        rowsLayout->addWidget(new MenuRow(
            menuSpecs[i], i == count - 1,
            [this] { showSnackBar(this, QStringLiteral("该设置项即将上线"), settingSnackMs); }, rows));
    auto *card = new SectionCard(rows, QMargins(), 18, section);
    card->setObjectName(QStringLiteral("settings"));
    layout->addWidget(card);
    return section;
}

// Loads may overlap, for instance a pull-to-refresh during the first one. Members that the page
// shows are written only after the wait, so a failed load leaves them as they were.
QCoro::Task<> MePage::load()
{
    // The page can be destroyed while the load waits; this pointer then turns null, whereas `this`
    // would dangle.
    QPointer self(this);
    const int number = ++m_lastLoad;
    try {
        QCoro::Task<profile::ProfileData> loading = profile::loadProfile();
        profile::ProfileData data = co_await std::move(loading);
        // With loads 1 and 2 running, if 2 ends first it sets m_appliedLoad to 2, and 1 is dropped
        // as 1 < 2. If 2 fails instead, the mark stays and 1 may still apply. The pointer is
        // tested first because m_appliedLoad is a member of the page.
        if (!self || number < m_appliedLoad)
            co_return;
        m_appliedLoad = number;
        m_summary = data.summary;
        m_bindings = data.bindings;
        m_readCount = data.readCount;
        renderData();
    } catch (const AppError &) {
        // Silent: the page keeps its values and pull-to-refresh tries again.
    }
}

QCoro::Task<> MePage::openEmailBinding()
{
    // A second tap while the dialog is open ends here, so no two dialogs stack up.
    if (m_bindingOpen)
        co_return;
    QPointer self(this);
    m_bindingOpen = true;
    bool bound = false;
    try {
        // The dialog receives the address from the last applied load, which is empty while none is
        // bound or loaded.
        QCoro::Task<bool> dialog = showEmailBindingDialog(this, profile::bindingView(m_bindings).email);
        bound = co_await std::move(dialog);
    } catch (const AppError &) {
        // The dialog shows its own failures.
    }
    // Has to come before any member is touched, as the page may have gone while the dialog was
    // open.
    if (!self)
        co_return;
    // Reached after success, cancelling and an AppError alike, so the card can open the dialog
    // again; `bound` is still false after an error.
    m_bindingOpen = false;
    if (!bound)
        co_return;
    showSnackBar(this, QStringLiteral("邮箱绑定成功，多平台账号已同步"), SnackBar::defaultDurationMs);
    // Only a new load brings the bound address into m_bindings, and through renderData() onto the
    // card.
    co_await load();
}

// Runs the callback at most once: the flag is set before the call and not set back here, so the
// button stays disabled. Without a callback only the button changes.
void MePage::signOut()
{
    if (m_signedOut)
        return;
    m_signedOut = true;
    m_logout->setEnabled(false);
    if (m_onLogout)
        m_onLogout();
}

void MePage::renderHeader()
{
    // There may be no user, as when nobody is signed in; the optional goes to the profile helpers
    // as it is, and they choose what to show.
    const std::optional<QJsonObject> user = api().user();
    m_avatar->setPerson(profile::initials(user), profile::avatarUrl(user));
    m_name->setFullText(profile::headerName(user));
}

// Draws only from the members, so it can run at any time after the build methods. Before the first
// load the summary is absent and the bindings are empty.
void MePage::renderData()
{
    m_streak->setText(QStringLiteral("🔥 连续学习 %1 天").arg(profile::streakDays(m_summary)));
    const profile::BindingView binding = profile::bindingView(m_bindings);
    const bool bound = !binding.email.isEmpty();
    m_bindingIcon->setIcon(bound ? QStringLiteral("mark_email_read") : QStringLiteral("link"),
                           IconStyle::Outlined);
    m_boundPill->setVisible(bound);
    m_bindingLine->setFullText(binding.line);

    const profile::StatsView stats = profile::statsView(m_summary, m_readCount);
    // The order follows statSpecs: index 1 is the word count and goes to the second card. The loop
    // runs over m_stats, so there must be no more cards than values.
    const QString values[] = {stats.books, stats.words, stats.listening, stats.streak};
    for (int i = 0; i < m_stats.size(); ++i)
        m_stats[i]->setValue(values[i]);
}

// Called from buildStats(), on resize and on show; the early return makes repeated calls cheap as
// long as the window stays on the same side of the breakpoint.
void MePage::applyWidth()
{
    // Measures the window, not the page, which may be narrower than the window it sits in.
    const bool wide = window()->width() > wideBreakpoint;
    // An empty m_wide equals neither true nor false, so the first call goes through and places the
    // cards even when the window is narrow.
    if (m_wide == wide)
        return;
    m_wide = wide;
    m_avatar->setDiameter(wide ? 82 : 56);
    m_avatar->setInitialsFont(theme::sans(wide ? 28 : 20, QFont::ExtraBold));
    theme::look(theme::sans(wide ? 24 : 18, QFont::ExtraBold), Qt::white).applyTo(m_name);

    // Wide: the four in one row; narrow: two to a row.
    for (StatCard *card : std::as_const(m_stats))
        m_statsGrid->removeWidget(card);
    // Card 3, the last one, goes to row 0, column 3 when wide (3 / 4, 3 % 4) and to row 1, column
    // 1 when narrow (3 / 2, 3 % 2). The cards were taken out of the grid first, without being
    // deleted, so none is placed twice.
    const int perRow = wide ? 4 : 2;
    m_statsGrid->setHorizontalSpacing(wide ? 14 : 12);
    m_statsGrid->setVerticalSpacing(wide ? 14 : 12);
    for (int i = 0; i < m_stats.size(); ++i)
        m_statsGrid->addWidget(m_stats[i], i / perRow, i % perRow);
    // Goes over all four columns even when narrow: columns 2 and 3 would otherwise keep their
    // stretch from the wide layout and take up width while empty.
    for (int column = 0; column < 4; ++column)
        m_statsGrid->setColumnStretch(column, column < perRow ? 1 : 0);
}

void MePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// While the page was being built it may not have been in its final window, so the width is checked
// again once it is shown.
void MePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWidth();
}
