#pragma once

#include "pages/reader/ebook_reader_logic.h"
#include "pages/reader/ebook_settings_logic.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The ebook screen's decisions that need no painting: texts of the top bar, the paper and the
// player bar, the body's geometry and the spacing between a sentence's words.
namespace ebook {

// What to draw after each word of a sentence, rebuilt from the sentence's text: white space
// between two words becomes one space, other characters between them are dropped, and where a
// word is not found punctuation decides. The last word is followed by one space.
QStringList wordGaps(const QString &sourceText, const QStringList &words);

// "第 N 章" for an entry with a number, else empty.
QString chapterHeading(const QJsonObject &entry);
// The top bar's second line: the heading, " · ", the translated title else the title.
QString chapterLine(const QJsonObject &entry);
// The line above the chapter title: the label, else "Chapter N", in capitals; may be empty.
QString chapterKicker(const QJsonObject &entry);

// The player bar's caption and count for the cursor's cue (-1: none).
QString playerCaption(const QList<QJsonObject> &cues, int cue, Layout layout);
QString playerCount(const QList<QJsonObject> &cues, int paragraphPosition, int cue);

struct BodyGeometry
{
    int paperWidth = 0;
    int margin = 0; // beside the paper, on either side
    int tocWidth = 0;
    int vocabWidth = 0;
    bool tocCoversPaper = false;
    bool vocabCoversPaper = false;
};
BodyGeometry bodyGeometry(int bodyWidth, int paperMaxWidth);

} // namespace ebook
