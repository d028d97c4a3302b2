/*
 * Shows the user's wordbooks as a scrolling list of cards and, in the same place, a catalogue from
 * which more can be added. When m_list signals a change, renderList reads it again and chooses
 * between the loading, empty and cards bodies. Cards are built and measured by their position in
 * m_shownBooks, so that copy, the measured texts kept beside it and the grid's count have to
 * change together. Creating a book and adding one from the catalogue are coroutines that may
 * outlive the page, so they hold it through a QPointer and test it after each wait.
 */
#include "pages/vocabulary/wordbook_page.h"

#include "pages/vocabulary/wordbook_catalog_logic.h"
#include "pages/vocabulary/wordbook_catalog_view.h"
#include "pages/vocabulary/wordbook_list_logic.h"
#include "pages/vocabulary/wordbook_model.h"
#include "pages/vocabulary/wordbook_widgets.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/overlay_route.h"
#include "widgets/painting.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Content widths: the review card from this width on, two columns of cards above it.
constexpr int wideContent = 600;
constexpr QSize coverSize{72, 96};
constexpr int cardRadius = 18;
constexpr int pinDiameter = 30;
constexpr int cardPadding = 16;
constexpr int cardGap = 16;
constexpr int moreSize = 28;
constexpr int titleLines = 2;
constexpr int descriptionLines = 2;

// The values double as indexes into m_body, so buildListView has to insert its pages in this
// order.
enum BodyPage { LoadingBody, EmptyBody, CardsBody };

QLabel *textLabel(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr)
{
    return plainLabel(text, style, parent);
}

// Used both by the card's label and by cardHeight, as is descriptionStyle. A style changed in one
// place alone would make the measured height disagree with the drawn text.
theme::TextStyle titleStyle()
{
    return theme::textTheme().titleMedium.withWeight(QFont::Bold);
}

theme::TextStyle descriptionStyle()
{
    return theme::textTheme().bodySmall.withColor(theme::onSurfaceVariant);
}

// The width of a card's texts: what the cover, the "›" and the padding leave.
int cardTextWidth(int cardWidth)
{
    // Mirrors the margins and spacing of WordbookCard's row, including the half pin added to its
    // right margin; a change there has to be made here too. The fixed parts add up to 32 + 15 + 72
    // + 32 + 28 = 179, so a card 360 wide leaves 181 for its texts, and one of 179 or less leaves
    // nothing, which cardHeight allows for.
    return cardWidth - 2 * cardPadding - pinDiameter / 2 - coverSize.width() - 2 * cardGap - moreSize;
}

// The "›" at a card's right end, on a pale round plate. Painted rather than styled: a style
// sheet per card costs more than the rest of the card as cards come into sight.
class MoreMark : public QWidget
{
public:
    explicit MoreMark(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(moreSize, moreSize);
        // A painter opened on a widget starts with the widget's font, so paintEvent sets none.
        setFont(theme::textTheme().titleMedium.font);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::accent.withOpacity(0.08));
        p.drawRoundedRect(QRectF(rect()), moreSize / 2.0, moreSize / 2.0);
        p.setPen(QColor(theme::accent));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("›"));
    }
};

