/*
 * Drives one audio player through a book's tracks and turns its events into the shown position,
 * the active cue, page moves, listening reports and the playback record. start() connects the
 * player and loads the item; openItem then picks a track and prepareTrack gives it to the player.
 * Long steps are coroutines, so the page may close or the listener may move on while they wait. A
 * QPointer covers the first case. For the second, m_prepareGeneration marks a newer preparation or
 * track switch, and m_commandSerial ends seeks and loop restarts overtaken by a pause, a new track
 * or the exit.
 */
#include "pages/reader/reader_logic.h"

#include "platform/platform.h"
#include "services/api.h"
#include "services/api_content.h"
#include "services/async.h"
#include "services/json.h"
#include "services/listening_reports.h"
#include "services/media_url.h"
#include "services/playback_history.h"
#include "services/track_audio_cache_io.h"

#include <QCoroFuture>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kAudioFailed = QStringLiteral("音频加载失败，请检查网络后重试");
const QString kAudioLoading = QStringLiteral("音频加载中，请稍候");
constexpr int kAudioFailedMs = 4000;
constexpr int kAudioLoadingMs = 1000;
// The loop timer confirms against the player's position with this much slack.
constexpr qint64 kBoundarySlackMs = 8;
// A seek has arrived once the player stands this close to its target.
constexpr qint64 kSeekSlackMs = 250;

// Strict parsing refuses malformed addresses instead of repairing them, and an address without a
// host does not count.
bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

// Uses the monotonic clock, so a change of the system time does not alter the listened time.
// Starting a running watch keeps its first starting point.
void ListenWatch::start()
{
    if (!m_startedAt)
        m_startedAt = platform().clock().monotonicMs();
}

void ListenWatch::stop()
{
    if (!m_startedAt)
        return;
    // Runs add up: 3000 ms, a stop and another 2000 ms make 5000.
    m_banked += platform().clock().monotonicMs() - *m_startedAt;
    m_startedAt.reset();
}

qint64 ListenWatch::elapsedMs() const
{
    const qint64 running = m_startedAt ? platform().clock().monotonicMs() - *m_startedAt : 0;
    return std::max<qint64>(0, m_banked + running);
}

// A running watch goes on from this moment, so the next slice begins where the last one ended.
void ListenWatch::reset()
{
    m_banked = 0;
    if (m_startedAt)
        m_startedAt = platform().clock().monotonicMs();
}

// The player exists from here on, but its signals are connected in start(). A given shuffle seed
// makes the order of shuffled tracks repeatable.
ReaderController::ReaderController(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
                                   std::function<void(bool)> onReaderMode, ReaderOptions options,
                                   QObject *parent)
    : QObject(parent), m_itemId(itemId), m_trackId(trackId), m_onExit(std::move(onExit)),
      m_onReaderMode(std::move(onReaderMode)), m_options(options), m_player(platform().audio().create()),
      m_random(options.shuffleSeed ? *options.shuffleSeed : QRandomGenerator::global()->generate())
{
    m_loopTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent, too much for a boundary that is
    // aimed at within milliseconds.
    m_loopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_loopTimer, &QTimer::timeout, this, &ReaderController::onSentenceLoopTimer);
    m_listenTimer.setInterval(m_options.listenInterval);
    connect(&m_listenTimer, &QTimer::timeout, this, [this] { sendListenSlice(false); });
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(m_options.audioFirstLimit);
    connect(&m_settleTimer, &QTimer::timeout, this, &ReaderController::settleAudio);
}

ReaderController::~ReaderController()
{
    m_exiting = true;
    m_loopTimer.stop();
    m_listenTimer.stop();
    // Not waited for: the chain outlives the page and still sends it.
    sendListenSlice(false);
    // Disconnected before it is destroyed, so nothing the player signals on its way out reaches a
    // controller that is being taken apart.
    m_player->disconnect(this);
    m_player.reset();
}

// The connections are made before loading begins, so no event of the first track is missed. A
// second call would connect everything twice.
void ReaderController::start()
{
    AudioPlayer *player = m_player.get();
    connect(player, &AudioPlayer::positionChanged, this, &ReaderController::onPosition);
    connect(player, &AudioPlayer::durationChanged, this, &ReaderController::onDuration);
    connect(player, &AudioPlayer::stateChanged, this, &ReaderController::onPlayerState);
    connect(player, &AudioPlayer::completed, this,
            [this] { runDetached(onComplete(), "reader completion"); });
    connect(player, &AudioPlayer::errorOccurred, this, [this] { handleAudioFailure(); });
    connect(player, &AudioPlayer::bufferingChanged, this, &ReaderController::onPlayerBuffering);
    m_listenTimer.start();
    runDetached(load(), "reader load");
}

const QList<ReaderCue> &ReaderController::cues() const
{
    // Gives the returned reference something to refer to while there is no track.
    static const QList<ReaderCue> none;
    const ReaderTrack *current = track();
    return current ? current->cues : none;
}

