#include "platform/qt_audio_player.h"

namespace {

AudioPlayer::State toState(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState:
        return AudioPlayer::State::Playing;
    case QMediaPlayer::PausedState:
        return AudioPlayer::State::Paused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return AudioPlayer::State::Stopped;
}

} // namespace

QtAudioPlayer::QtAudioPlayer(QObject *parent) : AudioPlayer(parent)
{
    m_player.setAudioOutput(&m_output);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { Q_EMIT stateChanged(toState(state)); });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
    });
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &text) {
                if (error != QMediaPlayer::NoError)
                    Q_EMIT errorOccurred(text);
            });
}

void QtAudioPlayer::setSource(const QUrl &source)
{
    m_player.setSource(source);
}

QUrl QtAudioPlayer::source() const
{
    return m_player.source();
}

void QtAudioPlayer::play()
{
    m_player.play();
}

void QtAudioPlayer::pause()
{
    m_player.pause();
}

void QtAudioPlayer::stop()
{
    m_player.stop();
}

void QtAudioPlayer::seek(qint64 positionMs)
{
    m_player.setPosition(positionMs);
}

void QtAudioPlayer::setRate(double rate)
{
    m_player.setPlaybackRate(rate);
}

double QtAudioPlayer::rate() const
{
    return m_player.playbackRate();
}

void QtAudioPlayer::setVolume(double volume)
{
    m_output.setVolume(float(qBound(0.0, volume, 1.0)));
}

qint64 QtAudioPlayer::position() const
{
    return m_player.position();
}

qint64 QtAudioPlayer::duration() const
{
    return m_player.duration();
}

AudioPlayer::State QtAudioPlayer::state() const
{
    return toState(m_player.playbackState());
}

std::unique_ptr<AudioPlayer> QtAudioPlayerFactory::create()
{
    return std::make_unique<QtAudioPlayer>();
}
