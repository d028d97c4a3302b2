/*
 * Holds the poetry section's text styles and the small painted widgets its screens are put
 * together from: one-line texts, cards, pills, glyph tiles, poem rows, heads and message states.
 * Pills share one function for their size and one for their shape, so a widget's hint and its
 * painting agree. Texts that may be very long are first cut to about what a line can show, which
 * bounds the cost of measuring and layout. Tappable widgets take a callback, and an empty one
 * makes a card inert or leaves the retry button out.
 */
#include "pages/poetry/poetry_theme.h"

#include "pages/poetry/poetry_text_logic.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/text_beginning.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// How much a tappable card darkens under the pointer.
constexpr double kHoverShade = 0.035;

// Scales the three colour channels towards black and keeps the alpha: white with 0.035 becomes
// 0.965 in each channel.
QColor shaded(const QColor &fill, double amount)
{
    QColor c = fill;
    c.setRedF(float(c.redF() * (1 - amount)));
    c.setGreenF(float(c.greenF() * (1 - amount)));
    c.setBlueF(float(c.blueF() * (1 - amount)));
    return c;
}

QTextCharFormat formatOf(const theme::TextStyle &style)
{
    QTextCharFormat format;
    // FontPropertiesAll writes every property of the font into the format, so a run does not
    // inherit leftovers from the layout's base font.
    format.setFont(style.font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(style.color);
    return format;
}

// A full pill: the label's box plus padding, with round ends.
QSize pillSize(const QFont &font, const QString &label, int padX, int padY)
{
    const QFontMetricsF metrics(font);
    // Rounded up before the padding is added, so the label does not lose a fraction of a pixel: a
    // text of 52.3 by 17.2 with padding 14 and 7 gives 53 + 28 = 81 by 18 + 14 = 32.
    return QSize(int(std::ceil(metrics.horizontalAdvance(label))) + 2 * padX,
                 int(std::ceil(metrics.height())) + 2 * padY);
}

void paintPill(QPainter &p, const QRectF &box, const QColor &fill, const std::optional<QColor> &border)
{
    p.setRenderHint(QPainter::Antialiasing);
    // With a border the box shrinks by half the pen's width, so the line is not clipped at the
    // widget's edge. The radius is taken from the reduced height, which keeps the ends exactly
    // round.
    const QRectF r = border ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box;
    const qreal radius = r.height() / 2;
    p.setPen(border ? QPen(*border, 1) : Qt::NoPen);
    p.setBrush(fill.alpha() ? QBrush(fill) : Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
}

} // namespace

theme::TextStyle poetrySerif(qreal size, const PoetrySerifOptions &options)
{
    theme::TextStyle style;
    style.font = theme::font(theme::Face::SerifSC, size, options.weight);
    // Without a given spacing the font keeps its own; setting 0 here would be an explicit choice
    // by the caller.
    if (options.letterSpacing)
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, *options.letterSpacing);
    style.color = options.color.value_or(poetry_colors::title.color());
    style.height = options.height;
    return style;
}

theme::TextStyle poetrySans(qreal size, const QColor &color, QFont::Weight weight)
{
    theme::TextStyle style;
    style.font = theme::sans(size, weight);
    style.color = color;
    return style;
}

// ---- OneLineText ----

OneLineText::OneLineText(QList<Run> runs, QWidget *parent) : QWidget(parent), m_runs(std::move(runs))
{
    // One line shows a line's worth of each run, and of emoji sequences, which are looked for in
    // the fonts again at every layout, only a few.
    for (Run &run : m_runs)
        run.text = shownBeginning(run.text, run.style.font);
    // The height is fixed by the fonts, while the width may shrink as far as minimumSizeHint()
    // allows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Reads the runs after they were shortened above, so it names what the widget can show and not
    // the full input.
    setAccessibleName(text());
}

OneLineText::OneLineText(const QString &text, const theme::TextStyle &style, QWidget *parent)
    : OneLineText(QList<Run>{{text, style}}, parent)
{}

