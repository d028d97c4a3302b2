/*
 * Runs the reading of a book: opens chapters, follows the narration through the cues and reports
 * how long was listened. start() connects the player and opens the first chapter; openChapter()
 * replaces the chapter's state and then its audio source. Positions from the player reach
 * onPosition(), which moves the shared cursor, and the transport methods move player and cursor
 * together. Played time gathers in the meter and is sent in slices by a timer and before a chapter
 * is left. The coroutines may resume after the controller is gone or another chapter was asked
 * for, so they test for that before going on.
 */
#include "pages/reader/ebook_reader_logic.h"

#include "base/errors.h"
#include "platform/platform.h"
#include "services/api_content.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"
#include "services/listening_reports.h"
#include "services/media_url.h"
#include "services/track_audio_cache_io.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

const QString kNoChapters = QStringLiteral("这本书还没有可阅读的章节");
const QString kBadAudioAddress = QStringLiteral("章节音频地址无效");
// The chapter stays as it was: the contents open it again.
const QString kAudioFailed = QStringLiteral("本章音频无法播放，请检查网络后在目录中重新打开本章");
const QString kDefaultBookTitle = QStringLiteral("电子书");
// How much of a paragraph has to be in view, and how far inside the viewport.
constexpr int kRevealHeight = 96;
constexpr int kRevealMargin = 8;
// How much unmatched playing time one report may hand on to the next.
constexpr qint64 kListenCarryMs = 250;

qint64 startOf(const QJsonObject &o)
{
    return json::integer(o, QLatin1String("start_ms"));
}

// Accepts only a complete http or https address with a host; a local path, a relative address or
// another scheme is refused.
bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QJsonObject firstObject(const QJsonArray &list)
{
    return list.isEmpty() ? QJsonObject() : list.first().toObject();
}

// An entry that is not an object becomes an empty one and is not dropped, so positions in the list
// match those in the array.
QList<QJsonObject> objects(const QJsonArray &list)
{
    QList<QJsonObject> out;
    out.reserve(list.size());
    for (const QJsonValue &value : list)
        out.append(value.toObject());
    return out;
}

// A chapter names its book as its parent, while a book is its own: both kinds of item lead to the
// same book id.
qint64 bookIdOf(const QJsonObject &item)
{
    const QJsonValue parent = item.value(QLatin1String("parent_item_id"));
    return parent.isDouble() ? json::integer(parent) : json::integer(item, QLatin1String("id"));
}

bool isChapterItem(const QJsonObject &item)
{
    const QJsonValue parent = item.value(QLatin1String("parent_item_id"));
    return !parent.isUndefined() && !parent.isNull();
}

} // namespace

// Binary search for the last cue that starts at or before ms; the cues must be in order of start.
// With starts 0, 1000 and 2500, 1200 finds cue 1, since 1000 fits and 2500 is too late. End times
// are not looked at, so a pause after a sentence still belongs to it. Before the first cue the
// default cursor is returned.
EbookCursor ebookCursorAt(const QList<QJsonObject> &cues, qint64 ms)
{
    int lo = 0;
    int hi = int(cues.size()) - 1;
    int found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (startOf(cues.at(mid)) > ms) {
            hi = mid - 1;
        } else {
            found = mid;
            lo = mid + 1;
        }
    }
    if (found < 0)
        return {};
    const QJsonArray words = json::arr(cues.at(found), QLatin1String("words"));
    // Stays -1 while the cue has begun but its first word has not.
    int word = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (startOf(words.at(i).toObject()) > ms)
            break;
        word = int(i);
    }
    return {found, word};
}

// Only neighbouring cues with the same number are joined. Numbers 1, 1, 2, 1 give three
// paragraphs, starting at cues 0, 2 and 3, so each paragraph is an unbroken run of cues.
QList<EbookParagraph> ebookParagraphs(const QList<QJsonObject> &cues)
{
    QList<EbookParagraph> paragraphs;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const QJsonObject &cue = cues.at(i);
        const QJsonValue given = cue.value(QLatin1String("paragraph"));
        const qint64 number =
            given.isDouble() ? json::integer(given) : json::integer(cue, QLatin1String("index"), i);
        if (paragraphs.isEmpty() || paragraphs.last().number != number)
            paragraphs.append(EbookParagraph{number, int(i), 0});
        ++paragraphs.last().cueCount;
    }
    return paragraphs;
}

