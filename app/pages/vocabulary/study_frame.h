#pragma once

#include "widgets/buttons.h"
#include "widgets/theme.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SectionCard;

// What the study modes (flashcards, quiz, matching) draw alike: their round buttons and top
// bar, the layer over a view, the settings rows and the result card. Each mode keeps its own
// parts and its own texts.
namespace studyframe {

constexpr int roundButtonSize = 44;
// The outline of the round buttons, option tiles and fields.
inline const QColor roundBorder = QColor::fromRgba(0xFFE4E1EE);
// The modes' green (mastered, matched) and red (still learning, missed).
inline const QColor studyGreen = QColor::fromRgba(0xFF2FA56F);
inline const QColor studyRed = QColor::fromRgba(0xFFE0524A);

// The style sheet of a round white button; `selector` names its class ("QToolButton").
QString roundButtonStyle(const QString &selector);
// A round white button with an icon.
QToolButton *roundIconButton(const QString &icon, const QString &tooltip, QWidget *parent);

// A round button of a top bar.
struct RoundButton
{
    QString icon;
    QString tooltip;
    QString objectName;
};

// The top of a study screen: a round button at each side and, between them, a centred column
// the mode fills with its own labels.
struct TopBar
{
    QWidget *bar = nullptr;
    QToolButton *left = nullptr;
    QToolButton *right = nullptr;
    QVBoxLayout *centre = nullptr;
};
TopBar buildTopBar(const RoundButton &left, const RoundButton &right, int centreSpacing, QWidget *parent);

// Shows `screen` of the view's `screens`. The focus would fall on the first button of the new
// screen and draw its frame there: the screen itself takes it when the view had it and
// `keepFocus` allows.
void showScreen(QWidget *view, QStackedWidget *screens, QWidget *screen, bool keepFocus = true);

// A column without margins or spacing of its own.
QVBoxLayout *bareColumn(QWidget *host);

// `content` on a white card in the middle of `host`, `margin` from its edges.
SectionCard *centreCard(QWidget *host, QWidget *content, int radius, const QMargins &padding,
                        int margin = 24);

// A layer over a whole study view: dimmed in `scrim`, it takes every tap that reaches it, so
// nothing beneath reacts while it is shown.
class DimmedLayer : public QWidget
{
public:
    DimmedLayer(const QColor &scrim, QWidget *parent);

protected:
    bool event(QEvent *event) override;

private:
    QColor m_scrim;
};

// The heading of a settings panel: the wordbook's name, small and muted, over the panel's title.
// `bookName`, when given, receives the name's label.
QVBoxLayout *settingsTitles(const QString &name, const QString &title, QWidget *parent,
                            QLabel **bookName = nullptr);

// How a setting's row is spaced.
struct SettingRowLook
{
    QMargins margins;
    int spacing = -1;
    int textSpacing = 2;
    bool wrapHint = false;
};
// A setting: its title and hint at the left, its control at the right.
void addSettingRow(QVBoxLayout *column, const QString &title, const QString &hint, QWidget *control,
                   const SettingRowLook &look, QWidget *panel);

// The result's title, centred, and the muted line under it, which is returned.
QLabel *addResultHeading(QVBoxLayout *column, const QString &title, double titleSize, const QString &line,
                         QWidget *parent);

// How a result's figure is drawn.
struct StatTileLook
{
    QString objectName = QStringLiteral("statTile");
    int radius = 16;
    QMargins padding{8, 14, 8, 14};
    double valueSize = 30;
    QString initialValue = QStringLiteral("0");
    // The figure over its caption, else under it.
    bool valueFirst = false;
};
// A figure of the result with its caption, in `row`; returns the figure's label, named `name`.
QLabel *addStatTile(QHBoxLayout *row, const QString &caption, const char *name, const QColor &colour,
                    const StatTileLook &look, QWidget *parent);

// A wide button of a study screen's card (the result's, a question's).
QPushButton *cardButton(ButtonKind kind, const QString &text, const QString &objectName, QWidget *parent);
// Two buttons side by side, the second `secondStretch` times as wide as the first.
QHBoxLayout *buttonPair(QPushButton *first, QPushButton *second, int spacing, int secondStretch);

} // namespace studyframe
