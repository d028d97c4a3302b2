#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The rules of the book import panel: which text is a share link, and what a resolved record
// shows.
namespace shelfimport {

enum class Step { Link, Loading, Found };
QString heading(Step step);
// Nothing for the link step.
QString hint(Step step);
// The grey text in the foot.
QString status(Step step);

inline const QString invalidLinkMessage = QStringLiteral("请输入以 http(s) 开头的网盘分享链接");
inline const QString resolveFailedMessage = QStringLiteral("解析失败，请检查链接后重试");
inline const QString importFailedMessage = QStringLiteral("导入失败，请重试");
inline const QString importedMessage = QStringLiteral("已加入书架");

// The text with white space (any Unicode space, such as U+3000) removed at both ends.
QString trimmed(const QString &text);
// The trimmed text when it is one http or https address without white space inside (the
// scheme in any case); nothing otherwise.
std::optional<QString> shareLink(const QString &text);

enum class Tone { Ok, Warn, Neutral };
struct Tag
{
    QString text;
    Tone tone = Tone::Neutral;
};
struct Fact
{
    QString label;
    QString value;
};

// The grey line under the title: `title_en`, or `series_name` only when `title_en` is absent
// or null.
QString secondTitle(const QJsonObject &record);
// The cover placeholder's text: `series_code`, "书库" when absent.
QString coverPlaceholder(const QJsonObject &record);
QList<Tag> tags(const QJsonObject &record);
QList<Fact> facts(const QJsonObject &record);

} // namespace shelfimport
