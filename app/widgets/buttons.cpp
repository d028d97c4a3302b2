/*
 * Turns a look or an icon choice into a Qt style sheet, font, icon and cursor for a button. Both
 * makeButton overloads end in styleButton, which also works on a button that already exists, while
 * the two text helpers escape strings that Qt would otherwise interpret. Colours are written into
 * the style sheet as they are at that moment, so a changed look needs another styleButton call.
 */
#include "widgets/buttons.h"

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Qt guesses whether a tooltip is rich text, and would show the escaped entities themselves if
    // it guessed plain; the wrapper settles it as rich text.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString buttonText(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QLatin1String("&&"));
    return doubled;
}

namespace {

QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

void styleButton(QPushButton *button, const ButtonLook &look, const QString &iconName)
{
    // Any negative radius means half the height: 40 gives 20.
    const int radius = look.radius < 0 ? look.height / 2 : look.radius;
    const QColor accent = look.accent;
    const QColor disabledText = theme::onSurface.withOpacity(0.38);
    const QColor disabledFill = theme::onSurface.withOpacity(0.12);
    QString background, hover, pressed, text, border = QStringLiteral("none"), disabledBackground;
    QColor iconColor = accent;
    switch (look.kind) {
    case ButtonKind::Filled:
        background = rgba(accent);
        // The factor is a percentage: 108 divides the colour's brightness by 1.08.
        hover = rgba(accent.darker(108));
        pressed = rgba(accent.darker(116));
        text = QStringLiteral("white");
        iconColor = Qt::white;
        disabledBackground = rgba(disabledFill);
        break;
    case ButtonKind::Tonal:
        // This fill is translucent, so hover and press raise its alpha where the filled kind
        // darkens the colour.
        background = rgba(withAlpha(accent, 0.12));
        hover = rgba(withAlpha(accent, 0.18));
        pressed = rgba(withAlpha(accent, 0.24));
        text = rgba(accent);
        disabledBackground = rgba(disabledFill);
        break;
    case ButtonKind::Outlined:
        background = QStringLiteral("transparent");
        hover = rgba(withAlpha(accent, 0.08));
        pressed = rgba(withAlpha(accent, 0.12));
        text = rgba(accent);
        border = QStringLiteral("1px solid ") + rgba(theme::outlineVariant);
        disabledBackground = QStringLiteral("transparent");
        break;
    case ButtonKind::Text:
        background = QStringLiteral("transparent");
        hover = rgba(withAlpha(accent, 0.08));
        pressed = rgba(withAlpha(accent, 0.12));
        text = rgba(accent);
        disabledBackground = QStringLiteral("transparent");
        break;
    }
    // Text buttons cap the padding: the default 24 becomes 12, while a smaller 8 is kept.
    const int padding =
        look.kind == ButtonKind::Text ? std::min(12, look.horizontalPadding) : look.horizontalPadding;
    // Each arg call fills the lowest placeholders left, so their order must follow the numbering:
    // three strings, three numbers, four strings. The height goes into both the minimum and the
    // maximum, which fixes it.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                       " padding: 0 %5px; min-height: %6px; max-height: %6px; }"
                       "QPushButton:hover { background: %7; }"
                       "QPushButton:pressed { background: %8; }"
                       "QPushButton:disabled { background: %9; color: %10; }")
            .arg(background, text, border)
            .arg(radius)
            .arg(padding)
            .arg(look.height)
            .arg(hover, pressed, disabledBackground, rgba(disabledText)));
    button->setFont(theme::sans(look.fontSize, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // them.
    button->setAutoDefault(false);
    // An empty name leaves a restyled button's present icon as it is.
    if (!iconName.isEmpty()) {
        button->setIcon(materialIcon(iconName, iconColor));
        button->setIconSize(QSize(18, 18));
    }
}

QPushButton *makeButton(const ButtonLook &look, const QString &text, QWidget *parent, const QString &iconName)
{
    auto *button = new QPushButton(buttonText(text), parent);
    styleButton(button, look, iconName);
    return button;
}

QPushButton *makeButton(ButtonKind kind, const QString &text, QWidget *parent, const QString &iconName)
{
    ButtonLook look;
    look.kind = kind;
    return makeButton(look, text, parent, iconName);
}

QToolButton *makeIconButton(const QString &iconName, const QString &tooltip, QWidget *parent, int iconSize,
                            const QColor &color, IconStyle style)
{
    auto *button = new QToolButton(parent);
    button->setIcon(materialIcon(iconName, color, style));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(plainToolTip(tooltip));
    // Accessible names are not rich text, so this takes the raw string, not the escaped one.
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    // Leaves 8 pixels around the icon: the default 20 gives a side of 36, and the radius of 18
    // below makes it round.
    const int side = iconSize + 16;
    button->setFixedSize(side, side);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton:pressed { background: %3; }")
            .arg(side / 2)
            .arg(theme::onSurface.css(0.078), theme::onSurface.css(0.122)));
    return button;
}
