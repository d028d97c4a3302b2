#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

// One audio player; several may exist at once. Sources are network addresses or local files.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };
    Q_ENUM(State)

    using QObject::QObject;

    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void setRate(double rate) = 0;
    virtual double rate() const = 0;
    virtual void setVolume(double volume) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;
    // Waiting for the network: asked to play, but held paused until enough has come to play on
    // from where it stands. The state stays as asked meanwhile.
    virtual bool isBuffering() const { return false; }

Q_SIGNALS:
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void stateChanged(AudioPlayer::State state);
    // The source played to its end.
    void completed();
    // Told before the state becomes Stopped.
    void errorOccurred(const QString &message);
    void bufferingChanged(bool buffering);
};

class AudioPlayerFactory
{
public:
    virtual ~AudioPlayerFactory() = default;
    virtual std::unique_ptr<AudioPlayer> create() = 0;
};
