#include "platform/qt_speech.h"

#include <QDebug>
#include <QLocale>

QtSpeechEngine::QtSpeechEngine(const QString &engineName, QObject *parent)
    : SpeechEngine(parent), m_engineName(engineName)
{}

QTextToSpeech *QtSpeechEngine::engine() const
{
    if (m_engineTried)
        return m_engine;
    m_engineTried = true;
    if (!QTextToSpeech::availableEngines().contains(m_engineName)) {
        qWarning().noquote() << "speech: engine" << m_engineName << "is not installed";
        return nullptr;
    }
    auto *self = const_cast<QtSpeechEngine *>(this);
    m_engine = new QTextToSpeech(m_engineName, self);
    connect(m_engine, &QTextToSpeech::stateChanged, self, &QtSpeechEngine::onStateChanged);
    connect(m_engine, &QTextToSpeech::errorOccurred, self,
            [self](QTextToSpeech::ErrorReason, const QString &text) {
                if (!self->m_active)
                    return;
                self->m_active = false;
                Q_EMIT self->errorOccurred(text);
            });
    return m_engine;
}

bool QtSpeechEngine::isAvailable() const
{
    QTextToSpeech *tts = engine();
    return tts && tts->state() != QTextToSpeech::Error;
}

bool QtSpeechEngine::setLanguage(const QString &bcp47)
{
    QTextToSpeech *tts = engine();
    if (!tts)
        return false;
    const QLocale wanted(bcp47);
    const QList<QLocale> locales = tts->availableLocales();
    const bool territoryGiven = bcp47.contains(QLatin1Char('-')) || bcp47.contains(QLatin1Char('_'));
    for (const QLocale &locale : locales) {
        if (locale.language() == wanted.language() &&
            (!territoryGiven || locale.territory() == wanted.territory())) {
            tts->setLocale(locale);
            return true;
        }
    }
    // A voice of the language in another territory still speaks the words.
    for (const QLocale &locale : locales) {
        if (locale.language() == wanted.language()) {
            tts->setLocale(locale);
            return true;
        }
    }
    return false;
}

void QtSpeechEngine::setRate(double rate)
{
    if (QTextToSpeech *tts = engine())
        tts->setRate(qBound(-1.0, rate, 1.0));
}

void QtSpeechEngine::setPitch(double pitch)
{
    if (QTextToSpeech *tts = engine())
        tts->setPitch(qBound(-1.0, pitch, 1.0));
}

void QtSpeechEngine::setVolume(double volume)
{
    if (QTextToSpeech *tts = engine())
        tts->setVolume(qBound(0.0, volume, 1.0));
}

void QtSpeechEngine::speak(const QString &text)
{
    QTextToSpeech *tts = engine();
    if (!tts || tts->state() == QTextToSpeech::Error) {
        Q_EMIT errorOccurred(QStringLiteral("语音朗读不可用"));
        return;
    }
    if (m_active)
        stop();
    if (text.trimmed().isEmpty()) {
        Q_EMIT finished();
        return;
    }
    m_active = true;
    m_started = false;
    tts->say(text);
}

void QtSpeechEngine::stop()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_engine)
        m_engine->stop();
    Q_EMIT cancelled();
}

void QtSpeechEngine::onStateChanged(QTextToSpeech::State state)
{
    if (!m_active)
        return;
    if (state == QTextToSpeech::Speaking) {
        m_started = true;
    } else if (state == QTextToSpeech::Ready && m_started) {
        m_active = false;
        Q_EMIT finished();
    }
}
