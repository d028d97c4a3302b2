#pragma once

#include "pages/reader/reader_content_model.h"
#include "platform/audio_player.h"
#include "services/json_body.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Listened time: runs while the player plays, on the platform's monotonic clock.
class ListenWatch
{
public:
    void start();
    void stop();
    bool isRunning() const { return m_startedAt.has_value(); }
    qint64 elapsedMs() const;
    // Back to zero; keeps running if it runs.
    void reset();

private:
    std::optional<qint64> m_startedAt;
    qint64 m_banked = 0;
};

struct ReaderOptions
{
    // Every this often the listened time goes to the server.
    std::chrono::milliseconds listenInterval{30000};
    // For a repeatable shuffle; a random seed when unset.
    std::optional<quint32> shuffleSeed;
    // How long one step of the player (pause, seek, play) is waited for before the next goes.
    std::chrono::milliseconds playerStepLimit{2000};
    // Page pictures wait at most this long for the first track's audio to start arriving.
    std::chrono::milliseconds audioFirstLimit{4000};
};

// The picture-book reader without its widgets: loads the item, prepares and plays its tracks,
// follows the audio position to the active cue, runs the play modes, speeds, seeking and the
// sentence loop, sends listening reports and writes the playback record. The screens draw from
// its state and call its operations; it tells them what changed through its signals, and a
// position tick touches only the position and the active cue.
class ReaderController : public QObject
{
    Q_OBJECT
public:
    ReaderController(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
                     std::function<void(bool ebook)> onReaderMode = {}, ReaderOptions options = {},
                     QObject *parent = nullptr);
    // Disposal: the report of the last slice still goes out; the player goes with the controller.
    ~ReaderController() override;

    // Start-up: listens to the player, starts the report timer and loads the item (not awaited).
    void start();

