#include "pages/reader/ebook_reader_logic.h"
#include "pages/reader/ebook_reader_view.h"
#include "platform/platform.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "services/json.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/real_audio.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kListenPath = QStringLiteral("/api/v1/study/listen");
// Of the narration's file, too little to find a single frame of sound in.
constexpr qsizetype kTruncatedBytes = 200;

// One sentence a second over the narration's length.
QJsonObject chapterJson(const QString &audio, int cues)
{
    QJsonArray list;
    for (int i = 0; i < cues; ++i) {
        const qint64 start = 1000LL * i;
        list.append(QJsonObject{{"index", i},
                                {"paragraph", 1 + i / 2},
                                {"start_ms", start},
                                {"end_ms", start + 900},
                                {"source_text", "One two three."},
                                {"words", QJsonArray{QJsonObject{{"text", "One"}, {"start_ms", start}}}}});
    }
    return QJsonObject{
        {"id", 402},
        {"parent_item_id", 401},
        {"reader_mode", "ebook"},
        {"title", "Counting"},
        {"media_tracks", QJsonArray{QJsonObject{{"id", 4021},
                                                {"duration_ms", 1000 * cues},
                                                {"media", QJsonObject{{"url", audio}}},
                                                {"subtitles", QJsonArray{QJsonObject{{"cues", list}}}}}}}};
}

} // namespace

