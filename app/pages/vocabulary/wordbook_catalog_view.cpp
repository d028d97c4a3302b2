/*
 * Shows a catalogue as a search field, two strips of chips and a body that is a spinner, an empty
 * text or a grid of cards. Clicks, typing and scrolling go into WordbookCatalog, and its changed()
 * signal comes back through render(), which compares the catalogue with the copies last shown and
 * rebuilds only what differs. The grid makes its cards through a callback that reads
 * m_shownEntries by index, so that list has to be replaced before the grid's count. A click on a
 * card's add button leaves through the onAdd callback; the card changes once the catalogue marks
 * its entry.
 */
#include "pages/vocabulary/wordbook_catalog_view.h"

#include "pages/vocabulary/wordbook_catalog_logic.h"
#include "pages/vocabulary/wordbook_list_logic.h"
#include "pages/vocabulary/wordbook_model.h"
#include "pages/vocabulary/wordbook_widgets.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/scroll_watcher.h"
#include "widgets/spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int cardHeight = 148;
constexpr QSize coverSize{84, 112};
constexpr int sidePadding = 40;

// The values are the indexes of the pages in m_body, so the pages must be inserted in this order.
enum BodyPage { LoadingBody, EmptyBody, GridBody };

// Reads back what variantOf() stored on a chip. An invalid variant means "no id", which keeps the
// chip for everything apart from a real id of 0.
std::optional<qint64> optionalId(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    return value.toLongLong();
}

QVariant variantOf(std::optional<qint64> id)
{
    return id ? QVariant::fromValue(*id) : QVariant();
}

