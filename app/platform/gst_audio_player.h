#pragma once

#include "platform/audio_player.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstBus GstBus;

// The audio player on a GStreamer pipeline of its own: a playbin whose audio goes through a tempo
// stage (scaletempo, so that every speed keeps the voice's pitch) to the sound server's sink.
//
// Everything about the pipeline happens on the thread the player lives on (the Qt main thread):
// calls on it, and the reading of its bus, through a watch on GLib's default context, which Qt's
// event loop runs (or, under an event dispatcher that is not GLib's, a poll of the bus on a
// timer). The bus alone says what the pipeline did:
// - `Playing` is reported once the pipeline has come to PLAYING; a pause is reported at once;
// - an error stops the player and reports it (playing again starts afresh from where it was);
// - the end of the stream completes the track: the player stands stopped at the end, and plays
//   again from the start.
//
// The position is the pipeline's own position query: the audio sink is the pipeline's clock, so
// that is what is being heard. While a seek is on its way the place sought is reported.
//
// A place or a speed is one flushing, accurate seek that carries the rate. Asked for before the
// pipeline has prerolled, it is held and sent once it has (the pipeline waits paused meanwhile,
// so nothing of the old place is heard). The pipeline is made on the first play, not when the
// source is given: one that sat prerolled for seconds before its sink ever ran stood still at its
// start, for seconds, when played.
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
    // Sends a stalled pipeline on from where it stands, with a flushing seek there.
    void nudge(const char *why);
    bool seeking() const;

    std::unique_ptr<GstElement, Unref> m_pipeline;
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
    State m_state = State::Stopped;
    Want m_want = Want::Nothing;
    bool m_prerolled = false;
    // A place asked for before the pipeline could take it.
    std::optional<qint64> m_held;
    // The rate the pipeline plays at differs from the one asked for (sent with the next seek).
    bool m_rateHeld = false;
    // The end of the stream was reached: the next play starts from the beginning.
    bool m_rewind = false;
    // A seek on its way: its place, and since when.
    std::optional<qint64> m_seekTarget;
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
