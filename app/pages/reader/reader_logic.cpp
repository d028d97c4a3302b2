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

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void ListenWatch::start()
{
    if (!m_startedAt)
        m_startedAt = platform().clock().monotonicMs();
}

void ListenWatch::stop()
{
    if (!m_startedAt)
        return;
    m_banked += platform().clock().monotonicMs() - *m_startedAt;
    m_startedAt.reset();
}

qint64 ListenWatch::elapsedMs() const
{
    const qint64 running = m_startedAt ? platform().clock().monotonicMs() - *m_startedAt : 0;
    return std::max<qint64>(0, m_banked + running);
}

void ListenWatch::reset()
{
    m_banked = 0;
    if (m_startedAt)
        m_startedAt = platform().clock().monotonicMs();
}

ReaderController::ReaderController(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
                                   std::function<void(bool)> onReaderMode, ReaderOptions options,
                                   QObject *parent)
    : QObject(parent), m_itemId(itemId), m_trackId(trackId), m_onExit(std::move(onExit)),
      m_onReaderMode(std::move(onReaderMode)), m_options(options), m_player(platform().audio().create()),
      m_random(options.shuffleSeed ? *options.shuffleSeed : QRandomGenerator::global()->generate())
{
    m_loopTimer.setSingleShot(true);
    m_loopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_loopTimer, &QTimer::timeout, this, &ReaderController::onSentenceLoopTimer);
    m_listenTimer.setInterval(m_options.listenInterval);
    connect(&m_listenTimer, &QTimer::timeout, this, [this] { sendListenSlice(false); });
}

ReaderController::~ReaderController()
{
    m_exiting = true;
    m_loopTimer.stop();
    m_listenTimer.stop();
    // Not waited for: the chain outlives the page and still sends it.
    sendListenSlice(false);
    m_player->disconnect(this);
    m_player.reset();
}

void ReaderController::start()
{
    AudioPlayer *player = m_player.get();
    connect(player, &AudioPlayer::positionChanged, this, &ReaderController::onPosition);
    connect(player, &AudioPlayer::durationChanged, this, &ReaderController::onDuration);
    connect(player, &AudioPlayer::stateChanged, this, &ReaderController::onPlayerState);
    connect(player, &AudioPlayer::completed, this,
            [this] { runDetached(onComplete(), "reader completion"); });
    connect(player, &AudioPlayer::errorOccurred, this, [this] { handleAudioFailure(); });
    m_listenTimer.start();
    runDetached(load(), "reader load");
}

