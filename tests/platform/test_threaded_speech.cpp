#include "platform/threaded_speech.h"
#include "support/environment.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// What a voice was asked to do, readable from the test's thread.
struct VoiceLog
{
    QMutex mutex;
    QStringList calls;
    std::atomic<int> made{0};
    std::atomic<SpeechVoice *> voice{nullptr};

    void add(const QString &call)
    {
        QMutexLocker lock(&mutex);
        calls.append(call);
    }
    QStringList read()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
};

class LoggedVoice : public SpeechVoice
{
public:
    LoggedVoice(VoiceLog &log, bool usable) : m_log(log), m_usable(usable) {}
    bool usable() const override { return m_usable; }
    QList<QLocale> locales() const override { return {QLocale(QLocale::English, QLocale::UnitedStates)}; }
    void setLocale(const QLocale &locale) override { m_log.add("locale " + locale.name()); }
    void setRate(double rate) override { m_log.add("rate " + QString::number(rate)); }
    void setPitch(double pitch) override { m_log.add("pitch " + QString::number(pitch)); }
    void setVolume(double volume) override { m_log.add("volume " + QString::number(volume)); }
    void say(const QString &text) override
    {
        m_log.add("say " + text);
        Q_EMIT speaking();
    }
    void stop() override
    {
        m_log.add("stop");
        Q_EMIT ready();
    }

private:
    VoiceLog &m_log;
    bool m_usable;
};

// The voice ends its utterance, on its own thread as a real one does.
void endUtterance(VoiceLog &log)
{
    SpeechVoice *voice = log.voice;
    QMetaObject::invokeMethod(
        voice, [voice] { Q_EMIT voice->ready(); }, Qt::QueuedConnection);
}

} // namespace

// The speech engine's voice is made on a thread of its own: a voice that takes seconds to start
// (a speech daemon starting) never holds up the window, and words asked for meanwhile are spoken
// once it is ready.
class TestThreadedSpeech : public QObject
{
    Q_OBJECT

    static ThreadedSpeechEngine::VoiceFactory factory(VoiceLog &log, QSemaphore *gate, bool usable = true)
    {
        return [&log, gate, usable]() -> std::unique_ptr<SpeechVoice> {
            // Held until the test lets it go, with a bound so a fault cannot hang the run.
            if (gate)
                gate->tryAcquire(1, 20000);
            ++log.made;
            auto voice = std::make_unique<LoggedVoice>(log, usable);
            log.voice = voice.get();
            return voice;
        };
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void theWindowRunsWhileTheVoiceStarts()
    {
        VoiceLog log;
        QSemaphore gate;
        ThreadedSpeechEngine engine(factory(log, &gate));
        QSignalSpy finished(&engine, &SpeechEngine::finished);

        // Every call returns while the voice is still being made.
        QVERIFY(engine.isAvailable());
        QVERIFY(engine.setLanguage("en-US"));
        engine.setRate(0.25);
        engine.speak("hello");
        bool turned = false;
        QTimer::singleShot(0, this, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(log.made.load(), 0);
        QVERIFY(log.read().isEmpty());

        // Ready: what was asked meanwhile reaches it in order.
        gate.release();
        QTRY_COMPARE(log.read(), (QStringList{"locale en_US", "rate 0.25", "say hello"}));
        QCOMPARE(finished.size(), 0);
        endUtterance(log);
        QTRY_COMPARE(finished.size(), 1);

        // Later words go straight to the same voice.
        engine.speak("world");
        QTRY_COMPARE(log.read().last(), "say world");
        endUtterance(log);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(log.made.load(), 1);
    }

    // A newer word stops the one sounding; the stopped word's end does not end the newer one.
    void aNewerWordOvertakesTheOneSounding()
    {
        VoiceLog log;
        ThreadedSpeechEngine engine(factory(log, nullptr));
        QSignalSpy finished(&engine, &SpeechEngine::finished);
        QSignalSpy cancelled(&engine, &SpeechEngine::cancelled);
        engine.speak("river");
        QTRY_COMPARE(log.read(), (QStringList{"say river"}));
        engine.speak("bank");
        QCOMPARE(cancelled.size(), 1);
        QTRY_COMPARE(log.read(), (QStringList{"say river", "stop", "say bank"}));
        QCOMPARE(finished.size(), 0);
        endUtterance(log);
        QTRY_COMPARE(finished.size(), 1);
    }

    void aVoiceThatCannotSpeakFailsTheWord()
    {
        VoiceLog log;
        ThreadedSpeechEngine engine(factory(log, nullptr, false));
        QTRY_VERIFY(!engine.isAvailable());
        QVERIFY(!engine.setLanguage("en-US"));
        QSignalSpy failed(&engine, &SpeechEngine::errorOccurred);
        engine.speak("hello");
        QCOMPARE(failed.size(), 1);
        QVERIFY(!log.read().contains("say hello"));
    }
};

QTEST_GUILESS_MAIN(TestThreadedSpeech)
#include "test_threaded_speech.moc"