// The ebook's narration on the real audio player, loaded from its library the way the app loads
// it, on a private sound server with a null sink (tests/support/with_pulse.sh). The narration is
// in the small form narration comes in: 22.05 kHz mono mp3.
class TestEbookRealPlayer : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    QByteArray m_mp3;
    QString m_skip;
    realaudio::FactoryMaker m_createFactory = nullptr;
    std::unique_ptr<EbookReaderController> m_reader;
    std::unique_ptr<EbookReaderView> m_view;

    // A press at the control's centre on the window, found by the window's own hit-testing.
    void press(QWidget *control)
    {
        QTest::mouseClick(m_view->windowHandle(), Qt::LeftButton, {},
                          control->mapTo(m_view.get(), control->rect().center()));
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
                                                       "eleven twelve thirteen fourteen fifteen sixteen"),
                                        120);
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
        m_fx.server->on("POST", kListenPath, Reply::data("null"));
        // Served as a file server serves it: a range of it when a range is asked for, so the
        // player can seek while it streams.
        const QByteArray mp3 = m_mp3;
        m_fx.server->on("GET", "/media/402.mp3", [mp3](const RecordedRequest &request) {
            return Reply::ranged(mp3, QStringLiteral("audio/mpeg"), request);
        });
    }

    void cleanup()
    {
        m_view.reset();
        m_reader.reset();
        if (!m_skip.isEmpty())
            return;
        QTRY_VERIFY(listeningReports().settled().isFinished());
        QTRY_COMPARE_WITH_TIMEOUT(runningDetachedTasks(), 0, 10000);
        m_fx.tearDown();
        m_cacheDir.reset();
    }

    // A sentence tapped before the narration ever played: it plays from that sentence, its
    // position moves on from there, and the time reported is no more than what played.
    void tapBeforeAnyPlayPlaysFromTheSentence_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("from the server") << false;
        QTest::newRow("from the cache") << true;
    }

    void tapBeforeAnyPlayPlaysFromTheSentence()
    {
        QFETCH(bool, cached);
        EbookReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        if (cached)
            testenv::waitTask(
                trackAudioCache().cacheTrackAudioInBackground(m_fx.server->baseUrl() + "/media/402.mp3"));
        m_reader = std::make_unique<EbookReaderController>(
            chapterJson(m_fx.server->baseUrl() + "/media/402.mp3", 8), [] {}, options);
        EbookReaderController &reader = *m_reader;
        reader.start();
        QTRY_VERIFY_WITH_TIMEOUT(!reader.loading() && !reader.player().source().isEmpty(), 10000);

        // A seek that did not land plays on from the top, through the sentences before it.
        QList<int> before;
        connect(&reader.cursor(), &EbookCursorNotifier::changed, this, [&](EbookCursor, EbookCursor now) {
            if (now.cue >= 0 && now.cue < 3)
                before.append(now.cue);
        });
        runDetached(reader.seekToCue(3), "tap");
        QCOMPARE(reader.cursorValue().cue, 3);
        // Past the sentence's start and moving on through the next ones.
        QTRY_VERIFY_WITH_TIMEOUT(reader.playing() && reader.positionMs() > 3300, 10000);
        QVERIFY2(before.isEmpty(),
                 qPrintable(QStringLiteral("went back to sentence %1").arg(before.value(0))));
        const qint64 reached = reader.positionMs();
        QTRY_VERIFY_WITH_TIMEOUT(reader.positionMs() > reached + 300, 10000);
        QVERIFY(reader.cursorValue().cue >= 3);

        reader.togglePlay();
        QTRY_VERIFY_WITH_TIMEOUT(!reader.playing(), 10000);
        const qint64 stopped = reader.positionMs();
        testenv::waitTask(reader.flushListen());
        const QList<RecordedRequest> sent = m_fx.server->requestsTo("POST", kListenPath);
        QCOMPARE(sent.size(), 1);
        const qint64 delta =
            json::integer(apitest::parsedBody(sent.first()).toObject(), QLatin1String("delta_ms"));
        // From the sentence to where it paused, with a little of the start the player ran silent.
        QVERIFY2(
            delta > 0 && delta <= stopped - 3000 + 500,
            qPrintable(QStringLiteral("%1 ms reported for %2 ms played").arg(delta).arg(stopped - 3000)));
    }

    // A narration that fails on the real player, from the user's seat: pressing play shows the
    // failure in place of the text and the player bar, nothing counts as listened, and the open
    // chapter's row in the contents opens it again, which plays once its audio is there.
    void failedNarrationShowsAndOpensAgain_data()
    {
        QTest::addColumn<QByteArray>("served"); // empty: the address answers 404
        QTest::newRow("not found") << QByteArray();
        QTest::newRow("truncated file") << m_mp3.left(kTruncatedBytes);
    }
    void failedNarrationShowsAndOpensAgain()
    {
        QFETCH(QByteArray, served);
        const QString path = QStringLiteral("/media/broken.mp3");
        const QString url = m_fx.server->baseUrl() + path;
        if (!served.isEmpty())
            m_fx.server->on("GET", path, [served](const RecordedRequest &request) {
                return Reply::ranged(served, QStringLiteral("audio/mpeg"), request);
            });
        QJsonObject chapter = chapterJson(url, 8);
        chapter.insert("chapters", QJsonArray{QJsonObject{{"id", 402}, {"title", "Counting"}}});
        m_fx.server->on("GET", "/api/v1/content/items/402", Reply::data(apitest::compact(chapter)));
        EbookReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        m_view = std::make_unique<EbookReaderView>(
            chapter, [] {}, nullptr, options);
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        EbookReaderController &reader = m_view->controller();
        QTRY_VERIFY_WITH_TIMEOUT(!reader.loading() && !reader.player().source().isEmpty(), 10000);
        auto *play = m_view->findChild<QWidget *>("ebook-play");
        auto *error = m_view->findChild<QLabel *>("ebook-error");
        QTRY_VERIFY(play->isVisible() && m_view->childAt(play->mapTo(m_view.get(), play->rect().center())));

        press(play);
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 15000);
        QCOMPARE(error->text(), QStringLiteral("本章音频无法播放，请检查网络后在目录中重新打开本章"));
        QVERIFY(!m_view->playerBar()->isVisible());
        QVERIFY(!reader.playing());
        m_fx.fakes.clock->advance(30000);
        testenv::waitTask(reader.flushListen());
        QCOMPARE(m_fx.server->requestsTo("POST", kListenPath).size(), 0);

        // The audio is there again (and nothing broken is kept in the cache).
        QTRY_COMPARE_WITH_TIMEOUT(runningDetachedTasks(), 0, 10000);
        QFile::remove(trackAudioCache().cacheFile(url));
        const QByteArray mp3 = m_mp3;
        m_fx.server->on("GET", path, [mp3](const RecordedRequest &request) {
            return Reply::ranged(mp3, QStringLiteral("audio/mpeg"), request);
        });
        press(m_view->findChild<QPushButton *>("ebook-toc-button"));
        QWidget *row = nullptr;
        QTRY_VERIFY((row = m_view->findChild<QWidget *>("ebook-toc-row")) && row->isVisible());
        press(row);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->playerBar()->isVisible() && !reader.player().source().isEmpty(),
                                 10000);
        QVERIFY(!error->isVisible());
        QTRY_VERIFY(m_view->childAt(play->mapTo(m_view.get(), play->rect().center())));
        press(play);
        QTRY_VERIFY_WITH_TIMEOUT(reader.playing() && reader.positionMs() > 500, 10000);
        QVERIFY(!error->isVisible());
    }
};

QTEST_MAIN(TestEbookRealPlayer)
#include "test_ebook_real_player.moc"
