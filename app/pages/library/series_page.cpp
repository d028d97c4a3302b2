/*
 * Draws a series as a gradient hero, a choice of levels and the cards of the chosen level, in a
 * wide or a narrow layout. rebuild() replaces the whole body when the load state or the layout
 * changes; smaller changes are drawn into the existing widgets by the render functions and
 * onItemsAppended(). The widget members point into the current body, so rebuild() resets them
 * before it makes a new one. Clicks go to SeriesState, whose signals bring the result back.
 * Scrolling, resizing and new cards lead to checkNearEnd(), which reports the distance left so
 * that the state can fetch the next page.
 */
#include "pages/library/series_page.h"

#include "pages/library/library_widgets.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/gradient_panel.h"
#include "widgets/icons.h"
#include "widgets/painting.h"
#include "widgets/spinner.h"
#include "widgets/text_beginning.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr QRgb heroStart = theme::brandGradientStart.value;
constexpr QRgb heroEnd = 0xFF3F33B5;
constexpr QRgb activeStart = 0xFF7B70F0;
constexpr QRgb activeEnd = 0xFF5346D6;
constexpr QRgb grey = theme::captionText.value;
constexpr QRgb paleViolet = 0xFFF0EEFD;
constexpr QRgb paleChip = 0xFFF1F0F5;
constexpr QRgb cardBorder = 0xFFECEAF2;
constexpr QRgb backCardA = 0xFFFFC9A8;
constexpr QRgb backCardB = 0xFF9FE3CF;
// The cards' fixed width in the wide layout, where they flow in rows; in the narrow column they
// take the width they are given.
constexpr int lessonCardWidth = 280;
constexpr int lessonCardHeight = 84;
// Also the base of a level button's size hint in the column, which is 24 less.
constexpr int levelColumnWidth = 240;
constexpr int catalogMinHeight = 420;
constexpr int stateAnimationMs = 200;
constexpr int revealMs = 260;
// The hero's name and original title and the server's failure message wrap; a long one is cut
// after a few screen-wide lines, since a label lays out all it is given.
constexpr int heroNameLines = 3;
constexpr int originalNameLines = 2;
constexpr int errorLines = 4;

// Line buttons without height remove the arrows, and the clear page areas leave only the handle to
// be seen. Its minimum height keeps it easy to grab in a long list.
const QString slimBar =
    QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                   "QScrollBar::handle:vertical { background: rgba(28, 27, 33, 0.25); border-radius: 4px; "
                   "min-height: 32px; }"
                   "QScrollBar::handle:vertical:hover { background: rgba(28, 27, 33, 0.4); }"
                   "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                   "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");

// A scroll area without a frame or background of its own.
QScrollArea *bareScroll(QWidget *content, Qt::Orientation orientation, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Switching a bar off only hides it: it keeps its range and value, and revealActiveLevel()
    // moves the strip through it.
    if (orientation == Qt::Horizontal) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The area becomes the owner of the content, which callers therefore make without a parent.
    area->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
    area->verticalScrollBar()->setStyleSheet(slimBar);
    return area;
}

// The white card of the catalogue box.
class WhiteBox : public QWidget
{
public:
    explicit WhiteBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(cardBorder), 1));
        p.setBrush(QColor(theme::white));
        // The half-pixel inset keeps the whole width of the border inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    }
};

// Three outlined squares, each a little lower and further left than the one before.
class StackMark : public QWidget
{
public:
    // The three squares are shifted by 3 pixels twice, so the mark needs 6 more than one square in
    // both directions: a side of 10 makes a widget of 16 by 16.
    StackMark(int side, QWidget *parent) : QWidget(parent), m_side(side) { setFixedSize(side + 6, side + 6); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.4));
        p.setBrush(Qt::NoBrush);
        // The left edges run 6, 3, 0 while the tops run 0, 3, 6. The inset of 0.7 is half the
        // pen's width and keeps the strokes inside the widget.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(6 - 3 * i + 0.7, 3 * i + 0.7, m_side - 1.4, m_side - 1.4), 2, 2);
    }

private:
    int m_side;
};

// The series cover, or its placeholder: the first words of the name over "ENGLISH".
class SeriesCoverPicture : public CoverPicture
{
public:
    SeriesCoverPicture(const QJsonObject &record, QWidget *parent)
        : CoverPicture(coverUrlOf(record), 16, parent), m_lines(series::placeholderLines(record))
    {
        setObjectName(QStringLiteral("seriesCover"));
        // As a dynamic property the lines can be read by code that cannot name this class.
        setProperty("placeholder", m_lines);
    }

