/*
 * Fetches the day's poetry answer and shows it as two boxes, or a loading or retry line in their
 * place. The coroutines load() and complete() change the panel's data or error and then call
 * render(), which empties the body and builds it anew from those fields. A sequence number marks
 * the newest request, so that a late answer to an older one is dropped. Visiting the poetry screen
 * ends in another load, which picks up what changed there.
 */
#include "pages/poetry/home_poetry_panel.h"

#include "base/errors.h"
#include "pages/poetry/poetry_daily_bar.h"
#include "pages/poetry/poetry_daily_parts.h"
#include "pages/poetry/poetry_home_logic.h"
#include "pages/poetry/poetry_offers.h"
#include "pages/poetry/poetry_screen.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/route_registry.h"
#include "services/api.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/snack_bar.h"
#include "widgets/tappable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardPadding = 24;
constexpr qreal kCardRadius = 20;
constexpr qreal kBoxRadius = 16;
constexpr int kBoxPadding = 18;
constexpr QRgb kBoxFill = 0xFFF8F9FC;

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1String(key));
}

// The panel's light boxes: a one-pixel border, rounded 16; tappable when given a callback.
PoetryCard *section(QWidget *content, std::function<void()> onTap = {})
{
    auto *box = new PoetryCard(content, QMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding),
                               kBoxRadius, QColor::fromRgba(kBoxFill));
    if (onTap)
        box->setOnTap(std::move(onTap));
    return box;
}

QHBoxLayout *headerRow(const QString &title, const QString &right)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new OneLineText(title, poetrySans(14, poetry_colors::title, QFont::Bold)));
    row->addStretch(1);
    row->addWidget(new OneLineText(right, poetrySans(12, poetry_colors::muted)));
    return row;
}

} // namespace

HomePoetryPanel::HomePoetryPanel(QWidget *entry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homePoetryPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *title = poetryLabel(QStringLiteral("唐诗宋词"), theme::serif(20, theme::text.color()));
    title->setObjectName(QStringLiteral("homePoetryTitle"));
    column->addWidget(title);
    // The entry card may be null; otherwise the layout makes it a child of `content`.
    if (entry)
        column->addWidget(entry);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(14);
    column->addLayout(m_body);
    column->addStretch(1);
    outer->addWidget(new SectionCard(
        content, QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding), kCardRadius));

    QPointer self(this);
    // Another user or session: another recitation record.
    connect(&api(), &Api::changed, this, [self] {
        if (self)
            runDetached(self->load(), "home poetry panel");
    });
    // Puts the loading line up first: load() draws before its answer only when it has an error to
    // clear.
    render();
    runDetached(load(), "home poetry panel");
}

QCoro::Task<> HomePoetryPanel::load()
{
    // The panel can be destroyed while the coroutine waits, so `self` is tested after the wait
    // before a member is touched.
    QPointer self(this);
    // Each load takes the next number and may write only while it is still the newest. With loads
    // 4 and 5 under way, the answer to 4 finds m_loadSeq at 5 and is dropped, whichever arrives
    // first.
    const int seq = ++m_loadSeq;
    // What was loaded stays on screen until the new answer replaces it; only an error line
    // gives way to the loading line.
    if (m_error) {
        m_error.reset();
        render();
    }
    try {
        const QJsonObject answer = co_await PoetryApi::poetryHome();
        if (!self || seq != m_loadSeq)
            co_return;
        m_data = answer;
        render();
    } catch (const AppError &error) {
        // An outdated failure must not wipe a newer answer either.
        if (!self || seq != m_loadSeq)
            co_return;
        // The old answer goes too, so a retry shows the loading line and complete() has nothing to
        // act on.
        m_data.reset();
        m_error = error.text();
        render();
    }
}

void HomePoetryPanel::render()
{
    clearPoetryLayout(m_body);
    // The error and loading states build no button, so the pointer is reset before either returns.
    m_dailyButton = nullptr;
    QPointer self(this);
    // Tested before the missing data: after a failure both hold, and the other order would show
    // the loading line with no way to retry.
    if (m_error) {
        ButtonLook look;
        look.kind = ButtonKind::Text;
        look.accent = poetry_colors::link;
        look.horizontalPadding = 8;
        look.fontSize = 13.5;
        QPushButton *retry = makeButton(look, *m_error + QStringLiteral(" · 点击重试"));
        retry->setObjectName(QStringLiteral("homePoetryRetry"));
        connect(retry, &QPushButton::clicked, this, [self] {
            if (self)
                runDetached(self->load(), "home poetry panel");
        });
        m_body->addWidget(retry, 0, Qt::AlignLeft);
        retry->show();
        return;
    }
    if (!m_data) {
        auto *loading =
            poetryLabel(QStringLiteral("正在为你翻检诗卷…"), poetrySans(13.5, poetry_colors::hint));
        loading->setObjectName(QStringLiteral("homePoetryLoading"));
        m_body->addWidget(loading);
        loading->show();
        return;
    }
    // Shown at once, so the page around never sees the panel shrink between two draws (a
    // page scrolled to its end would jump).
    for (QWidget *box : {buildRecommendation(*m_data), buildDaily(*m_data)}) {
        m_body->addWidget(box);
        box->show();
    }
}

