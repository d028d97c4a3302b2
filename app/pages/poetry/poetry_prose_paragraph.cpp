/*
 * Lays out a paragraph by putting a fixed-size box in front of its pieces in a flow layout, which
 * makes the indent wrap like any other piece.
 */
#include "pages/poetry/poetry_prose_paragraph.h"

#include "widgets/flow_layout.h"

namespace {
constexpr int kRowGap = 8;
constexpr int kSpaceAfter = 16;
} // namespace

PoetryProseParagraph::PoetryProseParagraph(const QList<QWidget *> &children, QWidget *parent)
    : QWidget(parent), m_flow(new FlowLayout(this, 0, kRowGap))
{
    setObjectName(QStringLiteral("poetryProseParagraph"));
    m_flow->setContentsMargins(0, 0, 0, kSpaceAfter);
    // A widget, not a spacer: the flow skips empty items.
    auto *indentBox = new QWidget(this);
    indentBox->setObjectName(QStringLiteral("poetryProseIndent"));
    indentBox->setFixedSize(indent, 1);
    m_flow->addWidget(indentBox);
    for (QWidget *child : children)
        m_flow->addWidget(child);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The row count depends on the width, so the parent layout has to ask for the height that goes
    // with it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}