    QStringList placeholderLines() const { return m_lines; }

protected:
    // Works from the bottom up: "ENGLISH" stands on the lower edge of the inner box, and the lines
    // of the name are stacked above it, so one line or two end at the same height.
    void paintFallback(QPainter &p, const QRectF &box) override
    {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, theme::brandLight.color());
        gradient.setColorAt(1, QColor::fromRgba(0xFF5346D6));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(box, radius(), radius());
        const QRectF inner = box.adjusted(14, 14, -14, -14);
        QFont english = theme::sans(10, QFont::Bold);
        english.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        const qreal englishHeight = QFontMetricsF(english).height();
        p.setFont(english);
        p.setPen(theme::white.withOpacity(0.75));
        p.drawText(QRectF(inner.left(), inner.bottom() - englishHeight, inner.width(), englishHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ENGLISH"));
        const QFont serif = theme::serif(20, Qt::white, std::nullopt, std::nullopt, QFont::Bold).font;
        const QFontMetricsF metrics(serif);
        p.setFont(serif);
        p.setPen(Qt::white);
        // The name's first words may be one very long word: a line's worth decides the height.
        const qreal step = ClampedText::naturalLineHeight(
            textBeginning(m_lines.join(QLatin1Char(' ')), serif, kWidestLine), serif);
        // Starts high enough for all lines plus a gap of 4. Two lines with a step of 24 begin 52
        // above the top of "ENGLISH".
        qreal y = inner.bottom() - englishHeight - 4 - step * qreal(m_lines.size());
        for (const QString &line : m_lines) {
            p.drawText(QRectF(inner.left(), y, inner.width(), step),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       elideRight(line, serif, inner.width()));
            y += step;
        }
    }

private:
    QStringList m_lines;
};

// Two tilted coloured cards behind the cover.
class SeriesCover : public QWidget
{
public:
    SeriesCover(const QJsonObject &record, QSize size, QWidget *parent) : QWidget(parent)
    {
        // With the picture at (12, 12) this leaves 12 pixels on the left, above and below, and 24
        // on the right, the side to which the tilted cards are shifted.
        setFixedSize(size + QSize(36, 24));
        m_picture = new SeriesCoverPicture(record, this);
        m_picture->setGeometry(12, 12, size.width(), size.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF card = QRectF(m_picture->geometry());
        // The card with the greater tilt and shift is painted first, so the second one overlaps
        // it. Both lie behind the picture, because a child widget is painted after its parent.
        for (const auto &[angle, colour, shift] :
             {std::tuple{8.0, backCardA, 14.0}, std::tuple{4.0, backCardB, 7.0}}) {
            p.save();
            // Moving the origin to the card's centre makes rotate() turn the card about its own
            // middle rather than the widget's corner; save() and restore() keep one card's turn
            // from adding to the next.
            p.translate(card.center() + QPointF(shift, 0));
            p.rotate(angle);
            p.setBrush(QColor::fromRgba(colour));
            p.drawRoundedRect(QRectF(-card.width() / 2, -card.height() / 2, card.width(), card.height()), 16,
                              16);
            p.restore();
        }
    }

private:
    SeriesCoverPicture *m_picture;
};

// The value in the serif face and its label beside it, on one baseline.
QWidget *metaItem(const QString &value, const QString &label, bool wide, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *number = plainLabel(
        value, theme::serif(wide ? 30 : 24, Qt::white, std::nullopt, std::nullopt, QFont::Bold), box);
    number->setObjectName(QStringLiteral("metaValue"));
    auto *text =
        plainLabel(label, theme::look(theme::sans(13, QFont::DemiBold), theme::white.withOpacity(0.82)), box);
    text->setObjectName(QStringLiteral("metaLabel"));
    row->addWidget(number, 0, Qt::AlignBaseline);
    row->addWidget(text, 0, Qt::AlignBaseline);
    return box;
}

} // namespace

namespace series_detail {

// A level of the series: in the wide column its name over its count and unit with "›"; in the
// narrow strip a chip with the name over the bare count. The active one is filled.
class LevelButton : public QAbstractButton
{
public:
    LevelButton(const QJsonObject &level, bool chip, const QString &unit, QWidget *parent)
        : QAbstractButton(parent), m_chip(chip), m_name(json::str(level, QLatin1String("name")))
    {
        setObjectName(QStringLiteral("levelButton"));
        setCursor(Qt::PointingHandCursor);
        const QString count = QString::number(json::integer(level, QLatin1String("item_count")));
        m_count = chip ? count : count + QLatin1Char(' ') + unit;
        setAccessibleName(m_name);
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(stateAnimationMs);
        // The animation moves just this one number, from 0 for idle to 1 for active. paintEvent()
        // mixes its colours from it, so a state between the two can be drawn as well.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toReal();
            update();
        });
        if (chip)
            setSizePolicy(QSizePolicy::Fixed,
                          QSizePolicy::Fixed); // the strip scrolls; chips keep their width
        else
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QString name() const { return m_name; }
    QString countText() const { return m_count; }
    bool isActive() const { return m_active; }

    // Does nothing if the state is already right and at rest. During a fade the same state is
    // accepted again, so a call without animation can cut the fade short and jump to its end.
    void setActive(bool active, bool animated)
    {
        if (active == m_active && m_animation->state() != QAbstractAnimation::Running)
            return;
        m_active = active;
        setProperty("active", active);
        m_animation->stop();
        if (!animated) {
            m_progress = active ? 1 : 0;
            update();
            return;
        }
        // Starts from the present progress, not from the far end: a button deselected when its
        // fade has reached 0.4 goes from 0.4 back to 0 without a jump.
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(active ? 1.0 : 0.0);
        m_animation->start();
    }

