#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

// A content item as the picture-book reader reads it, built once when the item has loaded.
// Words and the dictionary are shared records: the side panel, the word sheet and the favourite
// marks read and patch these same objects, so nothing walks the JSON again to patch a copy.

using SharedRecord = std::shared_ptr<QJsonObject>;

struct ReaderCue
{
    qint64 id = 0;      // 0 when absent
    qint64 startMs = 0; // 0 when absent
    qint64 endMs = 0;   // 0 when absent
    // As given: the sentence loop needs both times and refuses a cue without them.
    std::optional<qint64> givenStartMs;
    std::optional<qint64> givenEndMs;
    QString sourceText;
    QString translatedText;
    QList<SharedRecord> words;
};

struct ReaderTrack
{
    QJsonObject record; // the track as the item gives it (subtitles left in place, unread)
    QJsonValue id;      // as given; Undefined when absent
    qint64 idOrZero = 0;
    QString title;
    qint64 durationMs = 0;
    QString mediaAddress; // `media.url` as given, not yet normalised
    QList<ReaderCue> cues;
    QJsonArray pageCues;
    // Cues in start order without overlaps: the active cue is then found by binary search.
    bool cuesOrdered = true;
};

class ReaderContent
{
public:
    static std::shared_ptr<ReaderContent> fromItem(const QJsonObject &item);

    const QJsonObject &item() const { return m_item; }
    QString title() const;
    QString coverUrl() const;
    const QList<ReaderTrack> &tracks() const { return m_tracks; }
    const ReaderTrack *track(int index) const;
    const QJsonArray &pages() const { return m_pages; }
    int pageCount() const { return int(m_pages.size()); }
    // Null when the item has no `dictionary` object: entries looked up later are then not kept.
    SharedRecord dictionary() const { return m_dictionary; }

private:
    QJsonObject m_item;
    QList<ReaderTrack> m_tracks;
    QJsonArray m_pages;
    SharedRecord m_dictionary;
};

namespace reader {

enum class PlaybackMode { ListLoop, TrackLoop, Shuffle };

inline constexpr std::array<double, 6> speeds{2.0, 1.5, 1.25, 1.0, 0.75, 0.5};
inline constexpr int defaultRateIndex = 3;

PlaybackMode nextPlaybackMode(PlaybackMode mode);

// Index 0 unless some track's `id` (0 when absent) equals the asked id: the first such track.
int startTrackIndex(const QList<ReaderTrack> &tracks, std::optional<qint64> trackId);
// The cues of the first subtitle marked `is_default` (JSON true only), else of the first one.
QJsonArray defaultSubtitleCues(const QJsonObject &track);
ReaderCue readCue(const QJsonObject &cue);
bool cuesAreOrdered(const QList<ReaderCue> &cues);

// The cue that contains the position, else the coming one, else the last; -1 without cues.
int activeCueIndex(const ReaderTrack &track, qint64 positionMs);
int activeCueIndex(const QList<ReaderCue> &cues, qint64 positionMs, bool ordered);

// Where the sentence loop turns back: the end of the last timed word when it lies after the
// cue's start, else the cue's end. Nothing for a cue without both times or with start >= end.
std::optional<qint64> sentenceLoopBoundaryMs(const ReaderCue &cue);
// Wall-clock delay of the boundary timer for a media-time distance at a speed: 24 ms early,
// never under 20 ms.
int sentenceLoopDelayMs(qint64 remainingMs, double speed);

// The page of the audio position: by page cues when there are any, else pages spread evenly.
int audioPageIndex(int pageCount, const QJsonArray &pageCues, qint64 positionMs, qint64 durationMs);

// Position as a share of the duration: 0..100, halves away from zero; 0 below 1 ms of duration.
int progressPercent(qint64 positionMs, qint64 durationMs);

} // namespace reader
