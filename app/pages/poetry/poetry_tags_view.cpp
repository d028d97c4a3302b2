/*
 * Shows the tags in a scrolling grid with a search field, a count line and a footer, and registers
 * the view for the tags route. A changed keyword empties the list at once and starts a timer,
 * whose end runs the search; the end of the scroll area and the footer's buttons ask for further
 * pages. All of these go through load(), which needs a ticket from m_search and gives it back with
 * the answer. m_search decides whether the answer still counts, and only then do m_tags, the grid,
 * the count and the footer change together.
 */
#include "pages/poetry/poetry_tags_view.h"

#include "base/errors.h"
#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_tag_grid.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kFieldWidth = 300;

} // namespace

PoetryTagsView::PoetryTagsView(OpenSlug onOpenTag, QWidget *parent)
    : QWidget(parent), m_onOpenTag(std::move(onOpenTag))
{
    setObjectName(QStringLiteral("PoetryTagsView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const PoetryScrollColumn scroll = poetryScrollColumn(QStringLiteral("poetryTagsScroll"), this);
    m_scroll = scroll.area;
    outer->addWidget(m_scroll);
    QVBoxLayout *column = scroll.column;
    QPointer self(this);

    column->addWidget(new PoetrySectionHead(QStringLiteral("全部标签")));
    m_field = poetryFilterField(QStringLiteral("搜索标签"), kFieldWidth, scroll.content);
    m_field->setObjectName(QStringLiteral("poetryTagSearch"));
    m_clear = m_field->addAction(materialIcon(QStringLiteral("close"), poetry_colors::muted),
                                 QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("poetryTagSearchClear"));
    m_clear->setToolTip(plainToolTip(QStringLiteral("清空搜索")));
    m_clear->setVisible(false);
    // Clearing the field emits textChanged, so it takes the same path through searchTags() as
    // typing does.
    connect(m_clear, &QAction::triggered, m_field, &QLineEdit::clear);
    connect(m_field, &QLineEdit::textChanged, this, &PoetryTagsView::searchTags);
    column->addWidget(m_field, 0, Qt::AlignLeft);
    column->addSpacing(14);

    m_count = poetryLabel(QString(), poetrySans(12.5, poetry_colors::hint), scroll.content);
    m_count->setObjectName(QStringLiteral("poetryTagCount"));
    column->addWidget(m_count);
    column->addSpacing(14);

    m_grid = new PoetryTagGrid({}, m_onOpenTag, scroll.content);
    column->addWidget(m_grid);
    m_footer = new QVBoxLayout;
    m_footer->setContentsMargins(0, 12, 0, 0);
    m_footer->setSpacing(0);
    column->addLayout(m_footer);
    column->addStretch(1);

    // One search per pause: each start begins the interval again, and the timer does not repeat.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(poetry_tags::debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [self] {
        if (self)
            runDetached(self->load(true), "poetry tags");
    });
    // Reaching the end again during a load costs nothing: beginLoad() then gives no ticket and
    // load() returns.
    watchPoetryListEnd(m_scroll, [self] {
        if (self)
            runDetached(self->load(), "poetry tags page");
    });

    // Shows a total of 0 until the first page brings the real one.
    renderCount();
    runDetached(load(), "poetry tags");
}

QCoro::Task<> PoetryTagsView::load(bool reset)
{
    const std::optional<PoetryTagSearch::Ticket> ticket = m_search.beginLoad(reset);
    if (!ticket)
        co_return;
    QPointer self(this);
    // beginLoad() has raised the loading flag and cleared the error, so the footer now shows the
    // loading line in place of a button.
    renderFooter();
    const QString keyword = ticket->keyword;
    const int offset = ticket->offset;
    try {
        const QJsonObject answer = co_await PoetryApi::poetryTags(keyword, offset);
        if (!self)
            co_return;
        const poetry_lists::Page page = poetry_lists::readPage(answer, poetry_lists::Items::Required);
        // Asked before anything is appended, since applyPage() is what tells a current page from
        // one of an older keyword.
        if (!m_search.applyPage(*ticket, int(page.items.size()), page.total))
            co_return; // another keyword is in force: its own search owns the list
        for (const QJsonValue &tag : page.items)
            m_tags.append(tag);
        m_grid->appendTags(page.items);
        renderCount();
        renderFooter();
    } catch (const AppError &error) {
        // self comes first because m_search belongs to the view. A failure of an older keyword
        // returns false and leaves the footer alone.
        if (self && m_search.fail(*ticket, error.text()))
            renderFooter();
    }
}

void PoetryTagsView::searchTags(const QString &text)
{
    // Follows the raw text: a field holding only spaces shows the clear button although its
    // trimmed keyword is empty.
    m_clear->setVisible(!text.isEmpty());
    // An added space leaves the keyword as it was, so the list stays and a pause already running
    // goes on.
    if (!m_search.typed(text))
        return;
    m_debounce.stop();
    // m_search has just dropped its count, so the kept tags and the grid must be emptied with it,
    // or the next page would be appended to another keyword's tags.
    m_tags = {};
    m_grid->setTags({});
    renderCount();
    renderFooter();
    // The new results are read from the top, not from where the old list was scrolled to.
    m_scroll->verticalScrollBar()->setValue(0);
    m_debounce.start();
}

void PoetryTagsView::renderCount()
{
    m_count->setText(poetry_tags::countLine(m_search.keyword(), m_search.total()));
}

// Builds the footer anew from m_search. A running load hides the error and the button for more,
// and a failure withholds that button, so the retry stands alone.
void PoetryTagsView::renderFooter()
{
    clearPoetryLayout(m_footer);
    QPointer self(this);
    // Serves both buttons: after a failure m_loaded is unchanged, so the same page is asked for
    // again; otherwise it is the next one.
    const auto retry = [self] {
        if (self)
            runDetached(self->load(), "poetry tags page");
    };
    ButtonLook look;
    look.kind = ButtonKind::Text;
    look.accent = poetry_colors::link;
    look.fontSize = 13.5;
    if (m_search.isLoading()) {
        auto *state = new PoetryState(QStringLiteral("正在加载标签…"));
        state->setObjectName(QStringLiteral("poetryTagsLoading"));
        m_footer->addWidget(state);
    }
    if (!m_search.error().isEmpty()) {
        QPushButton *button = makeButton(look, poetry_tags::retryText(m_search.error()));
        button->setObjectName(QStringLiteral("poetryTagsRetry"));
        connect(button, &QPushButton::clicked, this, retry);
        m_footer->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (m_search.offersLoadMore()) {
        QPushButton *button = makeButton(look, QStringLiteral("加载更多"));
        button->setObjectName(QStringLiteral("poetryTagsMore"));
        connect(button, &QPushButton::clicked, this, retry);
        m_footer->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (m_search.showsEmpty()) {
        auto *state = new PoetryState(poetry_tags::emptyText(m_search.keyword()));
        state->setObjectName(QStringLiteral("poetryTagsEmpty"));
        m_footer->addWidget(state);
    }
}

namespace {

const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::tags, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryTagsView(context.openTag, parent);
    });
});

} // namespace
