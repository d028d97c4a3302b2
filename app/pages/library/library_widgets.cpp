/*
 * Provides the library pages' search field, clamped text, cover picture and pill button, most of
 * them painted by hand and backed by caches. ClampedText breaks its text into lines per width, and
 * measuring and painting share that result until the text, style or line limit changes.
 * CoverPicture goes from first paint to a queued request, then to the loader's status, then to a
 * repaint that starts scaling on a worker, and at last to a repaint with the finished image.
 * PillButton keeps its label laid out between paints. Widget state is touched on the UI thread;
 * only the cropping of a cover runs elsewhere.
 */
#include "pages/library/library_widgets.h"

#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "services/async.h"
#include "widgets/network_image.h"
#include "widgets/text_beginning.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cmath>

QLineEdit *librarySearchField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(theme::sans(14));
    field->setFixedHeight(44);
    // The corner radius of 22 is half the fixed height of 44, which makes the ends full half
    // circles; change the two together.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 22px;"
                       " padding: 0 10px; color: %2; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(theme::outlineVariant.css(), theme::text.css(), theme::accent.css()));
    field->addAction(materialIcon(QStringLiteral("search"), theme::captionText), QLineEdit::LeadingPosition);
    return field;
}

namespace {

// The picture scaled to cover `device` pixels, cropped in the middle, with rounded corners.
QImage croppedCover(const QImage &image, QSize device, qreal radius)
{
    QImage out(device, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (image.isNull() || device.isEmpty())
        return out;
    // The scaled picture reaches past the box on one axis at most. A 600x800 picture for a 200x300
    // box is scaled by 0.375 to 225x300 and drawn at x = -12.5, which trims both sides equally.
    const QSize covered = image.size().scaled(device, Qt::KeepAspectRatioByExpanding);
    const QImage scaled = image.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(device)), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(
        QPointF((device.width() - covered.width()) / 2.0, (device.height() - covered.height()) / 2.0),
        scaled);
    return out;
}

// Covers are scaled to their boxes on a small pool of their own at low priority, beside the
// decoding, so the UI thread keeps a processor while a grid fills.
QThreadPool *scalePool()
{
    static QThreadPool pool;
    // The static initialiser runs the set-up once, at the first call, before a task can reach the
    // pool.
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

// Pictures are decoded no larger than a cover ever shows them (a 260-pixel cell at twice the
// density, with room for cropping).
constexpr QSize maxCoverDecode(640, 640);

} // namespace

// ---- ClampedText ----

ClampedText::ClampedText(const QString &text, const theme::TextStyle &style, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(style), m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and wrapped text would get the
    // height of its size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(style.font);
    setAccessibleName(text);
}

void ClampedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    changed();
}

void ClampedText::setTextStyle(const theme::TextStyle &style)
{
    m_style = style;
    setFont(style.font);
    changed();
}

void ClampedText::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    changed();
}

// Alignment only moves finished lines sideways at paint time, so the caches and the geometry stay
// valid.
void ClampedText::setHorizontalAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

// Drops everything derived from the text, style or line limit. A width of -1 matches no real
// width, so the next linesFor lays the text out again.
void ClampedText::changed()
{
    m_cachedWidth = -1;
    m_lineHeight = -1;
    m_staticLines.clear();
    updateGeometry();
    update();
}

void ClampedText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_cachedWidth = -1;
        m_lineHeight = -1;
        m_staticLines.clear();
    }
}

