/*
 * Shows page pictures one at a time on a horizontal strip that can slide, be swiped, zoomed and
 * panned. m_offset is the strip's position in pages and m_index the page that the counter and
 * buttons refer to; the two differ during a slide or a swipe. Buttons, keys, wheel, pinch and
 * mouse change the index, offset, zoom or pan, and layoutPages turns that state into widget
 * geometry, building views near the offset and deleting the rest. It uses the pan as it stands, so
 * clampPan has to run first after a zoom, drag or resize.
 */
#include "pages/reader/page_zoom_viewer.h"

#include "pages/reader/page_sync_logic.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/spinner.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kNavButtonSize = 52;
constexpr int kNavInset = 24;
constexpr int kCloseInset = 12;
constexpr int kCloseSize = 40;
constexpr int kCounterBottom = 16;
// Pages kept built on each side of the shown one.
constexpr int kKeptAround = 1;
// Zoom factor for one wheel notch. Notches multiply: eleven from scale 1 give about 4.65, and the
// twelfth is cut to maxScale.
constexpr double kWheelStep = 1.15;

// The viewer's own stand-in for a page that cannot be shown.
class UnavailablePage : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xE9, 0xE7, 0xF0));
        const double side = std::min(width(), height());
        if (side < 56)
            return;
        // About a quarter of the shorter side, kept between 18 and 34 px: a side of 100 gives 26,
        // a side of 300 gives 34.
        const double glyph = std::clamp(0.26 * side, 18.0, 34.0);
        const bool withText = side >= 96 && width() >= 120;
        // The 46 px are the 12 px gap and the 34 px text box, so glyph and text are centred as one
        // group.
        const double top = height() / 2.0 - (glyph + (withText ? 46 : 0)) / 2;
        paintIcon(&painter, QRectF(width() / 2.0 - glyph / 2, top, glyph, glyph),
                  QStringLiteral("hide_image"), QColor(0xB8, 0xB5, 0xC6), IconStyle::Rounded);
        if (!withText)
            return;
        painter.setPen(QColor(0x86, 0x84, 0x94));
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.drawText(QRectF(16, top + glyph + 12, width() - 32, 34),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QStringLiteral("这一页暂时打不开"));
    }
};

// Puts the spinner in a box that may take any size; an event filter moves it to the middle on each
// resize, since no layout does so.
QWidget *centredWhiteSpinner()
{
    auto *box = new QWidget;
    auto *spinner = new Spinner(30, box, Qt::white);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Kept centred as the box is resized by its picture.
    class Centre : public QObject
    {
    public:
        Centre(QWidget *box, QWidget *child) : QObject(box), m_child(child) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize) {
                auto *box = static_cast<QWidget *>(watched);
                m_child->move((box->width() - m_child->width()) / 2, (box->height() - m_child->height()) / 2);
            }
            // False lets the box go on to handle its own resize.
            return false;
        }

    private:
        QWidget *m_child;
    };
    // The filter is a child of the box and is destroyed with it.
    box->installEventFilter(new Centre(box, spinner));
    return box;
}
} // namespace

ZoomNavigationButton::ZoomNavigationButton(const QString &icon, const QString &label, QWidget *parent)
    : QToolButton(parent), m_icon(icon)
{
    setFixedSize(kNavButtonSize, kNavButtonSize);
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Without focus of its own, a clicked button leaves the arrow keys and Escape with the viewer.
    setFocusPolicy(Qt::NoFocus);
}

// Replaces the style's drawing altogether, so the disabled look comes from the two alpha choices
// here: a fainter disc and a fainter arrow.
void ZoomNavigationButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, enabled ? 122 : 56));
    painter.drawEllipse(rect());
    const QRectF glyph((width() - 34) / 2.0, (height() - 34) / 2.0, 34, 34);
    QColor white(Qt::white);
    white.setAlphaF(enabled ? 0.96 : 0.28);
    paintIcon(&painter, glyph, m_icon, white, IconStyle::Rounded);
}

QString PageZoomViewer::urlFor(const QJsonObject &page)
{
    return pages::pageImageUrl(page);
}

// An initial index out of range is pulled to the nearest page: 9 of 4 pages becomes 3, and an
// empty list gives 0. Members are initialised in the order of their declaration, so m_pages must
// stay declared before m_index, and m_index before m_offset.
PageZoomViewer::PageZoomViewer(QJsonArray pages, int initialIndex, QWidget *parent)
    : QWidget(parent), m_pages(std::move(pages)),
      m_index(std::clamp(initialIndex, 0, std::max(0, int(m_pages.size()) - 1))), m_offset(m_index),
      m_slide(new QVariantAnimation(this)),
      m_previous(new ZoomNavigationButton("chevron_left", "上一张", this)),
      m_next(new ZoomNavigationButton("chevron_right", "下一张", this)), m_close(new QToolButton(this)),
      m_counter(new QLabel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffset(value.toDouble()); });

    m_close->setFixedSize(kCloseSize, kCloseSize);
    m_close->setIcon(materialIcon(QStringLiteral("close"), Qt::white, IconStyle::Rounded));
    m_close->setIconSize(QSize(22, 22));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0, 0, 0, 115); border: none;"
                                          " border-radius: %1px; }")
                               .arg(kCloseSize / 2));
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 115); color: white; font-size: 13px;"
                                            " border-radius: 13px; padding: 6px 14px;"));

    connect(m_previous, &QToolButton::clicked, this, &PageZoomViewer::goPrevious);
    connect(m_next, &QToolButton::clicked, this, &PageZoomViewer::goNext);
    connect(m_close, &QToolButton::clicked, this, &PageZoomViewer::closeRequested);
    showControls();
    layoutPages();
}