const QList<ReaderCue> &ReaderController::cues() const
{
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

QCoro::Task<> ReaderController::openItem(QJsonObject item)
{
    QPointer self(this);
    const bool ebook = json::str(item, QLatin1String("reader_mode")) == QLatin1String("ebook");
    if (m_onReaderMode)
        m_onReaderMode(ebook);
    if (!self)
        co_return;
    m_loading = false;
    m_error.reset();
    if (ebook) {
        m_ebookItem = item;
        Q_EMIT loadStateChanged();
        co_return;
    }
    m_content = ReaderContent::fromItem(item);
    m_trackIndex = reader::startTrackIndex(m_content->tracks(), m_trackId);
    const ReaderTrack *first = track();
    m_durationMs = first ? first->durationMs : 0;
    Q_EMIT loadStateChanged();
    Q_EMIT trackChanged(m_trackIndex);
    Q_EMIT durationChanged(m_durationMs);
    co_await prepareTrack(true);
}

QCoro::Task<> ReaderController::prepareTrack(bool autoplay)
{
    QPointer self(this);
    const quint64 generation = ++m_prepareGeneration;
    const ReaderTrack *current = track();
    const QString given = current ? current->mediaAddress : QString();

    if (given.isEmpty()) {
        // Nothing to play: the old track's audio must not go on under this track's cues and
        // reports, and this track has not been played.
        cancelSentenceLoopTimer();
        m_playbackStarted = false;
        m_lastRememberedSecond = -1;
        m_previewMs.reset();
        setPosition(0);
        m_durationMs = current ? current->durationMs : 0;
        Q_EMIT durationChanged(m_durationMs);
        m_player->stop();
        m_player->setSource(QUrl());
        if (!self)
            co_return;
        setAudioFlags(false, false, true, true);
        co_return;
    }

    const QString address = mediaUrl(given);
    cancelSentenceLoopTimer();
    m_playbackStarted = false;
    m_lastRememberedSecond = -1;
    m_previewMs.reset();
    setPosition(0);
    m_durationMs = current->durationMs;
    Q_EMIT durationChanged(m_durationMs);
    m_manualPage.reset();
    setAudioFlags(true, false, false, m_audioSettled);
    // A listener may have moved on to another track meanwhile, and that preparation may have
    // finished already: this one must not touch the player again.
    if (!self || generation != m_prepareGeneration)
        co_return;

    try {
        m_player->stop();
        // Only web addresses are played from the server's data; anything else is a failed track.
        if (!isWebAddress(address))
            throw AppError(kAudioFailed);
        const std::optional<QString> file = co_await trackAudioCache().readCachedTrackAudio(address);
        if (!self || generation != m_prepareGeneration)
            co_return;
        if (file) {
            m_player->setSource(QUrl::fromLocalFile(*file));
        } else {
            m_player->setSource(QUrl(address));
            runDetached(trackAudioCache().cacheTrackAudioInBackground(address), "track audio download");
        }
        m_player->setRate(rate());
        if (m_exiting)
            co_return;
        if (autoplay)
            m_player->play();
        if (!self || m_exiting || generation != m_prepareGeneration)
            co_return;
        setAudioFlags(false, m_audioFailed, true, true);
    } catch (const AppError &) {
        if (self && generation == m_prepareGeneration)
            handleAudioFailure();
    }
}

void ReaderController::handleAudioFailure()
{
    if (m_audioFailed)
        return;
    setAudioFlags(false, true, false, true);
    Q_EMIT notice(kAudioFailed, kAudioFailedMs);
}

QCoro::Task<> ReaderController::exitReader()
{
    if (m_exiting)
        co_return;
    QPointer self(this);
    m_exiting = true;
    cancelSentenceLoopTimer();
    m_listenWatch.stop();
    m_player->stop();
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
    if (m_audioLoading)
        setAudioFlags(false, m_audioFailed, m_audioReady, m_audioSettled);
    const int pageBefore = currentPageIndex();

    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && m_playing && !m_sentenceLoopRestarting) {
        const std::optional<qint64> boundary = reader::sentenceLoopBoundaryMs(*loopCue);
        if (boundary && positionMs >= *boundary) {
            setPosition(loopCue->startMs);
            restartSentenceLoop(loopCue);
            return;
        }
    }
    if (m_sentenceLoopRestarting)
        return;

    setPosition(positionMs);
    const int pageNow = currentPageIndex();
    if (pageNow != pageBefore)
        Q_EMIT audioPageChanged(pageNow);
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && !m_loopTimer.isActive())
        scheduleSentenceLoopBoundary(loopCue, positionMs);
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
        if (playing)
            m_listenWatch.start();
        else
            m_listenWatch.stop();
        Q_EMIT audioStateChanged();
    }
    if (playing && (m_audioFailed || m_audioLoading))
        setAudioFlags(false, false, m_audioReady, m_audioSettled);
    if (playing) {
        if (m_exiting)
            return;
        m_playbackStarted = true;
        rememberPlayback();
        scheduleSentenceLoopBoundary();
        return;
    }
    // The exit writes its own record once the player has stopped.
    if (!m_audioLoading && !m_exiting)
        rememberPlayback();
}

void ReaderController::onDuration(qint64 durationMs)
{
    if (durationMs < 1 || durationMs == m_durationMs)
        return;
    m_durationMs = durationMs;
    Q_EMIT durationChanged(m_durationMs);
}

QCoro::Task<> ReaderController::onComplete()
{
    QPointer self(this);
    const quint64 generation = m_prepareGeneration;
    cancelSentenceLoopTimer();
    m_listenWatch.stop();
    co_await flushListen(true);
    // A track switch asked for meanwhile wins over what follows the finished track.
    if (!self || generation != m_prepareGeneration || m_pendingSwitch || m_exiting)
        co_return;
    if (m_audioLoading)
        setAudioFlags(false, m_audioFailed, m_audioReady, m_audioSettled);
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
        m_trackIndex = (m_trackIndex + 1) % count;
        Q_EMIT trackChanged(m_trackIndex);
        break;
    case reader::PlaybackMode::Shuffle:
        if (count == 0)
            co_return;
        m_trackIndex = int(m_random.bounded(count));
        Q_EMIT trackChanged(m_trackIndex);
        break;
    case reader::PlaybackMode::TrackLoop:
        break;
    }
    co_await prepareTrack(true);
}

// Transport ----------------------------------------------------------------------------------