// Works from its arguments alone. Empty text, a width of zero or less, or a limit of zero gives an
// empty list, which callers must expect.
QStringList ClampedText::clampLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    // Line breaks in server text start a new line, as a label would.
    QString flat = textBeginning(text, font, width, maxLines);
    // QTextLayout breaks a line at the Unicode line separator, not at a plain newline.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // Only the last permitted line is checked for text left over; with a limit of 1 that is
        // already the first line. Earlier lines are taken exactly as the layout broke them.
        if (lines.size() == maxLines - 1 && start + line.textLength() < flat.size()) {
            // The last line shown, with more text after it: the rest, cut with an ellipsis.
            QString rest = flat.mid(start);
            // The remainder is measured and drawn as one line, so the breaks inside it become
            // spaces.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetricsF(font).elidedText(rest.trimmed(), Qt::ElideRight, width);
            break;
        }
        // The layout counts a closing separator or trailing space as part of the line; both go, as
        // they would shift centred or right-aligned text.
        lines << flat.mid(start, line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Holds the lines for one width at a time. The returned reference is to the cache, so a call with
// another width changes what it refers to.
const QStringList &ClampedText::linesFor(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        m_cachedLines = clampLines(m_text, m_style.font, width, m_maxLines);
        m_staticLines.clear();
    }
    return m_cachedLines;
}

QStringList ClampedText::shownLines() const
{
    return linesFor(width());
}

