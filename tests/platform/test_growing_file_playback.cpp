// Narration played from the cache's download while it comes, on the real player and a null sink:
// one transfer plays and keeps the file, a link slower than the sound waits (buffering) and goes
// on from where it stood, and a link that stops ends in a failure, never in silence that says it
// plays.
#include "platform/gst_audio_player.h"
#include "services/track_audio_cache_io.h"
#include "platform/platform.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/real_audio.h"
#include "support/task_wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

class TestGrowingFilePlayback : public QObject
{
    Q_OBJECT

    QString m_skip;
    QTemporaryDir m_dir;
    QByteArray m_mp3;
    // The narration's own length and byte rate.
    qint64 m_lengthMs = 0;

    struct Run
    {
        QList<qint64> positions;
        QStringList events;
        int bufferings = 0;
    };

    // Records what the player tells, in order.
    static void watch(GstAudioPlayer &player, Run &run)
    {
        QObject::connect(&player, &AudioPlayer::positionChanged, &player,
                         [&run](qint64 at) { run.positions << at; });
        QObject::connect(&player, &AudioPlayer::stateChanged, &player, [&run](AudioPlayer::State state) {
            run.events << QStringLiteral("state %1").arg(int(state));
        });
        QObject::connect(&player, &AudioPlayer::errorOccurred, &player,
                         [&run](const QString &) { run.events << QStringLiteral("error"); });
        QObject::connect(&player, &AudioPlayer::completed, &player,
                         [&run] { run.events << QStringLiteral("completed"); });
        QObject::connect(&player, &AudioPlayer::bufferingChanged, &player, [&run](bool buffering) {
            run.events << (buffering ? QStringLiteral("buffering") : QStringLiteral("buffered"));
            if (buffering)
                ++run.bufferings;
        });
    }

    // The body sent in `chunks` pieces, `delayMs` apart: a link of a given speed.
    Reply paced(int chunks, int delayMs) const
    {
        Reply reply;
        reply.body = m_mp3;
        reply.contentType = QStringLiteral("audio/mpeg");
        reply.slowBodyChunks = chunks;
        reply.slowBodyChunkDelayMs = delayMs;
        return reply;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_skip = realaudio::unavailable();
        if (!m_skip.isEmpty())
            return;
        m_mp3 = realaudio::narrationMp3(m_dir.path(),
                                        QStringLiteral("one two three four five six seven eight nine ten "
                                                       "eleven twelve thirteen fourteen fifteen"),
                                        150);
        QVERIFY(!m_mp3.isEmpty());
        // 32 kb/s: 4,000 bytes a second.
        m_lengthMs = qint64(m_mp3.size()) * 1000 / 4000;
    }