namespace ebook {

// Returns nothing when the paragraph is visible enough, so the page does not move at each
// sentence. Otherwise its top goes a quarter of the way down: top 1000 in a viewport of 600 gives
// 850, kept within the scroll range.
std::optional<int> revealScrollTarget(int top, int height, int viewportHeight, int scrollValue, int scrollMax)
{
    const int inView = top - scrollValue;
    // A paragraph taller than the viewport could never be wholly in view; its first part is
    // enough.
    const int h = std::min(height, kRevealHeight);
    if (inView >= kRevealMargin && inView + h <= viewportHeight - kRevealMargin)
        return std::nullopt;
    return std::clamp(top - viewportHeight / 4, 0, std::max(0, scrollMax));
}

QString lastChapterKey(qint64 bookId)
{
    return QStringLiteral("ebook_last_chapter_") + QString::number(bookId);
}

QString clockText(qint64 ms)
{
    // The leading :: reaches the shared formatter; without it the name would find this function.
    return ::clockText(ms, ClockStyle{.hours = true});
}

} // namespace ebook

void EbookListenMeter::start(qint64 positionMs)
{
    // A mark already set is kept, so a second start does not lose the time since the first.
    if (!m_last)
        m_last = Mark{platform().clock().monotonicMs(), positionMs};
}

// Credits listening time as the smaller of two measures: the audio passed over, divided by the
// rate, and the clock time not yet matched. After 1000 ms, an advance of 1500 at rate 1.5 counts
// 1000. A jump of 60000 within 500 ms at rate 1 counts no more than 500 plus what was carried
// over.
void EbookListenMeter::report(qint64 positionMs, double rate)
{
    if (!m_last)
        return;
    const qint64 now = platform().clock().monotonicMs();
    m_unmatched += std::max<qint64>(0, now - m_last->at);
    const qint64 advance = positionMs - m_last->position;
    // A move backwards or no move earns nothing, but the mark below still follows it.
    if (advance > 0 && rate > 0) {
        const qint64 played = std::llround(double(advance) / rate);
        const qint64 credit = std::min(played, m_unmatched);
        m_banked += credit;
        m_unmatched -= credit;
    }
    // Only a little time is carried on to the next report (reports come a little early or late);
    // a stall or a wait leaves nothing for a jump forward to claim.
    m_unmatched = std::min(m_unmatched, kListenCarryMs);
    m_last = Mark{now, positionMs};
}

void EbookListenMeter::stop(qint64 positionMs, double rate)
{
    // The last stretch is credited before the mark goes. The banked time stays until a slice takes
    // it.
    report(positionMs, rate);
    m_last.reset();
    m_unmatched = 0;
}

// For a seek: the mark moves to the new place and nothing is credited, so the distance jumped is
// not taken for playing. Without a mark there is nothing to move.
void EbookListenMeter::rebase(qint64 positionMs)
{
    if (!m_last)
        return;
    m_unmatched = 0;
    m_last = Mark{platform().clock().monotonicMs(), positionMs};
}

void EbookCursorNotifier::set(EbookCursor cursor)
{
    if (cursor == m_value)
        return;
    const EbookCursor previous = m_value;
    // Stored before the signal, so a slot that asks for the value gets the new one; the old one
    // travels with the signal.
    m_value = cursor;
    Q_EMIT changed(previous, cursor);
}

void EbookHoverNotifier::set(int cue)
{
    if (cue == m_value)
        return;
    const int previous = m_value;
    m_value = cue;
    Q_EMIT changed(previous, cue);
}