    qint64 itemId() const { return m_itemId; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    // The loaded picture book (null while loading, after a failure and for an ebook).
    std::shared_ptr<ReaderContent> content() const { return m_content; }
    std::optional<QJsonObject> ebookItem() const { return m_ebookItem; }

    int trackIndex() const { return m_trackIndex; }
    int trackCount() const { return m_content ? int(m_content->tracks().size()) : 0; }
    const ReaderTrack *track() const { return m_content ? m_content->track(m_trackIndex) : nullptr; }
    const QList<ReaderCue> &cues() const;

    bool exiting() const { return m_exiting; }
    bool playing() const { return m_playing; }
    // Preparing, or playing but waiting for the network: the loading notice shows.
    bool audioLoading() const;
    bool audioFailed() const { return m_audioFailed; }
    bool audioReady() const { return m_audioReady; }
    // The first preparation has ended and its audio has started to arrive (or failed, or is a
    // local file): page pictures may be fetched from now on. Never cleared.
    bool audioSettled() const { return m_audioSettled; }
    bool playbackStarted() const { return m_playbackStarted; }

    qint64 positionMs() const { return m_positionMs; }
    std::optional<qint64> previewMs() const { return m_previewMs; }
    // What the seek bar and the time text show: the dragged position, else the position.
    qint64 shownPositionMs() const { return m_previewMs.value_or(m_positionMs); }
    qint64 durationMs() const { return m_durationMs; }
    int rateIndex() const { return m_rateIndex; }
    double rate() const { return reader::speeds.at(std::size_t(m_rateIndex)); }
    reader::PlaybackMode playbackMode() const { return m_playbackMode; }

    std::optional<qint64> sentenceLoopCueId() const { return m_sentenceLoopCueId; }
    const ReaderCue *sentenceLoopCue() const;
    bool sentenceLoopRestarting() const { return m_sentenceLoopRestarting; }
    bool sentenceLoopTimerPending() const { return m_loopTimer.isActive(); }
    // A seek of the screens is on its way to the player.
    bool seeking() const { return m_seeking; }

    // The id stored by the last position event (0 for a cue without id; none without cues).
    std::optional<qint64> activeCueId() const { return m_activeCueId; }
    // The cue active at the position now, or null.
    const ReaderCue *activeCue() const;

    // The page the reader holds (null while the page follows the audio).
    std::optional<int> manualPage() const { return m_manualPage; }
    int audioPageIndex() const;
    int currentPageIndex() const { return m_manualPage.value_or(audioPageIndex()); }
    // Holds a page (the reader turned to it), or lets the page follow the audio again.
    void setManualPage(std::optional<int> page) { m_manualPage = page; }

    AudioPlayer &player() const { return *m_player; }

    // Operations of the screens.
    QCoro::Task<> load();
    QCoro::Task<> prepareTrack(bool autoplay);
    QCoro::Task<> exitReader();
    void togglePlay();
    QCoro::Task<> resumeOrRetry();
    QCoro::Task<> switchTrack(int index);
    void cyclePlaybackMode();
    void selectRate(int index);
    void previewSeek(double fraction);
    void commitSeek(double fraction);
    void seekMs(qint64 ms);
    QCoro::Task<> playCue(ReaderCue cue);
    void selectCue(const ReaderCue &cue);
    QCoro::Task<> toggleSentenceLoop(ReaderCue cue);
    // Sends the time listened since the last report, then waits for every report still pending.
    QCoro::Task<> flushListen(bool finished = false);
    void rememberPlayback();

Q_SIGNALS:
    // Loading ended: the item, the ebook item or the error is set.
    void loadStateChanged();
    // The current track's index changed (a switch or what follows a finished track).
    void trackChanged(int index);
    // The reader chose another track: the pages follow the narration again.
    void trackSwitched();
    // playing, audioLoading, audioFailed, audioReady or audioSettled changed.
    void audioStateChanged();
    // The shown position changed (a tick, a seek or a dragged preview).
    void positionChanged(qint64 shownMs);
    void durationChanged(qint64 ms);
    void rateChanged(int index);
    void playbackModeChanged(reader::PlaybackMode mode);
    void sentenceLoopChanged();
    // The subtitle list brings the newly active cue into view.
    void activeCueChanged();
    // The page of the audio changed with a position event.
    void audioPageChanged(int page);
    // A short message for the user; it replaces any message now shown.
    void notice(const QString &text, int durationMs);

private:
    // Takes the item as the server gave it and prepares the start track.
    QCoro::Task<> openItem(QJsonObject item);
    void onPosition(qint64 positionMs);
    void onPlayerState(AudioPlayer::State state);
    void onPlayerBuffering(bool buffering);
    void onDuration(qint64 durationMs);
    QCoro::Task<> onComplete();
    void handleAudioFailure();

    void setPosition(qint64 ms);
    void setAudioFlags(bool loading, bool failed, bool ready, bool settled);
    void updateActiveCue();
    void cancelSentenceLoopTimer();
    void scheduleSentenceLoopBoundary(const ReaderCue *cue = nullptr,
                                      std::optional<qint64> positionMs = std::nullopt);
    void onSentenceLoopTimer();
    void restartSentenceLoop(const ReaderCue *cue, bool forceResume = false);
    QCoro::Task<> runSentenceLoopRestart(qint64 cueId, qint64 startMs, bool resume);
    // Tells the player to do one thing and waits until it reports that it has (`done`), an
    // error, or the step limit; true when done.
    QCoro::Task<bool> playerStep(std::function<void()> act, std::function<bool()> done);
    // Seeks of the screens go to the player one at a time; a burst keeps only the newest.
    void requestSeek(qint64 targetMs);
    QCoro::Task<> runSeeks();
    // The first audio has started to arrive (or cannot): page pictures may come now.
    void settleAudio();
    QCoro::Task<> fetchInBackground(QString address);
    // After the position moved without a position event: the page follows (and with it the
    // stage); for a seek or a restart the active cue too.
    void notePageMoved(int pageBefore);
    void followMovedPosition(int pageBefore);
    const ReaderCue *cueById(qint64 id) const;
    JsonBody listenReport(qint64 deltaMs, bool finished) const;
    QFuture<void> sendListenSlice(bool finished);

    const qint64 m_itemId;
    const std::optional<qint64> m_trackId;
    const std::function<void()> m_onExit;
    const std::function<void(bool)> m_onReaderMode;
    const ReaderOptions m_options;

    std::unique_ptr<AudioPlayer> m_player;
    std::shared_ptr<ReaderContent> m_content;
    std::optional<QJsonObject> m_ebookItem;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_trackIndex = 0;
    std::optional<int> m_manualPage;

    bool m_exiting = false;
    bool m_playing = false;
    bool m_audioLoading = false;
    // The player waits for the network: nothing is heard, so no listening is counted.
    bool m_playerBuffering = false;
    bool m_audioFailed = false;
    bool m_audioReady = false;
    bool m_audioSettled = false;

    qint64 m_positionMs = 0;
    std::optional<qint64> m_previewMs;
    qint64 m_durationMs = 0;
    int m_rateIndex = reader::defaultRateIndex;
    reader::PlaybackMode m_playbackMode = reader::PlaybackMode::ListLoop;

    std::optional<qint64> m_sentenceLoopCueId;
    struct LoopCueLookup
    {
        const ReaderTrack *track = nullptr;
        qint64 id = 0;
        const ReaderCue *cue = nullptr;
    };
    mutable LoopCueLookup m_loopCueLookup;
    bool m_sentenceLoopRestarting = false;
    // Raised by every command of the reader that moves or stops playback: a restart in progress
    // does not resume over it.
    quint64 m_commandSerial = 0;
    std::optional<qint64> m_seekTarget;
    bool m_seeking = false;
    // The current track has played past its start since it was prepared.
    bool m_trackHeard = false;
    // Page pictures wait for the audio's fetch to answer, at most this timer's interval.
    bool m_awaitingFetch = false;
    QTimer m_settleTimer;
    // The chain of seeks in flight ends with this one.
    std::shared_ptr<QPromise<void>> m_seekDone;
    QTimer m_loopTimer;
    qint64 m_loopTimerCueId = 0;
    qint64 m_loopTimerBoundary = 0;

    std::optional<qint64> m_activeCueId;

    ListenWatch m_listenWatch;
    bool m_playbackStarted = false;
    qint64 m_lastRememberedSecond = -1;
    QTimer m_listenTimer;

    // Raised by every preparation and every track switch: a step that resumes under an older
    // value neither plays, nor reports, nor shows a failure.
    quint64 m_prepareGeneration = 0;
    // The track switch waiting for its report; the last one asked for wins.
    struct PendingSwitch
    {
        int index = 0;
        quint64 generation = 0;
    };
    std::optional<PendingSwitch> m_pendingSwitch;
    QRandomGenerator m_random;
};
