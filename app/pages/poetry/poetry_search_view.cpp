/*
 * Draws the search view of the poetry section and runs its requests around a Model. A whole search
 * goes through startLoad, the request, applyLoad and renderBody; a further page goes through
 * beginMore, the request, applyMore and appendRows, which extends the list already on screen. A
 * successful search then starts the requests for the history and trending chips, which have a
 * layout of their own. The coroutines may outlive the widget, so after a co_await they test a
 * QPointer before touching members.
 */
#include "pages/poetry/poetry_search_view.h"

#include "base/errors.h"
#include "pages/poetry/highlight.h"
#include "pages/poetry/poetry_chip_flow.h"
#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/lazy_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace poetry_search;

namespace {

constexpr int kStateSpace = 60;
constexpr int kSectionSpace = 30;
constexpr int kNoteMaxWidth = 150;
constexpr int kCheckSize = 20;

poetry_colors::Pair pairOf(Look look)
{
    switch (look) {
    case Look::Author:
        return poetry_colors::purple;
    case Look::Tag:
        return poetry_colors::green;
    case Look::Poem:
        break;
    }
    return poetry_colors::blue;
}

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1StringView(key));
}

// "完全同名诗词优先": a compact checkbox and its label, flipped by a tap anywhere on the row.
class ExactTitleOption : public QAbstractButton
{
public:
    explicit ExactTitleOption(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("searchExactTitle"));
        setCheckable(true);
        setText(QStringLiteral("完全同名诗词优先"));
        setAccessibleName(text());
        setFont(theme::sans(12.5));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Checkbox, a gap of 8, the text and 2 spare pixels: a text 100 wide gives a width of 130.
        // paintEvent starts the text at the same 28, so both places must change together.
        const QFontMetrics metrics(font());
        return {kCheckSize + 8 + metrics.horizontalAdvance(text()) + 2,
                std::max(kCheckSize, metrics.height())};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred vertically and one pixel smaller on each side than kCheckSize: in a widget 20
        // high the box runs from 1 to 19 both ways. The tick then passes through (5.5, 10), (8.8,
        // 14) and (15, 6).
        const QRectF box(1, (height() - kCheckSize) / 2.0 + 1, kCheckSize - 2, kCheckSize - 2);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(poetry_colors::link));
            p.drawRoundedRect(box, 4, 4);
            QPainterPath tick;
            tick.moveTo(box.left() + 4.5, box.center().y());
            tick.lineTo(box.left() + 7.8, box.bottom() - 5);
            tick.lineTo(box.right() - 4, box.top() + 5);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(QPen(QColor(underMouse() ? poetry_colors::link : poetry_colors::muted), 1.5));
            p.setBrush(QColor(poetry_colors::white));
            // A pen 1.5 wide draws half its width on each side of the path; pulling the rectangle
            // in by 0.75 keeps the outline within the box that the checked state fills.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
        p.setPen(QColor(poetry_colors::muted));
        p.setFont(font());
        p.drawText(rect().adjusted(kCheckSize + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The small label after a result's title: its kind on the kind's colours.
QLabel *kindLabel(Look look)
{
    const poetry_colors::Pair pair = pairOf(look);
    QLabel *label = poetryLabel(labelOf(look), poetrySans(10.5, pair.foreground));
    label->setObjectName(QStringLiteral("searchKindLabel"));
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 5px;"
                                        " padding: 2px 7px; }")
                             .arg(pair.background.css(), pair.foreground.css()));
    return label;
}

} // namespace

