/*
 * Turns a volume's JSON record into the texts, id and cover item the picker's tiles show, and
 * picks the grid's column count. The functions keep no state.
 */
#include "pages/reader/ebook_book_picker_logic.h"

#include "services/json.h"

namespace ebookpicker {

int columnsForWindowWidth(int windowWidth)
{
    // The bound is inclusive: 720 gives four columns, 719 gives three.
    return windowWidth >= 720 ? 4 : 3;
}

QString heading(const QString &title)
{
    return title + QStringLiteral(" · 选择要读的一部");
}

QString badge(int number)
{
    return QStringLiteral("第%1部").arg(number);
}

QString volumeTitle(const QJsonObject &volume)
{
    const QString translated = json::str(volume, QLatin1StringView("translated_title"));
    return translated.isEmpty() ? json::str(volume, QLatin1StringView("title")) : translated;
}

QString chapterLine(const QJsonObject &volume)
{
    const qint64 chapters = json::integer(volume, QLatin1StringView("chapter_count"));
    // A missing, zero or negative count gives empty text, which makes the tile leave out the line.
    return chapters > 0 ? QString::number(chapters) + QStringLiteral(" 章") : QString();
}

qint64 volumeId(const QJsonObject &volume)
{
    return json::integer(volume, QLatin1StringView("id"));
}

QJsonObject coverItem(const QJsonObject &volume)
{
    // The address moves from the flat `cover_url` into a nested `cover.url`.
    return QJsonObject{
        {QStringLiteral("id"), volume.value(QLatin1String("id"))},
        {QStringLiteral("cover"),
         QJsonObject{{QStringLiteral("url"), json::str(volume, QLatin1StringView("cover_url"))}}}};
}

} // namespace ebookpicker
