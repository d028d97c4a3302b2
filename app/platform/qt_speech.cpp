/*
 * Plugs QTextToSpeech into the threaded engine: the engine gets a factory that builds the voice on
 * the worker thread, and the voice turns Qt's state changes and errors into the speaking, ready
 * and failed signals the engine follows.
 */
#include "platform/qt_speech.h"

#include <QDebug>
#include <QTextToSpeech>

namespace {

// QTextToSpeech as a voice of the threaded engine; made and used on the engine's thread.
class QtSpeechVoice : public SpeechVoice
{
public:
    explicit QtSpeechVoice(const QString &engineName)
    {
        // An unknown name leaves m_tts null, so usable() stays false and locales() is empty.
        if (!QTextToSpeech::availableEngines().contains(engineName)) {
            qWarning().noquote() << "speech: engine" << engineName << "is not installed";
            return;
        }
        m_tts = new QTextToSpeech(engineName, this);
        connect(m_tts, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking)
                Q_EMIT speaking();
            else if (state == QTextToSpeech::Ready)
                Q_EMIT ready();
        });
        connect(m_tts, &QTextToSpeech::errorOccurred, this,
                [this](QTextToSpeech::ErrorReason, const QString &text) { Q_EMIT failed(text); });
    }

    bool usable() const override { return m_tts && m_tts->state() != QTextToSpeech::Error; }
    QList<QLocale> locales() const override { return m_tts ? m_tts->availableLocales() : QList<QLocale>(); }
    // From here down m_tts is used unchecked: Host calls these only after usable() has returned
    // true.
    void setLocale(const QLocale &locale) override { m_tts->setLocale(locale); }
    void setRate(double rate) override { m_tts->setRate(rate); }
    void setPitch(double pitch) override { m_tts->setPitch(pitch); }
    void setVolume(double volume) override { m_tts->setVolume(volume); }
    void say(const QString &text) override { m_tts->say(text); }
    void stop() override { m_tts->stop(); }

private:
    QTextToSpeech *m_tts = nullptr;
};

} // namespace

// The name is captured by value because the factory runs later, on another thread.
QtSpeechEngine::QtSpeechEngine(const QString &engineName, QObject *parent)
    : ThreadedSpeechEngine([engineName] { return std::make_unique<QtSpeechVoice>(engineName); }, parent)
{}