// One wordbook: a white card whose border takes the accent when pinned; a tap anywhere but on
// the pin opens it.
class WordbookCard : public QWidget
{
public:
    // `position` serves the drawn cover's colours alone, so a book without a picture takes other
    // colours when it is built at another place in the list.
    WordbookCard(const QJsonObject &book, int position, std::function<void()> open, std::function<void()> pin,
                 QWidget *parent = nullptr)
        : QWidget(parent), m_pinned(json::flag(book, QLatin1StringView("is_pinned")))
    {
        setObjectName(QStringLiteral("wordbookCard"));
        setProperty("wordbookId", json::integer(book, QLatin1StringView("id")));
        TapHandler::attach(this, std::move(open));
        // The 32 is the padding above and below the cover, twice cardPadding. The floor of 96 + 32
        // = 128 is the one cardHeight applies, so the two have to change together.
        setMinimumHeight(coverSize.height() + 32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        markAsSurface(this);

        const QString name = wordbook::textOr(book, QLatin1StringView("name"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(cardPadding, cardPadding, cardPadding + pinDiameter / 2, cardPadding);
        row->setSpacing(cardGap);

        const QString coverUrl = wordbook::textOr(book, QLatin1StringView("cover_url"));
        QWidget *cover = nullptr;
        // A null or absent address also reads as empty here, so both lead to the drawn cover.
        if (!coverUrl.isEmpty()) {
            cover = makePictureCover(coverUrl, coverSize, this);
        } else {
            const wordbook::CoverGradient colors = wordbook::coverGradient(position);
            cover = new DrawnCover(
                colors.start, colors.end,
                wordbooklist::coverKindLabel(wordbook::textOr(book, QLatin1StringView("source_type"))),
                wordbooklist::coverTitle(name), this);
            // Both kinds of cover must be coverSize wide, because cardTextWidth subtracts that
            // width whichever one is used.
            cover->setFixedSize(coverSize);
        }
        cover->setObjectName(QStringLiteral("cover"));
        row->addWidget(cover, 0, Qt::AlignVCenter);

        const theme::TextTheme &type = theme::textTheme();
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto *title = new ClampedLabel(name, titleStyle(), titleLines, this);
        title->setObjectName(QStringLiteral("name"));
        texts->addWidget(title);
        auto *description =
            new ClampedLabel(wordbooklist::descriptionText(book), descriptionStyle(), descriptionLines, this);
        description->setObjectName(QStringLiteral("description"));
        texts->addWidget(description);
        auto *counts = new QHBoxLayout;
        // The status text begins with its own space, so the row adds none.
        counts->setSpacing(0);
        auto *words = textLabel(QString::number(json::integer(book, QLatin1StringView("word_count"))),
                                type.labelLarge.withWeight(QFont::Bold), this);
        counts->addWidget(words);
        auto *status = textLabel(QStringLiteral(" 个单词 · ") + wordbooklist::statusText(book),
                                 type.labelMedium.withColor(theme::onSurfaceVariant), this);
        status->setObjectName(QStringLiteral("status"));
        // It gives way on a narrow card rather than widen the card past its column (two
        // columns start at 601 pixels of content).
        status->setMinimumWidth(1);
        counts->addWidget(status);
        counts->addStretch(1);
        texts->addLayout(counts);
        // Takes up the spare height when the cover is taller than the texts, which keeps the texts
        // together at the top.
        texts->addStretch(1);
        row->addLayout(texts, 1);

        auto *more = new MoreMark(this);
        row->addWidget(more, 0, Qt::AlignVCenter);

        // The pin is a child of the card but not part of the row: resizeEvent places it over the
        // corner, and it takes no width from the texts.
        m_pin = new RoundGlyphButton(RoundGlyphButton::Glyph::Pin, pinDiameter, this);
        m_pin->setObjectName(QStringLiteral("pinButton"));
        m_pin->setOn(m_pinned);
        // The tip names what a tap will do, not the present state.
        m_pin->setToolTip(plainToolTip(m_pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶")));
        // cardHeight builds a card with an empty `pin`. Calling an empty std::function throws, but
        // that card is measured and dropped without being shown, so its pin is not clicked.
        QObject::connect(m_pin, &QPushButton::clicked, this, [pin = std::move(pin)] { pin(); });
    }

    bool isPinned() const { return m_pinned; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Outside the layout, the pin has to be moved at each change of width. On a card 400 wide
        // its left edge is at 362, leaving 8 pixels to the right. Raising it keeps it above the
        // other children, so a tap on it reaches the button.
        m_pin->move(width() - pinDiameter - 8, 8);
        m_pin->raise();
    }

    void paintEvent(QPaintEvent *) override
    {
        // The card's plate is shared by every card of its size and look.
        const bool hovered = underMouse();
        const bool pinned = m_pinned;
        // A pen is drawn centred on the outline, so the 1.6 border reaches 0.8 outside the box.
        // The inset of 1 keeps it from being cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Whatever changes the look has to be named in this key, or a card could be given a
        // picture drawn for another state. Pinned and hovered make four looks.
        paintShared(this, QStringLiteral("WordbookCard %1 %2").arg(int(pinned)).arg(int(hovered)),
                    [pinned, hovered, box](QPainter &p) {
                        const QColor border =
                            pinned ? theme::accent.withOpacity(0.55) : theme::outlineVariant.withOpacity(0.6);
                        p.setPen(QPen(border, pinned ? 1.6 : 1.0));
                        p.setBrush(hovered ? QColor::fromRgba(0xFFFBFAFF) : QColor(Qt::white));
                        p.drawRoundedRect(box, cardRadius, cardRadius);
                    });
    }

    // paintEvent reads the hover state for itself, so entering and leaving just have to ask for a
    // repaint; without it the fill would stay as it was.
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        update();
    }

    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        update();
    }

private:
    // Fixed when the card is built. A changed pin becomes visible when a new card is built from
    // the changed record.
    bool m_pinned;
    RoundGlyphButton *m_pin = nullptr;
};

// The create dialog's form: a name field and "取消" / "创建". Only "创建" submits, and only
// with a name that is not blank.
class CreateBookForm : public QWidget
{
public:
    CreateBookForm()
    {
        setObjectName(QStringLiteral("createBookForm"));
        setMinimumWidth(380);
        const theme::TextTheme &type = theme::textTheme();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(16);
        column->addWidget(
            textLabel(QStringLiteral("新建单词本"), type.titleLarge.withWeight(QFont::Bold), this));
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("nameField"));
        m_field->setPlaceholderText(QStringLiteral("输入单词本名称"));
        m_field->setMinimumHeight(42);
        m_field->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 12px;"
                           " background: white; }"
                           "QLineEdit:focus { border: 2px solid %2; }")
                .arg(theme::outlineVariant.css(), theme::accent.css()));
        column->addWidget(m_field);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = makeButton(ButtonKind::Text, QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto *create = makeButton(ButtonKind::Filled, QStringLiteral("创建"), this);
        create->setObjectName(QStringLiteral("createButton"));
        // Enter in the field submits nothing: only the button creates.
        for (QPushButton *button : {cancel, create}) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
        buttons->addWidget(cancel);
        buttons->addWidget(create);
        column->addLayout(buttons);
        // Closes the dialog without a value, which createBook takes as a cancel.
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { popRoute(this); });
        QObject::connect(create, &QPushButton::clicked, this, [this] {
            // A blank name gives no value here, and the dialog then stays open. Otherwise the name
            // handed to popRoute becomes the result createBook is waiting for.
            if (const std::optional<QString> name = wordbooklist::newBookName(m_field->text()))
                popRoute(this, *name);
        });
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The focus is set on each show so that typing can start without a click in the field.
        QWidget::showEvent(event);
        m_field->setFocus(Qt::OtherFocusReason);
    }

private:
    QLineEdit *m_field;
};

} // namespace

