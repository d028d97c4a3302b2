#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// The home page's decisions without widgets: where a tap in the feed leads, and what the
// continue-listening card shows.
namespace home {

// Where a jump written into the feed leads.
struct Jump
{
    enum class Kind { None, Go, Browser, Resources, News, Series, Reader };
    Kind kind = Kind::None;
    QString route; // Go
    QUrl url;      // Browser
    qint64 id = 0; // News, Series, Reader
};

// A trimmed, non-empty jump path: a route key, a web address or an in-app path.
Jump jumpForPath(const QString &path);
// A banner, notice or quick entry: follows its `jump` object's `path`.
Jump jumpForObject(const QJsonObject &object);
// A recommended or hot item: its `jump_path`, else the item itself in the reader.
Jump jumpForRecommendation(const QJsonObject &item);
// Whether a notice can be tapped (its `jump` is an object).
bool hasJump(const QJsonObject &object);

// The continue card from its record (the local playback or the server's latest progress) and the
// recommendations it falls back on.
struct ContinueCard
{
    QString title;
    std::optional<QString> readingLine; // "上次读到 · 第 N 页", only with a record
    double progress = 0;                // 0..1 for the bar
    QString caption;                    // "已完成 38%" or "从书架挑一本开始吧"
    QString coverUrl;
    qint64 itemId = 0; // the play button opens this when above 0
    std::optional<qint64> trackId;
};
ContinueCard continueCard(const std::optional<QJsonObject> &record, const QJsonArray &recommendations);

// The number of columns of the quick entries: one per entry, at most five.
int quickEntryColumns(int entries);

// The day's board's `my_rank`: 0 when missing or null; a TypeError when it is not a whole number.
qint64 boardRank(const QJsonObject &board);

} // namespace home
