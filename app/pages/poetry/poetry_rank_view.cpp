/*
 * Loads one week's rank and shows either a message in the screen's place or the ranking itself.
 * Each load renders twice, once on starting and once when its answer or failure arrives, unless it
 * has been overtaken by a newer load. The week pills and the retry callback both lead back into
 * the same load. The screen is built once, at the first answer, and refilled for later ones, so
 * render must have an answer in hand before it goes past the message branch. The view is also
 * registered here under the rank route.
 */
#include "pages/poetry/poetry_rank_view.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_rank_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/common.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr theme::Argb pillBlue{0xFF2C4D8F};
// The user's own entry is picked out by this fill and border in the list; the bar at the bottom
// takes just the border.
constexpr theme::Argb ownFill{0xFFE7EEFB};
constexpr theme::Argb ownBorder{0xFF3F6CC9};

QString errorText(const std::exception &error)
{
    // An AppError carries a text of its own; other exceptions fall back to what(), read as UTF-8.
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->text();
    return QString::fromUtf8(error.what());
}

QLabel *text(const QString &content, const theme::TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    // Names and points come from the answer, so a label must show characters such as < literally
    // rather than guess at rich text.
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

// A week pill: filled blue while chosen, white with a grey border otherwise.
void stylePill(QPushButton *pill, bool chosen)
{
    // Just the font is taken from this style. The text colour is set by the style sheet below, so
    // the muted colour given here has no effect on a chosen pill.
    pill->setFont(poetrySans(13, poetry_colors::muted, chosen ? QFont::DemiBold : QFont::Normal).font);
    pill->setStyleSheet(
        chosen ? QStringLiteral(
                     "QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 16px;"
                     " padding: 6px 18px; }")
                     .arg(pillBlue.css())
               : QStringLiteral(
                     "QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 16px;"
                     " padding: 6px 18px; }")
                     .arg(poetry_colors::muted.css(), poetry_colors::hairline.css()));
}

QPushButton *weekPill(const QString &label, bool chosen, QWidget *parent)
{
    auto *pill = new QPushButton(label, parent);
    pill->setCursor(Qt::PointingHandCursor);
    stylePill(pill, chosen);
    return pill;
}

// A row's content: place, glyph, name over a second line, points.
QWidget *rowContent(const QJsonObject &row, const QString &secondLine, QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel *place =
        text(poetry_rank::placeText(row), poetrySerif(16, {.color = poetry_colors::muted.color()}), content);
    place->setObjectName(QStringLiteral("rankPlace"));
    place->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the glyphs of all rows in one line, whether the place has one digit, two
    // or a dash.
    place->setFixedWidth(28);
    layout->addWidget(place);
    layout->addWidget(new PoetryGlyph(jsonText(row.value(QLatin1String("glyph"))), 40,
                                      poetry_colors::blue.background, poetry_colors::blue.foreground,
                                      content));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new OneLineText(shownText(row.value(QLatin1String("nickname"))),
                                 poetrySans(15, poetry_colors::title, QFont::DemiBold), content);
    names->addWidget(name);
    auto *detail = new OneLineText(secondLine, poetrySans(12, poetry_colors::secondary), content);
    detail->setObjectName(QStringLiteral("rankDetail"));
    names->addWidget(detail);
    // The names take the spare width, which pushes the points to the right edge.
    layout->addLayout(names, 1);
    QLabel *points =
        text(jsonText(row.value(QLatin1String("points"))),
             poetrySerif(18, {.color = poetry_colors::link.color(), .weight = QFont::Bold}), content);
    layout->addWidget(points);
    return content;
}

QWidget *podiumSlot(const QJsonObject &entry, QWidget *parent)
{
    // The look follows the rank in the entry, not the column it stands in: ranks 1, 2 and 3 get
    // plinths 34, 26 and 20 pixels high, so tied entries with equal ranks look alike.
    const poetry_rank::PodiumStyle style =
        poetry_rank::podiumStyle(json::integer(entry, QLatin1String("rank")));
    auto *slot = new QWidget(parent);
    slot->setObjectName(QStringLiteral("podiumSlot"));
    slot->setProperty("plinthHeight", style.plinthHeight);
    auto *column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Spare height gathers above the glyph, which keeps the plinth on the slot's bottom edge.
    column->addStretch(1);
    column->addWidget(new PoetryGlyph(jsonText(entry.value(QLatin1String("glyph"))), style.glyphSize,
                                      QColor::fromRgba(style.glyphBackground),
                                      QColor::fromRgba(style.glyphForeground), slot),
                      0, Qt::AlignHCenter);
    auto *name = new OneLineText(shownText(entry.value(QLatin1String("nickname"))),
                                 poetrySans(13, poetry_colors::title, QFont::DemiBold), slot);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    QLabel *points =
        text(jsonText(entry.value(QLatin1String("points"))),
             poetrySerif(16, {.color = poetry_colors::link.color(), .weight = QFont::Bold}), slot);
    points->setAlignment(Qt::AlignHCenter);
    column->addWidget(points);
    QLabel *plinth =
        text(QString::number(json::integer(entry, QLatin1String("rank"))),
             poetrySerif(14, {.color = QColor::fromRgba(style.number), .weight = QFont::Bold}), slot);
    plinth->setAlignment(Qt::AlignCenter);
    plinth->setFixedSize(40, style.plinthHeight);
    plinth->setStyleSheet(QStringLiteral("QLabel { background: %1; border-top-left-radius: 8px;"
                                         " border-top-right-radius: 8px; }")
                              .arg(theme::Argb{style.plinth}.css()));
    column->addWidget(plinth, 0, Qt::AlignHCenter);
    return slot;
}

} // namespace