// The page views are children of the viewer, which destroys them; the map's raw pointers need no
// cleanup.
PageZoomViewer::~PageZoomViewer() = default;

QString PageZoomViewer::counterText() const
{
    return QStringLiteral("%1 / %2").arg(m_index + 1).arg(pageCount());
}

bool PageZoomViewer::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

// Makes the target the current page at once and lets the strip follow, so a second click on "next"
// during a slide counts from the target, not from the page still in view. An index out of range,
// or the current one, changes nothing.
void PageZoomViewer::goToPage(int index)
{
    if (index < 0 || index >= pageCount() || index == m_index)
        return;
    setIndex(index);
    m_slide->stop();
    // Starting from the present offset lets an interrupted slide go on without a jump, for example
    // from 1.4 towards 3.
    m_slide->setStartValue(m_offset);
    // Both ends must be doubles: the animation interpolates between values of one type.
    m_slide->setEndValue(double(index));
    m_slide->start();
}

void PageZoomViewer::goPrevious()
{
    if (canGoPrevious())
        goToPage(m_index - 1);
}

void PageZoomViewer::goNext()
{
    if (canGoNext())
        goToPage(m_index + 1);
}

// The pan is measured from the centred position, so scaling it by the same ratio keeps the point
// at the window's centre in place: going from 2 to 3 times, a pan of 40 becomes 60. Zooming out
// brings the edges inwards, hence the clamp before the layout.
void PageZoomViewer::zoomBy(double factor)
{
    const double scale = std::clamp(m_scale * factor, 1.0, maxScale);
    if (scale == m_scale)
        return;
    m_pan *= scale / m_scale;
    m_scale = scale;
    clampPan();
    layoutPages();
}

