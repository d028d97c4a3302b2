/*
 * Shows one news entry as a top bar, a scrolling body and an action bar, and keeps a stack on
 * which poems open above the news. NewsPage loads the entry into `m_detail` and builds its widgets
 * from there; liking, favouriting, sharing and the call to action store the server's answer the
 * same way and redraw. After a load a timer moves `m_now` forward, and each tick goes through
 * `renderBar`, which either changes the countdown text in place or rebuilds the bar.
 * NewsNavigation makes the pages, hands them callbacks and keeps `m_pages` and `m_stack` in step.
 */
#include "pages/news/news_page.h"

#include "pages/news/news_body.h"
#include "pages/news/news_logic.h"
#include "pages/poetry/poetry_offers.h"
#include "platform/platform.h"
#include "services/api.h"
#include "services/api_news.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/text_beginning.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int compactBelow = 700;
constexpr int bodyMaxWidth = 820;
constexpr int snackMs = 2000;
constexpr theme::Argb paleAccent = theme::accentTint;
constexpr theme::Argb grey{0xFF6B6B78};
constexpr theme::Argb ruleColour{0xFFECE9F5};
constexpr theme::Argb statusText = theme::success;
constexpr theme::Argb statusFill{0xFFE7F8F1};
constexpr theme::Argb hotFigure{0xFFF2793C};
constexpr theme::Argb doneGreen = theme::success;
constexpr theme::Argb mutedGrey{0xFF85808F};
// The widest a text of the action bar is cut to: a status, a figure, the call to action.
constexpr int barTextWidth = 320;
constexpr int figureWidth = 160;

// Shared by all news pages and read when a countdown starts, so a timer already running keeps its
// interval.
int countdownIntervalMs = 1000;

QString errorText(const std::exception &error)
{
    // The pointer form of the cast gives null for other exceptions instead of throwing, so they
    // fall through to `what()`.
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->text();
    return QString::fromUtf8(error.what());
}

QLabel *label(const QString &content, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return plainLabel(content, theme::TextStyle{theme::sans(size, weight), color, std::nullopt}, parent);
}

// Server text on one line, cut with "…" at `width` pixels.
QLabel *oneLine(const QString &content, qreal size, QFont::Weight weight, const QColor &color,
                QWidget *parent, int width)
{
    // The label starts empty because the cut is measured in the label's own font.
    QLabel *l = label(QString(), size, weight, color, parent);
    l->setText(elideRight(affordableBeginning(textBeginning(content, l->font(), width), kFewEmoji / 2),
                          l->font(), width));
    return l;
}

// The square icon buttons of the top bar; only the favourite one is ever highlighted.
QToolButton *squareButton(const QString &icon, const QString &tip, bool highlighted, QWidget *parent)
{
    const QColor colour = highlighted ? theme::accent.color() : grey.color();
    QToolButton *button = makeIconButton(icon, tip, parent, 20, colour, IconStyle::Rounded);
    button->setFixedSize(40, 40);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QToolButton:hover { background: %3; }")
            .arg(highlighted ? paleAccent.css() : theme::white.css(), ruleColour.css(), paleAccent.css()));
    return button;
}

} // namespace

// ---- NewsPage ---------------------------------------------------------------------------

NewsPage::NewsPage(qint64 newsId, PageAction onBack, GoToRoute go, OpenPoem openPoem, OpenById openRelated,
                   QWidget *parent)
    : QWidget(parent), m_newsId(newsId), m_onBack(std::move(onBack)), m_go(std::move(go)),
      m_openPoem(std::move(openPoem)), m_openRelated(std::move(openRelated)), m_now(platform().clock().now()),
      m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("NewsPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::background.color());
    setPalette(palette);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    render();
    // The coroutine runs at once up to its first wait, so the spinner is in place before the
    // constructor returns.
    runDetached(load(), "news load");
}

NewsPage::~NewsPage() = default;

void NewsPage::setCountdownInterval(int ms)
{
    countdownIntervalMs = ms;
}

bool NewsPage::countdownRunning() const
{
    return m_countdownTimer && m_countdownTimer->isActive();
}

bool NewsPage::compact() const
{
    return width() < compactBelow;
}