qreal ClampedText::naturalLineHeight(const QString &text, const QFont &font)
{
    // The laid-out line, not the font's metrics: a face with a Chinese fallback lays lines out
    // taller than its own ascent and descent say, and the glyphs would be cut.
    QTextLayout layout(text.isEmpty() ? QStringLiteral("Ag") : text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the sample stays on one line in practice; only its height is wanted.
    line.setLineWidth(1e6);
    layout.endLayout();
    return std::max(line.height(), QFontMetricsF(font).height());
}

qreal ClampedText::lineHeight() const
{
    // The fonts of the first lines decide their height; a few hundred pixels of text hold them.
    constexpr int kSampleWidth = 720;
    // A style height is a multiple of the pixel size: 1.5 with a 14-pixel font gives 21. The font
    // must be sized in pixels, because pixelSize() is -1 for one sized in points.
    if (m_style.height)
        return *m_style.height * m_style.font.pixelSize();
    if (m_lineHeight < 0)
        m_lineHeight = naturalLineHeight(textBeginning(m_text, m_style.font, kSampleWidth), m_style.font);
    return m_lineHeight;
}

int ClampedText::heightForWidth(int width) const
{
    // Empty text still takes one line, so a card does not shrink when a field is blank. Two lines
    // of 20.4 give 40.8, rounded up to 41.
    const auto count = std::max<qsizetype>(1, linesFor(width).size());
    return int(std::ceil(lineHeight() * qreal(count)));
}

QSize ClampedText::sizeHint() const
{
    const QFontMetricsF metrics(m_style.font);
    const int natural =
        int(std::ceil(metrics.horizontalAdvance(textBeginning(m_text, m_style.font, 360)))) + 1;
    const int width = std::min(natural, 360);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const
{
    return {0, int(std::ceil(lineHeight()))};
}

void ClampedText::paintEvent(QPaintEvent *)
{
    const QStringList &lines = linesFor(width());
    if (lines.isEmpty())
        return;
    QPainter p(this);
    p.setFont(m_style.font);
    p.setPen(m_style.color);
    // linesFor and changed() clear this list whenever the lines may differ, so comparing the sizes
    // is enough to tell that it must be refilled.
    if (m_staticLines.size() != lines.size()) {
        // Laid out once, drawn from the cache at every paint (a grid repaints while it scrolls).
        m_staticLines.clear();
        for (const QString &line : lines) {
            QStaticText text(line);
            text.setTextFormat(Qt::PlainText);
            text.setPerformanceHint(QStaticText::AggressiveCaching);
            text.prepare(QTransform(), m_style.font);
            m_staticLines.append(text);
        }
    }
    const qreal step = lineHeight();
    qreal y = 0;
    for (const QStaticText &line : std::as_const(m_staticLines)) {
        // Extra line height is shared above and below the glyphs, as a styled text would.
        const qreal lead = (step - line.size().height()) / 2;
        qreal x = 0;
        if (m_alignment & Qt::AlignRight)
            x = width() - line.size().width();
        else if (m_alignment & Qt::AlignHCenter)
            x = (width() - line.size().width()) / 2;
        p.drawStaticText(QPointF(x, y + lead), line);
        y += step;
    }
}

// ---- CoverPicture ----

CoverPicture::CoverPicture(const QString &url, qreal radius, QWidget *parent)
    : QWidget(parent), m_url(url), m_radius(radius)
{
    // With no address the request counts as made: painting queues nothing, m_loader stays null and
    // the fallback remains.
    if (url.isEmpty())
        m_requested = true;
}

// Tells that the loader has a usable picture. The scaled copy may still be in the making, and
// until it arrives paintEvent draws the fallback.
bool CoverPicture::showsPicture() const
{
    return m_loader && m_loader->status() == NetworkImage::Status::Ready && !m_loader->image().isNull();
}

void CoverPicture::request()
{
    if (m_requested)
        return;
    // Set before the loading starts, so repeated calls, including several queued by paints in a
    // row, create one loader.
    m_requested = true;
    m_loader = new NetworkImage(this);
    m_loader->hide(); // only loads; the cover paints the picture itself
    m_loader->setMaxDecodeSize(maxCoverDecode);
    // Connected before setUrl, so a change of status during that call is not missed.
    connect(m_loader, &NetworkImage::statusChanged, this, &CoverPicture::onStatus);
    m_loader->setUrl(m_url);
    // A load that is already settled when setUrl returns is handled here, without waiting for a
    // signal.
    if (m_loader && m_loader->status() != NetworkImage::Status::Loading)
        onStatus();
}

// Does not scale anything itself: it clears the old result, and the repaint it asks for finds no
// image of the right size and starts scaleTo.
void CoverPicture::onStatus()
{
    ++m_scaleGeneration; // a pending scaling belongs to the picture before
    m_scaled = QImage();
    m_scaledSize = m_pendingSize = QSize();
    update();
    if (!m_loader)
        return;
    if (m_loader->status() == NetworkImage::Status::Ready)
        Q_EMIT pictureShown();
    else if (m_loader->status() == NetworkImage::Status::Failed)
        Q_EMIT pictureFailed();
}

void CoverPicture::paintFallback(QPainter &, const QRectF &)
{}

void CoverPicture::paintOverlay(QPainter &, const QRectF &)
{}

// Call only while showsPicture() holds, since m_loader is used unchecked. Each call takes a new
// generation number, so when the box is resized during a scaling the older result is dropped and
// only the newest is stored.
QCoro::Task<> CoverPicture::scaleTo(QSize device, qreal ratio)
{
    // The cover may be destroyed during the wait; `self` must be tested before any member is read.
    QPointer self(this);
    const int generation = ++m_scaleGeneration;
    m_pendingSize = device;
    const QImage source = m_loader->image();
    // The worker paints in device pixels: a radius of 8 at a ratio of 2 becomes 16.
    const qreal radius = m_radius * ratio;
    QImage scaled = co_await QtConcurrent::run(scalePool(), &croppedCover, source, device, radius);
    if (!self || generation != m_scaleGeneration)
        co_return;
    scaled.setDevicePixelRatio(ratio);
    m_scaled = scaled;
    m_scaledSize = device;
    m_pendingSize = QSize();
    update();
}

void CoverPicture::paintEvent(QPaintEvent *)
{
    if (!m_requested) {
        // Painted means seen: ask for the picture once the paint is over.
        QMetaObject::invokeMethod(this, &CoverPicture::request, Qt::QueuedConnection);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (showsPicture()) {
        const qreal ratio = devicePixelRatioF();
        const QSize device = (box.size() * ratio).toSize();
        // Starts a scaling only for a size that is neither finished nor under way; otherwise each
        // repaint during the wait would start another.
        if (m_scaledSize != device && m_pendingSize != device)
            runDetached(scaleTo(device, ratio), "cover scaling");
    }
    if (!m_scaled.isNull())
        p.drawImage(box, m_scaled); // stretched for the moment a new size is being made
    else
        paintFallback(p, box);
    paintOverlay(p, box);
}

// ---- PillButton ----

PillButton::PillButton(const QString &text, const Look &look, int height, QWidget *parent)
    : QPushButton(parent), m_look(look), m_height(height)
{
    setCursor(Qt::PointingHandCursor);
    // Keeps the Enter key in a dialog from pressing the button just because it has focus or comes
    // first.
    setAutoDefault(false);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    setFont(look.font);
    setLabel(text);
}

// Two forms are kept: the base class gets the text escaped for shortcuts, while measuring,
// painting and accessibility use the plain one.
void PillButton::setLabel(const QString &text)
{
    m_label = text;
    setText(buttonText(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PillButton::setLook(const Look &look)
{
    m_look = look;
    setFont(look.font);
    updateGeometry();
    update();
}

void PillButton::setIconName(const QString &name, int size)
{
    m_iconName = name;
    m_iconSize = size;
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const
{
    const QFontMetricsF metrics(m_look.font);
    // With 14 of padding, a label 40.2 wide and an 18-pixel icon need 40.2 + 28 + 18 + 6 = 92.2,
    // so 93. The gap of 6 is repeated in paintEvent.
    qreal width = metrics.horizontalAdvance(textBeginning(m_label, m_look.font, kWidestLine)) +
                  2 * m_look.horizontalPadding;
    if (!m_iconName.isEmpty())
        width += m_iconSize + 6;
    return {int(std::ceil(width)), m_height};
}

// A layout may squeeze the button down to a square; paintEvent then elides the label.
QSize PillButton::minimumSizeHint() const
{
    return {m_height, m_height};
}

void PillButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_look.radius < 0 ? box.height() / 2 : m_look.radius;
    QColor fill = m_look.fill;
    // Darkening a fully transparent colour leaves it transparent, so such a button gets a faint
    // veil of the surface's text colour instead.
    if (m_hovered && isEnabled())
        fill = m_look.hoverFill.isValid()
                   ? m_look.hoverFill
                   : (fill.alpha() == 0 ? theme::onSurface.withOpacity(0.06) : fill.darker(108));
    // Starts from the hover shade when the pointer is over the button, so an opaque fill darkens
    // by 1.08 and then by 1.12, about 1.21 in all.
    if (isDown() && isEnabled())
        fill = fill.alpha() == 0 ? theme::onSurface.withOpacity(0.1) : fill.darker(112);
    p.setPen(m_look.border.alpha() ? QPen(m_look.border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);

    // Set after the background is drawn, so only the icon and the label fade.
    if (!isEnabled())
        p.setOpacity(0.45);
    const QFontMetricsF metrics(m_look.font);
    const qreal textWidth =
        std::min(metrics.horizontalAdvance(textBeginning(m_label, m_look.font, box.width())),
                 box.width() - 2 * m_look.horizontalPadding);
    const qreal iconPart = m_iconName.isEmpty() ? 0 : m_iconSize + 6;
    qreal x = (width() - textWidth - iconPart) / 2;
    if (!m_iconName.isEmpty()) {
        paintIcon(&p, QRectF(x, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize), m_iconName,
                  m_look.text);
        x += iconPart;
    }
    p.setFont(m_look.font);
    p.setPen(m_look.text);
    // The extra pixel makes up for the box being one narrower than the widget. A 40.2 label with
    // 14 of padding gets a width of 69, a box of 68 and 40 of room; eliding at 41 keeps it whole.
    const QString shown =
        metrics.elidedText(textBeginning(m_label, m_look.font, textWidth + 1), Qt::ElideRight, textWidth + 1);
    // Laid out again only when the visible text or the font changes. Colour is no part of it, as
    // the pen supplies that at each draw.
    if (shown != m_shown.text() || m_shownFont != m_look.font) {
        m_shown = QStaticText(shown);
        m_shown.setTextFormat(Qt::PlainText);
        m_shown.prepare(QTransform(), m_look.font);
        m_shownFont = m_look.font;
    }
    p.drawStaticText(QPointF(x, (height() - m_shown.size().height()) / 2), m_shown);
}
