/*
 * Shows either a paged list of authors or one author's page with a searchable list of poems.
 * load() fetches the first data and calls render() for the waiting state and again for the result;
 * reloadPoems() and loadMorePoems() then change only the poem list, with m_poemsPager deciding
 * which answers still count. Requests are coroutines that can outlive the view, so after a wait
 * members are touched only once a QPointer shows the view is alive. Labels and fields are replaced
 * with the content, while the lists, the pager and the submitted search text stay across renders.
 */
#include "pages/poetry/poetry_author_view.h"

#include "base/errors.h"
#include "pages/poetry/author_biography.h"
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
#include "widgets/buttons.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/text_beginning.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kFieldWidth = 320;
constexpr int kRepresentativeWidth = 260;
// The representative poems are a short strip of cards above the list of every poem.
constexpr qsizetype kMostRepresentative = 6;
// Lines of the short description shaped at most: it is a line or two.
constexpr int kShortDescriptionLines = 12;

// The key is viewed, not copied, and read as Latin-1, so it must be a null-terminated string that
// lives through the call; the callers pass literals.
QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1StringView(key));
}

// A small rounded chip in the author colours: the alias beside the name.
QLabel *aliasChip(const QString &alias)
{
    const theme::TextStyle style = poetrySans(12, poetry_colors::purple.foreground, QFont::DemiBold);
    QLabel *chip = poetryLabel(textBeginning(alias, style.font, kWidestLine), style);
    chip->setObjectName(QStringLiteral("authorAlias"));
    chip->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px;"
                       " padding: 3px 10px; }")
            .arg(poetry_colors::purple.background.css(), poetry_colors::purple.foreground.css()));
    return chip;
}

// A section's title with a count at the right, not tappable.
QWidget *countedHead(const QString &title, QLabel *count)
{
    // The layout reparents the count label to the head, so a caller that keeps a pointer to it
    // must drop that pointer when the head is destroyed.
    auto *head = new QWidget;
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 14);
    row->addWidget(poetryLabel(title, poetrySans(17, poetry_colors::title, QFont::Bold)), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(count, 0, Qt::AlignVCenter);
    return head;
}

} // namespace

