/*
 * Builds the cards of the home dashboard as widget trees: the quick entry strip, the curated and
 * hot book panels, and the rank and poetry cards. Feed objects come in as JSON; each is copied
 * into the tap lambda of its own row or tile, and a tap hands that same object back through the
 * caller's FeedTap. PaintedCard draws the backgrounds with a painter function chosen by each
 * builder, and tappable turns a card into a target. The build functions return a finished widget
 * and keep no state, while CuratedPanel can be refilled through setItems and remembers its chosen
 * topic.
 */
#include "pages/home/home_panels.h"

#include "pages/home/home_look.h"
#include "pages/home/home_logic.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/painting.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/network_image.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int chipFadeMs = 200;
// A badge is a word or two over the corner of the icon box.
constexpr int badgeMaxWidth = 72;
// The shared corner, also the default of whiteCard. Covers (14) and the poetry card (18) set their
// own, so a change here does not reach them.
constexpr qreal radius = home_look::cardRadius;

constexpr theme::Argb cardBorder{0xFFECE9F5};
constexpr theme::Argb mutedGrey{0xFF8C8A99};
constexpr theme::Argb badgeRed{0xFFE5484D};
constexpr theme::Argb rankStart{0xFFED7A42};
constexpr theme::Argb rankEnd{0xFFDF5B28};
constexpr theme::Argb poetryFill{0xFFDFE8F7};
constexpr theme::Argb poetryBorder{0xFFD3DEEF};
constexpr theme::Argb poetryInk{0xFF2C4D8F};
constexpr theme::Argb hotTag{0xFFF2793C};

// An absent key reaches shownText as an undefined JSON value. Most callers then test the resulting
// text for being empty; where absent and empty must differ, as with subtitles, they ask the object
// itself.
QString text(const QJsonObject &o, const char *key)
{
    return shownText(o.value(QLatin1String(key)));
}

// For sans text only; the serif labels in this file call plainLabel with a style of their own.
QLabel *label(const QString &content, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return plainLabel(content, theme::TextStyle{theme::sans(size, weight), color, std::nullopt}, parent);
}

// A widget that draws its own card behind its children; the kit's tap surface makes it a target.
class PaintedCard : public QWidget
{
public:
    using Painter = std::function<void(QPainter &, const QRectF &)>;
    // The painter may be empty: quick entries and curated tiles pass {} because they lie on a card
    // that is already drawn and need only the tap surface.
    PaintedCard(Painter paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Calling an empty std::function throws, so a card without a painter has to stop here.
        if (!m_paint)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The painter gets the whole widget in local coordinates, and any inset for a border is
        // its own business.
        m_paint(p, QRectF(rect()));
    }

private:
    // Called at every repaint, long after the builder has returned, so a painter must capture its
    // values by copy.
    Painter m_paint;
};

// Returns the painter rather than a widget, so the same white card can sit behind different
// contents.
PaintedCard::Painter whiteCard(qreal r = radius)
{
    return [r](QPainter &p, const QRectF &rect) {
        p.setPen(QPen(cardBorder.color(), 1));
        p.setBrush(theme::white.color());
        // A one pixel pen is centred on its path. On a card 100 wide the inset puts the path at
        // 0.5 and 99.5, so the border fills the outermost pixels whole instead of losing half its
        // width to clipping.
        p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    };
}

// Takes the first character as a reader sees it, not the first UTF-16 unit. An "e" followed by a
// combining accent comes back as two units, where left(1) would drop the accent, and an emoji is
// not cut in half.
QString firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // The finder answers -1 when it has no further boundary; one unit is taken then.
    return text.left(end > 0 ? end : 1);
}

// The two colours of a quick entry: the fill of its icon box, and the glyph or initial drawn on
// it.
struct EntryTone
{
    QRgb box;
    QRgb glyph;
};

// Maps the feed's tone word to colours by exact, case-sensitive match. Any other word, and an
// empty one, falls through to the violet pair at the end, so an entry is never left without
// colours.
EntryTone entryTone(const QString &tone)
{
    if (tone == QLatin1String("green"))
        return {0xFFE0F4EC, 0xFF1B7D62};
    if (tone == QLatin1String("orange"))
        return {0xFFFDF0DC, 0xFFB86E0B};
    if (tone == QLatin1String("blue"))
        return {0xFFDFE8F7, 0xFF2C4D8F};
    if (tone == QLatin1String("red"))
        return {0xFFFDE6E6, 0xFFC23A3A};
    if (tone == QLatin1String("teal"))
        return {0xFFDDF3F3, 0xFF16787B};
    return {0xFFECE8FD, 0xFF5B3FD0};
}

