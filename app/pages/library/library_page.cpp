/*
 * Shows the book catalogue and turns presses, typing and pulls into changes of one Catalogue,
 * which is then drawn again. A load brings the books, renderAll derives the tag counts from them,
 * and renderContent shows the spinner, a message or the grid. The grid calls back for cards by
 * book index, and presses on a card come back with the same index. Cards take the layout, the
 * width form and the leading tags when they are built, so a change to these must drop the cards
 * before rendering. The coroutines check that the page still exists before touching it after an
 * await.
 */
#include "pages/library/library_page.h"

#include "pages/library/library_book_card.h"
#include "pages/library/library_book_grid.h"
#include "pages/library/library_tag_bar.h"
#include "pages/library/library_look.h"
#include "pages/library/library_widgets.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/format.h"
#include "pages/shelf/shelf_routes_model.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStaticText>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

using library::Layout;
using library::Sort;

using namespace library_look;

namespace {

// Minimum height of both the spinner box and the message view, so that one replacing the other
// asks for the same room.
constexpr int stateHeight = 320;

} // namespace

namespace library_detail {

// A message in place of the books: the search-off glyph, the text and one filled button.
class StateView : public QWidget
{
public:
    explicit StateView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("stateView"));
        setMinimumHeight(stateHeight);
        auto *column = new QVBoxLayout(this);
        column->setSpacing(14);
        column->addStretch(1);
        column->addWidget(new IconView(QStringLiteral("search_off"), 48, QColor::fromRgba(grey)), 0,
                          Qt::AlignHCenter);
        m_message = plainLabel({}, theme::look(theme::sans(14), QColor::fromRgba(grey)), this);
        m_message->setObjectName(QStringLiteral("stateMessage"));
        m_message->setAlignment(Qt::AlignHCenter);
        m_message->setWordWrap(true);
        column->addWidget(m_message);
        m_button = makeButton(ButtonKind::Filled, QString(), this);
        m_button->setObjectName(QStringLiteral("stateButton"));
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        column->addStretch(1);
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
    }

    // Replaces the text, the button's label and its action together. The button is connected once,
    // in the constructor, and looks up the action when pressed, so repeated calls add no further
    // connections.
    void present(const QString &message, const QString &button, std::function<void()> action)
    {
        m_message->setText(message);
        m_button->setText(buttonText(button));
        m_action = std::move(action);
    }

    QLabel *message() const { return m_message; }
    QPushButton *button() const { return m_button; }

private:
    QLabel *m_message;
    QPushButton *m_button;
    std::function<void()> m_action;
};

} // namespace library_detail

using namespace library_detail;

