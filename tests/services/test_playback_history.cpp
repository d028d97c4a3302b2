/*
 * Exercises the keeping of the latest playback record per account, in memory and in the
 * preferences store. Before each test init() registers a new SlowPreferences, and the tests set
 * its delays, failure or stored values through m_store before the history uses it. record()
 * changes memory at once and writes in the background, so tests poll landed or writes before they
 * look at the store, while restore() is awaited to its end. cleanup() waits for busy to fall to 0,
 * because a suspended read or write still uses the store.
 */
#include "services/playback_history.h"

#include "base/errors.h"
#include "platform/qt_preferences.h"
#include "services/json.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"

#include <QCoroTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A store whose writes take the given times and may fail, to see the order writes land in.
class SlowPreferences : public FakePreferences
{
public:
    // Counts the read on entry, so a test can tell that the store was asked even before an answer
    // comes. The value is looked up after the delay and reflects the store at that moment.
    QCoro::Task<QVariant> value(const QString &key) override
    {
        ++reads;
        ++busy;
        co_await QCoro::sleepFor(std::chrono::milliseconds(readDelay));
        --busy;
        co_return values.value(key);
    }
    QCoro::Task<> setValue(const QString &key, const QVariant &value) override
    {
        // The number is taken before the coroutine suspends, so delays and failing refer to the
        // order in which writes start, not the order in which they land. A write past the end of
        // delays waits 0 ms.
        const int n = writes++;
        ++busy;
        co_await QCoro::sleepFor(std::chrono::milliseconds(delays.value(n, 0)));
        // Lowered before the failure is thrown; otherwise a failed write would keep cleanup()
        // waiting for a busy count that never reaches 0.
        --busy;
        // A failing write counts in writes but leaves values and landed as they were.
        if (n == failing)
            throw AppError(QStringLiteral("磁盘已满"));
        values.insert(key, value);
        ++landed;
    }

    // Milliseconds for each write, by its starting number: {40, 0} holds back the first write and
    // lets the second through.
    QList<int> delays;
    // Number of the write that throws. Numbers start at 0, so -1 lets every write succeed.
    int failing = -1;
    int writes = 0;
    // Writes that reached values. The difference from writes is what failed or is still under way.
    int landed = 0;
    int reads = 0;
    int readDelay = 0;
    int busy = 0; // reads and writes under way
};

// The item number tells records apart in the tests. The time goes in unparsed, so text that is no
// date can be tried too.
QJsonObject playback(qint64 item, const QString &updatedAt)
{
    return QJsonObject{{"content_item_id", item}, {"media_track_id", QJsonValue::Null},
                       {"title", "Frog"},         {"cover_url", ""},
                       {"last_page_index", 3},    {"last_position_ms", 61000},
                       {"progress_percent", 40},  {"updated_at", updatedAt}};
}

// Looks into values directly, so it neither waits nor raises the read count. A missing or
// unparsable entry gives an empty object.
QJsonObject storedRecord(const FakePreferences &store, const QString &account)
{
    return QJsonDocument::fromJson(
               store.values.value(PlaybackHistory::preferenceKey(account)).toString().toUtf8())
        .object();
}