PoetryRankView::PoetryRankView(QWidget *parent)
    : QWidget(parent), m_week(poetry_rank::currentWeek), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryRankView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The coroutine runs up to its first wait right here, so the loading message is already in
    // place when the constructor returns. That first render needs m_layout, which the initialiser
    // list has set by then, and its signal fires before a caller can connect.
    runDetached(load(), "poetry rank");
}

QCoro::Task<> PoetryRankView::load()
{
    // The view may be destroyed while the request is under way, so this pointer is tested after
    // the wait before a member is touched.
    QPointer self(this);
    // The number is taken before the wait and compared after it. If load 1 is still waiting when
    // the user switches weeks, load 2 raises the counter to 2, and the late answer of load 1 finds
    // 1 against 2 and is dropped.
    const int counter = ++m_loadCounter;
    const QString week = m_week;
    // The previous answer stays in m_answer during the load; render tests this flag first, so the
    // old week is not shown under the new choice.
    m_loading = true;
    m_error.clear();
    render();
    try {
        const QJsonObject answer = co_await PoetryApi::weeklyRank(week);
        if (!self || counter != m_loadCounter)
            co_return;
        m_answer = answer;
        m_loading = false;
        render();
    } catch (const std::exception &error) {
        // A late failure is dropped like a late answer, otherwise it would cover the newer week
        // with an error message.
        if (!self || counter != m_loadCounter)
            co_return;
        m_error = errorText(error);
        m_loading = false;
        render();
    }
}

void PoetryRankView::switchWeek(const QString &week)
{
    // Tapping the pill that is already chosen starts no request.
    if (week == m_week)
        return;
    // The week is set before the load starts, because load copies it at once for its request.
    m_week = week;
    runDetached(load(), "poetry rank");
}