LibraryPage::LibraryPage(Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("LibraryPage"));

    // The field starts as a direct child of the page. applyWidth takes that parent as the sign of
    // its first run, so keep the field out of both headers until then.
    m_search = librarySearchField(QStringLiteral("搜索书名、英文名或系列码"), this);
    m_search->setObjectName(QStringLiteral("searchField"));
    QAction *clear = m_search->addAction(materialIcon(QStringLiteral("close"), QColor::fromRgba(grey)),
                                         QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setToolTip(plainToolTip(QStringLiteral("清除")));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    // Typing, the clear action and clearFilters all arrive through this one signal, which keeps
    // the clear icon and the catalogue's search text in step with the field.
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        onSearchChanged(text);
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_wideHeader = buildWideHeader();
    m_narrowHeader = buildNarrowHeader();
    outer->addWidget(m_wideHeader);
    outer->addWidget(m_narrowHeader);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("catalogueColumn"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(18);
    m_tagBar = new TagBar([this](const QString &tag) { toggleTag(tag); }, column);
    columnLayout->addWidget(m_tagBar);
    columnLayout->addWidget(buildResultTools());

    m_loadingBox = centredSpinner(column);
    m_loadingBox->setObjectName(QStringLiteral("loadingBox"));
    m_loadingBox->setMinimumHeight(stateHeight);
    columnLayout->addWidget(m_loadingBox);
    m_stateView = new StateView(column);
    columnLayout->addWidget(m_stateView);
    // The grid gets a maker instead of finished cards. The number it passes is an index into the
    // catalogue's books, not a place in the filtered list.
    m_grid = new BookGrid([this](int bookIndex) { return makeCard(bookIndex); }, column);
    columnLayout->addWidget(m_grid);

    // The pull reloads; the region scrolls (and can be pulled) even when the list is short.
    m_scroll = new PageScroll(
        column, [this]() -> QCoro::Task<> { return load(); }, this);
    m_scroll->setObjectName(QStringLiteral("catalogueScroll"));
    m_grid->setScrollArea(m_scroll);
    outer->addWidget(m_scroll, 1);

    // The order matters: applyWidth settles m_wide and puts the search field into a header without
    // drawing, renderAll then draws the empty catalogue, which begins in the loading state, and
    // only then does the first load start.
    applyWidth();
    renderAll();
    runDetached(load(), "catalogue load");
}

LibraryPage::~LibraryPage() = default;

QWidget *LibraryPage::buildWideHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("wideHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(28, 24, 40, 8);
    row->setSpacing(14);
    m_wideSearchSlot = row;

    QToolButton *back =
        makeIconButton(QStringLiteral("chevron_left"), QStringLiteral("返回"), header, 26, theme::text);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, [this] {
        // The shell's callbacks may be empty, so each is tested before it is called; without one
        // the press does nothing.
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    });
    row->addWidget(back);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QFont small = theme::sans(11, QFont::Bold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    titles->addWidget(plainLabel(QStringLiteral("EXPLORE · READ · GROW"),
                                 theme::look(small, QColor::fromRgba(grey)), header));
    auto *title =
        plainLabel(QStringLiteral("书库"),
                   theme::serif(30, theme::text.color(), std::nullopt, std::nullopt, QFont::Bold), header);
    title->setObjectName(QStringLiteral("title"));
    titles->addWidget(title);
    row->addLayout(titles, 1);
    // The search field goes here (index 2) while the layout is wide.

    auto *toggle = new QWidget(header);
    toggle->setObjectName(QStringLiteral("layoutToggle"));
    toggle->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the rounded background to the container; a bare rule would also reach
    // the two buttons inside it.
    toggle->setStyleSheet(QStringLiteral("#layoutToggle { background: %1; border-radius: 22px; }")
                              .arg(theme::surfaceContainerHigh.css()));
    auto *segments = new QHBoxLayout(toggle);
    segments->setContentsMargins(4, 4, 4, 4);
    segments->setSpacing(4);
    m_gridSegment = new PillButton(QStringLiteral("封面"), {}, 36, toggle);
    m_gridSegment->setObjectName(QStringLiteral("gridSegment"));
    m_rowsSegment = new PillButton(QStringLiteral("列表"), {}, 36, toggle);
    m_rowsSegment->setObjectName(QStringLiteral("rowsSegment"));
    m_gridSegment->setIconName(QStringLiteral("grid_view"), 16);
    m_rowsSegment->setIconName(QStringLiteral("view_list"), 16);
    connect(m_gridSegment, &QPushButton::clicked, this, [this] { setLayoutMode(Layout::Grid); });
    connect(m_rowsSegment, &QPushButton::clicked, this, [this] { setLayoutMode(Layout::Rows); });
    segments->addWidget(m_gridSegment);
    segments->addWidget(m_rowsSegment);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return header;
}

// Both headers are built once and kept for the page's life. applyWidth shows one of them and moves
// the single search field into it, so the typed text survives a change of width.
QWidget *LibraryPage::buildNarrowHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("narrowHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(12, 12, 16, 8);
    column->setSpacing(10);
    m_narrowSearchSlot = column;

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QToolButton *back = makeIconButton(QStringLiteral("chevron_left"), QString(), header, 26, theme::text);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    });
    row->addWidget(back);
    auto *title =
        plainLabel(QStringLiteral("书库"),
                   theme::serif(22, theme::text.color(), std::nullopt, std::nullopt, QFont::Bold), header);
    title->setAlignment(Qt::AlignCenter);
    row->addWidget(title, 1);
    m_layoutToggle =
        makeIconButton(QStringLiteral("view_list"), QStringLiteral("切换版式"), header, 24, theme::text);
    m_layoutToggle->setObjectName(QStringLiteral("layoutButton"));
    // The layout is read at the moment of the press, so this button stays right after the wide
    // header's segments have changed it.
    connect(m_layoutToggle, &QToolButton::clicked, this,
            [this] { setLayoutMode(m_catalogue.layout() == Layout::Grid ? Layout::Rows : Layout::Grid); });
    row->addWidget(m_layoutToggle);
    column->addLayout(row);
    // The search field goes under the row while the layout is narrow.
    return header;
}