EbookReaderController::EbookReaderController(QJsonObject item, std::function<void()> onExit,
                                             EbookReaderOptions options, QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_onExit(std::move(onExit)), m_options(options),
      m_bookId(bookIdOf(m_item)), m_chapters(objects(json::arr(m_item, QLatin1String("chapters")))),
      m_player(platform().audio().create())
{
    // A chapter item does not describe its book. m_book then stays empty until loadBookMetadata()
    // fills it.
    if (!isChapterItem(m_item))
        m_book = m_item;
    m_bookReady = m_bookReadyPromise.future();
    m_bookReadyPromise.start();
    m_listenTimer.setInterval(m_options.listenInterval);
    connect(&m_listenTimer, &QTimer::timeout, this, [this] { sendListenSlice(); });
    m_positionPoll.setInterval(m_options.positionPoll);
    // Qt's default timers may be off by some percent of the interval, which would make the word
    // highlight uneven.
    m_positionPoll.setTimerType(Qt::PreciseTimer);
    connect(&m_positionPoll, &QTimer::timeout, this, [this] { onPosition(m_player->position()); });
}

EbookReaderController::~EbookReaderController()
{
    m_exited = true;
    m_listenTimer.stop();
    m_positionPoll.stop();
    // The meter needs the player's last position, so it is stopped while the player still exists.
    m_listenWatch.stop(m_player->position(), rate());
    // Not waited for: the chain outlives the view and still sends it.
    sendListenSlice();
    // Signals the player may send while it is torn down must not reach a controller that is half
    // destroyed.
    m_player->disconnect(this);
    m_player.reset();
}

void EbookReaderController::start()
{
    AudioPlayer *player = m_player.get();
    connect(player, &AudioPlayer::positionChanged, this, &EbookReaderController::onPosition);
    connect(player, &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        // A length of 0 from a player that does not know it yet must not replace the one the
        // server gave.
        if (ms > 0 && ms != m_durationMs) {
            m_durationMs = ms;
            Q_EMIT durationChanged(ms);
        }
    });
    connect(player, &AudioPlayer::stateChanged, this, &EbookReaderController::onPlayerState);
    connect(player, &AudioPlayer::completed, this, &EbookReaderController::onComplete);
    connect(player, &AudioPlayer::errorOccurred, this, &EbookReaderController::onPlayerError);
    connect(player, &AudioPlayer::bufferingChanged, this, &EbookReaderController::audioWaitingChanged);
    m_listenTimer.start();
    runDetached(openInitialChapter(), "ebook first chapter");
    runDetached(restoreReading(), "ebook reading settings");
}

QString EbookReaderController::bookTitle() const
{
    for (const char *key : {"translated_title", "title"}) {
        const QString title = json::str(m_book, QLatin1String(key));
        if (!title.isEmpty())
            return title;
    }
    return kDefaultBookTitle;
}

QString EbookReaderController::bookEnglishTitle() const
{
    const QString original = json::str(m_book, QLatin1String("original_title"));
    return original.isEmpty() ? json::str(m_book, QLatin1String("title")) : original;
}

// -1 means that no chapter is open or that the open one is not in the book's list; onComplete()
// then has no next chapter.
int EbookReaderController::chapterPosition() const
{
    if (!m_chapterItem)
        return -1;
    const QJsonValue id = m_chapterItem->value(QLatin1String("id"));
    if (!id.isDouble())
        return -1;
    const qint64 wanted = json::integer(id);
    for (qsizetype i = 0; i < m_chapters.size(); ++i) {
        const QJsonValue entry = m_chapters.at(i).value(QLatin1String("id"));
        if (entry.isDouble() && json::integer(entry) == wanted)
            return int(i);
    }
    return -1;
}

int EbookReaderController::paragraphOfCue(int cue) const
{
    return cue >= 0 && cue < m_cueParagraph.size() ? m_cueParagraph.at(cue) : -1;
}

// Opening ------------------------------------------------------------------------------------

QCoro::Task<> EbookReaderController::loadBookMetadata()
{
    if (!isChapterItem(m_item)) {
        // The book is already at hand, so those waiting for m_bookReady can go on at once.
        m_bookReadyPromise.finish();
        co_return;
    }
    // The controller may be deleted during the wait. self is null then and has to be tested before
    // a member is touched.
    QPointer self(this);
    try {
        const QJsonObject book = co_await ContentApi::itemDetail(m_bookId);
        if (!self || m_exited)
            co_return;
        m_book = book;
        m_bookReadyPromise.finish();
        Q_EMIT bookChanged();
    } catch (const AppError &) {
        // Without it the title reads "电子书".
        if (self)
            m_bookReadyPromise.finish();
    }
}

