/*
 * Provides the pieces that pages are built from: plain text labels, a shadowed card, a scrolling
 * page and a book cover. The scrolling page keeps Qt's own vertical bar hidden but in charge of
 * the position, and mirrors it in a floating bar, with signals linking the two both ways. Given a
 * refresh callback, it also turns mouse drags on the viewport into scrolling or a pull; a long
 * enough pull starts a coroutine that keeps the disc spinning until the callback ends. The card
 * and the cover paint their own backgrounds and have their shadows attached separately.
 */
#include "widgets/common.h"

#include "services/async.h"
#include "widgets/box_shadow.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/page_skeleton.h"
#include "widgets/text_beginning.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// More lines than any page shows of one label.
constexpr int kPlainLabelLines = 64;

} // namespace

QLabel *plainLabel(const QString &text, const theme::TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Measured with the style's font, because the style reaches the label only on the next line.
    label->setText(shownBeginning(text, style.font, kPlainLabelLines, kLongestBeginning));
    style.applyTo(label);
    return label;
}

// Cuts the text to fit the label's current font, so the font has to be set first; a later font
// change does not cut it again.
void setShownText(QLabel *label, const QString &text, int lines)
{
    label->setText(shownBeginning(text, label->font(), lines));
}

// ---- SectionCard ----

SectionCard::SectionCard(QWidget *child, const QMargins &padding, qreal radius, QWidget *parent)
    : QWidget(parent), m_child(child), m_radius(radius)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    markAsSurface(this);
    // The colour is ARGB, so 0x11 is an alpha of 17 out of 255. The shadow shares the radius that
    // paintEvent uses, which keeps the corners in line.
    attachBoxShadow(this, BoxShadow{QColor::fromRgba(0x11282050), QPointF(0, 8), 22, radius});
}

void SectionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(theme::white));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// ---- PageScroll ----

// The pull-to-refresh disc: follows the pull, then spins until the refresh completes.
class PageScroll::RefreshIndicator : public QWidget
{
public:
    static constexpr int diameter = 40;

    explicit RefreshIndicator(QWidget *parent) : QWidget(parent), m_spin(new QVariantAnimation(this))
    {
        // The disc floats over the page, so the mouse must reach what lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The extra 16 pixels are room for the shadow: paintEvent puts the disc 8 from the left
        // and 4 from the top, which leaves 8 at the right and 12 below.
        resize(diameter + 16, diameter + 16);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(1000);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        hide();
    }

    void setPullFraction(qreal fraction)
    {
        // A pull past the threshold comes in above 1 and is held at the full arc.
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        update();
    }
    void setSpinning(bool spinning)
    {
        if (spinning)
            m_spin->start();
        else
            m_spin->stop();
        m_spinning = spinning;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(8, 4, diameter, diameter);
        int margin = 0;
        // The call fills in margin, the blur room around the box; taking it off the position below
        // puts the shadow's box on the disc, 2 pixels lower.
        const QImage shadow =
            boxShadowImage(disc.size().toSize(), diameter / 2.0, QColor(0, 0, 0, 50), 6, &margin);
        p.drawImage(disc.topLeft() + QPointF(0, 2) - QPointF(margin, margin), shadow);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::white));
        p.drawEllipse(disc);
        QPen pen(QColor(theme::primary), 2.5);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        const QRectF arc = disc.adjusted(11, 11, -11, -11);
        if (m_spinning) {
            const int start = int(-m_spin->currentValue().toReal() * 16);
            p.drawArc(arc, start, 270 * 16);
        } else {
            p.setOpacity(0.4 + 0.6 * m_fraction);
            // Starts at twelve o'clock and grows clockwise: half a pull draws 150 degrees at
            // opacity 0.7, a full one 300 degrees at opacity 1.
            p.drawArc(arc, 90 * 16, int(-m_fraction * 300 * 16));
        }
    }