QWidget *LibraryPage::buildResultTools()
{
    auto *tools = new QWidget;
    tools->setObjectName(QStringLiteral("resultTools"));
    auto *row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_count = plainLabel(QStringLiteral("0"), theme::look(theme::sans(16, QFont::ExtraBold)), tools);
    m_count->setObjectName(QStringLiteral("resultCount"));
    row->addWidget(m_count);
    auto *suffix =
        plainLabel(QStringLiteral(" 册绘本"), theme::look(theme::sans(14), QColor::fromRgba(grey)), tools);
    suffix->setObjectName(QStringLiteral("resultSuffix"));
    row->addWidget(suffix);
    row->addStretch(1);
    for (Sort sort : {Sort::Hot, Sort::New, Sort::Level}) {
        auto *button = new PillButton(library::sortLabel(sort), {}, 34, tools);
        button->setObjectName(QStringLiteral("sortButton"));
        // The sort travels with the button as an int property; renderTools casts it back to find
        // which button is the current one.
        button->setProperty("sort", int(sort));
        connect(button, &QPushButton::clicked, this, [this, sort] { setSort(sort); });
        row->addWidget(button);
        m_sortButtons.append(button);
    }
    return tools;
}

QList<QWidget *> LibraryPage::shownCards() const
{
    QList<QWidget *> out;
    // isVisibleTo asks whether the grid would show if the page did, so the cards are also reported
    // before the page itself is on screen. While the spinner or a message stands in for the grid,
    // the list is empty.
    if (m_grid->isVisibleTo(this))
        for (BookCard *card : m_grid->cards())
            out.append(card);
    return out;
}

void LibraryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// The width that counts is the window's, and the page may have joined another window since its
// last resize, so it is compared again on showing.
void LibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWidth();
}

// Chooses the header and the card form from the window's width, not the page's: 700 is wide, 699
// is narrow. Resizes that stay on one side of the limit return early and keep the cards.
void LibraryPage::applyWidth()
{
    const bool wide = window()->width() >= wideBreakpoint;
    // m_wide starts as true, so comparing widths alone would return early in a wide window and
    // leave the field outside both headers. The field's parent tells the first run apart;
    // afterwards it is always one of the headers.
    const bool first = m_search->parentWidget() == this;
    if (!first && wide == m_wide)
        return;
    m_wide = wide;
    m_wideHeader->setVisible(wide);
    m_narrowHeader->setVisible(!wide);
    if (wide) {
        m_search->setParent(m_wideHeader);
        m_search->setFixedWidth(320);
        // The back button is item 0 and the titles are item 1, so index 2 puts the field before
        // the layout toggle, which moves to 3.
        m_wideSearchSlot->insertWidget(2, m_search, 0, Qt::AlignVCenter);
    } else {
        m_search->setParent(m_narrowHeader);
        // setFixedWidth sets both the minimum and the maximum, so both have to be released here;
        // otherwise the field would stay 320 wide in the narrow header.
        m_search->setMinimumWidth(0);
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
        m_narrowSearchSlot->addWidget(m_search);
    }
    // Changing a widget's parent hides it, so it must be shown again after either branch.
    m_search->show();
    m_tagBar->setWide(wide);
    // Existing cards were built for the other width and have to go. On the first run there are
    // none, and the constructor draws the page itself.
    if (!first) {
        dropCards();
        renderContent();
    }
}