QString entryGlyph(const QString &icon)
{
    // Built once, on the first call. A name that is not in the table gives an empty string, which
    // quickEntry takes as the sign to draw the title's initial instead, so a new icon name in the
    // feed still shows something.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("library"), QStringLiteral("menu_book")},
        {QStringLiteral("shelf"), QStringLiteral("bookmarks")},
        {QStringLiteral("wordbook"), QStringLiteral("style")},
        {QStringLiteral("poetry"), QStringLiteral("edit_note")},
        {QStringLiteral("wordroot"), QStringLiteral("account_tree")},
        {QStringLiteral("rank"), QStringLiteral("emoji_events")},
        {QStringLiteral("article"), QStringLiteral("article")},
        {QStringLiteral("star"), QStringLiteral("star")},
    };
    return glyphs.value(icon);
}

// Builds one row: the icon box at the left, the title with an optional subtitle beside it, and an
// optional badge laid over the box. The icon is the first available of picture, glyph and initial.
QWidget *quickEntry(const QJsonObject &entry, const FeedTap &onTap, QWidget *parent)
{
    // The lambda keeps its own copies of the entry and the callback, since the tap comes after
    // this function has returned.
    auto *row = tappable(new PaintedCard({}, parent), [onTap, entry] { onTap(entry); });
    row->setObjectName(QStringLiteral("quickEntry"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(12);
    const EntryTone tone = entryTone(text(entry, "tone"));
    auto *box = new QWidget(row);
    box->setFixedSize(44, 44);
    box->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 14px;").arg(theme::Argb{tone.box}.css()));
    auto *boxLayout = new QGridLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    const QString iconUrl = text(entry, "icon_url");
    const QString glyph = entryGlyph(text(entry, "icon"));
    // The address alone decides: once there is one, neither the glyph nor the initial is made,
    // even if the entry also names a known icon.
    if (!iconUrl.isEmpty()) {
        auto *picture = new NetworkImage(box);
        picture->setObjectName(QStringLiteral("quickEntryPicture"));
        picture->setFixedSize(26, 26);
        picture->setFit(NetworkImage::Fit::Contain);
        picture->setUrl(iconUrl);
        boxLayout->addWidget(picture, 0, 0, Qt::AlignCenter);
    } else if (!glyph.isEmpty()) {
        auto *view = new IconView(glyph, 24, QColor::fromRgba(tone.glyph), IconStyle::Rounded, box);
        view->setObjectName(QStringLiteral("quickEntryGlyph"));
        boxLayout->addWidget(view, 0, 0, Qt::AlignCenter);
    } else {
        QFont serif = theme::font(theme::Face::SerifSC, 20, QFont::Bold);
        QLabel *initial =
            plainLabel(firstCharacter(text(entry, "title")),
                       theme::TextStyle{serif, QColor::fromRgba(tone.glyph), std::nullopt}, box);
        initial->setObjectName(QStringLiteral("quickEntryInitial"));
        boxLayout->addWidget(initial, 0, 0, Qt::AlignCenter);
    }
    const QString badge = text(entry, "badge");
    if (!badge.isEmpty()) {
        // Made empty first because the badge text is measured and cut with the label's own font.
        QLabel *badgeLabel = label(QString(), 10, QFont::Bold, theme::white.color(), row);
        // The cut text may take 72 pixels, and the style below adds 5 of padding on each side, so
        // the widest badge is about 82.
        badgeLabel->setText(elideRight(
            affordableBeginning(textBeginning(badge, badgeLabel->font(), badgeMaxWidth), kFewEmoji / 2),
            badgeLabel->font(), badgeMaxWidth));
        badgeLabel->setObjectName(QStringLiteral("quickEntryBadge"));
        badgeLabel->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 7px; padding: 0 5px; }")
                .arg(badgeRed.css()));
        // The badge is in no layout, so it has to size and place itself, and the size must be
        // settled before its width is used. The box ends at 6 + 44 = 50; a badge 30 wide starts at
        // 50 - 15 = 35 and so is centred on that edge.
        badgeLabel->adjustSize();
        badgeLabel->raise();
        // Over the box's top right corner.
        badgeLabel->move(6 + 44 - badgeLabel->width() / 2, 0);
    }
    layout->addWidget(box);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Equal stretches above and below keep the text centred in the row, whether or not there is a
    // subtitle line.
    texts->addStretch(1);
    texts->addWidget(new ElidedLabel(
        text(entry, "title"),
        theme::TextStyle{theme::sans(14, QFont::Bold), theme::text.color(), std::nullopt}, row));
    const QString subtitle = text(entry, "subtitle");
    if (!subtitle.isEmpty())
        texts->addWidget(new ElidedLabel(
            subtitle, theme::TextStyle{theme::sans(12), mutedGrey.color(), std::nullopt}, row));
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// ---- Quick entries -------------------------------------------------------------------------

QWidget *buildQuickEntries(const QJsonArray &entries, FeedTap onTap, QWidget *parent)
{
    // The row factory below runs after this function has returned, so it holds copies of the array
    // and the callback. Rows are addressed by their index in that array, which makes a changed
    // feed need a new strip.
    auto *strip = new PaintedCard(whiteCard(), parent);
    strip->setObjectName(QStringLiteral("quickEntries"));
    auto *layout = new QVBoxLayout(strip);
    layout->setContentsMargins(16, 14, 16, 14);
    // The feed decides how many entries there are: rows are made only in sight.
    auto *rows = new LazyRows(
        [entries, onTap](int index) { return quickEntry(entries.at(index).toObject(), onTap, nullptr); },
        strip);
    rows->setObjectName(QStringLiteral("quickEntryRows"));
    // The column count follows from the number of entries, so both calls must use the same array.
    rows->setColumns(home::quickEntryColumns(int(entries.size())));
    rows->setSpacing(0, 8);
    rows->setCount(int(entries.size()));
    layout->addWidget(rows);
    return strip;
}

// ---- Covers --------------------------------------------------------------------------------

QWidget *buildFixedHeightCover(const QJsonObject &item, int height, QWidget *parent)
{
    const CoverColors colors = coverColorsOf(item);
    // The gradient is painted by the box itself whether or not there is a picture, so it stays as
    // the ground behind the picture or the icon.
    auto *box = new PaintedCard(
        [colors](QPainter &p, const QRectF &r) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, colors.start);
            g.setColorAt(1, colors.end);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(r, 14, 14);
        },
        parent);
    box->setObjectName(QStringLiteral("fixedHeightCover"));
    // Only the height is fixed. The width is left to the surrounding layout, or to the caller, as
    // in the hot panel, which sets it to 40.
    box->setFixedHeight(height);
    auto *layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString url = coverUrlOf(item);
    if (!url.isEmpty()) {
        auto *picture = new NetworkImage(box);
        picture->setFit(NetworkImage::Fit::Cover);
        picture->setCornerRadius(14);
        // Bounds the decoded picture, since these boxes are far smaller than a full cover image
        // may be.
        picture->setMaxDecodeSize(QSize(480, 640));
        picture->setUrl(url);
        layout->addWidget(picture, 0, 0);
    } else {
        // A third of the height, but at least 24: a cover of 150 gets an icon of 50, while one of
        // 52 would get 17 and is raised to 24.
        layout->addWidget(new IconView(QStringLiteral("image"), std::max(24, height / 3),
                                       theme::white.withOpacity(0.7), IconStyle::Outlined, box),
                          0, 0, Qt::AlignCenter);
    }
    return box;
}

