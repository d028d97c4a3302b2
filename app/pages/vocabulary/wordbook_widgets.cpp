/*
 * Draws the small parts of the wordbook pages: clamped text, book covers, chips and round buttons.
 * ClampedLabel breaks its text into lines in one place, linesFor(), and both its height and its
 * painting use that result, so the two agree at a given width. DrawnCover works out its texts in
 * plate(), paints them in draw() and keeps the picture in a pixmap that paintEvent() copies.
 * Setters that find nothing changed return early, which spares a layout or a redraw.
 */
#include "pages/vocabulary/wordbook_widgets.h"

#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/network_image.h"
#include "widgets/page_skeleton.h"
#include "widgets/text_beginning.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor paleBox = QColor::fromRgba(0xFFECEAF4);

} // namespace

// ---- ClampedLabel ----

ClampedLabel::ClampedLabel(const QString &text, const theme::TextStyle &style, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(style.font), m_color(style.color),
      m_maxLines(std::max(1, maxLines))
{
    setFont(m_font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would go by sizeHint() alone and not ask heightForWidth(), so a
    // label squeezed narrower than its hint would have too little height for its wrapped lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // No widget is -1 wide, so the next linesFor() misses the cache and lays out the new text.
    m_linesWidth = -1;
    updateGeometry();
    update();
}

// Counts the lines a text would take, from 1 up to maxLines, without needing a label. Its newline
// handling and wrap mode have to match linesFor(), or a height worked out from this count would
// not fit what the label paints.
int ClampedLabel::lineCount(const QString &text, const QFont &font, int maxLines, int width)
{
    if (text.isEmpty() || width <= 0 || maxLines <= 1)
        return 1;
    QString laidOut = textBeginning(text, font, width, maxLines);
    // Most texts fit on one line: measuring their advance is much cheaper than a layout.
    if (!laidOut.contains(QLatin1Char('\n')) && QFontMetricsF(font).horizontalAdvance(laidOut) <= width)
        return 1;
    // QTextLayout breaks a line at the Unicode line separator but not at '\n'.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && lines < maxLines;
         line = layout.createLine()) {
        // The width decides how much text this line takes, so it has to be set before createLine()
        // can find where the next one starts.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// Rounds up once, after multiplying: three lines of 17.4 make 52.2 and so 53, where rounding each
// would give 54. A count of 0, as for an empty text, still keeps the height of one line.
int ClampedLabel::heightOfLines(const QFont &font, int lines)
{
    return int(std::ceil(QFontMetricsF(font).lineSpacing() * std::max(1, lines)));
}

// Holds the lines of the last width asked for. A layout that tries several widths replaces them
// each time, and painting lays out again if the final width was not the last one tried. An empty
// text is cached as an empty list.
QStringList ClampedLabel::linesFor(int width) const
{
    if (width == m_linesWidth)
        return m_lines;
    m_linesWidth = width;
    m_lines.clear();
    if (m_text.isEmpty() || width <= 0)
        return {};
    QString text = textBeginning(m_text, m_font, width, m_maxLines);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a maximum of three, the first two lines are taken as broken, and at size 2
        // everything left goes into the third, where elidedText() adds "…" if it is too wide. With
        // a maximum of one this holds at the first line, so the whole text is elided.
        if (lines.size() == m_maxLines - 1) {
            // The last line we show takes the rest of the text, cut to fit.
            QString rest = text.mid(line.textStart()).simplified();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A laid-out line can include the separator that ended it and the space it wrapped at;
        // neither belongs in the drawn text.
        QString shown = text.mid(line.textStart(), line.textLength());
        shown.remove(QChar::LineSeparator);
        lines << shown.trimmed();
    }
    layout.endLayout();
    m_lines = lines;
    return lines;
}

QStringList ClampedLabel::shownLines() const
{
    return linesFor(width());
}

int ClampedLabel::heightForWidth(int width) const
{
    return heightOfLines(m_font, int(linesFor(width).size()));
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // The text's one-line width, rounded up, with 2 pixels to spare, capped at 360: an advance of
    // 120.3 gives 123. A longer text gets 360 and the height of its wrapped lines.
    const int width =
        std::min(360, int(std::ceil(metrics.horizontalAdvance(textBeginning(m_text, m_font, 360)))) + 2);
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    // Lets a layout squeeze the label down to a sliver one line high instead of holding it to its
    // natural width.
    return {16, int(std::ceil(QFontMetricsF(m_font).lineSpacing()))};
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    // The spacing stays fractional and adds up in y, matching heightOfLines(), which rounds the
    // total and not the single line.
    const qreal spacing = QFontMetricsF(m_font).lineSpacing();
    qreal y = 0;
    for (const QString &line : linesFor(width())) {
        p.drawText(QRectF(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   line);
        y += spacing;
    }
}

// ---- DrawnCover ----

namespace {

// Space between the plate's label and the title's first line.
constexpr qreal plateGap = 4;
// More of a name than any plate shows.
constexpr int maxPlateTitle = 200;

// Scales with the cover but stops at 7: a cover 100 wide gets 8.5, one 60 wide gets 7 instead of
// 5.1.
QFont plateLabelFont(qreal width)
{
    QFont font = theme::sans(std::max(7.0, width * 0.085), QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

QFont plateTitleFont(qreal width)
{
    // The white is there because the style needs a colour; just the font is kept, and draw() sets
    // the pen itself.
    return theme::serif(std::max(11.0, width * 0.15), QColor(Qt::white)).font;
}

} // namespace

DrawnCover::DrawnCover(const QColor &start, const QColor &end, const QString &label, const QString &title,
                       QWidget *parent)
    : QWidget(parent), m_start(start), m_end(end), m_label(label), m_title(title)
{
    markAsSurface(this);
}

void DrawnCover::setCover(const QColor &start, const QColor &end, const QString &label, const QString &title)
{
    if (start == m_start && end == m_end && label == m_label && title == m_title)
        return;
    m_start = start;
    m_end = end;
    m_label = label;
    m_title = title;
    // Dropping the picture is what forces a redraw: size and pixel ratio are unchanged, so
    // paintEvent() would otherwise go on showing the old cover.
    m_drawn = QPixmap();
    update();
}

void DrawnCover::paintEvent(QPaintEvent *)
{
    // Drawn once and copied after: drawn afresh, its gradient and texts were split across the
    // raster engine's worker threads and waited for on every frame of a scroll.
    const qreal ratio = devicePixelRatioF();
    if (m_drawn.isNull() || m_drawn.deviceIndependentSize() != QSizeF(size()) ||
        m_drawn.devicePixelRatio() != ratio) {
        // The pixmap is sized in device pixels and then told its ratio, so draw() can work in
        // widget coordinates: 100 by 140 at ratio 2 gives 200 by 280 pixels. A new pixmap's
        // content is undefined, hence the transparent fill, which also lets the background show
        // outside the rounded corners.
        m_drawn = QPixmap(size() * ratio);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        // This painter ends with the block, before the pixmap is drawn onto the widget below.
        QPainter p(&m_drawn);
        draw(p);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_drawn);
}

void DrawnCover::draw(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const qreal radius = std::min(10.0, box.width() / 8);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // The clip rounds the corners of all that follows, the spine included, so it has to come
    // before the fills.
    p.setClipPath(shape);

    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);
    p.fillRect(box, gradient);

    // The spine: a darker band with a faint fold beside it.
    const qreal spine = std::max(5.0, box.width() * 0.09);
    p.fillRect(QRectF(0, 0, spine, box.height()), QColor(0, 0, 0, 56));
    p.fillRect(QRectF(spine, 0, 1, box.height()), QColor(255, 255, 255, 40));

    const Plate texts = plate();
    p.setFont(plateLabelFont(box.width()));
    p.setPen(QColor(255, 255, 255, 210));
    p.drawText(texts.labelBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts.label);

    const QFont titleFont = plateTitleFont(box.width());
    const QFontMetricsF title(titleFont);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    // Drawing text at a point places its baseline there, not its top, so the first line starts one
    // ascent below the box's top.
    qreal baseline = texts.titleBox.top() + title.ascent();
    for (const QString &line : texts.titleLines) {
        p.drawText(QPointF(texts.titleBox.left(), baseline), line);
        baseline += title.lineSpacing();
    }
}

// Fits the label at the top and the title at the bottom of the area right of the spine, and
// returns the cut texts with their boxes. draw() paints the result as it stands.
DrawnCover::Plate DrawnCover::plate() const
{
    const QRectF box = rect();
    // The same formula as in draw(); the two have to change together or the texts would run onto
    // the band. At a width of 100 the spine is 9 and the padding 17, which leaves 75 for text
    // after the 8 on the right.
    const qreal spine = std::max(5.0, box.width() * 0.09);
    const qreal pad = spine + std::max(6.0, box.width() * 0.08);
    const QRectF inner = box.adjusted(pad, 8, -8, -8);
    Plate plate;

    const QFontMetricsF label(plateLabelFont(box.width()));
    plate.label = label.elidedText(m_label, Qt::ElideRight, inner.width());
    plate.labelBox = QRectF(inner.topLeft(), QSizeF(inner.width(), label.height()));

    // The title keeps to the lines below the label, however long a word it holds.
    const QFont titleFont = plateTitleFont(box.width());
    const QFontMetricsF title(titleFont);
    const qreal room = inner.bottom() - plate.labelBox.bottom() - plateGap;
    // n lines need n spacings less one leading, as nothing follows the last line. With a room of
    // 58, a spacing of 20 and a leading of 2, (58 + 2) / 20 gives three lines, where 58 / 20 would
    // give two. One line is kept even when there is no room.
    const int maxLines = std::max(1, int(std::floor((room + title.leading()) / title.lineSpacing())));
    // A name longer than any plate holds is shaped only as far as it can show.
    QString text = m_title.left(maxPlateTitle);
    // The cut at 200 units can fall inside a surrogate pair, and the half left over would show as
    // a broken character.
    if (text.size() < m_title.size() && text.back().isHighSurrogate())
        text.chop(1);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, titleFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(inner.width());
        // Worked out before this line is appended, hence the + 1. A last line with text remaining
        // after it is elided; one that ends the text is added whole.
        const bool last = plate.titleLines.size() + 1 == maxLines;
        const int start = line.textStart();
        if (last && start + line.textLength() < text.size()) {
            // Cut where the plate ends: what is left of the name, ended with "…".
            plate.titleLines << title.elidedText(
                text.mid(start).replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight,
                inner.width());
            break;
        }
        plate.titleLines << text.mid(start, line.textLength()).remove(QChar::LineSeparator).trimmed();
        if (last)
            break;
    }
    layout.endLayout();
    const qreal height = plate.titleLines.size() * title.lineSpacing() - title.leading();
    // The box is measured up from the bottom edge, so a short title sits at the foot of the cover
    // and a longer one grows towards the label.
    plate.titleBox = QRectF(inner.left(), inner.bottom() - height, inner.width(), height);
    return plate;
}

// ---- Picture cover ----

QWidget *makePictureCover(const QString &url, const QSize &size, QWidget *parent)
{
    auto *image = new NetworkImage(parent);
    image->setFixedSize(size);
    image->setFit(NetworkImage::Fit::Cover);
    image->setCornerRadius(std::min(10, size.width() / 8));
    // Caps the decoded picture at three times the shown size on each side, so a huge original does
    // not fill memory while dense screens still get enough pixels.
    image->setMaxDecodeSize(size * 3);
    const auto pale = [] {
        auto *box = new QWidget;
        // A plain child QWidget does not paint its own background; without this the palette colour
        // set below would not show.
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, paleBox);
        box->setPalette(palette);
        return box;
    };
    image->setLoadingView([] {
        auto *skeleton = new PageSkeleton;
        skeleton->setCornerRadius(8);
        return skeleton;
    });
    image->setErrorView(pale);
    image->setUrl(url);
    return image;
}

// ---- Chips ----

void setChipSelected(QPushButton *chip, bool selected, bool small)
{
    // The outer height. A style sheet's min-height leaves out the border, so the sheet gets height
    // - 2 and the two 1px borders add it back: 26 + 2 = 28 for a small chip. A radius of half the
    // height makes the ends round.
    const int height = small ? 28 : 34;
    const QString background = selected ? theme::accent.css() : theme::white.css();
    const QString text = selected ? theme::white.css() : theme::onSurfaceVariant.css();
    const QString border = selected ? theme::accent.css() : theme::outlineVariant.css();
    chip->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: %4px; padding: 0 %5px; min-height: %6px;"
                       " max-height: %6px; font-size: %7px; font-weight: %8; }"
                       "QPushButton:hover { border-color: %9; }")
            .arg(background, text, border, QString::number(height / 2), QString::number(small ? 12 : 16),
                 QString::number(height - 2), QString::number(small ? 12 : 14),
                 selected ? QStringLiteral("600") : QStringLiteral("500"), theme::accent.css()));
    chip->setProperty("selected", selected);
}

QPushButton *makeChip(const QString &label, bool selected, bool small, QWidget *parent)
{
    auto *chip = new QPushButton(parent);
    chip->setText(buttonText(label));
    chip->setCursor(Qt::PointingHandCursor);
    // The chip can be reached with Tab, but a click leaves the focus where it was, for instance in
    // a text field.
    chip->setFocusPolicy(Qt::TabFocus);
    setChipSelected(chip, selected, small);
    return chip;
}

// ---- RoundGlyphButton ----

RoundGlyphButton::RoundGlyphButton(Glyph glyph, int diameter, QWidget *parent)
    : QPushButton(parent), m_glyph(glyph)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFlat(true);
}

