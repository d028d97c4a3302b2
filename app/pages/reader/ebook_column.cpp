/*
 * Scrolls the column either by a running animation or at once, and gives way the moment the user
 * scrolls. Wheel, key and scroll bar input all end in userScroll(), which stops the animation and
 * emits userScrolled(). A change of the value alone takes no part in this, so the animation does
 * not stop itself.
 */
#include "pages/reader/ebook_column.h"

#include "widgets/common.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int kRevealMs = 380;

bool scrollsTheColumn(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

EbookColumn::EbookColumn(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    m_animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_animation->setDuration(kRevealMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    viewport()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
    // Clicks on the bar's track and arrows, and dragging its handle; an animation or a
    // setValue() never triggers an action.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction)
            userScroll();
    });
}

void EbookColumn::animateTo(int offset)
{
    glideScrollBar(*m_animation, offset);
}

void EbookColumn::jumpToTop()
{
    // A running animation would write its next value over the 0.
    m_animation->stop();
    verticalScrollBar()->setValue(0);
}

bool EbookColumn::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

bool EbookColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A purely sideways wheel does not count as a user scroll, so the animation runs on.
        if (wheel->angleDelta().y() != 0 || wheel->pixelDelta().y() != 0)
            userScroll();
    }
    return QScrollArea::eventFilter(watched, event);
}

void EbookColumn::keyPressEvent(QKeyEvent *event)
{
    // The animation stops before the base class moves the bar, or its next step would undo the
    // key's scroll.
    if (scrollsTheColumn(event->key()))
        userScroll();
    QScrollArea::keyPressEvent(event);
}

void EbookColumn::userScroll()
{
    // The user takes over: the reader's own scroll stops where it is.
    m_animation->stop();
    Q_EMIT userScrolled();
}
