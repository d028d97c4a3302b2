#pragma once

#include "widgets/buttons.h"
#include "widgets/theme.h"

#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

class FailurePanel;
class ThinProgressBar;
class QLabel;

// The word-roots section's look: a warm paper palette with green as its accent.
namespace root_colors {
inline constexpr theme::Argb page{0xFFF7F4EE};  // the section's background
inline constexpr theme::Argb ink{0xFF2A2622};   // main text
inline constexpr theme::Argb green{0xFF3F7A5A}; // selected chips and tabs, buttons, progress, right answers
inline constexpr theme::Argb grey{0xFF8C857B};  // labels and small print
inline constexpr theme::Argb muted{0xFF6B655D}; // secondary text
inline constexpr theme::Argb gold{0xFFB8893A};  // numbers and stars
inline constexpr theme::Argb brick{0xFFB0503C}; // load failures and wrong answers
inline constexpr theme::Argb line{0xFFE6DFD3};  // borders and rules
inline constexpr theme::Argb paper{0xFFFFFDF9}; // cards and unselected chips
inline constexpr theme::Argb paleGreen{0xFFEAF3EC}; // note boxes, the right option once answered
inline constexpr theme::Argb headFill{0xFFF0EADF};  // the head cards
} // namespace root_colors

// Latin words, forms and numbers: Newsreader, medium.
theme::TextStyle rootWord(qreal size, const QColor &color = root_colors::ink.color());
// Chinese titles: the Chinese serif, bold unless told.
theme::TextStyle rootTitle(qreal size, const QColor &color = root_colors::ink.color(),
                           std::optional<qreal> height = std::nullopt, QFont::Weight weight = QFont::Bold);
// Body text of the section.
theme::TextStyle rootText(qreal size, const QColor &color = root_colors::ink.color(),
                          QFont::Weight weight = QFont::Normal);

// A plain-text label in a style.
QLabel *rootLabel(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr,
                  bool wrap = true);
// A chip: filled green with a white label while selected, plain otherwise.
void styleRootChip(QWidget *chip, bool selected);

// A button in the section's green.
ButtonLook rootButtonLook(ButtonKind kind);

// A numbered section heading: the number in gold, the title in the Chinese serif.
QWidget *rootHeading(const QString &number, const QString &title, const QMargins &margins, QWidget *parent);

// A failed load in the place of a view: the message (named `messageName`) in brick, "重试" under it.
FailurePanel *rootFailurePanel(const QString &message, const QString &messageName,
                               std::function<void()> onRetry, QWidget *parent);

// The thin bar of the share of words mastered.
ThinProgressBar *rootProgressBar(QWidget *parent);