WordbookPage::WordbookPage(OpenById openWordbookDetail, QWidget *parent)
    : QWidget(parent), m_openWordbookDetail(std::move(openWordbookDetail)), m_list(new WordbookList(this)),
      m_catalog(new WordbookCatalog(this))
{
    setObjectName(QStringLiteral("WordbookPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    layout->addWidget(m_views);
    // The first widget added to a QStackedWidget becomes its current one, so the page opens on the
    // list.
    m_views->addWidget(buildListView());

    // The callbacks below are kept by the catalogue view and may be called at any later time, so
    // they reach the page through a guarded pointer rather than a plain `this`.
    QPointer self(this);
    m_catalogView = new WordbookCatalogView(
        m_catalog,
        [self] {
            if (self)
                self->showList();
        },
        [self](const QJsonObject &entry) {
            if (self)
                runDetached(self->addFromCatalog(entry), "wordbook catalogue add");
        },
        m_views);
    m_views->addWidget(m_catalogView);

    // The connection comes before reload() so that no change it signals is missed. The direct call
    // in between sets the counts and the body from the list's present state, without waiting for a
    // signal.
    connect(m_list, &WordbookList::changed, this, &WordbookPage::renderList);
    renderList();
    m_list->reload();
}

WordbookPage::~WordbookPage() = default;

bool WordbookPage::showsCatalog() const
{
    return m_views->currentWidget() == m_catalogView;
}

// Sets the label, body, grid and scroll members that renderList and showList use without a null
// check, so the constructor has to call it before either can run.
QWidget *WordbookPage::buildListView()
{
    const theme::TextTheme &type = theme::textTheme();
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("listContent"));
    // applyContentWidth uses m_reviewCard and m_grid unchecked, and both are made further down. Qt
    // holds back resize events until a widget is shown, so the content must not be shown before
    // they exist.
    m_content->installEventFilter(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto *create = makeButton(ButtonLook{ButtonKind::Filled, theme::accent, 46, 14},
                              QStringLiteral("＋ 新建单词本"), m_content);
    create->setObjectName(QStringLiteral("createBookButton"));
    auto *import = makeButton(ButtonLook{ButtonKind::Outlined, theme::accent, 46, 14},
                              QStringLiteral("↓ 从词库导入"), m_content);
    import->setObjectName(QStringLiteral("importButton"));
    actions->addWidget(create, 1);
    actions->addWidget(import, 1);
    column->addLayout(actions);
    connect(create, &QPushButton::clicked, this, &WordbookPage::openCreateDialog);
    connect(import, &QPushButton::clicked, this, &WordbookPage::openCatalog);

    auto *review = new QWidget;
    auto *reviewColumn = new QVBoxLayout(review);
    reviewColumn->setContentsMargins(0, 0, 0, 0);
    reviewColumn->setSpacing(6);
    reviewColumn->addWidget(
        textLabel(QStringLiteral("今日待复习"), type.bodyMedium.withColor(theme::onSurfaceVariant)));
    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    m_reviewCount = textLabel(QStringLiteral("0"), theme::serif(40, QColor(theme::accent)));
    m_reviewCount->setObjectName(QStringLiteral("reviewCount"));
    countRow->addWidget(m_reviewCount, 0, Qt::AlignBottom);
    countRow->addWidget(textLabel(QStringLiteral("个单词"), type.bodyLarge), 0, Qt::AlignBottom);
    countRow->addStretch(1);
    reviewColumn->addLayout(countRow);
    reviewColumn->addSpacing(8);
    auto *startReview =
        makeButton(ButtonLook{ButtonKind::Filled, theme::accent, 44, 12}, QStringLiteral("开始复习"), review);
    startReview->setObjectName(QStringLiteral("startReviewButton"));
    reviewColumn->addWidget(startReview);
    connect(startReview, &QPushButton::clicked, this, &WordbookPage::startReview);
    m_reviewCard = new SectionCard(review, QMargins(24, 20, 24, 20), 20);
    m_reviewCard->setObjectName(QStringLiteral("reviewCard"));
    column->addWidget(m_reviewCard);

    auto *header = new QHBoxLayout;
    header->addWidget(textLabel(QStringLiteral("我的单词本"), theme::serif(22)));
    header->addStretch(1);
    m_bookCount = textLabel(QString(), type.bodyMedium.withColor(theme::onSurfaceVariant));
    m_bookCount->setObjectName(QStringLiteral("bookCount"));
    header->addWidget(m_bookCount);
    column->addLayout(header);

    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("listBody"));
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 48, 0, 48);
    loadingLayout->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    m_body->insertWidget(LoadingBody, loading);
    m_body->insertWidget(EmptyBody, buildEmptyState());
    // Cards are made only as they come near the view: a wordbook list of thousands costs what a
    // screenful does.
    m_grid = new LazyRows([this](int position) { return buildCard(position); });
    m_grid->setObjectName(QStringLiteral("cardGrid"));
    m_grid->setSpacing(16, 16);
    // Tells the grid how tall a card will be without building it. The answer has to match what
    // WordbookCard lays out at that width, or the texts would be cut or leave gaps.
    m_grid->setMeasure([this](int position, int cardWidth) { return cardHeight(position, cardWidth); });
    m_body->insertWidget(CardsBody, m_grid);
    column->addWidget(m_body);

    // The task ends when the load has ended, so whoever runs it can wait for the new list. The
    // page is tested before the wait and not touched after it; once the page is gone the task
    // finishes at once.
    m_scroll = new PageScroll(m_content, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->m_list->load();
    });
    m_scroll->setObjectName(QStringLiteral("listScroll"));
    return m_scroll;
}