const ReaderCue *ReaderController::cueById(qint64 id) const
{
    for (const ReaderCue &cue : cues())
        if (cue.id == id)
            return &cue;
    return nullptr;
}

const ReaderCue *ReaderController::sentenceLoopCue() const
{
    if (!m_sentenceLoopCueId)
        return nullptr;
    // Asked on every position event: found once per cue and track.
    if (m_loopCueLookup.track != track() || m_loopCueLookup.id != *m_sentenceLoopCueId)
        m_loopCueLookup = {track(), *m_sentenceLoopCueId, cueById(*m_sentenceLoopCueId)};
    return m_loopCueLookup.cue;
}

const ReaderCue *ReaderController::activeCue() const
{
    const ReaderTrack *current = track();
    if (!current)
        return nullptr;
    const int index = reader::activeCueIndex(*current, m_positionMs);
    return index < 0 ? nullptr : &current->cues.at(index);
}

int ReaderController::audioPageIndex() const
{
    if (!m_content)
        return 0;
    const ReaderTrack *current = track();
    return reader::audioPageIndex(m_content->pageCount(), current ? current->pageCues : QJsonArray(),
                                  m_positionMs, m_durationMs);
}

// Loading -------------------------------------------------------------------------------------

QCoro::Task<> ReaderController::load()
{
    QPointer self(this);
    QJsonObject item;
    try {
        item = co_await ContentApi::itemDetail(m_itemId);
    } catch (const AppError &error) {
        // openItem clears m_loading, so a failure that comes after an item has been opened does
        // not replace it with an error.
        if (!self || !m_loading)
            co_return;
        m_loading = false;
        m_error = error.text();
        Q_EMIT loadStateChanged();
        co_return;
    }
    if (self)
        co_await openItem(item);
}

// The item is taken by value: a coroutine may still run after its caller's object is gone.
QCoro::Task<> ReaderController::openItem(QJsonObject item)
{
    QPointer self(this);
    const bool ebook = json::str(item, QLatin1String("reader_mode")) == QLatin1String("ebook");
    if (m_onReaderMode)
        m_onReaderMode(ebook);
    // The callback belongs to the owner, who may remove this controller while handling it.
    if (!self)
        co_return;
    m_loading = false;
    m_error.reset();
    // An ebook leaves m_content empty and the player unused; the item alone is passed on.
    if (ebook) {
        m_ebookItem = item;
        Q_EMIT loadStateChanged();
        co_return;
    }
    m_content = ReaderContent::fromItem(item);
    m_trackIndex = reader::startTrackIndex(m_content->tracks(), m_trackId);
    const ReaderTrack *first = track();
    // The item's figure stands until onDuration brings one from the player.
    m_durationMs = first ? first->durationMs : 0;
    Q_EMIT loadStateChanged();
    Q_EMIT trackChanged(m_trackIndex);
    Q_EMIT durationChanged(m_durationMs);
    co_await prepareTrack(true);
}

