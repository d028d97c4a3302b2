/*
 * Shows the user's own poems in three tabs under a profile card, with buttons that change a poem's
 * state on the server. The current tab lives in m_tab, and requests, row buttons and the empty
 * text all read it. load() fetches the overview and the first page before any content appears;
 * later tab switches redraw only the strip and the rows, while an action fetches both again and
 * rebuilds the page. The paged list outlives these rebuilds, and its generations keep late answers
 * from replacing newer ones.
 */
#include "pages/poetry/poetry_mine_view.h"

#include "pages/poetry/poetry_mine_logic.h"
#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_paged_list.h"
#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/json.h"
#include "widgets/app_version_footer.h"
#include "widgets/buttons.h"
#include "widgets/snack_bar.h"
#include "widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr theme::Argb actionGreen{0xFF3F7256};
constexpr theme::Argb actionGrey{0xFF7A8496};

// A page of the user's poems: a missing list is an empty page.
poetry_lists::Page readPage(const QJsonObject &answer)
{
    return {json::arr(answer, QLatin1String("items")), json::integer(answer, QLatin1String("total"))};
}

// Not a coroutine itself: it starts the matching request and hands its task to runAction(). Master
// leaves the switch and is served by the last return, so every path returns a task.
QCoro::Task<QJsonObject> callFor(poetry_mine::Call call, const QString &slug)
{
    switch (call) {
    case poetry_mine::Call::MemorizeOn:
        return PoetryApi::setPoemMemorize(slug, true);
    case poetry_mine::Call::MemorizeOff:
        return PoetryApi::setPoemMemorize(slug, false);
    case poetry_mine::Call::FavoriteOff:
        return PoetryApi::setPoemFavorite(slug, false);
    case poetry_mine::Call::Master:
        break;
    }
    return PoetryApi::masterPoem(slug);
}

// One tab of the strip: raised (white, soft shadow, dark text) while current, flat otherwise.
class Segment : public QAbstractButton
{
public:
    // Whether a segment is current is fixed when it is made. A tab switch makes new segments
    // instead of changing these.
    Segment(const QString &label, bool current, QWidget *parent) : QAbstractButton(parent), m_current(current)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
        setFont(poetrySans(14, poetry_colors::title, QFont::DemiBold).font);
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the shadow, which is the same shape moved down by 2 pixels. It
        // ends 1 pixel above the widget's lower edge.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (m_current) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 14));
            p.drawRoundedRect(box.translated(0, 2), 10, 10);
            p.setBrush(Qt::white);
            p.drawRoundedRect(box, 10, 10);
        }
        p.setPen(m_current ? poetry_colors::title.color() : poetry_colors::muted.color());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_current;
};

} // namespace

PoetryMineView::PoetryMineView(OpenPoem onOpenPoem, QWidget *parent)
    : QWidget(parent), m_onOpenPoem(std::move(onOpenPoem)),
      m_list(new PoetryPagedList([this](const QJsonObject &poem) { return poemRow(poem); }, this)),
      m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryMineView"));
    // m_tab is read when a page is requested, so further pages belong to the tab current at that
    // moment.
    m_list->setSource([this](int offset) { return PoetryApi::myPoems(m_tab, offset); }, readPage);
    m_list->setEmpty([this] {
        QLabel *empty = poetryListEmptyLabel(poetry_mine::tab(m_tab).emptyText);
        empty->setObjectName(QStringLiteral("mineEmpty"));
        return empty;
    });
    m_layout->setContentsMargins(0, 0, 0, 0);
    render();
    // Comes last because load() runs at once up to its first wait, and it renders through the
    // layout and the list set up above.
    runDetached(load(), "my poems");
}

// Silent while the view is hidden, so a late result does not speak up after the user has gone
// elsewhere.
void PoetryMineView::snack(const QString &text)
{
    if (isVisible())
        showSnackBar(this, text);
}

