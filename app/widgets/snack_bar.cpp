/*
 * Places a short message near the bottom of a window, in a child widget that deletes itself when
 * its timer runs out. showSnackBar first retires the bar on screen, then builds the new one on the
 * context's top-level window. No pointer to the current bar is kept: it is looked up by object
 * name among the window's direct children. An event filter on the window moves the bar again
 * whenever the window is resized.
 */
#include "widgets/snack_bar.h"

#include "widgets/painting.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr int kMargin = 24;
constexpr int kMinWidth = 288;
constexpr int kMaxWidth = 568;
// A failure's text may be the server's message, of any length; the bar shows a few lines of it.
constexpr int kMaxLines = 4;
constexpr auto kObjectName = "qingchuanSnackBar";

} // namespace

SnackBar::SnackBar(QWidget *window, const QString &text, int durationMs)
    : QWidget(window), m_label(new QLabel(this)), m_timer(new QTimer(this)), m_durationMs(durationMs)
{
    setObjectName(QLatin1String(kObjectName));
    setAttribute(Qt::WA_TranslucentBackground);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    theme::textTheme().bodyMedium.withColor(theme::onInverseSurface).applyTo(m_label);
    // The cut is measured with the label's font, so the theme style has to be applied first.
    m_label->setText(textBeginning(text, m_label->font(), kMaxWidth, kMaxLines));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);

    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    // A negative duration counts as 0, so the bar goes once control is back in the event loop;
    // m_durationMs keeps the value as passed.
    m_timer->start(std::max(0, durationMs));

    window->installEventFilter(this);
    place();
    show();
    raise();
}

// The text as shown: a message too long for the bar comes back shortened.
QString SnackBar::text() const
{
    return m_label->text();
}

SnackBar *SnackBar::current(const QWidget *context)
{
    if (!context)
        return nullptr;
    const QWidget *window = context->window();
    const auto bars =
        window->findChildren<SnackBar *>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
    // isHidden() rather than isVisible(), so a bar in a window not yet shown still counts as
    // current.
    for (SnackBar *bar : bars) {
        // A replaced one is hidden at once and only waits for its deferred delete.
        if (!bar->isHidden())
            return bar;
    }
    return nullptr;
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::place()
{
    QWidget *window = parentWidget();
    const int available = std::max(0, window->width() - 2 * kMargin);
    // 32 is the layout's left and right margins, 16 each, plus 2 pixels of slack.
    const int textWidth = m_label->fontMetrics().horizontalAdvance(m_label->text()) + 32 + 2;
    // The window's room wins over the minimum: a window 300 wide leaves 252, and the bar takes 252
    // although kMinWidth is 288.
    const int width = std::min(available, std::clamp(textWidth, kMinWidth, kMaxWidth));
    // The label wraps, so the height follows from the width and is worked out after it.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(p, QRectF(rect()), theme::inverseSurface.color(), 4);
}

SnackBar *showSnackBar(QWidget *context, const QString &text, int durationMs)
{
    if (!context)
        return nullptr;
    hideSnackBar(context);
    return new SnackBar(context->window(), text, durationMs);
}

void hideSnackBar(QWidget *context)
{
    // Hiding is what ends the loop, since current() skips hidden bars; with deleteLater() alone
    // the same bar would be found forever.
    while (SnackBar *bar = SnackBar::current(context)) {
        bar->hide();
        bar->deleteLater();
    }
}
