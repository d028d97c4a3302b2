/*
 * Builds a searchable page of resource cards from one list request and lets the user copy a card's
 * link or hand it on. load() fetches the items, and relist() turns the loading and failure flags,
 * the query and the items into one visible view; the constructor, the search field and each load
 * go through it. m_listed holds indexes into m_items, and the grid asks for cards by position in
 * m_listed, so the three have to change in step. Cards are built on demand and keep their own copy
 * of the link.
 */
#include "pages/library/resource_list_page.h"

#include "base/errors.h"
#include "services/format.h"
#include "pages/library/library_widgets.h"
#include "pages/library/resource_list_logic.h"
#include "services/api_content.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/line_clamp_label.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace {

constexpr int contentMaxWidth = 980;
constexpr QSize coverSize(64, 88);
// Serves both as the fixed width of a detail box and as the line width by which its value is cut,
// so one number has to suit both uses.
constexpr int detailWidth = 84;
// Lines of a resource's title and of each line of text under it; longer texts end in an ellipsis.
constexpr int titleLines = 3;
constexpr int captionLines = 2;
constexpr QRgb paleFill = 0xFFF4F3FA;

// fromRgba() keeps the alpha byte of the colour, which QColor's plain QRgb constructor would
// replace with full opacity.
theme::TextStyle look(const QFont &font, QRgb colour)
{
    theme::TextStyle style;
    style.font = font;
    style.color = QColor::fromRgba(colour);
    return style;
}

QLabel *wrapped(const QString &text, const theme::TextStyle &style, QWidget *parent)
{
    QLabel *label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

// A cover with a pale box and a book in its centre while there is no picture.
class ResourceCover : public CoverPicture
{
public:
    ResourceCover(const QString &url, QWidget *parent) : CoverPicture(url, 8, parent)
    {
        // A fixed size keeps the card's layout the same whether a picture or the fallback is
        // painted.
        setFixedSize(coverSize);
    }

protected:
    void paintFallback(QPainter &painter, const QRectF &box) override
    {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(paleFill));
        painter.drawRoundedRect(box, radius(), radius());
        // A 28 by 28 square around the middle: for a box of 64 by 88 at the origin the centre is
        // (32, 44), so the glyph starts at (18, 30).
        const QRectF glyph(box.center() - QPointF(14, 14), QSizeF(28, 28));
        paintIcon(&painter, glyph, QStringLiteral("menu_book"), theme::idleIcon);
    }
};

// A white card with rounded corners.
class Card : public QWidget
{
public:
    explicit Card(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(theme::hairline.value), 1));
        p.setBrush(QColor(theme::white));
        // Half a pixel of inset puts the middle of the 1-pixel border on pixel centres, so the
        // whole stroke falls inside the widget instead of losing its outer half at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// Makes a small filled box with the label above the value. The value is first turned into text and
