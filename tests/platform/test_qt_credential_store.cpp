/*
 * Checks a credential store against a real secret service, or against none, as an environment
 * variable decides. With the service, values are written, read, replaced and removed; without it,
 * each operation must report failure through its result. The store's operations are tasks, and
 * each is waited for before the next starts, because every step builds on the one before.
 */
#include "platform/qt_credential_store.h"
#include "support/environment.h"
#include "support/task_wait.h"

#include <QRandomGenerator>
#include <QTest>

// The real credential store. Through tests/support/with_keychain.sh it talks to a private
// GNOME Keyring; run on its own it finds no secret service and must say so.
class TestQtCredentialStore : public QObject
{
    Q_OBJECT

    bool m_secretService = false;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // Only "1" enables the tests that need the service. Unset or empty also redirects the bus
        // address; another value runs the test for a missing service but leaves the address alone.
        // The change must come before a store first connects to the bus.
        m_secretService = qgetenv("QINGCHUAN_SECRET_SERVICE") == "1";
        if (!m_secretService && qEnvironmentVariableIsEmpty("QINGCHUAN_SECRET_SERVICE")) {
            // Not inside the keychain session: make sure no desktop's secret service answers.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qingchuan-test-bus");
        }
    }

    void roundTrip()
    {
        if (!m_secretService)
            QSKIP("needs the secret service of tests/support/with_keychain.sh");
        QtCredentialStore store(QStringLiteral("qingchuan-test"));
        // The random number keeps an item left by an interrupted run from spoiling the first read,
        // which expects nothing.
        const QString key = QStringLiteral("token-%1").arg(QRandomGenerator::global()->generate());
        QCOMPARE(testenv::waitTask(store.read(key)), std::nullopt);
        // The text mixes Chinese, ASCII and a symbol, so a loss in encoding would show when it is
        // read back.
        QVERIFY(testenv::waitTask(store.write(key, QStringLiteral("第一 token ✓"))));
        QCOMPARE(testenv::waitTask(store.read(key)), std::optional<QString>(QStringLiteral("第一 token ✓")));
        // A second write under the same key replaces the value.
        QVERIFY(testenv::waitTask(store.write(key, QStringLiteral("second"))));
        QCOMPARE(testenv::waitTask(store.read(key)), std::optional<QString>(QStringLiteral("second")));
        QVERIFY(testenv::waitTask(store.remove(key)));
        QCOMPARE(testenv::waitTask(store.read(key)), std::nullopt);
        // Removing what is not there is no failure.
        QVERIFY(testenv::waitTask(store.remove(key)));
    }

    void itemsAreSeparate()
    {
        if (!m_secretService)
            QSKIP("needs the secret service of tests/support/with_keychain.sh");
        QtCredentialStore store(QStringLiteral("qingchuan-test"));
        QVERIFY(testenv::waitTask(store.write(QStringLiteral("access"), QStringLiteral("a-token"))));
        QVERIFY(testenv::waitTask(store.write(QStringLiteral("refresh"), QStringLiteral("r-token"))));
        QCOMPARE(testenv::waitTask(store.read(QStringLiteral("access"))),
                 std::optional<QString>(QStringLiteral("a-token")));
        QCOMPARE(testenv::waitTask(store.read(QStringLiteral("refresh"))),
                 std::optional<QString>(QStringLiteral("r-token")));
        // Removing one key must leave the other readable. The names are fixed here, so both are
        // removed by the end and nothing stays behind for the next run.
        QVERIFY(testenv::waitTask(store.remove(QStringLiteral("access"))));
        QCOMPARE(testenv::waitTask(store.read(QStringLiteral("refresh"))),
                 std::optional<QString>(QStringLiteral("r-token")));
        QVERIFY(testenv::waitTask(store.remove(QStringLiteral("refresh"))));
    }

    void unavailableWithoutSecretService()
    {
        if (m_secretService)
            QSKIP("a secret service is running");
        QtCredentialStore store(QStringLiteral("qingchuan-test"));
        QCOMPARE(testenv::waitTask(store.write(QStringLiteral("access"), QStringLiteral("secret"))), false);
        QCOMPARE(testenv::waitTask(store.read(QStringLiteral("access"))), std::nullopt);
        // Without a service removal fails, while with one, removing an absent key succeeds. A read
        // gives no value in both cases, so it cannot tell them apart.
        QCOMPARE(testenv::waitTask(store.remove(QStringLiteral("access"))), false);
    }
};

// This needs no display, as only a core application is created.
QTEST_GUILESS_MAIN(TestQtCredentialStore)
#include "test_qt_credential_store.moc"