// Fetches the overview and then the first page. m_loading stays true throughout, so reloadList()
// does not draw and the render() at the end shows both together. A failure of either request gives
// the error state, whose retry comes back here.
QCoro::Task<> PoetryMineView::load()
{
    QPointer self(this);
    m_loading = true;
    m_error.clear();
    render();
    try {
        const QJsonObject summary = co_await PoetryApi::poetryOverview();
        if (!self)
            co_return;
        m_summary = summary;
        co_await reloadList();
        if (!self)
            co_return;
        m_loading = false;
        render();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = poetryErrorText(error);
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoetryMineView::reloadList()
{
    QPointer self(this);
    // Each reload (a tab switch, an action, a retry) starts a new list generation: a page that
    // belongs to another tab or an older reload never lands on the list now shown.
    const int generation = m_list->pager().startLoad();
    // The request works with its own copy, since m_tab may change before the answer arrives.
    const QString forTab = m_tab;
    QJsonObject page;
    try {
        page = co_await PoetryApi::myPoems(forTab, 0);
    } catch (...) {
        // applyFirstPage() is not reached after a failure, so the load is ended here. The
        // exception then goes on to the caller, which shows it as an error state or as a snack
        // bar.
        if (self)
            m_list->pager().endLoad(generation);
        throw;
    }
    if (!self)
        co_return;
    if (!m_list->applyFirstPage(generation, readPage(page)))
        co_return;
    // During load() there are no rows to refresh yet; its own render() follows.
    if (!m_loading)
        renderList();
}

// The key is taken by value because the coroutine goes on after the click handler that passed it
// has returned.
QCoro::Task<> PoetryMineView::switchTab(QString key)
{
    if (key == m_tab)
        co_return;
    QPointer self(this);
    m_tab = key;
    renderList(); // the strip shows the new tab; the old poems stay until the answer
    try {
        co_await reloadList();
    } catch (const std::exception &error) {
        // After a second switch the failure concerns a tab the user has already left, so it is not
        // reported.
        if (self && key == m_tab)
            snack(QStringLiteral("加载失败：") + poetryErrorText(error));
    }
}

// Sends the action and then fetches the overview and the list again, because the poem may have
// left this tab and the counts may have changed.
QCoro::Task<> PoetryMineView::runAction(QString slug, int actionIndex)
{
    QPointer self(this);
    const poetry_mine::Tab &current = poetry_mine::tab(m_tab);
    // The mastered tab has a single action, for example, so index 1 does nothing there.
    if (actionIndex < 0 || actionIndex >= current.actions.size())
        co_return;
    const poetry_mine::Action action = current.actions.at(actionIndex);
    try {
        co_await callFor(action.call, slug);
        if (!self)
            co_return;
        const QJsonObject summary = co_await PoetryApi::poetryOverview();
        if (!self)
            co_return;
        m_summary = summary;
        co_await reloadList();
        if (!self)
            co_return;
        // The summary card and the counts follow the change; the list keeps its place.
        const int position = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
        // reloadList() has redrawn only the strip and the rows; the profile card needs the full
        // render(). That makes a new scroll area, so the position had to be read before it.
        render();
        // setValue() clamps to the bar's range, which is not known until the new content has been
        // laid out, so the position is restored from the event loop. With the scroll area as its
        // context, the timer's call is dropped if the area is destroyed first.
        if (m_scroll)
            QTimer::singleShot(0, m_scroll, [scroll = m_scroll, position] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(position);
            });
        snack(action.label + QStringLiteral("成功"));
    } catch (const std::exception &error) {
        if (self)
            snack(QStringLiteral("操作失败：") + poetryErrorText(error));
    }
}

QCoro::Task<> PoetryMineView::loadMore()
{
    // While load() runs, the first page is still on its way and there is nothing to continue from.
    if (m_loading)
        co_return;
    co_await m_list->loadMore();
}

// Replaces the whole content. poetryLoadState() gives the widget for loading or for an error; when
// it gives null, the page itself is built.
void PoetryMineView::render()
{
    dropPoetryContent(m_content);
    m_scroll = nullptr;
    m_tabStrip = nullptr;
    // m_list is kept from one render to the next. It lets go of its old widgets here, and build()
    // gives it new ones below.
    m_list->detach();
    m_content = poetryLoadState(m_loading, !m_error.isEmpty(), QStringLiteral("正在整理…"),
                                QStringLiteral("诗笺暂时打不开：") + m_error,
                                poetryDetached(this, &PoetryMineView::load, "my poems"), this);
    if (!m_content) {
        m_scroll = poetryScrollArea(QStringLiteral("poetryMineScroll"), this);
        auto *column = new QWidget;
        column->setAutoFillBackground(false);
        auto *rows = new QVBoxLayout(column);
        rows->setContentsMargins(28, 24, 28, 40);
        rows->setSpacing(12);

        auto *title = new QLabel(QStringLiteral("我的诗笺"), column);
        title->setTextFormat(Qt::PlainText);
        poetrySerif(26, {.letterSpacing = 2, .weight = QFont::Bold}).applyTo(title);
        rows->addWidget(title);
        auto *tagline = new QLabel(QStringLiteral("把喜欢的诗，慢慢读成自己的"), column);
        tagline->setTextFormat(Qt::PlainText);
        poetrySans(13, poetry_colors::secondary).applyTo(tagline);
        rows->addWidget(tagline);

        // The profile card.
        const poetry_mine::Summary summary = poetry_mine::summary(m_summary);
        auto *profile = new QWidget;
        auto *profileRow = new QHBoxLayout(profile);
        profileRow->setContentsMargins(0, 0, 0, 0);
        profileRow->setSpacing(14);
        auto *glyph = new PoetryGlyph(summary.glyphText, 48, poetry_colors::blue.background,
                                      poetry_colors::blue.foreground, profile);
        glyph->setObjectName(QStringLiteral("mineGlyph"));
        profileRow->addWidget(glyph);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        auto *name = new QLabel(summary.name, profile);
        name->setObjectName(QStringLiteral("mineName"));
        // The nickname comes from the server. Without this a QLabel guesses the format and would
        // render markup found in the name.
        name->setTextFormat(Qt::PlainText);
        poetrySerif(18, {.weight = QFont::Bold}).applyTo(name);
        names->addWidget(name);
        auto *days = new QLabel(summary.activeDays, profile);
        days->setTextFormat(Qt::PlainText);
        poetrySans(12, poetry_colors::secondary).applyTo(days);
        names->addWidget(days);
        profileRow->addLayout(names, 1);
        auto *level = new QLabel(summary.level, profile);
        level->setObjectName(QStringLiteral("mineLevel"));
        level->setTextFormat(Qt::PlainText);
        poetrySans(12, poetry_colors::blue.foreground, QFont::Bold).applyTo(level);
        level->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 11px; padding: 3px 10px; }")
                .arg(poetry_colors::blue.background.css()));
        profileRow->addWidget(level, 0, Qt::AlignVCenter);
        rows->addWidget(new PoetryCard(profile, QMargins(18, 16, 18, 16), 16));

        // Left empty here and filled by renderStrip(), which can then change the tabs later
        // without a full render.
        m_tabStrip = new QWidget(column);
        new QHBoxLayout(m_tabStrip);
        m_tabStrip->layout()->setContentsMargins(0, 0, 0, 0);
        rows->addWidget(new PoetryCard(m_tabStrip, QMargins(4, 4, 4, 4), 14, poetry_colors::pageBackground));

        rows->addWidget(m_list->build(column));
        rows->addWidget(new AppVersionFooter(column));
        rows->addStretch(1);
        m_scroll->setWidget(column);
        watchPoetryListEnd(m_scroll, poetryDetached(this, &PoetryMineView::loadMore, "my poems page"));
        m_content = m_scroll;
        renderStrip();
    }
    m_layout->addWidget(m_content);
    m_content->show();
    // Sent for the loading and error states as well, after the new content is in place.
    Q_EMIT rendered();
}