QString OneLineText::text() const
{
    QString all;
    for (const Run &run : m_runs)
        all += run.text;
    return all;
}

void OneLineText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

// Adds up the runs' widths, each in its own font, and takes the tallest font's height. Without
// runs the widget's own font gives the height, so an empty text still keeps its line.
QSize OneLineText::sizeHint() const
{
    qreal width = 0;
    qreal height = 0;
    for (const Run &run : m_runs) {
        const QFontMetricsF metrics(run.style.font);
        width += metrics.horizontalAdvance(textBeginning(run.text, run.style.font, kWidestLine));
        height = std::max(height, metrics.height());
    }
    if (m_runs.isEmpty())
        height = QFontMetricsF(font()).height();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize OneLineText::minimumSizeHint() const
{
    // Width 0 lets a layout squeeze the text; paintEvent() then cuts it with an ellipsis.
    return QSize(0, sizeHint().height());
}

void OneLineText::paintEvent(QPaintEvent *)
{
    // Painting joins the runs, shortens the text to what could fit and lays it out on one
    // unwrapped line with a format for each run. Only when that line is too wide is it cut and
    // laid out a second time with the ellipsis.
    QString full = text();
    // A very long text is laid out only as far as the width could ever show it.
    qsizetype kept = 0;
    // The runs differ in font, and the one that fits most characters decides, so nothing visible
    // is dropped before the exact measuring below.
    for (const Run &run : m_runs)
        kept = std::max(kept, textBeginningLength(full, run.style.font, width()));
    // The cut below puts the ellipsis in the style of the run it ends.
    full.truncate(kept);
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const Run &run : m_runs) {
        // The shortened text may end inside a run: runs of 10 and 8 characters with 13 kept get
        // the lengths 10 and 3.
        const int length = int(std::min(run.text.size(), full.size() - start));
        if (length <= 0)
            break;
        formats.append({start, length, formatOf(run.style)});
        start += length;
    }

    // Shared by the full and the cut text. The huge line width keeps the widget's width out of the
    // layout, so naturalTextWidth() gives the real extent. The returned line is a handle into the
    // layout, which must therefore outlive it.
    const auto layOut = [](QTextLayout &layout, const QList<QTextLayout::FormatRange> &ranges) {
        layout.setFormats(ranges);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        return line;
    };

    const QFont base = m_runs.isEmpty() ? font() : m_runs.constFirst().style.font;
    QTextLayout layout(full, base);
    QTextLine line = layOut(layout, formats);
    if (!line.isValid())
        return;

    // Half a pixel of tolerance keeps rounding from cutting a text that fits. The flag is
    // refreshed by painting, so after a resize it holds the former result until the next paint.
    m_elided = line.naturalTextWidth() > width() + 0.5;
    // Declared outside the branch because `line` and `shown` refer to it after the branch ends.
    QTextLayout cut;
    QTextLayout *shown = &layout;
    if (m_elided) {
        // Cut at a character that still leaves room for the ellipsis in the style of the run it
        // follows, then lay the shortened runs out again.
        const QString ellipsis = QStringLiteral("…");
        int at = line.xToCursor(width(), QTextLine::CursorOnCharacter);
        QTextCharFormat tail = formats.isEmpty() ? QTextCharFormat() : formats.constFirst().format;
        // Walks left from the character at the right edge. `tail` follows the run that holds the
        // last kept character, since its font decides how wide the ellipsis is. With a width of
        // 100 and an ellipsis of 12, the walk stops at the first position at or left of 88. If
        // none fits, `at` reaches 0 and the ellipsis stands alone.
        for (; at > 0; --at) {
            for (const auto &range : formats)
                if (at - 1 >= range.start && at - 1 < range.start + range.length)
                    tail = range.format;
            const qreal room = width() - QFontMetricsF(tail.font()).horizontalAdvance(ellipsis);
            if (line.cursorToX(at) <= room)
                break;
        }
        // Never split a surrogate pair.
        if (at > 0 && at < full.size() && full.at(at).isLowSurrogate())
            --at;
        QList<QTextLayout::FormatRange> kept;
        // Ranges are clipped at the cut and those wholly behind it dropped; the ellipsis then gets
        // a range of its own at the end.
        for (const auto &range : formats) {
            const int end = std::min(range.start + range.length, at);
            if (end > range.start)
                kept.append({range.start, end - range.start, range.format});
        }
        kept.append({at, int(ellipsis.size()), tail});
        cut.setText(full.left(at) + ellipsis);
        cut.setFont(base);
        line = layOut(cut, kept);
        shown = &cut;
    }

    QPainter p(this);
    const qreal lineWidth = line.naturalTextWidth();
    qreal x = 0;
    if (m_alignment & Qt::AlignRight)
        x = width() - lineWidth;
    else if (m_alignment & Qt::AlignHCenter)
        x = (width() - lineWidth) / 2;
    const qreal y = (height() - line.height()) / 2;
    // Never left of 0, so a line wider than the widget loses its end and not its beginning.
    shown->draw(&p, QPointF(std::max<qreal>(0, x), y));
}

