/*
 * Holds the fixed table of the user's three poem lists with their actions, and turns the server's
 * overview into the texts of the summary card and the tab labels.
 */
#include "pages/poetry/poetry_mine_logic.h"

#include "services/format.h"
#include "services/json.h"

namespace poetry_mine {

// Built on the first call and then kept, so references to a tab stay valid. The order matters:
// tabs are shown in it, the first is the fallback of tab(), and actions are addressed by their
// position.
const QList<Tab> &tabs()
{
    static const QList<Tab> list{
        {QStringLiteral("favorited"),
         QStringLiteral("收藏"),
         QStringLiteral("还没有收藏的诗，去首页挑一首吧"),
         {{QStringLiteral("加入背诵"), Call::MemorizeOn, false},
          {QStringLiteral("取消收藏"), Call::FavoriteOff, true}}},
        {QStringLiteral("memorizing"),
         QStringLiteral("背诵中"),
         QStringLiteral("还没有在背的诗"),
         {{QStringLiteral("已掌握"), Call::Master, false},
          {QStringLiteral("移出"), Call::MemorizeOff, true}}},
        {QStringLiteral("mastered"),
         QStringLiteral("已掌握"),
         QStringLiteral("还没有标记为掌握的诗"),
         {{QStringLiteral("重新背诵"), Call::MemorizeOn, false}}},
    };
    return list;
}

const Tab &tab(const QString &key)
{
    for (const Tab &t : tabs())
        if (t.key == key)
            return t;
    // An unknown key gets the favourites, so the caller always has a tab to refer to.
    return tabs().first();
}

Summary summary(const QJsonObject &overview)
{
    Summary s;
    const QString nickname = shownText(overview.value(QLatin1String("nickname")));
    s.name = nickname.isEmpty() ? QStringLiteral("诗友") : nickname;
    s.glyphText = nickname; // the glyph tile draws "诗" for an empty text
    // The days as the server counts them, fraction and all (the tab counts are truncated).
    const QJsonValue days = overview.value(QLatin1String("active_days"));
    // Only a JSON number is shown; a missing value or a string reads as 0 days.
    s.activeDays =
        QStringLiteral("已相伴读诗 %1 天").arg(days.isDouble() ? jsonText(days) : QStringLiteral("0"));
    const QJsonValue level = overview.value(QLatin1String("level"));
    s.level = level.isUndefined() || level.isNull() ? QStringLiteral("知音 · 壹") : jsonText(level);
    return s;
}

QString tabLabel(const QJsonObject &overview, const Tab &t)
{
    const QJsonObject counts = json::obj(overview, QLatin1String("counts"));
    // The tab's key is also the name of its entry in `counts`.
    return t.label + QLatin1Char(' ') + QString::number(json::integer(counts.value(t.key)));
}

} // namespace poetry_mine
