#include "services/pronunciation_cache_io.h"

#include "base/errors.h"
#include "support/environment.h"
#include "support/sound_bytes.h"
#include "support/task_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Dates a file as last played `hoursAgo` hours ago.
void age(const QString &path, int hoursAgo)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TestPronunciationCacheIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_dir = m_folder->filePath("pronunciations");
    }

    void writtenFileIsFoundAgain()
    {
        QCOMPARE(testenv::waitTask(readCachedPronunciation("k", m_dir)), std::nullopt);
        const QString path =
            testenv::waitTask(writeCachedPronunciation("k", soundbytes::silentMp3(20), m_dir));
        QCOMPARE(path, pronunciationCacheFile(m_dir, "k"));
        QCOMPARE(testenv::waitTask(readCachedPronunciation("k", m_dir)), std::optional<QString>(path));
    }

    // Over the budget, the recordings least recently played go first; the new one always stays.
    void leastRecentlyPlayedGoFirst()
    {
        const QByteArray sound = soundbytes::silentMp3(1); // 96 bytes
        for (const QString key : {"a", "b", "c"})
            testenv::waitTask(writeCachedPronunciation(key, sound, m_dir, 1000));
        age(pronunciationCacheFile(m_dir, "a"), 3);
        age(pronunciationCacheFile(m_dir, "b"), 2);
        age(pronunciationCacheFile(m_dir, "c"), 1);
        // Someone else's file in the folder is neither counted nor removed.
        QFile other(m_dir + "/notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(5000, 'n'));
        other.close();
        // Playing "a" makes it the most recent.
        QVERIFY(testenv::waitTask(readCachedPronunciation("a", m_dir)).has_value());

        testenv::waitTask(writeCachedPronunciation("d", sound, m_dir, 250));
        QCOMPARE(cachedKeys(), (QStringList{"a", "d"}));
        QVERIFY(QFile::exists(m_dir + "/notes.txt"));

        // A recording larger than the whole budget still plays from the cache.
        testenv::waitTask(writeCachedPronunciation("e", soundbytes::silentMp3(5), m_dir, 250));
        QCOMPARE(cachedKeys(), QStringList{"e"});
    }

    // What is no whole sound file is not written, and one left by an older version is dropped
    // when it is looked up.
    void keepsOnlySound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a web page") << QByteArray("<html><head><title>Error</title></head></html>");
        QTest::newRow("a JSON error") << QByteArray(R"({"error":{"message":"not found"}})");
        QTest::newRow("a recording cut inside a frame") << soundbytes::silentMp3(20).chopped(30);
    }
    void keepsOnlySound()
    {
        QFETCH(QByteArray, bytes);
        QString failure;
        try {
            testenv::waitTask(writeCachedPronunciation("w", bytes, m_dir));
        } catch (const FormatError &error) {
            failure = error.text();
        }
        QVERIFY(!failure.isEmpty());
        QCOMPARE(cachedKeys(), QStringList{});
        QVERIFY(!QFile::exists(pronunciationCacheFile(m_dir, "w")));

        QVERIFY(QDir().mkpath(m_dir));
        QFile older(pronunciationCacheFile(m_dir, "w"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write(bytes);
        older.close();
        QCOMPARE(testenv::waitTask(readCachedPronunciation("w", m_dir)), std::nullopt);
        QVERIFY(!QFile::exists(older.fileName()));
    }

private:
    QStringList cachedKeys() const
    {
        QStringList keys;
        for (const QString &name : QDir(m_dir).entryList({"*.mp3"}, QDir::Files, QDir::Name))
            keys << name.mid(name.lastIndexOf('_') + 1).chopped(4);
        return keys;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_dir;
};

QTEST_GUILESS_MAIN(TestPronunciationCacheIo)
#include "test_pronunciation_cache_io.moc"