QCoro::Task<> ReaderController::prepareTrack(bool autoplay)
{
    QPointer self(this);
    // Each preparation takes its own number, and switchTrack takes one as well. After a wait, a
    // number that no longer matches means that something newer owns the player.
    const quint64 generation = ++m_prepareGeneration;
    const ReaderTrack *current = track();
    const QString given = current ? current->mediaAddress : QString();

    // Whatever the reader was doing with the old run (a loop restart, a seek) is over.
    ++m_commandSerial;
    m_seekTarget.reset();
    // handleAudioFailure reads this to tell time that was really heard from time counted before
    // any sound came.
    m_trackHeard = false;
    if (given.isEmpty()) {
        // Nothing to play: the old track's audio must not go on under this track's cues and
        // reports, and this track has not been played.
        cancelSentenceLoopTimer();
        // Closes rememberPlayback until the player reports playing again, so position 0 of an
        // unplayed track does not overwrite the record.
        m_playbackStarted = false;
        m_lastRememberedSecond = -1;
        m_previewMs.reset();
        const int pageBefore = currentPageIndex();
        setPosition(0);
        m_durationMs = current ? current->durationMs : 0;
        Q_EMIT durationChanged(m_durationMs);
        notePageMoved(pageBefore);
        m_player->stop();
        m_player->setSource(QUrl());
        if (!self)
            co_return;
        m_awaitingFetch = false;
        // With no audio to wait for, the track counts as ready and settled at once, which lets the
        // page pictures load.
        setAudioFlags(false, false, true, true);
        co_return;
    }

    const QString address = mediaUrl(given);
    cancelSentenceLoopTimer();
    m_playbackStarted = false;
    m_lastRememberedSecond = -1;
    m_previewMs.reset();
    // Read before the position goes back to 0, as notePageMoved can only notice a move by
    // comparing with the page from before.
    const int pageBefore = currentPageIndex();
    setPosition(0);
    m_durationMs = current->durationMs;
    Q_EMIT durationChanged(m_durationMs);
    m_manualPage.reset();
    // The settled flag is carried over: once audio has settled, later tracks do not hold the
    // pictures back again.
    setAudioFlags(true, false, false, m_audioSettled);
    // The track starts again from its beginning (a list that wrapped, a track that repeats): the
    // pages go back with the narration.
    if (self)
        notePageMoved(pageBefore);
    // A listener may have moved on to another track meanwhile, and that preparation may have
    // finished already: this one must not touch the player again.
    if (!self || generation != m_prepareGeneration)
        co_return;

    try {
        m_player->stop();
        // Only web addresses are played from the server's data; anything else is a failed track.
        if (!isWebAddress(address))
            throw AppError(kAudioFailed);
        // The cached file, or the cache's download read while it grows: one transfer plays it
        // and keeps it.
        const QUrl source = co_await trackAudioCache().trackAudioSource(address, current->durationMs);
        // Fetching the source can take long. Without this check an overtaken preparation would put
        // its audio under the new track's cues.
        if (!self || generation != m_prepareGeneration)
            co_return;
        m_player->setSource(source);
        if (!self)
            co_return;
        // A local file is complete, so nothing has to settle. Any other source is still being
        // downloaded, and m_awaitingFetch holds until settleAudio sees a sign of audio.
        if (!source.isLocalFile()) {
            // Page pictures wait until this audio has come, so the narration's download goes first.
            m_awaitingFetch = !m_audioSettled;
            runDetached(fetchInBackground(address), "track audio download");
        }
        // The chosen speed belongs to the reader, not to a track, so it is given again with each
        // new source.
        m_player->setRate(rate());
        if (m_exiting)
            co_return;
        if (autoplay)
            m_player->play();
        // play() can raise signals whose receivers close the page or ask for another track, so
        // everything is checked once more.
        if (!self || m_exiting || generation != m_prepareGeneration)
            co_return;
        // settleAudio may already have run during this preparation. It then cleared
        // m_awaitingFetch but left the flag alone, and the missing wait is turned into settled
        // here.
        const bool settled = m_audioSettled || !m_awaitingFetch;
        if (!settled && !m_settleTimer.isActive())
            m_settleTimer.start();
        // Passes m_audioFailed on, so an error the player raised during the steps above is not
        // covered by a ready state.
        setAudioFlags(false, m_audioFailed, !m_audioFailed, settled);
    } catch (const AppError &) {
        // A failure of an overtaken preparation stays silent, as it says nothing about the track
        // now chosen.
        if (self && generation == m_prepareGeneration)
            handleAudioFailure();
    }
}

void ReaderController::handleAudioFailure()
{
    // A failed pipeline may still say that it plays: nothing is heard, so no time is counted,
    // and the play control offers to try again.
    m_awaitingFetch = false;
    m_settleTimer.stop();
    cancelSentenceLoopTimer();
    m_listenWatch.stop();
    // Time counted without any sound is dropped; time that was heard stays for the next report.
    if (!m_trackHeard)
        m_listenWatch.reset();
    const bool wasPlaying = std::exchange(m_playing, false);
    // A player may report several errors for one failure. The notice appears for the first, and
    // later ones only pass on that playing has ended.
    if (m_audioFailed) {
        if (wasPlaying)
            Q_EMIT audioStateChanged();
        return;
    }
    // Settled is set although the audio failed, or the page pictures would wait for ever.
    setAudioFlags(false, true, false, true);
    Q_EMIT notice(kAudioFailed, kAudioFailedMs);
}

// Called on a first position, a duration, the end of the track, the end of the download and the
// time limit. Whichever comes first clears m_awaitingFetch, which makes the others harmless.
void ReaderController::settleAudio()
{
    if (!m_awaitingFetch)
        return;
    m_awaitingFetch = false;
    m_settleTimer.stop();
    // A preparation still running settles when it ends.
    if (m_audioSettled || (!m_audioReady && !m_audioFailed))
        return;
    setAudioFlags(m_audioLoading, m_audioFailed, m_audioReady, true);
}

QCoro::Task<> ReaderController::fetchInBackground(QString address)
{
    QPointer self(this);
    QCoro::Task<> fetching = trackAudioCache().downloadEnded(address);
    co_await std::move(fetching);
    if (self)
        settleAudio();
}

QCoro::Task<> ReaderController::exitReader()
{
    // A second request to leave does nothing, so the record, the last report and m_onExit each
    // happen once.
    if (m_exiting)
        co_return;
    QPointer self(this);
    // Must be set before the player stops: onPosition and onPlayerState check it, and otherwise
    // the stop could put position 0 into the record.
    m_exiting = true;
    ++m_commandSerial;
    m_seekTarget.reset();
    cancelSentenceLoopTimer();
    m_listenWatch.stop();
    m_player->stop();
    // Written before the wait below, while the position is still the one where playback stopped.
    rememberPlayback();
    co_await flushListen();
    if (self && m_onExit)
        m_onExit();
}

// Player events -------------------------------------------------------------------------------

