/*
 * Runs the profile page inside a real window while a loopback server answers its requests, and
 * checks what the widgets then show. init() builds a fresh platform, logger, server, signed-in
 * session and window before each test, and cleanup() takes them down with the page first. A test
 * registers its answers, calls show(), which makes the page load by itself, and then waits with
 * the QTRY macros because answers arrive through the event loop. Widgets are found by type or
 * object name, so those names are part of what the page must keep. Later loads come from the
 * scroll area's refresh() or from finishing the e-mail binding.
 */
#include "pages/profile/me_page.h"

#include "services/network_logger.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/avatar_circle.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

using namespace authfixtures;

namespace {

// These paths serve as route keys on the server and as filters on its recorded requests;
// summaryPath is also compared with the paths in the network log.
const QString mePath = QStringLiteral("/api/v1/me");
const QString summaryPath = QStringLiteral("/api/v1/study/summary");
const QString progressPath = QStringLiteral("/api/v1/study/progress");
const QString bindingsPath = QStringLiteral("/api/v1/auth/bindings");

// What one load answers, in the shape the server gives.
struct Answers
{
    QByteArray me = R"({"nickname": "晴川同学", "user_no": "QC1"})";
    // 5400000 ms is 1.5 hours, so with the one progress item below, the loaded statistics read
    // "1", "3", "1.5h", "6".
    QByteArray summary = R"({"streak_days": 6, "favorite_words": 3, "total_listen_ms": 5400000})";
    QByteArray progress = R"({"items": [{"content_item_id": 1}], "total": 1})";
    QByteArray bindings = R"({"email": "reader@qq.com", "providers": ["wechat"]})";
};

} // namespace