void PoetryRankView::render()
{
    if (m_state) {
        // The message may be the very widget whose retry callback led here, since a load renders
        // before its first wait. Deleting it on the spot would destroy it in the middle of its own
        // call, so it is hidden now and deleted once control is back in the event loop.
        m_state->hide();
        m_state->deleteLater();
        m_state = nullptr;
    }
    QPointer self(this);
    if (m_loading) {
        // The loading message gets no retry callback; the failure message below does.
        m_state = new PoetryState(QStringLiteral("正在排榜…"), {}, this);
    } else if (!m_error.isEmpty() || !m_answer) {
        // The test for a missing answer also covers a failure whose text is empty, so the
        // dereference further down has a value.
        m_state = new PoetryState(
            QStringLiteral("榜单读不到：") + m_error,
            [self] {
                if (self)
                    runDetached(self->load(), "poetry rank");
            },
            this);
    }
    if (m_state) {
        // The screen is hidden rather than deleted, so it can be refilled and shown again after
        // the load.
        if (m_screen)
            m_screen->hide();
        m_layout->addWidget(m_state);
        m_state->show();
        Q_EMIT rendered();
        return;
    }
    if (!m_screen)
        buildScreen();
    fillScreen(*m_answer);
    // The scroll area is kept between weeks and would otherwise open the new list at the old
    // position.
    m_scroll->verticalScrollBar()->setValue(0);
    m_screen->show();
    Q_EMIT rendered();
}

// The parts that stay from week to week: the title, the subtitle, the week pills, the scrolling
// column and the holder of the user's bar.
void PoetryRankView::buildScreen()
{
    QPointer self(this);
    m_screen = new QWidget(this);
    auto *screenColumn = new QVBoxLayout(m_screen);
    screenColumn->setContentsMargins(0, 0, 0, 0);
    screenColumn->setSpacing(0);
    m_scroll = poetryScrollArea(QString(), m_screen);
    // The column starts without a parent; setWidget below hands it to the scroll area, which then
    // owns it.
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(28, 24, 28, 16);
    rows->setSpacing(12);
    rows->addWidget(
        text(QStringLiteral("诗友榜"), poetrySerif(30, {.letterSpacing = 2, .weight = QFont::Bold}), column));
    m_subtitle = text(QString(), poetrySans(13, poetry_colors::secondary), column);
    m_subtitle->setObjectName(QStringLiteral("rankSubtitle"));
    rows->addWidget(m_subtitle);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(10);
    for (const auto &[week, label] : {std::pair{poetry_rank::currentWeek, QStringLiteral("本周")},
                                      std::pair{poetry_rank::lastWeek, QStringLiteral("上一周")}}) {
        QPushButton *pill = weekPill(label, week == m_week, column);
        pill->setObjectName(QStringLiteral("weekPill_") + week);
        // The week key is stored on the pill so that fillScreen can compare it with m_week and
        // restyle the pill without building it again.
        pill->setProperty("week", week);
        // The click handler outlives the list this loop runs over, so it keeps its own copy of the
        // key.
        const QString chosen = week;
        connect(pill, &QPushButton::clicked, this, [self, chosen] {
            if (self)
                self->switchWeek(chosen);
        });
        pills->addWidget(pill);
        m_pills.append(pill);
    }
    pills->addStretch(1);
    rows->addLayout(pills);
    // Everything that belongs to one week goes into this widget, which lets fillScreen empty it
    // without touching the title or the pills.
    m_body = new QWidget(column);
    rows->addWidget(m_body);
    // When the list is short, the spare height collects here instead of spreading the rows apart.
    rows->addStretch(1);
    m_scroll->setWidget(column);
    screenColumn->addWidget(m_scroll, 1);

    // The user's bar, outside the scrolling part.
    m_barHolder = new QWidget(m_screen);
    auto *barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setContentsMargins(28, 8, 28, 16);
    screenColumn->addWidget(m_barHolder);
    m_layout->addWidget(m_screen);
}