    // A chip is as wide as the longer of its two texts. The extra 36 covers the 16 pixels that
    // paintEvent() leaves free on each side and a little more, so that a name of normal length is
    // not elided. A column button ignores its texts, as the layout sets its width.
    QSize sizeHint() const override
    {
        const QFont nameFont = theme::sans(14, QFont::Bold);
        const QFontMetricsF name(nameFont);
        const QFontMetricsF count(theme::sans(12));
        // The server's name is measured only as far as a line could show it.
        const int text =
            int(std::ceil(std::max(name.horizontalAdvance(textBeginning(m_name, nameFont, kWidestLine)),
                                   count.horizontalAdvance(m_count))));
        return m_chip ? QSize(text + 36, 54) : QSize(levelColumnWidth - 24, 64);
    }

protected:
    // Draws the background for the current progress and then the texts in matching colours. A chip
    // has a fill in both states, while a column button has one only when it is active, fading or
    // under the mouse.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal t = m_progress;
        const qreal radius = m_chip ? 14 : 16;
        if (m_chip) {
            p.setPen(Qt::NoPen);
            p.setBrush(mixColors(QColor::fromRgba(paleChip), theme::accent, t));
            p.drawRoundedRect(box, radius, radius);
        } else if (t > 0) {
            QLinearGradient gradient(box.topLeft(), box.bottomRight());
            QColor a = QColor::fromRgba(activeStart);
            QColor b = QColor::fromRgba(activeEnd);
            // The gradient fades in through its opacity, so at t = 0 nothing of it would be seen;
            // that case is left to the hover tint in the next branch.
            a.setAlphaF(float(t));
            b.setAlphaF(float(t));
            gradient.setColorAt(0, a);
            gradient.setColorAt(1, b);
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawRoundedRect(box, radius, radius);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::onSurface.withOpacity(0.05));
            p.drawRoundedRect(box, radius, radius);
        }
        const QColor strong = mixColors(m_chip ? QColor::fromRgba(grey) : theme::text.color(), Qt::white, t);
        const QColor soft = mixColors(QColor::fromRgba(grey), theme::white.withOpacity(0.85), t);
        // A column button keeps 34 pixels free on the right. The "›" is drawn in a box from 30 to
        // 10 pixels before the edge, so a long name ends 4 pixels ahead of it.
        const QRectF inner = box.adjusted(m_chip ? 16 : 18, 0, m_chip ? -16 : -34, 0);
        const QFont nameFont = theme::sans(14, QFont::Bold);
        const QFont countFont = theme::sans(12);
        const qreal nameHeight = QFontMetricsF(nameFont).height();
        const qreal countHeight = QFontMetricsF(countFont).height();
        // Centres name and count as one block with a gap of 2. In a button 64 high, line heights
        // of 18 and 16 make a block of 36 that starts at 14.
        const qreal top = box.center().y() - (nameHeight + countHeight + 2) / 2;
        p.setFont(nameFont);
        p.setPen(strong);
        p.drawText(QRectF(inner.left(), top, inner.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   elideRight(m_name, nameFont, inner.width()));
        p.setFont(countFont);
        p.setPen(soft);
        p.drawText(QRectF(inner.left(), top + nameHeight + 2, inner.width(), countHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, m_count);
        if (!m_chip) {
            p.setFont(theme::sans(20, QFont::DemiBold));
            p.setPen(strong);
            p.drawText(QRectF(box.right() - 30, box.top(), 20, box.height()), Qt::AlignCenter,
                       QStringLiteral("›"));
        }
    }

    // paintEvent() reads underMouse(), so entering and leaving both have to ask for a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    bool m_chip;
    QString m_name;
    QString m_count;
    bool m_active = false;
    qreal m_progress = 0;
    QVariantAnimation *m_animation;
};

// A lesson (or book) of the level: its number, its title over "点击进入播放", and a play button.
// The whole card is the button.
class LessonCard : public QAbstractButton
{
public:
    // Only the two finished texts are kept, not the item. The position supplies the number and
    // also the title when the item has none, so it has to be the item's index in the level.
    LessonCard(int position, const QJsonObject &item, QWidget *parent)
        : QAbstractButton(parent), m_number(series::lessonNumber(position)),
          m_title(series::lessonTitle(item, position))
    {
        setObjectName(QStringLiteral("lessonCard"));
        setProperty("number", m_number);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_title);
        // Makes Qt repaint the card when the mouse enters or leaves; the border colour depends on
        // that.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(lessonCardHeight);
    }

    QString number() const { return m_number; }
    QString title() const { return m_title; }

    QSize sizeHint() const override { return {lessonCardWidth, lessonCardHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(underMouse() ? theme::accent.withOpacity(0.4) : QColor::fromRgba(cardBorder), 1));
        p.setBrush(QColor(theme::white));
        p.drawRoundedRect(box, 18, 18);

        // Centred in the height: in a card of 84 the tile of 52 starts at 16.
        const QRectF tile(14, (height() - 52) / 2.0, 52, 52);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(paleViolet));
        p.drawRoundedRect(tile, 14, 14);
        p.setFont(theme::serif(20, std::nullopt, std::nullopt, std::nullopt, QFont::Bold).font);
        p.setPen(theme::accent.color());
        p.drawText(tile, Qt::AlignCenter, m_number);

        const QRectF play(width() - 14 - 36, (height() - 36) / 2.0, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::accent.color());
        p.drawEllipse(play);
        paintIcon(&p, play.adjusted(8, 8, -8, -8), QStringLiteral("play_arrow"), Qt::white,
                  IconStyle::Rounded);