private:
    QVariantAnimation *m_spin;
    qreal m_fraction = 0;
    bool m_spinning = false;
};

QString slimScrollBarStyleSheet()
{
    // The width of 10, less the bar's right margin of 2 and the handle's side margins of 1 each,
    // leaves a thumb 6 wide, which the radius of 3 rounds fully.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; "
               "margin: 0 1px; }"
               "QScrollBar::handle:vertical:hover { background: %2; }"
               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(theme::onSurface.css(0.353), theme::onSurface.css(0.549));
}

namespace {

// The page's floating bar: a slim thumb drawn at the right edge of a wider clear strip that all
// takes the thumb, so the pointer need not find it to the pixel; under the pointer, or held,
// the thumb widens and darkens to show it is caught.
class OverlayScrollBar : public QScrollBar
{
public:
    static constexpr int stripWidth = 16;

    explicit OverlayScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent)
    {
        // The sheet only shapes the parts: a handle across the whole strip, no arrows.
        setStyleSheet(
            QStringLiteral(
                "QScrollBar:vertical { background: transparent; border: none; width: %1px; margin: 2px 0; }"
                "QScrollBar::handle:vertical { background: transparent; border: none; min-height: 32px; }"
                "QScrollBar::add-line, QScrollBar::sub-line { height: 0; border: none; }"
                "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                .arg(stripWidth));
    }

    // Asks the style where the slider is, so the thumb painted has the same top and height as the
    // part that takes the mouse.
    QRect handleRect() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRect handle = handleRect();
        if (handle.isEmpty())
            return;
        const bool caught = underMouse() || isSliderDown();
        const qreal thumbWidth = caught ? 10 : 6;
        // The right edge stays put and the thumb widens to the left: in a strip of 16 it spans 7
        // to 13 when idle and 3 to 13 when caught.
        const QRectF thumb(width() - 3 - thumbWidth, handle.top(), thumbWidth, handle.height());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::onSurface.withOpacity(caught ? 0.549 : 0.353));
        p.drawRoundedRect(thumb, thumbWidth / 2, thumbWidth / 2);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QScrollBar::enterEvent(event);
        // The thumb's width and colour depend on underMouse, so a change of hover needs a repaint.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QScrollBar::leaveEvent(event);
        update();
    }
};

} // namespace

// Animates the scroll bar that the glide targets from its present value to the one given. The
// running glide is stopped first, so a new request replaces it even when no new movement follows;
// a target that is not a scroll bar ends there.
void glideScrollBar(QPropertyAnimation &glide, int value)
{
    auto *bar = qobject_cast<QScrollBar *>(glide.targetObject());
    glide.stop();
    if (!bar)
        return;
    // Clamped before the comparison: a bar resting at its maximum of 500 and asked for 900 has
    // nowhere to go, and no animation starts.
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    if (target == bar->value())
        return;
    glide.setStartValue(bar->value());
    glide.setEndValue(target);
    glide.start();
}

QMargins PageScroll::paddingForWidth(int windowWidth)
{
    // A width equal to the breakpoint still gets the narrow padding.
    if (windowWidth > breakpoint)
        return {40, 34, 40, 48};
    return {16, 16, 16, 48};
}

