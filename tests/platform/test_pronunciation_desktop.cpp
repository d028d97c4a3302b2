/*
 * Drives a word pronouncer through real speech and audio adapters and checks the order of the
 * phases it reports. The adapters and a loopback server are set up once; each test then gets a new
 * pronouncer whose phase changes are appended to a shared list. One test gives an address without
 * a recording, so the word is spoken; the other fills the cache first, so the recording plays
 * without a request. Both are over when the third phase, Idle, has arrived.
 */
#include "platform/gst_audio_player.h"
#include "platform/qt_speech.h"
#include "services/media_url.h"
#include "services/pronunciation.h"
#include "services/pronunciation_cache_io.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"

#include <QDataStream>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>

#include <cmath>

namespace {

// Half a second of a 440 Hz tone as 16-bit mono PCM in a WAV container.
QByteArray toneWav()
{
    const int rate = 22050;
    const int samples = rate / 2;
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream header(&wav, QIODevice::WriteOnly);
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 36 bytes of header remain, and 11025 samples of
    // 2 bytes make 22050, so 22086 is written.
    header << quint32(36 + pcm.size());
    header.writeRawData("WAVEfmt ", 8);
    // In order: a format block of 16 bytes, PCM, one channel, the sample rate, 44100 bytes a
    // second, 2 bytes a frame, 16 bits a sample.
    header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
           << quint16(16);
    header.writeRawData("data", 4);
    header << quint32(pcm.size());
    return wav + pcm;
}

using Phases = QList<PronunciationPhase>;

} // namespace

// The pronouncer on the real adapters: speech-dispatcher speaks, the GStreamer player plays a cached
// recording to its end. Runs inside the desktop session of tests/support/desktop_session.sh.
class TestPronunciationDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // A skip here keeps the test functions from running; cleanupTestCase() still runs and then
        // finds m_pronouncer null.
        if (!qEnvironmentVariableIsSet("QINGCHUAN_DESKTOP_SESSION"))
            QSKIP("needs the desktop session of tests/support/desktop_session.sh");
        installFakePlatform();
        Platform::instance().registerAudio(std::make_unique<GstAudioPlayerFactory>());
        Platform::instance().registerSpeech(std::make_unique<QtSpeechEngine>());
        m_server = std::make_unique<LoopbackServer>();
    }

    void init()
    {
        ServiceRegistry::instance().clear();
        m_server->clearRequests();
        m_pronouncer = std::make_unique<WordPronouncer>();
        m_pronouncer->setCacheDirectory(m_cache.path());
        m_phases.clear();
        // The phase is read while the signal is being handled, so the list keeps short-lived
        // phases that a later look at the state would miss.
        connect(m_pronouncer.get(), &WordPronouncer::changed, this,
                [this] { m_phases.append(m_pronouncer->state().phase()); });
    }

    void cleanup() { m_pronouncer.reset(); }

    // The speech engine's plug-in must go while the application object still exists.
    void cleanupTestCase()
    {
        m_pronouncer.reset();
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
    }

    void speaksAWordThroughSpeechDispatcher()
    {
        if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")) ||
            !platform().speech().isAvailable())
            QSKIP("no speech engine on this machine");
        QSignalSpy finished(&platform().speech(), &SpeechEngine::finished);
        // No recording there: the word is spoken.
        auto task = m_pronouncer->speak("hello", "en-US", m_server->baseUrl() + "/media/missing.mp3", 1.0);
        // Waiting for the count first lets speech take its time; the order is compared once the
        // third phase is in.
        QTRY_COMPARE_WITH_TIMEOUT(m_phases.size(), 3, 30000);
        QCOMPARE(m_phases, (Phases{PronunciationPhase::Loading, PronunciationPhase::Playing,
                                   PronunciationPhase::Idle}));
        QCOMPARE(finished.size(), 1);
        QVERIFY(task.isReady());
    }

    void playsACachedRecordingToItsEnd()
    {
        if (QStandardPaths::findExecutable("lame").isEmpty())
            QSKIP("lame is needed to make the test recording");
        QTemporaryDir work;
        QFile wav(work.filePath("tone.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(toneWav());
        // Closing flushes the buffered samples to disk before lame, a separate process, reads the
        // file.
        wav.close();
        QProcess lame;
        lame.start("lame", {"--quiet", wav.fileName(), work.filePath("tone.mp3")});
        QVERIFY(lame.waitForFinished(20000));
        QFile mp3(work.filePath("tone.mp3"));
        QVERIFY(mp3.open(QIODevice::ReadOnly));

        // Cached under the recording's address; the server knows nothing of it.
        const QString address = m_server->baseUrl() + "/media/tone.mp3";
        // The key is built from the same word and address that speak() gets below; with another of
        // either, the entry would not match.
        testenv::waitTask(writeCachedPronunciation(pronunciationCacheKey("tone", mediaUrl(address)),
                                                   mp3.readAll(), m_cache.path()));
        testenv::waitTask(m_pronouncer->speak("tone", "en-US", address, 1.0));
        // The task is done once playback has begun, not when it ends, so Idle must still be
        // missing here.
        QCOMPARE(m_phases, (Phases{PronunciationPhase::Loading, PronunciationPhase::Playing}));
        QTRY_COMPARE_WITH_TIMEOUT(m_phases.size(), 3, 15000);
        QCOMPARE(m_phases.last(), PronunciationPhase::Idle);
        // init() cleared the count, so zero means that this recording came from the cache alone.
        QCOMPARE(m_server->requestCount(), 0);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
    QTemporaryDir m_cache;
    std::unique_ptr<WordPronouncer> m_pronouncer;
    QList<PronunciationPhase> m_phases;
};

QTEST_MAIN(TestPronunciationDesktop)
#include "test_pronunciation_desktop.moc"