// One book of the catalogue: its cover, title, series and word count, and "+" or "已添加".
class CatalogCard : public QWidget
{
public:
    // A card is a picture of its entry at this moment and has no way to update itself; when the
    // entry changes, the grid has to make a new card.
    CatalogCard(const QJsonObject &entry, int index, std::function<void()> add, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("catalogCard"));
        setFixedHeight(cardHeight);
        markAsSurface(this);
        const theme::TextTheme &type = theme::textTheme();
        const QString title = wordbook::textOr(entry, QLatin1StringView("title"));

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        const QString coverUrl = wordbook::textOr(entry, QLatin1StringView("cover_url"));
        QWidget *cover = nullptr;
        if (!coverUrl.isEmpty()) {
            cover = makePictureCover(coverUrl, coverSize, this);
        } else {
            // The gradient goes by the card's position, not by the book, so a drawn cover can
            // change colour when the book moves to another index.
            const wordbook::CoverGradient colors = wordbook::coverGradient(index);
            cover = new DrawnCover(colors.start, colors.end, wordbookcatalog::coverLabel(entry),
                                   wordbooklist::coverTitle(title), this);
            cover->setFixedSize(coverSize);
        }
        cover->setObjectName(QStringLiteral("cover"));
        row->addWidget(cover, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto *name = new ClampedLabel(title, type.titleMedium.withWeight(QFont::Bold), 1, this);
        name->setObjectName(QStringLiteral("title"));
        texts->addWidget(name);
        auto *series = new ClampedLabel(wordbookcatalog::seriesLine(entry),
                                        type.bodySmall.withColor(theme::onSurfaceVariant), 2, this);
        series->setObjectName(QStringLiteral("seriesLine"));
        texts->addWidget(series);
        auto *countRow = new QHBoxLayout;
        countRow->setSpacing(0);
        const QString words = wordbook::textOr(entry, QLatin1StringView("word_count"), QStringLiteral("0"));
        countRow->addWidget(plainLabel(words, type.labelLarge.withWeight(QFont::Bold), this));
        countRow->addWidget(
            plainLabel(QStringLiteral(" 词"), type.labelMedium.withColor(theme::onSurfaceVariant), this));
        countRow->addStretch(1);
        texts->addLayout(countRow);
        texts->addStretch(1);
        row->addLayout(texts, 1);

        // An added book gets a badge in place of the button, so its card offers no second add.
        if (json::flag(entry, QLatin1StringView("is_added"))) {
            auto *badge =
                plainLabel(QStringLiteral("已添加"), type.labelMedium.withColor(theme::accent), this);
            badge->setObjectName(QStringLiteral("addedBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedHeight(26);
            // The radius of 13 is half the fixed height of 26, which rounds the badge's ends
            // fully.
            badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 13px; padding: 0 10px;")
                                     .arg(theme::accent.css(0.1)));
            row->addWidget(badge, 0, Qt::AlignVCenter);
        } else {
            auto *button = new RoundGlyphButton(RoundGlyphButton::Glyph::Plus, 36, this);
            button->setObjectName(QStringLiteral("addButton"));
            button->setToolTip(plainToolTip(QStringLiteral("添加到我的单词本")));
            // The card is the connection's context, so the callback goes away with it.
            QObject::connect(button, &QPushButton::clicked, this, [add = std::move(add)] { add(); });
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::outlineVariant.withOpacity(0.6), 1));
        p.setBrush(Qt::white);
        // The half-pixel inset puts the one-pixel outline wholly inside the widget; drawn on the
        // very edge, half of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

} // namespace

WordbookCatalogView::WordbookCatalogView(WordbookCatalog *catalog, std::function<void()> onBack,
                                         AddEntry onAdd, QWidget *parent)
    : QWidget(parent), m_catalog(catalog), m_onAdd(std::move(onAdd))
{
    setObjectName(QStringLiteral("catalogView"));
    const theme::TextTheme &type = theme::textTheme();
    auto *column = new QVBoxLayout(this);
    // There is no bottom margin, so the grid scrolls right down to the view's edge; its content
    // brings its own 24 px of space at the end.
    column->setContentsMargins(sidePadding, 28, sidePadding, 0);
    column->setSpacing(14);

    ButtonLook backLook{ButtonKind::Text, theme::accent, 32, 8, 8, 14};
    auto *back = makeButton(backLook, QStringLiteral("‹  返回单词本"), this);
    back->setObjectName(QStringLiteral("backLink"));
    connect(back, &QPushButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    column->addWidget(back, 0, Qt::AlignLeft);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("搜索书名"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(44);
    m_search->addAction(materialIcon(QStringLiteral("search"), theme::onSurfaceVariant),
                        QLineEdit::LeadingPosition);
    // The radius of 22 is half the minimum height of 44, giving the field round ends.
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 22px; padding: 0 10px;"
                       " background: white; font-size: 14px; }"
                       "QLineEdit:focus { border: 2px solid %2; }")
            .arg(theme::outlineVariant.css(), theme::accent.css()));
    // Typing, and the clear button too, only stores the text. The list stays as it is until Return
    // submits the search.
    connect(m_search, &QLineEdit::textChanged, m_catalog, &WordbookCatalog::setSearchText);
    connect(m_search, &QLineEdit::returnPressed, m_catalog, &WordbookCatalog::submitSearch);
    column->addWidget(m_search);

    m_categoryRow = chipRow(&m_categoryChips, QStringLiteral("categoryRow"));
    column->addWidget(m_categoryRow);
    m_levelRow = chipRow(&m_levelChips, QStringLiteral("levelRow"));
    column->addWidget(m_levelRow);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("catalogBody"));
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    m_body->insertWidget(LoadingBody, loading);
    auto *empty =
        plainLabel(QStringLiteral("暂无词库内容"), type.bodyLarge.withColor(theme::onSurfaceVariant));
    empty->setObjectName(QStringLiteral("emptyText"));
    empty->setAlignment(Qt::AlignCenter);
    m_body->insertWidget(EmptyBody, empty);

    m_gridScroll = new QScrollArea;
    m_gridScroll->setObjectName(QStringLiteral("entryGrid"));
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridScroll->viewport()->setAutoFillBackground(false);
    auto *gridContent = new QWidget;
    gridContent->setAutoFillBackground(false);
    auto *gridColumn = new QVBoxLayout(gridContent);
    gridColumn->setContentsMargins(0, 4, 0, 24);
    gridColumn->setSpacing(0);
    // The callback looks the entry up when the grid asks for a card, not when the grid is set up,
    // so it sees the list as it is then.
    m_grid = new LazyRows([this](int index) { return buildCard(m_shownEntries.at(index), index); });
    m_grid->setRowHeight(cardHeight);
    m_grid->setSpacing(16, 16);
    gridColumn->addWidget(m_grid);
    // Takes the spare height, so a few rows stay at the top instead of spreading out.
    gridColumn->addStretch(1);
    m_gridScroll->setWidget(gridContent);
    // The filter watches the scroll area's size, on which the number of columns depends.
    m_gridScroll->installEventFilter(this);
    m_body->insertWidget(GridBody, m_gridScroll);
    column->addWidget(m_body, 1);

