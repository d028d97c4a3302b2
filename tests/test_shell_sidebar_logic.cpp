/*
 * Table-driven checks of the sidebar's plain logic, run without any widget: the account card built
 * from an optional user record, the tap sequence that unlocks debugging, the debug password
 * comparison and the site link. Three of the four tests take their rows from a companion _data
 * slot, which Qt Test runs first and pairs by name. The lock test is a single sequence instead,
 * because its outcome depends on the order of the calls.
 */
#include "shell_sidebar_logic.h"

#include "support/environment.h"

#include <QJsonDocument>
#include <QTest>

class TestShellSidebar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The rows pin the order of choice for the name: a usable nickname, then user_no, then the
    // signed-out text. Initials come from whichever name won, so a fallback name changes both
    // columns.
    void account_data()
    {
        QTest::addColumn<QString>("userJson"); // empty: nobody
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("avatar");

        QTest::newRow("nobody") << ""
                                << "未登录"
                                << "未登"
                                << "";
        QTest::newRow("nickname") << "{\"nickname\":\"alice\",\"user_no\":\"u1\"}"
                                  << "alice"
                                  << "AL"
                                  << "";
        QTest::newRow("user number text") << "{\"user_no\":\"u12\"}"
                                          << "u12"
                                          << "U1"
                                          << "";
        // A JSON number is accepted as well as text. 12345 must come out as the plain digits
        // "12345", whose first two characters give the initials "12".
        QTest::newRow("user number as a number") << "{\"nickname\":\"\",\"user_no\":12345}"
                                                 << "12345"
                                                 << "12"
                                                 << "";
        // A name with a single character gives a single initial, with no padding.
        QTest::newRow("one Chinese character") << "{\"nickname\":\"晴\"}"
                                               << "晴"
                                               << "晴"
                                               << "";
        // An empty nickname counts as missing. With no user_no to fall back on, a signed-in record
        // reads just like nobody.
        QTest::newRow("empty nickname and no number") << "{\"nickname\":\"\"}"
                                                      << "未登录"
                                                      << "未登"
                                                      << "";
        QTest::newRow("null number") << "{\"user_no\":null}"
                                     << "未登录"
                                     << "未登"
                                     << "";
        // An empty user_no differs from a null one: it counts as present, so the name stays empty
        // and the initials become "?" in place of the signed-out text.
        QTest::newRow("empty number") << "{\"user_no\":\"\"}"
                                      << ""
                                      << "?"
                                      << "";
        // A list or an object is no name: the card reads as for a missing one, never as JSON.
        QTest::newRow("nickname an empty list") << "{\"nickname\":[],\"user_no\":\"u12\"}"
                                                << "u12"
                                                << "U1"
                                                << "";
        QTest::newRow("nickname a list of text") << "{\"nickname\":[\"晴川同学\"]}"
                                                 << "未登录"
                                                 << "未登"
                                                 << "";
        QTest::newRow("nickname an object, number a list")
            << "{\"nickname\":{\"text\":\"晴川\"},\"user_no\":[\"u12\"]}"
            << "未登录"
            << "未登"
            << "";
        // An avatar_url of the wrong type leaves the address empty without disturbing the name
        // beside it.
        QTest::newRow("picture a list") << "{\"nickname\":\"bo\",\"avatar_url\":[\"https://x.test/a.png\"]}"
                                        << "bo"
                                        << "BO"
                                        << "";
        // The thumb and its skin tone take four UTF-16 units but are one visible character.
        // Cutting after two units would lose the tone, so initials have to count whole characters:
        // the emoji, then "o" in upper case.
        QTest::newRow("emoji with modifier stays whole")
            << QString::fromUtf8("{\"nickname\":\"👍🏽ok\"}") << QString::fromUtf8("👍🏽ok")
            << QString::fromUtf8("👍🏽O") << "";
        QTest::newRow("picture") << "{\"nickname\":\"bo\",\"avatar_url\":\"https://x.test/a.png\"}"
                                 << "bo"
                                 << "BO"
                                 << "https://x.test/a.png";
    }
    void account()
    {
        QFETCH(QString, userJson);
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QFETCH(QString, avatar);
        std::optional<QJsonObject> user;
        // Only an empty cell leaves the optional unset. Text that fails to parse would still
        // become an empty object, so a typing slip in a row tests a user without fields, not
        // nobody.
        if (!userJson.isEmpty())
            user = QJsonDocument::fromJson(userJson.toUtf8()).object();
        const auto account = SidebarAccount::fromUser(user);
        QCOMPARE(account.name, name);
        QCOMPARE(account.initials, initials);
        QCOMPARE(account.avatarUrl, avatar);
    }

    // A long press succeeds only after a double tap and uses up the armed state, whatever happens
    // to the attempt that follows.
    void debugLock()
    {
        DebugLock lock;
        QVERIFY(!lock.longPress());
        lock.doubleTap();
        QVERIFY(lock.armed());
        QVERIFY(lock.longPress());
        // A failed or cancelled attempt needs a fresh double tap.
        QVERIFY(!lock.longPress());
        // Arming is a state, not a toggle or a count: the second double tap neither disarms the
        // lock nor buys a second long press.
        lock.doubleTap();
        lock.doubleTap();
        QVERIFY(lock.longPress());
        QVERIFY(!lock.armed());
    }

    // The comparison is exact: nothing is trimmed and letter case matters.
    void password_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("equal") << "s3cret"
                               << "s3cret" << true;
        QTest::newRow("trailing space") << "s3cret "
                                        << "s3cret" << false;
        QTest::newRow("letter case") << "S3cret"
                                     << "s3cret" << false;
        // Typed and configured text are equal here and still refused. An empty configured password
        // means that no input unlocks, so a bare equality test would not be enough.
        QTest::newRow("none configured, empty typed") << ""
                                                      << "" << false;
        QTest::newRow("none configured") << "anything"
                                         << "" << false;
    }
    void password()
    {
        QFETCH(QString, typed);
        QFETCH(QString, configured);
        QFETCH(bool, accepted);
        QCOMPARE(debugPasswordAccepted(typed, configured), accepted);
    }

    void siteLink_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::newRow("whole address") << "https://www.example.com/about"
                                       << "www.example.com"
                                       << "https://www.example.com";
        QTest::newRow("http becomes https") << "http://example.com"
                                            << "example.com"
                                            << "https://example.com";
        QTest::newRow("bare host") << "example.com"
                                   << "example.com"
                                   << "https://example.com";
        QTest::newRow("missing") << ""
                                 << ""
                                 << "";
    }
    void siteLink()
    {
        QFETCH(QString, setting);
        QFETCH(QString, host);
        QFETCH(QString, address);
        const auto link = SiteLink::fromSetting(setting);
        QCOMPARE(link.host, host);
        QCOMPARE(link.address.toString(), address);
    }
};

// A QCoreApplication is enough, since nothing here creates a widget. The moc include below is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestShellSidebar)
#include "test_shell_sidebar_logic.moc"
