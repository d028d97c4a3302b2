/*
 * Drives a whole ReaderController against a loopback server, a fake audio player and a fake clock,
 * and checks what the player is told, what the server receives and what the reader shows. A test
 * first serves an item, then opens a reader on it, then emits player events or moves the clock,
 * and compares the recorded calls and requests. Each test gets a fresh fixture and an empty audio
 * cache from init, and cleanup takes them down in a fixed order. Work in the controller is
 * asynchronous, so results are awaited with QTRY macros or waitTask, and gates hold server answers
 * back to make the order of events certain.
 */
#include "pages/reader/reader_logic.h"

#include "platform/growing_file.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "services/json.h"
#include "services/listening_reports.h"
#include "services/playback_history.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/gate.h"
#include "support/real_audio.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

using testenv::Gate;

namespace {

// The same number ends kItemPath, so the two have to change together or the reader asks for a path
// nobody serves.
const qint64 kItem = 301;
const QString kItemPath = QStringLiteral("/api/v1/content/items/301");
const QString kListenPath = QStringLiteral("/api/v1/study/listen");

QJsonObject cueJson(qint64 id, qint64 start, qint64 end, const QJsonArray &words = {})
{
    return QJsonObject{
        {"id", id}, {"start_ms", start}, {"end_ms", end}, {"source_text", "s"}, {"words", words}};
}

// A null url leaves the media object out, while an empty but non-null one is written as an empty
// address. QString() and QString("") therefore describe two different tracks.
QJsonObject trackJson(qint64 id, const QString &url, qint64 duration = 9000, const QJsonArray &cues = {})
{
    QJsonObject track{{"id", id}, {"title", QStringLiteral("Track %1").arg(id)}, {"duration_ms", duration}};
    if (!url.isNull())
        track.insert("media", QJsonObject{{"url", url}});
    // There is one default subtitle even when cues is empty, so a track without cues still has a
    // subtitle object.
    track.insert("subtitles", QJsonArray{QJsonObject{{"is_default", true}, {"cues", cues}}});
    return track;
}

// The item is a picture book even with no pages; a test that wants another mode replaces
// reader_mode afterwards.
QJsonObject itemJson(const QJsonArray &tracks, int pages = 0)
{
    QJsonArray bookPages;
    for (int i = 0; i < pages; ++i)
        bookPages.append(
            QJsonObject{{"image", QJsonObject{{"url", QStringLiteral("https://img/%1.png").arg(i)}}}});
    return QJsonObject{{"id", kItem},
                       {"title", "The Little Red Hen"},
                       {"cover", QJsonObject{{"url", "https://img/cover.png"}}},
                       {"reader_mode", "picture_book"},
                       {"media_tracks", tracks},
                       {"book_pages", bookPages}};
}

QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

int count(const QStringList &calls, const QString &call)
{
    return int(calls.count(call));
}

} // namespace