QCoro::Task<> NewsPage::load()
{
    // The page may be deleted while the request is under way. The guarded pointer is therefore
    // tested after the wait, on success and on failure, before a member is touched.
    QPointer self(this);
    // Both fields are set before drawing because `render` chooses its view from them. On a retry
    // this replaces the error view with the spinner.
    m_loading = true;
    m_error.reset();
    render();
    try {
        const QJsonObject detail = co_await NewsApi::newsDetail(m_newsId);
        if (!self)
            co_return;
        m_detail = detail;
        // The flag has to fall before `render`, which would otherwise draw the spinner again. The
        // countdown starts last because it redraws the bar, and the holder of the bar exists only
        // once the entry is drawn.
        m_loading = false;
        render();
        startCountdown();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = errorText(error);
        m_loading = false;
        render();
    }
}

QCoro::Task<> NewsPage::toggleLike()
{
    QPointer self(this);
    // The wish is the opposite of the stored flag, and a missing entry or flag counts as not
    // liked. Nothing changes on screen until the answer arrives, so a failed request leaves the
    // old state standing and only adds a message.
    const bool wanted = !json::flag(json::obj(m_detail.value_or(QJsonObject()), QLatin1String("interaction")),
                                    QLatin1String("liked"));
    try {
        const QJsonObject answer = co_await NewsApi::likeNews(m_newsId, wanted);
        if (self)
            replaceDetail(answer);
    } catch (const std::exception &error) {
        if (self)
            snack(errorText(error));
    }
}

QCoro::Task<> NewsPage::toggleFavorite()
{
    QPointer self(this);
    // Works like `toggleLike`. The heart in the top bar and the button in the action bar both read
    // this flag, and `replaceDetail` rebuilds them together, so they cannot drift apart.
    const bool wanted = !json::flag(json::obj(m_detail.value_or(QJsonObject()), QLatin1String("interaction")),
                                    QLatin1String("favorited"));
    try {
        const QJsonObject answer = co_await NewsApi::favoriteNews(m_newsId, wanted);
        if (self)
            replaceDetail(answer);
    } catch (const std::exception &error) {
        if (self)
            snack(errorText(error));
    }
}

QCoro::Task<> NewsPage::share()
{
    QPointer self(this);
    try {
        const QJsonObject answer = co_await NewsApi::shareNews(m_newsId);
        if (self)
            replaceDetail(answer);
    } catch (const std::exception &) {
        // The link is copied all the same.
    }
    // Tested outside the try block because success and failure both arrive here after the wait,
    // perhaps with the page gone.
    if (!self)
        co_return;
    // For the entry 42 the clipboard gets "/pages/news/detail?id=42".
    QGuiApplication::clipboard()->setText(QStringLiteral("/pages/news/detail?id=") +
                                          QString::number(m_newsId));
    snack(QStringLiteral("新闻链接已复制"));
}

QCoro::Task<> NewsPage::handleCta()
{
    // Completing comes first and following the link second. An action already done skips the
    // request and goes straight to its link; a failed request ends with a message and opens
    // nothing.
    QPointer self(this);
    try {
        const QJsonObject interaction =
            json::obj(m_detail.value_or(QJsonObject()), QLatin1String("interaction"));
        if (!json::flag(interaction, QLatin1String("cta_done"))) {
            const QJsonObject answer = co_await NewsApi::completeNewsCTA(m_newsId);
            if (!self)
                co_return;
            replaceDetail(answer);
        }
    } catch (const std::exception &error) {
        if (self)
            snack(errorText(error));
        co_return;
    }
    // Read from `m_detail` only now, since `replaceDetail` may just have stored a newer entry with
    // another link.
    const QJsonObject cta =
        json::obj(json::obj(m_detail.value_or(QJsonObject()), QLatin1String("bar")), QLatin1String("cta"));
    const QString href = jsonText(cta.value(QLatin1String("href")));
    const news::LinkTarget target = news::linkTarget(href);
    // Only a browser link that fails to open gives a message. An action without a usable link also
    // yields false, but its completion was all there was to do. For a route or a poem the result
    // is true, and nothing of the page is used after the callback.
    if (!openHref(href) && target.kind == news::LinkTarget::Kind::Browser)
        snack(QStringLiteral("无法打开链接"));
}

