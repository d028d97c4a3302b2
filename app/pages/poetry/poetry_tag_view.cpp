/*
 * Shows one tag by fetching its record and then the first page of its poems, and registers the
 * view for the tag route. Each load takes a new counter value and a pager generation, and an
 * answer that returns under an older counter is dropped. The content is rebuilt whole from the
 * loading flag, the error and the tag, while one paged list object lives on across the rebuilds.
 * Further pages are left to that list once the first load is over.
 */
#include "pages/poetry/poetry_tag_view.h"

#include "base/errors.h"
#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_paged_list.h"
#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_tags_logic.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

// The initialisers run in declaration order, so m_onOpenPoem has already received the callback
// when m_list's rows are built from it.
PoetryTagView::PoetryTagView(QString slug, OpenSlug onOpenPoem, QWidget *parent)
    : QWidget(parent), m_slug(std::move(slug)), m_onOpenPoem(std::move(onOpenPoem)),
      m_list(new PoetryPagedList(poetryPoemRows(this, m_onOpenPoem), this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryTagView"));
    m_list->setSource([slug = m_slug](int offset) { return PoetryApi::poetryTagPoems(slug, offset); },
                      poetryPageReader(poetry_lists::Items::Required));
    m_list->setEmpty([] { return poetryListEmptyLabel(QStringLiteral("这个标签下还没有诗词")); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Comes last, because load() renders into m_layout before its first co_await.
    runDetached(load(), "poetry tag");
}

QCoro::Task<> PoetryTagView::load()
{
    // The view can be deleted while a request runs. After every co_await self is tested first, so
    // that m_loadCounter is not read from a deleted view.
    QPointer self(this);
    const int counter = ++m_loadCounter;
    // The same generation goes back to the pager with the first page or with endLoad(), which ties
    // the answer to this load.
    const int generation = m_list->pager().startLoad();
    m_loading = true;
    m_error.clear();
    render();
    const QString slug = m_slug;
    try {
        const QJsonObject tag = co_await PoetryApi::poetryTag(slug);
        if (!self || counter != m_loadCounter)
            co_return;
        const QJsonObject answer = co_await PoetryApi::poetryTagPoems(slug, 0);
        if (!self || counter != m_loadCounter)
            co_return;
        m_list->applyFirstPage(generation, poetry_lists::readPage(answer, poetry_lists::Items::Required));
        // Set only after both answers have been read, so a failed reload leaves the former tag in
        // place.
        m_tag = tag;
        m_loading = false;
        render();
    } catch (const AppError &error) {
        if (!self || counter != m_loadCounter)
            co_return;
        m_list->pager().endLoad(generation);
        m_error = error.text();
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoetryTagView::loadMore()
{
    // Until the tag and its first page are in, the list has nothing that a next page could follow.
    if (m_loading)
        co_return;
    co_await m_list->loadMore();
}

void PoetryTagView::render()
{
    // The old content goes first and the list is detached from it, because build() below makes the
    // list's widgets anew for the new column.
    dropPoetryContent(m_content);
    m_list->detach();
    m_content = poetryLoadState(m_loading, !m_error.isEmpty(), QStringLiteral("正在检索…"),
                                QStringLiteral("这个标签暂时打不开：") + m_error,
                                poetryDetached(this, &PoetryTagView::load, "poetry tag"), this);
    // Null means there is neither a loading nor an error state to show, so the tag and its poems
    // are built.
    if (!m_content) {
        const PoetryScrollColumn scroll = poetryScrollColumn(QStringLiteral("poetryTagScroll"), this);
        QVBoxLayout *column = scroll.column;
        column->addWidget(
            poetryViewTitle(QStringLiteral("# ") + poetry_text::of(m_tag, QLatin1StringView("name"))));
        column->addSpacing(6);
        QLabel *count = poetryLabel(QStringLiteral("共 ") + poetry_tags::tileCount(m_tag),
                                    poetrySans(13, poetry_colors::secondary));
        count->setObjectName(QStringLiteral("poetryTagPoemCount"));
        column->addWidget(count);
        column->addSpacing(20);
        column->addWidget(m_list->build());
        column->addStretch(1);
        watchPoetryListEnd(scroll.area, poetryDetached(this, &PoetryTagView::loadMore, "poetry tag page"));
        m_content = scroll.area;
    }
    m_layout->addWidget(m_content);
    m_content->show();
}

namespace {

const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::tag, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        // A route without a slug opens the view with an empty one.
        return new PoetryTagView(context.route.slug.value_or(QString()), context.openPoem, parent);
    });
});

} // namespace