QCoro::Task<> EbookReaderController::openInitialChapter()
{
    QPointer self(this);
    co_await loadBookMetadata();
    if (!self || m_exited)
        co_return;
    if (isChapterItem(m_item)) {
        // The item already is the chapter's detail, so it is handed over and not fetched again.
        co_await openChapter(json::integer(m_item, QLatin1String("id")), false, m_item);
        co_return;
    }
    std::optional<qint64> chosen;
    try {
        const QString key = ebook::lastChapterKey(m_bookId);
        const QVariant remembered = co_await platform().preferences().value(key);
        if (!self)
            co_return;
        bool ok = false;
        const qint64 id = remembered.toLongLong(&ok);
        // A stored string such as "12" would convert to a number too; the type check turns it
        // down.
        if (ok && remembered.typeId() != QMetaType::QString) {
            // A remembered chapter counts only while the book still lists it. Otherwise the first
            // one opens.
            for (const QJsonObject &entry : m_chapters) {
                const QJsonValue entryId = entry.value(QLatin1String("id"));
                if (entryId.isDouble() && json::integer(entryId) == id)
                    chosen = id;
            }
        }
    } catch (const std::exception &) {
        // Not remembered: the first chapter.
    }
    if (!self || m_exited)
        co_return;
    if (!chosen && !m_chapters.isEmpty())
        chosen = json::integer(m_chapters.first(), QLatin1String("id"));
    if (!chosen) {
        m_loading = false;
        m_error = kNoChapters;
        Q_EMIT chapterChanged();
        co_return;
    }
    co_await openChapter(*chosen);
}

QCoro::Task<> EbookReaderController::openChapter(qint64 chapterId, bool autoplay,
                                                 std::optional<QJsonObject> detail)
{
    QPointer self(this);
    // Makes earlier openings stale. If chapter 3 is still loading under generation 1 when chapter
    // 5 takes generation 2, the late answer for 3 is dropped.
    const quint64 generation = ++m_openGeneration;
    // self comes first in the test, because m_openGeneration is itself read through this object.
    const auto current = [&] { return self && generation == m_openGeneration; };

    // Sent before anything is replaced: the report takes the chapter, position and duration from
    // the members.
    co_await flushListen();
    if (!current())
        co_return;
    m_player->stop();
    // Nothing of the chapter left may be played while this one opens.
    m_player->setSource(QUrl());
    // Until the new source is set, a wish to play or to start somewhere is only noted, in
    // m_playOnSource and m_restStartMs.
    m_sourcePending = true;
    m_playOnSource = false;
    m_restStartMs.reset();
    m_loading = true;
    m_error.reset();
    Q_EMIT chapterChanged();
    // A slot of the signal may have opened another chapter or deleted this controller, so the test
    // follows signals as well as waits.
    if (!current())
        co_return;

    try {
        QJsonObject chapter;
        if (detail)
            chapter = *detail;
        else
            chapter = co_await ContentApi::itemDetail(chapterId);
        if (!current())
            co_return;

        const QJsonObject track = firstObject(json::arr(chapter, QLatin1String("media_tracks")));
        const QJsonObject subtitle = firstObject(json::arr(track, QLatin1String("subtitles")));
        m_chapterItem = chapter;
        m_chapterCues = objects(json::arr(subtitle, QLatin1String("cues")));
        m_paragraphs = ebookParagraphs(m_chapterCues);
        // The reverse of m_paragraphs, from cue to paragraph: counts of 2 and 1 give 0, 0, 1.
        m_cueParagraph.clear();
        m_cueParagraph.reserve(m_chapterCues.size());
        for (qsizetype p = 0; p < m_paragraphs.size(); ++p)
            for (int i = 0; i < m_paragraphs.at(p).cueCount; ++i)
                m_cueParagraph.append(int(p));
        m_chapterDictionary = json::obj(chapter, QLatin1String("dictionary"));
        m_previewMs.reset();
        m_positionMs = 0;
        // The server's figure serves until the player reports its own.
        m_durationMs = json::integer(track, QLatin1String("duration_ms"));
        m_loading = false;
        // The old cursor and hover are positions in the former cues. They are cleared before the
        // page hears of the new chapter, or they would mark the wrong sentences.
        m_cursor.set({});
        m_hoveredCue.set(-1);
        Q_EMIT chapterChanged();
        if (!current())
            co_return;
        Q_EMIT positionChanged(0);
        Q_EMIT durationChanged(m_durationMs);
        Q_EMIT chapterShown();
        if (!current())
            co_return;

        try {
            // Remembered before the audio is fetched, so a chapter whose sound fails is still the
            // one reopened next time.
            const QString key = ebook::lastChapterKey(m_bookId);
            const QVariant value(chapterId);
            co_await platform().preferences().setValue(key, value);
        } catch (const std::exception &) {
            // Not remembered this time; the chapter still opens.
        }
        if (!current())
            co_return;

        const QString address =
            mediaUrl(json::obj(track, QLatin1String("media")).value(QLatin1String("url")));
        if (address.isEmpty()) {
            // A chapter without audio can still be read. Nothing is pending any more, and
            // togglePlay() stops at the empty source.
            m_sourcePending = false;
            m_playOnSource = false;
            co_return;
        }
        // Only web addresses are played from the server's data.
        if (!isWebAddress(address))
            throw AppError(kBadAudioAddress);
        // The cached file, or the cache's download read while it grows: one transfer plays it
        // and keeps it.
        const qint64 trackMs = json::integer(track, QLatin1String("duration_ms"));
        const QUrl source = co_await trackAudioCache().trackAudioSource(address, trackMs);
        if (!current())
            co_return;
        m_player->setSource(source);
        // Must be cleared before startAt() below, which would otherwise only note the place again
        // and not play.
        m_sourcePending = false;
        m_player->setRate(rate());
        // Plays when the caller asked for it or when the user pressed play during the wait, from
        // the place chosen meanwhile if there is one.
        if ((autoplay || std::exchange(m_playOnSource, false)) && !m_exited) {
            if (m_restStartMs && *m_restStartMs > 0)
                startAt(*m_restStartMs);
            else
                m_player->play();
        }
    } catch (const AppError &failure) {
        // The failure of an opening that was overtaken must not put an error on the chapter now
        // shown.
        if (!current())
            co_return;
        m_sourcePending = false;
        m_playOnSource = false;
        m_loading = false;
        m_error = failure.text();
        Q_EMIT chapterChanged();
    }
}