// The lighter redraw for a tab switch or a new first page: the profile card and the scroll area
// stay as they are.
void PoetryMineView::renderList()
{
    renderStrip();
    m_list->refresh();
}

void PoetryMineView::renderStrip()
{
    // There is no strip while the loading or error state is shown.
    if (!m_tabStrip)
        return;
    QPointer self(this);
    QLayout *strip = m_tabStrip->layout();
    clearPoetryLayout(strip);
    for (const poetry_mine::Tab &t : poetry_mine::tabs()) {
        auto *segment = new Segment(poetry_mine::tabLabel(m_summary, t), t.key == m_tab, m_tabStrip);
        segment->setObjectName(QStringLiteral("mineTab_") + t.key);
        const QString key = t.key;
        connect(segment, &QAbstractButton::clicked, this, [self, key] {
            if (self)
                runDetached(self->switchTab(key), "my poems tab");
        });
        // Equal stretch factors give the tabs equal shares of the width. The cast relies on
        // render() having installed a QHBoxLayout.
        static_cast<QHBoxLayout *>(strip)->addWidget(segment, 1);
    }
}

// Makes the row for one poem, with the buttons of the tab current at this moment. A button passes
// on only its position, which runAction() looks up again in the table.
QWidget *PoetryMineView::poemRow(const QJsonObject &poem)
{
    QPointer self(this);
    const poetry_mine::Tab &current = poetry_mine::tab(m_tab);
    const QString slug = json::str(poem, QLatin1String("slug"));
    auto *actions = new QWidget;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(4);
    for (int i = 0; i < current.actions.size(); ++i) {
        const poetry_mine::Action &action = current.actions.at(i);
        ButtonLook look;
        look.kind = ButtonKind::Text;
        look.accent = action.muted ? actionGrey.color() : actionGreen.color();
        look.height = 30;
        look.horizontalPadding = 8;
        look.fontSize = 13;
        QPushButton *button = makeButton(look, action.label, actions);
        button->setObjectName(QStringLiteral("mineAction"));
        connect(button, &QPushButton::clicked, this, [self, slug, i] {
            if (self)
                runDetached(self->runAction(slug, i), "my poems action");
        });
        actionRow->addWidget(button);
    }
    return new PoemRow(
        poem,
        [self, slug] {
            if (self && self->m_onOpenPoem)
                self->m_onOpenPoem(slug);
        },
        actions);
}

namespace {

// Registers the view's factory under its route during static initialisation; opening a poem is the
// only way out it needs from the context.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::mine, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryMineView(context.openPoem, parent);
    });
});

} // namespace
