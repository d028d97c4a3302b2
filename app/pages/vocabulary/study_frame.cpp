/*
 * Builds the widgets that study screens have in common and leaves their use to the calling view.
 * The builders create labels, buttons and layouts under a parent the caller names and, where the
 * caller still has to fill or update something, hand back that part, such as a bar's middle column
 * or a figure's label. None of them keeps anything between calls. DimmedLayer is the one type with
 * state, its scrim colour, and handles painting and taps in a single event override.
 */
#include "pages/vocabulary/study_frame.h"

#include "widgets/common.h"
#include "widgets/elided_label.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace studyframe {

namespace {

const theme::TextTheme &type()
{
    return theme::textTheme();
}

} // namespace

QString roundButtonStyle(const QString &selector)
{
    // One arg() call puts in all seven values, so `selector` fills every %1 across the three
    // rules. The radius is half the side, 44 / 2 = 22, which makes the square button a circle;
    // this holds only while the button is roundButtonSize wide and high.
    return QStringLiteral("%1 { background: white; border: 1px solid %2; border-radius: %3px; color: %4;"
                          " font-size: 20px; }"
                          "%1:hover { background: %5; }"
                          "%1:disabled { color: %6; background: %7; }")
        .arg(selector, roundBorder.name(), QString::number(roundButtonSize / 2), theme::text.css(),
             theme::accent.css(0.06), theme::outlineVariant.css(), theme::white.css(0.6));
}

QToolButton *roundIconButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    QToolButton *button = makeIconButton(icon, tooltip, parent, 20, theme::text);
    // The fixed size matches the radius in the style sheet; a layout that stretched the button
    // would spoil the circle.
    button->setFixedSize(roundButtonSize, roundButtonSize);
    button->setStyleSheet(roundButtonStyle(QStringLiteral("QToolButton")));
    return button;
}

