/*
 * Keeps the full text apart from the shown cut: setting the text or resizing the label recomputes
 * both the cut and the tooltip from the stored whole.
 */
#include "widgets/elided_label.h"

#include "widgets/buttons.h"
#include "widgets/text_beginning.h"

namespace {

constexpr int kToolTipWidth = 480;
constexpr int kToolTipLines = 12;

} // namespace

ElidedLabel::ElidedLabel(const QString &text, const theme::TextStyle &style, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    style.applyTo(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Taken after the style is applied, since the height follows its font.
    setFixedHeight(fontMetrics().height() + 2);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 4, height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const int room = std::max(0, width());
    // Set before the tooltip, because isElided compares the shown text with the full one.
    setText(fontMetrics().elidedText(textBeginning(m_full, font(), room), Qt::ElideRight, room));
    // The tooltip wraps what it shows: a few lines of the text, not all of a very long one.
    setToolTip(isElided() ? plainToolTip(textBeginning(m_full, font(), kToolTipWidth, kToolTipLines))
                          : QString());
}
