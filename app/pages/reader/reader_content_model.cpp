/*
 * Builds the reader's tracks and cues from an item's JSON once, then answers questions about them
 * with functions that keep no state. fromItem fills a ReaderContent, reading each track's cues
 * through defaultSubtitleCues and readCue and noting with cuesAreOrdered which search they allow.
 * The functions in the reader namespace take positions in milliseconds and give a cue index, a
 * page, a loop boundary, a timer delay or a percentage. Missing or odd input leads to a fallback
 * value rather than an error.
 */
#include "pages/reader/reader_content_model.h"

#include "services/json.h"

#include <algorithm>
#include <cmath>

namespace {

QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::shared_ptr<ReaderContent> ReaderContent::fromItem(const QJsonObject &item)
{
    auto content = std::make_shared<ReaderContent>();
    content->m_item = item;
    content->m_pages = json::arr(item, QLatin1String("book_pages"));
    const QJsonValue dictionary = item.value(QLatin1String("dictionary"));
    if (dictionary.isObject())
        content->m_dictionary = std::make_shared<QJsonObject>(dictionary.toObject());

    for (const QJsonValue &value : json::arr(item, QLatin1String("media_tracks"))) {
        // A list entry that is not an object is no track.
        if (!value.isObject())
            continue;
        const QJsonObject record = value.toObject();
        ReaderTrack track;
        track.record = record;
        track.id = record.value(QLatin1String("id"));
        // The number serves comparisons, while track.id keeps the given value, so an absent id can
        // still be told from a real 0.
        track.idOrZero = json::integer(track.id);
        track.title = json::str(record, QLatin1String("title"));
        track.durationMs = json::integer(record, QLatin1String("duration_ms"));
        track.mediaAddress = textOf(json::obj(record, QLatin1String("media")).value(QLatin1String("url")));
        track.pageCues = json::arr(record, QLatin1String("page_cues"));
        for (const QJsonValue &cue : reader::defaultSubtitleCues(record))
            if (cue.isObject())
                track.cues.append(reader::readCue(cue.toObject()));
        // Worked out once here because the active cue is looked up again as the position moves.
        // Code that changes track.cues afterwards must set this again, or the binary search may
        // give a wrong cue.
        track.cuesOrdered = reader::cuesAreOrdered(track.cues);
        content->m_tracks.append(std::move(track));
    }
    return content;
}

QString ReaderContent::title() const
{
    return json::str(m_item, QLatin1String("title"));
}

QString ReaderContent::coverUrl() const
{
    return textOf(json::obj(m_item, QLatin1String("cover")).value(QLatin1String("url")));
}

// The pointer leads into this content's own list, so it must not outlive the content. A book
// without tracks gives null even for index 0.
const ReaderTrack *ReaderContent::track(int index) const
{
    if (index < 0 || index >= m_tracks.size())
        return nullptr;
    return &m_tracks.at(index);
}

namespace reader {

PlaybackMode nextPlaybackMode(PlaybackMode mode)
{
    switch (mode) {
    case PlaybackMode::ListLoop:
        return PlaybackMode::TrackLoop;
    case PlaybackMode::TrackLoop:
        return PlaybackMode::Shuffle;
    case PlaybackMode::Shuffle:
        break;
    }
    return PlaybackMode::ListLoop;
}

// An empty list gives 0 as well, so the result is a valid index only when there are tracks;
// ReaderContent::track turns the other case into null.
int startTrackIndex(const QList<ReaderTrack> &tracks, std::optional<qint64> trackId)
{
    if (!trackId)
        return 0;
    for (qsizetype i = 0; i < tracks.size(); ++i)
        if (tracks.at(i).idOrZero == *trackId)
            return int(i);
    return 0;
}

QJsonArray defaultSubtitleCues(const QJsonObject &track)
{
    const QJsonArray subtitles = json::arr(track, QLatin1String("subtitles"));
    // A default subtitle without cues still ends the search: the result is then empty, not the
    // first subtitle's cues.
    for (const QJsonValue &subtitle : subtitles)
        if (json::flag(subtitle.toObject(), QLatin1String("is_default")))
            return json::arr(subtitle.toObject(), QLatin1String("cues"));
    if (subtitles.isEmpty())
        return {};
    return json::arr(subtitles.first().toObject(), QLatin1String("cues"));
}

ReaderCue readCue(const QJsonObject &cue)
{
    ReaderCue out;
    out.id = json::integer(cue, QLatin1String("id"));
    out.givenStartMs = json::optInteger(cue, QLatin1String("start_ms"));
    out.givenEndMs = json::optInteger(cue, QLatin1String("end_ms"));
    out.startMs = out.givenStartMs.value_or(0);
    out.endMs = out.givenEndMs.value_or(0);
    out.sourceText = json::str(cue, QLatin1String("source_text"));
    out.translatedText = json::str(cue, QLatin1String("translated_text"));
    for (const QJsonValue &word : json::arr(cue, QLatin1String("words")))
        if (word.isObject())
            out.words.append(std::make_shared<QJsonObject>(word.toObject()));
    return out;
}

// Cues that touch count as ordered: 0-1000 and 1000-2000 pass, 0-1200 and 1000-2000 do not. Lists
// with no cue or a single one pass.
bool cuesAreOrdered(const QList<ReaderCue> &cues)
{
    // Starts never fall and no cue runs into the next: then the last cue starting at or before
    // a position is the only one that can contain it.
    for (qsizetype i = 0; i + 1 < cues.size(); ++i)
        if (cues.at(i + 1).startMs < cues.at(i).startMs || cues.at(i).endMs > cues.at(i + 1).startMs)
            return false;
    return true;
}

int activeCueIndex(const ReaderTrack &track, qint64 positionMs)
{
    return activeCueIndex(track.cues, positionMs, track.cuesOrdered);
}

int activeCueIndex(const QList<ReaderCue> &cues, qint64 positionMs, bool ordered)
{
    if (cues.isEmpty())
        return -1;
    if (ordered) {
        // First cue starting after the position.
        const auto after = std::upper_bound(cues.begin(), cues.end(), positionMs,
                                            [](qint64 p, const ReaderCue &cue) { return p < cue.startMs; });
        // With cues 0-1000 and 1500-2500, position 1200 finds the second cue as the first later
        // start. The cue before it ended at 1000, so the coming cue, index 1, is returned.
        // Position 3000 finds no later start and ends at the last cue, also index 1.
        if (after != cues.begin()) {
            const auto containing = after - 1;
            if (positionMs < containing->endMs)
                return int(containing - cues.begin());
        }
        if (after != cues.end())
            return int(after - cues.begin());
        return int(cues.size() - 1);
    }
    // Overlapping or unsorted cues need a full scan. The first match in list order wins, both here
    // and among the coming cues below.
    for (qsizetype i = 0; i < cues.size(); ++i)
        if (cues.at(i).startMs <= positionMs && cues.at(i).endMs > positionMs)
            return int(i);
    for (qsizetype i = 0; i < cues.size(); ++i)
        if (cues.at(i).startMs > positionMs)
            return int(i);
    return int(cues.size() - 1);
}

std::optional<qint64> sentenceLoopBoundaryMs(const ReaderCue &cue)
{
    if (!cue.givenStartMs || !cue.givenEndMs || *cue.givenStartMs >= *cue.givenEndMs)
        return std::nullopt;
    // Takes the latest end among the words, so their order does not matter. For a cue 1000-3000
    // whose words end at 1800 and 2400 the loop turns at 2400; if the latest word ended at 900, it
    // would turn at 3000.
    qint64 lastWordEnd = 0;
    for (const SharedRecord &word : cue.words) {
        const auto start = json::optInteger(*word, QLatin1String("start_ms"));
        const auto end = json::optInteger(*word, QLatin1String("end_ms"));
        if (start && end && *start < *end)
            lastWordEnd = std::max(lastWordEnd, *end);
    }
    return lastWordEnd > *cue.givenStartMs ? lastWordEnd : *cue.givenEndMs;
}

int sentenceLoopDelayMs(qint64 remainingMs, double speed)
{
    // At speed 2.0, 1000 ms of audio give 500 - 24 = 476 ms; at 0.5 they give 1976. With 30 ms
    // left at 1.0 the result would be 6, so the lower limit makes it 20. The speed must not be 0.
    const double delay = std::round(double(remainingMs) / speed - 24.0); // halves away from zero
    // A cue may end at the far end of time: a timer takes no more than an int.
    return int(std::clamp(delay, 20.0, double(std::numeric_limits<int>::max())));
}

int audioPageIndex(int pageCount, const QJsonArray &pageCues, qint64 positionMs, qint64 durationMs)
{
    if (pageCount <= 0)
        return 0;
    qint64 page = 0;
    if (!pageCues.isEmpty()) {
        QJsonObject chosen = pageCues.first().toObject();
        // Relies on page cues in start order, since the walk stops at the first one that starts
        // later. A position before the first cue still gets that cue's page.
        for (const QJsonValue &value : pageCues) {
            const QJsonObject cue = value.toObject();
            if (json::integer(cue, QLatin1String("start_ms")) > positionMs)
                break;
            chosen = cue;
        }
        page = json::integer(chosen, QLatin1String("page_index"));
    } else if (durationMs >= 1) {
        // Position 30000 of 60000 in a book of 5 pages gives floor(2.5) = 2.
        page = qint64(std::floor(double(positionMs) / double(durationMs) * pageCount));
    }
    // At the very end the even spread gives pageCount itself, 5 in a book of 5 pages, which
    // becomes 4. A page_index outside the book is brought back the same way.
    return int(std::clamp<qint64>(page, 0, pageCount - 1));
}

int progressPercent(qint64 positionMs, qint64 durationMs)
{
    if (durationMs < 1)
        return 0;
    // 125 of 1000 ms is 12.5 and becomes 13; a position past the end stays at 100.
    const double share = std::clamp(double(positionMs) * 100.0 / double(durationMs), 0.0, 100.0);
    return int(std::round(share));
}

} // namespace reader
