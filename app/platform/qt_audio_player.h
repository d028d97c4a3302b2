#pragma once

#include "platform/audio_player.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

class QAudioOutput;
class QMediaPlayer;
typedef struct _GstElement GstElement;

// The audio player on QMediaPlayer.
//
// Qt 6.4's GStreamer back end sends every seek and every rate change as a flushing seek whose
// end is the duration the pipeline knows at that moment, or 0 when it knows none. An mp3 with no
// Xing/Info header (lame leaves it out when the frames are too small to hold it, as in 22.05 kHz
// mono speech at 32 kb/s) has no duration until the parser has read a few dozen frames while
// playing, so such a seek ends before it starts: it is refused ("start <= stop"), the rate it
// carried is remembered as applied and never sent again, and a seek to 0 ends the media at once
// (the back end sends one itself when it links the audio output as the source loads). The back
// end also drops the audio for as long as a source sat loaded before its first play, it accepts
// pause, seek and play sent at once and may end stuck, and after an error it still says playing.
//
// So callers' requests only set what is wanted (state, position, rate), and the layer brings the
// player there one step at a time, each step waiting for the player to show it done:
// - a QMediaPlayer is made and given its source when playback starts, and a new one after a
//   stop, the end of the media or an error (so the duration is known once playback has begun);
// - nothing is sought and no rate is given until the player plays; a start elsewhere than at 0
//   or at another rate plays muted until the rate and the position are in place. Seeks and
//   rates go to the pipeline itself, open-ended, so they hold before the duration is known;
//   through the back end, once it knows the duration, only when the pipeline was not caught
//   (said once in the log) or refuses, and then the back end is given the rate before the place
//   (it seeks at the rate it was last given), so that the speed never falls back unseen;
// - a seek at or past the end completes the track, and an end of the media reported right after
//   a seek far from the end (the refused seek above) is taken back by seeking again afresh, and so
//   is a pipeline that says it plays while its position stands still;
// - an error reports the stopped state and the error; playing again starts afresh.
//
// A tempo stage at the entrance of each player's audio output plays every rate at the voice's own
// pitch (the sink alone would resample: half the speed an octave lower).
//
// The audio sinks Qt makes run on their own clock (slaved to the pipeline's, as by default, they
// drop every sample after a seek in a stream that has just started or was paused), and keep a
// fifth of a second queued (less stalled behind the tempo stage).
//
// The back end reports the position about every 100 ms. Between reports position() carries the
// last report forward on a monotonic clock at the playing rate, so the readers' word and cue
// marks follow the voice rather than jump in 100 ms steps. It waits for a report that shows the
// audio moving before it runs ahead, and runs at most a little past the last report. The reports
// are reckoned on the pipeline's clock, which runs ahead of the sound by what the sound server
// was late with (tens of milliseconds quiet, hundreds on a busy machine, a tenth of a second more
// behind the tempo stage at other speeds): position() is what the sink's own clock says is heard,
// whenever the sink can tell, and never more than the pipeline has come to. It never steps back
// but on a seek, a new source or a report that jumps back.
class QtAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setRate(double rate) override;
    double rate() const override;
    void setVolume(double volume) override;
    qint64 position() const override;
    qint64 duration() const override;
    State state() const override;

    // The back end's position, asked for now (what the estimate is measured against), or -1
    // while no player plays.
    qint64 backendPosition() const;
    // The position and the rate of this player's own pipeline, as the layer caught it (what it
    // seeks itself), or -1 and 0 while it has none.
    qint64 pipelinePosition() const;
    double pipelineRate() const;
    // The place in the stream that is heard now, as the sound sink's own clock tells it, or -1
    // while that is not known (no pipeline, or its sink has not set out since it was last asked
    // to play or to play elsewhere).
    qint64 heardPosition() const;

    // Whether players catch the pipeline the back end makes and seek it themselves (on by
    // default). Off, each player goes on as when the catch misses (another Qt release): every
    // place and rate goes through the back end, and there is no tempo stage. For tests of that
    // path; it takes effect at once.
    static void usePipelines(bool use);

