#pragma once

#include "platform/audio_player.h"
#include "platform/growing_file.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstBus GstBus;
typedef struct _GstPad GstPad;
struct AudioGate;

// The audio player on a GStreamer pipeline of its own: a playbin whose audio goes through a tempo
// stage (scaletempo, so that every speed keeps the voice's pitch) to the sound server's sink.
//
// Everything about the pipeline happens on the thread the player lives on (the Qt main thread):
// calls on it, and the reading of its bus, through a watch on GLib's default context, which Qt's
// event loop runs (or, under an event dispatcher that is not GLib's, a poll of the bus on a
// timer). The bus alone says what the pipeline did. A pipeline torn down is taken to NULL and
// freed on a thread of its own, once its bus watch is removed: nothing of it reaches the player
// after that.
//
// The rules the code keeps (check a change against them):
// - A pipeline exists only while the caller wants it to play or holds it paused (`m_want` is
//   Play or Pause); stopping, the end of the track and a failure tear it down. It is made on the
//   first play, not when the source is given: one that sat prerolled for seconds before its sink
//   ever ran stood still at its start when played.
// - A pipeline is sought only at its first preroll or while it plays. A place or a speed asked for
//   while paused (or stopped) is held, and the next play makes a pipeline afresh that prerolls
//   paused and is sent there before anything is heard (one asked for while the network holds the
//   pipeline paused makes it afresh at once): a paused pipeline sought and played again
//   now and then sounded while its position stood still, or got no further than its first
//   samples.
// - A new pipeline with a place or a speed to go to prerolls paused, is sent there, and then
//   plays; one with none is set playing at once, and a place or a speed given before its preroll
//   has come sets it paused again (nothing is rendered before the preroll), so either is heard
//   from its first sample. A place is sent from a gate before the tempo stage, which holds the
//   first decoded sound back (`m_gate`), so that the pipeline prerolls once, at the place: the
//   sink's stream is made only once the sound of the place comes. A place given after the gate
//   let the sound through, and a speed alone, are sent once the pipeline has prerolled.
// - One seek is on its way at a time (`m_seekTarget`, until its ASYNC_DONE); a place asked for
//   meanwhile waits in `m_nextSeek` (the newest wins), a speed in `m_rateHeld`. The end of a
//   stream that comes while a seek is on its way belongs to the place left, unless it carries the
//   seek's sequence number.
// - Buffering (the source waits for the network) holds the pipeline paused where it stands; the
//   state stays Playing, `isBuffering()` says why nothing is heard, and at 100 % it plays on from
//   the same place. No watchdog runs meanwhile.
// - `Playing` is reported once the pipeline has come to PLAYING; a pause is reported at once. A
//   pipeline that says it plays while its position stands still, or that does not come to play,
//   is made afresh from where it stands a few times at most, and then the player fails.
// - A failure tears the pipeline down, reports the error and then Stopped; playing again starts
//   afresh from where it stood. The end of the stream reports the end's position, Stopped and
//   completed(), and the next play starts from the beginning.
// - No member is touched after a signal that may have deleted the player.
//
// The position is the pipeline's own position query: the audio sink is the pipeline's clock, so
// that is what is being heard. While a seek is on its way the place sought is reported.
class GstAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    explicit GstAudioPlayer(QObject *parent = nullptr);
    ~GstAudioPlayer() override;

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
    bool isBuffering() const override { return m_buffering; }

    // The pipeline's own position and the rate its tempo stage plays at, asked for now, or -1 and
    // 0 while there is no pipeline (what tests and benchmarks compare the reports against).
    qint64 pipelinePosition() const;
    double pipelineRate() const;

    // Whether the bus is read by a watch on GLib's default context (false: polled on a timer).
    bool busWatched() const { return m_watch != 0; }