// A week's answer into the kept parts: the subtitle and the pills change in place; the podium,
// the list and the user's bar hold that week's people and are made for it.
void PoetryRankView::fillScreen(const QJsonObject &answer)
{
    const QJsonArray items = json::arr(answer, QLatin1String("items"));
    setShownText(m_subtitle, poetry_rank::subtitle(answer), 2);
    for (QPushButton *pill : std::as_const(m_pills))
        stylePill(pill, pill->property("week").toString() == m_week);

    // The old layout goes first, because a widget that still has a layout does not accept a new
    // one. Deleting a layout leaves its widgets alive, so they are removed separately in the next
    // step.
    delete m_body->layout();
    // Direct children are enough, since each one deletes its own descendants. A recursive search
    // would also return those descendants, and they would then be deleted twice.
    qDeleteAll(m_body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    auto *rows = new QVBoxLayout(m_body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    // With no entries the podium and its heading are left out, and the body holds just the list
    // heading and the message card.
    if (!items.isEmpty()) {
        rows->addWidget(new PoetrySectionHead(QStringLiteral("本周前三"), {}, {}, m_body));
        auto *podium = new QWidget(m_body);
        podium->setObjectName(QStringLiteral("rankPodium"));
        auto *podiumRow = new QHBoxLayout(podium);
        podiumRow->setContentsMargins(0, 0, 0, 0);
        podiumRow->setSpacing(12);
        // Equal stretch gives the columns the same width, and the bottom alignment stands plinths
        // of different heights on one line. The card around them has a bottom margin of 0, so they
        // rest on its edge.
        for (const QJsonObject &entry : poetry_rank::podium(items))
            podiumRow->addWidget(podiumSlot(entry, podium), 1, Qt::AlignBottom);
        rows->addWidget(new PoetryCard(podium, QMargins(16, 18, 16, 0), 16, poetry_colors::white, m_body));
    }
    auto *listHead =
        new PoetrySectionHead(QStringLiteral("榜单"), poetry_rank::totalText(answer), {}, m_body);
    listHead->setObjectName(QStringLiteral("rankListHead"));
    rows->addWidget(listHead);
    // This text is non-empty for three entries or fewer, exactly when listRows returns nothing, so
    // the body shows either the message card or rows.
    const QString emptyText = poetry_rank::emptyListText(items);
    if (!emptyText.isEmpty()) {
        QLabel *empty = text(emptyText, poetrySans(13, poetry_colors::hint), m_body);
        empty->setObjectName(QStringLiteral("rankEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        rows->addWidget(new PoetryCard(empty, QMargins(16, 22, 16, 22), 14, poetry_colors::white, m_body));
    }
    for (const QJsonObject &row : poetry_rank::listRows(items)) {
        // The user's own row depends on the flag in the entry, not on a comparison with the bar
        // below.
        const bool own = json::flag(row, QLatin1String("me"));
        auto *card = new PoetryCard(rowContent(row, jsonText(row.value(QLatin1String("detail"))), m_body),
                                    QMargins(12, 10, 16, 10), 14,
                                    own ? ownFill.color() : poetry_colors::white.color(), m_body);
        card->setObjectName(own ? QStringLiteral("rankOwnRow") : QStringLiteral("rankRow"));
        if (own)
            card->setBorderColor(ownBorder.color());
        rows->addWidget(card);
    }

    // The bar is null before the first fill, which delete accepts. Later, deleting the old bar
    // also takes it out of the holder's layout, so the new one does not pile up beside it.
    delete m_bar;
    const QJsonObject me = json::obj(answer, QLatin1String("me"));
    // The bar is made for an unranked user too; situation then gives an invitation to take part,
    // and a rank of 0 shows as a dash.
    m_bar = new PoetryCard(rowContent(me, poetry_rank::situation(me), m_barHolder), QMargins(12, 12, 16, 12),
                           16, poetry_colors::white, m_barHolder);
    m_bar->setObjectName(QStringLiteral("rankMeBar"));
    m_bar->setBorderColor(ownBorder.color());
    auto *shadow = new QGraphicsDropShadowEffect(m_bar);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(44, 77, 143, 40));
    // The bar takes ownership of the shadow, so both go together at the next fill.
    m_bar->setGraphicsEffect(shadow);
    m_barHolder->layout()->addWidget(m_bar);
}

namespace {

// This object is constructed during static initialisation and hands over a callback that adds the
// view's factory to a registry. The factory makes a new view per call and ignores the context.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::rank,
          [](const PoetryViewContext &, QWidget *parent) -> QWidget * { return new PoetryRankView(parent); });
});

} // namespace
