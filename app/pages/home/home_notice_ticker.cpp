/*
 * Shows notices one at a time in a strip of fixed height and hands a tapped one to the callback.
 * setNotices stores the list and starts the timer when there are two or more; each timeout moves
 * to the next notice and runs an animation whose value, kept in m_transition, tells paintEvent how
 * far the old text has left and the new one has arrived. Whether the current notice has a jump
 * decides the cursor, the focus policy and the hint, so these follow every change of notice.
 */
#include "pages/home/home_notice_ticker.h"

#include "pages/home/home_logic.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/painting.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

int noticeIntervalMs = 4000;
constexpr int noticeTurnMs = 420;
constexpr qreal radius = home_look::cardRadius;
constexpr theme::Argb noticeFill{0xFFF3F1FE};
constexpr theme::Argb noticeBorder{0xFFDCD6FA};

QString text(const QJsonObject &o, const char *key)
{
    return shownText(o.value(QLatin1String(key)));
}

} // namespace

// ---- Notice ticker ------------------------------------------------------------------------

void NoticeTicker::setInterval(int ms)
{
    // Shared by the tickers of the process and read only in restart(), so a timer already running
    // keeps its old interval.
    noticeIntervalMs = ms;
}

NoticeTicker::NoticeTicker(FeedTap onOpen, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_timer(new QTimer(this)),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("noticeTicker"));
    setFixedHeight(50);
    m_animation->setDuration(noticeTurnMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_transition = v.toReal();
        update();
    });
    connect(m_timer, &QTimer::timeout, this, &NoticeTicker::advance);
    TapHandler::attach(
        this,
        [this] {
            if (!tappable())
                return;
            // Opening a notice may leave the page and delete this ticker, and the stored callback
            // with it, while the callback runs: run a copy.
            const FeedTap onOpen = m_onOpen;
            onOpen(current());
        },
        TapHandler::Cursor::Keep);
    hide();
}

bool NoticeTicker::timerRunning() const
{
    return m_timer->isActive();
}

QJsonObject NoticeTicker::current() const
{
    // Gives an empty object for an empty list or an entry that is no object, so callers need no
    // check of their own.
    return m_notices.isEmpty() ? QJsonObject() : m_notices.at(m_index % m_notices.size()).toObject();
}

QString NoticeTicker::currentText() const
{
    return text(current(), "content");
}

bool NoticeTicker::tappable() const
{
    return home::hasJump(current());
}

void NoticeTicker::showTappable()
{
    // A notice that goes nowhere is neither pointed at nor reached with Tab.
    const bool tap = tappable();
    setCursor(tap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(tap ? Qt::TabFocus : Qt::NoFocus);
}

void NoticeTicker::setNotices(const QJsonArray &notices)
{
    // Compared before m_notices is replaced. A refresh with the same count leaves the running
    // timer alone, so the shown notice gets no extra time.
    const bool countChanged = notices.size() != m_notices.size();
    m_notices = notices;
    // With index 3 and a new list of three the ticker goes back to 0; index 1 would stay.
    if (m_index >= m_notices.size())
        m_index = 0;
    setVisible(!m_notices.isEmpty());
    showTappable();
    if (countChanged)
        restart();
    update();
}

void NoticeTicker::restart()
{
    m_timer->stop();
    if (m_notices.size() >= 2)
        m_timer->start(noticeIntervalMs);
}

void NoticeTicker::advance()
{
    if (m_notices.isEmpty())
        return;
    // Taken before the index moves, since currentText() reads through it.
    m_previousText = currentText();
    m_index = (m_index + 1) % int(m_notices.size());
    showTappable();
    m_transition = 0;
    // start() does nothing on a running animation, so it is stopped first and the new slide begins
    // at 0.
    m_animation->stop();
    m_animation->start();
    update();
}

void NoticeTicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px outline on pixel centres and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(noticeBorder.color(), 1));
    p.setBrush(noticeFill.color());
    p.drawRoundedRect(box, 16, 16);
    // The megaphone badge.
    const QRectF badge(12, (height() - 30) / 2.0, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::accent.color());
    p.drawRoundedRect(badge, 10, 10);
    paintIcon(&p, badge.adjusted(6, 6, -6, -6), QStringLiteral("campaign"), theme::white.color(),
              IconStyle::Rounded);

    qreal right = width() - 16;
    p.setFont(theme::sans(13, QFont::Bold));
    if (tappable()) {
        const QString hint = QStringLiteral("查看详情 ›");
        const qreal w = p.fontMetrics().horizontalAdvance(hint);
        p.setPen(theme::accent.color());
        p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, hint);
        right -= w + 14;
    }
    // The text starts 12 px after the badge, which ends at 42. At width 400 with a 70 px hint,
    // right falls from 384 to 300 and the box is 246 px wide.
    const QRectF textBox(54, 0, std::max<qreal>(0, right - 54), height());
    p.save();
    p.setClipRect(textBox);
    p.setFont(theme::sans(14, QFont::DemiBold));
    const auto drawLine = [&](const QString &line, qreal dy, qreal opacity) {
        p.setOpacity(opacity);
        p.setPen(theme::text.color());
        p.drawText(textBox.translated(0, dy), Qt::AlignVCenter | Qt::AlignLeft,
                   elideRight(line, p.font(), int(textBox.width())));
    };
    // At the fixed height of 50 this is 30 px: a quarter through, the old line is 7.5 px up at
    // opacity 0.75 and the new one 22.5 px down at 0.25.
    const qreal travel = height() * 0.6;
    if (m_transition < 1)
        drawLine(m_previousText, -travel * m_transition, 1 - m_transition);
    drawLine(currentText(), travel * (1 - m_transition), m_transition);
    p.restore();
}
