#pragma once

#include <QObject>
#include <QString>

// Text-to-speech. Rate, pitch and volume follow QTextToSpeech's ranges (rate and pitch
// -1..1, volume 0..1).
class SpeechEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when no voice of that language (BCP 47, "en-US") is available.
    virtual bool setLanguage(const QString &bcp47) = 0;
    virtual void setRate(double rate) = 0;
    virtual void setPitch(double pitch) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void speak(const QString &text) = 0;
    virtual void stop() = 0;
    virtual bool isAvailable() const = 0;
    // Starts the engine now if it starts on first use, so the first word is not kept waiting.
    virtual void prepare() {}

Q_SIGNALS:
    void finished();
    void cancelled();
    void errorOccurred(const QString &message);
};
