#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class QPushButton;
class QVBoxLayout;

// Today's recitation as the poetry home and the home page's poetry panel both show it, each in
// a card and at a size of its own.

// The recited poem's title (serif, bold, `titleSize`) over its count line, added to `lines` and
// named `<name>Title` and `<name>Line`.
void addPoetryDailyLines(QVBoxLayout *lines, const std::optional<QJsonObject> &poem,
                         const QString &learnedText, qreal titleSize, const QString &name);

// The check-in button: "完成一首" while a poem is being recited, else "去挑一首".
QPushButton *makePoetryDailyButton(bool reciting);
