/*
 * Builds a plain child widget fixed at one pixel high and coloured by its style sheet.
 */
#include "widgets/hairline.h"

#include "widgets/theme.h"

#include <QWidget>

QWidget *hairlineRule(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(theme::hairline.css()));
    return line;
}