// cut to about three lines, and then wrapped, so that a huge value is not laid out in full.
QWidget *detailBox(const QString &label, const QJsonValue &value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("resourceDetail"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The rule selects the box by its object name; a bare rule would also reach the two labels
    // inside and give them the fill and the rounding.
    box->setStyleSheet(QStringLiteral("#resourceDetail { background: %1; border-radius: 10px; }")
                           .arg(theme::Argb{paleFill}.css()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    QLabel *name = plainLabel(label, look(theme::sans(11), theme::captionText.value), box);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    // A few lines' worth of a value of any length.
    const theme::TextStyle valueLook = look(theme::sans(12, QFont::DemiBold), theme::text.value);
    QLabel *shown =
        wrapped(textBeginning(resources::detailValue(value), valueLook.font, detailWidth, 3), valueLook, box);
    shown->setObjectName(QStringLiteral("resourceDetailValue"));
    shown->setAlignment(Qt::AlignCenter);
    column->addWidget(shown);
    return box;
}

} // namespace

// Makes every view once; later changes only switch between them. The callbacks are stored first
// because the back button's visibility is read from them while the bar is built.
ResourceListPage::ResourceListPage(Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("ResourceListPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 12, 24, 6);
    barRow->setSpacing(6);
    m_back = makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), bar, 22, theme::text);
    m_back->setObjectName(QStringLiteral("resourceBack"));
    // Shown by the shell with a way back, or pushed as a screen of its own (see showEvent).
    m_back->setVisible(bool(m_callbacks.onBack));
    // The route is looked up at the moment of the click, since the page may have been placed on
    // one after it was built. With neither a callback nor a route the click does nothing.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
        else if (OverlayRoute *route = OverlayRoute::of(this))
            route->maybePop();
    });
    barRow->addWidget(m_back);
    QLabel *title =
        plainLabel(QStringLiteral("资源库"), theme::textTheme().titleLarge.withWeight(QFont::Bold), bar);
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    auto *centre = new QWidget(this);
    centre->setMaximumWidth(contentMaxWidth);
    auto *column = new QVBoxLayout(centre);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(12);

    m_search = librarySearchField(QStringLiteral("搜索书名或资源"), centre);
    m_search->setObjectName(QStringLiteral("resourceSearch"));
    // Each edit filters the items already held, without a request. While a load runs or after it
    // failed, the query is only remembered, and the relist() at the end of the next successful
    // load applies it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        relist();
    });
    column->addWidget(m_search);

    m_count = plainLabel(QString(), look(theme::sans(13), theme::mutedText.value), centre);
    m_count->setObjectName(QStringLiteral("resourceCount"));
    column->addWidget(m_count);

    // Holds the spinner, the error, the empty note and the list on top of each other; relist()
    // decides which one shows.
    m_body = new QStackedWidget(centre);
    m_loadingView = centredSpinner(m_body);
    m_loadingView->setObjectName(QStringLiteral("resourceLoading"));

    m_errorView = new QWidget(m_body);
    m_errorView->setObjectName(QStringLiteral("resourceError"));
    {
        auto *errorColumn = new QVBoxLayout(m_errorView);
        errorColumn->addStretch(1);
        QLabel *message =
            plainLabel(QStringLiteral("资源加载失败"), look(theme::sans(15), theme::text.value), m_errorView);
        message->setAlignment(Qt::AlignCenter);
        errorColumn->addWidget(message);
        QPushButton *retry = makeButton(ButtonKind::Text, QStringLiteral("重试"), m_errorView);
        retry->setObjectName(QStringLiteral("resourceRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { runDetached(load(), "resource list reload"); });
        errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
        errorColumn->addStretch(1);
    }

    m_emptyView = new QWidget(m_body);
    m_emptyView->setObjectName(QStringLiteral("resourceEmpty"));
    {
        auto *emptyColumn = new QVBoxLayout(m_emptyView);
        QLabel *none = plainLabel(QStringLiteral("暂无匹配资源"),
                                  look(theme::sans(15), theme::mutedText.value), m_emptyView);
        none->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(none);
    }

    // Made without a parent, because the scroll area takes ownership of it in setWidget().
    auto *gridHolder = new QWidget;
    auto *gridColumn = new QVBoxLayout(gridHolder);
    gridColumn->setContentsMargins(0, 0, 0, 24);
    // Two cards to a row, each row as tall as its taller card; a card is made only while its row
    // is in sight (a spoilt answer may list thousands).
    m_grid = new LazyRows([this](int position) { return buildCard(m_items.at(m_listed.at(position))); });
    m_grid->setObjectName(QStringLiteral("resourceGrid"));
    m_grid->setColumns(2);
    m_grid->setSpacing(14, 14);
    // The height comes from a card built for the measurement alone, so buildCard() must not change
    // the page's state. A position counts within m_listed: with m_listed = {3, 7}, position 1 is
    // m_items[7].
    m_grid->setMeasure([this](int position, int cellWidth) {
        return measuredRowHeight(buildCard(m_items.at(m_listed.at(position))), m_grid, cellWidth);
    });
    gridColumn->addWidget(m_grid);
    // Takes the spare height, so that a short list stays at the top of the view.
    gridColumn->addStretch(1);
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("resourceScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(gridHolder);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the fill on; otherwise the holder would cover the
    // page's background.
    gridHolder->setAutoFillBackground(false);
    m_listView = scroll;

    m_body->addWidget(m_loadingView);
    m_body->addWidget(m_errorView);
    m_body->addWidget(m_emptyView);
    m_body->addWidget(m_listView);
    column->addWidget(m_body, 1);

    // Once the page is wider than contentMaxWidth allows, the column stops growing and the layout
    // centres it in the space left.
    auto *centring = new QHBoxLayout;
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(centre);
    outer->addLayout(centring, 1);

    // m_loading starts out true, so this first call shows the spinner and returns before it
    // reaches the grid.
    relist();
    runDetached(load(), "resource list");
}

// Whether the page sits on a route can be told only once it has its place in the widget tree, so
// it is decided at each show. With onBack set, the constructor's choice stands.
void ResourceListPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_callbacks.onBack)
        m_back->setVisible(OverlayRoute::of(this) != nullptr);
}

