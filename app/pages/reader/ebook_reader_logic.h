#pragma once

#include "pages/reader/ebook_settings_logic.h"
#include "pages/reader/reader_logic.h"
#include "platform/audio_player.h"

#include <QCoroTask>
#include <QFuture>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The narrated cue (position in the chapter's cue list) and word (position in that cue's
// words); -1 for none.
struct EbookCursor
{
    int cue = -1;
    int word = -1;
    bool operator==(const EbookCursor &) const = default;
};

inline size_t qHash(const EbookCursor &cursor, size_t seed = 0)
{
    return qHashMulti(seed, cursor.cue, cursor.word);
}

// The cue that started last at or before `ms` and its word that started last; a cue's end is
// not consulted, so a gap keeps the earlier cue. Missing starts count as 0.
EbookCursor ebookCursorAt(const QList<QJsonObject> &cues, qint64 ms);

// A run of consecutive cues with the same paragraph number. Paragraphs are told apart by their
// position in the chapter, not by their number: a number may recur later in a chapter.
struct EbookParagraph
{
    qint64 number = 0;
    int firstCue = 0; // position in the chapter's cue list
    int cueCount = 0;
    int lastCue() const { return firstCue + cueCount - 1; }
    bool contains(int cue) const { return cue >= firstCue && cue < firstCue + cueCount; }
};

QList<EbookParagraph> ebookParagraphs(const QList<QJsonObject> &cues);

namespace ebook {

inline constexpr std::array<double, 6> speeds{2.0, 1.5, 1.25, 1.0, 0.75, 0.5};
inline constexpr int defaultRateIndex = 3;

// Where the column scrolls to keep a paragraph in view, or nothing when its first lines are
// already in view. `top` is the paragraph's top inside the column's content.
std::optional<int> revealScrollTarget(int top, int height, int viewportHeight, int scrollValue,
                                      int scrollMax);

QString lastChapterKey(qint64 bookId);

// The player bar's times: m:ss below an hour, h:mm:ss from there.
QString clockText(qint64 ms);

} // namespace ebook

// Holds the cursor and tells its listeners only when a different cursor is set.
class EbookCursorNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    EbookCursor value() const { return m_value; }
    void set(EbookCursor cursor);

Q_SIGNALS:
    void changed(EbookCursor previous, EbookCursor current);

private:
    EbookCursor m_value;
};

// Holds the cue under the pointer (-1: none) and tells its listeners only of changes.
class EbookHoverNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void set(int cue);

Q_SIGNALS:
    void changed(int previous, int current);

private:
    int m_value = -1;
};

// Listened time: what the player played while it said it was playing, at most the time that
// passed. Wall time alone would count a player that says "playing" while its position stands
// still (a stalled pipeline) as listening. Runs on the platform's monotonic clock.
class EbookListenMeter
{
public:
    // Playing starts (or resumes) at this position.
    void start(qint64 positionMs);
    // A position the player reported while playing; `rate` is the speed it plays at.
    void report(qint64 positionMs, double rate);
    // Playing ends; what was played up to the position counts.
    void stop(qint64 positionMs, double rate);
    // A seek: the jump is not listening; counting goes on from the new place.
    void rebase(qint64 positionMs);
    bool isRunning() const { return m_last.has_value(); }
    qint64 elapsedMs() const { return m_banked; }
    // Back to zero; keeps running if it runs.
    void reset() { m_banked = 0; }

private:
    struct Mark
    {
        qint64 at = 0;
        qint64 position = 0;
    };
    std::optional<Mark> m_last;
    qint64 m_banked = 0;
    // Time that passed while playing and is not yet matched by played audio.
    qint64 m_unmatched = 0;
};

struct EbookReaderOptions
{
    std::chrono::milliseconds listenInterval{30000};
    // While playing, the player's position is read this often so that the word mark moves with
    // the voice between the player's own reports. Zero: only the reports.
    std::chrono::milliseconds positionPoll{16};
    // Hover this long over the player bar's caption shows its whole text.
    std::chrono::milliseconds captionTipDelay{250};
};

// The ebook reader without its widgets: the book and its chapters, the opened chapter with its
// paragraphs, the narration and its reports, the reading cursor, following, the sentence loop
// and the reading settings. The screen draws from it and calls its operations; a position tick
// moves only the position and, when it changes, the cursor.
class EbookReaderController : public QObject
{
    Q_OBJECT
public:
    EbookReaderController(QJsonObject item, std::function<void()> onExit, EbookReaderOptions options = {},
                          QObject *parent = nullptr);
    // The last slice is still reported; the player goes with the controller.
    ~EbookReaderController() override;

    // Listens to the player, starts the report timer, opens the first chapter and restores the
    // reading settings (nothing of it awaited).
    void start();

    const QJsonObject &item() const { return m_item; }
    qint64 bookId() const { return m_bookId; }
    const QJsonObject &book() const { return m_book; }
    QString bookTitle() const;
    QString bookEnglishTitle() const;
    const QList<QJsonObject> &chapters() const { return m_chapters; }
    // Index of the opened chapter in chapters(), or -1.
    int chapterPosition() const;

