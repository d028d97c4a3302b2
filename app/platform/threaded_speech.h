#pragma once

#include "platform/speech.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// A voice as a speech library offers it. Made and used on the speech engine's own thread:
// making one may start a speech daemon and take seconds.
class SpeechVoice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the voice cannot speak at all.
    virtual bool usable() const = 0;
    virtual QList<QLocale> locales() const = 0;
    virtual void setLocale(const QLocale &locale) = 0;
    virtual void setRate(double rate) = 0;
    virtual void setPitch(double pitch) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void say(const QString &text) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void speaking();
    // Idle again: after an utterance, or after a stop.
    void ready();
    void failed(const QString &message);
};

// The voice of a BCP 47 tag ("en-US") among those offered: the same language and territory, else
// the same language in another territory (it still speaks the words), else none.
std::optional<QLocale> chooseSpeechLocale(const QList<QLocale> &offered, const QString &bcp47);

// A speech engine whose voice lives on a thread of its own. The voice is made there as soon as
// the engine is, so the window never waits for a speech daemon to start; every call returns at
// once and reaches the voice in order, and words asked for while the voice is still being made
// are spoken once it is ready.
class ThreadedSpeechEngine : public SpeechEngine
{
    Q_OBJECT
public:
    using VoiceFactory = std::function<std::unique_ptr<SpeechVoice>()>;

    // `makeVoice` runs once, on the engine's thread.
    explicit ThreadedSpeechEngine(VoiceFactory makeVoice, QObject *parent = nullptr);
    ~ThreadedSpeechEngine() override;

    bool setLanguage(const QString &bcp47) override;
    void setRate(double rate) override;
    void setPitch(double pitch) override;
    void setVolume(double volume) override;
    void speak(const QString &text) override;
    void stop() override;
    // True until the voice turns out unusable; while it is being made it is taken as usable.
    bool isAvailable() const override;

private:
    class Host;
    void onVoiceMade(bool usable, const QList<QLocale> &locales);
    void onSpeaking(quint64 utterance);
    void onReady(quint64 utterance);
    void onFailed(quint64 utterance, const QString &message);
    // Runs `call` with the voice on the engine's thread, after every call made before it.
    void post(std::function<void(SpeechVoice &)> call);

    QThread m_thread;
    Host *m_host;
    std::optional<bool> m_usable;
    QList<QLocale> m_locales;
    // The utterance being spoken (0: none); a report about an older one changes nothing.
    quint64 m_utterance = 0;
    quint64 m_lastUtterance = 0;
    bool m_started = false;
};
