#pragma once

#include "pages/reader/reader_content_model.h"

#include <QCoroTask>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The reader side panel's decisions: the pieces of a cue's sentence, the saved words of a track,
// the quiz board's texts and its one-at-a-time load.
namespace readerpanel {

inline const QString subTab = QStringLiteral("sub");
inline const QString vocTab = QStringLiteral("voc");
inline const QString rankTab = QStringLiteral("rank");

struct SentencePiece
{
    QString text;
    SharedRecord word;     // set for a tappable word only
    bool favorite = false; // drawn in the saved-word style
};

// A word or punctuation piece per word record, with plain spaces between them where written
// English has them (none before a comma or a full stop); a cue without words gives its source
// text as one plain piece.
QList<SentencePiece> sentencePieces(const ReaderCue &cue);

struct FavoriteWord
{
    SharedRecord word; // the first occurrence in the track
    int cueIndex = 0;  // its cue in the track's cues
};

// The saved words of the track, each normalized word once, by first appearance.
QList<FavoriteWord> favoriteWords(const QList<ReaderCue> &cues);

// Minutes and seconds of a duration, each at least two digits: 65432 → "01:05".
QString durationText(qint64 ms);
// The grey line under a board row's name.
QString rowDetail(const QJsonObject &row);
// Gold, silver and bronze for the first three, grey for the others.
QColor rankColour(qint64 rank);
// The line above the rows about the user's own rank.
QString myRankLine(qint64 myRank);

} // namespace readerpanel

// The book's quiz board, loaded on the first selection of its tab and kept once it arrived; a
// failed load is silent and the next selection tries again.
class QuizBoardLoader : public QObject
{
    Q_OBJECT
public:
    explicit QuizBoardLoader(qint64 itemId, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<QJsonObject> &board() const { return m_board; }
    // Starts a load unless one runs or the board is here.
    void request();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load();

    const qint64 m_itemId;
    bool m_loading = false;
    std::optional<QJsonObject> m_board;
};
