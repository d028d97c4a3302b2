/*
 * Shows either the whole category tree or the poems of one category, and rebuilds its content
 * whenever a load starts or ends. load fetches the tree and, for a category, its first page;
 * render then puts up the loading state, the error with its retry, or a fresh scroll column. The
 * PoetryPagedList outlives these rebuilds: it is detached and then built again into the new
 * column. Reaching the end of the scroll area calls loadMore, which leaves the paging to that
 * list.
 */
#include "pages/poetry/poetry_category_view.h"

#include "base/errors.h"
#include "pages/poetry/poetry_category_logic.h"
#include "pages/poetry/poetry_chip_flow.h"
#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_paged_list.h"
#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "widgets/lazy_rows.h"
#include "widgets/text_beginning.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// The space is the bottom margin inside a node's box, so it is part of the height measured for the
// row.
constexpr int kNodeSpace = 26;
// A node's subtitle is a line or two; no more lines than these are shaped.
constexpr int kSubtitleLines = 4;

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1StringView(key));
}

} // namespace

// A missing category and an empty one both become the empty string that isOverview tests.
// m_onOpenPoem is already read while m_list is built, which works because the class declares it
// earlier.
PoetryCategoryView::PoetryCategoryView(std::optional<QString> category, OpenSlug onOpenPoem,
                                       OpenSlug onOpenCategory, QWidget *parent)
    : QWidget(parent), m_category(category.value_or(QString())), m_onOpenPoem(std::move(onOpenPoem)),
      m_onOpenCategory(std::move(onOpenCategory)),
      m_list(new PoetryPagedList(poetryPoemRows(this, m_onOpenPoem), this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryCategoryView"));
    m_list->setSource(
        [slug = m_category](int offset) { return PoetryApi::poetryCategoryPoems(slug, offset); },
        poetryPageReader(poetry_lists::Items::Optional));
    m_list->setEmpty([] { return poetryListEmptyLabel(QStringLiteral("这个分类下还没有诗词")); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A QCoro task starts at once, so load runs up to its first wait and renders the loading state
    // before the constructor returns. The list and the layout have to be ready by then.
    runDetached(load(), "poetry categories");
}

QCoro::Task<> PoetryCategoryView::load()
{
    // The view may be deleted during a co_await. After each wait self is tested before
    // m_loadCounter, since the member can be read only while the view exists.
    QPointer self(this);
    // The latest load wins: if a retry makes the counter 2 while load 1 still waits, load 1 finds
    // 1 != 2 on resuming and ends without touching the state.
    const int counter = ++m_loadCounter;
    // The pager's token for this load, handed back with the first page or, on failure, to endLoad.
    const int generation = m_list->pager().startLoad();
    m_loading = true;
    m_error.clear();
    render();
    try {
        const QJsonArray tree = co_await PoetryApi::poetryCategories();
        if (!self || counter != m_loadCounter)
            co_return;
        m_tree = tree;
        if (!isOverview()) {
            m_node = poetry_category::find(m_tree, m_category);
            // A copy in the coroutine frame, which lasts through the request even if the view is
            // deleted meanwhile.
            const QString slug = m_category;
            const QJsonObject answer = co_await PoetryApi::poetryCategoryPoems(slug, 0);
            if (!self || counter != m_loadCounter)
                co_return;
            m_list->applyFirstPage(generation, poetry_lists::readPage(answer, poetry_lists::Items::Optional));
        }
        m_loading = false;
        render();
    } catch (const AppError &error) {
        // The error of an overtaken load is dropped too, so it cannot replace what the newer load
        // shows.
        if (!self || counter != m_loadCounter)
            co_return;
        m_list->pager().endLoad(generation);
        m_error = error.text();
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoetryCategoryView::loadMore()
{
    // render watches the scroll end in both modes, so calls from the overview end here, as do
    // those made while load is still running.
    if (isOverview() || m_loading)
        co_return;
    co_await m_list->loadMore();
}

void PoetryCategoryView::render()
{
    dropPoetryContent(m_content);
    m_list->detach();
    m_content = poetryLoadState(m_loading, !m_error.isEmpty(), QStringLiteral("正在整理诗卷…"),
                                QStringLiteral("分类暂时打不开：") + m_error,
                                poetryDetached(this, &PoetryCategoryView::load, "poetry categories"), this);
    // No state widget means that the load has succeeded, so the real content is built.
    if (!m_content) {
        const PoetryScrollColumn scroll = poetryScrollColumn(QStringLiteral("poetryCategoryScroll"), this);
        if (isOverview())
            renderOverview(scroll.column);
        else
            renderList(scroll.column);
        scroll.column->addStretch(1);
        watchPoetryListEnd(scroll.area,
                           poetryDetached(this, &PoetryCategoryView::loadMore, "poetry category page"));
        m_content = scroll.area;
    }
    m_layout->addWidget(m_content);
    // A widget created under a parent that is already visible starts out hidden, so each new
    // content has to be shown.
    m_content->show();
}

void PoetryCategoryView::renderOverview(QVBoxLayout *column)
{
    column->addWidget(poetryViewTitle(QStringLiteral("按类寻诗")));
    column->addSpacing(6);
    column->addWidget(poetryLabel(QStringLiteral("从朝代、题材与课本分类发现诗词"),
                                  poetrySans(13, poetry_colors::secondary)));
    column->addSpacing(24);
    // Nodes only for what is in sight: the tree is the server's, of any length.
    auto *nodes = new LazyRows([this](int index) { return overviewNode(index); });
    nodes->setObjectName(QStringLiteral("categoryNodes"));
    // The height depends on how the subtitle and the chips wrap, so a row is measured by building
    // its node and asking the layout. The node has no parent here, and the unique_ptr deletes it
    // after the answer.
    nodes->setMeasure([this](int index, int width) {
        const std::unique_ptr<QWidget> node(overviewNode(index));
        return node->heightForWidth(width);
    });
    nodes->setCount(int(m_tree.size()));
    column->addWidget(nodes);
}

// Serves both the rows shown and their measuring, so the two cannot drift apart in height.
QWidget *PoetryCategoryView::overviewNode(int index)
{
    // The callbacks hold a guarded pointer, so a tap that arrives after the view is gone does
    // nothing.
    QPointer self(this);
    const auto open = [self](const QString &slug) {
        if (self && self->m_onOpenCategory) {
            const OpenSlug call = self->m_onOpenCategory; // the call replaces this view
            call(slug);
        }
    };
    const QJsonObject node = m_tree.at(index).toObject();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, kNodeSpace);
    column->setSpacing(0);
    const QString slug = textOf(node, "slug");
    auto *head = new PoetrySectionHead(textOf(node, "name"), poetry_category::countLink(node),
                                       [open, slug] { open(slug); });
    head->setObjectName(QStringLiteral("categoryNode"));
    column->addWidget(head);
    const QString subtitle = textOf(node, "subtitle");
    if (!subtitle.isEmpty()) {
        const theme::TextStyle style = poetrySans(13, poetry_colors::secondary);
        QLabel *line = poetryLabel(textBeginning(subtitle, style.font, kWidestLine, kSubtitleLines), style);
        line->setWordWrap(true);
        column->addWidget(line);
        column->addSpacing(12);
    }
    // Both lists are filled in step, so the index that the chip flow reports picks the slug of the
    // same child.
    QStringList labels;
    QStringList slugs;
    for (const QJsonValue &child : poetry_category::children(node)) {
        const QJsonObject sub = child.toObject();
        labels << poetry_category::chipLabel(sub);
        slugs << textOf(sub, "slug");
    }
    auto *chips = new PoetryChipFlow(labels, [open, slugs](int at) { open(slugs.at(at)); });
    chips->setChipName(QStringLiteral("categoryChip"));
    column->addWidget(chips);
    return box;
}

// The poems are listed even when m_node is empty, because they were requested by slug and not
// through the node.
void PoetryCategoryView::renderList(QVBoxLayout *column)
{
    column->addWidget(poetryViewTitle(poetry_category::listTitle(m_node)));
    column->addSpacing(6);
    // The total is read once, while the caption is built, so load has to apply the first page
    // before it renders.
    QLabel *caption = poetryLabel(poetry_category::listCaption(m_node, m_list->pager().total()),
                                  poetrySans(13, poetry_colors::secondary));
    caption->setObjectName(QStringLiteral("categoryCaption"));
    caption->setWordWrap(true);
    column->addWidget(caption);
    column->addSpacing(20);
    column->addWidget(m_list->build());
}

namespace {

// Constructing this object hands over the callback that adds the factory for the category route.
// The route's slug, present or not, decides which of the view's two modes opens.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::category, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryCategoryView(context.route.slug, context.openPoem, context.openCategory, parent);
    });
});

} // namespace
