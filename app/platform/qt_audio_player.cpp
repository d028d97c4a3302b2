#include "platform/qt_audio_player.h"

#include <algorithm>
#include <cmath>

namespace {

// How far the estimate may run past the last report: a stalled pipeline stops reporting, and
// the estimate must not run on for long without it.
constexpr qint64 kMaxRunAheadMs = 250;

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
    m_clock.start();
    makePlayer();
}

QtAudioPlayer::~QtAudioPlayer()
{
    // The player goes before the output it plays into.
    m_player.reset();
}

void QtAudioPlayer::makePlayer()
{
    const State before = m_player ? state() : State::Stopped;
    if (m_player) {
        m_player->disconnect(this);
        m_player.reset();
    }
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(&m_output);
    m_rateNeeded = true;
    m_played = false;

    QMediaPlayer *player = m_player.get();
    connect(player, &QMediaPlayer::positionChanged, this, [this, player](qint64 position) {
        // Positions come in once the pipeline runs: now it takes a rate.
        if (m_rateNeeded && player->playbackState() == QMediaPlayer::PlayingState && position > 0)
            applyRate();
        onReport(position);
    });
    connect(player, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
    connect(player, &QMediaPlayer::playbackStateChanged, this,
            [this, player](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::PlayingState)
                    restartEstimate(m_reported); // runs ahead again once a report shows it moving
                else
                    restartEstimate(player->position());
                Q_EMIT stateChanged(toState(state));
            });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
    });
    connect(player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &text) {
                if (error != QMediaPlayer::NoError)
                    Q_EMIT errorOccurred(text);
            });
    if (!m_source.isEmpty())
        m_player->setSource(m_source);
    if (before != State::Stopped)
        Q_EMIT stateChanged(State::Stopped);
}

void QtAudioPlayer::setSource(const QUrl &source)
{
    m_source = source;
    m_startAt = 0;
    restartEstimate(0);
    makePlayer();
}

QUrl QtAudioPlayer::source() const
{
    return m_source;
}

void QtAudioPlayer::play()
{
    if (m_player->playbackState() == QMediaPlayer::StoppedState) {
        if (m_played)
            makePlayer();
        if (m_startAt > 0)
            m_player->setPosition(m_startAt);
        m_startAt = 0;
    }
    m_played = true;
    m_player->play();
}

void QtAudioPlayer::pause()
{
    m_player->pause();
}

void QtAudioPlayer::stop()
{
    m_startAt = 0;
    restartEstimate(0);
    m_player->stop();
}

void QtAudioPlayer::seek(qint64 positionMs)
{
    positionMs = qMax<qint64>(0, positionMs);
    if (m_player->playbackState() == QMediaPlayer::StoppedState)
        m_startAt = positionMs;
    restartEstimate(positionMs);
    m_player->setPosition(positionMs);
}

void QtAudioPlayer::setRate(double rate)
{
    if (rate <= 0)
        return;
    m_rate = rate;
    if (m_player->playbackState() == QMediaPlayer::PlayingState && !m_rateNeeded)
        applyRate();
    // Otherwise the rate goes to the player with its first position of playback.
}

double QtAudioPlayer::rate() const
{
    return m_rate;
}

void QtAudioPlayer::applyRate()
{
    m_rateNeeded = false;
    if (!qFuzzyCompare(m_player->playbackRate(), m_rate))
        m_player->setPlaybackRate(m_rate);
}

void QtAudioPlayer::setVolume(double volume)
{
    m_output.setVolume(float(qBound(0.0, volume, 1.0)));
}

qint64 QtAudioPlayer::position() const
{
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState:
        return estimate();
    case QMediaPlayer::StoppedState:
        if (m_startAt > 0)
            return m_startAt;
        break;
    case QMediaPlayer::PausedState:
        break;
    }
    return m_player->position();
}

qint64 QtAudioPlayer::backendPosition() const
{
    return m_player->position();
}

void QtAudioPlayer::restartEstimate(qint64 position)
{
    m_reported = position;
    m_reportedAt = m_clock.elapsed();
    m_moving = false;
    m_given = position;
}

void QtAudioPlayer::onReport(qint64 position)
{
    if (m_player->playbackState() != QMediaPlayer::PlayingState) {
        restartEstimate(position);
        Q_EMIT positionChanged(position);
        return;
    }
    m_moving = position > m_reported;
    // A real jump back (not an estimate a little ahead of this report) starts over from it.
    if (position < m_given - kMaxRunAheadMs || position < m_reported)
        m_given = position;
    m_reported = position;
    m_reportedAt = m_clock.elapsed();
    Q_EMIT positionChanged(estimate());
}

qint64 QtAudioPlayer::estimate() const
{
    qint64 estimate = m_reported;
    if (m_moving) {
        const qint64 elapsed = std::min(m_clock.elapsed() - m_reportedAt, kMaxRunAheadMs);
        estimate += std::llround(double(elapsed) * m_player->playbackRate());
        const qint64 duration = m_player->duration();
        if (duration > 0)
            estimate = std::min(estimate, duration);
    }
    // The next report usually lands a few milliseconds behind the estimate: hold rather than
    // step back.
    if (estimate < m_given && m_given - estimate <= kMaxRunAheadMs)
        estimate = m_given;
    m_given = estimate;
    return estimate;
}

qint64 QtAudioPlayer::duration() const
{
    return m_player->duration();
}

AudioPlayer::State QtAudioPlayer::state() const
{
    return toState(m_player->playbackState());
}

std::unique_ptr<AudioPlayer> QtAudioPlayerFactory::create()
{
    return std::make_unique<QtAudioPlayer>();
}
