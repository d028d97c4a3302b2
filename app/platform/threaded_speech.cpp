/*
 * Keeps a slow voice off the caller's thread by splitting the work between the engine, which holds
 * the caller-side state, and a Host on a worker thread, which owns the voice. Calls travel to the
 * Host as queued lambdas, so they run in the order they were made, starting with the one that
 * makes the voice. Reports come back as signals carrying an utterance number, and the engine drops
 * those that don't match its current one. Each side touches only its own fields, so no locks are
 * needed.
 */
#include "platform/threaded_speech.h"

#include <QMetaObject>

// Lives on the engine's thread: makes the voice there, runs the calls posted to it in order and
// reports what the voice does, tagged with the utterance it was speaking.
class ThreadedSpeechEngine::Host : public QObject
{
    Q_OBJECT
public:
    explicit Host(VoiceFactory makeVoice) : m_makeVoice(std::move(makeVoice)) {}

    void make()
    {
        m_voice = m_makeVoice();
        // The factory is used once; clearing it releases whatever it captured.
        m_makeVoice = nullptr;
        const bool usable = m_voice && m_voice->usable();
        if (m_voice) {
            connect(m_voice.get(), &SpeechVoice::speaking, this, [this] { Q_EMIT speaking(m_utterance); });
            connect(m_voice.get(), &SpeechVoice::ready, this, [this] { Q_EMIT ready(m_utterance); });
            connect(m_voice.get(), &SpeechVoice::failed, this,
                    [this](const QString &message) { Q_EMIT failed(m_utterance, message); });
        }
        Q_EMIT made(usable, usable ? m_voice->locales() : QList<QLocale>());
    }

    // Settings and stops are dropped silently when there is no usable voice; only say() reports
    // that, since its caller waits for an outcome.
    void run(const std::function<void(SpeechVoice &)> &call)
    {
        if (m_voice && m_voice->usable())
            call(*m_voice);
    }

    void say(quint64 utterance, const QString &text)
    {
        // Set before the voice speaks, so that signals emitted from inside say() already carry the
        // new number.
        m_utterance = utterance;
        if (m_voice && m_voice->usable())
            m_voice->say(text);
        else
            Q_EMIT failed(utterance, QStringLiteral("语音朗读不可用"));
    }

    // The voice goes on the thread it was made on.
    void finish()
    {
        m_voice.reset();
        thread()->quit();
    }

Q_SIGNALS:
    void made(bool usable, const QList<QLocale> &locales);
    void speaking(quint64 utterance);
    void ready(quint64 utterance);
    void failed(quint64 utterance, const QString &message);

private:
    VoiceFactory m_makeVoice;
    std::unique_ptr<SpeechVoice> m_voice;
    quint64 m_utterance = 0;
};

std::optional<QLocale> chooseSpeechLocale(const QList<QLocale> &offered, const QString &bcp47)
{
    const QLocale wanted(bcp47);
    // QLocale fills in a default territory for a bare "en", so the tag itself is checked. "en"
    // takes the first English voice offered, while "en-GB" looks for a British one first and falls
    // back to the first English one.
    const bool territoryGiven = bcp47.contains(QLatin1Char('-')) || bcp47.contains(QLatin1Char('_'));
    for (const QLocale &locale : offered) {
        if (locale.language() == wanted.language() &&
            (!territoryGiven || locale.territory() == wanted.territory()))
            return locale;
    }
    for (const QLocale &locale : offered) {
        if (locale.language() == wanted.language())
            return locale;
    }
    return std::nullopt;
}

ThreadedSpeechEngine::ThreadedSpeechEngine(VoiceFactory makeVoice, QObject *parent)
    : SpeechEngine(parent), m_host(new Host(std::move(makeVoice)))
{
    m_thread.setObjectName(QStringLiteral("speech"));
    // Only an object without a parent can change threads, so Host has none and the destructor
    // deletes it by hand.
    m_host->moveToThread(&m_thread);
    connect(m_host, &Host::made, this, &ThreadedSpeechEngine::onVoiceMade);
    connect(m_host, &Host::speaking, this, &ThreadedSpeechEngine::onSpeaking);
    connect(m_host, &Host::ready, this, &ThreadedSpeechEngine::onReady);
    connect(m_host, &Host::failed, this, &ThreadedSpeechEngine::onFailed);
    m_thread.start();
    Host *host = m_host;
    QMetaObject::invokeMethod(
        host, [host] { host->make(); }, Qt::QueuedConnection);
}