PageScroll::PageScroll(QWidget *child, RefreshCallback onRefresh, QWidget *parent)
    : QScrollArea(parent), m_child(child), m_frame(new QWidget), m_frameLayout(new QVBoxLayout(m_frame)),
      m_onRefresh(std::move(onRefresh)), m_overlayBar(new OverlayScrollBar(this)),
      m_overlayHide(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The real bar stays hidden; a slim one floats over the content and shows while scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_frame->setAutoFillBackground(false);
    m_frameLayout->setSpacing(0);
    if (child)
        m_frameLayout->addWidget(child);
    // The stretch takes up spare height, so a short page stays at the top instead of being spread
    // out.
    m_frameLayout->addStretch(1);
    // The scroll area takes ownership of the frame here, and with it the child the layout has
    // placed inside.
    setWidget(m_frame);

    m_overlayBar->hide();
    QScrollBar *real = verticalScrollBar();
    connect(real, &QScrollBar::rangeChanged, m_overlayBar, [this, real](int min, int max) {
        // A thumb held at the end stays there as the page grows (a list that loads more as it
        // nears its end), so holding it reaches the real end, as a finger held at the foot would.
        const bool heldAtEnd =
            m_overlayBar->isSliderDown() && m_overlayBar->value() == m_overlayBar->maximum();
        // The held state is read before this line because a new maximum would make the thumb look
        // short of the end. Held at 500 of 500 while the page grows to 800, it is moved on to 800
        // below.
        m_overlayBar->setRange(min, max);
        m_overlayBar->setPageStep(real->pageStep());
        if (max <= min)
            m_overlayBar->hide();
        else if (underMouse())
            revealOverlayBar();
        // This also moves the real bar, through the connection from the floating bar's
        // valueChanged.
        if (heldAtEnd)
            m_overlayBar->setValue(max);
    });
    connect(real, &QScrollBar::valueChanged, this, [this](int value) {
        m_overlayBar->setValue(value);
        revealOverlayBar();
    });
    // The two bars set each other without looping, because valueChanged is emitted only when the
    // value really changes.
    connect(m_overlayBar, &QScrollBar::valueChanged, real, &QScrollBar::setValue);
    m_overlayHide->setSingleShot(true);
    m_overlayHide->setInterval(1200);
    connect(m_overlayHide, &QTimer::timeout, this, [this] {
        // While the pointer is over the page the bar stays, as the desktop's overlay bars do;
        // leaving the page starts the wait again.
        if (underMouse())
            return;
        // The timer is single shot, so while the thumb is held it is started again to check once
        // more after another 1200 ms.
        if (m_overlayBar->isSliderDown())
            m_overlayHide->start();
        else
            m_overlayBar->hide();
    });

    if (m_onRefresh) {
        m_indicator = new RefreshIndicator(this);
        viewport()->installEventFilter(this);
    }
    applyPadding();
}

QMargins PageScroll::padding() const
{
    return m_frameLayout->contentsMargins();
}

// A viewport 600 high gives 150; at 256 or less the floor of 64 holds, which also keeps setPull
// from dividing by zero.
int PageScroll::refreshThreshold() const
{
    // A quarter of the visible height, as touch pulls feel natural, but never a hair trigger.
    return std::max(64, viewport()->height() / 4);
}

// Picks the padding by the width of the whole window, not of the page, and so watches that window
// for resizes. When the page has moved to another window, the event filter moves with it.
void PageScroll::applyPadding()
{
    QWidget *win = window();
    if (win != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = win;
        // A page without a parent is its own window; its resizeEvent already calls this, so it
        // needs no filter on itself.
        if (m_window && m_window != this)
            m_window->installEventFilter(this);
    }
    const QMargins wanted = paddingForWidth(win ? win->width() : width());
    // This runs on every resize, and setting the same margins again would only cost another layout
    // pass.
    if (m_frameLayout->contentsMargins() != wanted)
        m_frameLayout->setContentsMargins(wanted);
}

void PageScroll::placeOverlayBar()
{
    m_overlayBar->setGeometry(width() - OverlayScrollBar::stripWidth, 0, OverlayScrollBar::stripWidth,
                              height());
}

void PageScroll::revealOverlayBar()
{
    if (m_overlayBar->maximum() <= m_overlayBar->minimum())
        return;
    placeOverlayBar();
    m_overlayBar->show();
    m_overlayBar->raise();
    // Starting a running timer restarts it, so the wait counts from the latest reveal.
    m_overlayHide->start();
}

void PageScroll::enterEvent(QEnterEvent *event)
{
    QScrollArea::enterEvent(event);
    revealOverlayBar();
}