private:
    // What the current QMediaPlayer is doing on its way to what is wanted.
    enum class Step {
        Starting, // given its source and played; waits for the duration and moving positions
        Seeking,  // waits for the position to arrive near the target (a rate comes with one)
        Ready,    // follows what is wanted
    };

    void setState(State state);
    void kick();
    // Brings the player one step towards what is wanted, or looks whether the step it waits for
    // is done.
    void drive();
    // No player yet: one is made once playback is asked for.
    void startWhenWanted();
    // Whether the player has started (or been let go, with an error); held while paused.
    bool startDone();
    // Whether the player has arrived at the place sought (or the wait has been given up).
    bool seekDone();
    // The next of pause, rate, place and play that is not yet as wanted; the player is watched
    // while it plays on as wanted.
    void stepTowardsWanted();
    // Gives the player the rate wanted, with the place; false when it cannot be given yet.
    bool giveRate();
    // Gives the player the place asked for (at the end: completes it, or waits there paused);
    // false when the place was dropped (a source with no length and no pipeline).
    bool giveSeek();
    // Sends the current player to `target` at `rate` and waits for it there; false when neither
    // the pipeline nor the back end can take it yet.
    bool seekPlayer(qint64 target, double rate);
    void startPlayer();
    void dropPlayer();
    void beginStep(Step step);
    void fail(const QString &message);
    void finish();
    void onEnd();
    void watch();
    // Replaces a player that went wrong by a fresh one that resumes at `position`.
    void resumeAfresh(qint64 position);
    void setMuted(bool muted);
    void onReport(qint64 position);
    void onDuration(qint64 duration);
    // Forgets the estimate: the position jumps to `position` (a seek, a new source, a pause).
    void restartEstimate(qint64 position);
    qint64 estimate() const;
    bool playerPlaying() const;

    // The current player's pipeline, when it was caught and is used.
    GstElement *pipeline() const;
    // Seeks the current player's pipeline itself, at `rate`; false when it could not.
    bool seekPipeline(qint64 positionMs, double rate);
    // Waits for the player to arrive at `target`, sought or about to be.
    void awaitSeek(qint64 target);
    // Whether the current player's pipeline has come to play.
    bool pipelineRuns() const;
    // The current player is asked to play, or to play from elsewhere: its sink sets out afresh.
    void playPlayer();
    void noteSetOut();

    QMediaPlayer *m_player = nullptr;
    GstElement *m_pipeline = nullptr;     // the current player's pipeline, when it was caught
    GstElement *m_tempo = nullptr;        // its tempo stage
    mutable GstElement *m_sink = nullptr; // its sound sink, once found
    // When (on the pipeline's clock) the sink was last asked to set out; what its clock said before
    // then is of another run.
    quint64 m_setOutAt = 0;
    mutable qint64 m_heard = -1;
    mutable qint64 m_heardReadAt = -1; // on m_clock
    QAudioOutput *m_output = nullptr;
    QUrl m_source;
    State m_state = State::Stopped;
    // A position asked for and not yet handed to the player.
    std::optional<qint64> m_seek;
    // The position handed to the player and awaited (Seeking).
    qint64 m_target = 0;
    // The position reported while no player plays (stopped, or before the first play).
    qint64 m_position = 0;
    qint64 m_duration = 0;
    double m_rate = 1.0;
    // The rate the current player plays at, given with its last seek (the one truth of it: the
    // back end is brought to it before it seeks).
    double m_playerRate = 1.0;
    double m_volume = 1.0;
    bool m_muted = false;
    // Players replaced (false ends, stuck pipelines) since playback was last asked for.
    int m_falseEnds = 0;
    Step m_step = Step::Ready;

    // Runs drive() once the caller's requests of this turn are all in.
    QTimer m_kick{this};
    // Runs drive() while a step waits for the player (not while a start is held paused).
    QTimer m_poll{this};
    // Looks for a pipeline that says it plays while its position stands still (only while
    // playing).
    QTimer m_watch{this};
    qint64 m_stillFrom = -1;
    QElapsedTimer m_stillClock;
    QElapsedTimer m_sinceRecovery;
    QElapsedTimer m_stepClock;
    qint64 m_stepFrom = -1; // the backend position when the step began (or last seen moving)
    int m_rises = 0;        // positions seen rising during the step

    // The estimate between reports.
    QElapsedTimer m_clock;
    qint64 m_reported = 0;      // last reported (or sought) position
    qint64 m_reportedAt = 0;    // when it came, on m_clock
    bool m_moving = false;      // a report while playing showed the audio advancing
    mutable qint64 m_given = 0; // the last estimate handed out
};

class QtAudioPlayerFactory : public AudioPlayerFactory
{
public:
    std::unique_ptr<AudioPlayer> create() override;
};
