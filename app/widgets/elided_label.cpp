#include "widgets/elided_label.h"

#include "widgets/buttons.h"

ElidedLabel::ElidedLabel(const QString &text, const theme::TextStyle &style, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    style.applyTo(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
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
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width())));
    setToolTip(isElided() ? plainToolTip(m_full) : QString());
}