void PageScroll::leaveEvent(QEvent *event)
{
    QScrollArea::leaveEvent(event);
    // The timer may have run out while the pointer was inside, without hiding the bar; nothing
    // else would then hide it after the pointer leaves.
    if (m_overlayBar->isVisible())
        m_overlayHide->start();
}

bool PageScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        applyPadding();
    // QScrollArea uses this same filter to follow size changes of its content, so events are
    // passed on, not swallowed.
    return QScrollArea::eventFilter(watched, event);
}

// A drag runs over three events: the press notes the position, each move applies the change in y,
// and the release decides between refreshing and letting go. Returning true ends the handling
// here, and the other events go on to the base class.
bool PageScroll::viewportEvent(QEvent *event)
{
    if (!m_onRefresh)
        return QScrollArea::viewportEvent(event);
    // The mouse drags the page like a finger: scrolling it, and pulling it down at the top.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton && !m_refreshing) {
            m_dragging = true;
            m_dragLast = e->position();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_dragging)
            break;
        const qreal dy = e->position().y() - m_dragLast.y();
        m_dragLast = e->position();
        QScrollBar *bar = verticalScrollBar();
        // An open pull takes the upward moves too, until it is used up: a pull of 10 and a move of
        // -30 give 0, and only the next move scrolls the page.
        if (m_pull > 0 || (bar->value() <= bar->minimum() && dy > 0)) {
            // Past the top: the pull follows at half speed, as an overscroll resists.
            setPull(std::max(0.0, m_pull + dy / 2));
        } else {
            // Dragging down gives a positive dy and lowers the value, so the content moves with
            // the pointer; the bar clamps at its ends.
            bar->setValue(bar->value() - qRound(dy));
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragging)
            break;
        m_dragging = false;
        if (m_pull >= refreshThreshold())
            refresh();
        else
            setPull(0);
        return true;
    }
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

void PageScroll::setPull(qreal distance)
{
    m_pull = distance;
    if (!m_indicator)
        return;
    // While a refresh runs, a pull of 0 must not hide the disc, which is then the spinner.
    if (m_pull <= 0 && !m_refreshing) {
        m_indicator->hide();
        return;
    }
    // The disc travels at most 40 pixels: with a threshold of 150, a pull of 75 gives 20 and a top
    // at 12, and longer pulls stop at 32.
    const qreal travel =
        m_refreshing ? 40 : std::min(m_pull, qreal(refreshThreshold())) * 40 / refreshThreshold();
    m_indicator->move((width() - m_indicator->width()) / 2, int(travel) - 8);
    m_indicator->setPullFraction(m_pull / refreshThreshold());
    m_indicator->show();
    m_indicator->raise();
}

void PageScroll::refresh()
{
    // A second request during a refresh is dropped, so the callback never runs twice at once for a
    // page.
    if (!m_onRefresh || m_refreshing)
        return;
    runDetached(runRefresh(), "page refresh");
}

QCoro::Task<> PageScroll::runRefresh()
{
    // The page can be deleted while the callback is awaited. Qt clears this pointer when that
    // happens, so it is tested before members are touched again.
    QPointer<PageScroll> self(this);
    // Has to be set before setPull(0) below, which would otherwise hide the disc instead of
    // parking it at full travel.
    m_refreshing = true;
    m_pull = 0;
    if (m_indicator) {
        m_indicator->setSpinning(true);
        setPull(0);
    }
    try {
        co_await m_onRefresh();
    } catch (const std::exception &error) {
        // The page shows its own failures; a refresh must never take the frame down with it.
        qWarning("page refresh failed: %s", error.what());
    }
    if (!self)
        co_return;
    // A callback whose exception was caught above gets here too, so the page can be refreshed
    // again.
    m_refreshing = false;
    if (m_indicator) {
        m_indicator->setSpinning(false);
        m_indicator->hide();
    }
}

