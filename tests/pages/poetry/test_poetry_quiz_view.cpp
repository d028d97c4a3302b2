/*
 * Checks how the test centre starts a session from its mode cards, using a local scripted server.
 * A tap posts the mode to the sessions path, and the id in the answer goes to the first callback;
 * the duel card calls the second callback. Around that the tests cover what happens while a start
 * is pending, when it is refused, and when the list of question types fails to load.
 */
#include "pages/poetry/poetry_quiz_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_theme.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/snack_bar.h"

#include <QJsonDocument>
#include <QTest>

using namespace authfixtures;

namespace {

const QString typesPath = QStringLiteral("/api/v1/poetry/quiz/types");
const QString sessionsPath = QStringLiteral("/api/v1/poetry/quiz/sessions");

QByteArray json(const QJsonValue &value)
{
    // A JSON document has an array or an object at its root. A value that is neither becomes an
    // empty object through toObject().
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace

// The test centre against a scripted server.
class TestPoetryQuizView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        // Ends the test here if signing in fails.
        QVERIFY(signIn(*m_server));
    }

    void cleanup()
    {
        // Connections are dropped before the server goes.
        dropConnections();
        m_server.reset();
    }

    void aModeStartsOneSession()
    {
        // Keeps the first start pending, so that the later attempts fall inside it.
        Gate gate;
        m_server->on("GET", typesPath, Reply::error(500, QStringLiteral("题型暂不可用")));
        // JSON numbers are doubles; the callback must still receive the integer 42.
        m_server->on("POST", sessionsPath, gate.holding(Reply::data(json(QJsonObject{{"id", 42.0}}))));
        QList<qint64> started;
        PoetryQuizView view([&](qint64 id) { started << id; }, {}, {}, {});
        view.resize(900, 900);
        view.show();
        QTRY_COMPARE(m_server->requestsTo("GET", typesPath).size(), 1);

        // Two quick taps: one session.
        auto *random = view.findChild<PoetryCard *>("quizModeRandom");
        QTest::mouseClick(random, Qt::LeftButton);
        QVERIFY(view.isStarting());
        // Starting one mode switches off the other cards too, the duel included.
        QVERIFY(!view.findChild<PoetryCard *>("quizModeDuel")->isEnabled());
        QTest::mouseClick(random, Qt::LeftButton);
        // Calls start() directly with another mode, so the disabled cards cannot be what stops it;
        // the view has to turn it down itself.
        runDetached(view.start(QStringLiteral("recite")), "second start");
        QTRY_COMPARE(m_server->requestsTo("POST", sessionsPath).size(), 1);
        gate.open();
        QTRY_COMPARE(started, QList<qint64>{42});
        QCOMPARE(body(m_server->requestsTo("POST", sessionsPath).at(0)), QJsonObject({{"mode", "random"}}));
        // Counted again after the answer, which would catch a second request that was merely late.
        QCOMPARE(m_server->requestsTo("POST", sessionsPath).size(), 1);
        QVERIFY(random->isEnabled());
        // Without the server's forms the built-in line stands.
        QCOMPARE(view.typeNames(), QStringLiteral("填字 · 接下一句 · 接上一句 · 改错别字"));
    }

    void aFailedStartSaysWhyAndAllowsAnother()
    {
        // The second name is a number and still appears as text, "7", in the joined line.
        m_server->on("GET", typesPath,
                     Reply::data(json(QJsonArray{QJsonObject{{"type", "fill"}, {"name", "填空"}},
                                                 QJsonObject{{"type", "typo"}, {"name", 7}}})));
        m_server->on("POST", sessionsPath,
                     Reply::error(400, QStringLiteral("「背诵中」还没有诗，先去加入几首吧")));
        QList<qint64> started;
        int duels = 0;
        PoetryQuizView view([&](qint64 id) { started << id; }, [&] { ++duels; }, {}, {});
        view.resize(900, 900);
        view.show();
        QTRY_COMPARE(view.typeNames(), QStringLiteral("填空 · 7"));

        QTest::mouseClick(view.findChild<PoetryCard *>("quizModeRecite"), Qt::LeftButton);
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("「背诵中」还没有诗，先去加入几首吧"));
        // A refusal ends the starting state, and the duel card below works again without
        // rebuilding the view.
        QVERIFY(!view.isStarting());
        QVERIFY(started.isEmpty());
        QCOMPARE(body(m_server->requestsTo("POST", sessionsPath).at(0)), QJsonObject({{"mode", "recite"}}));

        QTest::mouseClick(view.findChild<PoetryCard *>("quizModeDuel"), Qt::LeftButton);
        QCOMPARE(duels, 1);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestPoetryQuizView)
#include "test_poetry_quiz_view.moc"
