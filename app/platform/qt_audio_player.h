#pragma once

#include "platform/audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

// One QMediaPlayer with its own QAudioOutput.
class QtAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);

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

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
};

class QtAudioPlayerFactory : public AudioPlayerFactory
{
public:
    std::unique_ptr<AudioPlayer> create() override;
};