        // The title gets what the tile and the play button leave. In a card 280 wide the text
        // starts at 80 and the button at 230, which with a gap of 12 leaves 138 pixels.
        const qreal left = tile.right() + 14;
        const qreal textWidth = play.left() - 12 - left;
        const QFont titleFont = theme::serif(16).font;
        const QFont hintFont = theme::sans(12);
        // Laid out as it is drawn: the server's title cut to the line, not all of it.
        const QString title = elideRight(m_title, titleFont, textWidth);
        const qreal titleHeight = ClampedText::naturalLineHeight(title, titleFont);
        const qreal hintHeight = QFontMetricsF(hintFont).height();
        // Centres the title and the hint as one block with 4 pixels between them.
        const qreal top = (height() - titleHeight - hintHeight - 4) / 2;
        p.setFont(titleFont);
        p.setPen(theme::text.color());
        p.drawText(QRectF(left, top, textWidth, titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        p.setFont(hintFont);
        p.setPen(QColor::fromRgba(grey));
        p.drawText(QRectF(left, top + titleHeight + 4, textWidth, hintHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("点击进入播放"));
    }

private:
    QString m_number;
    QString m_title;
};

// Under the lessons: loading, more to come, or everything loaded. It only reports.
class LoadMoreBar : public QWidget
{
public:
    explicit LoadMoreBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loadMoreBar"));
        setFixedHeight(52);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(10);
        row->addStretch(1);
        m_spinner = new Spinner(18, this);
        row->addWidget(m_spinner);
        m_mark = new QLabel(this);
        m_mark->setObjectName(QStringLiteral("loadMoreMark"));
        m_mark->setAlignment(Qt::AlignCenter);
        // A side of 22 and the radius of 11 in the style sheets of present() make a circle; they
        // have to change together.
        m_mark->setFixedSize(22, 22);
        m_mark->setFont(theme::sans(12, QFont::Bold));
        row->addWidget(m_mark);
        m_text = plainLabel({}, theme::look(theme::sans(13), QColor::fromRgba(grey)), this);
        m_text->setObjectName(QStringLiteral("loadMoreText"));
        row->addWidget(m_text);
        row->addStretch(1);
    }

    // Loading takes precedence for the text and the mark, while the outline follows `hasMore`
    // alone. A further page on its way therefore shows the spinner inside the outline, and a
    // finished list shows the tick without one.
    void present(bool loading, bool hasMore, const QString &allLoaded)
    {
        m_outlined = hasMore;
        m_spinner->setVisible(loading);
        m_mark->setVisible(!loading);
        if (loading) {
            m_text->setText(QStringLiteral("正在加载…"));
        } else if (hasMore) {
            m_mark->setText(QStringLiteral("↓"));
            m_mark->setStyleSheet(
                QStringLiteral("QLabel { color: white; background: %1; border-radius: 11px; }")
                    .arg(theme::accent.css()));
            m_text->setText(QStringLiteral("上拉加载更多"));
        } else {
            m_mark->setText(QStringLiteral("✓"));
            m_mark->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; }")
                                      .arg(theme::Argb{grey}.css(), theme::Argb{paleChip}.css()));
            m_text->setText(allLoaded);
        }
        // The labels repaint themselves, but the outline is painted by the bar, so it has to be
        // asked for.
        update();
    }

    QString text() const { return m_text->text(); }
    bool isOutlined() const { return m_outlined; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_outlined)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(cardBorder), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    Spinner *m_spinner;
    QLabel *m_mark;
    QLabel *m_text;
    bool m_outlined = false;
};

} // namespace series_detail

using namespace series_detail;

// m_state is made from m_args, not from the argument, which has been moved from by then; this
// needs m_args to be declared before m_state in the class. As a child of the page, the state goes
// when the page goes.
SeriesPage::SeriesPage(Args args, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)),
      m_state(new SeriesState(m_args.seriesId, m_args.initialLevelId, this))
{
    setObjectName(QStringLiteral("SeriesPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    if (m_args.onLevelChanged)
        m_state->setOnLevelChanged(m_args.onLevelChanged);
    // Connected before the load starts, so that its first signal is not missed.
    connect(m_state, &SeriesState::loadChanged, this, &SeriesPage::rebuild);
    connect(m_state, &SeriesState::levelSelected, this, &SeriesPage::onLevelSelected);
    connect(m_state, &SeriesState::itemsAppended, this, &SeriesPage::onItemsAppended);
    connect(m_state, &SeriesState::itemsStateChanged, this, &SeriesPage::renderPanelHeader);
    connect(m_state, &SeriesState::shelfChanged, this, &SeriesPage::renderShelfButton);

    // The page has not been laid out yet and its own width says little, so the parent's window is
    // asked when there is one. showEvent() corrects the choice if it turns out wrong.
    m_wide = (parent ? parent->window()->width() : width()) > wideBreakpoint;
    // The state begins as loading, so this puts up the spinner.
    rebuild();
    runDetached(m_state->loadSeries(), "series load");
}

SeriesPage::~SeriesPage() = default;

// In the wide layout only the lessons scroll, inside their panel; in the narrow one the whole page
// does. The result is null while the spinner or the error is shown, since rebuild() clears both
// pointers and makes no new ones.
QScrollArea *SeriesPage::listScroll() const
{
    return m_wide ? m_panelScroll : m_pageScroll;
}

// The layout goes by the window's width, not the page's. Crossing the breakpoint means a new body;
// any other change of size may still bring the end of the list nearer, for example when a taller
// window shows more rows.
void SeriesPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = window()->width() > wideBreakpoint;
    if (wide != m_wide) {
        m_wide = wide;
        rebuild();
    } else {
        scheduleNearEndCheck();
    }
}

// By now the page is in the window it is shown in, whose width may differ from the one the
// constructor went by.
void SeriesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const bool wide = window()->width() > wideBreakpoint;
    if (wide != m_wide) {
        m_wide = wide;
        rebuild();
    }
}

