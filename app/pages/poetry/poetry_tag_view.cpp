#include "pages/poetry/poetry_tag_view.h"

#include "base/errors.h"
#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_navigation_logic.h"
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

PoetryTagView::PoetryTagView(QString slug, OpenSlug onOpenPoem, QWidget *parent)
    : QWidget(parent), m_slug(std::move(slug)), m_onOpenPoem(std::move(onOpenPoem)),
      m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryTagView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    runDetached(load(), "poetry tag");
}

QCoro::Task<> PoetryTagView::load()
{
    QPointer self(this);
    const int counter = ++m_loadCounter;
    const int generation = m_pager.startLoad();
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
        const poetry_lists::Page page = poetry_lists::readPage(answer, poetry_lists::Items::Required);
        m_pager.applyFirstPage(generation, int(page.items.size()), page.total);
        m_tag = tag;
        m_poems = page.items;
        m_loading = false;
        render();
    } catch (const AppError &error) {
        if (!self || counter != m_loadCounter)
            co_return;
        m_pager.endLoad(generation);
        m_error = error.text();
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoetryTagView::loadMore()
{
    if (m_loading)
        co_return;
    const std::optional<PoetryPager::Ticket> ticket = m_pager.beginMore();
    if (!ticket)
        co_return;
    QPointer self(this);
    const QString slug = m_slug;
    try {
        const QJsonObject answer = co_await PoetryApi::poetryTagPoems(slug, ticket->offset);
        if (!self)
            co_return;
        const poetry_lists::Page page = poetry_lists::readPage(answer, poetry_lists::Items::Required);
        if (!m_pager.applyMore(*ticket, int(page.items.size()), page.total))
            co_return;
        const int before = int(m_poems.size());
        for (const QJsonValue &poem : page.items)
            m_poems.append(poem);
        appendRows(before);
        renderFooter();
    } catch (const AppError &) {
        // Silent: the next scroll near the end asks for the same page.
        if (self)
            m_pager.moreFailed(*ticket);
    }
}

void PoetryTagView::render()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_rows = nullptr;
    m_footer = nullptr;
    QPointer self(this);
    if (m_loading) {
        m_content = new PoetryState(QStringLiteral("正在检索…"), {}, this);
    } else if (!m_error.isEmpty()) {
        m_content = new PoetryState(
            QStringLiteral("这个标签暂时打不开：") + m_error,
            [self] {
                if (self)
                    runDetached(self->load(), "poetry tag");
            },
            this);
    } else {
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
        m_rows = new QVBoxLayout;
        m_rows->setSpacing(0);
        column->addLayout(m_rows);
        m_footer = new QVBoxLayout;
        m_footer->setSpacing(0);
        column->addLayout(m_footer);
        column->addStretch(1);
        appendRows(0);
        renderFooter();
        watchPoetryListEnd(scroll.area, [self] {
            if (self)
                runDetached(self->loadMore(), "poetry tag page");
        });
        m_content = scroll.area;
    }
    m_layout->addWidget(m_content);
    m_content->show();
}

void PoetryTagView::appendRows(int from)
{
    if (!m_rows)
        return;
    QPointer self(this);
    for (qsizetype i = from; i < m_poems.size(); ++i) {
        const QJsonObject poem = m_poems.at(i).toObject();
        m_rows->addWidget(new PoemRow(poem, [self, slug = poetry_text::of(poem, QLatin1StringView("slug"))] {
            if (self && self->m_onOpenPoem) {
                const OpenSlug call = self->m_onOpenPoem; // the call replaces this view
                call(slug);
            }
        }));
    }
}

void PoetryTagView::renderFooter()
{
    if (!m_footer)
        return;
    fillPoetryListFooter(m_footer, QStringLiteral("这个标签下还没有诗词"), m_poems.isEmpty(),
                         m_pager.isDone());
}

namespace {

const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::tag, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryTagView(context.route.slug.value_or(QString()), context.openPoem, parent);
    });
});

} // namespace