// The profile page through its widgets, against a real server on loopback, signed in.
class TestMePage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The order matters: the API is pointed at the server, so the server has to exist first, and
    // signing in needs both. Tests go on to expect exactly 4 requests after show(), so signing in
    // must leave the server's count at zero.
    void init()
    {
        installFakePlatform();
        // summariesAnswered() counts this logger's records; a new logger for each test keeps
        // earlier requests out of that count.
        ServiceRegistry::instance().install(std::make_unique<NetworkLogger>());
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_window = std::make_unique<QWidget>();
        // At this width the four statistic cards fit in one row;
        // aNarrowWindowStacksTheStatistics() starts from that and shrinks the window to 600.
        m_window->resize(1360, 860);
        // Constructing the layout with the window as parent installs it there, which is where
        // show() finds it through layout().
        new QVBoxLayout(m_window.get());
        // Qt Test runs every test function on the same object, so the count would otherwise carry
        // over from the previous test.
        m_logouts = 0;
    }

    // Deleting the window deletes the page with it, while the server still exists. The server goes
    // last, after dropConnections().
    void cleanup()
    {
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    void showsTheLoadOnceItHasArrived()
    {
        // The gate holds back the four replies, so the state before the load can be examined
        // without racing against the server.
        Gate gate;
        Answers answers;
        m_server->on("GET", mePath, gate.holding(Reply::data(answers.me)));
        m_server->on("GET", summaryPath, gate.holding(Reply::data(answers.summary)));
        m_server->on("GET", progressPath, gate.holding(Reply::data(answers.progress)));
        m_server->on("GET", bindingsPath, gate.holding(Reply::data(answers.bindings)));
        show();

        // All four are asked for at once; until they answer the page shows its starting values
        // and the signed-in user's name.
        QTRY_COMPARE(m_server->requestCount(), 4);
        QCOMPARE(m_server->requestsTo("GET", progressPath).first().query, QStringLiteral("limit=50"));
        // The order is books read, words, listening time, streak, as the labels at the end of this
        // test confirm.
        QCOMPARE(stats(), (QStringList{"0", "0", "0m", "0"}));
        QCOMPARE(label("streak")->text(), QStringLiteral("🔥 连续学习 0 天"));
        QCOMPARE(bindingLine(), QStringLiteral("绑定邮箱，同步多个平台的学习记录"));
        QVERIFY(!label("boundPill")->isVisible());
        // This name comes from signing in and differs from the one in the answers, so the later
        // change to 晴川同学 proves that the load supplied it.
        QCOMPARE(name(), QStringLiteral("小晴"));

        gate.open();
        QTRY_COMPARE(stats(), (QStringList{"1", "3", "1.5h", "6"}));
        QCOMPARE(name(), QStringLiteral("晴川同学"));
        // The initials are the first two characters of the four-character nickname.
        QCOMPARE(m_window->findChild<AvatarCircle *>("avatar")->initials(), QStringLiteral("晴川"));
        QCOMPARE(label("streak")->text(), QStringLiteral("🔥 连续学习 6 天"));
        QCOMPARE(bindingLine(), QStringLiteral("re***@qq.com · 微信"));
        QVERIFY(label("boundPill")->isVisible());
        QCOMPARE(m_window->findChild<IconView *>("bindingIcon")->name(), QStringLiteral("mark_email_read"));
        QCOMPARE(statLabels(), (QStringList{"读过绘本", "累计生词", "总时长", "连续天数"}));
    }

    // A load changes the page only when all four calls succeed.
    void aFailedCallChangesNothing_data()
    {
        // Each row holds the path of the one call that is made to answer with an error.
        QTest::addColumn<QString>("failing");
        QTest::newRow("user record") << mePath;
        QTest::newRow("summary") << summaryPath;
        QTest::newRow("progress") << progressPath;
        QTest::newRow("bindings") << bindingsPath;
    }
    void aFailedCallChangesNothing()
    {
        QFETCH(QString, failing);
        // A first successful load puts real values on the page, so that keeping them can be told
        // apart from falling back to the starting zeros.
        answer(Answers());
        show();
        QTRY_COMPARE(stats(), (QStringList{"1", "3", "1.5h", "6"}));

        // The three answers replaced here would visibly alter the page: no books, 40 words, one
        // minute and a streak of 9. The user record stays the same, and the test makes no claim
        // about the name.
        Answers changed;
        changed.summary = R"({"streak_days": 9, "favorite_words": 40, "total_listen_ms": 60000})";
        changed.progress = R"({"items": [], "total": 0})";
        changed.bindings = R"({"email": ""})";
        answer(changed);
        // This must follow answer(), which registers a good reply for the same path and would
        // otherwise overwrite the error.
        m_server->on("GET", failing, Reply::error(500, QStringLiteral("服务器忙")));
        m_server->clearRequests();
        PageScroll *scroll = m_window->findChild<PageScroll *>();
        scroll->refresh();
        // The flag is set as soon as refresh() returns. Checking it here means that the wait below
        // really sees the refresh end, rather than passing before it began.
        QVERIFY(scroll->isRefreshing());
        QTRY_VERIFY(!scroll->isRefreshing());
        // One failing call does not keep the other three from being sent.
        QCOMPARE(m_server->requestCount(), 4);
        QCOMPARE(stats(), (QStringList{"1", "3", "1.5h", "6"}));
        QCOMPARE(bindingLine(), QStringLiteral("re***@qq.com · 微信"));
        QVERIFY(!SnackBar::current(m_window.get()));
    }

    // Two loads at once: the one started last wins, whichever answers last.
    void anOlderLoadNeverPaintsOverANewerOne()
    {
        Gate first;
        // The handler keeps its own reference to the counter, and the counter is atomic because
        // the handler runs off the test's thread: if it waited on this thread, first.open() could
        // never be reached.
        auto calls = std::make_shared<std::atomic_int>(0);
        answer(Answers());
        m_server->on("GET", summaryPath, [calls, future = first.future()](const RecordedRequest &) {
            // fetch_add() returns the value before the addition, so 0 picks out the first load's
            // summary request, which then blocks; the second passes straight through.
            if (calls->fetch_add(1) == 0) {
                future.wait();
                return Reply::data(R"({"streak_days": 1})");
            }
            return Reply::data(R"({"streak_days": 2})");
        });
        show();
        // The first load's summary request has to reach the server before the refresh starts;
        // otherwise the newer load could take number 0 and be the one held.
        QTRY_COMPARE(m_server->requestCount(), 4);
        m_window->findChild<PageScroll *>()->refresh();
        QTRY_COMPARE(label("streak")->text(), QStringLiteral("🔥 连续学习 2 天"));

        first.open();
        // Wait until the late answer has been logged as completed. Without this the last
        // comparison could pass simply because the old answer had not come back yet.
        QTRY_VERIFY(summariesAnswered() == 2);
        // Gives work already queued by that answer its chance to run, so a wrong repaint would
        // show.
        QCoreApplication::processEvents();
        QCOMPARE(label("streak")->text(), QStringLiteral("🔥 连续学习 2 天"));
    }

    void bindingAnEmailReloads()
    {
        Answers unbound;
        // A linked provider without an e-mail still counts as unbound: the card shows the
        // invitation and the link icon.
        unbound.bindings = R"({"email": "", "providers": ["wechat"]})";
        answer(unbound);
        m_server->on("POST", bindpaths::SendCode, Reply::data(R"({"requires_password": false})"));
        m_server->on("POST", bindpaths::Bind, Reply::data(sessionData("access-2", "refresh-2")));
        show();
        QTRY_COMPARE(stats(), (QStringList{"1", "3", "1.5h", "6"}));
        QCOMPARE(bindingLine(), QStringLiteral("绑定邮箱，同步多个平台的学习记录"));
        QCOMPARE(m_window->findChild<IconView *>("bindingIcon")->name(), QStringLiteral("link"));

        // The bound answer is in place before the dialog opens, so the new line can appear only if
        // the page asks again after binding.
        Answers bound;
        bound.bindings = R"({"email": "reader@qq.com", "providers": ["wechat"]})";
        answer(bound);
        m_server->clearRequests();
        QTest::mouseClick(m_window->findChild<QWidget *>("bindingCard"), Qt::LeftButton);
        QLineEdit *email = nullptr;
        // The macro evaluates the assignment again on each try, so the pointer is picked up once
        // the dialog has created its field.
        QTRY_VERIFY((email = m_window->findChild<QLineEdit *>("email")) && email->isVisible());
        QTest::keyClicks(email, QStringLiteral("reader@qq.com"));
        QTest::keyClick(email, Qt::Key_Return);
        // Looked up once without waiting, so the code field must already exist while the e-mail
        // step is showing. Typing waits for its focus, which marks the move to the second step.
        QLineEdit *code = m_window->findChild<QLineEdit *>("code");
        QTRY_VERIFY(code->hasFocus());
        QTest::keyClicks(code, QStringLiteral("654321"));
        QTest::keyClick(code, Qt::Key_Return);

        QTRY_COMPARE(bindingLine(), QStringLiteral("re***@qq.com · 微信"));
        QCOMPARE(SnackBar::current(m_window.get())->text(), QStringLiteral("邮箱绑定成功，多平台账号已同步"));
        QCOMPARE(SnackBar::current(m_window.get())->durationMs(), 4000);
        // Counted since clearRequests(), so a successful binding causes one reload and no more.
        QCOMPARE(m_server->requestsTo("GET", bindingsPath).size(), 1);
    }

    void aBoundEmailOnlyShowsTheNotice()
    {
        answer(Answers());
        show();
        // Until the load arrives the page holds no bound e-mail, and a click would open the
        // binding dialog instead of the notice.
        QTRY_COMPARE(bindingLine(), QStringLiteral("re***@qq.com · 微信"));
        m_server->clearRequests();
        QTest::mouseClick(m_window->findChild<QWidget *>("bindingCard"), Qt::LeftButton);
        QLabel *address = nullptr;
        QTRY_VERIFY((address = m_window->findChild<QLabel *>("boundEmail")));
        // The notice gives the address in full, unlike the masked line on the card.
        QCOMPARE(address->text(), QStringLiteral("reader@qq.com"));
        QTest::mouseClick(m_window->findChild<QPushButton *>("acknowledge"), Qt::LeftButton);
        // The label must leave the window's object tree; merely hiding it would not satisfy this.
        QTRY_VERIFY(!m_window->findChild<QLabel *>("boundEmail"));
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(!SnackBar::current(m_window.get()));
    }

    void signingOutCallsTheShellOnce()
    {
        answer(Answers());
        show();
        auto *button = m_window->findChild<QPushButton *>("logout");
        QCOMPARE(button->text(), QStringLiteral("退出登录"));
        // The two clicks follow each other without waiting, so the page has to ignore the second
        // by itself.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_logouts, 1);
    }

    void settingsRowsSaySoon()
    {
        answer(Answers());
        show();
        // findChildren() follows the order of the children, so the indices below depend on the
        // order in which the page creates its rows.
        const QList<QWidget *> rows = m_window->findChildren<QWidget *>("menuRow");
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0]->findChild<QLabel *>("trailing")->text(), QStringLiteral("每晚 20:30"));
        QTest::mouseClick(rows[3], Qt::LeftButton);
        SnackBar *snack = SnackBar::current(m_window.get());
        QVERIFY(snack);
        QCOMPARE(snack->text(), QStringLiteral("该设置项即将上线"));
        QCOMPARE(snack->durationMs(), 1000);
    }

    void aNarrowWindowStacksTheStatistics()
    {
        answer(Answers());
        show();
        // The list is fetched once and used on both sides of the resize, so the page must move its
        // cards rather than rebuild them.
        const QList<StatCard *> cards = m_window->findChildren<StatCard *>();
        QTRY_COMPARE(cards[3]->y(), cards[0]->y());
        QCOMPARE(m_window->findChild<AvatarCircle *>("avatar")->width(), 82);

        m_window->resize(600, 860);
        // The third card drops below the first and, as the next lines check, lines up under it:
        // two rows of two. The wait is needed because layouts are applied through events.
        QTRY_VERIFY(cards[2]->y() > cards[0]->y());
        QCOMPARE(cards[1]->y(), cards[0]->y());
        QCOMPARE(cards[2]->x(), cards[0]->x());
        QCOMPARE(m_window->findChild<AvatarCircle *>("avatar")->width(), 56);
    }