QWidget *HomePoetryPanel::buildRecommendation(const QJsonObject &data)
{
    const std::optional<QJsonObject> poem = poetry_home::summaryOf(data, QLatin1String("recommendation"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!poem) {
        column->addWidget(
            poetryLabel(QStringLiteral("今日暂无推荐诗词"), poetrySans(13.5, poetry_colors::hint)));
        // Without a callback the box is not tappable, as there is no poem to open.
        PoetryCard *box = section(content);
        box->setObjectName(QStringLiteral("homePoetryNoRecommendation"));
        return box;
    }
    column->addLayout(headerRow(QStringLiteral("今日推荐"), QStringLiteral("每天一首 · 开始品读 ›")));
    column->addWidget(new OneLineText(textOf(*poem, "title"), poetrySerif(20, {.weight = QFont::Bold})));
    column->addWidget(
        new OneLineText(poetry_home::byline(*poem), poetrySans(12.5, poetry_colors::secondary)));
    auto *excerpt = new OneLineText(textOf(*poem, "excerpt"), poetrySerif(16, {.weight = QFont::Normal}));
    column->addWidget(excerpt);
    QPointer self(this);
    // The handler keeps its own copy of the slug, because `data` refers to m_data, which a later
    // load or check-in changes.
    PoetryCard *box = section(content, [self, slug = textOf(*poem, "slug")] {
        if (self)
            runDetached(self->open(slug, std::nullopt), "home poetry panel");
    });
    box->setObjectName(QStringLiteral("homePoetryRecommendation"));
    return box;
}

QWidget *HomePoetryPanel::buildDaily(const QJsonObject &data)
{
    const QJsonObject daily = poetry_home::dailyOf(data);
    const poetry_home::PanelCount count = poetry_home::panelCount(daily);
    const std::optional<QJsonObject> poem = poetry_home::recitedPoem(daily);
    QPointer self(this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(headerRow(QStringLiteral("今日背诵"), QStringLiteral("本周计划")));
    column->addWidget(new PoetryDailyBar(poetry_home::progress(count.learnedToday, count.weeklyTarget)));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The recited poem's lines, tappable without a box of their own.
    auto *texts = new QWidget;
    // Without a recited poem the lines are plain text, and only the button leads on.
    if (poem)
        TapHandler::attach(texts, [self, slug = textOf(*poem, "slug")] {
            if (self)
                runDetached(self->open(slug, std::nullopt), "home poetry panel");
        });
    texts->setObjectName(QStringLiteral("homePoetryDailyPoem"));
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    addPoetryDailyLines(lines, poem, count.learnedText, 18, QStringLiteral("homePoetryDaily"));
    row->addWidget(texts, 1);

    // The button's look depends on whether there is a poem, but its click goes to complete() in
    // both cases, and that chooses between checking in and picking a poem.
    m_dailyButton = makePoetryDailyButton(poem.has_value());
    m_dailyButton->setObjectName(QStringLiteral("homePoetryDailyButton"));
    // A load can finish and redraw during a check-in, so the new button takes its state from
    // m_busy instead of starting enabled.
    m_dailyButton->setEnabled(!m_busy);
    connect(m_dailyButton, &QPushButton::clicked, this, [self] {
        if (self)
            runDetached(self->complete(), "home poetry check-in");
    });
    row->addWidget(m_dailyButton, 0, Qt::AlignVCenter);
    column->addLayout(row);

    PoetryCard *box = section(content);
    box->setObjectName(QStringLiteral("homePoetryDaily"));
    return box;
}

QCoro::Task<> HomePoetryPanel::complete()
{
    // One check-in at a time; a second call during the wait does nothing.
    if (m_busy || !m_data)
        co_return;
    // With nothing to recite there is nothing to check in. The poetry screen opens at the `bibei`
    // category instead, and open() reloads afterwards. m_busy is not set on this path.
    if (!poetry_home::recitedPoem(poetry_home::dailyOf(*m_data))) {
        co_await open(std::nullopt, QStringLiteral("bibei"));
        co_return;
    }
    QPointer self(this);
    m_busy = true;
    // This covers the button now on screen; one built during the wait reads m_busy in buildDaily.
    if (m_dailyButton)
        m_dailyButton->setEnabled(false);
    // A load that started before the check-in must not put back the old count.
    ++m_loadSeq;
    try {
        const QJsonObject daily = co_await PoetryApi::completePoetryDaily();
        if (!self)
            co_return;
        // Cleared before render(), or the rebuilt button would stay disabled.
        m_busy = false;
        // A load started during the check-in may have failed and cleared the data. Otherwise only
        // the `daily` part is replaced, and the recommendation stays as loaded.
        if (m_data)
            m_data->insert(QStringLiteral("daily"), daily);
        render();
        showSnackBar(this, QStringLiteral("已记一首"));
    } catch (const AppError &error) {
        if (!self)
            co_return;
        // The data was not touched, so render() brings back the same count with the button enabled
        // for another try.
        m_busy = false;
        render();
        showSnackBar(this, QStringLiteral("打卡失败：") + error.text());
    }
}

QCoro::Task<> HomePoetryPanel::open(std::optional<QString> slug, std::optional<QString> category)
{
    QPointer self(this);
    PoetryScreenOptions options;
    options.slug = std::move(slug);
    options.category = std::move(category);
    co_await showPoetryScreen(this, options);
    // The panel may have been destroyed while the screen was open.
    if (!self)
        co_return;
    co_await load();
}

namespace {

// Being a global, this needs no caller. The factory it offers makes a new panel on each call,
// owned by the `parent` it is given.
const RouteArea area([](RouteRegistry &r) {
    r.offer(routes::homePoetryPanel, [](QWidget *entryCard, QWidget *parent) -> QWidget * {
        return new HomePoetryPanel(entryCard, parent);
    });
});

} // namespace
