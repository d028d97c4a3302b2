/*
 * Exercises the preferences store against real files, mostly by writing through one store, letting
 * it go and reading through a second, so that a value kept only in memory cannot pass. Each test
 * starts with a new temporary folder. The executable also has a child mode, chosen in main, in
 * which writeForever rewrites the file endlessly; survivesAKillMidWrite starts that child, reads
 * the file while it is being replaced, kills the child and checks what is left. That test depends
 * on the order in which the child stores its two values.
 */
#include "platform/qt_preferences.h"

#include "base/errors.h"
#include "support/environment.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Readers compare a payload's length with this figure, so a value cut short shows up even before
// its letters are compared.
constexpr qsizetype payloadSize = 1024 * 1024;

// One letter repeated, chosen by the number: 1 gives all 'b', 25 gives 'z', 26 gives 'a'.
// Neighbouring numbers always differ, which lets the kill test tell one write's payload from the
// next.
QString payload(qint64 n)
{
    return QString(payloadSize, QChar(char16_t(u'a' + n % 26)));
}

// Child mode: writes ever new values until it is killed, saying after each write is on disk.
QCoro::Task<> writeForever(QtPreferencesStore &store)
{
    // The payload goes first, so on disk it can be one step ahead of the counter but not behind
    // it. Swapping the two calls would break the final check of survivesAKillMidWrite.
    for (qint64 n = 1;; ++n) {
        co_await store.setValue(QStringLiteral("payload"), payload(n));
        co_await store.setValue(QStringLiteral("counter"), n);
        std::printf("%lld\n", static_cast<long long>(n));
        // Output to a pipe is buffered in blocks; without the flush the parent would wait long for
        // its first line.
        std::fflush(stdout);
    }
}

// A new store for each call, so the answer comes from the file. Writes by another store must have
// finished before this is called.
QVariant read(const QString &path, const QString &key)
{
    QtPreferencesStore store(path);
    return testenv::waitTask(store.value(key));
}

} // namespace