// Pressing the layout already in use returns early, so the cards are not built again for nothing.
// Otherwise the new layout must be stored before renderContent, because both the grid and makeCard
// read it from the catalogue.
void LibraryPage::setLayoutMode(Layout layout)
{
    if (layout == m_catalogue.layout())
        return;
    m_catalogue.setLayout(layout);
    dropCards();
    renderTools();
    renderContent();
}

// The cards are kept: an order changes which book stands where, but not the layout, width or tags
// a card was built with.
void LibraryPage::setSort(Sort sort)
{
    m_catalogue.setSort(sort);
    renderTools();
    renderContent();
}

// The equality test is what lets clearFilters empty the field without a second drawing: the
// catalogue's text is already empty when the field reports its own empty text.
void LibraryPage::onSearchChanged(const QString &text)
{
    if (text == m_catalogue.searchText())
        return;
    m_catalogue.setSearchText(text);
    renderTools();
    renderContent();
}

void LibraryPage::toggleTag(const QString &tag)
{
    m_catalogue.toggleTag(tag);
    m_tagBar->setChosen(m_catalogue.chosenTags());
    renderTools();
    renderContent();
}

// The catalogue is cleared before the field. The other way round, the field's signal would draw
// once with the old tags still chosen, and then everything would be drawn again.
void LibraryPage::clearFilters()
{
    m_catalogue.clearFilters();
    m_search->clear(); // the field's change finds the state already cleared
    m_tagBar->setChosen(m_catalogue.chosenTags());
    renderTools();
    renderContent();
}

// Adds the book's series to the shelf or takes it off, depending on its present mark. The index is
// used only before the await, because a reload may replace the books meanwhile; afterwards the
// series id and the chosen direction, both held as locals, are enough.
QCoro::Task<> LibraryPage::toggleShelf(int bookIndex)
{
    if (bookIndex < 0 || bookIndex >= m_catalogue.books().size())
        co_return;
    // The shelf keeps series: the button puts the book's series there, and every book of that
    // series shows the mark. The mark follows what the server accepted, never ahead of it.
    const std::optional<qint64> series = library::seriesOf(m_catalogue.books().at(bookIndex));
    if (!series || m_catalogue.isShelfBusy(*series))
        co_return;
    const bool on = !m_catalogue.isShelved(m_catalogue.books().at(bookIndex));
    QPointer self(this);
    // The busy mark is set and drawn before the request leaves, so a second press on any book of
    // this series returns at the test above.
    m_catalogue.setShelfBusy(*series, true);
    renderShelfMarks(*series);
    std::optional<QString> failure;
    try {
        co_await library::setSeriesOnShelf(*series, on);
    } catch (const AppError &error) {
        failure = error.text();
    }
    if (!self)
        co_return;
    // Busy ends on success and on failure alike, or the series would take no further press. The
    // shelf mark changes only on success, and one redraw then shows both.
    m_catalogue.setShelfBusy(*series, false);
    if (!failure)
        m_catalogue.setSeriesShelved(*series, on);
    renderShelfMarks(*series);
    const QString done = on ? QStringLiteral("已加入书架") : QStringLiteral("已移出书架");
    const QString failed = on ? QStringLiteral("未能加入书架：") : QStringLiteral("未能移出书架：");
    if (failure)
        showSnackBar(this, failed + *failure);
    else
        showSnackBar(this, done, shelfSnackMs);
}