void ReaderController::onPosition(qint64 positionMs)
{
    // The exit has stopped the player: the record keeps where playback stopped, not the 0 a
    // stopped player reports.
    if (m_exiting)
        return;
    // A position above 0 shows that audio has really arrived, so the pictures need not wait
    // longer.
    if (positionMs > 0) {
        m_trackHeard = true;
        settleAudio();
    }
    if (m_audioLoading)
        setAudioFlags(false, m_audioFailed, m_audioReady, m_audioSettled);
    // Until the player has reached a seek or a restart, what it reports belongs to the old run:
    // the shown position stays where the reader asked for.
    if (m_sentenceLoopRestarting || m_seeking)
        return;
    const int pageBefore = currentPageIndex();

    // A second trigger beside the loop timer, for when events pass the boundary first. It returns
    // before setPosition, so the shown position does not run beyond the sentence.
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && m_playing) {
        const std::optional<qint64> boundary = reader::sentenceLoopBoundaryMs(*loopCue);
        if (boundary && positionMs >= *boundary) {
            restartSentenceLoop(loopCue);
            return;
        }
    }

    setPosition(positionMs);
    const int pageNow = currentPageIndex();
    if (pageNow != pageBefore)
        Q_EMIT audioPageChanged(pageNow);
    // Sets the timer again whenever it is not running, from the position just reported.
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && !m_loopTimer.isActive())
        scheduleSentenceLoopBoundary(loopCue, positionMs);
    // Writes at most one record per second of audio: 4200 and 4700 both fall in second 4, so the
    // second one is skipped. The starting value -1 lets second 0 through.
    if (m_playing && m_positionMs / 1000 != m_lastRememberedSecond) {
        m_lastRememberedSecond = m_positionMs / 1000;
        rememberPlayback();
    }
    updateActiveCue();
}

void ReaderController::onPlayerState(AudioPlayer::State state)
{
    const bool playing = state == AudioPlayer::State::Playing;
    if (playing != m_playing) {
        m_playing = playing;
        // Listening time runs only while the player plays and has data; onPlayerBuffering handles
        // a change of the second condition.
        if (playing && !m_playerBuffering)
            m_listenWatch.start();
        else
            m_listenWatch.stop();
        Q_EMIT audioStateChanged();
    }
    // Playing proves that loading is over and that an earlier failure no longer holds.
    if (playing && (m_audioFailed || m_audioLoading))
        setAudioFlags(false, false, m_audioReady, m_audioSettled);
    if (playing) {
        if (m_exiting)
            return;
        // From here on rememberPlayback may write for this track. A later pause saves at once too,
        // except while loading, when the position may already belong to the next track.
        m_playbackStarted = true;
        rememberPlayback();
        scheduleSentenceLoopBoundary();
        return;
    }
    // The exit writes its own record once the player has stopped.
    if (!m_audioLoading && !m_exiting)
        rememberPlayback();
}

bool ReaderController::audioLoading() const
{
    // (A player paused while the network is behind says so too; nothing is waited for then.)
    return m_audioLoading || (m_playerBuffering && m_player->state() != AudioPlayer::State::Paused);
}

void ReaderController::onPlayerBuffering(bool buffering)
{
    if (buffering == m_playerBuffering)
        return;
    m_playerBuffering = buffering;
    // Waiting for the network is not listening, so the watch pauses although the player still says
    // that it plays.
    if (m_playing) {
        if (buffering)
            m_listenWatch.stop();
        else
            m_listenWatch.start();
    }
    Q_EMIT audioStateChanged();
}

void ReaderController::onDuration(qint64 durationMs)
{
    if (durationMs >= 1)
        settleAudio();
    // An unknown duration, reported as 0 or less, does not replace the figure the item gave.
    if (durationMs < 1 || durationMs == m_durationMs)
        return;
    m_durationMs = durationMs;
    Q_EMIT durationChanged(m_durationMs);
}

QCoro::Task<> ReaderController::onComplete()
{
    QPointer self(this);
    // Taken without raising it: the end of a track gives way to any preparation or switch that
    // starts during the report.
    const quint64 generation = m_prepareGeneration;
    settleAudio();
    cancelSentenceLoopTimer();
    m_listenWatch.stop();
    // Sent before the track index changes, so the report names the finished track. It gives the
    // full duration as its position.
    co_await flushListen(true);
    // A track switch asked for meanwhile wins over what follows the finished track.
    if (!self || generation != m_prepareGeneration || m_pendingSwitch || m_exiting)
        co_return;
    if (m_audioLoading)
        setAudioFlags(false, m_audioFailed, m_audioReady, m_audioSettled);
    // A sentence at the end of a track may complete the audio before its boundary is noticed. The
    // restart is forced because m_playing may already be false.
    if (const ReaderCue *loopCue = sentenceLoopCue()) {
        // The loop replays its cue even though the player has stopped.
        restartSentenceLoop(loopCue, true);
        co_return;
    }
    const int count = trackCount();
    switch (m_playbackMode) {
    case reader::PlaybackMode::ListLoop:
        if (count == 0)
            co_return;
        // With 3 tracks, index 2 goes to 0. The check above keeps the remainder from dividing by
        // zero.
        m_trackIndex = (m_trackIndex + 1) % count;
        Q_EMIT trackChanged(m_trackIndex);
        break;
    case reader::PlaybackMode::Shuffle:
        if (count == 0)
            co_return;
        // The draw runs from 0 to count - 1 and may hit the same track, which then starts again
        // from its beginning.
        m_trackIndex = int(m_random.bounded(count));
        Q_EMIT trackChanged(m_trackIndex);
        break;
    // The index stays, and prepareTrack below starts the same track afresh.
    case reader::PlaybackMode::TrackLoop:
        break;
    }
    co_await prepareTrack(true);
}