// A file that can't be opened reads as empty, which lets a test poll for content before the file
// exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPlaybackHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        auto store = std::make_unique<SlowPreferences>();
        // The pointer is taken before ownership moves to the platform; the tests use it to steer
        // and inspect the store.
        m_store = store.get();
        Platform::instance().registerPreferences(std::move(store));
    }

    // The store goes with the next test; let what it still does end first.
    void cleanup()
    {
        // Null after the test that registers a real store. The polling runs the event loop, which
        // the sleeping reads and writes need to finish.
        if (m_store)
            QTRY_COMPARE(m_store->busy, 0);
    }

    void accountId_data()
    {
        QTest::addColumn<QJsonValue>("user");
        QTest::addColumn<QString>("account");
        QTest::newRow("nobody") << QJsonValue() << "";
        QTest::newRow("integer id") << QJsonValue(QJsonObject{{"id", 42}}) << "42";
        QTest::newRow("text id") << QJsonValue(QJsonObject{{"id", "u-7"}}) << "u-7";
        QTest::newRow("no id") << QJsonValue(QJsonObject{{"nickname", "x"}}) << "";
    }
    void accountId()
    {
        QFETCH(QJsonValue, user);
        QFETCH(QString, account);
        // A JSON null in the row stands for having no user at all, which differs from a user
        // object without an id.
        const auto record = user.isObject() ? std::optional(user.toObject()) : std::nullopt;
        QCOMPARE(PlaybackHistory::accountIdOf(record), account);
    }

    void newest_data()
    {
        QTest::addColumn<QString>("mine");   // "-" when nothing is in memory
        QTest::addColumn<QString>("other");  // "-" when the caller has nothing
        QTest::addColumn<QString>("chosen"); // "mine", "other" or "-"
        QTest::newRow("neither") << "-"
                                 << "-"
                                 << "-";
        QTest::newRow("only other") << "-"
                                    << "2024-03-05T10:00:00Z"
                                    << "other";
        QTest::newRow("only mine") << "2024-03-05T10:00:00Z"
                                   << "-"
                                   << "mine";
        QTest::newRow("other later") << "2024-03-05T10:00:00Z"
                                     << "2024-03-05T10:00:01Z"
                                     << "other";
        QTest::newRow("other earlier") << "2024-03-05T10:00:01Z"
                                       << "2024-03-05T10:00:00Z"
                                       << "mine";
        // Both texts name the same instant, one with milliseconds. On a tie the record in memory
        // stays.
        QTest::newRow("same time") << "2024-03-05T10:00:00.000Z"
                                   << "2024-03-05T10:00:00Z"
                                   << "mine";
        QTest::newRow("other unparsable") << "2024-03-05T10:00:00Z"
                                          << "yesterday"
                                          << "mine";
        // An unreadable time in memory does not make the other record win, however late that one
        // is.
        QTest::newRow("mine unparsable") << "soon"
                                         << "2030-01-01T00:00:00Z"
                                         << "mine";
        QTest::newRow("other without time") << "2024-03-05T10:00:00Z"
                                            << ""
                                            << "mine";
        // 18:00:00.5 at +08:00 is 10:00:00.5 UTC, half a second after the record in memory.
        // Comparing the texts or dropping the fraction would not show this reliably.
        QTest::newRow("offset and microseconds") << "2024-03-05T10:00:00Z"
                                                 << "2024-03-05T18:00:00.500000+08:00"
                                                 << "other";
        QTest::newRow("space separator") << "2024-03-05T10:00:00Z"
                                         << "2024-03-05 10:00:02Z"
                                         << "other";
    }
    void newest()
    {
        QFETCH(QString, mine);
        QFETCH(QString, other);
        QFETCH(QString, chosen);
        PlaybackHistory history;
        // The record in memory is item 1 and the caller's is item 2, so the item number of the
        // result tells which was chosen.
        if (mine != "-")
            history.record("7", playback(1, mine));
        std::optional<QJsonObject> theirs;
        if (other != "-") {
            theirs = playback(2, other);
            // An empty time in the row means that the key is absent, not that it holds an empty
            // text.
            if (other.isEmpty())
                theirs->remove("updated_at");
        }
        const auto result = history.newest("7", theirs);
        if (chosen == "-")
            QVERIFY(!result);
        else
            QCOMPARE(json::integer(*result, QLatin1String("content_item_id")), chosen == "mine" ? 1 : 2);
    }

    void recordNotifiesAtOnceAndStores()
    {
        PlaybackHistory history;
        QSignalSpy changed(&history, &PlaybackHistory::changed);
        const auto record = playback(5, "2024-03-05T10:00:00Z");
        history.record("7", record);
        // Checked without running the event loop: the signal has to come from within record(),
        // before the write lands.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(history.latest("7"), std::optional(record));
        QVERIFY(!history.latest("8"));
        QTRY_COMPARE(m_store->landed, 1);
        QCOMPARE(storedRecord(*m_store, "7"), record);
    }

    void laterRecordWinsOverSlowerEarlierWrite()
    {
        // If both writes ran side by side, the second would land at once and the first would
        // overwrite it 40 ms later, leaving item 1 in the store.
        m_store->delays = {40, 0};
        PlaybackHistory history;
        history.record("7", playback(1, "2024-03-05T10:00:00Z"));
        history.record("7", playback(2, "2024-03-05T10:00:05Z"));
        QTRY_COMPARE(m_store->landed, 2);
        QCOMPARE(json::integer(storedRecord(*m_store, "7"), QLatin1String("content_item_id")), 2);
    }

    // A reader records every second: records made while a write is on its way collapse into
    // one next write.
    void recordsWaitingForAWriteCollapse()
    {
        m_store->delays = {40, 0, 0};
        PlaybackHistory history;
        // The first record starts a write of 40 ms. Records 2 to 5 arrive meanwhile and replace
        // one another, so six records in two accounts need three writes. The times are equal, so
        // it is the order of the calls that makes item 5 the newest.
        for (int n = 1; n <= 5; ++n)
            history.record("7", playback(n, "2024-03-05T10:00:00Z"));
        history.record("8", playback(9, "2024-03-05T10:00:00Z"));
        QTRY_COMPARE(m_store->landed, 3); // the first, then the newest of account 7, then account 8
        QCOMPARE(m_store->writes, 3);
        QCOMPARE(json::integer(storedRecord(*m_store, "7"), QLatin1String("content_item_id")), 5);
        QCOMPARE(json::integer(storedRecord(*m_store, "8"), QLatin1String("content_item_id")), 9);
    }

    void failedWriteDoesNotBreakTheChain()
    {
        // The first write throws. If that ended the chain, the waiting second record would never
        // be written and writes would stay at 1.
        m_store->failing = 0;
        PlaybackHistory history;
        history.record("7", playback(1, "2024-03-05T10:00:00Z"));
        history.record("7", playback(2, "2024-03-05T10:00:05Z"));
        QTRY_COMPARE(m_store->writes, 2);
        QTRY_COMPARE(m_store->landed, 1);
        QCOMPARE(json::integer(storedRecord(*m_store, "7"), QLatin1String("content_item_id")), 2);
        QCOMPARE(json::integer(*history.latest("7"), QLatin1String("content_item_id")), 2);
    }

    void recordSurvivesRestartForItsAccountOnly()
    {
        const auto record = playback(9, "2024-03-05T10:00:00Z");
        {
            PlaybackHistory before;
            before.record("7", record);
            // The write has to land before the history goes out of scope, so that the next one has
            // something to find.
            QTRY_COMPARE(m_store->landed, 1);
        }
        PlaybackHistory after;
        QSignalSpy changed(&after, &PlaybackHistory::changed);
        testenv::waitTask(after.restore("8"));
        QVERIFY(!after.latest("8"));
        QCOMPARE(changed.size(), 0);
        testenv::waitTask(after.restore("7"));
        QCOMPARE(after.latest("7"), std::optional(record));
        QCOMPARE(changed.size(), 1);
    }

    void recordSurvivesRestartOfTheRealStore()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("preferences.json");
        Platform::instance().registerPreferences(std::make_unique<QtPreferencesStore>(file));
        // The slow store is no longer the registered one, so cleanup() must not look at it.
        m_store = nullptr;
        const auto record = playback(9, "2024-03-05T10:00:00Z");
        {
            PlaybackHistory before;
            before.record("7", record);
            QTRY_VERIFY(readAll(file).contains("velmora_recent_playback_7"));
        }
        // A second store on the same file has to read the record from disk; the first could answer
        // from what it holds in memory.
        Platform::instance().registerPreferences(std::make_unique<QtPreferencesStore>(file));
        PlaybackHistory after;
        testenv::waitTask(after.restore("8"));
        QVERIFY(!after.latest("8"));
        testenv::waitTask(after.restore("7"));
        QCOMPARE(after.latest("7"), std::optional(record));
    }

    void restoreAfterRecordKeepsTheRecord()
    {
        // The stored record is dated 2030, later than the one made below. It still loses, because
        // an account that already has a record in memory is not read from the store at all.
        m_store->values.insert(
            PlaybackHistory::preferenceKey("7"),
            QString::fromUtf8(QJsonDocument(playback(1, "2030-01-01T00:00:00Z")).toJson()));
        PlaybackHistory history;
        history.record("7", playback(2, "2024-03-05T10:00:00Z"));
        // Made after record(), so that it counts the signals of restore() alone.
        QSignalSpy changed(&history, &PlaybackHistory::changed);
        testenv::waitTask(history.restore("7"));
        QCOMPARE(m_store->reads, 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(json::integer(*history.latest("7"), QLatin1String("content_item_id")), 2);
    }

    void recordMadeDuringRestoreWins()
    {
        m_store->values.insert(
            PlaybackHistory::preferenceKey("7"),
            QString::fromUtf8(QJsonDocument(playback(1, "2024-03-05T10:00:00Z")).toJson()));
        m_store->readDelay = 20;
        PlaybackHistory history;
        // The task runs up to the delayed read and suspends there, so the next record falls
        // between the question to the store and its answer.
        auto restoring = history.restore("7");
        // An hour earlier than the stored record: it wins because it was made in this session, not
        // by its time.
        history.record("7", playback(2, "2024-03-05T09:00:00Z"));
        QSignalSpy changed(&history, &PlaybackHistory::changed);
        testenv::waitTask(std::move(restoring));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(json::integer(*history.latest("7"), QLatin1String("content_item_id")), 2);
    }

    void unreadableStoredValuesAreIgnored_data()
    {
        QTest::addColumn<QVariant>("stored");
        // Valid JSON, but a list where a record object is needed.
        QTest::newRow("json list") << QVariant(QStringLiteral("[1,2]"));
        QTest::newRow("not json") << QVariant(QStringLiteral("{broken"));
        QTest::newRow("not text") << QVariant(qint64(12));
    }
    void unreadableStoredValuesAreIgnored()
    {
        QFETCH(QVariant, stored);
        m_store->values.insert(PlaybackHistory::preferenceKey("7"), stored);
        PlaybackHistory history;
        QSignalSpy changed(&history, &PlaybackHistory::changed);
        testenv::waitTask(history.restore("7"));
        QVERIFY(!history.latest("7"));
        // Nothing was restored, so listeners are not told of a change.
        QCOMPARE(changed.size(), 0);
    }

private:
    // Not owned: the platform holds the store.
    SlowPreferences *m_store = nullptr;
};

QTEST_GUILESS_MAIN(TestPlaybackHistory)
#include "test_playback_history.moc"