// Without a value all cards are brought up to date, with one only those of that series. Books that
// have no card yet are passed over, since makeCard reads the same marks when it builds one.
void LibraryPage::renderShelfMarks(std::optional<qint64> series)
{
    const QList<QJsonObject> &books = m_catalogue.books();
    for (int i = 0; i < books.size(); ++i) {
        const std::optional<qint64> own = library::seriesOf(books.at(i));
        // Both sides are optionals, so a book without a series differs from any given id and is
        // skipped. For series 7, books with series 7, 9 and none leave just the first.
        if (series && own != series)
            continue;
        if (BookCard *card = m_grid->card(i))
            card->setShelved(m_catalogue.isShelved(books.at(i)), own && m_catalogue.isShelfBusy(*own));
    }
}

void LibraryPage::openDetail(int bookIndex)
{
    if (bookIndex < 0 || bookIndex >= m_catalogue.books().size())
        return;
    using Kind = library::DetailTarget::Kind;
    const library::DetailTarget target = library::detailTargetOf(m_catalogue.books().at(bookIndex));
    // A target without an id, or a callback the shell left empty, makes the press do nothing, with
    // no message.
    const auto open = [&target](const OpenById &callback) {
        if (target.id && callback)
            callback(*target.id);
    };
    switch (target.kind) {
    case Kind::NoLink:
        showSnackBar(this, QStringLiteral("未配置跳转页面"));
        break;
    case Kind::Invalid:
        break; // a link that is no address at all leaves the page as it is
    case Kind::Series:
        open(m_callbacks.openSeries);
        break;
    case Kind::News:
        open(m_callbacks.openNews);
        break;
    case Kind::Wordbook:
        open(m_callbacks.openWordbookDetail);
        break;
    case Kind::Shelf:
        if (m_callbacks.go)
            m_callbacks.go(routes::shelf);
        break;
    case Kind::Unknown:
        showSnackBar(this, QStringLiteral("目标页面暂不可用"));
        break;
    }
}

// Loads in two steps: the books, then the shelf marks. Each step checks its load number, since a
// pull or the retry button can start another load while this one waits. If load 4 answers after
// load 5 has begun, finishLoad refuses it and this run ends without drawing.
QCoro::Task<> LibraryPage::load()
{
    QPointer self(this);
    const int number = m_catalogue.beginLoad();
    // Draws the state that beginLoad left before the first wait, so the page does not show the
    // former state until the answer comes.
    renderContent();
    try {
        QList<QJsonObject> books = co_await library::fetchBooks();
        if (!self)
            co_return;
        if (!m_catalogue.finishLoad(number, std::move(books)))
            co_return;
        // Nothing may wait between finishLoad and this call: the cards still hold indices into the
        // former list until renderAll drops them.
        renderAll();
    } catch (const AppError &error) {
        if (!self)
            co_return;
        if (m_catalogue.failLoad(number, error.text()))
            renderContent();
        co_return;
    }
    // Which series are on the shelf already; without an answer the marks stay as they were.
    try {
        QSet<qint64> shelved = co_await library::fetchShelvedSeries();
        // A shelf answer that belongs to an overtaken load is dropped, so it cannot overwrite the
        // marks of a later one.
        if (!self || number != m_catalogue.lastLoad())
            co_return;
        m_catalogue.setShelvedSeries(std::move(shelved));
        renderShelfMarks(std::nullopt);
    } catch (const AppError &error) {
        // A failure here is only logged. The books are already on screen and stay usable without
        // fresh marks.
        logFailure("catalogue shelf", error);
    }
}

// Runs at the start and after each successful load. The tag counts depend on the books alone, so
// searching, sorting and choosing tags do not count them again.
void LibraryPage::renderAll()
{
    m_stats = m_catalogue.tagStats();
    m_leadingTags.clear();
    // The counts come most frequent first, so the leading tags are the first three, or fewer when
    // there are fewer: two different tags give two. They must be ready before renderContent,
    // because makeCard hands them to each card.
    for (int i = 0; i < std::min<qsizetype>(library::leadingTagCount, m_stats.size()); ++i)
        m_leadingTags.insert(m_stats.at(i).tag);
    dropCards();
    renderTagBar();
    renderTools();
    renderContent();
}

