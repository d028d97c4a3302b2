#pragma once

#include <QJsonObject>
#include <QString>

// What the ebook volume picker shows of a volume and what choosing it answers.
namespace ebookpicker {

// Four columns in a window at least 720 wide, else three.
int columnsForWindowWidth(int windowWidth);
// "title · 选择要读的一部"
QString heading(const QString &title);
// "第2部" for the second volume (numbers from 1).
QString badge(int number);
// `translated_title` when not empty, else `title`.
QString volumeTitle(const QJsonObject &volume);
// "12 章", or empty text when the volume has no chapters.
QString chapterLine(const QJsonObject &volume);
// The volume's `id` as an integer; 0 when it has none.
qint64 volumeId(const QJsonObject &volume);
// The item a BookCover draws for the volume: its id and its cover address.
QJsonObject coverItem(const QJsonObject &volume);

} // namespace ebookpicker