private:
    struct Unref
    {
        void operator()(GstElement *element) const;
    };
    // What the caller last asked for.
    enum class Want { Nothing, Pause, Play };

    // The bus watch's callback (GstBusFunc).
    static int onBus(GstBus *bus, GstMessage *message, void *player);
    void build();
    void tearDown();
    void readBus();
    void onMessage(GstMessage *message);
    void onPrerolled();
    void onAsyncDone();
    void onBuffering(int percent);
    void onEndOfStream(GstMessage *message);
    // The decoded sound is about to reach the sink, held back for the place to be sent.
    void onGateHeld();
    // With a place held, asks the gate to hold the decoded sound back (unless it has let it
    // through already).
    void closeGate();
    // Tells the buffering flag; false when the player went with the signal.
    bool setBuffering(bool buffering);
    void fail(const QString &message);
    void finish();
    // A place at or past the end while playing: the track completes.
    void endSoon();
    void setState(State state);
    // Sends one flushing, accurate seek to `positionMs` at the current rate.
    void sendSeek(qint64 positionMs);
    // Brings the pipeline to PLAYING (once prerolled, after any seek held).
    void startPlaying();
    void goPlaying();
    void queryDuration();
    void tick();
    // Where a pipeline reading a growing file has taken it to, in the sound's time (-1: not known).
    qint64 takenMs() const;
    // A place or a speed came before the preroll: paused until it is sent.
    void holdForPreroll();
    // Drops the pipeline and holds the place for a new one, made now if it is to play.
    void restartAt(qint64 positionMs);
    // Makes a stalled pipeline afresh from where it stands; fails after the last try.
    void nudge(const char *why);
    bool seeking() const;

    std::unique_ptr<GstElement, Unref> m_pipeline;
    // Holds the first decoded sound of a new pipeline back from the sink while a place is sent
    // (see build()); shared with the probe on the streaming thread.
    std::shared_ptr<AudioGate> m_gate;
    GstPad *m_gatePad = nullptr;
    unsigned long m_gateProbe = 0;
    unsigned m_watch = 0; // the bus watch's source id
    QTimer m_busPoll{this};
    // Reports the position while playing.
    QTimer m_ticker{this};
    // Looks once at a play that has not come to PLAYING.
    QTimer m_startWatch{this};
    // A pipeline that says it plays while its position stands still (the sink stalled): where it
    // stands, since when, and how often it was sent on from there.
    qint64 m_stillAt = -1;
    QElapsedTimer m_stillSince;
    int m_nudges = 0;
    qint64 m_nudgedAt = -1;
    // Counts the pipelines made: a queued call or a message of an older one is dropped.
    quint64 m_generation = 0;

    QUrl m_source;
    // The file behind a source that is still downloading, held while it is the source.
    std::shared_ptr<GrowingFile> m_stream;
    State m_state = State::Stopped;
    Want m_want = Want::Nothing;
    bool m_prerolled = false;
    // A place asked for before the pipeline could take it.
    std::optional<qint64> m_held;
    // The rate the pipeline plays at differs from the one asked for (sent with the next seek).
    bool m_rateHeld = false;
    // The end of the stream was reached: the next play starts from the beginning.
    bool m_rewind = false;
    // A seek on its way: its place, its sequence number, and since when; and the newest place
    // asked for while it was.
    std::optional<qint64> m_seekTarget;
    quint32 m_seekSeqnum = 0;
    std::optional<qint64> m_nextSeek;
    // The source waits for the network: the pipeline is held paused.
    bool m_buffering = false;
    // Asked to play while that seek prerolls: the pipeline is set playing once it has.
    bool m_playOnSeekDone = false;
    QElapsedTimer m_seekClock;
    // The position while no pipeline runs (stopped, at the end, after an error).
    qint64 m_position = 0;
    qint64 m_duration = 0;
    double m_rate = 1.0;
    double m_volume = 1.0;
    // The last position reported while playing on (positions only rise but on a seek).
    mutable qint64 m_floor = -1;
    mutable qint64 m_queried = -1;
    mutable QElapsedTimer m_queriedAt;
    qint64 m_reported = -1;
};

class GstAudioPlayerFactory : public AudioPlayerFactory
{
public:
    std::unique_ptr<AudioPlayer> create() override;
};