// Transport ----------------------------------------------------------------------------------

void ReaderController::togglePlay()
{
    // The player is not touched while loading: a tap then brings a short notice instead.
    if (m_audioLoading) {
        Q_EMIT notice(kAudioLoading, kAudioLoadingMs);
    } else if (m_playing && !m_audioFailed) {
        // Wins over a loop restart on its way: it does not play again.
        ++m_commandSerial;
        cancelSentenceLoopTimer();
        m_player->pause();
    } else {
        runDetached(resumeOrRetry(), "reader resume");
    }
}

QCoro::Task<> ReaderController::resumeOrRetry()
{
    if (m_audioLoading)
        co_return;
    // After a failure the whole preparation is repeated, so the track starts again from position
    // 0.
    if (m_audioFailed) {
        co_await prepareTrack(true);
        co_return;
    }
    // A track without audio has nothing to resume; waiting for it would spin for ever.
    const ReaderTrack *current = track();
    if (!current || current->mediaAddress.isEmpty())
        co_return;
    // Shows loading until the player reports playing or a position; onPlayerState and onPosition
    // clear it.
    setAudioFlags(true, false, m_audioReady, m_audioSettled);
    m_player->play();
}

QCoro::Task<> ReaderController::switchTrack(int index)
{
    // Compares with the switch under way, if any. On track 0 with a switch to 2 pending, another
    // tap on 2 is ignored, while a tap on 0 counts as a new switch.
    const int target = m_pendingSwitch ? m_pendingSwitch->index : m_trackIndex;
    if (index == target || index < 0 || index >= trackCount())
        co_return;
    QPointer self(this);
    // Taking a number before the wait stops a running preparation from touching the player and
    // overrules an earlier switch.
    const quint64 generation = ++m_prepareGeneration;
    m_pendingSwitch = PendingSwitch{index, generation};
    // The report still names the old track and its position.
    co_await flushListen();
    if (!self)
        co_return;
    // A newer switch may have put its own entry here, and that one must stay.
    if (m_pendingSwitch && m_pendingSwitch->generation == generation)
        m_pendingSwitch.reset();
    if (generation != m_prepareGeneration)
        co_return;
    cancelSentenceLoopTimer();
    m_trackIndex = index;
    // The loop names a cue of the old track, so it ends with the switch.
    m_sentenceLoopCueId.reset();
    m_manualPage.reset();
    Q_EMIT trackSwitched();
    Q_EMIT trackChanged(m_trackIndex);
    Q_EMIT sentenceLoopChanged();
    co_await prepareTrack(true);
}

// The mode is read in onComplete, so a change takes effect when the track ends and does not
// disturb what plays now.
void ReaderController::cyclePlaybackMode()
{
    m_playbackMode = reader::nextPlaybackMode(m_playbackMode);
    Q_EMIT playbackModeChanged(m_playbackMode);
}

void ReaderController::selectRate(int index)
{
    if (index < 0 || index >= int(reader::speeds.size()))
        return;
    m_rateIndex = index;
    Q_EMIT rateChanged(m_rateIndex);
    m_player->setRate(rate());
    // The timer counts real time, so a new speed makes the old delay wrong: 1000 ms of audio need
    // 976 ms at 1.0 but 476 at 2.0.
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && m_playing)
        scheduleSentenceLoopBoundary(loopCue, m_positionMs);
}

void ReaderController::seekMs(qint64 ms)
{
    cancelSentenceLoopTimer();
    // The upper limit applies only when a duration is known; otherwise just negative targets are
    // corrected.
    const qint64 target =
        m_durationMs > 0 ? std::clamp<qint64>(ms, 0, m_durationMs) : std::max<qint64>(0, ms);
    const int pageBefore = currentPageIndex();
    // The shown position moves at once, and requestSeek lets the player follow. Until it arrives
    // onPosition ignores what it reports.
    setPosition(target);
    requestSeek(target);
    followMovedPosition(pageBefore);
    // A restart on its way sets the timer itself when it ends.
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && m_playing && !m_sentenceLoopRestarting)
        scheduleSentenceLoopBoundary(loopCue, target);
}