// ---- PoetryCard ----

PoetryCard::PoetryCard(QWidget *child, const QMargins &padding, qreal radius, const QColor &fill,
                       QWidget *parent)
    : QWidget(parent), m_child(child), m_radius(radius), m_fill(fill)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    // A card may be empty. Otherwise the layout makes the child a child widget of the card, which
    // then deletes it.
    if (child)
        layout->addWidget(child);
    markAsSurface(this);
}

// An empty function turns tapping off again: arrow cursor, no hover repaints, and paintEvent()
// ignores the hover and press flags.
void PoetryCard::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, bool(m_onTap));
}

void PoetryCard::setBorderColor(const QColor &color)
{
    m_border = color;
    update();
}

void PoetryCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_border, 1));
    QColor fill = m_fill;
    // A press outranks hovering and darkens twice as much, 0.07 instead of 0.035.
    if (m_onTap && (m_hovered || m_pressed))
        fill = shaded(fill, m_pressed ? 2 * kHoverShade : kHoverShade);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

void PoetryCard::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press is what brings the release to this card. Without a callback the event
    // goes to QWidget, which ignores it, so a parent can still react. A press that a child
    // accepts, such as one on a button, does not arrive here.
    if (m_onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PoetryCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        // Reset before the callback runs, because the card may no longer exist afterwards; nothing
        // of it is used after the call.
        m_pressed = false;
        update();
        // Letting go outside the card cancels the tap.
        if (rect().contains(event->position().toPoint()) && m_onTap) {
            // The callback may replace the screen this card is on; keep our copy alive.
            const std::function<void()> onTap = m_onTap;
            onTap();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Hovering is tracked even without a callback; only painting asks whether the card is tappable.
void PoetryCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PoetryCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- PoetryChip ----

namespace {
constexpr int kChipPadX = 14;
constexpr int kChipPadY = 7;
} // namespace

PoetryChip::PoetryChip(const QString &label, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_label(label)
{
    // The label is painted, not set as the button's text, so no "&" turns into a shortcut.
    setAccessibleName(label);
    setFont(theme::sans(13));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // As wide as its label, or as its row when the label (a long search) is wider.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QSize PoetryChip::sizeHint() const
{
    return pillSize(font(), textBeginning(m_label, font(), kWidestLine), kChipPadX, kChipPadY);
}

// The size of a chip that does not exist yet, for callers that plan rows. Its font and padding
// must stay those of the constructor and sizeHint(), or planned and real widths would differ.
QSize PoetryChip::sizeFor(const QString &label)
{
    const QFont font = theme::sans(13);
    return pillSize(font, textBeginning(label, font, kWidestLine), kChipPadX, kChipPadY);
}

// Room for the padding and an ellipsis, the least a cut label can show.
QSize PoetryChip::minimumSizeHint() const
{
    return pillSize(font(), QStringLiteral("…"), kChipPadX, kChipPadY);
}

QString PoetryChip::shownLabel() const
{
    // Measured as the size hint measures, so a chip at its full width is never cut.
    const int room = std::max(0, width() - 2 * kChipPadX);
    // The text is shortened to about the room before it is elided, so a very long label is not
    // measured whole at every paint.
    return QFontMetricsF(font()).elidedText(textBeginning(m_label, font(), room), Qt::ElideRight, room);
}

bool PoetryChip::isElided() const
{
    // Compares with the whole label, so the answer depends on the present width and changes when
    // the chip is resized.
    return shownLabel() != m_label;
}

void PoetryChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // Worked out again at every resize: the full label appears as a tooltip only while the chip
    // cuts it.
    setToolTip(isElided() ? plainToolTip(m_label) : QString());
}

void PoetryChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The pressed shade is tested first, since a pressed chip is normally under the pointer too.
    const QColor fill = isDown()       ? shaded(poetry_colors::white, 2 * kHoverShade)
                        : underMouse() ? shaded(poetry_colors::white, kHoverShade)
                                       : QColor(poetry_colors::white);
    paintPill(p, rect(), fill, QColor(poetry_colors::hairline));
    p.setFont(font());
    p.setPen(QColor(poetry_colors::muted));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shownLabel());
}

// ---- PoetryTabPill ----

namespace {
constexpr int kTabPadX = 18;
constexpr int kTabPadY = 8;
} // namespace

PoetryTabPill::PoetryTabPill(const QString &label, qreal fontSize, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_fontSize(fontSize)
{
    setAccessibleName(label);
    setFont(theme::sans(fontSize, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Fixed to the hint, which measures the whole label; unlike a chip, a pill does not cut its
    // text, so labels should be short.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PoetryTabPill::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A repaint is enough: both states use the same font, so the size hint does not change.
    update();
}

QSize PoetryTabPill::sizeHint() const
{
    return pillSize(font(), m_label, kTabPadX, kTabPadY);
}

void PoetryTabPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Selection outranks hovering, and a pill in neither state paints no background, so what lies
    // behind it shows through.
    if (m_selected)
        paintPill(p, rect(), poetry_colors::white, QColor(poetry_colors::hairline));
    else if (underMouse())
        paintPill(p, rect(), poetry_colors::white.withOpacity(0.5), std::nullopt);
    p.setFont(font());
    p.setPen(m_selected ? QColor(poetry_colors::title) : QColor(poetry_colors::muted));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

// ---- PoetryGlyph ----

PoetryGlyph::PoetryGlyph(const QString &text, int size, const QColor &background, const QColor &foreground,
                         QWidget *parent)
    : QWidget(parent), m_glyph(poetry_text::glyphFor(text)), m_size(size), m_background(background),
      m_foreground(foreground)
{
    setFixedSize(size, size);
    setAccessibleName(m_glyph);
}

void PoetryGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    // Corner and character scale with the tile: a size of 40 gives a radius of 12 and a font size
    // of 16.8.
    const qreal radius = 0.3 * m_size;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    p.setFont(poetrySerif(0.42 * m_size, {.weight = QFont::Bold}).font);
    p.setPen(m_foreground);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_glyph);
}

// ---- PoemRow ----

PoemRow::PoemRow(const QJsonObject &poem, std::function<void()> onTap, QWidget *trailing, QWidget *parent)
    : QWidget(parent), m_poem(poem)
{
    const QString title = poetry_text::of(poem, QLatin1StringView("title"));

    // Made without a parent; the card's layout below takes it in, and with it everything placed
    // inside.
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new PoetryGlyph(title, 40, poetry_colors::blue.background, poetry_colors::blue.foreground),
                   0, Qt::AlignVCenter);
    row->addSpacing(14);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    m_title = new OneLineText(title, poetrySans(15, poetry_colors::title, QFont::Bold));
    m_subtitle = new OneLineText(poetry_text::poemSubtitle(poem), poetrySans(12.5, poetry_colors::secondary));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width, which keeps the trailing widget at the right
    // edge and lets long titles be cut instead of widening the row.
    row->addLayout(texts, 1);
    if (trailing) {
        row->addSpacing(12);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }

    m_card = new PoetryCard(content, QMargins(16, 13, 16, 13), 14);
    m_card->setOnTap(std::move(onTap));
    auto *outer = new QVBoxLayout(this);
    // The gap of 10 between rows lies outside the card, so it is neither painted nor tappable.
    outer->setContentsMargins(0, 0, 0, 10);
    outer->setSpacing(0);
    outer->addWidget(m_card);
}

// ---- PoetrySectionHead ----

namespace {

// A flat, tappable text: the heads' action links.
class LinkLabel : public QAbstractButton
{
public:
    // Like the chip, it paints its label itself, so an "&" in it is shown as it is; the accessible
    // name has to be set separately.
    LinkLabel(const QString &label, const theme::TextStyle &style, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_label(label), m_color(style.color)
    {
        setAccessibleName(label);
        setFont(style.font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Four pixels of padding around the text also enlarge the area that can be clicked.
    QSize sizeHint() const override { return pillSize(font(), m_label, 4, 4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        // A factor of 140 divides the colour's brightness by 1.4, so 0.7 becomes 0.5 under the
        // pointer.
        p.setPen(underMouse() ? m_color.darker(140) : m_color);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
    }

private:
    QString m_label;
    QColor m_color;
};

} // namespace

PoetrySectionHead::PoetrySectionHead(const QString &title, const QString &actionLabel,
                                     std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 14);
    row->setSpacing(0);
    const theme::TextStyle style = poetrySans(17, poetry_colors::title, QFont::Bold);
    // A title may be the server's (a category's name): only the beginning a line can show.
    auto *heading = new QLabel(textBeginning(title, style.font, kWidestLine));
    // Keeps QLabel from reading markup in a title; by default it guesses whether a text is rich
    // text.
    heading->setTextFormat(Qt::PlainText);
    style.applyTo(heading);
    row->addWidget(heading, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The link exists only with a label; a callback without one is ignored, and m_action is not
    // set.
    if (!actionLabel.isEmpty()) {
        auto *action = new LinkLabel(actionLabel, poetrySans(12.5, poetry_colors::muted));
        connect(action, &QAbstractButton::clicked, this, [onAction = std::move(onAction)] {
            if (onAction)
                onAction();
        });
        row->addWidget(action, 0, Qt::AlignVCenter);
        m_action = action;
    }
}

// ---- PoetryState ----

namespace {
// The message shows at most this many lines; message() still returns all of it.
constexpr int kStateMaxLines = 8;
} // namespace

PoetryState::PoetryState(const QString &message, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This stretch and the one at the end share the spare height, which centres the message and
    // its button.
    column->addStretch(1);
    // Wrapped inside the column even where it cannot break between words (a long search
    // echoed back); a text longer than its lines is cut at the last.
    m_message = new LineClampLabel(message, kStateMaxLines, poetrySans(13.5, poetry_colors::hint));
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);
    if (onRetry) {
        column->addSpacing(14);
        ButtonLook look;
        look.kind = ButtonKind::Text;
        look.accent = poetry_colors::link;
        look.fontSize = 14;
        auto *retry = makeButton(look, QStringLiteral("重新加载"));
        // Called without a check, because the button is made only when a callback was given.
        connect(retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        m_retry = retry;
    }
    column->addStretch(1);
}

QString PoetryState::message() const
{
    // Gives the whole message even when its lines are cut. The cast relies on the constructor,
    // which always puts a LineClampLabel here.
    return static_cast<const LineClampLabel *>(m_message)->fullText();
}
