#pragma once

#include "platform/speech.h"

#include <QPointer>
#include <QTextToSpeech>

// Text-to-speech through speech-dispatcher. The engine is made on first use, since starting
// it may start the speech daemon.
class QtSpeechEngine : public SpeechEngine
{
    Q_OBJECT
public:
    explicit QtSpeechEngine(const QString &engineName = QStringLiteral("speechd"), QObject *parent = nullptr);

    bool setLanguage(const QString &bcp47) override;
    void setRate(double rate) override;
    void setPitch(double pitch) override;
    void setVolume(double volume) override;
    void speak(const QString &text) override;
    void stop() override;
    bool isAvailable() const override;

private:
    QTextToSpeech *engine() const;
    void onStateChanged(QTextToSpeech::State state);

    QString m_engineName;
    mutable QPointer<QTextToSpeech> m_engine;
    mutable bool m_engineTried = false;
    // An utterance was started and has not yet finished, been cancelled or failed.
    bool m_active = false;
    bool m_started = false;
};