bool NewsPage::openHref(const QString &href)
{
    const news::LinkTarget target = news::linkTarget(href);
    switch (target.kind) {
    case news::LinkTarget::Kind::Route:
        // A recognised route counts as handled even when no callback is set, and so does a poem
        // below. False is left for a browser that did not open and for a link that leads nowhere.
        if (m_go)
            m_go(target.value);
        return true;
    case news::LinkTarget::Kind::Poem:
        if (m_openPoem)
            m_openPoem(target.value);
        return true;
    case news::LinkTarget::Kind::Browser:
        return platform().links().open(target.url);
    case news::LinkTarget::Kind::None:
        break;
    }
    return false;
}

void NewsPage::replaceDetail(const QJsonObject &detail)
{
    m_detail = detail;
    // During a reload or behind an error view the answer is kept but not drawn, because drawing it
    // would replace the spinner or the error with the entry.
    if (!m_loading && !m_error)
        renderEntry();
}

void NewsPage::startCountdown()
{
    // A retry comes through here again. Without dropping the old timer, two of them would tick for
    // the same page.
    if (m_countdownTimer) {
        m_countdownTimer->stop();
        m_countdownTimer->deleteLater();
        m_countdownTimer = nullptr;
    }
    // `m_now` may be old at this point, which does no harm: only the presence and the moment of
    // the countdown are taken from this result, and neither depends on the time passed in.
    const news::Bar current = news::bar(m_detail.value_or(QJsonObject()), m_now);
    if (!current.countdownAt)
        return;
    // The clock is read afresh here: a slow load or a retry must not show a stale time left.
    m_now = platform().clock().now();
    // Drawn before the test for the end, so that a countdown already over still shows its final
    // state, though no timer is started for it.
    renderBar();
    if (*current.countdownAt <= m_now)
        return;
    // Kept so that a tick can tell the end without parsing the entry again.
    m_countdownFor = *current.countdownAt;
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(countdownIntervalMs);
    connect(m_countdownTimer, &QTimer::timeout, this, &NewsPage::tick);
    m_countdownTimer->start();
}

void NewsPage::tick()
{
    // Reading the clock instead of adding an interval keeps the time right when ticks come late or
    // are skipped.
    m_now = platform().clock().now();
    renderBar();
    // The stop comes after drawing, so the last tick still puts up the zero countdown and the end
    // text.
    if (m_now >= m_countdownFor && m_countdownTimer)
        m_countdownTimer->stop();
}

void NewsPage::snack(const QString &text)
{
    // An answer can arrive when the page is hidden, for example under a poem on the stack; its
    // message is then dropped.
    if (isVisible())
        showSnackBar(this, text, snackMs);
}

void NewsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A redraw is needed only when the width crosses `compactBelow`: going from 720 to 900 keeps
    // the widgets, going from 720 to 690 rebuilds them. The loading and error views have a single
    // layout and are left alone.
    if (m_detail && !m_loading && !m_error && compact() != m_renderedCompact)
        renderEntry();
}

