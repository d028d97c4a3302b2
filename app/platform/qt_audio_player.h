#pragma once

#include "platform/audio_player.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMediaPlayer>

#include <memory>

// One QMediaPlayer with its own QAudioOutput.
//
// Two habits of the GStreamer back end shape this class: a rate given before the pipeline runs
// is dropped, and a pipeline that was stopped (by stop() or at the end of the media) and is
// played again at a rate other than 1 may stall for good. So the rate is handed to the player
// once positions come in, and playing again after a stop starts a fresh QMediaPlayer.
//
// The back end reports the position about every 100 ms. Between reports position() carries the
// last report forward on a monotonic clock at the playing rate, so the readers' word and cue
// marks follow the voice rather than jump in 100 ms steps. It waits for a report that shows the
// audio moving before it runs ahead, runs at most a little past the last report, and never
// steps back by such a small overshoot when the next report comes in.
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

    // The pipeline's own position, asked for now (what the estimate is measured against).
    qint64 backendPosition() const;

private:
    void makePlayer();
    void applyRate();
    void onReport(qint64 position);
    // Forgets the estimate: the position jumps to `position` (a seek, a new source, a pause).
    void restartEstimate(qint64 position);
    qint64 estimate() const;

    QAudioOutput m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QUrl m_source;
    double m_rate = 1.0;
    // The current player has not yet been given the rate since it began to play.
    bool m_rateNeeded = true;
    // The current player has been played (and so must not be played again once stopped).
    bool m_played = false;
    // A seek asked for while stopped, for the player that plays next.
    qint64 m_startAt = 0;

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