    auto *nearEnd = new NearEndWatcher(m_gridScroll, wordbookcatalog::nearEndPixels, this);
    // The signal may come as often as it likes: loadNextPage() ignores it while a chain runs or
    // when nothing more is to be had.
    connect(nearEnd, &NearEndWatcher::nearEnd, m_catalog, &WordbookCatalog::loadNextPage);

    connect(m_catalog, &WordbookCatalog::changed, this, &WordbookCatalogView::render);
    // Shows what the catalogue holds already, without waiting for its next change. It comes last
    // because rendering needs the strips, the body and the grid.
    render();
}

// Makes a strip that scrolls sideways when its chips do not fit. The strip's layout goes out
// through `layout`, with a stretch as its last item that keeps the chips at the left.
QScrollArea *WordbookCatalogView::chipRow(QHBoxLayout **layout, const QString &objectName)
{
    auto *area = new QScrollArea;
    area->setObjectName(objectName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setFixedHeight(44);
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    *layout = new QHBoxLayout(strip);
    (*layout)->setContentsMargins(0, 2, 0, 2);
    (*layout)->setSpacing(8);
    (*layout)->addStretch(1);
    area->setWidget(strip);
    // Hidden until rendering finds something to put in it, so an empty strip takes no room.
    area->hide();
    return area;
}

void WordbookCatalogView::render()
{
    renderCategories();
    renderLevels();
    renderBody();
}

// A chip strip holds a handful of series or levels; a spoilt answer of thousands would make as
// many buttons in one go and hold the window for seconds. The first ones are shown.
constexpr qsizetype kMostChips = 30;

void WordbookCatalogView::renderCategories()
{
    const QList<QJsonObject> &categories = m_catalog->categories();
    // changed() also comes when a load merely starts or ends; the comparison keeps the chips, and
    // the strip's scroll position, through those calls.
    if (categories != m_shownCategories) {
        m_shownCategories = categories;
        for (QPushButton *chip : std::as_const(m_categoryButtons)) {
            // Hidden at once because deleteLater() acts only back in the event loop, and the old
            // chips would show beside the new ones until then. Deleting directly is no choice:
            // this code can be running inside a chip's own click.
            chip->hide();
            chip->deleteLater();
        }
        m_categoryButtons.clear();
        const auto addChip = [this](const QString &label, std::optional<qint64> seriesId) {
            auto *chip = makeChip(label, false, false);
            chip->setProperty("seriesId", variantOf(seriesId));
            connect(chip, &QPushButton::clicked, m_catalog,
                    [catalog = m_catalog, seriesId] { catalog->selectSeries(seriesId); });
            // Inserted before the closing stretch, which must remain the last item. With the
            // stretch alone, count() is 1 and the first chip goes to index 0; the next goes to 1.
            m_categoryChips->insertWidget(m_categoryChips->count() - 1, chip);
            m_categoryButtons.append(chip);
        };
        // The first chip carries no id, and choosing it lifts the series filter. It comes on top
        // of the limit: 50 categories give this chip and 30 more.
        addChip(QStringLiteral("全部词库"), std::nullopt);
        for (const QJsonObject &category : categories.first(std::min(categories.size(), kMostChips)))
            addChip(wordbook::textOr(category, QLatin1StringView("name")),
                    json::integer(category, QLatin1StringView("series_id")));
    }
    m_categoryRow->setVisible(!categories.isEmpty());
    // Runs on every render, even when the chips are kept, since a click changes only the
    // selection. Two empty ids compare equal, which marks the first chip when no series is chosen.
    for (QPushButton *chip : std::as_const(m_categoryButtons))
        setChipSelected(chip, optionalId(chip->property("seriesId")) == m_catalog->selectedSeries(), false);
}

void WordbookCatalogView::renderLevels()
{
    const QList<QJsonObject> levels = m_catalog->activeLevels();
    if (levels != m_shownLevels || m_levelButtons.isEmpty() != levels.isEmpty()) {
        m_shownLevels = levels;
        for (QPushButton *chip : std::as_const(m_levelButtons)) {
            chip->hide();
            chip->deleteLater();
        }
        m_levelButtons.clear();
        // Without levels there is no "全部" chip either, and the strip is hidden below. This is the
        // case while no series is chosen.
        if (!levels.isEmpty()) {
            const auto addChip = [this](const QString &label, std::optional<qint64> levelId) {
                auto *chip = makeChip(label, false, true);
                chip->setProperty("levelId", variantOf(levelId));
                connect(chip, &QPushButton::clicked, m_catalog,
                        [catalog = m_catalog, levelId] { catalog->selectLevel(levelId); });
                m_levelChips->insertWidget(m_levelChips->count() - 1, chip);
                m_levelButtons.append(chip);
            };
            addChip(QStringLiteral("全部"), std::nullopt);
            for (const QJsonObject &level : levels.first(std::min(levels.size(), kMostChips)))
                addChip(wordbook::textOr(level, QLatin1StringView("name")),
                        json::integer(level, QLatin1StringView("level_id")));
        }
    }
    m_levelRow->setVisible(!levels.isEmpty());
    // Choosing another series clears the level in the catalogue, so the "全部" chip is marked again
    // here.
    for (QPushButton *chip : std::as_const(m_levelButtons))
        setChipSelected(chip, optionalId(chip->property("levelId")) == m_catalog->selectedLevel(), true);
}

void WordbookCatalogView::renderBody()
{
    const QList<QJsonObject> &entries = m_catalog->entries();
    if (entries.isEmpty()) {
        // The spinner shows only when there is nothing to display. During a reload the old entries
        // stay in view until the new answer replaces them.
        m_body->setCurrentIndex(m_catalog->isLoading() ? LoadingBody : EmptyBody);
    } else {
        m_body->setCurrentIndex(GridBody);
    }
    if (entries == m_shownEntries)
        return;

    // Only the cards that changed are made anew: a next page appends, an add swaps one card.
    const qsizetype common = std::min(entries.size(), m_shownEntries.size());
    // Holds the positions, among those both lists have, where the entry differs. A next page
    // turning 20 entries into 40 leaves it empty, an added book at position 5 gives just 5, and
    // another filter usually gives many.
    QList<int> changed;
    for (qsizetype i = 0; i < common; ++i)
        if (entries.at(i) != m_shownEntries.at(i))
            changed << int(i);
    // Must precede the calls on the grid below, whose callback reads this list: with the old one,
    // index 20 of a list grown from 20 to 40 would be out of range.
    m_shownEntries = entries;
    placeCards();
    // A list that starts or ends empty, or differs in more than one place, counts as a new list.
    // Otherwise the grid keeps its cards, takes the new count and remakes at most one.
    if (common == 0 || changed.size() > 1) {
        m_grid->setCount(int(entries.size()));
    } else {
        m_grid->setCountKeeping(int(entries.size()));
        for (const int i : std::as_const(changed))
            m_grid->remake(i, i);
    }
    // A list that was empty before, or is now, starts from the top; a next page leaves the reader
    // where they were.
    if (common == 0)
        m_gridScroll->verticalScrollBar()->setValue(0);
}

QList<QWidget *> WordbookCatalogView::cards() const
{
    return m_grid->shownWidgets();
}

int WordbookCatalogView::columns() const
{
    return m_grid->columns();
}

QWidget *WordbookCatalogView::buildCard(const QJsonObject &entry, int index)
{
    // The entry is captured by value, so the button passes on the record the card was made from,
    // even if the catalogue's list has been replaced since.
    auto *card = new CatalogCard(
        entry, index,
        [add = m_onAdd, entry] {
            if (add)
                add(entry);
        },
        nullptr);
    card->setProperty("catalogIndex", index);
    return card;
}

void WordbookCatalogView::placeCards()
{
    // Goes by the scroll area's full width, which includes its scroll bar, so the bar's coming and
    // going cannot change the number of columns.
    m_grid->setColumns(wordbookcatalog::columnsFor(m_gridScroll->width()));
}

bool WordbookCatalogView::eventFilter(QObject *watched, QEvent *event)
{
    // The area has its new size by the time this event arrives. Columns are set only when their
    // number changes: shrinking from 800 to 770 px keeps 2 and does nothing, while 759 px gives 1.
    if (watched == m_gridScroll && event->type() == QEvent::Resize &&
        wordbookcatalog::columnsFor(m_gridScroll->width()) != m_grid->columns())
        placeCards();
    // The event is passed on, as the scroll area still has to lay itself out.
    return QWidget::eventFilter(watched, event);
}
