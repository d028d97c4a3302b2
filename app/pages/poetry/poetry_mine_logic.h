#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The rules of the "我的" tab without widgets: its three lists, their actions and the texts of
// the summary card.
namespace poetry_mine {

// What a row action asks of the server for the row's poem.
enum class Call { MemorizeOn, MemorizeOff, FavoriteOff, Master };

struct Action
{
    QString label;
    Call call;
    bool muted; // drawn grey rather than green
};

struct Tab
{
    QString key; // the `status` sent
    QString label;
    QString emptyText;
    QList<Action> actions;
};

const QList<Tab> &tabs();
const Tab &tab(const QString &key);

struct Summary
{
    QString name;       // the nickname, or "诗友"
    QString glyphText;  // what the glyph tile draws the first character of ("诗" when no name)
    QString activeDays; // "已相伴读诗 N 天"
    QString level;      // the badge, "知音 · 壹" by default
};
Summary summary(const QJsonObject &overview);
// A tab's label with its count: "收藏 3".
QString tabLabel(const QJsonObject &overview, const Tab &tab);

} // namespace poetry_mine
