#include "pages/word_roots/word_root_theme.h"

#include "widgets/failure_panel.h"
#include "widgets/line_clamp_label.h"
#include "widgets/text_beginning.h"
#include "widgets/thin_progress_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <memory>

theme::TextStyle rootWord(qreal size, const QColor &color)
{
    return theme::TextStyle{theme::font(theme::Face::Serif, size, QFont::Medium), color, std::nullopt};
}

theme::TextStyle rootTitle(qreal size, const QColor &color, std::optional<qreal> height, QFont::Weight weight)
{
    return theme::TextStyle{theme::font(theme::Face::SerifSC, size, weight), color, height};
}

theme::TextStyle rootText(qreal size, const QColor &color, QFont::Weight weight)
{
    return theme::TextStyle{theme::sans(size, weight), color, std::nullopt};
}

QLabel *rootLabel(const QString &text, const theme::TextStyle &style, QWidget *parent, bool wrap)
{
    // The labels carry the server's text and lay out all they are given, every time the layout
    // asks for their size: a few screen-wide lines of it are more than a card shows, and of emoji
    // sequences, which cost a thousand letters each, only a few.
    constexpr int kWrappedLines = 8;
    auto *label = new QLabel(shownBeginning(text, style.font, wrap ? kWrappedLines : 1), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    style.applyTo(label);
    return label;
}

void styleRootChip(QWidget *chip, bool selected)
{
    chip->setProperty("selected", selected);
    chip->setStyleSheet(
        selected ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1;"
                                  " border-radius: 15px; padding: 5px 14px; }")
                       .arg(root_colors::green.css())
                 : QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                  " border-radius: 15px; padding: 5px 14px; }")
                       .arg(root_colors::paper.css(), root_colors::ink.css(), root_colors::line.css()));
}

ButtonLook rootButtonLook(ButtonKind kind)
{
    ButtonLook look;
    look.kind = kind;
    look.accent = root_colors::green.color();
    return look;
}

QWidget *rootHeading(const QString &number, const QString &title, const QMargins &margins, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(10);
    layout->addWidget(rootLabel(number, rootWord(22, root_colors::gold.color()), row, false));
    // Titles come from the server too (a root's section title, the count of roots): two lines at
    // most, so that a title of any length is shaped only as far as they reach.
    layout->addWidget(new LineClampLabel(title, 2, rootTitle(18), row), 1);
    return row;
}

FailurePanel *rootFailurePanel(const QString &message, const QString &messageName,
                               std::function<void()> onRetry, QWidget *parent)
{
    auto *panel = new FailurePanel(message, rootText(14, root_colors::brick.color()), parent);
    panel->message()->setObjectName(messageName);
    panel->addButton(rootButtonLook(ButtonKind::Outlined), QStringLiteral("重试"), std::move(onRetry));
    return panel;
}

ThinProgressBar *rootProgressBar(QWidget *parent)
{
    return new ThinProgressBar({root_colors::line.color(), root_colors::green.color(), 6, 3}, parent);
}
