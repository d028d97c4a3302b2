/*
 * Draws a strip of equally wide text tabs and reports the key of the one picked by mouse or arrow
 * key. Both inputs end in select(), which changes the index at once and lets an animation carry
 * the underline after it. Two positions are therefore kept: m_index decides the label colours and
 * the current key, m_shownIndex only where the underline is painted. Painting, hit testing and the
 * underline all take their geometry from tabRect().
 */
#include "pages/poetry/poetry_passage_tabs.h"

#include "pages/poetry/poetry_theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHeight = 46;
constexpr int kAnimationMs = 220;
constexpr qreal kUnderline = 2;
constexpr theme::Argb kSelected{0xFF22303F};
constexpr theme::Argb kDivider{0xFFE7EBF3};

QFont labelFont(bool selected)
{
    return theme::sans(13.5, selected ? QFont::Medium : QFont::Normal);
}

} // namespace

PoetryPassageTabs::PoetryPassageTabs(Labels labels, const QString &selected,
                                     std::function<void(const QString &)> onSelect, QWidget *parent)
    : QWidget(parent), m_labels(std::move(labels)), m_onSelect(std::move(onSelect)),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("poetryPassageTabs"));
    const QStringList all = keys();
    // indexOf() gives -1 for an unknown key, which max() turns into the first tab; with no labels
    // the index is 0 too.
    m_index = std::max(0, int(all.indexOf(selected)));
    m_shownIndex = m_index;
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownIndex = value.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty strip takes no space and never gets the hand cursor or keyboard focus.
    if (m_labels.isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_labels.value(m_index).second);
}

QStringList PoetryPassageTabs::keys() const
{
    QStringList out;
    for (const auto &[key, label] : m_labels)
        out.append(key);
    return out;
}

QString PoetryPassageTabs::currentKey() const
{
    return m_labels.value(m_index).first;
}

QRect PoetryPassageTabs::tabRect(int index) const
{
    if (m_labels.isEmpty() || index < 0 || index >= m_labels.size())
        return {};
    // Both edges are rounded from the same products, so neighbours meet without gap or overlap:
    // three tabs in a width of 100 have edges 0, 33, 67 and 100.
    const qreal tabWidth = qreal(width()) / m_labels.size();
    const int left = int(std::lround(index * tabWidth));
    const int right = int(std::lround((index + 1) * tabWidth));
    return QRect(left, 0, right - left, height());
}

QSize PoetryPassageTabs::sizeHint() const
{
    if (m_labels.isEmpty())
        return {0, 0};
    qreal widest = 0;
    // Measured in the heavier selected font, since each label may become the selected one; 32 is
    // the room added per tab.
    for (const auto &[key, label] : m_labels)
        widest = std::max(widest, QFontMetricsF(labelFont(true)).horizontalAdvance(label));
    return QSize(int(std::ceil((widest + 32) * m_labels.size())), kHeight);
}

QSize PoetryPassageTabs::minimumSizeHint() const
{
    return m_labels.isEmpty() ? QSize(0, 0) : QSize(0, kHeight);
}

std::pair<qreal, qreal> PoetryPassageTabs::underlineAt(qreal index) const
{
    // Between two tabs the underline's place and width blend linearly.
    const auto at = [this](int i) {
        // QRect::center() is a whole pixel, hence the added 0.5: a tab from 0 with width 101 has
        // its centre at 50.5, so a label 41 wide starts at 30.
        const QRect tab = tabRect(i);
        const qreal labelWidth = QFontMetricsF(labelFont(true)).horizontalAdvance(m_labels.at(i).second);
        return std::pair<qreal, qreal>(tab.center().x() + 0.5 - labelWidth / 2, labelWidth);
    };
    // An index of 0.25 blends a quarter of the way from tab 0 to tab 1. On the last tab low and
    // high coincide, so at() is never asked for a tab past the end.
    const int low = std::clamp(int(std::floor(index)), 0, int(m_labels.size()) - 1);
    const int high = std::clamp(low + 1, 0, int(m_labels.size()) - 1);
    const qreal t = std::clamp(index - low, 0.0, 1.0);
    const auto [x0, w0] = at(low);
    const auto [x1, w1] = at(high);
    return {x0 + (x1 - x0) * t, w0 + (w1 - w0) * t};
}

void PoetryPassageTabs::paintEvent(QPaintEvent *)
{
    if (m_labels.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, height() - 1, width(), 1), QColor(kDivider));
    for (int i = 0; i < m_labels.size(); ++i) {
        const bool selected = i == m_index;
        p.setFont(labelFont(selected));
        p.setPen(selected ? QColor(kSelected) : QColor(poetry_colors::muted));
        p.drawText(tabRect(i), Qt::AlignCenter | Qt::TextSingleLine, m_labels.at(i).second);
    }
    const auto [left, lineWidth] = underlineAt(m_shownIndex);
    p.setPen(QPen(QColor(kSelected), kUnderline, Qt::SolidLine, Qt::RoundCap));
    // At a height of 46 the line is centred on 44 and covers 43 to 45, just above the divider. The
    // round caps add half the pen width at each end, so the line is drawn that much shorter on
    // both sides.
    const qreal y = height() - 1 - kUnderline / 2;
    p.drawLine(QPointF(left + kUnderline / 2, y), QPointF(left + lineWidth - kUnderline / 2, y));
}

void PoetryPassageTabs::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    for (int i = 0; i < m_labels.size(); ++i) {
        if (tabRect(i).contains(event->position().toPoint())) {
            select(i);
            return;
        }
    }
}

void PoetryPassageTabs::keyPressEvent(QKeyEvent *event)
{
    // At the first or last tab the arrow key goes to the base class instead of wrapping round.
    if (event->key() == Qt::Key_Left && m_index > 0)
        select(m_index - 1);
    else if (event->key() == Qt::Key_Right && m_index + 1 < m_labels.size())
        select(m_index + 1);
    else
        QWidget::keyPressEvent(event);
}

// Picking the current tab again skips the animation but still calls the callback.
void PoetryPassageTabs::select(int index)
{
    if (index != m_index) {
        m_animation->stop();
        // Starts from where the underline stands now, so a pick made during an animation does not
        // make it jump.
        m_animation->setStartValue(m_shownIndex);
        m_animation->setEndValue(qreal(index));
        m_index = index;
        setAccessibleName(m_labels.at(index).second);
        m_animation->start();
        update();
    }
    // The owner may rebuild around us; keep our own copy of the callback for the call.
    if (const auto onSelect = m_onSelect)
        onSelect(m_labels.at(index).first);
}