void NewsPage::render()
{
    // Loading comes before the other two cases, so a retry shows the spinner even while an earlier
    // entry is still held in `m_detail`.
    if (m_loading || !m_detail || m_error) {
        // The old view is hidden at once, so the two never show together, but deleted later: the
        // call can come from its own retry button, whose click handler is still running.
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
        }
        // Both pointers lead into the view being dropped. Without a holder `renderBar` returns
        // early, so a tick during a reload does nothing, and without a scroll area the next entry
        // starts at the top.
        m_scroll = nullptr;
        m_barHolder = nullptr;
        if (m_loading) {
            m_content = centredSpinner(this);
            m_content->setObjectName(QStringLiteral("newsLoading"));
        } else {
            // The unavailable view.
            auto *view = new QWidget(this);
            view->setObjectName(QStringLiteral("newsUnavailable"));
            auto *column = new QVBoxLayout(view);
            column->addStretch(1);
            column->addWidget(
                new IconView(QStringLiteral("article"), 56, mutedGrey, IconStyle::Outlined, view), 0,
                Qt::AlignHCenter);
            QLabel *title = label(QStringLiteral("这条新闻暂时无法查看"), 18, QFont::Bold, theme::text, view);
            column->addWidget(title, 0, Qt::AlignHCenter);
            QLabel *reason =
                label(m_error.value_or(QString()).isEmpty() ? QStringLiteral("可能已下架或删除") : *m_error,
                      14, QFont::Normal, mutedGrey, view);
            reason->setObjectName(QStringLiteral("newsUnavailableReason"));
            reason->setWordWrap(true);
            reason->setAlignment(Qt::AlignHCenter);
            // Across the column (the text is centred in it): a wrapped label placed by its
            // own size hint gets the height of one line less than its text needs.
            column->addWidget(reason);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            QPushButton *back = makeButton(ButtonKind::Outlined, QStringLiteral("返回"), view);
            connect(back, &QPushButton::clicked, this, [this] {
                if (m_onBack)
                    m_onBack();
            });
            QPushButton *retry = makeButton(ButtonKind::Filled, QStringLiteral("重试"), view);
            // Starting the load draws the spinner within this click and thereby replaces the view
            // that holds the button.
            connect(retry, &QPushButton::clicked, this, [this] { runDetached(load(), "news load"); });
            buttons->addWidget(back);
            buttons->addWidget(retry);
            buttons->addStretch(1);
            column->addLayout(buttons);
            column->addStretch(1);
            m_content = view;
        }
        m_layout->addWidget(m_content);
        m_content->show();
        // Sent once the new view is in the layout and shown, so a listener finds the finished
        // widgets.
        Q_EMIT rendered();
        return;
    }
    renderEntry();
}

void NewsPage::renderEntry()
{
    // Read before the old entry goes, so that a redraw after a like or a resize can return the
    // reader to the same place. It is 0 when no entry was on show.
    const int scrollValue = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Remembers which layout was drawn. `resizeEvent` compares against it, and the action bar
    // follows it, so the bar matches the rest of the entry until the next full redraw.
    m_renderedCompact = compact();
    auto *entry = new QWidget(this);
    entry->setObjectName(QStringLiteral("newsEntry"));
    auto *column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());

    m_scroll = new QScrollArea(entry);
    m_scroll->setObjectName(QStringLiteral("newsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setStyleSheet(slimScrollBarStyleSheet());
    // Made without a parent because the scroll area takes ownership in `setWidget`.
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(m_renderedCompact ? 16 : 32, 0, m_renderedCompact ? 16 : 32, 0);
    QWidget *body = buildBody();
    // In a wide window the body stops at this width and stays centred between the margins.
    body->setMaximumWidth(bodyMaxWidth);
    centre->addWidget(body, 1, Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(holder);
    column->addWidget(m_scroll, 1);

    m_barHolder = new QWidget(entry);
    auto *barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_barHolder);
    // The new holder is empty. With the old signature kept, an unchanged bar would count as
    // already built and `renderBar` would only look for labels to update, leaving the holder
    // empty.
    m_barSignature.clear();
    m_content = entry;
    m_layout->addWidget(entry);
    entry->show();
    renderBar();
    // The range of a new scroll bar is known only after the layout has run, and a value set now
    // would be clamped to the present range. The call therefore waits for the event loop; with the
    // scroll area as its context, it is dropped if another redraw deletes the area first.
    QTimer::singleShot(0, m_scroll, [scroll = m_scroll, scrollValue] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrollValue);
    });
    Q_EMIT rendered();
}