// Members are initialised in declaration order, and poetryPoemRows() reads the member m_onOpenPoem
// because the parameter has been moved from by then. m_onOpenPoem therefore has to be declared
// before m_poems. A missing slug becomes an empty string.
PoetryAuthorView::PoetryAuthorView(std::optional<QString> slug, OpenSlug onOpenPoem, OpenSlug onOpenAuthor,
                                   OpenSlug onOpenTag, QWidget *parent)
    : QWidget(parent), m_slug(slug.value_or(QString())), m_onOpenPoem(std::move(onOpenPoem)),
      m_onOpenAuthor(std::move(onOpenAuthor)), m_onOpenTag(std::move(onOpenTag)),
      m_authors(new PoetryPagedList([this](const QJsonObject &author) { return authorCard(author); }, this)),
      m_poems(new PoetryPagedList(poetryPoemRows(this, m_onOpenPoem), this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryAuthorView"));
    // The author list ends with the line even when it is empty.
    m_authors->setSource([](int offset) { return PoetryApi::poetryAuthors(offset); },
                         poetryPageReader(poetry_lists::Items::Required));
    m_poems->setEmpty([] { return poetryListEmptyLabel(QStringLiteral("未找到匹配的作品")); });
    // The poems are paged by m_poemsPager and not by the list itself, so the list has to ask here
    // whether its end is reached.
    m_poems->setComplete([this] { return m_poemsPager.isDone(); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Has to stay last: a QCoro task runs at once up to its first wait, so load() already calls
    // render() inside this constructor and needs the layout and both lists set up.
    runDetached(load(), "poetry author");
}

QCoro::Task<> PoetryAuthorView::load()
{
    QPointer self(this);
    // A load whose number is no longer current stops after its wait without touching the state. If
    // load 1 is still waiting when a retry starts load 2, the late answer to load 1 finds 1 != 2
    // and is dropped.
    const int counter = ++m_loadCounter;
    m_loading = true;
    m_error.clear();
    render();
    try {
        if (isListMode()) {
            // Taken before the request goes out, so that the pager can match the answer to the
            // load it belongs to.
            const int generation = m_authors->pager().startLoad();
            const QJsonObject answer = co_await PoetryApi::poetryAuthors(0);
            if (!self || counter != m_loadCounter)
                co_return;
            m_authors->applyFirstPage(generation,
                                      poetry_lists::readPage(answer, poetry_lists::Items::Required));
        } else {
            // The copy lives in the coroutine frame and so stays valid during the wait even if the
            // view is destroyed.
            const QString slug = m_slug;
            const QJsonObject author = co_await PoetryApi::poetryAuthor(slug);
            if (!self || counter != m_loadCounter)
                co_return;
            m_author = author;
            // m_loading is still true here, so reloadPoems() stores the entries without drawing
            // them, and the render() below builds author and poems together. An AppError from it
            // ends in the catch below, so failing poems put the whole page in its error state.
            co_await reloadPoems(m_submitted);
            if (!self || counter != m_loadCounter)
                co_return;
        }
        m_loading = false;
        render();
    } catch (const AppError &error) {
        // The failure of an outdated load must not replace what a newer one is showing or waiting
        // for.
        if (!self || counter != m_loadCounter)
            co_return;
        m_error = error.text();
        m_loading = false;
        render();
    }
}

// Replaces the poem list with the first page for the query. An AppError is left to the caller:
// load() shows it, submitSearch() swallows it. The pager changes its list state only in
// applyReload(), so after a failure paging goes on with the old query and offset.
QCoro::Task<> PoetryAuthorView::reloadPoems(QString query)
{
    QPointer self(this);
    const poetry_author::PoemsPager::Reload reload = m_poemsPager.startReload(query);
    const QString slug = m_slug;
    const QString q = reload.query;
    const QJsonObject answer = co_await PoetryApi::poetryAuthorPoems(slug, q, 0);
    if (!self)
        co_return;
    const poetry_lists::Page page = poetry_lists::readPage(answer, poetry_lists::Items::Required);
    // The pager is asked before the entries are replaced, so a refused answer leaves both the list
    // and its total as they were.
    if (!m_poemsPager.applyReload(reload, int(page.items.size()), page.total))
        co_return; // a later search owns the list
    m_poems->setEntries(page.items);
    if (!m_loading)
        renderPoems();
}

QCoro::Task<> PoetryAuthorView::submitSearch()
{
    // The field exists only while an author's page is built; render() resets it for the waiting
    // and error states, where a search is therefore ignored.
    if (isListMode() || !m_field)
        co_return;
    // Remembered before the request, so that even after a failed search the next load() asks with
    // this text and puts it back in the field.
    m_submitted = m_field->text().trimmed();
    try {
        co_await reloadPoems(m_submitted);
    } catch (const AppError &) {
        // Silent: the poems shown stay.
    }
}

QCoro::Task<> PoetryAuthorView::loadMore()
{
    // The first page is still on its way, and a further page would be asked for a list that is
    // about to be replaced.
    if (m_loading)
        co_return;
    if (isListMode())
        co_await m_authors->loadMore();
    else
        co_await loadMorePoems();
}

QCoro::Task<> PoetryAuthorView::loadMorePoems()
{
    // Empty while a page is in flight or the list is complete, so repeated scroll signals near the
    // end cause one request. With 20 poems loaded, the first signal gets offset 20 and a second
    // one gets nothing until that page lands or fails.
    const std::optional<poetry_author::PoemsPager::More> more = m_poemsPager.beginMore();
    if (!more)
        co_return;
    QPointer self(this);
    const QString slug = m_slug;
    try {
        const QJsonObject answer = co_await PoetryApi::poetryAuthorPoems(slug, more->query, more->offset);
        if (!self)
            co_return;
        const poetry_lists::Page page = poetry_lists::readPage(answer, poetry_lists::Items::Required);
        // Applied before the rows are appended, so that isDone() already takes this page into
        // account when the list asks for it.
        if (!m_poemsPager.applyMore(*more, int(page.items.size()), page.total))
            co_return; // a search replaced the list meanwhile
        m_poems->append(page.items);
    } catch (const AppError &) {
        // Silent: the next scroll near the end asks for the same page.
        if (self)
            m_poemsPager.moreFailed(*more);
    }
}

void PoetryAuthorView::open(const OpenSlug &target, const QString &slug)
{
    if (target) {
        // The target refers to a member of this view, which would be destroyed in the middle of
        // its own call; the local copy keeps the callable alive until it returns.
        const OpenSlug call = target; // the call replaces this view
        call(slug);
    }
}

void PoetryAuthorView::render()
{
    // Read before the old content goes, so text typed but not yet searched survives a direct
    // re-render. After a waiting or error state there is no field any more, and the last submitted
    // text is used instead.
    const QString fieldText = m_field ? m_field->text() : m_submitted;
    dropPoetryContent(m_content);
    // The field and the count label go with the old content, so their pointers are cleared with
    // it. The two lists live on and are detached before build() places them in the new content.
    m_field = nullptr;
    m_poemsCount = nullptr;
    m_authors->detach();
    m_poems->detach();
    // Gives a widget for the waiting or error state and null when the real content is to be built.
    // The error state's retry runs load() again.
    m_content = poetryLoadState(m_loading, !m_error.isEmpty(), QStringLiteral("正在寻访…"),
                                QStringLiteral("这位诗人暂时找不到：") + m_error,
                                poetryDetached(this, &PoetryAuthorView::load, "poetry author"), this);
    if (!m_content) {
        const PoetryScrollColumn scroll = poetryScrollColumn(QStringLiteral("poetryAuthorScroll"), this);
        if (isListMode()) {
            renderList(scroll.column);
        } else {
            renderAuthor(scroll.column);
            // Set after renderAuthor() has connected textChanged, so that restoring a non-empty
            // text also brings the clear button back. It emits no returnPressed and so starts no
            // search.
            m_field->setText(fieldText);
        }
        scroll.column->addStretch(1);
        watchPoetryListEnd(scroll.area,
                           poetryDetached(this, &PoetryAuthorView::loadMore, "poetry author page"));
        m_content = scroll.area;
    }
    m_layout->addWidget(m_content);
    // Qt does not show a child at once when it is added to a parent that is already visible, as it
    // is on every render after an answer.
    m_content->show();
}

void PoetryAuthorView::renderList(QVBoxLayout *column)
{
    column->addWidget(poetryViewTitle(QStringLiteral("众诗人")));
    column->addSpacing(6);
    QLabel *count = poetryLabel(poetry_author::listCount(m_authors->pager().total()),
                                poetrySans(13, poetry_colors::secondary));
    count->setObjectName(QStringLiteral("authorListCount"));
    column->addWidget(count);
    column->addSpacing(20);
    column->addWidget(m_authors->build());
}

void PoetryAuthorView::renderAuthor(QVBoxLayout *column)
{
    // The callbacks below capture this guard instead of a bare pointer, and check it before they
    // reach into the view.
    QPointer self(this);
    const QJsonObject &author = m_author;

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    const theme::TextStyle nameStyle = poetrySerif(30, {.letterSpacing = 3, .weight = QFont::Bold});
    QLabel *name = poetryLabel(textBeginning(textOf(author, "name"), nameStyle.font, kWidestLine), nameStyle);
    name->setObjectName(QStringLiteral("authorName"));
    nameRow->addWidget(name, 0, Qt::AlignVCenter);
    const QString alias = textOf(author, "alias");
    if (!alias.isEmpty())
        nameRow->addWidget(aliasChip(alias), 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    column->addSpacing(8);
    const theme::TextStyle metaStyle = poetrySans(13, poetry_colors::secondary);
    QLabel *meta =
        poetryLabel(textBeginning(poetry_author::metaLine(author), metaStyle.font, kWidestLine), metaStyle);
    meta->setObjectName(QStringLiteral("authorMeta"));
    column->addWidget(meta);

    const QString shortDescription = textOf(author, "short_description");
    if (!shortDescription.isEmpty()) {
        column->addSpacing(12);
        theme::TextStyle style = poetrySans(13, poetry_colors::title);
        style.height = 1.7;
        auto *paragraph = new PoetryParagraph(
            textBeginning(shortDescription, style.font, kWidestLine, kShortDescriptionLines), style);
        paragraph->setObjectName(QStringLiteral("authorShortDescription"));
        column->addWidget(paragraph);
    }

    // A missing or non-array value reads as an empty array, which leaves out the section with its
    // heading and spacing.
    const QJsonArray styles = author.value(QLatin1String("style_tags")).toArray();
    if (!styles.isEmpty()) {
        column->addSpacing(20);
        column->addWidget(poetryLabel(QStringLiteral("风格与主题"), poetrySans(12.5, poetry_colors::muted)));
        column->addSpacing(10);
        QStringList names;
        QStringList slugs;
        // Both lists grow together, one entry each per tag, so the index of a chip is also the
        // index of its slug: the third chip reports 2 and opens slugs.at(2). Skipping a tag in
        // only one of them would open the wrong page.
        for (const QJsonValue &value : styles) {
            names << textOf(value.toObject(), "name");
            slugs << textOf(value.toObject(), "slug");
        }
        auto *chips = new PoetryChipFlow(names, [self, slugs](int index) {
            if (self)
                self->open(self->m_onOpenTag, slugs.at(index));
        });
        chips->setObjectName(QStringLiteral("authorStyles"));
        column->addWidget(chips);
    }

    const QString description = textOf(author, "description");
    if (!description.isEmpty()) {
        column->addSpacing(28);
        column->addWidget(new AuthorBiography(description));
    }

    const QJsonArray representative = author.value(QLatin1String("representative_poems")).toArray();
    if (!representative.isEmpty()) {
        column->addSpacing(28);
        column->addWidget(new PoetrySectionHead(QStringLiteral("代表作品")));
        auto *cards = new QWidget;
        cards->setObjectName(QStringLiteral("authorRepresentative"));
        auto *flow = new FlowLayout(cards, 12, 12);
        flow->setContentsMargins(0, 0, 0, 0);
        // With ten poems only the first six get a card; with four, all of them do. The limit is a
        // qsizetype like size(), because std::min needs both arguments to have the same type.
        for (qsizetype i = 0; i < std::min(representative.size(), kMostRepresentative); ++i) {
            const QJsonObject poem = representative.at(i).toObject();
            auto *content = new QWidget;
            auto *lines = new QVBoxLayout(content);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(6);
            lines->addWidget(
                new OneLineText(textOf(poem, "title"), poetrySerif(15, {.weight = QFont::Bold})));
            lines->addWidget(
                new OneLineText(textOf(poem, "excerpt"), poetrySans(12, poetry_colors::secondary)));
            auto *card = new PoetryCard(content, QMargins(16, 14, 16, 14), 14);
            card->setObjectName(QStringLiteral("authorRepresentativePoem"));
            card->setFixedWidth(kRepresentativeWidth);
            // The slug is captured by value, since poem ends with this pass of the loop and the
            // tap comes much later.
            card->setOnTap([self, slug = textOf(poem, "slug")] {
                if (self)
                    self->open(self->m_onOpenPoem, slug);
            });
            flow->addWidget(card);
        }
        column->addWidget(cards);
    }

    column->addSpacing(28);
    // Kept in a member so that renderPoems() can rewrite the count after a search without building
    // the page again.
    m_poemsCount = poetryLabel(QString(), poetrySans(12.5, poetry_colors::muted));
    m_poemsCount->setObjectName(QStringLiteral("authorPoemsCount"));
    column->addWidget(countedHead(QStringLiteral("全部作品"), m_poemsCount));

    m_field = poetryFilterField(QStringLiteral("在他的作品里找"), kFieldWidth);
    m_field->setObjectName(QStringLiteral("authorPoemSearch"));
    QAction *clear = m_field->addAction(materialIcon(QStringLiteral("close"), poetry_colors::muted),
                                        QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("authorPoemSearchClear"));
    clear->setToolTip(plainToolTip(QStringLiteral("清空搜索")));
    // The field starts empty and setText() or typing shows the button later through textChanged,
    // which is not emitted for the initial state.
    clear->setVisible(false);
    connect(m_field, &QLineEdit::textChanged, clear,
            [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    connect(clear, &QAction::triggered, this, [self] {
        if (!self || !self->m_field)
            return;
        // Must come before submitSearch(), which reads the field: the empty text then asks for the
        // unfiltered poems. Clearing also hides the button through textChanged, but by itself it
        // starts no search.
        self->m_field->clear();
        runDetached(self->submitSearch(), "poetry author search");
    });
    connect(m_field, &QLineEdit::returnPressed, this, [self] {
        if (self)
            runDetached(self->submitSearch(), "poetry author search");
    });
    column->addWidget(m_field, 0, Qt::AlignLeft);
    column->addSpacing(16);
    column->addWidget(m_poems->build());
    m_poemsCount->setText(poetry_author::poemsCount(m_poemsPager.total()));
}

// Updates the count and the rows in place after a search. The page is not rebuilt, so the search
// field keeps its text, focus and cursor, which a full render() would lose.
void PoetryAuthorView::renderPoems()
{
    if (m_poemsCount)
        m_poemsCount->setText(poetry_author::poemsCount(m_poemsPager.total()));
    m_poems->refresh();
}

QWidget *PoetryAuthorView::authorCard(const QJsonObject &author)
{
    QPointer self(this);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new PoetryGlyph(textOf(author, "name"), 40, poetry_colors::purple.background,
                                   poetry_colors::purple.foreground),
                   0, Qt::AlignVCenter);
    row->addSpacing(14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        new OneLineText(textOf(author, "name"), poetrySans(15, poetry_colors::title, QFont::Bold)));
    texts->addWidget(
        new OneLineText(poetry_author::cardLine(author), poetrySans(12.5, poetry_colors::secondary)));
    // The stretch gives the two lines all the width left over by the 40 pixel glyph, the spacings
    // and the arrow, which keeps the arrow at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 20, poetry_colors::hint), 0,
                   Qt::AlignVCenter);
    auto *card = new PoetryCard(content, QMargins(16, 13, 16, 13), 14);
    card->setObjectName(QStringLiteral("authorCard"));
    card->setOnTap([self, slug = textOf(author, "slug")] {
        if (self)
            self->open(self->m_onOpenAuthor, slug);
    });
    // The gap of 10 below each card belongs to this outer widget, so it lies outside the card and
    // does not react to taps.
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 10);
    holderLayout->addWidget(card);
    return holder;
}

namespace {

// Constructing this object during static initialisation hands over the function that adds the
// author route. One route serves both modes: the optional slug is passed on, and the view works
// out from it whether to show the list or a single author.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::author, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryAuthorView(context.route.slug, context.openPoem, context.openAuthor, context.openTag,
                                    parent);
    });
});

} // namespace