QRectF PageZoomViewer::pictureRect() const
{
    const auto found = m_views.find(m_index);
    // During a jump over several pages the target may have no view yet; the result is then an
    // empty rectangle.
    if (found == m_views.end())
        return {};
    const QRectF page = found->second->geometry();
    const auto *image = qobject_cast<const NetworkImage *>(found->second);
    if (!image || image->image().isNull())
        return page;
    const QSizeF fitted = QSizeF(image->image().size()).scaled(page.size(), Qt::KeepAspectRatio);
    return QRectF(page.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void PageZoomViewer::clampPan()
{
    if (m_scale <= 1) {
        m_pan = {};
        return;
    }
    // The picture's size at this zoom: the page fitted into the window, then scaled.
    QSizeF picture = QSizeF(size());
    // Without a picture the whole window counts as the page, so a page still loading can be panned
    // too.
    const auto found = m_views.find(m_index);
    if (const auto *image =
            found == m_views.end() ? nullptr : qobject_cast<const NetworkImage *>(found->second);
        image && !image->image().isNull())
        picture = QSizeF(image->image().size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    picture *= m_scale;
    // Whole pixels: the page view's geometry is rounded, and half a pixel would uncover a line.
    const double roomX = std::max(0.0, std::floor((picture.width() - width()) / 2));
    // In an 800 by 600 window, a 1000 by 2000 picture fits as 300 by 600 and at 2 times is 600 by
    // 1200. That leaves no room sideways and 300 px up or down.
    const double roomY = std::max(0.0, std::floor((picture.height() - height()) / 2));
    m_pan = QPointF(std::clamp(m_pan.x(), -roomX, roomX), std::clamp(m_pan.y(), -roomY, roomY));
}

void PageZoomViewer::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    // A page built again shows unzoomed.
    m_scale = 1;
    m_pan = {};
    showControls();
}

void PageZoomViewer::setOffset(double offset)
{
    m_offset = offset;
    layoutPages();
}

void PageZoomViewer::showControls()
{
    m_previous->setEnabled(canGoPrevious());
    m_next->setEnabled(canGoNext());
    m_counter->setText(counterText());
    m_counter->adjustSize();
    // The counter's width may have changed with its text, so it is centred again. This also clamps
    // the pan and lays the pages out.
    resizeEvent(nullptr);
}

// Returns the view of a page, building it on first use. The index must be a valid one, which the
// bounds in layoutPages ensure.
QWidget *PageZoomViewer::pageView(int index)
{
    const auto found = m_views.find(index);
    if (found != m_views.end())
        return found->second;
    QWidget *page = nullptr;
    const QString url = urlFor(m_pages.at(index).toObject());
    if (url.isEmpty()) {
        page = new UnavailablePage(this);
    } else {
        auto *view = new NetworkImage(this);
        view->setFit(NetworkImage::Fit::Contain);
        view->setLoadingView(centredWhiteSpinner);
        view->setErrorView([] { return new UnavailablePage; });
        // A picture that arrives while zoomed may be narrower than the page: keep it in view.
        connect(view, &NetworkImage::statusChanged, this, [this, index, view] {
            const auto shown = m_views.find(index);
            // The lookup also covers a status signal sent from within setUrl below: the view is
            // not in the map yet, and a layout at that moment would build a second one for the
            // same page.
            if (index == m_index && m_scale > 1 && shown != m_views.end() && shown->second == view) {
                clampPan();
                layoutPages();
            }
        });
        view->setUrl(url);
        page = view;
    }
    // Presses, drags and wheel turns over a page must reach the viewer, which handles them itself.
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_views.emplace(index, page);
    return page;
}

void PageZoomViewer::layoutPages()
{
    const int first = std::max(0, int(std::floor(m_offset)) - kKeptAround);
    const int last = std::min(pageCount() - 1, int(std::ceil(m_offset)) + kKeptAround);
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (it->first < first || it->first > last) {
            delete it->second;
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        QWidget *view = pageView(i);
        const double x = (i - m_offset) * width();
        // The current page alone is enlarged, about the window's centre and then shifted by the
        // pan.
        if (i == m_index && m_scale > 1) {
            const QSizeF zoomed = QSizeF(size()) * m_scale;
            const QPointF topLeft(x + (width() - zoomed.width()) / 2 + m_pan.x(),
                                  (height() - zoomed.height()) / 2 + m_pan.y());
            view->setGeometry(QRectF(topLeft, zoomed).toRect());
        } else {
            view->setGeometry(QRect(int(std::lround(x)), 0, width(), height()));
        }
        view->show();
        // A new child widget starts on top of its siblings; lowering it keeps the buttons and the
        // counter visible and clickable.
        view->lower();
    }
}

// The event may be null, as showControls calls this directly, so it must not be read.
void PageZoomViewer::resizeEvent(QResizeEvent *)
{
    m_previous->move(kNavInset, (height() - kNavButtonSize) / 2);
    m_next->move(width() - kNavInset - kNavButtonSize, (height() - kNavButtonSize) / 2);
    m_close->move(width() - kCloseInset - kCloseSize, kCloseInset);
    m_counter->move((width() - m_counter->width()) / 2, height() - kCounterBottom - m_counter->height());
    if (m_slide) {
        clampPan();
        layoutPages();
    }
}

void PageZoomViewer::keyPressEvent(QKeyEvent *event)
{
    // Some platforms, macOS among them, set the keypad modifier on plain arrow keys, so it has to
    // be let through.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        goPrevious();
        break;
    case Qt::Key_Right:
        goNext();
        break;
    case Qt::Key_Escape:
        Q_EMIT closeRequested();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool PageZoomViewer::event(QEvent *event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    // Pinch on a trackpad or touch screen; the others (begin, end, rotate, ...) are taken and ignored
    // so that the system goes on sending the pinch.
    const auto *gesture = static_cast<QNativeGestureEvent *>(event);
    // The gesture's value is a relative change: 0.1 zooms by 1.1. The lower bound keeps the factor
    // positive, and a NaN would pass through the clamp in zoomBy and stay in m_scale.
    if (gesture->gestureType() == Qt::ZoomNativeGesture && std::isfinite(gesture->value()))
        zoomBy(std::max(0.01, 1.0 + gesture->value()));
    event->accept();
    return true;
}

void PageZoomViewer::wheelEvent(QWheelEvent *event)
{
    // A standard wheel notch is 120 units. Finer devices send fractions of it, which give
    // fractional powers of the step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(kWheelStep, steps));
    event->accept();
}

void PageZoomViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Pressing catches a moving strip where it is. The offset and pan kept here are the base for
    // the whole drag.
    m_slide->stop();
    m_pressAt = event->position();
    m_pressOffset = m_offset;
    m_pressPan = m_pan;
}

void PageZoomViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const QPointF moved = event->position() - *m_pressAt;
    if (m_scale > 1) {
        // Counted from the press rather than from the last move, so distance dragged beyond an
        // edge does not add up as drift.
        m_pan = m_pressPan + moved;
        clampPan();
        layoutPages();
        return;
    }
    // Dragging left moves forward: in an 800 px window a press at offset 2 moved by -300 gives
    // 2.375 and still page 2, while -500 gives 2.625 and page 3. The ends stop the strip, and the
    // width of at least 1 avoids dividing by zero.
    const double offset = std::clamp(m_pressOffset - moved.x() / std::max(1, width()), 0.0,
                                     double(std::max(0, pageCount() - 1)));
    // The page more than half in view is the page shown.
    setIndex(int(std::lround(offset)));
    setOffset(offset);
}

void PageZoomViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return;
    m_pressAt.reset();
    // Off a whole page, the strip slides to the current one: back from 2.375 to 2, or on from
    // 2.625 to 3. A click that only stopped a slide, without moving, sends it on to its target in
    // the same way.
    if (m_scale > 1 || m_offset == double(m_index))
        return;
    m_slide->stop();
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(double(m_index));
    m_slide->start();
}