QWidget *NewsPage::buildTopBar()
{
    const QJsonObject detail = m_detail.value_or(QJsonObject());
    const bool isCompact = compact();
    // Has no parent yet; the column in `renderEntry` adopts it when the bar is added there.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("newsTopBar"));
    bar->setFixedHeight(isCompact ? 64 : 78);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, theme::white.color());
    bar->setPalette(palette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(isCompact ? 12 : 24, 0, isCompact ? 12 : 24, 0);
    row->setSpacing(12);
    QToolButton *back = squareButton(QStringLiteral("chevron_left"), QStringLiteral("返回"), false, bar);
    back->setObjectName(QStringLiteral("newsBackButton"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    row->addWidget(back);
    const QString category = shownText(detail.value(QLatin1String("category")));
    const QString categoryText =
        category.isEmpty() ? QStringLiteral("平台公告")
                           : shownBeginning(category, theme::sans(17, QFont::ExtraBold), 1, kFewEmoji / 2);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addStretch(1);
    // The category is cut to the room the buttons leave.
    if (isCompact) {
        // The compact bar shows the category alone, while the wide one puts it in small type above
        // a fixed title. Both use the same object name, so a lookup works in either layout.
        auto *title = new ElidedLabel(
            categoryText,
            theme::TextStyle{theme::sans(17, QFont::ExtraBold), theme::text.color(), std::nullopt}, bar);
        title->setObjectName(QStringLiteral("newsCategoryTitle"));
        titles->addWidget(title);
    } else {
        auto *title =
            new ElidedLabel(QStringLiteral("消息中心 · ") + categoryText,
                            theme::TextStyle{theme::sans(12), mutedGrey.color(), std::nullopt}, bar);
        title->setObjectName(QStringLiteral("newsCategoryTitle"));
        titles->addWidget(title);
        titles->addWidget(label(QStringLiteral("新闻详情"), 20, QFont::ExtraBold, theme::text, bar));
    }
    titles->addStretch(1);
    // The titles take all the spare width, which holds the back button at the left edge and the
    // other two at the right.
    row->addLayout(titles, 1);
    const bool favorited =
        json::flag(json::obj(detail, QLatin1String("interaction")), QLatin1String("favorited"));
    QToolButton *favorite =
        squareButton(favorited ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                     QStringLiteral("收藏"), favorited, bar);
    favorite->setObjectName(QStringLiteral("newsTopFavorite"));
    connect(favorite, &QToolButton::clicked, this,
            [this] { runDetached(toggleFavorite(), "news favourite"); });
    QToolButton *shareButton = squareButton(QStringLiteral("share"), QStringLiteral("分享"), false, bar);
    shareButton->setObjectName(QStringLiteral("newsTopShare"));
    connect(shareButton, &QToolButton::clicked, this, [this] { runDetached(share(), "news share"); });
    row->addWidget(favorite);
    row->addWidget(shareButton);
    return bar;
}

QWidget *NewsPage::buildBody()
{
    // The callbacks are handed to widgets built elsewhere, so they hold a guarded pointer and do
    // nothing once the page is gone.
    QPointer self(this);
    NewsBodyActions actions;
    actions.openHref = [self](const QString &href) {
        // The result is dropped: a link in the body that opens nothing gives no message, unlike
        // the call to action.
        if (self)
            self->openHref(href);
    };
    actions.openRelated = [self](qint64 id) {
        if (self && self->m_openRelated)
            self->m_openRelated(id);
    };
    actions.like = [self] {
        if (self)
            runDetached(self->toggleLike(), "news like");
    };
    actions.favorite = [self] {
        if (self)
            runDetached(self->toggleFavorite(), "news favourite");
    };
    actions.share = [self] {
        if (self)
            runDetached(self->share(), "news share");
    };
    // Passed on without a parent; the layout in `renderEntry` adopts the body.
    return buildNewsBody(m_detail.value_or(QJsonObject()), compact(), actions);
}

void NewsPage::renderBar()
{
    // The holder exists only while an entry is drawn, so this covers ticks and calls during
    // loading or behind an error.
    if (!m_barHolder)
        return;
    const news::Bar state = news::bar(m_detail.value_or(QJsonObject()), m_now);
    // Only the countdown text changes on a tick: the bar is rebuilt when anything else does.
    QStringList parts{state.infoText,
                      QString::number(state.show),
                      QString::number(state.favorited),
                      state.ctaLabel,
                      state.ctaSub,
                      QString::number(state.ctaDone),
                      QString::number(state.countdownText.isEmpty()),
                      QString::number(m_renderedCompact)};
    for (const QJsonValue &figure : state.stats)
        parts << jsonText(figure);
    // The separator keeps neighbouring texts apart: without it "ab" and "c" would give the same
    // signature as "a" and "bc", and a real change could go unnoticed.
    const QString signature = parts.join(QChar(0x1f));
    if (signature == m_barSignature) {
        // The wide bar has this label and the compact bar the one below, so each lookup may find
        // nothing. Changing the text in place spares the buttons from being rebuilt every second
        // under the pointer.
        if (auto *countdown = m_barHolder->findChild<QLabel *>(QStringLiteral("newsCountdown")))
            countdown->setText(state.countdownText);
        if (auto *line = m_barHolder->findChild<QLabel *>(QStringLiteral("newsCompactInfo"))) {
            QStringList first;
            for (const QString &part : {state.infoText, state.countdownText})
                if (!part.isEmpty())
                    first << part;
            // Keeps the whole text beside the cut one shown in the label.
            line->setProperty("fullText", first.join(QStringLiteral(" · ")));
            // By now the line normally has its place in the layout, so its real width can be used;
            // the lower bound of 40 pixels covers a line that has next to none.
            const int room = std::max(40, line->width());
            const QString shown = textBeginning(first.join(QStringLiteral(" · ")), line->font(), room);
            line->setText(elideRight(affordableBeginning(shown, kFewEmoji / 2), line->font(), room));
        }
        return;
    }
    m_barSignature = signature;
    // The cast holds because `renderEntry` gives the holder a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_barHolder->layout());
    // Taking an item out hands it over to this code but does not free its widget, so the two are
    // disposed of separately: the widget through the event loop, the item at once.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // With nothing to show, the holder simply stays empty.
    if (state.show)
        layout->addWidget(buildBar());
}

QWidget *NewsPage::buildBar()
{
    // Worked out again from the same entry and the same `m_now` that `renderBar` has just used, so
    // the widgets agree with the signature stored there.
    const news::Bar state = news::bar(m_detail.value_or(QJsonObject()), m_now);
    const bool isCompact = m_renderedCompact;
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("newsActionBar"));
    bar->setMinimumHeight(isCompact ? 82 : 76);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, theme::white.color());
    bar->setPalette(palette);
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *rule = new QWidget(bar);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(ruleColour.css()));
    outer->addWidget(rule);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(isCompact ? 14 : 28, 10, isCompact ? 14 : 28, 10);
    row->setSpacing(14);
    outer->addLayout(row, 1);

    // Looks at the texts that will really be drawn. The answer picks the layout here and decides
    // at the end whether the row needs a stretch of its own.
    const bool hasInformation =
        !state.infoText.isEmpty() || !state.countdownText.isEmpty() || !state.stats.isEmpty();
    if (hasInformation && isCompact) {
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QStringList first;
        // Empty parts are left out so that no separator dangles: a status with a countdown reads
        // "status · 3 天 04:05:06", either one alone stands without the dot.
        for (const QString &part : {state.infoText, state.countdownText})
            if (!part.isEmpty())
                first << part;
        if (!first.isEmpty()) {
            QLabel *line = label(QString(), 13, QFont::Bold, theme::text, bar);
            line->setObjectName(QStringLiteral("newsCompactInfo"));
            line->setProperty("fullText", first.join(QStringLiteral(" · ")));
            // The line has no width of its own before the layout runs, so the widest body serves
            // as the limit here. A later update of the countdown cuts the text to the real width.
            line->setText(elideRight(affordableBeginning(textBeginning(first.join(QStringLiteral(" · ")),
                                                                       line->font(), bodyMaxWidth),
                                                         kFewEmoji / 2),
                                     line->font(), bodyMaxWidth));
            // With its width ignored, a long text does not claim room in the row and cannot push
            // the buttons aside or force the window wider.
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(line);
        }
        if (!state.stats.isEmpty()) {
            QStringList figures;
            for (const QJsonValue &figure : state.stats)
                figures << news::compactFigure(figure.toObject());
            QLabel *line =
                oneLine(figures.join(QStringLiteral(" · ")), 12, QFont::Normal, mutedGrey, bar, bodyMaxWidth);
            line->setObjectName(QStringLiteral("newsCompactFigures"));
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(line);
        }
        row->addLayout(texts, 1);
    } else if (hasInformation) {
        if (!state.infoText.isEmpty()) {
            // The same pill carries the status and, once the countdown is over, the end text,
            // since `infoText` already holds whichever applies.
            QLabel *pill = oneLine(state.infoText, 13, QFont::Bold, statusText, bar, barTextWidth);
            pill->setObjectName(QStringLiteral("newsStatus"));
            pill->setStyleSheet(
                QStringLiteral("QLabel { background: %1; border-radius: 13px; padding: 4px 12px; }")
                    .arg(statusFill.css()));
            row->addWidget(pill, 0, Qt::AlignVCenter);
        }
        if (!state.countdownText.isEmpty()) {
            QLabel *countdown = label(state.countdownText, 18, QFont::Bold, theme::text, bar);
            countdown->setObjectName(QStringLiteral("newsCountdown"));
            // Steady width while the seconds run: the digits of the face are not all as wide.
            countdown->setMinimumWidth(
                countdown->fontMetrics().horizontalAdvance(QStringLiteral("000 天 00:00:00")));
            row->addWidget(countdown, 0, Qt::AlignVCenter);
        }
        for (const QJsonValue &value : state.stats) {
            const QJsonObject figure = value.toObject();
            auto *chip = new QWidget(bar);
            chip->setObjectName(QStringLiteral("newsFigure"));
            auto *chipColumn = new QVBoxLayout(chip);
            chipColumn->setContentsMargins(8, 0, 8, 0);
            chipColumn->setSpacing(0);
            const bool hot = jsonText(figure.value(QLatin1String("tone"))) == QLatin1String("hot");
            // Unlike the compact line, this one puts a space between value and unit and does not
            // use the figure's `mobile` text.
            chipColumn->addWidget(oneLine(shownText(figure.value(QLatin1String("value"))) + QLatin1Char(' ') +
                                              shownText(figure.value(QLatin1String("unit"))),
                                          16, QFont::Bold, hot ? hotFigure.color() : theme::text.color(),
                                          chip, figureWidth));
            chipColumn->addWidget(oneLine(shownText(figure.value(QLatin1String("label"))), 11, QFont::Normal,
                                          mutedGrey, chip, figureWidth));
            row->addWidget(chip, 0, Qt::AlignVCenter);
        }
        // Pushes the buttons to the right edge; in the compact layout the stretched column of
        // texts does the same.
        row->addStretch(1);
    }
    if (state.fav) {
        ButtonLook look;
        look.kind = ButtonKind::Outlined;
        look.accent = state.favorited ? theme::accent.color() : grey.color();
        look.height = 44;
        look.radius = 12;
        look.horizontalPadding = isCompact ? 12 : 18;
        QPushButton *fav =
            makeButton(look, isCompact ? QString() : QStringLiteral("收藏"), bar,
                       state.favorited ? QStringLiteral("favorite") : QStringLiteral("favorite_border"));
        fav->setObjectName(QStringLiteral("newsBarFavorite"));
        connect(fav, &QPushButton::clicked, this,
                [this] { runDetached(toggleFavorite(), "news favourite"); });
        row->addWidget(fav, 0, Qt::AlignVCenter);
    }
    // The ordinary text decides whether there is a button at all, so a done text by itself does
    // not bring one up.
    if (!state.ctaText.isEmpty()) {
        auto *cta = new QPushButton(bar);
        cta->setObjectName(QStringLiteral("newsCta"));
        cta->setCursor(Qt::PointingHandCursor);
        cta->setMinimumSize(160, 50);
        // A finished action turns green but can still be clicked: `handleCta` then skips the
        // request and only follows the link.
        const QColor fill = state.ctaDone ? doneGreen.color() : theme::accent.color();
        cta->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: 14px; }")
                .arg(fill.name(QColor::HexArgb)));
        auto *ctaColumn = new QVBoxLayout(cta);
        ctaColumn->setContentsMargins(18, 6, 18, 6);
        ctaColumn->setSpacing(0);
        QLabel *ctaLabel = oneLine(state.ctaLabel, 15, QFont::Bold, theme::white.color(), cta, barTextWidth);
        ctaLabel->setObjectName(QStringLiteral("newsCtaLabel"));
        ctaLabel->setAlignment(Qt::AlignCenter);
        // Mouse events pass through the label to the button beneath, so a click on the text counts
        // as a click on the button. The second line needs the same.
        ctaLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        ctaColumn->addWidget(ctaLabel);
        if (!state.ctaSub.isEmpty()) {
            QLabel *sub =
                oneLine(state.ctaSub, 11, QFont::Normal, theme::white.withOpacity(0.85), cta, barTextWidth);
            sub->setObjectName(QStringLiteral("newsCtaSub"));
            sub->setAlignment(Qt::AlignCenter);
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            ctaColumn->addWidget(sub);
        }
        // The button's own size hint counts its text, which is empty here, and not the labels laid
        // out inside it. The width is therefore taken from the column: a hint of 240 gives 240,
        // one of 120 stays at the least width of 160.
        cta->setMinimumWidth(std::max(160, ctaColumn->sizeHint().width()));
        connect(cta, &QPushButton::clicked, this,
                [this] { runDetached(handleCta(), "news call to action"); });
        row->addWidget(cta, 0, Qt::AlignVCenter);
    }
    // With no information nothing else fills the row, and this stretch keeps the buttons at the
    // right.
    if (!hasInformation)
        row->addStretch(1);
    return bar;
}

