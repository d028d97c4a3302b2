/*
 * Works out the texts and measures the ebook screen needs from chapter entries, cue lists and a
 * width, as free functions that keep no state between calls. Word spacing is the one part with a
 * scan: wordGaps walks the sentence once from left to right and asks joinsWithoutSpace wherever
 * the text itself does not settle the gap. The caption and count functions take the same cue index
 * and treat one outside the list as no cue.
 */
#include "pages/reader/ebook_screen_logic.h"

#include "services/json.h"

#include <QRegularExpression>

#include <algorithm>

namespace ebook {

namespace {

// No space before closing punctuation and contractions, none after opening brackets.
bool joinsWithoutSpace(const QString &word, const QString &next)
{
    // Anchored at the start, so a token such as "," or ")." counts as closing by its first
    // character alone.
    static const QRegularExpression closing(QStringLiteral("^[,.;:!?%)\\]’]"));
    static const QRegularExpression contraction(QStringLiteral("^(?:['’]|n['’]t\\b)"));
    static const QRegularExpression opening(QStringLiteral("[(\\[“]$"));
    return closing.match(next).hasMatch() || contraction.match(next).hasMatch() ||
           opening.match(word).hasMatch();
}

} // namespace

// The result has one entry per word. For "Well, yes" split as "Well" "," "yes" it is "", " ", " ":
// nothing lies before the comma, a blank before "yes", and the last entry is fixed. Split as
// "Well" "yes", the text between is ", ", which is not blank, so joinsWithoutSpace decides and
// gives a space.
QStringList wordGaps(const QString &sourceText, const QStringList &words)
{
    QStringList gaps;
    gaps.reserve(words.size());
    const QString space(QLatin1Char(' '));
    qsizetype position = 0;
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString &word = words.at(k);
        // Searching from the end of the previous match makes a repeated word find its next
        // occurrence. A word that is not found leaves position alone, so later words can still
        // line up.
        const qsizetype found = sourceText.indexOf(word, position);
        const qsizetype end = found >= position ? found + word.size() : position;
        position = end;
        if (k + 1 == words.size()) {
            gaps.append(space);
            break;
        }
        const QString &next = words.at(k + 1);
        // After a missed word, end is only the old position, and the text from there may hold the
        // missed word itself; -1 skips that measurement.
        const qsizetype following = found < 0 ? -1 : sourceText.indexOf(next, end);
        if (following >= end) {
            const QString gap = sourceText.mid(end, following - end);
            if (gap.trimmed().isEmpty()) {
                gaps.append(gap.isEmpty() ? QString() : space);
                continue;
            }
        }
        gaps.append(joinsWithoutSpace(word, next) ? QString() : space);
    }
    return gaps;
}

QString chapterHeading(const QJsonObject &entry)
{
    const std::optional<qint64> number = json::optInteger(entry, QLatin1String("number"));
    return number ? QStringLiteral("第 %1 章").arg(*number) : QString();
}

QString chapterLine(const QJsonObject &entry)
{
    QString title = json::str(entry, QLatin1String("translated_title"));
    if (title.isEmpty())
        title = json::str(entry, QLatin1String("title"));
    return chapterHeading(entry) + QStringLiteral(" · ") + title;
}

QString chapterKicker(const QJsonObject &entry)
{
    const QString label = json::str(entry, QLatin1String("label"));
    if (!label.isEmpty())
        return label.toUpper();
    const std::optional<qint64> number = json::optInteger(entry, QLatin1String("number"));
    return number ? QStringLiteral("CHAPTER %1").arg(*number) : QString();
}

QString playerCaption(const QList<QJsonObject> &cues, int cue, Layout layout)
{
    if (cue < 0 || cue >= cues.size())
        return QStringLiteral("点播放开始朗读，或点任意中文句子从那里听起");
    const QJsonObject &c = cues.at(cue);
    if (layout == Layout::Pure) {
        const QString translated = json::str(c, QLatin1String("translated_text"));
        if (!translated.isEmpty())
            return translated;
    }
    return json::str(c, QLatin1String("source_text"));
}

// Both positions count from 0 and are shown from 1: paragraph 1, cue 4 of 120 reads as paragraph
// 2, sentence 5 / 120.
QString playerCount(const QList<QJsonObject> &cues, int paragraphPosition, int cue)
{
    if (cue < 0 || cue >= cues.size())
        return QStringLiteral("共 %1 句").arg(cues.size());
    return QStringLiteral("第 %1 段 · 第 %2 / %3 句")
        .arg(QString::number(paragraphPosition + 1), QString::number(cue + 1), QString::number(cues.size()));
}

// With a body of 1400 and a paper limit of 760, the margin is 320 - 8 = 312, so the panels get 280
// and 300 and both fit beside the paper. At 1000 the margin is 112, the panels keep their minimums
// of 220 and 240, and both cover the paper. A body narrower than 64 gives a paper width of 0.
BodyGeometry bodyGeometry(int bodyWidth, int paperMaxWidth)
{
    BodyGeometry geometry;
    geometry.paperWidth = std::max(0, std::min(bodyWidth - 64, paperMaxWidth));
    geometry.margin = (bodyWidth - geometry.paperWidth) / 2 - 8;
    geometry.tocWidth = std::clamp(geometry.margin, 220, 280);
    geometry.vocabWidth = std::clamp(geometry.margin, 240, 300);
    geometry.tocCoversPaper = geometry.margin < geometry.tocWidth;
    geometry.vocabCoversPaper = geometry.margin < geometry.vocabWidth;
    return geometry;
}

} // namespace ebook