// ---- Curated panel -------------------------------------------------------------------------

CuratedPanel::CuratedPanel(FeedTap onOpen, std::function<void()> onAll, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_grid(new QWidget(this))
{
    setObjectName(QStringLiteral("curatedPanel"));
    // The panel paints nothing itself; this card fills it without margins and draws the white
    // ground.
    auto *card = new PaintedCard(whiteCard(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 18, 22, 22);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("为你精选"), 18, QFont::ExtraBold, theme::text.color(), card));
    header->addStretch(1);
    QPushButton *all = makeButton(ButtonKind::Text, QStringLiteral("查看全部 ›"), card);
    all->setObjectName(QStringLiteral("curatedAll"));
    connect(all, &QPushButton::clicked, this, [onAll] { onAll(); });
    header->addWidget(all);
    column->addLayout(header);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(10);
    const QStringList topics{QStringLiteral("推荐"), QStringLiteral("自然拼读"), QStringLiteral("睡前故事"),
                             QStringLiteral("科普启蒙")};
    for (int i = 0; i < topics.size(); ++i) {
        auto *chip = new QPushButton(topics[i], card);
        chip->setObjectName(QStringLiteral("topicChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(theme::sans(13, QFont::DemiBold));
        connect(chip, &QPushButton::clicked, this, [this, i] { chooseTopic(i); });
        chips->addWidget(chip);
        // A chip's place in this list is its topic number, which the click above captured by
        // value; the two have to stay in step.
        m_chips << chip;
    }
    chips->addStretch(1);
    column->addLayout(chips);
    // The grid widget was made in the initialiser list, before the card existed, and moves under
    // it here.
    m_grid->setParent(card);
    column->addWidget(m_grid);
    // Installs itself on m_grid. setItems casts that layout to a QGridLayout without a check, so
    // it must be there, and of this type, before the first call.
    new QGridLayout(m_grid);
    // Has to exist before chooseTopic is called below, as that begins by stopping it. It runs from
    // 0 to 1, the share of the new chip's colour.
    m_chipFade = new QVariantAnimation(this);
    m_chipFade->setStartValue(0.0);
    m_chipFade->setEndValue(1.0);
    m_chipFade->setDuration(chipFadeMs);
    // No topic counts as chosen yet, so the first choice finds no old chip and sets the styles at
    // once, without a fade.
    m_topic = -1;
    chooseTopic(0);
}

namespace {

// A topic chip `chosen` of the way from plain (0) to chosen (1).
QString topicChipStyle(qreal chosen)
{
    // Fill, ink and edge move together. At 0 the chip is white with grey text, at 1 it has the
    // accent fill with white text, and at 0.5 all three are midway.
    const QColor fill = mixColors(Qt::white, theme::accent.color(), chosen);
    const QColor ink = mixColors(QColor(0x6B, 0x6B, 0x78), Qt::white, chosen);
    const QColor edge = mixColors(cardBorder.color(), theme::accent.color(), chosen);
    // QColor::name() gives #RRGGBB, so any transparency in the mixed colours is dropped.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 16px; padding: 6px 16px; }")
        .arg(fill.name(), ink.name(), edge.name());
}

} // namespace

// Marks the new chip at once and lets the colours follow. It does not filter the books or call
// back. An index outside the chips is still stored in m_topic and leaves no chip marked.
void CuratedPanel::chooseTopic(int index)
{
    const int previous = m_topic;
    m_topic = index;
    // Stopped before the styles are set, or a fade still running could paint over them.
    m_chipFade->stop();
    // Going from topic 0 to 2 fades. Choosing 2 again does not: the chips jump to their final
    // colours, which also finishes a fade that was cut short.
    const bool fades = previous != index && previous >= 0 && previous < m_chips.size();
    for (int i = 0; i < m_chips.size(); ++i) {
        // The property tells the final state from the start, ahead of the colours.
        m_chips[i]->setProperty("chosen", i == m_topic);
        // Where a fade starts: the old chip chosen, the new one plain; without one, where it ends.
        const bool lit = fades ? i == previous : i == m_topic;
        m_chips[i]->setStyleSheet(topicChipStyle(lit ? 1 : 0));
    }
    if (!fades)
        return;
    // The old chip lets go of its colour while the new one takes it.
    m_chipFade->disconnect(this);
    // The lambda captures this choice's old chip, so each fade needs a new connection. The
    // previous one is dropped just above; otherwise every tick would also restyle the chips of
    // earlier choices.
    connect(m_chipFade, &QVariantAnimation::valueChanged, this, [this, previous](const QVariant &value) {
        // At a value of 0.25 the old chip is still three quarters chosen and the new one a
        // quarter.
        const qreal t = value.toReal();
        if (previous < m_chips.size())
            m_chips[previous]->setStyleSheet(topicChipStyle(1 - t));
        if (m_topic >= 0 && m_topic < m_chips.size())
            m_chips[m_topic]->setStyleSheet(topicChipStyle(t));
    });
    m_chipFade->start();
}

// Replaces the whole content of the grid, and can be called again with each new feed. Only the
// tiles or the empty notice are rebuilt; header, chips and the chosen topic stay.
void CuratedPanel::setItems(const QJsonArray &items)
{
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting only the
    // item would leave the old tile visible as a child of the grid.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    if (items.isEmpty()) {
        QLabel *empty = label(QStringLiteral("暂无推荐"), 14, QFont::Normal, mutedGrey.color(), m_grid);
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(120);
        // Spans all four columns, so the notice is centred across the panel.
        grid->addWidget(empty, 0, 0, 1, 4);
        return;
    }
    // Equal stretch also holds columns that have no tile, so two books keep a quarter of the width
    // each instead of growing to half.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    // Books after the eighth are ignored; fewer simply end the grid early.
    for (int i = 0; i < std::min<qsizetype>(8, items.size()); ++i) {
        const QJsonObject item = items.at(i).toObject();
        // The tap holds its own copy of the callback: opening a book may delete this panel.
        auto *tile = tappable(new PaintedCard({}, m_grid), [onOpen = m_onOpen, item] { onOpen(item); });
        tile->setObjectName(QStringLiteral("curatedTile"));
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(buildFixedHeightCover(item, 150, tile));
        column->addWidget(new ElidedLabel(
            text(item, "title"),
            theme::TextStyle{theme::sans(14, QFont::Bold), theme::text.color(), std::nullopt}, tile));
        QString subtitle = text(item, "subtitle");
        // The series name stands in only when the key is absent. A subtitle that is present but
        // empty stays empty, so the feed can blank the line.
        if (!item.contains(QLatin1String("subtitle")))
            subtitle = shownText(json::obj(item, QLatin1String("series")).value(QLatin1String("name")));
        column->addWidget(new ElidedLabel(
            subtitle, theme::TextStyle{theme::sans(12), mutedGrey.color(), std::nullopt}, tile));
        // Fills row by row: the sixth book, with index 5, lands in row 1, column 1.
        grid->addWidget(tile, i / 4, i % 4);
    }
}

// ---- Hot panel, rank entry and poetry entry -------------------------------------------------

QWidget *buildHotPanel(const QJsonArray &items, FeedTap onOpen, std::function<void()> onAll, QWidget *parent)
{
    auto *card = new PaintedCard(whiteCard(), parent);
    card->setObjectName(QStringLiteral("hotPanel"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("热门榜单"), 18, QFont::ExtraBold, theme::text.color(), card));
    header->addStretch(1);
    QPushButton *all = makeButton(ButtonKind::Text, QStringLiteral("完整榜单 ›"), card);
    all->setObjectName(QStringLiteral("hotAll"));
    // The card is the context object, so the connection ends with it.
    QObject::connect(all, &QPushButton::clicked, card, [onAll] { onAll(); });
    header->addWidget(all);
    column->addLayout(header);
    if (items.isEmpty()) {
        QLabel *empty = label(QStringLiteral("暂无数据"), 14, QFont::Normal, mutedGrey.color(), card);
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(100);
        column->addWidget(empty);
        return card;
    }
    // Counted before the loop because each row must know whether it is the last one.
    const int rows = int(std::min<qsizetype>(3, items.size()));
    for (int i = 0; i < rows; ++i) {
        const QJsonObject item = items.at(i).toObject();
        const bool last = i == rows - 1;
        auto *row = tappable(new PaintedCard(
                                 [last](QPainter &p, const QRectF &r) {
                                     // The divider belongs between rows. With two books, the first
                                     // draws a line along its bottom edge and the second draws
                                     // none.
                                     if (last)
                                         return;
                                     p.setPen(QPen(cardBorder.color(), 1));
                                     p.drawLine(QPointF(r.left(), r.bottom() - 0.5),
                                                QPointF(r.right(), r.bottom() - 0.5));
                                 },
                                 card),
                             [onOpen, item] { onOpen(item); });
        row->setObjectName(QStringLiteral("hotItem"));
        row->setProperty("hasDivider", !last);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 10);
        layout->setSpacing(12);
        // One colour for each position, with no check on the index: showing more than three rows
        // needs more entries here.
        static const QRgb positionColours[] = {0xFFE0632A, 0xFF8A8797, 0xFFBA8950};
        QLabel *position =
            plainLabel(QString::number(i + 1), theme::serif(20, QColor::fromRgba(positionColours[i])), row);
        position->setFixedWidth(18);
        layout->addWidget(position);
        QWidget *cover = buildFixedHeightCover(item, 52, row);
        cover->setFixedWidth(40);
        layout->addWidget(cover);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            new ElidedLabel(text(item, "title"),
                            theme::TextStyle{theme::serif(14).font, theme::text.color(), std::nullopt}, row));
        QString subtitle = text(item, "subtitle");
        // Same rule as in the curated tiles: the series name is used only if there is no subtitle
        // key at all.
        if (!item.contains(QLatin1String("subtitle")))
            subtitle = shownText(json::obj(item, QLatin1String("series")).value(QLatin1String("name")));
        texts->addWidget(new ElidedLabel(
            subtitle, theme::TextStyle{theme::sans(12), mutedGrey.color(), std::nullopt}, row));
        layout->addLayout(texts, 1);
        QLabel *tag = label(QStringLiteral("热门"), 11, QFont::Bold, hotTag.color(), row);
        tag->setStyleSheet(
            QStringLiteral("QLabel { background: #FFF0E7; border-radius: 8px; padding: 2px 8px; }"));
        layout->addWidget(tag, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    // Takes up spare height, so the rows stay at the top when the panel is made taller than its
    // content.
    column->addStretch(1);
    return card;
}

// A rank below 1 means there is none for the day: the card then shows "-" and a longer rule line,
// but can still be tapped.
QWidget *buildRankEntry(qint64 rank, std::function<void()> onTap, QWidget *parent)
{
    auto *card = new PaintedCard(
        [](QPainter &p, const QRectF &r) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, rankStart.color());
            g.setColorAt(1, rankEnd.color());
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(r, radius, radius);
        },
        parent);
    tappable(card, std::move(onTap));
    card->setObjectName(QStringLiteral("rankEntry"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 20, 16);
    row->setSpacing(12);
    auto *badge = new QWidget(card);
    badge->setFixedSize(42, 42);
    badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.22); border-radius: 14px;"));
    auto *badgeLayout = new QGridLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(
        new IconView(QStringLiteral("emoji_events"), 24, theme::white, IconStyle::Rounded, badge), 0, 0,
        Qt::AlignCenter);
    row->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(QStringLiteral("学习排行榜"), 16, QFont::ExtraBold, theme::white.color(), card));
    QLabel *rule = label(rank >= 1 ? QStringLiteral("按阅读时长比拼")
                                   : QStringLiteral("按阅读时长比拼 · 今天还没有记录"),
                         12, QFont::Normal, theme::white.withOpacity(0.85), card);
    rule->setObjectName(QStringLiteral("rankRule"));
    // Wrapping is needed most by the longer text of a day without a record, which would otherwise
    // widen the card.
    rule->setWordWrap(true);
    texts->addWidget(rule);
    row->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    QLabel *value =
        plainLabel(rank >= 1 ? QString::number(rank) : QStringLiteral("-"),
                   theme::serif(27, theme::white.color(), std::nullopt, std::nullopt, QFont::Bold), card);
    value->setObjectName(QStringLiteral("rankValue"));
    value->setAlignment(Qt::AlignRight);
    right->addWidget(value);
    right->addWidget(label(QStringLiteral("我的排名 ›"), 12, QFont::DemiBold, theme::white.color(), card), 0,
                     Qt::AlignRight);
    row->addLayout(right);
    return card;
}