// ---- NewsNavigation ---------------------------------------------------------------------

NewsNavigation::NewsNavigation(qint64 newsId, PageAction onBack, GoToRoute go, QWidget *parent)
    : QWidget(parent), m_onBack(std::move(onBack)), m_go(std::move(go)), m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("NewsNavigation"));
    // The stack starts with one page, and `pop` never takes the last one away.
    push(makePage(newsId));
}

QWidget *NewsNavigation::top() const
{
    // The list holds guarded pointers, so a page deleted elsewhere reads as null here.
    return m_pages.isEmpty() ? nullptr : m_pages.last().data();
}

NewsPage *NewsNavigation::newsPage() const
{
    // Searched from the top down: with a poem on top, the result is the news page beneath it.
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        if (auto *page = qobject_cast<NewsPage *>(it->data()))
            return page;
    }
    return nullptr;
}

NewsPage *NewsNavigation::makePage(qint64 newsId)
{
    // Back on a news page leaves the whole navigation through `m_onBack`; `pop` serves the poems.
    // Each callback tests the guarded pointer first, as a page may call after the navigation has
    // gone.
    QPointer self(this);
    const PageAction onBack = [self] {
        if (self && self->m_onBack)
            self->m_onBack();
    };
    const GoToRoute go = [self](const QString &key) {
        if (self && self->m_go)
            self->m_go(key);
    };
    const NewsPage::OpenPoem openPoem = [self](const QString &slug) {
        if (self)
            self->openPoem(slug);
    };
    const OpenById openRelated = [self](qint64 id) {
        if (self)
            self->replaceWithRelated(id);
    };
    return new NewsPage(newsId, onBack, go, openPoem, openRelated, this);
}