    void init()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // A plain network access; the fakes stand in for the rest.
        installFakePlatform();
    }

    void cleanup()
    {
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
    }

    // A link faster and slower than the sound: it starts before the file is whole, plays to its
    // end with the position never going back (nothing heard twice), and the file is fetched once
    // and kept.
    void playsWhileItComes_data()
    {
        QTest::addColumn<double>("speed"); // the link's speed as a multiple of the sound's
        QTest::newRow("1.5x") << 1.5;
        QTest::newRow("0.6x") << 0.6;
    }
    void playsWhileItComes()
    {
        QFETCH(double, speed);
        LoopbackServer server;
        const int chunk = 1000;
        const int chunks = int((m_mp3.size() + chunk - 1) / chunk);
        server.on(QStringLiteral("GET"), QStringLiteral("/narration.mp3"), paced(chunks, int(250 / speed)));
        const QString address = server.baseUrl() + QStringLiteral("/narration.mp3");
        TrackAudioCache cache;
        QTemporaryDir folder;
        cache.setDirectory(folder.filePath(QStringLiteral("tracks")));
        QSignalSpy cached(&cache, &TrackAudioCache::cached);

        const QUrl source = testenv::waitTask(cache.trackAudioSource(address, m_lengthMs), 10000);
        QVERIFY2(GrowingFile::isStreamAddress(source), qPrintable(source.toString()));
        GstAudioPlayer player;
        Run run;
        watch(player, run);
        player.setSource(source);
        player.play();

        QTRY_VERIFY_WITH_TIMEOUT(player.state() == AudioPlayer::State::Playing, 10000);
        // Heard long before the whole file could have come.
        QVERIFY(cache.isDownloading(address));
        QTRY_VERIFY_WITH_TIMEOUT(run.events.contains(QStringLiteral("completed")),
                                 int(m_lengthMs / std::min(speed, 1.0)) + 15000);
        QVERIFY2(!run.events.contains(QStringLiteral("error")), qPrintable(run.events.join(u',')));
        for (qsizetype i = 1; i < run.positions.size(); ++i)
            QVERIFY2(run.positions[i] >= run.positions[i - 1],
                     qPrintable(QStringLiteral("went back from %1 to %2")
                                    .arg(run.positions[i - 1])
                                    .arg(run.positions[i])));
        QVERIFY2(run.positions.last() >= m_lengthMs - 1500,
                 qPrintable(QStringLiteral("ended at %1 of %2").arg(run.positions.last()).arg(m_lengthMs)));
        if (speed < 1.0)
            QVERIFY2(run.bufferings > 0, qPrintable(run.events.join(u',')));
        QVERIFY(!player.isBuffering());
        QTRY_COMPARE_WITH_TIMEOUT(cached.size(), 1, 10000);
        QCOMPARE(server.requestsTo(QStringLiteral("GET"), QStringLiteral("/narration.mp3")).size(), 1);

        // Played again, it comes from the file kept, and a new pipeline reads it from the start.
        const QUrl kept = testenv::waitTask(cache.trackAudioSource(address, m_lengthMs), 10000);
        QVERIFY(kept.isLocalFile());
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == AudioPlayer::State::Playing, 10000);
        QCOMPARE(server.requestsTo(QStringLiteral("GET"), QStringLiteral("/narration.mp3")).size(), 1);
    }

    // A place beyond what has come waits for that part, then plays from it.
    void placeAheadOfTheDownload()
    {
        LoopbackServer server;
        const int chunks = int(m_mp3.size() / 1000) + 1;
        server.on(QStringLiteral("GET"), QStringLiteral("/narration.mp3"), paced(chunks, 150));
        const QString address = server.baseUrl() + QStringLiteral("/narration.mp3");
        TrackAudioCache cache;
        QTemporaryDir folder;
        cache.setDirectory(folder.filePath(QStringLiteral("tracks")));
        const QUrl source = testenv::waitTask(cache.trackAudioSource(address, m_lengthMs), 10000);
        GstAudioPlayer player;
        Run run;
        watch(player, run);
        player.setSource(source);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == AudioPlayer::State::Playing, 10000);
        const qint64 target = m_lengthMs * 2 / 3;
        player.seek(target);
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == AudioPlayer::State::Playing &&
                                     player.position() > target + 300 &&
                                     player.pipelinePosition() > target + 300,
                                 20000);
        QVERIFY(!run.events.contains(QStringLiteral("error")));
        QVERIFY(!run.events.contains(QStringLiteral("completed")));
        // Waited for on the one transfer, not fetched again from there.
        QCOMPARE(server.requestsTo(QStringLiteral("GET"), QStringLiteral("/narration.mp3")).size(), 1);
    }

    // Bytes that stop: the player waits (buffering, never a rebuild that fetches again); bytes
    // that never come back end in the failure, told before the stop, and never a "playing" in
    // silence.
    void linkThatStops()
    {
        LoopbackServer server;
        // A third of the file at once, then nothing for longer than the cache waits.
        server.on(QStringLiteral("GET"), QStringLiteral("/narration.mp3"), paced(3, 4000));
        const QString address = server.baseUrl() + QStringLiteral("/narration.mp3");
        TrackAudioCache cache;
        QTemporaryDir folder;
        cache.setDirectory(folder.filePath(QStringLiteral("tracks")));
        cache.setTimeouts(5s, 1500ms);
        const QUrl source = testenv::waitTask(cache.trackAudioSource(address, m_lengthMs), 10000);
        GstAudioPlayer player;
        Run run;
        watch(player, run);
        player.setSource(source);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(run.events.contains(QStringLiteral("error")), 20000);
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        // It played what had come, then the error was told before the stop.
        const qsizetype played = run.events.indexOf(QStringLiteral("state 1"));
        const qsizetype error = run.events.indexOf(QStringLiteral("error"));
        const qsizetype stopped = run.events.lastIndexOf(QStringLiteral("state 0"));
        QVERIFY2(played >= 0 && played < error && error < stopped, qPrintable(run.events.join(u',')));
        QVERIFY(!player.isBuffering());
        QTest::qWait(300);
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QCOMPARE(server.requestsTo(QStringLiteral("GET"), QStringLiteral("/narration.mp3")).size(), 1);
    }
};

QTEST_MAIN(TestGrowingFilePlayback)
#include "test_growing_file_playback.moc"
