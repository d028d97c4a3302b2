#include "pages/word_roots/word_root_theme.h"

#include <QLabel>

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
    auto *label = new QLabel(text, parent);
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
