/*
 * Maps an import step to its panel texts, checks pasted text for a share link and pulls display
 * values out of a resolved JSON record. Each function depends only on its arguments, so no call
 * order matters. Missing record fields lead to a substitute text or an empty list rather than an
 * error.
 */
#include "pages/shelf/shelf_import_logic.h"

#include "services/format.h"
#include "services/json.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace shelfimport {

QString heading(Step step)
{
    // There is no default label, so a compiler can warn when a new Step lacks a case; Link leaves
    // the switch for the title below.
    switch (step) {
    case Step::Link:
        break;
    case Step::Loading:
        return QStringLiteral("正在查找资料");
    case Step::Found:
        return QStringLiteral("确认要导入的资料");
    }
    return QStringLiteral("网盘导入");
}

QString hint(Step step)
{
    switch (step) {
    case Step::Link:
        break;
    case Step::Loading:
        return QStringLiteral("请稍候，读取完成后会显示识别到的绘本信息。");
    case Step::Found:
        return QStringLiteral("确认后直接加入书架。");
    }
    return {};
}

QString status(Step step)
{
    return step == Step::Loading ? QStringLiteral("正在读取资源资料") : QString();
}

QString trimmed(const QString &text)
{
    // QChar::isSpace covers every Unicode space separator (U+3000 among them) and the line breaks.
    return text.trimmed();
}

std::optional<QString> shareLink(const QString &text)
{
    // The anchors demand that the whole text is the link, so words pasted before it make it fail.
    // Unicode properties let \S also refuse U+3000 inside the link.
    static const QRegularExpression pattern(QStringLiteral("\\Ahttps?://\\S+\\z"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QString link = trimmed(text);
    if (!pattern.match(link).hasMatch())
        return std::nullopt;
    return link;
}

QString secondTitle(const QJsonObject &record)
{
    const QJsonValue english = record.value(QLatin1String("title_en"));
    // An empty title_en counts as present and does not fall back to series_name.
    if (english.isUndefined() || english.isNull())
        return jsonText(record.value(QLatin1String("series_name")));
    return jsonText(english);
}

QString coverPlaceholder(const QJsonObject &record)
{
    const QJsonValue code = record.value(QLatin1String("series_code"));
    if (code.isUndefined() || code.isNull())
        return QStringLiteral("书库");
    return jsonText(code);
}

QList<Tag> tags(const QJsonObject &record)
{
    QList<Tag> out;
    for (const QJsonValue &value : json::arr(record, QLatin1StringView("tags"))) {
        // An element that is not an object becomes an empty one here, so it still yields a tag,
        // with Neutral tone.
        const QJsonObject tag = value.toObject();
        const QString tone = json::str(tag, QLatin1StringView("tone"));
        out << Tag{jsonText(tag.value(QLatin1String("text"))), tone == QLatin1String("ok") ? Tone::Ok
                                                               : tone == QLatin1String("warn")
                                                                   ? Tone::Warn
                                                                   : Tone::Neutral};
    }
    return out;
}

QList<Fact> facts(const QJsonObject &record)
{
    QList<Fact> out;
    for (const QJsonValue &value : json::arr(record, QLatin1StringView("facts"))) {
        const QJsonObject fact = value.toObject();
        out << Fact{jsonText(fact.value(QLatin1String("label"))),
                    jsonText(fact.value(QLatin1String("value")))};
    }
    return out;
}

} // namespace shelfimport