QWidget *buildPoetryEntry(std::function<void()> onTap, QWidget *parent)
{
    // Painted like the white card, with the same half pixel inset for the border, but in its own
    // colours.
    auto *card = new PaintedCard(
        [](QPainter &p, const QRectF &r) {
            p.setPen(QPen(poetryBorder.color(), 1));
            p.setBrush(poetryFill.color());
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        },
        parent);
    // The whole card is the target; the arrow at its right end has no tap of its own.
    tappable(card, std::move(onTap));
    card->setObjectName(QStringLiteral("poetryEntry"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    QLabel *badge = plainLabel(
        QStringLiteral("诗"),
        theme::TextStyle{theme::font(theme::Face::SerifSC, 20, QFont::Bold), poetryInk.color(), std::nullopt},
        card);
    badge->setFixedSize(42, 42);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("QLabel { background: white; border-radius: 12px; }"));
    row->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(QStringLiteral("觅句 · 唐诗宋词"), 15, QFont::ExtraBold, poetryInk.color(), card));
    texts->addWidget(
        label(QStringLiteral("在诗词里，与四时相逢"), 12, QFont::Normal, mutedGrey.color(), card));
    row->addLayout(texts, 1);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 22, poetryInk, IconStyle::Outlined, card));
    return card;
}
