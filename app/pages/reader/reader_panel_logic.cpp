/*
 * Turns cue and board records into the pieces and texts the side panel draws, and fetches the quiz
 * board. The functions of the namespace keep no state and work from their arguments alone. The
 * loader is the stateful part: request() starts load(), which signals once when loading begins and
 * again when it settles, so a listener redraws by reading loading() and board() after either
 * signal.
 */
#include "pages/reader/reader_panel_logic.h"

#include "base/errors.h"
#include "pages/reader/cue_sentence_logic.h"
#include "services/api_study.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"

#include <QPointer>
#include <QSet>

namespace readerpanel {

QList<SentencePiece> sentencePieces(const ReaderCue &cue)
{
    QList<SentencePiece> pieces;
    if (cue.words.isEmpty()) {
        pieces.append(SentencePiece{cue.sourceText, nullptr, false});
        return pieces;
    }
    // Holds the last text added, not the last record: an empty token is skipped and its neighbours
    // are spaced as if they were adjacent.
    QString previous;
    for (const SharedRecord &word : cue.words) {
        const QString text = cuesentence::tokenText(word->value(QLatin1String("text")));
        if (text.isEmpty())
            continue;
        if (cuesentence::spaceBetween(previous, text))
            pieces.append(SentencePiece{QStringLiteral(" "), nullptr, false});
        const bool favorite = json::flag(*word, QLatin1String("is_favorite"));
        const bool punctuation = json::flag(*word, QLatin1String("is_punctuation"));
        // Punctuation gets no record, which is what keeps it from being tapped.
        pieces.append(SentencePiece{text, punctuation ? nullptr : word, favorite});
        previous = text;
    }
    return pieces;
}

QList<FavoriteWord> favoriteWords(const QList<ReaderCue> &cues)
{
    QList<FavoriteWord> result;
    QSet<QString> taken;
    for (int i = 0; i < cues.size(); ++i) {
        for (const SharedRecord &word : cues[i].words) {
            if (!json::flag(*word, QLatin1String("is_favorite")))
                continue;
            // A word without a normalized form has no key to tell repeats by, so it is left out.
            const QString normalized = json::str(*word, QLatin1String("normalized_word"));
            if (normalized.isEmpty() || taken.contains(normalized))
                continue;
            taken.insert(normalized);
            result.append(FavoriteWord{word, i});
        }
    }
    return result;
}

QString durationText(qint64 ms)
{
    return clockText(ms, ClockStyle{.padMinutes = true});
}

QString rowDetail(const QJsonObject &row)
{
    const qint64 duration = json::integer(row, QLatin1String("duration_ms"));
    const qint64 questions = json::integer(row, QLatin1String("total_questions"));
    // 65432 ms and 10 questions give "10 题 · 用时 01:05"; without a duration the count stands alone.
    if (duration > 0)
        return QString::number(questions) + QStringLiteral(" 题 · 用时 ") + durationText(duration);
    if (questions > 0)
        return QString::number(questions) + QStringLiteral(" 题");
    return QStringLiteral("单词检测");
}

QColor rankColour(qint64 rank)
{
    switch (rank) {
    case 1:
        return QColor::fromRgba(0xFFE0A94A);
    case 2:
        return QColor::fromRgba(0xFF9AA0AB);
    case 3:
        return QColor::fromRgba(0xFFC9A26A);
    default:
        return QColor::fromRgba(0xFFA8A5B5);
    }
}

QString myRankLine(qint64 myRank)
{
    if (myRank <= 0)
        return QStringLiteral("做一次单词检测就能上榜");
    return QStringLiteral("你排在第 ") + QString::number(myRank) + QStringLiteral(" 名");
}

} // namespace readerpanel

QuizBoardLoader::QuizBoardLoader(qint64 itemId, QObject *parent) : QObject(parent), m_itemId(itemId)
{}

void QuizBoardLoader::request()
{
    if (m_loading || m_board)
        return;
    runDetached(load(), "loading the book's quiz board");
}

QCoro::Task<> QuizBoardLoader::load()
{
    // The loader may be destroyed while the request is pending, so this guard is tested before a
    // member is touched again.
    QPointer self(this);
    m_loading = true;
    Q_EMIT changed();
    std::optional<QJsonObject> board;
    try {
        const QString kind = QStringLiteral("quiz");
        board = co_await StudyApi::quizLeaderboard(kind, m_itemId);
    } catch (const AppError &) {
        // Silent: the tab shows its empty state and the next selection loads again.
    }
    if (!self)
        co_return;
    // Cleared before the signal, so listeners see the settled state. After a failure m_board is
    // still empty, which lets request() try again.
    m_loading = false;
    if (board)
        m_board = std::move(board);
    Q_EMIT changed();
}
