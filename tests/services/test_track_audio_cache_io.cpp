/*
 * Runs TrackAudioCache against a loopback HTTP server and a temporary folder. A test scripts a
 * reply for a path under /media, starts a download, usually through cache(), then judges the
 * outcome by the files left, the cached signal and the number of requests. Bytes land in a .part
 * file while a download runs, and only the final name counts as cached. init() builds a fresh
 * server, folder and cache for each row, so nothing carries over except the generated tone.
 */
#include "services/track_audio_cache_io.h"

#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/real_audio.h"
#include "support/sound_bytes.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using soundbytes::silentMp3;

namespace {

Reply audio(const QByteArray &body)
{
    Reply reply;
    reply.body = body;
    reply.contentType = QStringLiteral("audio/mpeg");
    return reply;
}

// Nobody but the owner may read, write or enter it.
bool ownerOnly(const QString &path)
{
    // One group or other bit is enough to fail. The owner's execute bit is not asked for, so the
    // same check serves a folder and a plain file.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions permissions = QFile::permissions(path);
    return permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner) && !(permissions & others);
}

constexpr int kToneMs = 6000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTrackAudioCacheIo : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<TrackAudioCache> m_cache;

    // Two levels below the temporary root and not created here, so the cache has to make the
    // folders itself.
    QString folder() const { return m_root->filePath(QStringLiteral("qingchuan/tracks")); }
    QString address(const QString &name) const
    {
        return m_server->baseUrl() + QStringLiteral("/media/") + name;
    }
    int requestsFor(const QString &name) const
    {
        return int(m_server->requestsTo(QStringLiteral("GET"), QStringLiteral("/media/") + name).size());
    }
    // Every file the cache folder holds, partial ones included.
    QStringList filesInFolder() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

    // Waits until the task ends. A failed download does not surface here, so callers check the
    // folder or the signal. A duration of 0 means the track gives no length.
    void cache(const QString &name, qint64 durationMs = 0)
    {
        testenv::waitTask(m_cache->cacheTrackAudioInBackground(address(name), durationMs));
    }

    // A narration of kToneMs in the form tracks come in, made once.
    QByteArray tone()
    {
        // The bytes stay in m_tone for later rows, and the scratch folder is deleted on leaving
        // this block. An empty result is not kept as final: the next call tries again, and
        // keptOnlyWhole_data turns it into a skip.
        if (m_tone.isEmpty()) {
            const QTemporaryDir folder;
            m_tone = realaudio::toneMp3(folder.path(), kToneMs, 22050, 1,
                                        {"-m", "m", "-b", "32", "--resample", "22.05"});
        }
        return m_tone;
    }
    QByteArray m_tone;

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        m_root = std::make_unique<QTemporaryDir>();
        m_cache = std::make_unique<TrackAudioCache>();
        m_cache->setDirectory(folder());
    }

    void cleanup()
    {
        // The cache is destroyed before the registries are cleared and the server stops, so it
        // never outlives what init() set up for it.
        m_cache.reset();
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
        m_server.reset();
    }

    void keys_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        // Fixed keys pin the file names. If the key for an address changed, files already on disk
        // under the old name would no longer be found. An empty address still yields a full
        // eight-digit key.
        QTest::newRow("empty") << ""
                               << "811c9dc5";
        QTest::newRow("a") << "a"
                           << "e40c292c";
        QTest::newRow("foobar") << "foobar"
                                << "bf9cf968";
    }
    void keys()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(TrackAudioCache::cacheKey(address), key);
        QCOMPARE(TrackAudioCache::fileNameFor(address), "velmora_track_audio_" + key + ".mp3");
    }

    void defaultFolderIsPrivateCache()
    {
        QVERIFY(TrackAudioCache::defaultDirectory().endsWith(QLatin1String("/tracks")));
        QVERIFY(!TrackAudioCache::defaultDirectory().startsWith(QDir::tempPath()));
    }

    void downloadsIntoAPrivateFolder()
    {
        const QByteArray body = silentMp3(2000);
        m_server->on("GET", "/media/a.mp3", audio(body));
        QSignalSpy cached(m_cache.get(), &TrackAudioCache::cached);
        QVERIFY(!testenv::waitTask(m_cache->readCachedTrackAudio(address("a.mp3"))));

        cache("a.mp3");
        const QString file = m_cache->cacheFile(address("a.mp3"));
        QCOMPARE(readAll(file), body);
        QCOMPARE(filesInFolder(), QStringList{QFileInfo(file).fileName()}); // no ".part" left
        QCOMPARE(cached.size(), 1);
        QCOMPARE(testenv::waitTask(m_cache->readCachedTrackAudio(address("a.mp3"))), std::optional(file));
        QVERIFY(ownerOnly(folder()));
        QVERIFY(ownerOnly(file));
        // No headers of the API client go with it.
        const RecordedRequest request = m_server->requestsTo("GET", "/media/a.mp3").first();
        QVERIFY(!request.hasHeader("Authorization"));

        // Cached: nothing more is fetched.
        cache("a.mp3");
        QCOMPARE(requestsFor("a.mp3"), 1);
    }

    void oneDownloadPerAddress()
    {
        // Three chunks with 150 ms between them keep the download open long enough to observe it
        // half done.
        Reply slow = audio(silentMp3(300));
        slow.slowBodyChunks = 3;
        slow.slowBodyChunkDelayMs = 150;
        m_server->on("GET", "/media/b.mp3", slow);
        // The task is held rather than awaited; the download is already registered when the call
        // returns, which the next check relies on.
        auto first = m_cache->cacheTrackAudioInBackground(address("b.mp3"));
        QVERIFY(m_cache->isDownloading(address("b.mp3")));
        testenv::waitTask(m_cache->cacheTrackAudioInBackground(address("b.mp3"))); // returns at once
        // While it runs, only a complete file counts.
        QTRY_VERIFY(filesInFolder().contains(TrackAudioCache::fileNameFor(address("b.mp3")) + ".part"));
        QVERIFY(!testenv::waitTask(m_cache->readCachedTrackAudio(address("b.mp3"))));
        testenv::waitTask(std::move(first));
        QVERIFY(!m_cache->isDownloading(address("b.mp3")));
        QCOMPARE(requestsFor("b.mp3"), 1);
        QVERIFY(testenv::waitTask(m_cache->readCachedTrackAudio(address("b.mp3"))));
    }

    void failuresLeaveNothingAndRetryLater_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("not found") << "404";
        QTest::newRow("stalled body") << "stall";
        QTest::newRow("over the cap") << "large";
        QTest::newRow("over the cap, no length") << "large-unknown";
    }
    void failuresLeaveNothingAndRetryLater()
    {
        QFETCH(QString, failure);
        // The stall row pauses 700 ms between its two chunks: over the 200 ms limit, well under
        // the 2000 ms one, so the shorter limit has to end it.
        m_cache->setTimeouts(2000ms, 200ms);
        // At most 1000 bytes per file and 100000 in total. With 96 bytes per frame, 9 frames make
        // 864 and fit, while the 52 frames of the large rows make 4992 and do not.
        m_cache->setCaps(1000, 100000);
        Reply bad = audio(silentMp3(9)); // 864 bytes
        if (failure == "404") {
            bad = Reply::error(404, QStringLiteral("not here"));
        } else if (failure == "stall") {
            bad.slowBodyChunks = 2;
            bad.slowBodyChunkDelayMs = 700;
        } else {
            bad.body = silentMp3(52);
            // Without a declared length the cap can only be noticed while counting the bytes that
            // arrive.
            bad.declareLength = failure == "large";
        }
        m_server->on("GET", "/media/c.mp3", bad);
        cache("c.mp3");
        QVERIFY(filesInFolder().isEmpty());
        QVERIFY(!testenv::waitTask(m_cache->readCachedTrackAudio(address("c.mp3"))));
        QVERIFY(!m_cache->isDownloading(address("c.mp3")));

        // The next preparation tries again.
        m_server->on("GET", "/media/c.mp3", audio(silentMp3(8)));
        cache("c.mp3");
        // One request per attempt: a failure is neither repeated at once nor remembered against
        // the next try.
        QCOMPARE(requestsFor("c.mp3"), 2);
        QCOMPARE(readAll(m_cache->cacheFile(address("c.mp3"))), silentMp3(8));
    }

    // A file is kept only when it is all the server announced, is sound and, where the track gives
    // its length, plays that long (within 300 ms for this 6 s track). Otherwise nothing is left,
    // and the next preparation fetches it again and keeps it once the server sends it whole.
    void keptOnlyWhole_data()
    {
        if (tone().isEmpty())
            QSKIP("lame makes the narration");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("durationMs"); // 0: the track gives none
        QTest::addColumn<bool>("kept");
        QTest::newRow("whole") << "whole" << kToneMs << true;
        QTest::newRow("whole, no length given") << "whole" << 0 << true;
        // The 150 ms rows lie inside the 300 ms tolerance on either side, the 600 ms rows outside
        // it.
        QTest::newRow("whole, given 0.15 s longer") << "whole" << kToneMs + 150 << true;
        QTest::newRow("whole, given 0.15 s shorter") << "whole" << kToneMs - 150 << true;
        QTest::newRow("whole, given 0.6 s longer") << "whole" << kToneMs + 600 << false;
        QTest::newRow("whole, given 0.6 s shorter") << "whole" << kToneMs - 600 << false;
        // Half of the sound plays about 3 s against the 6 s given, so the length check alone is
        // enough to refuse it.
        QTest::newRow("first half, well formed") << "half" << kToneMs << false;
        QTest::newRow("connection closed short of its length") << "closed" << kToneMs << false;
        QTest::newRow("connection closed short of its length, no length given") << "closed" << 0 << false;
        QTest::newRow("range short of its total") << "range" << 0 << false;
        QTest::newRow("whole range") << "whole range" << kToneMs << true;
        QTest::newRow("a web page where a track was") << "page" << kToneMs << false;
        QTest::newRow("a web page, no length given") << "page" << 0 << false;
        QTest::newRow("a JSON error with 200, no length given") << "json" << 0 << false;
        QTest::newRow("cut inside a frame, no length given") << "cut" << 0 << false;
    }
    void keptOnlyWhole()
    {
        QFETCH(QString, answer);
        QFETCH(int, durationMs);
        QFETCH(bool, kept);
        const QByteArray whole = tone();
        Reply reply = audio(whole);
        const QString range = QStringLiteral("bytes 0-%1/%2");
        if (answer == "half") {
            reply.body = whole.left(whole.size() / 2);
        } else if (answer == "cut") {
            // Seven bytes past the middle ends inside a frame; with no duration given, the
            // soundness of the file is what has to reveal it.
            reply.body = whole.left(whole.size() / 2 + 7);
        } else if (answer == "closed") {
            // The full size is declared but the connection ends halfway, so the received count
            // falls short of the announced one.
            reply = Reply::stream(whole.size(), whole, true);
            reply.streamCutAt = whole.size() / 2;
        } else if (answer == "range") {
            // For a 24000 byte tone this would send bytes 0-11999/24000: the body matches its own
            // range, and just the total after the slash shows that half is missing.
            reply.status = 206;
            reply.body = whole.left(whole.size() / 2);
            reply.headers.insert("Content-Range", range.arg(reply.body.size() - 1).arg(whole.size()));
        } else if (answer == "whole range") {
            reply.status = 206;
            reply.headers.insert("Content-Range", range.arg(whole.size() - 1).arg(whole.size()));
        } else if (answer == "page") {
            reply = audio("<!DOCTYPE html><html><body>maintenance</body></html>");
            reply.contentType = QStringLiteral("text/html");
        } else if (answer == "json") {
            // An error body under status 200, so the status does not give it away.
            reply = Reply::error(200, QStringLiteral("not found"));
        }
        m_server->on("GET", "/media/t.mp3", reply);
        QSignalSpy cached(m_cache.get(), &TrackAudioCache::cached);
        cache("t.mp3", durationMs);
        const QString file = m_cache->cacheFile(address("t.mp3"));
        QCOMPARE(cached.size(), kept ? 1 : 0);
        QCOMPARE(testenv::waitTask(m_cache->readCachedTrackAudio(address("t.mp3"))),
                 kept ? std::optional(file) : std::nullopt);
        QCOMPARE(filesInFolder(), kept ? QStringList{QFileInfo(file).fileName()} : QStringList{});
        if (kept) {
            QCOMPARE(readAll(file), whole);
            return;
        }
        if (answer == "whole")
            return; // the file was whole; the track's length was what did not match

        // The server is right again: the next preparation fetches the file and keeps it.
        // (Qt may send a request whose connection broke once more on its own, so the requests
        // are not counted here.)
        m_server->on("GET", "/media/t.mp3", audio(whole));
        cache("t.mp3", durationMs);
        QCOMPARE(readAll(file), whole);
        // The spy has counted since before the failed attempt, so 1 means that attempt emitted
        // nothing.
        QCOMPARE(cached.size(), 1);
    }

    void refusesWhatIsNoWebAddress()
    {
        // A local file address and an empty one are both dropped quietly: the tasks end normally,
        // with no file and no request.
        testenv::waitTask(m_cache->cacheTrackAudioInBackground(QStringLiteral("file:///etc/passwd")));
        testenv::waitTask(m_cache->cacheTrackAudioInBackground(QString()));
        QVERIFY(filesInFolder().isEmpty());
        QCOMPARE(m_server->requestCount(), 0);
    }

    void oldestGoFirstBeyondTheTotal()
    {
        // Files may reach 10000 bytes each and 2500 in total. Two of 960 make 1920 and fit; the
        // third makes 2880, so one must go, which brings the total back to 1920.
        m_cache->setCaps(10000, 2500);
        for (const QString name : {"1.mp3", "2.mp3", "3.mp3"})
            m_server->on("GET", "/media/" + name, audio(silentMp3(10))); // 960 bytes
        cache("1.mp3");
        cache("2.mp3");
        // Played again: 1 is now the most recent.
        const QString first = m_cache->cacheFile(address("1.mp3"));
        // The times are set a minute to either side of now, since files written moments apart
        // could share a timestamp and leave the order to chance.
        QFile touched(first);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                    QFileDevice::FileModificationTime));
        touched.close();
        QFile older(m_cache->cacheFile(address("2.mp3")));
        QVERIFY(older.open(QIODevice::ReadWrite));
        QVERIFY(older.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                  QFileDevice::FileModificationTime));
        older.close();

        cache("3.mp3");
        // File 1 was downloaded first but has a newer time than file 2, so its survival shows that
        // the modification time decides, not the download order.
        QVERIFY(QFileInfo::exists(first));
        QVERIFY(!QFileInfo::exists(m_cache->cacheFile(address("2.mp3"))));
        QVERIFY(QFileInfo::exists(m_cache->cacheFile(address("3.mp3"))));
    }
};

QTEST_GUILESS_MAIN(TestTrackAudioCacheIo)
#include "test_track_audio_cache_io.moc"