void NewsNavigation::push(QWidget *page)
{
    // The list and the stacked layout must hold the same pages in the same order, because `top`
    // reads the list while the layout decides what is visible.
    m_pages << page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

void NewsNavigation::openPoem(const QString &slug)
{
    QPointer self(this);
    PoetryScreenArgs args;
    args.slug = slug;
    // The exit callback has to be handed over before the page exists. This shared slot is filled
    // once the page is built, and until then an exit does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    args.onExit = [self, holder] {
        // The poetry page calls this from its own handler: it goes after the handler returns.
        if (self && *holder && self->top() == holder->data())
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->pop();
            });
    };
    QWidget *page = buildPoetryScreen(args, this);
    *holder = page;
    push(page);
}

void NewsNavigation::replaceWithRelated(qint64 newsId)
{
    // The related entry takes the place of the current one, so the depth stays the same and there
    // is no way back to the old entry: a stack of A becomes B, not A and B.
    QWidget *old = top();
    NewsPage *page = makePage(newsId);
    if (old) {
        m_pages.removeLast();
        m_stack->removeWidget(old);
        old->hide();
        // The request comes from a callback of this very page, so it may still have code running
        // and is deleted only once control is back in the event loop.
        old->deleteLater();
    }
    push(page);
}

void NewsNavigation::pop()
{
    if (m_pages.size() <= 1)
        return;
    // The entry leaves the list even if its page has already been deleted; only a page still alive
    // has to be taken out of the layout as well.
    QPointer<QWidget> old = m_pages.takeLast();
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Names the page to show outright, so the visible page matches the end of the list instead of
    // depending on what the layout picks after a removal.
    if (QWidget *previous = top())
        m_stack->setCurrentWidget(previous);
}