void ReaderController::previewSeek(double fraction)
{
    if (!m_audioReady || m_durationMs <= 0)
        return;
    // Only the shown position follows the finger; playback goes on. A quarter of 200000 ms shows
    // 50000.
    m_previewMs = std::llround(std::clamp(fraction, 0.0, 1.0) * double(m_durationMs));
    Q_EMIT positionChanged(shownPositionMs());
}

void ReaderController::commitSeek(double fraction)
{
    if (!m_audioReady || m_durationMs <= 0) {
        // The audio may have become unavailable during the drag. Dropping the preview brings the
        // real position back.
        if (m_previewMs) {
            m_previewMs.reset();
            Q_EMIT positionChanged(shownPositionMs());
        }
        return;
    }
    const qint64 target = std::llround(std::clamp(fraction, 0.0, 1.0) * double(m_durationMs));
    m_previewMs.reset();
    // The loop would pull playback back to its sentence, so choosing a place by hand ends it.
    if (m_sentenceLoopCueId) {
        m_sentenceLoopCueId.reset();
        Q_EMIT sentenceLoopChanged();
    }
    seekMs(target);
    // Needed even if the target equals the old position: setPosition is silent then, yet the
    // preview has just gone.
    Q_EMIT positionChanged(shownPositionMs());
}

QCoro::Task<> ReaderController::playCue(ReaderCue cue)
{
    if (m_sentenceLoopCueId) {
        m_sentenceLoopCueId.reset();
        Q_EMIT sentenceLoopChanged();
    }
    seekMs(cue.startMs);
    co_await resumeOrRetry();
}

// Only moves the position: unlike playCue it neither starts the player nor ends a sentence loop.
void ReaderController::selectCue(const ReaderCue &cue)
{
    seekMs(cue.startMs);
}

QCoro::Task<> ReaderController::toggleSentenceLoop(ReaderCue cue)
{
    // A second call for the same cue turns the loop off; a call for another cue moves the loop
    // there.
    if (m_sentenceLoopCueId == cue.id) {
        cancelSentenceLoopTimer();
        m_sentenceLoopCueId.reset();
        Q_EMIT sentenceLoopChanged();
        co_return;
    }
    QPointer self(this);
    m_sentenceLoopCueId = cue.id;
    Q_EMIT sentenceLoopChanged();
    seekMs(cue.startMs);
    co_await resumeOrRetry();
    // While resuming was awaited, the loop may have been turned off or moved to another sentence.
    if (!self || !m_playing || m_sentenceLoopCueId != cue.id)
        co_return;
    scheduleSentenceLoopBoundary(cueById(cue.id), cue.startMs);
}

// Sentence loop -------------------------------------------------------------------------------

void ReaderController::cancelSentenceLoopTimer()
{
    m_loopTimer.stop();
}

// Without a cue the current loop cue is used, without a position m_positionMs. Any earlier timer
// is cancelled first, so one boundary at most is pending.
void ReaderController::scheduleSentenceLoopBoundary(const ReaderCue *cue, std::optional<qint64> positionMs)
{
    cancelSentenceLoopTimer();
    if (!cue)
        cue = sentenceLoopCue();
    if (!m_playing || !cue || !m_sentenceLoopCueId || cue->id != *m_sentenceLoopCueId)
        return;
    const std::optional<qint64> boundary = reader::sentenceLoopBoundaryMs(*cue);
    if (!boundary || !cue->givenStartMs || *cue->givenStartMs >= *boundary)
        return;
    // With the boundary at 2400 and the position at 1400, 1000 ms remain, which gives a 976 ms
    // timer at normal speed. At or past the boundary the sentence restarts at once.
    const qint64 remaining = json::minus(*boundary, positionMs.value_or(m_positionMs));
    if (remaining <= 0) {
        restartSentenceLoop(cue);
        return;
    }
    // Kept so that a timeout can be matched with the loop that is on by then.
    m_loopTimerCueId = cue->id;
    m_loopTimerBoundary = *boundary;
    m_loopTimer.start(reader::sentenceLoopDelayMs(remaining, rate()));
}

void ReaderController::onSentenceLoopTimer()
{
    if (!m_playing || m_sentenceLoopCueId != m_loopTimerCueId)
        return;
    const ReaderCue *cue = cueById(m_loopTimerCueId);
    if (!cue)
        return;
    // Asks the player itself, since m_positionMs is only as fresh as the last event.
    const qint64 position = m_player->position();
    // The timer fires early on purpose. For a boundary of 2400, position 2376 lies below 2392 and
    // waits another 20 ms; from 2392 on the sentence restarts.
    if (position < json::minus(m_loopTimerBoundary, kBoundarySlackMs)) {
        scheduleSentenceLoopBoundary(cue, position);
        return;
    }
    restartSentenceLoop(cue);
}