// Drops the old body and makes one for the current state: the spinner, the error, or hero and
// catalogue. Nothing is fetched, as the cards are made again from the items the state holds. The
// scroll positions are not carried over.
void SeriesPage::rebuild()
{
    // The call may come from inside a click on the old body, such as its retry button, so the body
    // is deleted only once control is back in the event loop. Hiding it takes it off the screen
    // until then.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    // Signals can arrive while the spinner or the error is up. The render functions test these
    // pointers and do nothing when they are null, so each one that points into the old body has to
    // be reset here.
    m_pageScroll = m_panelScroll = m_levelScroll = nullptr;
    m_levelButtons.clear();
    m_levelName = nullptr;
    m_shownCount = m_badge = nullptr;
    m_shelfButton = nullptr;
    m_itemsSpinner = m_lessonHost = nullptr;
    m_lessonFlow = nullptr;
    m_lessonColumn = nullptr;
    // Only the pointers are dropped, because the cards go with the old body. If they stayed, the
    // next onItemsAppended(0) would delete cards that no longer belong to the page.
    m_lessonCards.clear();
    m_loadMore = nullptr;

    if (m_state->isLoading()) {
        m_body = centredSpinner(this);
        layout()->addWidget(m_body);
        m_body->show();
        return;
    }

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("seriesBody"));
    auto *column = new QVBoxLayout(m_body);
    column->setSpacing(24);
    // In the wide layout the catalogue takes the remaining height and scrolls inside itself. In
    // the narrow one hero and catalogue lie in one long column, and that column scrolls.
    if (m_wide) {
        column->setContentsMargins(40, 26, 40, 32);
        column->addWidget(buildTopBar());
        if (m_state->error()) {
            column->addWidget(buildError(), 1);
        } else {
            column->addWidget(buildHero());
            column->addWidget(buildCatalog(), 1);
        }
    } else {
        column->setContentsMargins(0, 0, 0, 0);
        if (m_state->error()) {
            column->addWidget(buildError(), 1);
        } else {
            auto *content = new QWidget;
            auto *contentColumn = new QVBoxLayout(content);
            contentColumn->setContentsMargins(16, 16, 16, 32);
            contentColumn->setSpacing(18);
            contentColumn->addWidget(buildHero());
            contentColumn->addWidget(buildCatalog());
            contentColumn->addStretch(1);
            m_pageScroll = bareScroll(content, Qt::Vertical, m_body);
            m_pageScroll->setObjectName(QStringLiteral("pageScroll"));
            column->addWidget(m_pageScroll, 1);
        }
    }
    layout()->addWidget(m_body);
    m_body->show(); // now, so the first check of the list's end sees it on screen

    // Scrolling is checked at once, a new range only after the pending layout. The connections end
    // with the old scroll bars, so a rebuild does not double them.
    if (QScrollArea *area = listScroll()) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &SeriesPage::checkNearEnd);
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                &SeriesPage::scheduleNearEndCheck);
    }
    // The new widgets are still blank and are filled from the state here; passing 0 makes the
    // cards for all items held.
    if (!m_state->error() && m_state->isLoaded()) {
        renderLevels();
        renderShelfButton();
        onItemsAppended(0);
    }
}

QWidget *SeriesPage::buildTopBar()
{
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("topBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *crumb =
        plainLabel(QStringLiteral("书架"), theme::look(theme::sans(14), QColor::fromRgba(grey)), bar);
    row->addWidget(crumb);
    row->addWidget(
        plainLabel(QStringLiteral("  /  "), theme::look(theme::sans(14), QColor::fromRgba(grey)), bar));
    // Takes the free width and cuts the server's name to it.
    auto *name = new ElidedLabel(json::str(m_state->record(), QLatin1String("name")),
                                 theme::look(theme::sans(14, QFont::Bold)), bar);
    name->setObjectName(QStringLiteral("crumbName"));
    row->addWidget(name, 1);
    PillButton::Look outline;
    outline.text = theme::accent;
    outline.border = theme::outlineVariant;
    outline.font = theme::sans(13, QFont::DemiBold);
    auto *back = new PillButton(QStringLiteral("← 返回书架"), outline, 38, bar);
    back->setObjectName(QStringLiteral("backToShelf"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_args.onBack)
            m_args.onBack();
    });
    row->addWidget(back);
    return bar;
}