QWidget *WordbookPage::buildEmptyState()
{
    const theme::TextTheme &type = theme::textTheme();
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(10);
    column->addWidget(new IconView(QStringLiteral("menu_book"), 52, theme::accent.withOpacity(0.7)), 0,
                      Qt::AlignHCenter);
    auto *title = textLabel(QStringLiteral("还没有单词本"), type.titleMedium.withWeight(QFont::Bold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *hint = textLabel(QStringLiteral("阅读绘本时收藏单词会自动生成生词本"),
                           type.bodyMedium.withColor(theme::onSurfaceVariant));
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto *create = makeButton(ButtonKind::Filled, QStringLiteral("新建单词本"));
    create->setObjectName(QStringLiteral("emptyCreateButton"));
    connect(create, &QPushButton::clicked, this, &WordbookPage::openCreateDialog);
    column->addWidget(create, 0, Qt::AlignHCenter);
    return empty;
}

// Brings the whole list view in line with m_list. It may be called at any time and as often as
// needed, because an unchanged list of books leaves the cards alone. The two counts are set before
// the early returns, so they follow the list in the loading and empty states too.
void WordbookPage::renderList()
{
    const QList<QJsonObject> &books = m_list->books();
    m_bookCount->setText(QStringLiteral("共 %1 本").arg(books.size()));
    m_reviewCount->setText(QString::number(wordbooklist::totalToReview(books)));
    // Loading is tested before emptiness: a list still being fetched may hold no books yet, and
    // the empty state would then claim that the user has none.
    if (m_list->isLoading()) {
        m_body->setCurrentIndex(LoadingBody);
        return;
    }
    if (books.isEmpty()) {
        // m_shownBooks and the grid are left as they are, so if the same books come back, the
        // comparison below finds them equal and their cards are used again.
        m_body->setCurrentIndex(EmptyBody);
        return;
    }
    m_body->setCurrentIndex(CardsBody);
    const QList<QJsonObject> sorted = m_list->sortedBooks();
    // Whole records are compared, in order, so a changed name, count or pin, or a new order, is
    // enough to replace the cards.
    if (sorted == m_shownBooks)
        return; // the same list again: keep the cards (and their loaded covers)
    // The books and a blank CardTexts for each must be in place before setCount(), since buildCard
    // and cardHeight index them by position. The blank entries also drop measurements that
    // belonged to other books at the same positions.
    m_shownBooks = sorted;
    m_cardTexts.assign(std::size_t(m_shownBooks.size()), CardTexts{});
    // A width stays valid for its text, so clearing the two caches serves to keep texts of books
    // that are gone from piling up.
    m_titleAdvances.clear();
    m_descriptionAdvances.clear();
    m_grid->setCount(int(m_shownBooks.size()));
    applyContentWidth();
}

QList<QWidget *> WordbookPage::cards() const
{
    return m_grid->shownWidgets();
}

QWidget *WordbookPage::buildCard(int position)
{
    const QJsonObject &book = m_shownBooks.at(position);
    // The callbacks keep the id and not the position or the record, because m_shownBooks may be
    // replaced or reordered before the tap comes.
    const qint64 id = json::integer(book, QLatin1StringView("id"));
    QPointer self(this);
    return new WordbookCard(
        book, position,
        [self, id] {
            if (self && self->m_openWordbookDetail)
                self->m_openWordbookDetail(id);
        },
        [self, id] {
            if (self)
                runDetached(self->m_list->togglePin(id), "wordbook pin");
        });
}

// Works out a card's height from its texts alone: the fixed part, plus one or two lines of title,
// plus one or two lines of description, and at least the height of the cover with its padding.
// Although const, it fills m_cardChrome on the first call and a position's entry in m_cardTexts on
// that position's first call. Later calls at other widths compare stored numbers and lay out no
// text, except where a text has line breaks.
int WordbookPage::cardHeight(int position, int cardWidth) const
{
    const QFont titleFont = titleStyle().font;
    const QFont descriptionFont = descriptionStyle().font;
    // A negative value marks the fixed part as not yet read.
    if (m_cardChrome < 0) {
        // The padding, the gaps and the line of counts, read once off a card with one line of
        // each text.
        WordbookCard probe(QJsonObject{{QStringLiteral("name"), QStringLiteral("x")},
                                       {QStringLiteral("description"), QStringLiteral("x")}},
                           0, {}, {});
        // Style and fonts are settled on a widget when it is polished, normally at its first show.
        // The probe is not shown, so this is asked for before its layout is measured.
        probe.ensurePolished();
        // Wide enough for one line of each text: 600 - 179 leaves 421 pixels for a single letter.
        const int width = 600;
        m_cardChrome = probe.layout()->totalHeightForWidth(width) -
                       ClampedLabel::heightOfLines(titleFont, 1) -
                       ClampedLabel::heightOfLines(descriptionFont, 1);
    }
    const QJsonObject &book = m_shownBooks.at(position);
    const QString name = wordbook::textOr(book, QLatin1StringView("name"));
    const QString description = wordbooklist::descriptionText(book);
    // Each text's advance on one line is measured once; at any width a text that does not fit on
    // one line takes both of its two lines.
    CardTexts &texts = m_cardTexts[std::size_t(position)];
    // Gives the width of `text` on one line, or -1 when it has a line break and no single width
    // can describe it. `known` is keyed by the full text, so books with the same name or
    // description are measured once between them.
    const auto advance = [](const QString &text, const QFont &font, QHash<QString, qreal> &known) {
        if (text.contains(QLatin1Char('\n')))
            return -1.0;
        if (const auto found = known.constFind(text); found != known.cend())
            return *found;
        // Spaces at the end of a line take no room in a layout.
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        // A text longer than the widest line is only measured that far: it takes all its lines.
        const QString line = text.left(end);
        // When the text is longer than the part kept, the width is recorded as kWidestLine + 1.
        // That is more than a line of up to kWidestLine can hold, so the text is given all its
        // lines without being measured to its end.
        const qsizetype kept = textBeginningLength(line, font, kWidestLine);
        const qreal width = kept < end ? qreal(kWidestLine) + 1 : QFontMetricsF(font).horizontalAdvance(line);
        known.insert(text, width);
        return width;
    };
    // A flag of its own is needed because -1 is a proper result, for a text with line breaks.
    // renderList resets it by assigning new entries.
    if (!texts.measured) {
        texts = {true, advance(name, titleFont, m_titleAdvances),
                 advance(description, descriptionFont, m_descriptionAdvances)};
    }
    const int textWidth = cardTextWidth(cardWidth);
    const auto lines = [textWidth](qreal oneLine, const QString &text, const QFont &font, int maxLines) {
        // An empty text still counts as one line, and so does any text when the card is too narrow
        // to leave room for it.
        if (text.isEmpty() || textWidth <= 0)
            return 1;
        // A text that fits exactly stays on one line: at a text width of 181, an advance of 181
        // gives one line and 181.5 gives the maximum of two.
        if (oneLine >= 0)
            return oneLine <= textWidth ? 1 : maxLines;
        // Reached for texts with line breaks, where the lines have to be counted at this very
        // width, on each call.
        return ClampedLabel::lineCount(text, font, maxLines, textWidth);
    };
    const int titleHeight =
        ClampedLabel::heightOfLines(titleFont, lines(texts.title, name, titleFont, titleLines));
    const int descriptionHeight = ClampedLabel::heightOfLines(
        descriptionFont, lines(texts.description, description, descriptionFont, descriptionLines));
    // The first value is 96 + 32 = 128, so a card with short texts is never lower than its cover
    // and padding.
    return std::max(coverSize.height() + 2 * cardPadding, m_cardChrome + titleHeight + descriptionHeight);
}

// Called on each resize of the content and after a new list is set. At exactly 600 the review card
// shows above a single column; at 601 there are two columns, and with the gap of 16 each card is
// about 292 wide, which leaves 113 for its texts.
void WordbookPage::applyContentWidth()
{
    const int width = m_content->width();
    m_reviewCard->setVisible(width >= wideContent);
    m_grid->setColumns(width > wideContent ? 2 : 1);
}

bool WordbookPage::eventFilter(QObject *watched, QEvent *event)
{
    // m_content is a plain QWidget, so its resizes are watched from here. Its new size is already
    // set when the event arrives, and the event is passed on so that the widget still handles it.
    if (watched == m_content && event->type() == QEvent::Resize)
        applyContentWidth();
    return QWidget::eventFilter(watched, event);
}

void WordbookPage::openCreateDialog()
{
    // A click handler cannot wait for a coroutine, so it is started on its own and the handler
    // returns while the dialog is still open.
    runDetached(createBook(), "wordbook create");
}

void WordbookPage::openCatalog()
{
    m_views->setCurrentWidget(m_catalogView);
    // Runs at each opening, after the switch, and not just at the first one; showList makes no
    // matching call when the catalogue is left.
    m_catalog->enter();
}

void WordbookPage::showList()
{
    // The stack holds the scroll area, with m_content inside it, so the scroll area is the widget
    // to switch to.
    m_views->setCurrentWidget(m_scroll);
}

void WordbookPage::startReview()
{
    // The books are searched in the order in which their cards are sorted, pins included, rather
    // than in the order of books().
    if (const std::optional<qint64> id = wordbooklist::firstBookToReview(m_list->sortedBooks())) {
        if (m_openWordbookDetail)
            m_openWordbookDetail(*id);
        // Returns even when no handler is set: the message below is for the case where no book has
        // words to review.
        return;
    }
    showSnackBar(this, QStringLiteral("今天没有需要复习的单词"));
}

QCoro::Task<> WordbookPage::createBook()
{
    // The page may be destroyed while the dialog is open or the request is running, and the
    // coroutine then resumes without it. Members may be used after a wait only once `self` has
    // been tested.
    QPointer self(this);
    auto *dialog = new ModalDialog(this);
    dialog->setContent(new CreateBookForm);
    const std::optional<QVariant> result = co_await dialog->run();
    // `self` is tested first, as nothing else matters without the page. A missing or invalid
    // result means that the dialog was closed without a name.
    if (!self || !result || !result->isValid())
        co_return;
    const QString name = result->toString();
    const std::optional<QString> failure = co_await m_list->create(name);
    // Just a failure is reported; after a success the dialog is already closed and no message
    // follows.
    if (self && failure)
        showSnackBar(this, *failure);
}

// `entry` is taken by value so that the coroutine holds its own copy. The callback that starts it
// has a reference that may end at the first wait, while the record is still in use.
QCoro::Task<> WordbookPage::addFromCatalog(QJsonObject entry)
{
    QPointer self(this);
    const std::optional<QString> failure = co_await m_catalog->add(entry);
    if (!self)
        co_return;
    if (failure) {
        showSnackBar(this, *failure);
        co_return;
    }
    showSnackBar(this, QStringLiteral("已添加"));
    // The book was added through the catalogue and not through m_list, so the list has to be
    // fetched again to include it. The catalogue stays in view meanwhile.
    m_list->reload();
}
