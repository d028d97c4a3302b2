#include "pages/reader/reader_logic.h"

#include "services/api_test_support.h"
#include "services/listening_reports.h"
#include "platform/platform.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/real_audio.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The picture-book reader's controller on the real audio player, on a private sound server with
// a null sink (run through tests/support/with_pulse.sh): the sentence loop and quick taps on
// subtitle rows keep the narration moving, and a track that fails is not counted as listened.
// The narration is a short mp3 made at test time in the form narration comes in (22.05 kHz mono).
class TestReaderPlayerDesktop : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    QTemporaryDir m_dir;
    QByteArray m_mp3;
    QString m_skip;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<ReaderController> m_reader;
    realaudio::FactoryMaker m_createFactory = nullptr;

    QString media(const QString &name) const { return m_fx.server->baseUrl() + "/media/" + name; }

    static QJsonObject cue(qint64 id, qint64 start, qint64 end)
    {
        return QJsonObject{{"id", id}, {"start_ms", start}, {"end_ms", end}, {"source_text", "s"}};
    }

    // A book of one track whose audio is `url`, already in the track cache unless it fails.
    ReaderController &open(const QString &url, const QJsonArray &cues, bool cached = true)
    {
        QJsonObject track{
            {"id", 5}, {"title", "Numbers"}, {"duration_ms", 9000}, {"media", QJsonObject{{"url", url}}}};
        track.insert("subtitles", QJsonArray{QJsonObject{{"is_default", true}, {"cues", cues}}});
        const QJsonObject item{{"id", 301}, {"title", "Numbers"}, {"media_tracks", QJsonArray{track}}};
        m_fx.server->on("GET", "/api/v1/content/items/301", Reply::data(apitest::compact(item)));
        if (cached) {
            // The cached file plays: a seek never waits on the network.
            QFile file(trackAudioCache().cacheFile(url));
            [&] { QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_mp3) == m_mp3.size()); }();
        }
        ReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        m_reader = std::make_unique<ReaderController>(
            301, std::nullopt, [] {}, [](bool) {}, options);
        m_reader->start();
        return *m_reader;
    }

    // The loop turns back at the cue's end and plays it again; `loops` times.
    static bool loopsAtLeast(const QList<qint64> &shown, qint64 start, int loops)
    {
        int back = 0;
        for (qsizetype i = 1; i < shown.size(); ++i)
            if (shown[i] == start && shown[i - 1] > start + 300)
                ++back;
        return back >= loops;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_skip = realaudio::unavailable();
        if (!m_skip.isEmpty())
            return;
        QString error;
        m_createFactory = realaudio::loadPlayerFactory(&error);
        QVERIFY2(m_createFactory, qPrintable(error));
        m_mp3 = realaudio::narrationMp3(m_dir.path(),
                                        QStringLiteral("one two three four five six seven eight nine ten "
                                                       "eleven twelve thirteen fourteen fifteen sixteen "
                                                       "seventeen eighteen"),
                                        140);
        QVERIFY(!m_mp3.isEmpty());
    }

    void init()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        m_fx.setUp();
        Platform::instance().registerAudio(std::unique_ptr<AudioPlayerFactory>(m_createFactory()));
        m_cacheDir = std::make_unique<QTemporaryDir>();
        trackAudioCache().setDirectory(m_cacheDir->path());
        m_fx.signIn();
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
    }

    void cleanup()
    {
        m_reader.reset();
        if (!m_skip.isEmpty())
            return;
        QTRY_VERIFY(listeningReports().settled().isFinished());
        m_fx.tearDown();
        m_cacheDir.reset();
    }

    // Looping one cue for a while: the narration turns back each time and is still moving
    // within the cue after many loops.
    void sentenceLoopKeepsPlaying_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::newRow("1.0x") << 3;
        QTest::newRow("1.5x") << 1;
    }
    void sentenceLoopKeepsPlaying()
    {
        QFETCH(int, rateIndex);
        const qint64 start = 1200;
        const qint64 end = 2200;
        ReaderController &reader = open(media("numbers.mp3"), {cue(1, 0, start), cue(2, start, end)});
        QTRY_VERIFY_WITH_TIMEOUT(reader.playing() && reader.positionMs() > 100, 10000);
        reader.selectRate(rateIndex);
        QList<qint64> shown;
        connect(&reader, &ReaderController::positionChanged, this, [&](qint64 ms) { shown.append(ms); });
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().at(1)));
        QVERIFY(reader.sentenceLoopCueId());

        const auto trace = [&] {
            QStringList text;
            for (qint64 ms : std::as_const(shown))
                text << QString::number(ms);
            return QStringLiteral("shown %1; the player at %2 ms, state %3; restarting %4, seeking %5")
                .arg(text.join(' '))
                .arg(reader.player().position())
                .arg(int(reader.player().state()))
                .arg(reader.sentenceLoopRestarting())
                .arg(reader.seeking());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(loopsAtLeast(shown, start, 8), qPrintable(trace()), 25000);
        // After some ten seconds of looping: still moving within the cue, not held at its start.
        const qint64 seen = reader.player().position();
        QTRY_VERIFY_WITH_TIMEOUT(reader.player().position() != seen && reader.positionMs() > start + 100 &&
                                     reader.positionMs() < end + 400,
                                 5000);
        QCOMPARE(reader.player().state(), AudioPlayer::State::Playing);
        QVERIFY(!reader.audioFailed());
        const qsizetype loops = shown.size();
        QTRY_VERIFY_WITH_TIMEOUT(loopsAtLeast(shown.mid(loops - 1), start, 1), 10000);

        // Switched off, the narration plays on past the cue.
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().at(1)));
        QTRY_VERIFY2_WITH_TIMEOUT(reader.positionMs() > end + 500, qPrintable(trace()), 10000);
    }

    // Twelve quick taps on subtitle rows: the narration goes on from the last one tapped.
    void quickTapsKeepPlaying()
    {
        QJsonArray cues;
        for (int i = 0; i < 12; ++i)
            cues.append(cue(10 + i, 300 * i, 300 * i + 300));
        ReaderController &reader = open(media("numbers.mp3"), cues);
        QTRY_VERIFY_WITH_TIMEOUT(reader.playing() && reader.positionMs() > 100, 10000);
        for (const ReaderCue &row : reader.cues())
            reader.selectCue(row);
        const qint64 last = reader.cues().last().startMs;
        QCOMPARE(reader.positionMs(), last);
        QTRY_VERIFY_WITH_TIMEOUT(!reader.seeking(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(reader.positionMs() > last + 400 && reader.positionMs() < last + 4000,
                                 10000);
        QCOMPARE(reader.player().state(), AudioPlayer::State::Playing);

        // Again, while paused: it stays paused where the last tap put it.
        reader.togglePlay();
        QTRY_VERIFY(!reader.playing());
        for (const ReaderCue &row : reader.cues())
            reader.selectCue(row);
        QTRY_VERIFY_WITH_TIMEOUT(!reader.seeking(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(reader.player().position() - last) < 300, 5000);
        QVERIFY(!reader.playing());
        reader.togglePlay();
        QTRY_VERIFY_WITH_TIMEOUT(reader.playing() && reader.positionMs() > last + 400, 10000);
    }

    // A track address that answers 404: the failure is shown, nothing counts as listened, and
    // the play control tries the track again.
    void failedTrackIsNotListened()
    {
        const QString url = media("missing.mp3");
        ReaderController &reader = open(url, {cue(1, 0, 1000)}, false);
        QTRY_VERIFY_WITH_TIMEOUT(reader.audioFailed(), 15000);
        QVERIFY(!reader.playing());
        *m_fx.fakes.clock->monotonic += 30000;
        testenv::waitTask(reader.flushListen());
        QCOMPARE(m_fx.server->requestsTo("POST", "/api/v1/study/listen").size(), 0);

        const qsizetype fetched = m_fx.server->requestsTo("GET", "/media/missing.mp3").size();
        reader.togglePlay();
        QTRY_VERIFY(m_fx.server->requestsTo("GET", "/media/missing.mp3").size() > fetched);
        QTRY_VERIFY_WITH_TIMEOUT(reader.audioFailed() && !reader.audioLoading(), 15000);
        QVERIFY(!reader.playing());
    }
};

QTEST_GUILESS_MAIN(TestReaderPlayerDesktop)
#include "test_reader_player_desktop.moc"
