/*
 * Builds the parts that the daily recitation cards share: two one-line texts put into the caller's
 * layout, and a button that the caller places and connects.
 */
#include "pages/poetry/poetry_daily_parts.h"

#include "pages/poetry/poetry_home_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "widgets/buttons.h"

#include <QPushButton>
#include <QVBoxLayout>

void addPoetryDailyLines(QVBoxLayout *lines, const std::optional<QJsonObject> &poem,
                         const QString &learnedText, qreal titleSize, const QString &name)
{
    // A missing poem is passed on as it is; poetry_home chooses the words for that case. The
    // widget gets its parent through the layout.
    auto *title =
        new OneLineText(poetry_home::recitedTitle(poem), poetrySerif(titleSize, {.weight = QFont::Bold}));
    title->setObjectName(name + QStringLiteral("Title"));
    lines->addWidget(title);
    auto *line = new OneLineText(poetry_home::recitedLine(poem, learnedText),
                                 poetrySans(12.5, poetry_colors::secondary));
    line->setObjectName(name + QStringLiteral("Line"));
    lines->addWidget(line);
}

// The flag picks the label only, once, at creation.
QPushButton *makePoetryDailyButton(bool reciting)
{
    ButtonLook look;
    look.kind = ButtonKind::Tonal;
    look.accent = poetry_colors::link;
    look.height = 36;
    look.horizontalPadding = 18;
    look.fontSize = 13.5;
    return makeButton(look, reciting ? QStringLiteral("完成一首") : QStringLiteral("去挑一首"));
}