// Fetches the list and swaps it in as a whole. Until the answer has passed the check after the
// wait, results stay in locals, so an outdated load leaves no trace in the members. A failed load
// keeps the old m_items, but the error view takes the list's place.
QCoro::Task<> ResourceListPage::load()
{
    // The page may be destroyed while the request is on its way. The guard lives in the
    // coroutine's own frame and can therefore still be asked afterwards.
    QPointer self(this);
    // A retry starts another load: only the newest one's answer is shown.
    const int load = ++m_loads;
    m_loading = true;
    m_failed = false;
    relist();
    QList<QJsonObject> items;
    bool failed = false;
    try {
        const QJsonArray answer = co_await ContentApi::listItems();
        // An entry that is not an object becomes an empty object and keeps its place, instead of
        // failing the whole load.
        for (const QJsonValue &value : answer)
            items << value.toObject();
    } catch (const AppError &) {
        // Only noted here, because a failure has to pass the check below too: an old request that
        // fails late must not put the error view over a newer load.
        failed = true;
    }
    // `self` is tested first, since m_loads is read through the page. If load 1 answers after a
    // retry has raised m_loads to 2, it returns here and leaves the views to load 2.
    if (!self || load != m_loads)
        co_return;
    if (!failed) {
        // A new list: cards are made again for what it lists.
        m_listed.clear();
        m_items = items;
        // relist() compares indexes, not contents. A new answer that again lists {0, 1} would look
        // unchanged to it; with m_listed empty and the count at 0 it sees a difference and fills
        // the grid again.
        m_grid->setCount(0);
    }
    m_failed = failed;
    m_loading = false;
    relist();
}

// Brings the count line, the grid and the visible view in line with the flags, the query and the
// items. While loading or failed it returns before it touches m_listed or the grid, so a call at
// any time is harmless to them.
void ResourceListPage::relist()
{
    const bool ready = !m_loading && !m_failed;
    const QList<int> listed = ready ? resources::listed(m_items, m_query) : QList<int>();
    m_count->setVisible(ready && !listed.isEmpty());
    m_count->setText(resources::countLine(listed.size()));
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingView);
        return;
    }
    if (m_failed) {
        m_body->setCurrentWidget(m_errorView);
        return;
    }
    // A query that leaves the result as it was does not disturb the grid. m_listed is set before
    // the count, because the grid's callbacks look up their items through it.
    if (listed != m_listed || m_grid->count() != listed.size()) {
        m_listed = listed;
        m_grid->setCount(int(listed.size()));
    }
    m_body->setCurrentWidget(listed.isEmpty() ? m_emptyView : m_listView);
}

// Translates an index in m_items into a grid position: with m_listed = {2, 5, 9}, item 5 is at
// position 1. An item the query filtered out gives null without asking the grid.
QWidget *ResourceListPage::cardOf(int itemIndex) const
{
    const qsizetype position = m_listed.indexOf(itemIndex);
    return position < 0 ? nullptr : m_grid->widgetAt(int(position));
}