void PageScroll::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeOverlayBar();
    applyPadding();
}

void PageScroll::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // In the constructor the page may still be its own window; once it is shown inside another,
    // the padding has to follow that one.
    applyPadding();
}

// ---- BookCover ----

BookCover::BookCover(const QJsonObject &item, qreal radius, const QString &badge, QWidget *parent)
    : QWidget(parent), m_item(item), m_radius(radius), m_badge(badge), m_colors(coverColorsOf(item))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the policy carries this flag; without it the cover
    // would lose its 3 to 4 shape.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    markAsSurface(this);
    attachBoxShadow(this, BoxShadow{QColor::fromRgba(0x29282050), QPointF(0, 10), 22, radius});

    const QString url = coverUrlOf(item);
    if (!url.isEmpty()) {
        m_picture = new NetworkImage(this);
        m_picture->setFit(NetworkImage::Fit::Cover);
        m_picture->setCornerRadius(radius);
        // Covers are small tiles: a big picture is decoded no larger than a tile ever shows it.
        m_picture->setMaxDecodeSize(QSize(720, 960));
        m_picture->setLoadingView(
            [radius] {
                auto *skeleton = new PageSkeleton;
                skeleton->setCornerRadius(radius);
                return skeleton;
            },
            [](QWidget *view, std::optional<double> progress) {
                // The cast holds only as long as the function above returns a PageSkeleton, so
                // change the two together.
                static_cast<PageSkeleton *>(view)->setProgress(progress);
            });
        // A failed picture leaves the gradient and its placeholder glyph, drawn by the cover.
        connect(m_picture, &NetworkImage::statusChanged, this, qOverload<>(&QWidget::update));
        // Comes last, so the fit, the decode limit, the loading view and the status connection are
        // in place for whatever this starts.
        m_picture->setUrl(url);
    }
    if (!badge.isEmpty()) {
        // A child above the picture view, so the picture never covers it.
        m_badgeLabel = new QLabel(this);
        m_badgeLabel->setTextFormat(Qt::PlainText);
        m_badgeLabel->setFont(theme::sans(10, QFont::ExtraBold));
        // Needs the font set above, since setShownText measures with it.
        setShownText(m_badgeLabel, badge);
        m_badgeLabel->setStyleSheet(
            QStringLiteral("QLabel { color: white; background: %1; border-radius: 7px;"
                           " padding: 3px 8px; }")
                .arg(theme::Argb{0xD95B50E0}.css()));
        // No layout manages the badge, so it takes its size here, once text, font and padding are
        // known.
        m_badgeLabel->adjustSize();
        m_badgeLabel->move(9, 9);
        m_badgeLabel->raise();
    }
}

// False while the picture is still loading, so the glyph is not drawn during that time.
bool BookCover::showsPlaceholder() const
{
    return !m_picture || m_picture->status() == NetworkImage::Status::Failed ||
           m_picture->status() == NetworkImage::Status::Empty;
}

int BookCover::heightForWidth(int width) const
{
    // A width of 120 gives 160, the same shape as sizeHint; 100 gives 133 after rounding.
    return qRound(width * 4.0 / 3.0);
}

QSize BookCover::sizeHint() const
{
    return {120, 160};
}

void BookCover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture is in no layout, so it is stretched over the cover by hand.
    if (m_picture)
        m_picture->setGeometry(rect());
}

// The gradient is painted whatever state the picture is in. Qt paints a parent before its
// children, so the picture and the badge land on top of it.
void BookCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, m_colors.start);
    gradient.setColorAt(1, m_colors.end);
    p.fillPath(shape, gradient);

    if (showsPlaceholder()) {
        const QRectF glyph(rect().center().x() - 20 + 0.5, rect().center().y() - 20 + 0.5, 40, 40);
        paintIcon(&p, glyph, QStringLiteral("image"), QColor::fromRgba(0x8CFFFFFF));
    }
}