void ReaderController::restartSentenceLoop(const ReaderCue *cue, bool forceResume)
{
    // The timer and a position event can both ask for the same restart; the second request is
    // dropped.
    if (m_sentenceLoopRestarting || !(forceResume || m_playing))
        return;
    cancelSentenceLoopTimer();
    // Set before the position moves, so late events from the end of the sentence cannot push it
    // forward again.
    m_sentenceLoopRestarting = true;
    const bool resume = forceResume || m_playing;
    const int pageBefore = currentPageIndex();
    setPosition(cue->startMs);
    followMovedPosition(pageBefore);
    // Passes plain values instead of the cue pointer, which need not match the current track after
    // the waits.
    runDetached(runSentenceLoopRestart(cue->id, cue->startMs, resume), "sentence loop restart");
}

QCoro::Task<> ReaderController::runSentenceLoopRestart(qint64 cueId, qint64 startMs, bool resume)
{
    // Each step waits for the player: sent in one go, pause, seek and play can leave it stuck.
    // Position events that arrive meanwhile are ignored, so the shown position does not jump
    // back and forth.
    QPointer self(this);
    // Remembered to notice a pause, another track or the exit. These raise the serial, and the
    // steps that follow are then skipped.
    const quint64 serial = m_commandSerial;
    AudioPlayer *player = m_player.get();
    const std::function<void()> pause = [player] { player->pause(); };
    const std::function<bool()> paused = [player] { return player->state() != AudioPlayer::State::Playing; };
    co_await playerStep(pause, paused);
    if (!self)
        co_return;
    if (serial == m_commandSerial) {
        requestSeek(startMs);
        // The seek may have finished within requestSeek already, and then there is nothing to wait
        // for.
        if (m_seeking) {
            const QFuture<void> seeked = m_seekDone->future();
            co_await seeked;
            if (!self)
                co_return;
        }
    }
    // A pause of the reader, another track or the exit meanwhile wins: no playing again.
    const bool play = resume && !m_exiting && serial == m_commandSerial;
    if (play) {
        const std::function<void()> resumeStep = [player] { player->play(); };
        const std::function<bool()> playing = [player] {
            return player->state() == AudioPlayer::State::Playing;
        };
        co_await playerStep(resumeStep, playing);
        if (!self)
            co_return;
    }
    // Also cleared when the restart was overruled; left set, it would make onPosition ignore the
    // player from then on.
    m_sentenceLoopRestarting = false;
    if (play && serial == m_commandSerial)
        scheduleSentenceLoopBoundary(cueById(cueId), startMs);
}

// Runs one player command and waits until done() holds. The result is false when the player
// reports an error or playerStepLimit runs out first.
QCoro::Task<bool> ReaderController::playerStep(std::function<void()> act, std::function<bool()> done)
{
    AudioPlayer *player = m_player.get();
    // Lives on the player: should the player go first, the wait ends with it.
    QPointer<QObject> context = new QObject(player);
    auto promise = std::make_shared<QPromise<void>>();
    auto reached = std::make_shared<bool>(false);
    promise->start();
    const QFuture<void> finished = promise->future();
    const auto finish = [promise, reached](bool ok) {
        // Several signals may come for one step; the first outcome counts, as a promise is
        // finished once.
        if (promise->future().isFinished())
            return;
        *reached = ok;
        promise->finish();
    };
    const auto check = [finish, done] {
        if (done())
            finish(true);
    };
    connect(player, &AudioPlayer::stateChanged, context, check);
    connect(player, &AudioPlayer::positionChanged, context, check);
    connect(player, &AudioPlayer::errorOccurred, context, [finish] { finish(false); });
    auto *limit = new QTimer(context);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, context, [finish] { finish(false); });
    limit->start(m_options.playerStepLimit);
    // Runs after the signals are connected, because the player may answer during the call itself.
    act();
    // Covers a condition that already holds: pausing a paused player may raise no signal, and the
    // step would otherwise wait for its limit.
    check();
    if (!finished.isFinished())
        co_await finished;
    // Takes the connections and the limit timer along, so nothing of this step reacts to later
    // events.
    delete context.data();
    co_return *reached;
}

void ReaderController::requestSeek(qint64 targetMs)
{
    // Stored even while a seek is running. If 8000 and then 12000 are asked for during a seek to
    // 5000, the player goes straight to 12000 next.
    m_seekTarget = targetMs;
    if (m_seeking)
        return;
    m_seeking = true;
    m_seekDone = std::make_shared<QPromise<void>>();
    m_seekDone->start();
    runDetached(runSeeks(), "reader seek");
}

QCoro::Task<> ReaderController::runSeeks()
{
    // One seek at a time, each waited for; taps that come meanwhile leave only the newest target.
    QPointer self(this);
    // A copy, because the promise must still be finished if the controller goes away during a
    // wait.
    const std::shared_ptr<QPromise<void>> done = m_seekDone;
    AudioPlayer *player = m_player.get();
    while (self && m_seekTarget) {
        // Taking the target empties the slot, so a value found there after the wait is a newer
        // request.
        const qint64 target = *std::exchange(m_seekTarget, std::nullopt);
        const quint64 serial = m_commandSerial;
        const std::function<void()> seek = [player, target] { player->seek(target); };
        // Another track, a pause or the exit makes the wait pointless: the next event ends it.
        const std::function<bool()> arrived = [self, player, target, serial] {
            // Players may land a little off the target: for 10000, anything from 9750 to 10250
            // counts as arrived.
            return !self || self->m_commandSerial != serial ||
                   std::abs(player->position() - target) <= kSeekSlackMs;
        };
        co_await playerStep(seek, arrived);
    }
    // Cleared before the promise finishes, so whatever resumes on it finds no seek running.
    if (self)
        m_seeking = false;
    done->finish();
}