void LibraryPage::renderTagBar()
{
    m_tagBar->setTags(m_stats, m_catalogue.chosenTags());
}

// Restyles the tools of both headers, including the hidden one, which is why applyWidth can switch
// headers without calling this.
void LibraryPage::renderTools()
{
    const bool grid = m_catalogue.layout() == Layout::Grid;
    const PillButton::Look chosen = pillLook(theme::accent, Qt::white, 13, QFont::Bold);
    const PillButton::Look other = pillLook(Qt::transparent, QColor::fromRgba(grey), 13, QFont::DemiBold);
    m_gridSegment->setLook(grid ? chosen : other);
    m_rowsSegment->setLook(grid ? other : chosen);
    m_gridSegment->setProperty("selected", grid);
    m_rowsSegment->setProperty("selected", !grid);
    // The narrow button shows the layout it switches to.
    m_layoutToggle->setIcon(
        materialIcon(grid ? QStringLiteral("view_list") : QStringLiteral("grid_view"), theme::text));

    for (PillButton *button : std::as_const(m_sortButtons)) {
        const bool current = Sort(button->property("sort").toInt()) == m_catalogue.sort();
        button->setProperty("selected", current);
        button->setLook(current ? pillLook(theme::accent.withOpacity(0.12), theme::accent, 13, QFont::Bold)
                                : other);
    }
}

// Shows exactly one of the spinner, the message view and the grid. Loading comes before an error,
// and an error before an empty result, so a failed load is not reported as a search without
// matches.
void LibraryPage::renderContent()
{
    const QList<int> filtered = m_catalogue.filtered();
    // Set before the early returns, so the count follows the filters even while the spinner or an
    // error is showing.
    m_count->setText(QString::number(filtered.size()));

    const bool loading = m_catalogue.isLoading();
    m_loadingBox->setVisible(loading);
    if (loading) {
        m_stateView->hide();
        m_grid->hide();
        return;
    }
    if (const auto &error = m_catalogue.error()) {
        m_stateView->present(*error, QStringLiteral("重新加载"),
                             [this] { runDetached(load(), "catalogue load"); });
        m_stateView->show();
        m_grid->hide();
        return;
    }
    if (filtered.isEmpty()) {
        m_stateView->present(QStringLiteral("没有找到匹配的绘本\n试试清除关键词或取消已选标签"),
                             QStringLiteral("清除筛选"), [this] { clearFilters(); });
        m_stateView->show();
        // The grid is emptied as well as hidden, so it does not keep the former result. The
        // loading and error branches only hide it.
        m_grid->setBooks({}, m_catalogue.layout(), m_wide);
        m_grid->hide();
        return;
    }
    m_stateView->hide();
    m_grid->setBooks(filtered, m_catalogue.layout(), m_wide);
    m_grid->show();
}

// Builds a card from the state of this moment. Its callbacks keep the index instead of the book:
// with a filtered list of 4 and 0, the first card passes 4. That holds because renderAll drops all
// cards when the books are replaced.
BookCard *LibraryPage::makeCard(int bookIndex)
{
    const QJsonObject &book = m_catalogue.books().at(bookIndex);
    const std::optional<qint64> series = library::seriesOf(book);
    // Stays empty for a book without a series, which tells the card that there is no shelf action.
    std::function<void()> onShelf;
    if (series)
        onShelf = [this, bookIndex] { runDetached(toggleShelf(bookIndex), "catalogue shelf"); };
    auto *card = new BookCard(
        book, m_catalogue.layout(), m_wide, m_leadingTags, std::move(onShelf),
        [this, bookIndex] { openDetail(bookIndex); }, m_grid);
    card->setShelved(m_catalogue.isShelved(book), series && m_catalogue.isShelfBusy(*series));
    return card;
}

// Only empties the grid. Callers must go on to renderContent, which gives the grid its list again
// and so has new cards made.
void LibraryPage::dropCards()
{
    m_grid->clear();
}