// Puts the cover, the texts and the detail boxes side by side, with a divider and the two buttons
// below. The card is returned without a parent, so the caller has to take it over.
QWidget *ResourceListPage::buildCard(const QJsonObject &item)
{
    using resources::field;
    auto *card = new Card;
    card->setObjectName(QStringLiteral("resourceCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 10);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(new ResourceCover(resources::coverAddress(item), card), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Server texts, clamped: a title of any length takes a few lines, and only they are laid out.
    const auto shown = [&item](const char *key) { return shownText(item.value(QLatin1String(key))); };
    auto *title = new LineClampLabel(shown("title"), titleLines,
                                     look(theme::sans(15, QFont::Bold), theme::text.value), card);
    title->setObjectName(QStringLiteral("resourceTitle"));
    texts->addWidget(title);
    // Optional texts are added only when they have content; an empty label would still cost a line
    // and its spacing.
    const QString original = shown("original_title");
    if (!original.isEmpty())
        texts->addWidget(
            new LineClampLabel(original, captionLines, look(theme::sans(13), theme::mutedText.value), card));
    const QString subtitle = shown("subtitle");
    if (!subtitle.isEmpty())
        texts->addWidget(
            new LineClampLabel(subtitle, captionLines, look(theme::sans(13), theme::text.value), card));
    if (resources::showsMeta(item)) {
        auto *meta = new LineClampLabel(shown("meta"), captionLines,
                                        look(theme::sans(12), theme::mutedText.value), card);
        meta->setObjectName(QStringLiteral("resourceMeta"));
        texts->addWidget(meta);
    }
    texts->addStretch(1);
    top->addLayout(texts, 1);

    auto *details = new QVBoxLayout;
    details->setSpacing(8);
    // A missing key yields an undefined value rather than an error, so the box is there for each
    // card and detailValue() decides what it says.
    QWidget *size = detailBox(QStringLiteral("大小"), item.value(QLatin1String("resource_size")), card);
    size->setFixedWidth(detailWidth);
    details->addWidget(size);
    QWidget *formats = detailBox(QStringLiteral("格式"), item.value(QLatin1String("file_formats")), card);
    formats->setFixedWidth(detailWidth);
    details->addWidget(formats);
    details->addStretch(1);
    top->addLayout(details);
    column->addLayout(top);

    // Cards in a row share the height of the taller one. The stretch takes up the difference,
    // which keeps the divider and the buttons at the bottom of both.
    column->addStretch(1);
    auto *divider = new QWidget(card);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::hairline.css()));
    column->addWidget(divider);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    ButtonLook text;
    text.kind = ButtonKind::Text;
    text.height = 34;
    text.horizontalPadding = 4;
    QPushButton *copy =
        makeButton(text, QStringLiteral("复制网盘链接"), card, QStringLiteral("content_copy"));
    copy->setObjectName(QStringLiteral("resourceCopy"));
    actions->addWidget(copy, 0, Qt::AlignLeft);
    actions->addStretch(1);
    ButtonLook tonal;
    tonal.kind = ButtonKind::Tonal;
    tonal.height = 34;
    tonal.horizontalPadding = 18;
    QPushButton *select = makeButton(tonal, QStringLiteral("选择"), card);
    select->setObjectName(QStringLiteral("resourceSelect"));
    actions->addWidget(select);
    column->addLayout(actions);

    // Worked out once and copied into both handlers: `item` refers to an entry of m_items, and a
    // later load replaces that list.
    const QString link = resources::link(item);
    connect(copy, &QPushButton::clicked, this, [this, link] { copyLink(link); });
    connect(select, &QPushButton::clicked, this, [this, link] { selectUrl(link); });
    return card;
}

void ResourceListPage::selectUrl(const QString &link)
{
    if (m_callbacks.onPick)
        m_callbacks.onPick(link);
    else
        popRoute(this, link);
}

void ResourceListPage::copyLink(const QString &link)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(link);
    // The clipboard reports no failure: read it back.
    const bool copied = clipboard->text() == link;
    showSnackBar(this, copied ? QStringLiteral("已复制，可在书架中导入或在浏览器中直接打开")
                              : QStringLiteral("复制失败，请重试"));
}