// Reports and record ---------------------------------------------------------------------------

JsonBody ReaderController::listenReport(qint64 deltaMs, bool finished) const
{
    const ReaderTrack *current = track();
    JsonBody report{
        {QStringLiteral("content_item_id"), m_itemId},
        {QStringLiteral("media_track_id"),
         current && current->id.isDouble() ? QJsonValue(current->idOrZero) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("delta_ms"), deltaMs},
        {QStringLiteral("position_ms"), finished ? m_durationMs : m_positionMs},
        {QStringLiteral("duration_ms"), m_durationMs},
    };
    // Pages count from 0 inside the reader and from 1 in the report. A book without pages leaves
    // both fields out.
    if (m_content && m_content->pageCount() > 0) {
        report.insert(QStringLiteral("page_index"), currentPageIndex() + 1);
        report.insert(QStringLiteral("page_count"), m_content->pageCount());
    }
    return report;
}

QFuture<void> ReaderController::sendListenSlice(bool finished)
{
    const qint64 listened = m_listenWatch.elapsedMs();
    if (listened <= 0)
        return listeningReports().settled();
    // Reset before the report is handed over, so the same listening time does not go into two
    // reports.
    m_listenWatch.reset();
    return listeningReports().send(listenReport(listened, finished));
}

QCoro::Task<> ReaderController::flushListen(bool finished)
{
    // The report is built now, by copy; nothing of the page is read once it is on its way.
    const QFuture<void> pending = sendListenSlice(finished);
    co_await pending;
}

void ReaderController::rememberPlayback()
{
    // Without this, opening a book and leaving before it plays would replace the stored place with
    // the beginning.
    if (!m_playbackStarted || !m_content)
        return;
    Api &client = api();
    // Records are kept per account, so there is nowhere to put one without a signed-in user.
    if (!client.isSignedIn())
        return;
    const ReaderTrack *current = track();
    // The track id is stored as the item gives it. The page counts from 1 here, with 0 meaning a
    // book without pages, and the time is in UTC.
    const QJsonObject record{
        {QStringLiteral("content_item_id"), m_itemId},
        {QStringLiteral("media_track_id"), current ? current->id : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("title"), m_content->title()},
        {QStringLiteral("cover_url"), m_content->coverUrl()},
        {QStringLiteral("last_page_index"), m_content->pageCount() > 0 ? currentPageIndex() + 1 : 0},
        {QStringLiteral("last_position_ms"), m_positionMs},
        {QStringLiteral("progress_percent"), reader::progressPercent(m_positionMs, m_durationMs)},
        {QStringLiteral("updated_at"), platform().clock().now().toUTC().toString(Qt::ISODateWithMs)},
    };
    playbackHistory().record(PlaybackHistory::accountIdOf(client.user()), record);
}

// State helpers -------------------------------------------------------------------------------

void ReaderController::setPosition(qint64 ms)
{
    // An unchanged position is silent; a caller that needs the signal anyway sends it itself, as
    // commitSeek does.
    if (ms == m_positionMs)
        return;
    m_positionMs = ms;
    Q_EMIT positionChanged(shownPositionMs());
}

void ReaderController::setAudioFlags(bool loading, bool failed, bool ready, bool settled)
{
    // The four flags change together and raise one signal after all are set, so a receiver does
    // not see a half-changed state.
    if (loading == m_audioLoading && failed == m_audioFailed && ready == m_audioReady &&
        settled == m_audioSettled)
        return;
    m_audioLoading = loading;
    m_audioFailed = failed;
    m_audioReady = ready;
    m_audioSettled = settled;
    Q_EMIT audioStateChanged();
}

// The caller must read pageBefore ahead of its own change; read afterwards, the two pages would be
// equal and no move would be reported.
void ReaderController::notePageMoved(int pageBefore)
{
    const int pageNow = currentPageIndex();
    if (m_content && m_content->pageCount() > 0 && pageNow != pageBefore)
        Q_EMIT audioPageChanged(pageNow);
}

void ReaderController::followMovedPosition(int pageBefore)
{
    notePageMoved(pageBefore);
    updateActiveCue();
}

void ReaderController::updateActiveCue()
{
    const ReaderCue *cue = activeCue();
    const std::optional<qint64> id = cue ? std::optional(cue->id) : std::nullopt;
    // Position events within one cue end here, so the signal comes only when the active cue's id
    // changes or a cue appears or goes.
    if (id == m_activeCueId)
        return;
    m_activeCueId = id;
    Q_EMIT activeCueChanged();
}