ThreadedSpeechEngine::~ThreadedSpeechEngine()
{
    Host *host = m_host;
    QMetaObject::invokeMethod(
        host, [host] { host->finish(); }, Qt::QueuedConnection);
    // Blocks until the calls already queued have run, including a voice still being made. Once the
    // thread has ended, deleting the host from here cannot race with it.
    m_thread.wait();
    delete m_host;
}

void ThreadedSpeechEngine::post(std::function<void(SpeechVoice &)> call)
{
    Host *host = m_host;
    QMetaObject::invokeMethod(
        host, [host, call = std::move(call)] { host->run(call); }, Qt::QueuedConnection);
}

void ThreadedSpeechEngine::onVoiceMade(bool usable, const QList<QLocale> &locales)
{
    m_usable = usable;
    m_locales = locales;
    if (!usable)
        qWarning("speech: no usable voice");
}

bool ThreadedSpeechEngine::isAvailable() const
{
    return m_usable.value_or(true);
}

bool ThreadedSpeechEngine::setLanguage(const QString &bcp47)
{
    // An empty optional does not equal false, so this refuses only once the voice is known to be
    // unusable.
    if (m_usable == false)
        return false;
    // Until the voice is made its languages are unknown: the choice is made there.
    if (m_usable && !chooseSpeechLocale(m_locales, bcp47))
        return false;
    // Chosen again from the voice's own list. If nothing matches there, the voice keeps its locale
    // although true was returned.
    post([bcp47](SpeechVoice &voice) {
        if (const std::optional<QLocale> locale = chooseSpeechLocale(voice.locales(), bcp47))
            voice.setLocale(*locale);
    });
    return true;
}

void ThreadedSpeechEngine::setRate(double rate)
{
    // Clamped before posting: 1.7 becomes 1.0.
    post([rate = qBound(-1.0, rate, 1.0)](SpeechVoice &voice) { voice.setRate(rate); });
}

void ThreadedSpeechEngine::setPitch(double pitch)
{
    post([pitch = qBound(-1.0, pitch, 1.0)](SpeechVoice &voice) { voice.setPitch(pitch); });
}

void ThreadedSpeechEngine::setVolume(double volume)
{
    post([volume = qBound(0.0, volume, 1.0)](SpeechVoice &voice) { voice.setVolume(volume); });
}

void ThreadedSpeechEngine::speak(const QString &text)
{
    if (m_usable == false) {
        Q_EMIT errorOccurred(QStringLiteral("语音朗读不可用"));
        return;
    }
    // Speaking anew cancels the current utterance first, even when the new text is blank and
    // finishes at once.
    if (m_utterance)
        stop();
    if (text.trimmed().isEmpty()) {
        Q_EMIT finished();
        return;
    }
    const quint64 utterance = ++m_lastUtterance;
    m_utterance = utterance;
    // If 2 replaces 1, the ready caused by stopping 1 may arrive tagged 2. Until 2 is reported as
    // speaking, onReady ignores it.
    m_started = false;
    Host *host = m_host;
    QMetaObject::invokeMethod(
        host, [host, utterance, text] { host->say(utterance, text); }, Qt::QueuedConnection);
}

void ThreadedSpeechEngine::stop()
{
    if (!m_utterance)
        return;
    // Cleared before anything else, so late reports about this utterance no longer match and
    // cancelled() is its only outcome.
    m_utterance = 0;
    post([](SpeechVoice &voice) { voice.stop(); });
    Q_EMIT cancelled();
}

void ThreadedSpeechEngine::onSpeaking(quint64 utterance)
{
    // The host's number starts at 0, which also means idle here, so equality alone would accept
    // reports made before the first utterance.
    if (utterance == m_utterance && m_utterance)
        m_started = true;
}

void ThreadedSpeechEngine::onReady(quint64 utterance)
{
    // Ready before speaking is the voice settling from an earlier stop.
    if (utterance != m_utterance || !m_utterance || !m_started)
        return;
    m_utterance = 0;
    Q_EMIT finished();
}

void ThreadedSpeechEngine::onFailed(quint64 utterance, const QString &message)
{
    // Unlike onReady, this does not need m_started: an utterance can fail before any sound.
    if (utterance != m_utterance || !m_utterance)
        return;
    m_utterance = 0;
    Q_EMIT errorOccurred(message);
}

#include "threaded_speech.moc"