    const std::optional<QJsonObject> &chapterItem() const { return m_chapterItem; }
    const QList<QJsonObject> &chapterCues() const { return m_chapterCues; }
    const QList<EbookParagraph> &paragraphs() const { return m_paragraphs; }
    // Index in paragraphs() of the paragraph holding the cue, or -1.
    int paragraphOfCue(int cue) const;
    QJsonObject &chapterDictionary() { return m_chapterDictionary; }
    // Finished once the book's own record (its title) has been asked for, whatever the answer.
    QFuture<void> bookReady() const { return m_bookReady; }
    // Counts chapter openings: a word action that waited can tell whether its chapter is still open.
    quint64 chapterGeneration() const { return m_openGeneration; }
    bool loading() const { return m_loading; }
    // Asked to play, but the narration waits for the network.
    bool audioWaiting() const;
    const std::optional<QString> &error() const { return m_error; }

    bool playing() const { return m_playing; }
    bool following() const { return m_following; }
    bool sentenceLoop() const { return m_sentenceLoop; }
    bool exited() const { return m_exited; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    std::optional<qint64> previewMs() const { return m_previewMs; }
    int rateIndex() const { return m_rateIndex; }
    double rate() const { return ebook::speeds.at(std::size_t(m_rateIndex)); }
    EbookCursorNotifier &cursor() { return m_cursor; }
    EbookCursor cursorValue() const { return m_cursor.value(); }
    EbookHoverNotifier &hoveredCue() { return m_hoveredCue; }
    const ebook::ReadingSettings &settings() const { return m_settings; }
    AudioPlayer &player() const { return *m_player; }

    // Operations.
    QCoro::Task<> openInitialChapter();
    QCoro::Task<> openChapter(qint64 chapterId, bool autoplay = false,
                              std::optional<QJsonObject> detail = std::nullopt);
    QCoro::Task<> flushListen();
    QCoro::Task<> seekToCue(int index, bool play = true);
    QCoro::Task<> stepCue(int step);
    void togglePlay();
    void cycleRate();
    QCoro::Task<> exit();
    void toggleSentenceLoop();
    // A user scroll turns following off; the follow button turns it on and reveals the cursor.
    void setFollowing(bool on);
    void followNarration();
    // The progress strip: a preview while dragging, a seek when let go.
    void previewSeek(qint64 ms);
    void seekToMs(qint64 ms);

    void setLayout(ebook::Layout layout);
    void setTheme(ebook::Theme theme);
    void stepFont(int step);
    void setBlurChinese(bool on);

    // Word records of the open chapter, changed in place.
    void setWordValue(int cue, int word, const QString &key, const QJsonValue &value);
    // Marks or unmarks every occurrence of the word in the open chapter.
    void markFavorite(const QString &normalizedWord, bool favorite);

Q_SIGNALS:
    void bookChanged();
    // loading, error or the opened chapter changed.
    void chapterChanged();
    // A chapter's text has been put in place: the column starts at its top.
    void chapterShown();
    void playingChanged(bool playing);
    void audioWaitingChanged();
    void positionChanged(qint64 shownMs);
    void durationChanged(qint64 ms);
    void rateChanged(int index);
    void followingChanged(bool following);
    void sentenceLoopChanged(bool on);
    void settingsChanged();
    // The column brings the cue's paragraph into view (when it is out of view).
    void revealRequested(int cue);
    void favoriteMarked(const QString &normalizedWord, bool favorite);

private:
    QCoro::Task<> loadBookMetadata();
    QCoro::Task<> restoreReading();
    void onPosition(qint64 ms);
    void onPlayerState(AudioPlayer::State state);
    void onComplete();
    // The narration cannot be prepared or goes no further: the failure takes the chapter's place.
    void onPlayerError(const QString &message);
    QCoro::Task<> loopSeek(int cue);
    // From rest: gives the player the place where the narration should start, then plays it.
    void startAt(qint64 ms);
    bool atRest() const;
    void savePref(const QString &key, const QVariant &value);
    QFuture<void> sendListenSlice();
    void setPositionMs(qint64 ms);
    void setFollowingFlag(bool on);
    void applySettings(const ebook::ReadingSettings &settings);

    const QJsonObject m_item;
    const std::function<void()> m_onExit;
    const EbookReaderOptions m_options;
    const qint64 m_bookId;
    const QList<QJsonObject> m_chapters;

    std::unique_ptr<AudioPlayer> m_player;
    EbookCursorNotifier m_cursor;
    EbookHoverNotifier m_hoveredCue;
    EbookListenMeter m_listenWatch;
    QTimer m_listenTimer;
    QTimer m_positionPoll;

    QJsonObject m_book;
    QPromise<void> m_bookReadyPromise;
    QFuture<void> m_bookReady;
    std::optional<QJsonObject> m_chapterItem;
    QList<QJsonObject> m_chapterCues;
    QList<EbookParagraph> m_paragraphs;
    QList<int> m_cueParagraph;
    QJsonObject m_chapterDictionary;
    bool m_loading = true;
    std::optional<QString> m_error;
    // The chapter shows while its audio is still being looked up in the cache: a play or a
    // sentence tapped until the player has it waits for it.
    bool m_sourcePending = false;
    bool m_playOnSource = false;

    bool m_playing = false;
    bool m_following = true;
    bool m_sentenceLoop = false;
    bool m_loopSeekPending = false;
    // Where a narration at rest starts: a place located or sought before the player ran, handed
    // to the player when it is played.
    std::optional<qint64> m_restStartMs;
    bool m_exited = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    std::optional<qint64> m_previewMs;
    int m_rateIndex = ebook::defaultRateIndex;
    ebook::ReadingSettings m_settings;
    // A change made before the stored settings arrive wins over them.
    bool m_settingsTouched = false;

    // Raised by every chapter opening: an older opening that resumes changes nothing.
    quint64 m_openGeneration = 0;
};
