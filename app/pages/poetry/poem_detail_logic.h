#pragma once

#include "pages/poetry/audio_timing_logic.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The decisions of the poem detail that need no painting: passages, notes, the copied text, the
// recitation address, where an annotation card opens, and which character is being recited.
namespace poem_detail {

struct PassageTab
{
    QString key;
    QString label;
};
// translation 译文, annotation 注释, appreciation 赏析, in this order.
const QList<PassageTab> &passageTabs();

// The passage keys the poem has (present and not null), in the order above.
QStringList availablePassages(const QJsonObject &poem);
// The first available passage, or "translation" when there is none.
QString firstPassage(const QJsonObject &poem);
// "本段由 AI 生成，仅供参考" for a generated passage, "——author" when it names one, else empty.
QString passageNote(const QJsonObject &passage);

// A mark of the poem's `interaction`, set only by JSON true.
bool interactionFlag(const QJsonObject &poem, QLatin1StringView key);

// "title · dynasty author", a line break, then the lines. Missing header parts are left out
// with their separators; pinyin, variants, notes and passages are never copied.
QString copyText(const QJsonObject &poem);

// The recitation recording's address: `audio.url` through mediaUrl, used only when it is an
// http or https address with a host; empty otherwise.
QString recitationUrl(const QJsonObject &poem);

// Where an annotation card opens for a pointer at `pointer` in a window of `window`: its left
// edge, and either its top edge (below the pointer) or its distance from the window's bottom
// (above the pointer, in the lower 38 % of the window).
struct CardPlacement
{
    int left = 0;
    std::optional<int> top;
    std::optional<int> bottom;
};
inline constexpr int annotationCardWidth = 320;
inline constexpr int annotationCardMaxHeight = 260;
CardPlacement annotationCardPlacement(const QPointF &pointer, const QSize &window);

// Which timing entry lights a character while the recitation plays. The view feeds it the
// player's state and position and redraws only when a call says something changed.
class Recitation
{
public:
    // A new poem's timings: nothing lit.
    void setWords(QList<PoemWord> words);
    const QList<PoemWord> &words() const { return m_words; }

    // The player's state; stopping, pausing and the end clear the lit character. True when the
    // reciting flag or the lit character changed.
    bool setPlaying(bool playing);
    // A position in whole milliseconds; ignored while not reciting. True when the lit character
    // changed.
    bool setPosition(qint64 positionMs);
    // Clears the lit character (a new start). True when something was lit.
    bool clearLit();

    bool reciting() const { return m_reciting; }
    // The index of the lit entry, or -1.
    qsizetype litIndex() const { return m_lit; }
    const PoemWord *litWord() const { return m_lit >= 0 ? &m_words.at(m_lit) : nullptr; }

private:
    QList<PoemWord> m_words;
    bool m_reciting = false;
    qsizetype m_lit = -1;
};

} // namespace poem_detail
