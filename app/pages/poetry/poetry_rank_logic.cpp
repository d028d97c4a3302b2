/*
 * Turns the weekly rank's JSON answer into the strings, entry lists and podium looks a view needs,
 * keeping no state of its own. The items array is split by position, its first three for the
 * podium and the remainder for the list, while an entry's look and place text come from the rank
 * written in the entry itself.
 */
#include "pages/poetry/poetry_rank_logic.h"

#include "services/format.h"
#include "services/json.h"

namespace poetry_rank {

QString subtitle(const QJsonObject &answer)
{
    return jsonText(answer.value(QLatin1String("week_start"))) + QStringLiteral(" ~ ") +
           jsonText(answer.value(QLatin1String("week_end"))) + QStringLiteral(" · 本周一 00:00 更新");
}

QString totalText(const QJsonObject &answer)
{
    // A missing or null total is shown as 0, so the sentence keeps its number.
    const QJsonValue total = answer.value(QLatin1String("total"));
    return QStringLiteral("共 ") +
           (total.isUndefined() || total.isNull() ? QStringLiteral("0") : jsonText(total)) +
           QStringLiteral(" 位上榜");
}

QList<QJsonObject> podium(const QJsonArray &items)
{
    QList<QJsonObject> columns;
    // Each column has its own size check: one entry gives just the first, two give second then
    // first.
    if (items.size() >= 2)
        columns << items.at(1).toObject();
    if (!items.isEmpty())
        columns << items.at(0).toObject();
    if (items.size() >= 3)
        columns << items.at(2).toObject();
    return columns;
}

QList<QJsonObject> listRows(const QJsonArray &items)
{
    QList<QJsonObject> rows;
    for (qsizetype i = 3; i < items.size(); ++i)
        rows << items.at(i).toObject();
    return rows;
}

QString emptyListText(const QJsonArray &items)
{
    // Four or more entries mean listRows has something to show; exactly three still get the second
    // message.
    if (items.size() > 3)
        return {};
    return items.isEmpty() ? QStringLiteral("本周还没有人上榜，去测一次就能占个位")
                           : QStringLiteral("前三之外还没有人，快去多答几题");
}

PodiumStyle podiumStyle(qint64 rank)
{
    if (rank == 1)
        return {60, 0xFF2C4D8F, 0xFFFFFFFF, 34, 0xFFE9D8A7, 0xFF7C6221};
    if (rank == 3)
        return {48, 0xFF3D4B61, 0xFFEEF1F6, 20, 0xFFE6C8AD, 0xFF805F42};
    // Rank 2 lands here, and so does a rank outside 1 to 3.
    return {48, 0xFF3D4B61, 0xFFEEF1F6, 26, 0xFFD6DCE6, 0xFF677386};
}

QString placeText(const QJsonObject &row)
{
    const qint64 rank = json::integer(row, QLatin1String("rank"));
    return rank == 0 ? QStringLiteral("—") : QString::number(rank);
}

QString situation(const QJsonObject &me)
{
    const QString detail = jsonText(me.value(QLatin1String("detail")));
    if (!json::flag(me, QLatin1String("ranked")))
        return QStringLiteral("答一场测试或对一局飞花令就能上榜");
    // Rank 1 is answered before the gap is read, so a leader whose gap is 0 is not told of a tie
    // with someone above.
    if (json::integer(me, QLatin1String("rank")) == 1)
        return detail + QStringLiteral(" · 已在榜首");
    const QJsonValue behind = me.value(QLatin1String("behind"));
    if (json::number(me, QLatin1String("behind")) <= 0)
        return detail + QStringLiteral(" · 与上一名同分");
    return detail + QStringLiteral(" · 距上一名还差 ") + jsonText(behind) + QStringLiteral(" 分");
}

} // namespace poetry_rank