TopBar buildTopBar(const RoundButton &left, const RoundButton &right, int centreSpacing, QWidget *parent)
{
    TopBar top;
    top.bar = new QWidget(parent);
    auto *grid = new QGridLayout(top.bar);
    grid->setContentsMargins(0, 0, 0, 0);
    // The two outer columns share the spare width equally and the middle one takes what its
    // content needs. As both buttons are equally wide, the middle column stays centred in the bar
    // however long its labels are.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    top.left = roundIconButton(left.icon, left.tooltip, top.bar);
    top.left->setObjectName(left.objectName);
    grid->addWidget(top.left, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Made without a parent: addLayout() below hands it to the grid, and so to the bar.
    top.centre = new QVBoxLayout;
    top.centre->setSpacing(centreSpacing);
    grid->addLayout(top.centre, 0, 1);
    top.right = roundIconButton(right.icon, right.tooltip, top.bar);
    top.right->setObjectName(right.objectName);
    grid->addWidget(top.right, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    return top;
}

void showScreen(QWidget *view, QStackedWidget *screens, QWidget *screen, bool keepFocus)
{
    // A repeated call for the screen already shown ends here, so a view may call this on each
    // render without the focus jumping away from a button in use.
    if (screens->currentWidget() == screen)
        return;
    // Read before the switch, because hiding the old screen makes Qt move the focus elsewhere and
    // the answer would be lost.
    const bool hadFocus = view->isAncestorOf(QApplication::focusWidget());
    screens->setCurrentWidget(screen);
    if (hadFocus && keepFocus)
        screen->setFocus(Qt::OtherFocusReason);
}

QVBoxLayout *bareColumn(QWidget *host)
{
    // The layout installs itself on `host`, which must not have a layout yet.
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

SectionCard *centreCard(QWidget *host, QWidget *content, int radius, const QMargins &padding, int margin)
{
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(margin, margin, margin, margin);
    // Equal stretches above and below hold the card in the middle vertically; the horizontal
    // alignment keeps it at its own width instead of filling the host.
    outer->addStretch(1);
    auto *card = new SectionCard(content, padding, radius, host);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return card;
}

DimmedLayer::DimmedLayer(const QColor &scrim, QWidget *parent) : QWidget(parent), m_scrim(scrim)
{}

bool DimmedLayer::event(QEvent *event)
{
    // Painting is dealt with here rather than in paintEvent(), which is not reached because the
    // case returns first.
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter p(this);
        p.fillRect(rect(), m_scrim);
        return true;
    }
    // The backdrop and a panel's empty parts take taps and do nothing with them.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // An accepted mouse event is not passed on to the parent widget. Wheel and key events are
        // not covered and take QWidget's usual way.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

QVBoxLayout *settingsTitles(const QString &name, const QString &title, QWidget *parent, QLabel **bookName)
{
    // Returned without a parent; it and its labels are placed once the caller adds it to a layout.
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *nameLabel = new ElidedLabel(name, type().labelMedium.withColor(theme::mutedText), parent);
    if (bookName)
        *bookName = nameLabel;
    titles->addWidget(nameLabel);
    titles->addWidget(plainLabel(title, type().titleLarge.withWeight(QFont::Bold), parent));
    return titles;
}

void addSettingRow(QVBoxLayout *column, const QString &title, const QString &hint, QWidget *control,
                   const SettingRowLook &look, QWidget *panel)
{
    auto *row = new QHBoxLayout;
    // The defaults of SettingRowLook mean "leave the layout as it is": null margins and a negative
    // spacing are not applied, whereas a spacing of 0 is.
    if (!look.margins.isNull())
        row->setContentsMargins(look.margins);
    if (look.spacing >= 0)
        row->setSpacing(look.spacing);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(look.textSpacing);
    texts->addWidget(plainLabel(title, type().titleSmall.withWeight(QFont::Bold), panel));
    QLabel *hintLabel = plainLabel(hint, type().bodySmall.withColor(theme::mutedText), panel);
    hintLabel->setWordWrap(look.wrapHint);
    texts->addWidget(hintLabel);
    // The texts take the spare width, which pushes the control to the right edge at its own size.
    row->addLayout(texts, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

QLabel *addResultHeading(QVBoxLayout *column, const QString &title, double titleSize, const QString &line,
                         QWidget *parent)
{
    QLabel *heading = plainLabel(title, theme::serif(titleSize), parent);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(8);
    QLabel *under = plainLabel(line, type().bodyMedium.withColor(theme::mutedText), parent);
    under->setAlignment(Qt::AlignCenter);
    // Wrapping lets a long line grow downwards instead of widening the card around it.
    under->setWordWrap(true);
    column->addWidget(under);
    return under;
}

QLabel *addStatTile(QHBoxLayout *row, const QString &caption, const char *name, const QColor &colour,
                    const StatTileLook &look, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setObjectName(look.objectName);
    // A plain QWidget paints a style sheet background only with this attribute set.
    tile->setAttribute(Qt::WA_StyledBackground);
    // The rule names the tile by its object name, so the background and radius do not spread to
    // the labels inside. Several tiles may share that name, as each carries its own sheet.
    tile->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                            .arg(look.objectName, theme::accent.css(0.05), QString::number(look.radius)));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(look.padding);
    column->setSpacing(2);
    QLabel *captionLabel = plainLabel(caption, type().labelMedium.withColor(theme::mutedText), tile);
    captionLabel->setAlignment(Qt::AlignCenter);
    QLabel *value = plainLabel(look.initialValue, theme::serif(look.valueSize, colour), tile);
    value->setObjectName(QLatin1String(name));
    value->setAlignment(Qt::AlignCenter);
    column->addWidget(look.valueFirst ? value : captionLabel);
    column->addWidget(look.valueFirst ? captionLabel : value);
    // Each tile has the same stretch, so the tiles of a row share its width evenly.
    row->addWidget(tile, 1);
    return value;
}

QPushButton *cardButton(ButtonKind kind, const QString &text, const QString &objectName, QWidget *parent)
{
    QPushButton *button = makeButton(ButtonLook{kind, theme::accent, 46, 14}, text, parent);
    button->setObjectName(objectName);
    // Within a dialog, Return would otherwise press an auto-default button that has the focus.
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout *buttonPair(QPushButton *first, QPushButton *second, int spacing, int secondStretch)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(spacing);
    // The stretches divide what the spacing leaves: 312 px with a spacing of 12 and a second
    // stretch of 2 gives 100 and 200 px, as long as both texts fit.
    buttons->addWidget(first, 1);
    buttons->addWidget(second, secondStretch);
    return buttons;
}

} // namespace studyframe
