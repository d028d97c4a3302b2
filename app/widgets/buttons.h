#pragma once

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QToolButton>

// The Material button kinds the pages use, in the app's accent colour unless told otherwise.
enum class ButtonKind {
    Filled,   // accent fill, white text: the main action
    Tonal,    // light accent tint, accent text
    Outlined, // outline, accent text: the secondary action ("取消")
    Text,     // text only
};

struct ButtonLook
{
    ButtonKind kind = ButtonKind::Filled;
    QColor accent = theme::accent;
    int height = 40;
    int radius = -1; // -1: fully rounded ends
    int horizontalPadding = 24;
    qreal fontSize = 14;
};

// A tooltip that shows `text` literally (Qt would read tags in it as rich text).
QString plainToolTip(const QString &text);

// A button's text with "&" doubled, so text never turns into a keyboard mnemonic.
QString buttonText(const QString &text);

// A push button of `kind` with `text` (and an optional Material icon before it).
QPushButton *makeButton(ButtonKind kind, const QString &text, QWidget *parent = nullptr,
                        const QString &iconName = {});
QPushButton *makeButton(const ButtonLook &look, const QString &text, QWidget *parent = nullptr,
                        const QString &iconName = {});
// Restyles an existing button.
void styleButton(QPushButton *button, const ButtonLook &look, const QString &iconName = {});

// A round icon-only button with a tooltip (the tooltip is plain text).
QToolButton *makeIconButton(const QString &iconName, const QString &tooltip, QWidget *parent = nullptr,
                            int iconSize = 20, const QColor &color = theme::onSurfaceVariant,
                            IconStyle style = IconStyle::Outlined);