// Reports ------------------------------------------------------------------------------------

QFuture<void> EbookReaderController::sendListenSlice()
{
    // What has played since the player's last report counts too.
    if (m_playing && m_player)
        m_listenWatch.report(m_player->position(), rate());
    // The meter's banked milliseconds, gathered since the last slice was taken.
    const qint64 listened = m_listenWatch.elapsedMs();
    // With nothing to report the caller still gets a future, so flushListen() can wait in either
    // case.
    if (listened < 1 || !m_chapterItem)
        return listeningReports().settled();
    // Taken out of the meter before sending, so the next slice cannot count the same time again.
    m_listenWatch.reset();
    const QJsonObject track = firstObject(json::arr(*m_chapterItem, QLatin1String("media_tracks")));
    const QJsonValue trackId = track.value(QLatin1String("id"));
    const JsonBody report{
        {QStringLiteral("content_item_id"), json::integer(*m_chapterItem, QLatin1String("id"))},
        {QStringLiteral("media_track_id"),
         trackId.isDouble() ? QJsonValue(json::integer(trackId)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("delta_ms"), listened},
        {QStringLiteral("position_ms"), m_positionMs},
        {QStringLiteral("duration_ms"), m_durationMs},
    };
    return listeningReports().send(report);
}

QCoro::Task<> EbookReaderController::flushListen()
{
    // The slice is made before the wait, from the state of this moment. After the wait no member
    // is used, so the controller may be gone by then.
    const QFuture<void> pending = sendListenSlice();
    co_await pending;
}

// Player events ------------------------------------------------------------------------------

bool EbookReaderController::audioWaiting() const
{
    // A paused player that is still filling its buffer keeps nobody waiting.
    return m_player->isBuffering() && m_player->state() != AudioPlayer::State::Paused;
}

void EbookReaderController::onPlayerState(AudioPlayer::State state)
{
    const bool playing = state == AudioPlayer::State::Playing;
    // Only the change between playing and not playing matters; going from paused to stopped passes
    // without a signal.
    if (playing == m_playing)
        return;
    m_playing = playing;
    if (playing) {
        m_listenWatch.start(m_player->position());
        // An interval of 0 turns polling off and leaves the player's own position signals.
        if (m_options.positionPoll.count() > 0)
            m_positionPoll.start();
    } else {
        // Banks the stretch since the last report, which no later position would bring in.
        m_listenWatch.stop(m_player->position(), rate());
        m_positionPoll.stop();
    }
    Q_EMIT playingChanged(playing);
}

// Serves both the player's signal and the poll timer, so the same position may arrive twice; the
// setters it calls ignore a value that has not changed.
void EbookReaderController::onPosition(qint64 ms)
{
    if (m_exited)
        return;
    if (m_playing)
        m_listenWatch.report(ms, rate());
    const EbookCursor now = m_cursor.value();
    // A preparing player reports zeros; they say nothing before anything was narrated.
    if (ms == 0 && !m_playing && now.cue < 0)
        return;
    setPositionMs(ms);

    // With a cue ending at 5000, a report of 5030 sends the player back to the cue's start.
    // Returning early keeps the cursor from moving on to the next sentence.
    if (m_sentenceLoop && m_playing && now.cue >= 0 && now.cue < m_chapterCues.size()) {
        const QJsonValue end = m_chapterCues.at(now.cue).value(QLatin1String("end_ms"));
        if (end.isDouble() && ms >= json::integer(end)) {
            // Several positions past the end may arrive before the seek takes effect; the flag
            // lets only one seek start.
            if (!m_loopSeekPending)
                runDetached(loopSeek(now.cue), "ebook sentence loop");
            return;
        }
    }

    const EbookCursor next = ebookCursorAt(m_chapterCues, ms);
    // Compared with the cursor before it is moved below. The page scrolls only at a new sentence
    // and only while it follows the narration.
    if (next.cue != now.cue && m_following)
        Q_EMIT revealRequested(next.cue);
    m_cursor.set(next);
}

void EbookReaderController::onPlayerError(const QString &message)
{
    // A chapter that is opening has stopped the player already; a failure already shown stays.
    if (m_exited || m_loading || m_error || m_player->source().isEmpty())
        return;
    qWarning("ebook: the narration of chapter %lld failed: %s",
             m_chapterItem ? json::integer(*m_chapterItem, QLatin1String("id")) : 0LL, qPrintable(message));
    m_error = kAudioFailed;
    m_restStartMs.reset();
    // A failed pipeline may still say that it plays: nothing is heard from here on, so nothing
    // more is counted as listened.
    m_player->stop();
    // Called directly in case the player reports no change of its own. If it already did, the call
    // does nothing.
    onPlayerState(AudioPlayer::State::Stopped);
    Q_EMIT chapterChanged();
}

QCoro::Task<> EbookReaderController::loopSeek(int cue)
{
    QPointer self(this);
    m_loopSeekPending = true;
    co_await seekToCue(cue);
    if (self)
        m_loopSeekPending = false;
}

void EbookReaderController::onComplete()
{
    if (m_exited)
        return;
    const int cue = m_cursor.value().cue;
    // The audio may end before a position reaches the last cue's end, so the loop is also handled
    // here, ahead of moving to the next chapter.
    if (m_sentenceLoop && cue >= 0) {
        runDetached(seekToCue(cue), "ebook sentence loop at the end");
        return;
    }
    const int position = chapterPosition();
    // The narration ends here after the last chapter, or when the open one is not in the list.
    if (position < 0 || position + 1 >= m_chapters.size())
        return;
    runDetached(openChapter(json::integer(m_chapters.at(position + 1), QLatin1String("id")), true),
                "ebook next chapter");
}

// Transport ----------------------------------------------------------------------------------

bool EbookReaderController::atRest() const
{
    return m_player->state() == AudioPlayer::State::Stopped;
}

void EbookReaderController::startAt(qint64 ms)
{
    // There is nothing to seek in yet. openChapter() picks both values up once the source is set.
    if (m_sourcePending) {
        m_restStartMs = ms;
        m_playOnSource = true;
        return;
    }
    // The player takes the place before it runs and is first heard there.
    m_restStartMs.reset();
    // The meter moves first, so a position reported after the seek is measured from the new place.
    m_listenWatch.rebase(ms);
    m_player->seek(ms);
    m_player->play();
}

// Moves player, cursor and page to the start of a cue. An index outside the chapter, or a chapter
// showing an error, leaves everything as it is.
QCoro::Task<> EbookReaderController::seekToCue(int index, bool play)
{
    if (index < 0 || index >= m_chapterCues.size() || m_error)
        co_return;
    QPointer self(this);
    const quint64 generation = m_openGeneration;
    const qint64 start = startOf(m_chapterCues.at(index));
    // A player at rest (never started, or ended) is not sought: the place is kept and the
    // narration starts there.
    const bool fromRest = atRest();
    if (fromRest) {
        m_restStartMs = start;
    } else {
        // Set going before the page shows the place: the player makes its pipeline while the
        // page paints, and the sentence is heard that much sooner.
        const bool resume = play && !m_playing;
        m_listenWatch.rebase(start);
        m_player->seek(start);
        if (resume)
            m_player->play();
        // The seek lands within a turn of the event loop; reports of the old place may still
        // arrive until then.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    if (!self || generation != m_openGeneration || m_exited)
        co_return;
    // Only the sentence is marked; the word follows with the next position the player reports.
    m_cursor.set({index, -1});
    setPositionMs(start);
    setFollowingFlag(true);
    Q_EMIT revealRequested(index);
    if (!self || generation != m_openGeneration)
        co_return;
    // From rest the narration starts last, after the page shows the sentence. A moving player was
    // already sent there above.
    if (fromRest && play)
        startAt(start);
}

QCoro::Task<> EbookReaderController::stepCue(int step)
{
    const int count = int(m_chapterCues.size());
    if (count == 0)
        co_return;
    // Before anything was narrated the cursor is at -1, so a step of 1 gives cue 0 and a step of
    // -1 is held at 0 as well.
    const int target = std::clamp(m_cursor.value().cue + step, 0, count - 1);
    co_await seekToCue(target);
}

void EbookReaderController::togglePlay()
{
    // Pausing comes before the checks below, so it works whatever state the chapter is in.
    if (m_playing) {
        m_player->pause();
        return;
    }
    if (m_exited || m_loading || m_error)
        return;
    if (m_sourcePending) {
        // The text is already shown but its audio is not ready: the press is kept, and
        // openChapter() plays once the source is set.
        m_playOnSource = true;
        setFollowingFlag(true);
        return;
    }
    if (m_player->source().isEmpty())
        return;
    setFollowingFlag(true);
    Q_EMIT revealRequested(m_cursor.value().cue);
    // A place chosen while at rest has to be sought first. A start at 0 needs no seek and takes
    // the plain path below.
    if (m_restStartMs && *m_restStartMs > 0 && atRest()) {
        startAt(*m_restStartMs);
        return;
    }
    m_restStartMs.reset();
    m_player->play();
}

void EbookReaderController::cycleRate()
{
    m_rateIndex = (m_rateIndex + 1) % int(ebook::speeds.size());
    Q_EMIT rateChanged(m_rateIndex);
    m_player->setRate(rate());
}

void EbookReaderController::toggleSentenceLoop()
{
    m_sentenceLoop = !m_sentenceLoop;
    Q_EMIT sentenceLoopChanged(m_sentenceLoop);
}

void EbookReaderController::setFollowing(bool on)
{
    setFollowingFlag(on);
}

void EbookReaderController::followNarration()
{
    setFollowingFlag(true);
    Q_EMIT revealRequested(m_cursor.value().cue);
}

void EbookReaderController::previewSeek(qint64 ms)
{
    if (m_durationMs <= 0)
        return;
    // While this is set the player keeps its place; only the shown position changes, and
    // setPositionMs() keeps quiet.
    m_previewMs = std::clamp<qint64>(ms, 0, m_durationMs);
    Q_EMIT positionChanged(*m_previewMs);
}

void EbookReaderController::seekToMs(qint64 ms)
{
    // Ended first, so that real positions are announced again whichever way this goes.
    m_previewMs.reset();
    if (m_durationMs <= 0 || (m_player->source().isEmpty() && !m_sourcePending)) {
        // No seek is possible, so the real position is announced again to take back what the drag
        // was showing.
        Q_EMIT positionChanged(m_positionMs);
        return;
    }
    const qint64 target = std::clamp<qint64>(ms, 0, m_durationMs);
    if (atRest()) {
        // A player at rest, or one still without a source, is not sought; the place is kept for
        // when it starts.
        m_restStartMs = target;
    } else {
        m_listenWatch.rebase(target);
        m_player->seek(target);
    }
    setPositionMs(target);
    // setPositionMs() says nothing when the target equals the old position, yet the page may still
    // show the preview. This brings it back, at the cost of a second signal when the position did
    // change.
    Q_EMIT positionChanged(m_positionMs);
    setFollowingFlag(true);
    const EbookCursor next = ebookCursorAt(m_chapterCues, target);
    if (next.cue != m_cursor.value().cue)
        Q_EMIT revealRequested(next.cue);
    m_cursor.set(next);
}

QCoro::Task<> EbookReaderController::exit()
{
    if (m_exited)
        co_return;
    QPointer self(this);
    m_exited = true;
    // The position is read before the player stops, as stopping may set it back.
    m_listenWatch.stop(m_player->position(), rate());
    m_positionPoll.stop();
    m_player->stop();
    co_await flushListen();
    // Leaving waits until the report is dealt with. If the controller was deleted meanwhile, there
    // is no callback left to run.
    if (self && m_onExit)
        m_onExit();
}

// Settings -----------------------------------------------------------------------------------

QCoro::Task<> EbookReaderController::restoreReading()
{
    QPointer self(this);
    const ebook::ReadingSettings stored = co_await ebook::restoreReadingSettings(platform().preferences());
    // A setting changed while the stored ones were being read wins over them.
    if (!self || m_exited || m_settingsTouched)
        co_return;
    applySettings(stored);
}

void EbookReaderController::applySettings(const ebook::ReadingSettings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
}

// The inner coroutine captures nothing and takes key and value as parameters: parameters are
// copied into the coroutine and survive the wait, while captures would vanish with the lambda
// object.
void EbookReaderController::savePref(const QString &key, const QVariant &value)
{
    // Not waited for; a write that fails leaves the change in force for this view.
    auto write = [](QString k, QVariant v) -> QCoro::Task<> {
        try {
            co_await platform().preferences().setValue(k, v);
        } catch (const std::exception &) {
        }
    };
    runDetached(write(key, value), "ebook setting");
}

void EbookReaderController::setLayout(ebook::Layout layout)
{
    m_settingsTouched = true;
    ebook::ReadingSettings next = m_settings;
    next.layout = layout;
    applySettings(next);
    savePref(ebook::prefs::layout, ebook::layoutName(layout));
}

void EbookReaderController::setTheme(ebook::Theme theme)
{
    m_settingsTouched = true;
    ebook::ReadingSettings next = m_settings;
    next.theme = theme;
    applySettings(next);
    savePref(ebook::prefs::theme, ebook::themeName(theme));
}

void EbookReaderController::stepFont(int step)
{
    m_settingsTouched = true;
    ebook::ReadingSettings next = m_settings;
    // At the smallest or largest size a further step keeps the index, and applySettings() then
    // reports no change.
    const int index = std::clamp(m_settings.fontIndex() + step, 0, int(ebook::fontSizes.size()) - 1);
    next.fontStep = index;
    applySettings(next);
    savePref(ebook::prefs::fontStep, qint64(index));
}

void EbookReaderController::setBlurChinese(bool on)
{
    m_settingsTouched = true;
    ebook::ReadingSettings next = m_settings;
    next.blurChinese = on;
    applySettings(next);
    savePref(ebook::prefs::blurChinese, on);
}

// Words --------------------------------------------------------------------------------------

void EbookReaderController::setWordValue(int cue, int word, const QString &key, const QJsonValue &value)
{
    if (cue < 0 || cue >= m_chapterCues.size())
        return;
    QJsonObject &record = m_chapterCues[cue];
    QJsonArray words = json::arr(record, QLatin1String("words"));
    if (word < 0 || word >= words.size())
        return;
    // JSON values are copies, so the changed word goes back into the array and the array into its
    // cue; without both steps the chapter would keep the old value.
    QJsonObject patched = words.at(word).toObject();
    patched.insert(key, value);
    words.replace(word, patched);
    record.insert(QStringLiteral("words"), words);
}

// Updates each occurrence of the word in the chapter's cues, so a view built from them later has
// the mark. Views that already exist learn of it by the signal.
void EbookReaderController::markFavorite(const QString &normalizedWord, bool favorite)
{
    for (QJsonObject &cue : m_chapterCues) {
        QJsonArray words = json::arr(cue, QLatin1String("words"));
        bool changed = false;
        for (qsizetype i = 0; i < words.size(); ++i) {
            QJsonObject word = words.at(i).toObject();
            if (json::str(word, QLatin1String("normalized_word")) != normalizedWord)
                continue;
            word.insert(QStringLiteral("is_favorite"), favorite);
            words.replace(i, word);
            changed = true;
        }
        // Cues without the word are left alone, which spares writing back an unchanged word list.
        if (changed)
            cue.insert(QStringLiteral("words"), words);
    }
    Q_EMIT favoriteMarked(normalizedWord, favorite);
}

// State helpers ------------------------------------------------------------------------------

void EbookReaderController::setPositionMs(qint64 ms)
{
    if (ms == m_positionMs)
        return;
    m_positionMs = ms;
    // During a drag the position is still recorded but not announced, or playback would pull the
    // shown place away from the pointer.
    if (!m_previewMs)
        Q_EMIT positionChanged(ms);
}

void EbookReaderController::setFollowingFlag(bool on)
{
    if (on == m_following)
        return;
    m_following = on;
    Q_EMIT followingChanged(on);
}