QWidget *SeriesPage::buildError()
{
    auto *view = new QWidget(m_body);
    view->setObjectName(QStringLiteral("errorView"));
    auto *column = new QVBoxLayout(view);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(
        new IconView(QStringLiteral("wifi_off"), 48, QColor::fromRgba(grey), IconStyle::Outlined, view), 0,
        Qt::AlignHCenter);
    // The server's own message, when it sent one.
    const theme::TextStyle messageStyle = theme::look(theme::sans(14), QColor::fromRgba(grey));
    auto *message = plainLabel(
        textBeginning(m_state->error().value_or(QString()), messageStyle.font, kWidestLine, errorLines),
        messageStyle, view);
    message->setObjectName(QStringLiteral("errorMessage"));
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    QPushButton *retry = makeButton(ButtonKind::Outlined, QStringLiteral("重新加载"), view);
    retry->setObjectName(QStringLiteral("retry"));
    // The load's signals lead to rebuild(), which replaces the view this button belongs to.
    connect(retry, &QPushButton::clicked, this,
            [this] { runDetached(m_state->loadSeries(), "series load"); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// Builds the cover and, beside it, the names, the counts and the shelf button. The panel has no
// parent until the caller's layout adopts it. Sizes depend on m_wide, which is settled before
// rebuild() calls this.
QWidget *SeriesPage::buildHero()
{
    const QJsonObject &record = m_state->record();
    const series::Words words = m_state->words();
    auto *hero = new GradientPanel(QColor::fromRgba(heroStart), QColor::fromRgba(heroEnd), 28);
    hero->setObjectName(QStringLiteral("hero"));
    auto *row = new QHBoxLayout(hero);
    row->setContentsMargins(m_wide ? 32 : 20, 24, m_wide ? 32 : 20, 24);
    row->setSpacing(m_wide ? 30 : 18);
    row->addWidget(new SeriesCover(record, m_wide ? QSize(150, 200) : QSize(96, 128), hero), 0,
                   Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    auto *pill = new QWidget(hero);
    pill->setObjectName(QStringLiteral("seriesPill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the translucent fill from being applied a second time to the
    // mark and the label inside.
    pill->setStyleSheet(
        QStringLiteral("#seriesPill { background: %1; border-radius: 13px; }").arg(theme::white.css(0.18)));
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(10, 4, 12, 4);
    pillRow->setSpacing(8);
    pillRow->addWidget(new StackMark(10, pill));
    QFont pillFont = theme::sans(11, QFont::Bold);
    pillFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    pillRow->addWidget(plainLabel(QStringLiteral("系列 · SERIES"), theme::look(pillFont, Qt::white), pill));
    column->addWidget(pill, 0, Qt::AlignLeft);

    const theme::TextStyle nameStyle =
        theme::look(theme::sans(m_wide ? 34 : 26, QFont::ExtraBold), Qt::white);
    auto *name = plainLabel(
        textBeginning(json::str(record, QLatin1String("name")), nameStyle.font, kWidestLine, heroNameLines),
        nameStyle, hero);
    name->setObjectName(QStringLiteral("seriesName"));
    name->setWordWrap(true);
    column->addWidget(name);
    const QString original = json::str(record, QLatin1String("original_name"));
    // A series without an original title gets no label at all, so the column has no gap there.
    if (!original.isEmpty()) {
        const theme::TextStyle originalStyle = theme::serif(m_wide ? 20 : 16, theme::white.withOpacity(0.85),
                                                            std::nullopt, QFont::StyleItalic, QFont::Normal);
        auto *line = plainLabel(textBeginning(original, originalStyle.font, kWidestLine, originalNameLines),
                                originalStyle, hero);
        line->setObjectName(QStringLiteral("originalName"));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    auto *metas = new QHBoxLayout;
    metas->setSpacing(28);
    metas->addWidget(metaItem(QString::number(m_state->levels().size()), words.levelWord, m_wide, hero));
    metas->addWidget(metaItem(QString::number(json::integer(record, QLatin1String("total_items"))),
                              words.itemWord, m_wide, hero));
    metas->addStretch(1);
    column->addLayout(metas);

    PillButton::Look shelfLook;
    shelfLook.text = Qt::white;
    shelfLook.border = Qt::white;
    shelfLook.hoverFill = theme::white.withOpacity(0.14);
    shelfLook.font = theme::sans(14, QFont::Bold);
    shelfLook.horizontalPadding = 18;
    // Made without text or icon: renderShelfButton() sets them once rebuild() has the whole body
    // in place, and again whenever the shelf state changes.
    m_shelfButton = new PillButton(QString(), shelfLook, 40, hero);
    m_shelfButton->setObjectName(QStringLiteral("shelfButton"));
    connect(m_shelfButton, &QPushButton::clicked, this,
            [this] { runDetached(m_state->toggleShelf(), "series shelf"); });
    column->addWidget(m_shelfButton, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    return hero;
}

// Puts the level buttons next to the lesson panel or, in the narrow layout, as a strip of chips
// above it. Both variants leave the scroll area in m_levelScroll, so revealActiveLevel() needs to
// know only the direction.
QWidget *SeriesPage::buildCatalog()
{
    const series::Words words = m_state->words();
    auto *box = new WhiteBox(nullptr);
    box->setObjectName(QStringLiteral("catalogBox"));
    box->setMinimumHeight(catalogMinHeight);
    const int active = m_state->levelIndex();
    // Fills either layout. The buttons are appended in the order of the levels, so an index in
    // m_levelButtons is also the index of the level; renderLevels() and revealActiveLevel() rely
    // on that.
    const auto addButtons = [&](QWidget *host, QBoxLayout *layout, bool chip) {
        for (int i = 0; i < m_state->levels().size(); ++i) {
            auto *button = new LevelButton(m_state->levels().at(i).toObject(), chip, words.itemUnit, host);
            // Set without animation, so a rebuild, for instance after a change of layout, shows
            // the active level filled at once instead of fading it in again.
            button->setActive(i == active && !m_state->levels().isEmpty(), false);
            // The index is copied into the handler. It stays right because a newly loaded series
            // also gets new buttons.
            connect(button, &QAbstractButton::clicked, this,
                    [this, i] { runDetached(m_state->selectLevel(i), "series level"); });
            layout->addWidget(button);
            m_levelButtons.append(button);
        }
    };
    if (m_wide) {
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(20, 22, 22, 20);
        row->setSpacing(20);
        auto *levelColumn = new QWidget(box);
        levelColumn->setFixedWidth(levelColumnWidth);
        auto *levelLayout = new QVBoxLayout(levelColumn);
        levelLayout->setContentsMargins(0, 0, 0, 0);
        levelLayout->setSpacing(4);
        auto *title =
            plainLabel(words.columnTitle, theme::look(theme::sans(17, QFont::ExtraBold)), levelColumn);
        title->setObjectName(QStringLiteral("columnTitle"));
        levelLayout->addWidget(title);
        auto *hint =
            plainLabel(words.columnHint, theme::look(theme::sans(12), QColor::fromRgba(grey)), levelColumn);
        hint->setObjectName(QStringLiteral("columnHint"));
        levelLayout->addWidget(hint);
        levelLayout->addSpacing(10);
        auto *buttons = new QWidget;
        auto *buttonColumn = new QVBoxLayout(buttons);
        buttonColumn->setContentsMargins(0, 0, 8, 0);
        buttonColumn->setSpacing(6);
        addButtons(buttons, buttonColumn, false);
        // Takes the spare height, so that a few buttons stay together at the top.
        buttonColumn->addStretch(1);
        m_levelScroll = bareScroll(buttons, Qt::Vertical, levelColumn);
        m_levelScroll->setObjectName(QStringLiteral("levelScroll"));
        levelLayout->addWidget(m_levelScroll, 1);
        row->addWidget(levelColumn);

        auto *divider = new QWidget(box);
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::Argb{cardBorder}.css()));
        row->addWidget(divider);
        row->addWidget(buildLessonPanel(), 1);
    } else {
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(14, 16, 14, 16);
        column->setSpacing(14);
        auto *chips = new QWidget;
        auto *chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(8);
        addButtons(chips, chipRow, true);
        chipRow->addStretch(1);
        m_levelScroll = bareScroll(chips, Qt::Horizontal, box);
        m_levelScroll->setObjectName(QStringLiteral("levelStrip"));
        // 2 pixels more than the 54 of a chip, so the strip has no reason to scroll up and down.
        m_levelScroll->setFixedHeight(56);
        column->addWidget(m_levelScroll);
        column->addWidget(buildLessonPanel());
    }
    return box;
}

// Makes the header, the spinner and the list with its load-more bar, all still empty;
// renderPanelHeader() and onItemsAppended() fill them. In the wide layout it also creates
// m_panelScroll, which listScroll() then returns.
QWidget *SeriesPage::buildLessonPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("lessonPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_levelName = new ElidedLabel({}, theme::look(theme::sans(19, QFont::ExtraBold)), panel);
    m_levelName->setObjectName(QStringLiteral("levelName"));
    titles->addWidget(m_levelName);
    m_shownCount = plainLabel({}, theme::look(theme::sans(12), QColor::fromRgba(grey)), panel);
    m_shownCount->setObjectName(QStringLiteral("shownCount"));
    titles->addWidget(m_shownCount);
    header->addLayout(titles, 1);
    m_badge = plainLabel({}, theme::look(theme::sans(12, QFont::Bold), theme::accent), panel);
    m_badge->setObjectName(QStringLiteral("levelBadge"));
    m_badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 13px; padding: 4px 12px; }")
            .arg(theme::Argb{paleViolet}.css()));
    header->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(header);

    // The spinner and the list share the same place in the panel, and renderPanelHeader() shows
    // one of them at a time.
    m_itemsSpinner = centredSpinner(panel);
    m_itemsSpinner->setObjectName(QStringLiteral("itemsSpinner"));
    // Keeps the panel from collapsing in the narrow layout, where it gets no stretch while the
    // list is hidden.
    m_itemsSpinner->setMinimumHeight(160);
    column->addWidget(m_itemsSpinner, m_wide ? 1 : 0);

    m_lessonHost = new QWidget;
    m_lessonHost->setObjectName(QStringLiteral("lessonList"));
    auto *hostColumn = new QVBoxLayout(m_lessonHost);
    hostColumn->setContentsMargins(0, 0, m_wide ? 10 : 0, 0);
    hostColumn->setSpacing(14);
    // The flow gets a widget of its own, since the host's column also holds the load-more bar.
    // onItemsAppended() finds that widget again as the layout's parent.
    if (m_wide) {
        auto *flowHost = new QWidget(m_lessonHost);
        m_lessonFlow = new FlowLayout(flowHost, 14, 14);
        m_lessonFlow->setContentsMargins(0, 0, 0, 0);
        hostColumn->addWidget(flowHost);
    } else {
        m_lessonColumn = new QVBoxLayout;
        m_lessonColumn->setSpacing(10);
        hostColumn->addLayout(m_lessonColumn);
    }
    // Placed in the host after the cards, so it scrolls with them and is seen on reaching the end.
    m_loadMore = new LoadMoreBar(m_lessonHost);
    hostColumn->addWidget(m_loadMore);
    hostColumn->addStretch(1);
    if (m_wide) {
        m_panelScroll = bareScroll(m_lessonHost, Qt::Vertical, panel);
        m_panelScroll->setObjectName(QStringLiteral("lessonScroll"));
        column->addWidget(m_panelScroll, 1);
    } else {
        column->addWidget(m_lessonHost);
    }
    return panel;
}

// The whole row is told, but a button at rest whose state does not change returns early, so it is
// the old and the new choice that fade.
void SeriesPage::renderLevels()
{
    for (int i = 0; i < m_levelButtons.size(); ++i)
        m_levelButtons.at(i)->setActive(i == m_state->levelIndex(), true);
}

void SeriesPage::renderPanelHeader()
{
    // Stands for the whole panel: buildLessonPanel() makes all the widgets used below together, so
    // if this one is there, so are the others.
    if (!m_levelName)
        return;
    const series::Words words = m_state->words();
    const QJsonObject level = m_state->activeLevel();
    m_levelName->setFullText(json::str(level, QLatin1String("name")));
    // All three values are put in by a single arg() call, so no value is searched for place
    // markers. With 20 of 35 lessons loaded the line reads "已显示 20 / 35 课".
    m_shownCount->setText(QStringLiteral("已显示 %1 / %2 %3")
                              .arg(QString::number(m_state->items().size()),
                                   QString::number(m_state->total()), words.itemUnit));
    m_badge->setText(QString::number(json::integer(level, QLatin1String("item_count"))) + QLatin1Char(' ') +
                     words.badgeUnit);
    // The large spinner is for an empty list only. When a further page loads, the cards stay and
    // the load-more bar shows the progress.
    const bool waiting = m_state->isLoadingItems() && m_state->items().isEmpty();
    m_itemsSpinner->setVisible(waiting);
    (m_wide ? static_cast<QWidget *>(m_panelScroll) : m_lessonHost)->setVisible(!waiting);
    m_loadMore->present(m_state->isLoadingItems(), m_state->hasMore(), words.allLoaded);
}

void SeriesPage::renderShelfButton()
{
    if (!m_shelfButton)
        return;
    const bool in = m_state->inShelf();
    m_shelfButton->setLabel(in ? QStringLiteral("已加入书架") : QStringLiteral("加入书架"));
    m_shelfButton->setIconName(in ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"), 18);
    // Disabled while a request runs, so a second click cannot start; shelfChanged arrives again at
    // the end and enables it.
    m_shelfButton->setEnabled(!m_state->isShelfBusy());
    m_shelfButton->setProperty("inShelf", in);
}

// Follows a level choice that the state has already made: its list is empty by now. The view goes
// back to the top first, as the old offset means nothing for another level's list.
void SeriesPage::onLevelSelected()
{
    renderLevels();
    if (QScrollArea *area = listScroll())
        area->verticalScrollBar()->setValue(0);
    onItemsAppended(0);
    // Put off to the event loop, because right after a rebuild the buttons have no position yet
    // from which to work out a scroll target.
    QTimer::singleShot(0, this, &SeriesPage::revealActiveLevel);
}

// Keeps one card per item, at the same index. `first` only tells a new list (0) from an addition;
// the cards to make follow from the two sizes: with 20 cards and 40 items, positions 20 to 39 are
// built.
void SeriesPage::onItemsAppended(int first)
{
    if (!m_lessonHost)
        return;
    // A new list may have the same length as the old one, so its cards cannot be told apart by
    // number and are all made again. Deleting a card also takes it out of its layout.
    if (first == 0) {
        for (LessonCard *card : std::as_const(m_lessonCards))
            delete card;
        m_lessonCards.clear();
    }
    const QList<QJsonObject> &items = m_state->items();
    QWidget *host = m_wide ? m_lessonFlow->parentWidget() : m_lessonHost;
    for (int position = int(m_lessonCards.size()); position < items.size(); ++position) {
        auto *card = new LessonCard(position, items.at(position), host);
        const qint64 id = json::integer(items.at(position), QLatin1String("id"));
        // The handler keeps only the id, as the state's list may be replaced while the card is
        // still there.
        connect(card, &QAbstractButton::clicked, this, [this, id] {
            if (m_args.openItem)
                m_args.openItem(id);
        });
        if (m_wide) {
            card->setFixedWidth(lessonCardWidth);
            m_lessonFlow->addWidget(card);
        } else {
            m_lessonColumn->addWidget(card);
        }
        m_lessonCards.append(card);
    }
    renderPanelHeader();
    // A page may be too short to fill the view, in which case nobody could scroll. This check then
    // asks for the next one.
    scheduleNearEndCheck();
}

void SeriesPage::scheduleNearEndCheck()
{
    // After the pending layout pass, so the list's new height counts.
    if (m_nearEndQueued)
        return;
    // Many changes in one turn of the event loop, such as a resize with its range changes, lead to
    // a single check.
    m_nearEndQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the check, so that changes the check sets off can queue another one.
        m_nearEndQueued = false;
        checkNearEnd();
    });
}

void SeriesPage::checkNearEnd()
{
    QScrollArea *area = listScroll();
    // A list that is hidden or missing has no distance to report, and the state then loads
    // nothing. In the wide layout this is also the case while the items spinner stands in for the
    // list.
    if (!area || !area->isVisible() || !area->widget()) {
        m_state->checkNearEnd(std::nullopt);
        return;
    }
    // The distance left is worked out from the content's own height, which is right even before
    // the scroll area has caught up with a page that just arrived.
    QWidget *content = area->widget();
    const int viewportWidth = area->viewport()->width();
    // Where the height depends on the width, as with cards flowing in rows, the layout is asked
    // for the height at the viewport's width; the plain size hint does not know that width.
    QLayout *layout = content->layout();
    const int contentHeight = layout && layout->hasHeightForWidth()
                                  ? layout->totalHeightForWidth(viewportWidth)
                                  : content->sizeHint().height();
    // With content 1000 high in a view of 600 the extent is 400; scrolled to 150, 250 are left,
    // near enough for the next page. Content shorter than the view counts as 0, which also asks
    // for more.
    const int extent = std::max(0, contentHeight - area->viewport()->height());
    m_state->checkNearEnd(extent - area->verticalScrollBar()->value());
}

// Scrolls the column or strip so that the active level's button comes to the middle, as far as the
// range allows. It runs from a timer, so a rebuild may have come in between, and the pointers and
// the index are checked again.
void SeriesPage::revealActiveLevel()
{
    if (!m_levelScroll)
        return;
    const int index = m_state->levelIndex();
    if (index < 0 || index >= m_levelButtons.size())
        return;
    LevelButton *button = m_levelButtons.at(index);
    if (!button->isVisible())
        return;
    const bool horizontal = !m_wide;
    QScrollBar *bar = horizontal ? m_levelScroll->horizontalScrollBar() : m_levelScroll->verticalScrollBar();
    // Measured within the scrolled content, so the result does not depend on how far the strip is
    // scrolled at the moment.
    const QPoint centre = button->mapTo(m_levelScroll->widget(), button->rect().center());
    const int viewport =
        horizontal ? m_levelScroll->viewport()->width() : m_levelScroll->viewport()->height();
    // A centre at 500 in a viewport of 300 gives 350. The first and last buttons would ask for a
    // place outside the range, so the bar's limits cut it off.
    const int target =
        std::clamp((horizontal ? centre.x() : centre.y()) - viewport / 2, bar->minimum(), bar->maximum());
    if (target == bar->value())
        return;
    if (m_reveal)
        m_reveal->stop(); // the newer choice takes over
    // Belongs to the bar, so a rebuild in mid-motion removes both. Without a start value it begins
    // at the bar's present position, which also makes taking over from a stopped animation smooth.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    m_reveal = animation;
    animation->setDuration(revealMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    // The animation deletes itself when it ends or is stopped, so it must not be used after that.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