PoetrySearchView::PoetrySearchView(QString query, OpenSlug onOpenPoem, OpenSlug onOpenAuthor,
                                   OpenSlug onOpenTag, Search onSearch, QWidget *parent)
    : QWidget(parent), m_onOpenPoem(std::move(onOpenPoem)), m_onOpenAuthor(std::move(onOpenAuthor)),
      m_onOpenTag(std::move(onOpenTag)), m_onSearch(std::move(onSearch)), m_model(std::move(query))
{
    setObjectName(QStringLiteral("PoetrySearchView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const PoetryScrollColumn scroll = poetryScrollColumn(QStringLiteral("poetrySearchScroll"), this);
    m_scroll = scroll.area;
    outer->addWidget(m_scroll);
    QVBoxLayout *column = scroll.column;
    QPointer self(this);

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    for (const Kind &kind : kinds()) {
        auto *pill = new PoetryTabPill(kind.label, 13, scroll.content);
        pill->setObjectName(QStringLiteral("searchKind_") + kind.key);
        connect(pill, &QAbstractButton::clicked, this, [self, key = kind.key] {
            if (self)
                self->switchType(key);
        });
        m_tabs.append({kind.key, pill});
        tabs->addWidget(pill);
    }
    tabs->addStretch(1);
    column->addLayout(tabs);

    m_optionRow = new QWidget(scroll.content);
    auto *optionLayout = new QHBoxLayout(m_optionRow);
    optionLayout->setContentsMargins(0, 10, 0, 0);
    m_option = new ExactTitleOption(m_optionRow);
    // This listens to clicked and not toggled, because renderHead calls setChecked, which can emit
    // toggled but never clicked. With toggled, a change made from code could start another search.
    connect(m_option, &QAbstractButton::clicked, this, [self](bool checked) {
        if (self)
            self->setExactTitleFirst(checked);
    });
    optionLayout->addWidget(m_option);
    optionLayout->addStretch(1);
    column->addWidget(m_optionRow);
    column->addSpacing(20);

    // Results and discovery have separate layouts, so renderBody can clear and refill the results
    // while the chips below stay, even during a new search.
    m_body = new QVBoxLayout;
    m_body->setSpacing(0);
    column->addLayout(m_body);
    m_discovery = new QVBoxLayout;
    m_discovery->setSpacing(0);
    column->addLayout(m_discovery);
    column->addStretch(1);

    // The coroutine runs at once up to its first wait, and that part calls renderHead and
    // renderBody. The tabs, the option row and m_body must exist by then, so this call stays last.
    runDetached(load(), "poetry search");
}

// Several loads can be in flight, for example after quick taps on two tabs; only the one whose
// ticket bears the latest generation reaches the screen. Kind and option are sent from the ticket,
// so the request matches what the ticket was issued for.
QCoro::Task<> PoetrySearchView::load()
{
    QPointer self(this);
    const Model::Ticket ticket = m_model.startLoad();
    renderHead();
    renderBody();
    // The local copy lives in the coroutine frame, so the text stays valid during the wait even if
    // the view is destroyed.
    const QString query = m_model.query();
    try {
        const QJsonObject data =
            co_await PoetryApi::searchPoetry(query, ticket.exactTitleFirst, ticket.type, 0);
        if (!self)
            co_return;
        // readAnswer runs before applyLoad is entered, so an answer that it rejects by throwing
        // leaves the model unchanged.
        if (!m_model.applyLoad(ticket, readAnswer(data)))
            co_return; // overtaken by another kind, option or retry
        renderBody();
        runDetached(loadDiscovery(), "poetry search discovery");
    } catch (const AppError &error) {
        if (self && m_model.failLoad(ticket, error.text()))
            renderBody();
    }
}

// Fetches the next page of one kind. beginMore gives no ticket while a search or a page is under
// way, so a second tap cannot fetch the same page twice. The first renderMore disables the button
// and shows the waiting text; the later one draws it again from the new counts.
QCoro::Task<> PoetrySearchView::loadMore()
{
    const std::optional<Model::Ticket> ticket = m_model.beginMore();
    if (!ticket)
        co_return;
    QPointer self(this);
    renderMore();
    const QString query = m_model.query();
    try {
        const QJsonObject data =
            co_await PoetryApi::searchPoetry(query, ticket->exactTitleFirst, ticket->type, ticket->offset);
        if (!self)
            co_return;
        if (!m_model.applyMore(*ticket, readAnswer(data)))
            co_return;
        appendRows();
        if (m_countLine)
            m_countLine->setText(countLine(m_model.total()));
        renderMore();
    } catch (const AppError &) {
        // Silent: the button comes back for another try.
        if (self && m_model.moreFailed(*ticket))
            renderMore();
    }
}

// Tapping the tab already shown does nothing, since the model reports no change. The buttons under
// the all-kinds results come here too: they open that kind from its first page instead of adding
// to the mixed list.
void PoetrySearchView::switchType(const QString &kind)
{
    if (m_model.switchType(kind))
        runDetached(load(), "poetry search");
}

// Searches without comparing old and new, because a click on the checkable option has already
// flipped its state.
void PoetrySearchView::setExactTitleFirst(bool on)
{
    m_model.setExactTitleFirst(on);
    runDetached(load(), "poetry search");
}

// Fetches the history, then the trending list, and stores them only after both have arrived, so an
// error in the second leaves both as they were. Each start and each finished clear raise the
// counter: a run that read the history before the clear is dropped and cannot bring the chips
// back.
QCoro::Task<> PoetrySearchView::loadDiscovery()
{
    QPointer self(this);
    const int counter = ++m_discoveryCounter;
    try {
        const QJsonArray history = co_await PoetryApi::poetrySearchHistory();
        if (!self)
            co_return;
        const QJsonArray trending = co_await PoetryApi::poetryTrending();
        if (!self || counter != m_discoveryCounter)
            co_return;
        m_history.clear();
        for (const QJsonValue &entry : history)
            m_history << poetry_text::of(entry);
        m_trending = trending;
        renderDiscovery();
    } catch (const AppError &) {
        // The lists stay as they were.
    }
}

QCoro::Task<> PoetrySearchView::clearHistory()
{
    QPointer self(this);
    try {
        co_await PoetryApi::clearPoetrySearchHistory();
        if (!self)
            co_return;
        ++m_discoveryCounter;
        m_history.clear();
        renderDiscovery();
    } catch (const AppError &) {
        // The chips stay.
    }
}

// A result of an unknown kind is drawn as a poem by lookOf but gets an empty function here, so a
// tap on it does nothing. The same holds for a known kind whose callback is empty.
void PoetrySearchView::open(const QJsonObject &result)
{
    const QString slug = textOf(result, "slug");
    const QString kind = textOf(result, "kind");
    const OpenSlug &target = kind == poem     ? m_onOpenPoem
                             : kind == author ? m_onOpenAuthor
                             : kind == tag    ? m_onOpenTag
                                              : OpenSlug();
    if (target) {
        const OpenSlug call = target; // the call may replace this view
        call(slug);
    }
}

void PoetrySearchView::renderHead()
{
    for (const auto &[key, tab] : std::as_const(m_tabs))
        tab->setSelected(key == m_model.type());
    m_optionRow->setVisible(m_model.offersExactTitleFirst());
    m_option->setChecked(m_model.exactTitleFirst());
}

void PoetrySearchView::renderBody()
{
    clearPoetryLayout(m_body);
    // These pointed into the layout just cleared. They stay null unless there are results to show,
    // and appendRows, loadMore and renderMore test them before use.
    m_rows = nullptr;
    m_countLine = nullptr;
    m_more = nullptr;
    QPointer self(this);
    switch (m_model.body()) {
    case Model::Body::Loading:
        m_body->addWidget(poetrySpaced(new PoetryState(QStringLiteral("正在检索…")), kStateSpace));
        return;
    case Model::Body::Failed:
        m_body->addWidget(poetrySpaced(new PoetryState(failedText(m_model.error()),
                                                       [self] {
                                                           if (self)
                                                               runDetached(self->load(), "poetry search");
                                                       }),
                                       kStateSpace));
        return;
    case Model::Body::NotFound:
        m_body->addWidget(poetrySpaced(new PoetryState(notFoundText(m_model.query())), kStateSpace));
        return;
    case Model::Body::Results:
        break;
    }
    m_countLine = poetryLabel(countLine(m_model.total()), poetrySans(12, poetry_colors::hint));
    m_countLine->setObjectName(QStringLiteral("searchCountLine"));
    m_body->addWidget(m_countLine);
    m_body->addSpacing(14);
    // The results are read when a row comes into sight: those of the model at that time.
    m_rows = new LazyRows([this](int index) { return resultRow(index); });
    m_rows->setObjectName(QStringLiteral("searchResults"));
    m_rows->setCount(int(m_model.results().size()));
    m_body->addWidget(m_rows);
    m_more = new QVBoxLayout;
    m_more->setSpacing(0);
    m_body->addLayout(m_more);
    renderMore();
}

void PoetrySearchView::appendRows()
{
    if (m_rows)
        m_rows->setCountKeeping(int(m_model.results().size()));
}

QWidget *PoetrySearchView::resultRow(int index)
{
    QPointer self(this);
    const QString query = m_model.query();
    const QJsonObject result = m_model.results().at(index).toObject();
    const Look look = lookOf(textOf(result, "kind"));
    const poetry_colors::Pair pair = pairOf(look);
    const QString snippet = textOf(result, "snippet");
    const QString subtitle = textOf(result, "subtitle");

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new PoetryGlyph(textOf(result, "glyph"), 40, pair.background, pair.foreground), 0,
                   Qt::AlignVCenter);
    row->addSpacing(14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    OneLineText *title =
        highlightedText(textOf(result, "title"), query, poetrySans(15, poetry_colors::title, QFont::Bold));
    title->setObjectName(QStringLiteral("searchResultTitle"));
    titleLine->addWidget(title);
    titleLine->addWidget(kindLabel(look), 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    const theme::TextStyle second = poetrySans(12.5, poetry_colors::secondary);
    // The second line shows the snippet with the query highlighted, or the subtitle when there is
    // no snippet. The subtitle moves to the note on the right only when both exist, so it is never
    // shown twice.
    OneLineText *line =
        snippet.isEmpty() ? new OneLineText(subtitle, second) : highlightedText(snippet, query, second);
    line->setObjectName(QStringLiteral("searchResultLine"));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    if (!snippet.isEmpty() && !subtitle.isEmpty()) {
        row->addSpacing(14);
        auto *note = new OneLineText(subtitle, poetrySans(12.5, poetry_colors::muted));
        note->setObjectName(QStringLiteral("searchResultNote"));
        note->setAlignment(Qt::AlignRight);
        note->setMaximumWidth(kNoteMaxWidth);
        row->addWidget(note, 0, Qt::AlignVCenter);
    }

    auto *card = new PoetryCard(content, QMargins(16, 13, 16, 13), 14);
    card->setObjectName(QStringLiteral("searchResult"));
    card->setProperty("slug", textOf(result, "slug"));
    // The result is captured by value, so a tap opens what this card shows even if the model's
    // array has been replaced since.
    card->setOnTap([self, result] {
        if (self)
            self->open(result);
    });
    // The gap of 10 below the card is a margin inside the row's own widget, so it is part of the
    // height of the row handed to LazyRows.
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 10);
    holderLayout->addWidget(card);
    return holder;
}

// Redraws what stands under the rows from the model alone. In the all-kinds view that is one
// button for each kind with more to show; within one kind it is a single paging button, disabled
// while a page is loading. Once everything is loaded the area stays empty.
void PoetrySearchView::renderMore()
{
    if (!m_more)
        return;
    clearPoetryLayout(m_more);
    QPointer self(this);
    QList<QPushButton *> buttons;
    if (m_model.type() == all) {
        for (const Model::MoreOfKind &more : m_model.moreOfKinds()) {
            QPushButton *button = makeButton(ButtonKind::Outlined, more.text);
            button->setObjectName(QStringLiteral("searchMore_") + more.kind);
            connect(button, &QPushButton::clicked, this, [self, kind = more.kind] {
                if (self)
                    self->switchType(kind);
            });
            buttons << button;
        }
    } else if (m_model.hasMore()) {
        const bool busy = m_model.isLoadingMore();
        QPushButton *button =
            makeButton(ButtonKind::Outlined, busy ? QStringLiteral("正在加载…") : QStringLiteral("显示更多"));
        button->setObjectName(QStringLiteral("searchMore"));
        button->setEnabled(!busy);
        connect(button, &QPushButton::clicked, this, [self] {
            if (self)
                runDetached(self->loadMore(), "poetry search page");
        });
        buttons << button;
    }
    for (QPushButton *button : buttons) {
        m_more->addSpacing(4);
        m_more->addWidget(button);
        m_more->addSpacing(8);
    }
}

void PoetrySearchView::renderDiscovery()
{
    clearPoetryLayout(m_discovery);
    QPointer self(this);
    const auto search = [self](const QString &text) {
        if (self && self->m_onSearch) {
            const Search call = self->m_onSearch; // the call replaces this view
            call(text);
        }
    };
    if (!m_history.isEmpty()) {
        m_discovery->addSpacing(kSectionSpace);
        m_discovery->addWidget(
            new PoetrySectionHead(QStringLiteral("搜索历史"), QStringLiteral("清空"), [self] {
                if (self)
                    runDetached(self->clearHistory(), "poetry search history clear");
            }));
        // The handler keeps its own copy of the list, so an index still means the chip that was
        // drawn after m_history has been emptied or refilled.
        auto *flow = new PoetryChipFlow(
            m_history, [search, history = m_history](int index) { search(history.at(index)); });
        flow->setObjectName(QStringLiteral("searchHistory"));
        m_discovery->addWidget(flow);
    }
    if (!m_trending.isEmpty()) {
        m_discovery->addSpacing(kSectionSpace);
        m_discovery->addWidget(new PoetrySectionHead(QStringLiteral("大家都在搜")));
        // Both lists grow in step, so a chip's index finds its keyword. Rank “1” and keyword “李白”
        // give the chip “1. 李白”, while a tap searches for “李白” without the number.
        QStringList labels;
        QStringList keywords;
        for (const QJsonValue &value : std::as_const(m_trending)) {
            const QJsonObject entry = value.toObject();
            keywords << textOf(entry, "keyword");
            labels << textOf(entry, "rank") + QStringLiteral(". ") + keywords.constLast();
        }
        auto *flow =
            new PoetryChipFlow(labels, [search, keywords](int index) { search(keywords.at(index)); });
        flow->setObjectName(QStringLiteral("searchTrending"));
        m_discovery->addWidget(flow);
    }
}

namespace {

// Nothing here refers to this object by name: it works through its constructor, which runs during
// static initialisation and receives the function that adds the search route to a registry. A
// route without a query opens the view with an empty text.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::search, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetrySearchView(context.route.query.value_or(QString()), context.openPoem,
                                    context.openAuthor, context.openTag, context.search, parent);
    });
});

} // namespace