class TestReaderLogic : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    // The reader under test. open() replaces it, and a test resets it to act out the page being
    // closed.
    std::unique_ptr<ReaderController> m_reader;
    int m_exits = 0;
    // What the mode callback was told, in order; true stands for an ebook item. An empty list
    // means that the callback was not called.
    QList<bool> m_modes;

    LoopbackServer &server() { return *m_fx.server; }
    // The address depends on the running server, so it can only be built after init has set up the
    // fixture.
    QString media(const QString &name) const { return m_fx.server->baseUrl() + "/media/" + name; }

    void serve(const QJsonObject &item)
    {
        server().on("GET", kItemPath, Reply::data(apitest::compact(item)));
    }

    // Starts the reader without waiting, so a test can still connect to its signals before the
    // event loop delivers the item. The interval is recognised by its value: a test that passes
    // exactly 30 seconds gets an hour as well.
    ReaderController &open(std::optional<qint64> trackId = std::nullopt, ReaderOptions options = {})
    {
        // A report timer that never fires unless a test asks for one.
        if (options.listenInterval == std::chrono::milliseconds(30000))
            options.listenInterval = std::chrono::hours(1);
        // The new reader is built before the assignment destroys the old one. Tests that open
        // twice reset m_reader first, so that the two do not overlap.
        m_reader = std::make_unique<ReaderController>(
            kItem, trackId, [this] { ++m_exits; }, [this](bool ebook) { m_modes.append(ebook); }, options);
        m_reader->start();
        return *m_reader;
    }

    ReaderController &openReady(std::optional<qint64> trackId = std::nullopt, ReaderOptions options = {})
    {
        ReaderController &reader = open(trackId, options);
        // QTRY_VERIFY returns without a value when it fails, which does not compile in a function
        // that returns a reference, so it sits in a lambda. After a timeout the test is marked as
        // failed but still goes on with the reader.
        [&] { QTRY_VERIFY(!reader.loading() && reader.audioSettled()); }();
        return reader;
    }

    // The newest player made by the fake audio backend. The list is empty until a reader has been
    // opened, so calling this earlier is invalid.
    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }
    QList<RecordedRequest> reports() { return server().requestsTo("POST", kListenPath); }
    // Moves only the fake clock. No real time passes and no timer fires, which lets listened time
    // be checked to the exact millisecond.
    void advance(qint64 ms) { *m_fx.fakes.clock->monotonic += ms; }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        // advance() adds to this value through a dereference, so it needs a starting value before
        // any test runs.
        m_fx.fakes.clock->monotonic = 1000;
        m_cacheDir = std::make_unique<QTemporaryDir>();
        // A new directory for each test keeps a narration cached by one test from being played
        // from disk in the next.
        trackAudioCache().setDirectory(m_cacheDir->path());
        m_fx.signIn();
        // The usual answer to a listening report. Tests that need to hold reports back replace it
        // with a gated one.
        server().on("POST", kListenPath, Reply::data("null"));
        m_exits = 0;
        m_modes.clear();
    }

    void cleanup()
    {
        // The reader goes first because destroying it can still send a last report, which needs
        // the server and client to be alive. The cache directory goes last, after the fixture.
        m_reader.reset();
        // Reports still on their way go out before the client goes.
        QTRY_VERIFY(listeningReports().settled().isFinished());
        m_fx.tearDown();
        m_cacheDir.reset();
    }

    void loadsAndPlaysTheStartTrack()
    {
        serve(itemJson({trackJson(5, media("a.mp3")), trackJson(6, media("b.mp3"))}));
        ReaderController &reader = openReady(6);
        // One call with false: the item is not an ebook.
        QCOMPARE(m_modes, QList<bool>{false});
        QCOMPARE(reader.trackIndex(), 1);
        QCOMPARE(reader.durationMs(), 9000);
        // While streaming, the source is not compared with the address directly; originOf gives
        // the network address it came from.
        QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("b.mp3")));
        // The order matters: the old playback is stopped before the new source is set, and play
        // comes last.
        QCOMPARE(player().calls, (QStringList{"stop", "source", "play"}));
        QVERIFY(reader.playing());
        QVERIFY(!reader.audioLoading() && !reader.audioFailed() && reader.audioReady());
    }

    // A narration cut short by the server is not kept: the next start streams it again and
    // fetches it once more, and once the server sends it whole it plays from the cache.
    void secondStartPlaysTheCachedFile_data()
    {
        QTest::addColumn<bool>("cutFirst");
        QTest::newRow("whole") << false;
        QTest::newRow("cut at first, whole later") << true;
    }
    void secondStartPlaysTheCachedFile()
    {
        QFETCH(bool, cutFirst);
        QTemporaryDir folder;
        const QByteArray whole = realaudio::toneMp3(folder.path(), 9000, 22050, 1, {"-m", "m", "-b", "32"});
        // The narration is real MP3 data made by an external encoder. Where that is not installed
        // the test is skipped, not failed.
        if (whole.isEmpty())
            QSKIP("lame makes the narration");
        Reply mp3;
        mp3.body = whole;
        mp3.contentType = "audio/mpeg";
        serve(itemJson({trackJson(5, media("a.mp3"), 9000)}));
        // The spy exists before the first reader, so a download that ends while the reader is
        // still opening is counted too.
        QSignalSpy cached(&trackAudioCache(), &TrackAudioCache::cached);
        if (cutFirst) {
            Reply cut = mp3;
            cut.body = whole.left(whole.size() / 2);
            server().on("GET", "/media/a.mp3", cut);
            openReady();
            // The download of the cut file has to be over before the next start, so that this
            // start makes a request of its own and finds the whole file at the same address.
            QTRY_VERIFY_WITH_TIMEOUT(!trackAudioCache().isDownloading(media("a.mp3")), 20000);
            m_reader.reset();
        }
        server().on("GET", "/media/a.mp3", mp3);
        openReady();
        // The first start streams from the network while the file is fetched beside it.
        QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("a.mp3")));
        // The download may already have ended while the reader opened; a busy machine may take
        // a while over it.
        QTRY_COMPARE_WITH_TIMEOUT(cached.size(), 1, 20000);
        m_reader.reset();

        openReady();
        QCOMPARE(player().source(), QUrl::fromLocalFile(trackAudioCache().cacheFile(media("a.mp3"))));
        // Each start that cannot use the cache costs one request: one in the plain case, two when
        // the first answer was cut. The last start adds none.
        QCOMPARE(server().requestsTo("GET", "/media/a.mp3").size(), cutFirst ? 2 : 1);
    }

    void ebookItemPreparesNothing()
    {
        QJsonObject item = itemJson({trackJson(5, media("a.mp3"))});
        // insert replaces the picture_book value that itemJson wrote.
        item.insert("reader_mode", "ebook");
        serve(item);
        // Waits for loading alone, not with openReady(), because no audio is prepared for an ebook
        // and the test is about that.
        ReaderController &reader = open();
        QTRY_VERIFY(!reader.loading());
        QCOMPARE(m_modes, QList<bool>{true});
        QVERIFY(reader.ebookItem());
        QVERIFY(!reader.content());
        QVERIFY(player().calls.isEmpty());
    }

    void loadFailureShowsTheMessage()
    {
        server().on("GET", kItemPath, Reply::error(404, QStringLiteral("内容不存在")));
        ReaderController &reader = open();
        QTRY_VERIFY(!reader.loading());
        // The message of the server's 404 answer is shown as it came, not replaced with a general
        // text.
        QCOMPARE(reader.error(), std::optional<QString>(QStringLiteral("内容不存在")));
        QVERIFY(player().calls.isEmpty());
    }

    // There are three outcomes. A web address is played; a missing or empty one leaves nothing to
    // play but is no failure; anything else is refused with a notice before the player gets a
    // source.
    void audioFlags_data()
    {
        QTest::addColumn<QString>("address"); // null: the track has no media
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("sourceSet");
        QTest::newRow("web address") << QString("{server}/media/a.mp3") << false << true;
        QTest::newRow("no address") << QString() << false << false;
        QTest::newRow("empty address") << QString("") << false << false;
        // An address without a scheme but with a host is accepted, unlike the relative one below,
        // which has no host.
        QTest::newRow("protocol-relative") << QString("//127.0.0.1:1/a.mp3") << false << true;
        QTest::newRow("local file refused") << QString("file:///etc/passwd") << true << false;
        QTest::newRow("other scheme refused") << QString("ftp://example.com/a.mp3") << true << false;
        QTest::newRow("relative refused") << QString("media/a.mp3") << true << false;
    }
    void audioFlags()
    {
        QFETCH(QString, address);
        QFETCH(bool, failed);
        QFETCH(bool, sourceSet);
        // The data function runs before init, when the server's address is not known yet, so the
        // table holds a placeholder that is filled in here.
        if (!address.isNull())
            address.replace("{server}", server().baseUrl());
        serve(itemJson({trackJson(5, address)}));
        ReaderController &reader = open();
        QSignalSpy notices(&reader, &ReaderController::notice);
        QTRY_VERIFY(reader.audioSettled());
        QVERIFY(!reader.audioLoading());
        QCOMPARE(reader.audioFailed(), failed);
        QCOMPARE(reader.audioReady(), !failed);
        // A source call alone proves nothing, because it may also set an empty source to clear the
        // player. Both the call and a non-empty source are needed.
        QCOMPARE(count(player().calls, "source") > 0 && !player().source().isEmpty(), sourceSet);
        QCOMPARE(notices.size(), failed ? 1 : 0);
        if (failed)
            QCOMPARE(notices.first().at(0).toString(), QStringLiteral("音频加载失败，请检查网络后重试"));
        QCOMPARE(count(player().calls, "play"), sourceSet ? 1 : 0);
    }

    void failureShowsOneNoticeUntilPlayedAgain()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = openReady();
        QSignalSpy notices(&reader, &ReaderController::notice);
        Q_EMIT player().errorOccurred("gone");
        Q_EMIT player().errorOccurred("still gone");
        // The second error comes while the track has already failed, so it adds no notice.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(1).toInt(), 4000);
        QVERIFY(reader.audioFailed() && !reader.audioReady() && !reader.audioLoading() &&
                reader.audioSettled());

        // The pipeline gave up; the play control prepares the track again from its start.
        player().stop();
        // Forgets the calls made so far, including the stop just made by the test, so that the
        // next comparison holds only what togglePlay caused.
        player().calls.clear();
        reader.togglePlay();
        QTRY_VERIFY(reader.audioReady());
        QVERIFY(!reader.audioFailed());
        QCOMPARE(player().calls, (QStringList{"stop", "source", "play"}));
        QCOMPARE(reader.positionMs(), 0);

        // A playing report clears a later failure as well.
        Q_EMIT player().errorOccurred("again");
        // The successful start in between ended the first failure, so this new one is told again
        // and the total becomes two.
        QCOMPARE(notices.size(), 2);
        player().pause();
        player().play();
        QVERIFY(!reader.audioFailed());
    }

    void playWhileLoadingOnlyTellsTheUser()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = open();
        QSignalSpy notices(&reader, &ReaderController::notice);
        bool pressed = false;
        // The loading phase is short, so the press is made from inside the signal that announces
        // it. The flag limits it to one press, as the signal can come again while loading lasts.
        connect(&reader, &ReaderController::audioStateChanged, this, [&] {
            if (!pressed && reader.audioLoading()) {
                pressed = true;
                reader.togglePlay();
            }
        });
        QTRY_VERIFY(pressed && reader.audioReady());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("音频加载中，请稍候"));
        QCOMPARE(notices.first().at(1).toInt(), 1000);
        // The press during loading neither starts the track a second time nor cancels the start
        // already under way.
        QCOMPARE(count(player().calls, "play"), 1);
    }

    void exitTwiceLeavesOnce()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}, 3));
        ReaderController &reader = openReady();
        // This happens before the spy is made, so the record that this position may cause is not
        // counted below.
        player().emitPosition(4200);
        advance(5000);
        QSignalSpy records(&playbackHistory(), &PlaybackHistory::changed);
        // A stopped player reports the position 0, as the real one does.
        connect(&player(), &AudioPlayer::stateChanged, this, [this](AudioPlayer::State state) {
            if (state == AudioPlayer::State::Stopped)
                player().emitPosition(0);
        });
        player().calls.clear();

        // Neither call is waited for, so the second exit arrives while the first is still at work.
        // Stop, record, report and exit callback must each happen once.
        runDetached(reader.exitReader(), "exit");
        runDetached(reader.exitReader(), "exit again");
        QTRY_COMPARE(m_exits, 1);
        QCOMPARE(player().calls, QStringList{"stop"});
        QCOMPARE(records.size(), 1);
        const auto record = playbackHistory().latest("7");
        QVERIFY(record);
        // The stop makes the player report 0. Finding 4200 shows that the position was taken
        // before that report could overwrite it.
        QCOMPARE(json::integer(*record, QLatin1String("last_position_ms")), 4200);
        QCOMPARE(reports().size(), 1);
        QCOMPARE(body(reports().first()).value("delta_ms").toInt(), 5000);
        QCOMPARE(m_exits, 1);
    }

    void destroyedWhileLoadingPreparesNothing()
    {
        Gate gate;
        server().on("GET", kItemPath,
                    gate.holding(Reply::data(apitest::compact(itemJson({trackJson(5, media("a.mp3"))})))));
        open();
        // A QPointer becomes null when its object is deleted, so the check after the reset shows
        // that the player goes together with the reader.
        QPointer<FakeAudioPlayer> created = &player();
        // Waits until the request has reached the server, so the reader is destroyed with the
        // answer outstanding and not before asking.
        QTRY_COMPARE(server().requestsTo("GET", kItemPath).size(), 1);
        m_reader.reset();
        QVERIFY(!created);
        gate.open();
        // The answer arrives and is dropped.
        QTRY_VERIFY(!NetworkLogger::instance().records().isEmpty() &&
                    NetworkLogger::instance().records().first()->isCompleted());
        // Gives anything queued by the late answer a chance to run before the checks that nothing
        // happened.
        QCoreApplication::processEvents();
        QVERIFY(m_modes.isEmpty());
        QCOMPARE(m_fx.fakes.audio->players.size(), 1);
        QCOMPARE(server().requestCount(), 1);
    }

    void switchOvertakesASlowPreparation()
    {
        serve(itemJson({trackJson(5, media("a.mp3")), trackJson(6, media("b.mp3"))}));
        ReaderController &reader = open();
        bool switched = false;
        // Track A is being prepared (its file looked for) when the user picks B.
        connect(&reader, &ReaderController::audioStateChanged, this, [&] {
            // Acts once, and only while the first track is being prepared; the switch itself
            // causes further state changes that would otherwise start it again.
            if (!switched && reader.audioLoading() && reader.trackIndex() == 0) {
                switched = true;
                runDetached(reader.switchTrack(1), "switch");
            }
        });
        QTRY_VERIFY(switched && reader.audioReady() && !reader.audioLoading());
        QCOMPARE(reader.trackIndex(), 1);
        QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("b.mp3")));
        // One source call in all: the preparation of the first track was given up before it
        // reached the player.
        QCOMPARE(count(player().calls, "source"), 1);
        QCOMPARE(count(player().calls, "play"), 1);
        QVERIFY(reader.playing());
    }

    // The second switch is made while the first still waits for its report. Only the last choice
    // may be prepared, and the time on the old track may be reported only once.
    void twoQuickSwitchesPrepareTheLast()
    {
        serve(itemJson(
            {trackJson(5, media("a.mp3")), trackJson(6, media("b.mp3")), trackJson(7, media("c.mp3"))}));
        ReaderController &reader = openReady();
        player().emitPosition(3000);
        // Without listened time there would be nothing to report, and the switch would have
        // nothing to wait for.
        advance(2000);
        Gate gate;
        server().on("POST", kListenPath, gate.holding(Reply::data("null")));
        player().calls.clear();

        runDetached(reader.switchTrack(1), "switch to B");
        runDetached(reader.switchTrack(2), "switch to C");
        QTRY_COMPARE(reports().size(), 1);
        // The switch waits for the report of the old track.
        QCOMPARE(reader.trackIndex(), 0);
        QCOMPARE(count(player().calls, "source"), 0);
        const QJsonObject report = body(reports().first());
        QCOMPARE(report.value("media_track_id").toInt(), 5);
        QCOMPARE(report.value("position_ms").toInt(), 3000);
        QCOMPARE(report.value("delta_ms").toInt(), 2000);

        gate.open();
        QTRY_VERIFY(reader.trackIndex() == 2 && reader.audioReady() && reader.playing());
        QCOMPARE(count(player().calls, "source"), 1);
        QCOMPARE(GrowingFile::originOf(player().source()), QUrl(media("c.mp3")));
        // The middle track was not played, so passing over it adds no report.
        QCOMPARE(reports().size(), 1);
    }

    void switchToATrackWithoutAudioStopsTheOldOne()
    {
        serve(itemJson({trackJson(5, media("a.mp3")), trackJson(6, QString())}));
        ReaderController &reader = openReady();
        player().emitPosition(2500);
        QSignalSpy records(&playbackHistory(), &PlaybackHistory::changed);
        testenv::waitTask(reader.switchTrack(1));
        QCOMPARE(reader.trackIndex(), 1);
        QVERIFY(!reader.playing());
        QVERIFY(player().source().isEmpty());
        QCOMPARE(player().state(), AudioPlayer::State::Stopped);
        // The position starts again at 0 although the old track stood at 2500, so nothing of the
        // old track is shown for the new one.
        QCOMPARE(reader.positionMs(), 0);
        QVERIFY(reader.audioReady() && !reader.audioLoading());
        // The old record stays: this track was never played.
        QCOMPARE(records.size(), 0);
        // Nothing to resume: no spinner that never ends.
        reader.togglePlay();
        QCoreApplication::processEvents();
        QVERIFY(!reader.audioLoading());
    }

    void activeCueFollowsPositions()
    {
        serve(itemJson(
            {trackJson(5, media("a.mp3"), 9000,
                       {cueJson(11, 1000, 2000), cueJson(12, 2000, 3000), cueJson(13, 4000, 5000)})}));
        ReaderController &reader = openReady();
        // No position has been reported yet, so even the one at 0 counts as a change, from no cue
        // to cue 11.
        QSignalSpy changes(&reader, &ReaderController::activeCueChanged);
        // 0 lies before the first cue and gives 11, 3500 lies in a gap and gives the coming cue
        // 13, and 70000 lies past the track's end and stays at 13.
        const QList<std::pair<qint64, qint64>> steps{{0, 11},    {1500, 11}, {2000, 12},
                                                     {3500, 13}, {4999, 13}, {70000, 13}};
        for (const auto &[position, id] : steps) {
            player().emitPosition(position);
            QCOMPARE(reader.positionMs(), position);
            QCOMPARE(reader.activeCueId(), std::optional<qint64>(id));
        }
        QCOMPARE(changes.size(), 3); // 11, 12, 13: only changes are told
    }

    void trackWithoutCuesHasNoActiveCue()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = openReady();
        player().emitPosition(1500);
        QVERIFY(!reader.activeCueId());
        QVERIFY(!reader.activeCue());
    }

    // The cue runs to 3000 but its last word ends at 2600, and that is where the loop turns.
    // Position 2000 therefore plays on, while 2650 goes back to 1000.
    void sentenceLoopTurnsBackAtTheBoundary()
    {
        const QJsonArray words{QJsonObject{{"start_ms", 1000}, {"end_ms", 1800}},
                               QJsonObject{{"start_ms", 1800}, {"end_ms", 2600}}};
        serve(itemJson(
            {trackJson(5, media("a.mp3"), 9000, {cueJson(21, 1000, 3000, words), cueJson(22, 3000, 5000)})}));
        ReaderController &reader = openReady();
        const ReaderCue cue = reader.cues().first();
        testenv::waitTask(reader.toggleSentenceLoop(cue));
        QCOMPARE(reader.sentenceLoopCueId(), std::optional<qint64>(21));
        // Switching the loop on moves playback to the cue's start at once.
        QCOMPARE(reader.positionMs(), 1000);
        QVERIFY(reader.sentenceLoopTimerPending());

        // A late position of the old run arrives while the player pauses: it is ignored.
        connect(&player(), &AudioPlayer::stateChanged, this, [this](AudioPlayer::State state) {
            if (state == AudioPlayer::State::Paused)
                player().emitPosition(2900);
        });
        player().emitPosition(2000);
        QCOMPARE(reader.positionMs(), 2000);
        player().calls.clear();
        QSignalSpy shown(&reader, &ReaderController::positionChanged);
        player().emitPosition(2650); // past the last word's end
        QCOMPARE(player().calls, (QStringList{"pause", "seek", "play"}));
        QCOMPARE(reader.positionMs(), 1000);
        QCOMPARE(shown.size(), 1); // straight back to the cue's start, nothing in between
        QCOMPARE(shown.first().first().toLongLong(), 1000);
        QVERIFY(reader.playing());
        QVERIFY(reader.sentenceLoopTimerPending());
        QVERIFY(!reader.sentenceLoopRestarting());

        // Switching it off lets playback run on.
        testenv::waitTask(reader.toggleSentenceLoop(cue));
        QVERIFY(!reader.sentenceLoopCueId());
        QVERIFY(!reader.sentenceLoopTimerPending());
        player().calls.clear();
        // With the loop on, 2700 would turn back as 2650 did, so the absence of calls shows that
        // the loop is really off.
        player().emitPosition(2700);
        QVERIFY(player().calls.isEmpty());
    }

    void loopTimerConfirmsWithThePlayersPosition()
    {
        serve(itemJson({trackJson(5, media("a.mp3"), 9000, {cueJson(31, 0, 100), cueJson(32, 100, 900)})}));
        ReaderController &reader = openReady();
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().first()));
        QVERIFY(reader.sentenceLoopTimerPending());
        // Close enough to the boundary once the timer fires: it turns back without a position event.
        player().emitPosition(95);
        // Cleared after the position 95, which lies short of the boundary at 100. The three calls
        // awaited below can therefore only come from the timer.
        player().calls.clear();
        QTRY_COMPARE(player().calls, (QStringList{"pause", "seek", "play"}));
        QCOMPARE(reader.positionMs(), 0);
    }

    // Sent in one go, pause, seek and play can leave a real player stuck: the restart waits for
    // each step, ignores what the player reports meanwhile and clears its guard only when done.
    void loopRestartWaitsForEachStep()
    {
        serve(itemJson(
            {trackJson(5, media("a.mp3"), 9000, {cueJson(21, 1000, 3000), cueJson(22, 3000, 5000)})}));
        ReaderController &reader = openReady();
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().first()));
        player().emitPosition(2000);
        // From here on the fake player leaves each step unfinished until releaseStep() is called,
        // so the test decides when a pause, seek or play lands.
        player().holdSteps = true;
        player().calls.clear();

        player().emitPosition(3000); // the boundary
        QCOMPARE(player().calls, QStringList{"pause"});
        QVERIFY(reader.sentenceLoopRestarting());
        // The cue's start is shown as soon as the restart begins, before the player has even
        // paused.
        QCOMPARE(reader.positionMs(), 1000);
        player().emitPosition(3040); // the old run goes on until the pause lands
        // Lets queued work run, so a restart that did not wait for its pause would show itself by
        // calling seek here.
        QCoreApplication::processEvents();
        QCOMPARE(player().calls, QStringList{"pause"});
        QCOMPARE(reader.positionMs(), 1000);

        player().releaseStep(); // paused
        QTRY_COMPARE(player().calls, (QStringList{"pause", "seek"}));
        player().emitPosition(3060);
        QCOMPARE(reader.positionMs(), 1000);
        player().releaseStep(); // at the cue's start
        QTRY_COMPARE(player().calls, (QStringList{"pause", "seek", "play"}));
        // The play has been asked for but has not landed, so the guard is still up and player
        // reports are still ignored.
        QVERIFY(reader.sentenceLoopRestarting());
        player().releaseStep(); // playing
        QTRY_VERIFY(!reader.sentenceLoopRestarting());
        QVERIFY(reader.playing());
        QVERIFY(reader.sentenceLoopTimerPending());
        QCOMPARE(player().heldSteps(), 0);
        // A report after the restart has finished counts again.
        player().emitPosition(1100);
        QCOMPARE(reader.positionMs(), 1100);

        // The reader's pause while a restart is on its way wins: it does not play again.
        player().emitPosition(3000);
        QCOMPARE(player().calls.last(), "pause");
        // The reader's own pause arrives while the restart waits for its pause. Two steps are now
        // held, so two have to be released.
        reader.togglePlay();
        player().releaseStep(); // the restart's pause
        player().releaseStep(); // the reader's pause
        QTRY_VERIFY(!reader.sentenceLoopRestarting());
        QCOMPARE(player().heldSteps(), 0);
        // The calls were not cleared since the first restart, so this one play is its own and the
        // second restart added none.
        QCOMPARE(player().calls.count("play"), 1);
        QVERIFY(!reader.playing());
    }

    // A player that never answers a step holds nothing up for good.
    void stuckPlayerStepGivesUp()
    {
        serve(itemJson({trackJson(5, media("a.mp3"), 9000, {cueJson(21, 1000, 3000)})}));
        ReaderOptions options;
        // The limit for one player step, kept short because the test waits it out in real time.
        options.playerStepLimit = std::chrono::milliseconds(20);
        ReaderController &reader = openReady(std::nullopt, options);
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().first()));
        player().holdSteps = true;
        player().calls.clear();
        player().emitPosition(3000);
        QTRY_VERIFY(!reader.sentenceLoopRestarting());
        // Each step is still asked for in order after the one before it ran into the limit, so
        // giving up on a step does not cut the restart short.
        QCOMPARE(player().calls, (QStringList{"pause", "seek", "play"}));
        // A plain seek has the same limit: nothing is released here either, yet seeking() ends.
        reader.selectCue(reader.cues().first());
        QTRY_VERIFY(!reader.seeking());
    }

    // Quick taps on subtitle rows: the position shows the newest at once, and the player gets
    // one seek at a time, the last one to the newest row.
    void burstOfTapsSeeksToTheNewest()
    {
        QJsonArray cues;
        for (int i = 0; i < 12; ++i)
            cues.append(cueJson(60 + i, 1000 * i, 1000 * i + 900));
        serve(itemJson({trackJson(5, media("a.mp3"), 20000, cues)}));
        ReaderController &reader = openReady();
        // Starts beyond the last cue, so each tap asks for a real move backwards.
        player().emitPosition(15500);
        player().holdSteps = true;
        player().calls.clear();
        for (const ReaderCue &cue : reader.cues())
            reader.selectCue(cue);
        // Twelve taps, but only the first has reached the player; the others wait for it to land.
        QCOMPARE(player().calls, QStringList{"seek"});
        QCOMPARE(reader.positionMs(), 11000);
        // The last cue has i = 11, so its id is 60 + 11 = 71 and its start 11000. The shown
        // position and cue follow the newest tap, not the seek that is still running.
        QCOMPARE(reader.activeCueId(), std::optional<qint64>(71));
        player().emitPosition(15600); // the old run until the seek lands
        QCOMPARE(reader.positionMs(), 11000);

        player().releaseStep(); // the first row's seek
        // The second seek goes straight to the newest row; the ten rows tapped in between are
        // passed over.
        QTRY_COMPARE(player().calls, (QStringList{"seek", "seek"}));
        player().releaseStep();
        QTRY_VERIFY(!reader.seeking());
        QCOMPARE(player().position(), 11000);
        QVERIFY(reader.playing());
        player().emitPosition(11100);
        QCOMPARE(reader.positionMs(), 11100);
    }

    // Another track chosen while a seek is on its way: the new track's positions show at once.
    void switchEndsASeekOnItsWay()
    {
        serve(itemJson({trackJson(5, media("a.mp3")), trackJson(6, media("b.mp3"))}));
        ReaderOptions options;
        options.playerStepLimit = std::chrono::hours(1); // no limit ends the wait here
        ReaderController &reader = openReady(std::nullopt, options);
        // The seek is not released in this test, so only the switch can end it.
        player().holdSteps = true;
        reader.seekMs(6000);
        QVERIFY(reader.seeking());
        testenv::waitTask(reader.switchTrack(1));
        QTRY_VERIFY(!reader.seeking());
        player().holdSteps = false;
        // If the old seek were still thought to be running, this report would be ignored and the
        // position would not become 700.
        player().emitPosition(700);
        QCOMPARE(reader.positionMs(), 700);
        QCOMPARE(reader.trackIndex(), 1);
    }

    // After an audio failure the pipeline may still say that it plays: nothing is counted or
    // reported, the control offers to play, and its first press tries the track again.
    void failedAudioIsNotListening()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = openReady();
        advance(80); // "playing" while the address fails
        Q_EMIT player().errorOccurred("Not Found");
        // The fake goes on saying that it plays after the error, so the reader has to judge by its
        // own failure flag and not by the player's state.
        QCOMPARE(player().state(), AudioPlayer::State::Playing);
        QVERIFY(!reader.playing());
        QVERIFY(reader.audioFailed());
        advance(30000);
        testenv::waitTask(reader.flushListen());
        // Neither the 80 ms before the error nor the 30000 ms after it are reported.
        QCOMPARE(reports().size(), 0);

        player().calls.clear();
        reader.togglePlay();
        QTRY_VERIFY(reader.audioReady());
        QCOMPARE(player().calls, (QStringList{"stop", "source", "play"}));
        QVERIFY(reader.playing() && !reader.audioFailed());
    }

    // Playing but waiting for the network: the loading notice shows, the control still pauses,
    // and the wait is not counted as listening.
    void waitingForTheNetworkIsNotListening()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = openReady();
        QVERIFY(reader.playing() && !reader.audioLoading());
        advance(2000);
        player().emitBuffering(true);
        QVERIFY(reader.playing());
        QVERIFY(reader.audioLoading());
        advance(7000); // nothing heard
        player().emitBuffering(false);
        QVERIFY(!reader.audioLoading());
        advance(1000);
        testenv::waitTask(reader.flushListen());
        QCOMPARE(reports().size(), 1);
        // Only time spent playing without waiting counts: 2000 before and 1000 after give 3000,
        // and the 7000 in between are left out.
        QCOMPARE(body(reports().first()).value("delta_ms").toInt(), 3000);

        player().emitBuffering(true);
        player().calls.clear();
        reader.togglePlay();
        // The player still counts as playing while it waits, so the press pauses it and does not
        // bring up the loading notice.
        QCOMPARE(player().calls, QStringList{"pause"});
    }

    void completionFollowsThePlayMode_data()
    {
        QTest::addColumn<int>("tracks");
        QTest::addColumn<int>("start");
        // How often the mode button is pressed from the initial list loop: 0 keeps list loop, 1
        // gives track loop and 2 gives shuffle.
        QTest::addColumn<int>("modePresses");
        QTest::addColumn<int>("expected"); // -1: the seeded shuffle's choice
        QTest::newRow("list loop: next") << 3 << 0 << 0 << 1;
        QTest::newRow("list loop: last to first") << 3 << 2 << 0 << 0;
        QTest::newRow("track loop") << 3 << 1 << 1 << 1;
        QTest::newRow("shuffle") << 3 << 1 << 2 << -1;
        QTest::newRow("single track, list loop") << 1 << 0 << 0 << 0;
        QTest::newRow("single track, shuffle") << 1 << 0 << 2 << 0;
    }
    void completionFollowsThePlayMode()
    {
        QFETCH(int, tracks);
        QFETCH(int, start);
        QFETCH(int, modePresses);
        QFETCH(int, expected);
        const quint32 seed = 20240305;
        // The reader is given the same seed, so its first draw can be worked out here. This holds
        // only while it draws once from the full track count, in which case the current track may
        // come up again.
        if (expected < 0)
            expected = int(QRandomGenerator(seed).bounded(tracks));
        QJsonArray list;
        for (int i = 0; i < tracks; ++i)
            list.append(trackJson(100 + i, media(QStringLiteral("t%1.mp3").arg(i))));
        serve(itemJson(list));
        ReaderOptions options;
        options.shuffleSeed = seed;
        ReaderController &reader = openReady(100 + start, options);
        for (int i = 0; i < modePresses; ++i)
            reader.cyclePlaybackMode();
        // The player's own duration replaces the 9000 from the item; the report below has to carry
        // 8000.
        player().emitDuration(8000);
        player().emitPosition(7900);
        advance(7000);
        Gate gate;
        server().on("POST", kListenPath, gate.holding(Reply::data("null")));
        player().calls.clear();

        // The track ends with the last position at 7900, yet the report says 8000: a finished
        // track counts as heard to its end.
        player().finish();
        QTRY_COMPARE(reports().size(), 1);
        const QJsonObject report = body(reports().first());
        QCOMPARE(report.value("position_ms").toInt(), 8000);
        QCOMPARE(report.value("duration_ms").toInt(), 8000);
        QCOMPARE(report.value("media_track_id").toInt(), 100 + start);
        QCOMPARE(count(player().calls, "source"), 0); // the report goes first

        // Until this answer arrives the next track must not be set. Reporting first keeps the old
        // track's id in the report.
        gate.open();
        QTRY_COMPARE(count(player().calls, "source"), 1);
        QCOMPARE(reader.trackIndex(), expected);
        QCOMPARE(GrowingFile::originOf(player().source()),
                 QUrl(media(QStringLiteral("t%1.mp3").arg(expected))));
        QTRY_VERIFY(reader.playing());
        QCOMPARE(reader.positionMs(), 0);
    }

    void completionReplaysTheLoopedCue()
    {
        serve(
            itemJson({trackJson(5, media("a.mp3"), 9000, {cueJson(41, 0, 3000), cueJson(42, 3000, 3000)})}));
        ReaderController &reader = openReady();
        // A cue whose end is not after its start has no boundary: the track plays to its end.
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().at(1)));
        // With no boundary, even a position far past the cue's start does not turn back. Only the
        // end of the track does, and then the cue starts again at 3000 without moving to another
        // track.
        player().emitPosition(8000);
        QCOMPARE(reader.positionMs(), 8000);
        player().calls.clear();
        player().finish();
        QTRY_COMPARE(player().calls, (QStringList{"pause", "seek", "play"}));
        QCOMPARE(reader.positionMs(), 3000);
        QCOMPARE(reader.trackIndex(), 0);
    }

    void reportsEveryInterval_data()
    {
        QTest::addColumn<int>("pages");
        QTest::newRow("picture book") << 3;
        QTest::newRow("no pages") << 0;
    }
    void reportsEveryInterval()
    {
        QFETCH(int, pages);
        serve(itemJson({trackJson(5, media("a.mp3"))}, pages));
        ReaderOptions options;
        // This is the interval of a real timer, so the test does not have to wait long. The time
        // reported comes from the fake clock and is 30000 however often the timer fires.
        options.listenInterval = std::chrono::milliseconds(20);
        ReaderController &reader = openReady(std::nullopt, options);
        player().emitDuration(90000);
        player().emitPosition(45000);
        advance(30000);
        QTRY_COMPARE(reports().size(), 1);
        QJsonObject expected{{"content_item_id", kItem},
                             {"media_track_id", 5},
                             {"delta_ms", 30000},
                             {"position_ms", 45000},
                             {"duration_ms", 90000}};
        if (pages > 0) {
            // 45000 * 3 / 90000 gives index 1, which goes out as page 2.
            expected.insert("page_index", 2); // the middle of three pages, counted from 1
            expected.insert("page_count", 3);
        }
        QCOMPARE(body(reports().first()), expected);
        // Members go out in their stated order.
        QByteArray raw = R"({"content_item_id":301,"media_track_id":5,"delta_ms":30000,)"
                         R"("position_ms":45000,"duration_ms":90000)";
        raw += pages > 0 ? R"(,"page_index":2,"page_count":3})" : "}";
        // Comparing parsed objects cannot show the order of members, so the bytes are compared
        // too.
        QCOMPARE(reports().first().body, raw);
        QVERIFY(reader.playing());
    }

    void pausedTimeIsNotCounted()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = openReady();
        advance(10000);
        reader.togglePlay();
        QVERIFY(!reader.playing());
        // This minute passes while the reader is paused. The report made on leaving holds only the
        // 10000 ms from before.
        advance(60000);
        testenv::waitTask(reader.exitReader());
        QCOMPARE(reports().size(), 1);
        QCOMPARE(body(reports().first()).value("delta_ms").toInt(), 10000);
    }

    void destroyedPageStillSendsItsSlice()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        openReady();
        player().emitPosition(6100);
        advance(4000);
        Gate gate;
        server().on("POST", kListenPath, gate.holding(Reply::data("null")));
        // No exitReader() is called here; destroying the reader alone has to send what was heard.
        m_reader.reset();
        QTRY_COMPARE(reports().size(), 1);
        gate.open();
        const QJsonObject report = body(reports().first());
        QCOMPARE(report.value("delta_ms").toInt(), 4000);
        QCOMPARE(report.value("position_ms").toInt(), 6100);
        // The report outlives the reader, and the service counts as settled only once the held
        // answer has come back.
        QTRY_VERIFY(listeningReports().settled().isFinished());
    }

    void recordFields()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}, 3));
        ReaderController &reader = openReady();
        player().emitDuration(9000);
        QSignalSpy records(&playbackHistory(), &PlaybackHistory::changed);
        player().emitPosition(4500);
        player().emitPosition(4700);
        // 4500, 4700 and 4999 all fall in second 4, so only the first of them makes a record. 5000
        // begins second 5 and makes the next.
        player().emitPosition(4999); // same second: no new record
        QCOMPARE(records.size(), 1);
        player().emitPosition(5000);
        QCOMPARE(records.size(), 2);
        const auto record = playbackHistory().latest("7");
        QVERIFY(record);
        // 5000 of 9000 is 55.6 percent, rounded to 56. The page is 5000 * 3 / 9000 = 1 counted
        // from 0, stored as 2.
        const QJsonObject expected{
            {"content_item_id", kItem},      {"media_track_id", 5},
            {"title", "The Little Red Hen"}, {"cover_url", "https://img/cover.png"},
            {"last_page_index", 2},          {"last_position_ms", 5000},
            {"progress_percent", 56},        {"updated_at", "2023-11-14T22:13:20.000Z"}};
        QCOMPARE(*record, expected);
        QVERIFY(reader.playbackStarted());
    }

    void noRecordWhenSignedOut()
    {
        serve(itemJson({trackJson(5, media("a.mp3"))}));
        ReaderController &reader = openReady();
        QSignalSpy records(&playbackHistory(), &PlaybackHistory::changed);
        // The reader stays open after the sign-out, so the position and the pause that follow
        // would each be a chance to write a record.
        testenv::waitTask(api().logout(false));
        player().emitPosition(3000);
        reader.togglePlay();
        QCOMPARE(records.size(), 0);
    }

    void seekStoresWhereItSought_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("sought");
        QTest::newRow("inside") << qint64(10000) << qint64(4000) << qint64(4000);
        QTest::newRow("past the end") << qint64(10000) << qint64(12000) << qint64(10000);
        QTest::newRow("before the start") << qint64(10000) << qint64(-5) << qint64(0);
        // With a duration of 0 there is no upper limit to hold to, so the asked position is used
        // as it is and not pulled down to 0.
        QTest::newRow("no duration yet") << qint64(0) << qint64(5000) << qint64(5000);
    }
    void seekStoresWhereItSought()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, asked);
        QFETCH(qint64, sought);
        serve(itemJson({trackJson(5, media("a.mp3"), duration)}));
        ReaderController &reader = openReady();
        reader.seekMs(asked);
        // The player and the reader must agree on the limited value; for 12000 in a track of 10000
        // both hold 10000.
        QCOMPARE(player().position(), sought);
        QCOMPARE(reader.positionMs(), sought);
    }

    void seekBarPreviewsAndCommits()
    {
        serve(itemJson({trackJson(5, media("a.mp3"), 10000, {cueJson(51, 0, 3000)})}));
        ReaderController &reader = openReady();
        testenv::waitTask(reader.toggleSentenceLoop(reader.cues().first()));
        player().calls.clear();
        // A fraction of the duration: 0.25 of 10000 shows 2500. While dragging only the shown
        // position moves, and the player is left alone.
        reader.previewSeek(0.25);
        QCOMPARE(reader.shownPositionMs(), 2500);
        QCOMPARE(reader.positionMs(), 0);
        QVERIFY(player().calls.isEmpty());
        reader.commitSeek(0.5);
        QCOMPARE(player().calls, QStringList{"seek"});
        QCOMPARE(reader.positionMs(), 5000);
        QVERIFY(!reader.previewMs());
        // The looped cue ends at 3000, so a loop left on would pull playback back from 5000.
        // Committing a seek therefore ends the loop.
        QVERIFY(!reader.sentenceLoopCueId());
    }

    void speedChangeReachesThePlayer()
    {
        serve(itemJson({trackJson(5, media("a.mp3")), trackJson(6, media("b.mp3"))}));
        ReaderController &reader = openReady();
        // The argument is an index into the list of rates, not a speed; index 2 is 1.25.
        reader.selectRate(2);
        QCOMPARE(player().rate(), 1.25);
        // It applies to the next track too.
        testenv::waitTask(reader.switchTrack(1));
        QCOMPARE(player().rate(), 1.25);
        QCOMPARE(reader.rateIndex(), 2);
    }
};

QTEST_GUILESS_MAIN(TestReaderLogic)
#include "test_reader_logic.moc"