private:
    // The window owns the page, so the returned pointer is valid only until cleanup(). Register
    // the server's answers before calling this, as the page starts loading without being asked.
    MePage *show()
    {
        auto *page = new MePage([this] { ++m_logouts; }, m_window.get());
        m_window->layout()->addWidget(page);
        m_window->show();
        return page;
    }

    // Replaces the replies of all four routes at once; call it again to change what the next load
    // receives.
    void answer(const Answers &answers)
    {
        m_server->on("GET", mePath, Reply::data(answers.me));
        m_server->on("GET", summaryPath, Reply::data(answers.summary));
        m_server->on("GET", progressPath, Reply::data(answers.progress));
        m_server->on("GET", bindingsPath, Reply::data(answers.bindings));
    }

    int summariesAnswered() const
    {
        int answered = 0;
        for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
            answered += record->path() == summaryPath && record->isCompleted();
        return answered;
    }

    // Gives null when no label has that name, and the callers use the result unchecked, so the
    // page must have been created first.
    QLabel *label(const char *name) const { return m_window->findChild<QLabel *>(QLatin1String(name)); }
    // Reads the label's fullText property rather than its text(). A label without that property
    // would give an empty string here.
    QString name() const { return label("name")->property("fullText").toString(); }
    QString bindingLine() const { return label("bindingLine")->property("fullText").toString(); }

    // Values come in child order, so an expected list also fixes the order in which the cards are
    // created.
    QStringList stats() const
    {
        QStringList values;
        for (StatCard *card : m_window->findChildren<StatCard *>())
            values << card->value();
        return values;
    }
    QStringList statLabels() const
    {
        QStringList labels;
        for (StatCard *card : m_window->findChildren<StatCard *>())
            labels << card->label();
        return labels;
    }

    // Declared before the window, so that on destruction the window and its page still go first,
    // as in cleanup().
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    int m_logouts = 0;
};

// Creates a QApplication, which widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMePage)
#include "test_me_page.moc"