// Changes the look of the pin alone, from an outline to a filled disc; a plus is painted filled
// either way.
void RoundGlyphButton::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

// Paints the whole button without calling the base class, so any text or icon set on it would not
// appear.
void RoundGlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so that the outline, centred on the edge and 1.2 wide, is not cut off by
    // the widget.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor accent = theme::accent;
    const bool filled = m_on || m_glyph == Glyph::Plus;
    const QColor ink = filled ? QColor(Qt::white) : accent;
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? accent.darker(110) : accent);
    } else {
        p.setPen(QPen(theme::accent.withOpacity(0.45), 1.2));
        p.setBrush(underMouse() ? theme::accent.withOpacity(0.08) : QColor(Qt::white));
    }
    p.drawEllipse(disc);

    const QPointF c = disc.center();
    // The glyphs are measured in parts of the disc: a button of 36 has a disc of 34, so each arm
    // of the plus is 6.8 long and its stroke 2.72 wide.
    const qreal s = disc.width();
    if (m_glyph == Glyph::Plus) {
        QPen pen(ink, std::max(2.0, s * 0.08));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(c.x() - s * 0.2, c.y()), QPointF(c.x() + s * 0.2, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - s * 0.2), QPointF(c.x(), c.y() + s * 0.2));
        return;
    }
    // A push pin, tilted: a round head, a collar and the needle.
    p.translate(c);
    // The origin was moved to the centre first, so the pin turns about the middle of the disc;
    // rotating before the move would swing it away from there.
    p.rotate(35);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // y grows downwards, so the head lies above the centre and the needle runs below it.
    p.drawEllipse(QPointF(0, -s * 0.14), s * 0.13, s * 0.13);
    p.drawRoundedRect(QRectF(-s * 0.16, -s * 0.04, s * 0.32, s * 0.08), s * 0.03, s * 0.03);
    // The head and collar are filled without an outline; the needle is a stroke and needs a pen of
    // its own, at least 1.4 wide so that it stays visible on small buttons.
    QPen needle(ink, std::max(1.4, s * 0.05));
    needle.setCapStyle(Qt::RoundCap);
    p.setPen(needle);
    p.drawLine(QPointF(0, s * 0.04), QPointF(0, s * 0.26));
}