void ReaderController::togglePlay()
{
    if (m_audioLoading) {
        Q_EMIT notice(kAudioLoading, kAudioLoadingMs);
    } else if (m_playing) {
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
    if (m_audioFailed) {
        co_await prepareTrack(true);
        co_return;
    }
    // A track without audio has nothing to resume; waiting for it would spin for ever.
    const ReaderTrack *current = track();
    if (!current || current->mediaAddress.isEmpty())
        co_return;
    setAudioFlags(true, false, m_audioReady, m_audioSettled);
    m_player->play();
}

QCoro::Task<> ReaderController::switchTrack(int index)
{
    const int target = m_pendingSwitch ? m_pendingSwitch->index : m_trackIndex;
    if (index == target || index < 0 || index >= trackCount())
        co_return;
    QPointer self(this);
    const quint64 generation = ++m_prepareGeneration;
    m_pendingSwitch = PendingSwitch{index, generation};
    // The report still names the old track and its position.
    co_await flushListen();
    if (!self)
        co_return;
    if (m_pendingSwitch && m_pendingSwitch->generation == generation)
        m_pendingSwitch.reset();
    if (generation != m_prepareGeneration)
        co_return;
    cancelSentenceLoopTimer();
    m_trackIndex = index;
    m_sentenceLoopCueId.reset();
    m_manualPage.reset();
    Q_EMIT trackChanged(m_trackIndex);
    Q_EMIT sentenceLoopChanged();
    co_await prepareTrack(true);
}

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
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && m_playing)
        scheduleSentenceLoopBoundary(loopCue, m_positionMs);
}

void ReaderController::seekMs(qint64 ms)
{
    cancelSentenceLoopTimer();
    const qint64 target =
        m_durationMs > 0 ? std::clamp<qint64>(ms, 0, m_durationMs) : std::max<qint64>(0, ms);
    m_player->seek(target);
    setPosition(target);
    if (const ReaderCue *loopCue = sentenceLoopCue(); loopCue && m_playing && !m_sentenceLoopRestarting)
        scheduleSentenceLoopBoundary(loopCue, target);
}

void ReaderController::previewSeek(double fraction)
{
    if (!m_audioReady || m_durationMs <= 0)
        return;
    m_previewMs = std::llround(std::clamp(fraction, 0.0, 1.0) * double(m_durationMs));
    Q_EMIT positionChanged(shownPositionMs());
}

void ReaderController::commitSeek(double fraction)
{
    if (!m_audioReady || m_durationMs <= 0) {
        if (m_previewMs) {
            m_previewMs.reset();
            Q_EMIT positionChanged(shownPositionMs());
        }
        return;
    }
    const qint64 target = std::llround(std::clamp(fraction, 0.0, 1.0) * double(m_durationMs));
    m_previewMs.reset();
    if (m_sentenceLoopCueId) {
        m_sentenceLoopCueId.reset();
        Q_EMIT sentenceLoopChanged();
    }
    seekMs(target);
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

void ReaderController::selectCue(const ReaderCue &cue)
{
    seekMs(cue.startMs);
}

QCoro::Task<> ReaderController::toggleSentenceLoop(ReaderCue cue)
{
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
    if (!self || !m_playing || m_sentenceLoopCueId != cue.id)
        co_return;
    scheduleSentenceLoopBoundary(cueById(cue.id), cue.startMs);
}

// Sentence loop -------------------------------------------------------------------------------

void ReaderController::cancelSentenceLoopTimer()
{
    m_loopTimer.stop();
}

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
    const qint64 remaining = *boundary - positionMs.value_or(m_positionMs);
    if (remaining <= 0) {
        restartSentenceLoop(cue);
        return;
    }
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
    const qint64 position = m_player->position();
    if (position < m_loopTimerBoundary - kBoundarySlackMs) {
        scheduleSentenceLoopBoundary(cue, position);
        return;
    }
    restartSentenceLoop(cue);
}

void ReaderController::restartSentenceLoop(const ReaderCue *cue, bool forceResume)
{
    if (m_sentenceLoopRestarting || !(forceResume || m_playing))
        return;
    cancelSentenceLoopTimer();
    m_sentenceLoopRestarting = true;
    const bool resume = forceResume || m_playing;
    const qint64 start = cue->startMs;
    const qint64 id = cue->id;
    // Position events that arrive meanwhile are ignored, so the shown position does not jump
    // back and forth.
    m_player->pause();
    m_player->seek(start);
    setPosition(start);
    if (resume)
        m_player->play();
    m_sentenceLoopRestarting = false;
    if (resume)
        scheduleSentenceLoopBoundary(cueById(id), start);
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
    if (!m_playbackStarted || !m_content)
        return;
    Api &client = api();
    if (!client.isSignedIn())
        return;
    const ReaderTrack *current = track();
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
    if (ms == m_positionMs)
        return;
    m_positionMs = ms;
    Q_EMIT positionChanged(shownPositionMs());
}

void ReaderController::setAudioFlags(bool loading, bool failed, bool ready, bool settled)
{
    if (loading == m_audioLoading && failed == m_audioFailed && ready == m_audioReady &&
        settled == m_audioSettled)
        return;
    m_audioLoading = loading;
    m_audioFailed = failed;
    m_audioReady = ready;
    m_audioSettled = settled;
    Q_EMIT audioStateChanged();
}

void ReaderController::updateActiveCue()
{
    const ReaderCue *cue = activeCue();
    const std::optional<qint64> id = cue ? std::optional(cue->id) : std::nullopt;
    if (id == m_activeCueId)
        return;
    m_activeCueId = id;
    Q_EMIT activeCueChanged();
}
