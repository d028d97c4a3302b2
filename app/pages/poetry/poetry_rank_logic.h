#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The weekly poetry rank's texts and looks, without widgets.
namespace poetry_rank {

inline const QString currentWeek = QStringLiteral("current");
inline const QString lastWeek = QStringLiteral("last");

// "2025-03-03 ~ 2025-03-09 · 本周一 00:00 更新"
QString subtitle(const QJsonObject &answer);
// "共 12 位上榜"
QString totalText(const QJsonObject &answer);
// The podium's entries by column: the second, the first, the third (as many as there are).
QList<QJsonObject> podium(const QJsonArray &items);
// The list rows: every entry after the third.
QList<QJsonObject> listRows(const QJsonArray &items);
// The card shown instead of list rows: empty when there are rows.
QString emptyListText(const QJsonArray &items);

// A podium column's look, by the entry's own rank.
struct PodiumStyle
{
    int glyphSize;
    QRgb glyphForeground;
    QRgb glyphBackground;
    int plinthHeight;
    QRgb plinth;
    QRgb number;
};
PodiumStyle podiumStyle(qint64 rank);

// A row's place: the number, "—" for 0.
QString placeText(const QJsonObject &row);
// The user's bar: the situation in place of the detail line.
QString situation(const QJsonObject &me);

} // namespace poetry_rank