class TestQtPreferences : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The subfolder does not exist in a new temporary folder, so a store's first write has to
    // create it.
    QString path() const { return m_dir->filePath(QStringLiteral("qingchuan/preferences.json")); }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    // Qt Test calls this before every test function and every data row, so no row sees another's
    // file. Replacing the pointer deletes the previous folder.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void defaultLocation()
    {
        QCoreApplication::setApplicationName(QStringLiteral("qingchuan"));
        QVERIFY(QtPreferencesStore::defaultFilePath().endsWith(QLatin1String("/qingchuan/preferences.json")));
    }

    void keepsTypesAcrossReload_data()
    {
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral("晴川 \"阅\""))
                              << QVariant(QStringLiteral("晴川 \"阅\""));
        QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString());
        QTest::newRow("text of digits") << QVariant(QStringLiteral("42")) << QVariant(QStringLiteral("42"));
        // Integers come back as qint64 whatever width they were given in.
        QTest::newRow("int") << QVariant(int(7)) << QVariant(qint64(7));
        QTest::newRow("negative integer") << QVariant(qint64(-5)) << QVariant(qint64(-5));
        QTest::newRow("epoch milliseconds")
            << QVariant(qint64(1765000000123)) << QVariant(qint64(1765000000123));
        // 2^60 + 1 needs 61 significant bits and a double holds 53, so a store that passed
        // integers through a double would return 2^60.
        QTest::newRow("integer beyond 2^53")
            << QVariant((qint64(1) << 60) + 1) << QVariant((qint64(1) << 60) + 1);
        // Must stay a double, although its value could equally be written as the integer 3.
        QTest::newRow("whole double") << QVariant(3.0) << QVariant(3.0);
        QTest::newRow("zero double") << QVariant(0.0) << QVariant(0.0);
        QTest::newRow("fraction") << QVariant(1.25) << QVariant(1.25);
        QTest::newRow("true") << QVariant(true) << QVariant(true);
        QTest::newRow("false") << QVariant(false) << QVariant(false);
    }
    void keepsTypesAcrossReload()
    {
        QFETCH(QVariant, given);
        QFETCH(QVariant, expected);
        {
            QtPreferencesStore store(path());
            testenv::waitTask(store.setValue(QStringLiteral("key"), given));
            QCOMPARE(testenv::waitTask(store.value(QStringLiteral("key"))), expected);
        }
        const QVariant reloaded = read(path(), QStringLiteral("key"));
        // Comparing the variants alone is not enough: QVariant converts between numbers, so 3.0
        // equals the integer 3.
        QCOMPARE(reloaded.metaType(), expected.metaType());
        QCOMPARE(reloaded, expected);
    }

    void removeAndKeys()
    {
        {
            QtPreferencesStore store(path());
            testenv::waitTask(store.setValue(QStringLiteral("a"), 1));
            testenv::waitTask(store.setValue(QStringLiteral("b"), true));
            testenv::waitTask(store.remove(QStringLiteral("a")));
            // Removing an absent key completes without an error.
            testenv::waitTask(store.remove(QStringLiteral("never there")));
        }
        QtPreferencesStore store(path());
        QCOMPARE(testenv::waitTask(store.keys()), QStringList{QStringLiteral("b")});
        QVERIFY(!testenv::waitTask(store.value(QStringLiteral("a"))).isValid());
    }

    void refusesOtherTypes()
    {
        QtPreferencesStore store(path());
        // The error surfaces when the task is awaited. The check after it makes sure the refused
        // value was not kept in memory either.
        QVERIFY_THROWS_EXCEPTION(
            AppError, testenv::waitTask(store.setValue(QStringLiteral("k"), QVariant(QByteArray("x")))));
        QVERIFY(!testenv::waitTask(store.value(QStringLiteral("k"))).isValid());
    }

    void changesAreSeenAtOnceAndWrittenInOrder_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("while the file is read") << false;
        QTest::newRow("after the file was read") << true;
    }
    void changesAreSeenAtOnceAndWrittenInOrder()
    {
        QFETCH(bool, readFirst);
        {
            QtPreferencesStore store(path());
            // Waiting for any answer makes sure the file has been read before the first change;
            // without it the changes arrive during the read.
            if (readFirst)
                testenv::waitTask(store.keys());
            std::vector<QCoro::Task<>> writes;
            for (int n = 1; n <= 50; ++n)
                writes.push_back(store.setValue(QStringLiteral("counter"), n));
            // Asked before any of the 50 tasks has been waited for, so the latest value must be
            // visible ahead of its write.
            QCOMPARE(testenv::waitTask(store.value(QStringLiteral("counter"))), QVariant(qint64(50)));
            for (auto &write : writes)
                testenv::waitTask(std::move(write));
        }
        // A write landing out of order would leave a number below 50 here.
        QCOMPARE(read(path(), QStringLiteral("counter")), QVariant(qint64(50)));
    }

    // A write asked for while one is on its way joins the next one instead of queueing its own.
    void writesCoalesce_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("while the file is read") << false;
        QTest::newRow("after the file was read") << true;
    }
    void writesCoalesce()
    {
        QFETCH(bool, readFirst);
        {
            QtPreferencesStore store(path());
            if (readFirst)
                testenv::waitTask(store.keys());
            std::vector<QCoro::Task<>> writes;
            for (int n = 1; n <= 30; ++n) {
                writes.push_back(store.setValue(QStringLiteral("position"), n * 1000));
                writes.push_back(store.setValue(QStringLiteral("second"), n));
            }
            for (auto &write : writes)
                testenv::waitTask(std::move(write));
            // Sixty changes were asked for: at most one write is under way when the rest arrive,
            // and one more carries all of those. It is an upper bound because a single write may
            // also cover everything.
            QVERIFY2(store.fileWrites() <= 2, qPrintable(QString::number(store.fileWrites())));
            // Once nothing is on its way, the next change writes at once.
            testenv::waitTask(store.setValue(QStringLiteral("second"), 31));
            QVERIFY(store.fileWrites() <= 3);
        }
        QCOMPARE(read(path(), QStringLiteral("position")), QVariant(qint64(30000)));
        QCOMPARE(read(path(), QStringLiteral("second")), QVariant(qint64(31)));
    }

    void pendingWriteLandsWhenTheStoreGoes()
    {
        {
            QtPreferencesStore store(path());
            testenv::waitTask(store.keys());
            // Neither is waited for: the first is on the worker, the second pending.
            auto first = store.setValue(QStringLiteral("a"), 1);
            // Locals are destroyed in reverse order, so both tasks are dropped before the store
            // goes. The values must reach the file all the same.
            auto second = store.setValue(QStringLiteral("b"), 2);
        }
        QCOMPARE(read(path(), QStringLiteral("a")), QVariant(qint64(1)));
        QCOMPARE(read(path(), QStringLiteral("b")), QVariant(qint64(2)));
    }

    void fileIsPrivate()
    {
        QtPreferencesStore store(path());
        testenv::waitTask(store.setValue(QStringLiteral("k"), QStringLiteral("v")));
        const QFile::Permissions permissions = QFile::permissions(path());
        QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(permissions & others, QFile::Permissions());
    }

    void unreadableFileStartsEmpty()
    {
        // The store has not run yet and QFile does not create folders, so the test makes it.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The braces are never closed, so this does not parse as JSON.
        file.write("{\"half\": {\"int\": 1");
        file.close();
        {
            QtPreferencesStore store(path());
            QVERIFY(testenv::waitTask(store.keys()).isEmpty());
            // The damaged file must not block later writes; the new value replaces it.
            testenv::waitTask(store.setValue(QStringLiteral("k"), 2.5));
        }
        QCOMPARE(read(path(), QStringLiteral("k")), QVariant(2.5));
    }

    void staleTemporaryFileIsHarmless()
    {
        {
            QtPreferencesStore store(path());
            testenv::waitTask(store.setValue(QStringLiteral("k"), QStringLiteral("kept")));
        }
        // What a write cut short leaves behind: a half-written temporary file beside the real one.
        QFile stale(path() + QStringLiteral(".Ab12Cd"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("{\"k\": \"bro");
        stale.close();
        {
            // The real file must be read rather than the leftover, and a further write must
            // succeed with the leftover still there.
            QtPreferencesStore store(path());
            QCOMPARE(testenv::waitTask(store.value(QStringLiteral("k"))), QVariant(QStringLiteral("kept")));
            testenv::waitTask(store.setValue(QStringLiteral("k2"), true));
        }
        QCOMPARE(read(path(), QStringLiteral("k")), QVariant(QStringLiteral("kept")));
        QCOMPARE(read(path(), QStringLiteral("k2")), QVariant(true));
    }

    void survivesAKillMidWrite_data()
    {
        QTest::addColumn<int>("extraDelayMs");
        // The delays shift the kill to different points of the child's write cycle.
        QTest::newRow("at once") << 0;
        QTest::newRow("a little later") << 7;
        QTest::newRow("later") << 23;
    }
    void survivesAKillMidWrite()
    {
        QFETCH(int, extraDelayMs);
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-forever"), path()});
        QVERIFY(writer.waitForStarted(5000));
        QByteArray output;
        // The first newline means that a payload and a counter are both on disk; before that the
        // file might not exist. The macro evaluates the expression repeatedly, so the output
        // accumulates.
        QTRY_VERIFY_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains('\n'), 30000);

        // While the writer rewrites the file over and over, whoever reads it finds a whole
        // file every time, never one cut short.
        QElapsedTimer watching;
        watching.start();
        int reads = 0;
        while (watching.elapsed() < 500) {
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Decodes the bytes just read, without a store in between.
            const QMap<QString, QVariant> values = QtPreferencesStore::decode(file.readAll());
            QCOMPARE(values.value(QStringLiteral("payload")).toString().size(), payloadSize);
            ++reads;
        }
        QVERIFY(reads > 0);

        QTest::qSleep(extraDelayMs);
        // On Unix this is SIGKILL, so the child gets no chance to finish or tidy up.
        writer.kill();
        QVERIFY(writer.waitForFinished(5000));

        QtPreferencesStore store(path());
        const QVariant counter = testenv::waitTask(store.value(QStringLiteral("counter")));
        const QVariant text = testenv::waitTask(store.value(QStringLiteral("payload")));
        // A missing counter would be an invalid variant, which toLongLong would quietly turn into
        // 0.
        QCOMPARE(counter.metaType().id(), QMetaType::LongLong);
        // The payload is one whole value, of the counter's write or of the one after it.
        const QString value = text.toString();
        QCOMPARE(value.size(), payloadSize);
        // With counter 4 on disk the payload is all 'e' (4) or, if the kill fell between the two
        // writes, all 'f' (5). A mixture matches neither.
        QVERIFY(value == payload(counter.toLongLong()) || value == payload(counter.toLongLong() + 1));
    }
};

// Written out instead of using a QTEST macro because the kill test starts this same executable as
// its writer.
int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--write-forever") == 0) {
        QCoreApplication application(argc, argv);
        QtPreferencesStore store(QString::fromLocal8Bit(argv[2]));
        // The coroutine keeps a reference to the store, which therefore has to outlive it; exec()
        // runs the event loop that resumes it after each write.
        auto task = writeForever(store);
        return QCoreApplication::exec();
    }
    QCoreApplication application(argc, argv);
    TestQtPreferences test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_qt_preferences.moc"
