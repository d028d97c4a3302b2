/*
 * Opens the result view of session 7 against a local scripted server and checks its texts, its
 * list of wrong answers, its buttons and its recovery from errors. The view loads by posting to
 * the finish path, so a test scripts that path first, shows the view and waits for result() before
 * reading labels. Callbacks passed to the constructor record what the view asks its owner to do:
 * open a poem, go to a new session or go back. The server and the sign-in are made anew for each
 * test.
 */
#include "pages/poetry/poetry_quiz_result_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_theme.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace authfixtures;

namespace {

// The 7 in the path is the session id the tests pass to the view; the two must change together.
const QString finishPath = QStringLiteral("/api/v1/poetry/quiz/sessions/7/finish");
const QString sessionsPath = QStringLiteral("/api/v1/poetry/quiz/sessions");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString labelText(const QWidget &view, const char *name)
{
    // A missing label reads as an empty string, so a comparison with expected text fails with a
    // readable message and no null pointer is followed.
    const QLabel *label = view.findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

QStringList statValues(const QWidget &view)
{
    // Order matters: the tests compare the whole list, and one of them takes the last value as the
    // elapsed time.
    QStringList values;
    for (const QLabel *label : view.findChildren<QLabel *>("statValue"))
        values << label->text();
    return values;
}

} // namespace

// A session's result against a scripted server.
class TestPoetryQuizResultView : public QObject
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
        // Checked here so that a failed sign-in stops the test before its body runs.
        QVERIFY(signIn(*m_server));
    }

    void cleanup()
    {
        // The order matters: the connections are dropped before the server they lead to is
        // destroyed.
        dropConnections();
        m_server.reset();
    }

    void theResultItsCopyAndItsReview()
    {
        // The accuracy differs on purpose from 8 out of 10, which would be 80%: seeing 89.6% later
        // proves that the server's figure is shown and not one worked out from the counts.
        const QJsonObject result{
            {"session", QJsonObject{{"mode", "random"},
                                    {"score", 80},
                                    {"correct_count", 8},
                                    {"total_questions", 10},
                                    {"elapsed_ms", 125000}}},
            {"accuracy", 89.6},
            {"wrong",
             QJsonArray{QJsonObject{{"title", "静夜思"},
                                    {"author_name", "李白"},
                                    {"answer", "<b>霜</b>"},
                                    {"poem_slug", "jing-ye-si"}},
                        QJsonObject{{"title", "出塞"}, {"author_name", "王昌龄"}, {"answer", "关"}}}}};
        m_server->on("POST", finishPath, Reply::data(json(result)));
        QStringList opened;
        PoetryQuizResultView view(7, [&](const QString &slug) { opened << slug; }, {}, {});
        view.resize(900, 1400);
        view.show();
        // The labels below are filled from the answer, so nothing is read until it has arrived.
        QTRY_VERIFY(view.result());
        // The stored result is read by finishing again with no time of its own.
        QCOMPARE(body(m_server->requestsTo("POST", finishPath).at(0)), QJsonObject({{"elapsed_ms", 0}}));

        QCOMPARE(labelText(view, "screenLine"), QStringLiteral("随机测试 · 成绩已保存"));
        QCOMPARE(labelText(view, "resultScore"), QStringLiteral("80"));
        QCOMPARE(labelText(view, "resultAppraisal"), QStringLiteral("底子扎实，再进一步"));
        // 125000 ms are 125 seconds, which is 2 minutes and 5 seconds.
        QCOMPARE(statValues(view), QStringList({"8/10", "89.6%", "2分5秒"}));
        // Put together from the mode, the score and the two counts of the session; the label and
        // the clipboard must both carry exactly this text.
        const QString share =
            QStringLiteral("我在「觅句」随机测试中获得 80 分，答对 8 / 10 题。你也来试试？");
        QCOMPARE(labelText(view, "resultShareText"), share);
        view.findChild<QPushButton *>("resultCopy")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), share);
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("成绩文案已复制"));

        // Two to review, each shown plainly with its right answer; a row opens its poem.
        QCOMPARE(view.findChild<PoetrySectionHead *>("resultReviewHead")->action()->accessibleName(),
                 QStringLiteral("2 道待巩固"));
        const QList<PoemRow *> rows = view.findChildren<PoemRow *>("resultWrongRow");
        // The second entry has no `poem_slug`, yet it is listed like the first.
        QCOMPARE(rows.size(), 2);
        // The tags of the answer must come through as characters; read as markup they would vanish
        // from the text.
        QCOMPARE(rows.at(0)->subtitleText()->text(), QStringLiteral("李白 · 正确答案「<b>霜</b>」"));
        QTest::mouseClick(rows.at(0)->card(), Qt::LeftButton);
        QCOMPARE(opened, QStringList{"jing-ye-si"});
        QVERIFY(!view.findChild<QLabel *>("resultAllRight"));
    }

    // A spoilt list of 5,000 wrong answers: the first 50 are listed, then how many more there are.
    void aLongReviewShowsItsFirst()
    {
        // These entries have neither author nor slug. 5000 wrong answers less the 50 listed leave
        // the 4950 named in the closing line.
        QJsonArray wrong;
        for (int i = 0; i < 5'000; ++i)
            wrong.append(QJsonObject{{"title", QStringLiteral("题 %1").arg(i)}, {"answer", "关"}});
        m_server->on(
            "POST", finishPath,
            Reply::data(json(QJsonObject{{"session", QJsonObject{{"mode", "random"}}}, {"wrong", wrong}})));
        PoetryQuizResultView view(7, {}, {}, {});
        view.resize(900, 1400);
        view.show();
        QTRY_VERIFY(view.result());
        QCOMPARE(view.findChildren<PoemRow *>("resultWrongRow").size(), 50);
        QCOMPARE(labelText(view, "resultMoreWrong"), QStringLiteral("还有 4950 题未显示"));
    }

    // Goes through a refused restart, a successful one and the way back on a single view, so each
    // step also shows that the one before left the view usable.
    void againWithTheSameModeAndBack()
    {
        // An old session without its mode, all right: it is repeated as a random test.
        m_server->on(
            "POST", finishPath,
            Reply::data(json(QJsonObject{{"session", QJsonObject{{"score", 100}}}, {"accuracy", 100}})));
        m_server->on("POST", sessionsPath, Reply::error(429, QStringLiteral("出题太频繁，请稍后")));
        QList<qint64> again;
        int backs = 0;
        PoetryQuizResultView view(
            7, {}, [&](qint64 id) { again << id; }, [&] { ++backs; });
        view.resize(900, 1200);
        view.show();
        QTRY_VERIFY(view.result());
        QCOMPARE(labelText(view, "resultAppraisal"), QStringLiteral("出口成章，诗心了然"));
        // The time is the last of the figures; without `elapsed_ms` it reads as zero seconds.
        QCOMPARE(statValues(view).constLast(), QStringLiteral("0秒"));
        // The answer has no `wrong` list at all, which counts the same as an empty one.
        QCOMPARE(view.findChild<PoetrySectionHead *>("resultReviewHead")->action()->accessibleName(),
                 QStringLiteral("全部答对"));
        QCOMPARE(labelText(view, "resultAllRight"), QStringLiteral("全部答对，无题可巩固"));

        auto *againButton = view.findChild<QPushButton *>("resultAgain");
        againButton->click();
        // Checked right after the click, with no event loop turn between: the button is off before
        // an answer can come, so a second tap cannot start another session.
        QVERIFY(!againButton->isEnabled());
        // The snack bar marks the arrival of the refusal; by then the button must be on again.
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("出题太频繁，请稍后"));
        QVERIFY(againButton->isEnabled());
        QCOMPARE(body(m_server->requestsTo("POST", sessionsPath).at(0)), QJsonObject({{"mode", "random"}}));

        // Replaces the refusal, so the next click on the same button gets a session with id 8,
        // which is handed to the callback.
        m_server->on("POST", sessionsPath, Reply::data(json(QJsonObject{{"id", 8}})));
        againButton->click();
        QTRY_COMPARE(again, QList<qint64>{8});
        view.findChild<QPushButton *>("resultBack")->click();
        QCOMPARE(backs, 1);
    }

    void aResultThatCannotBeRead()
    {
        m_server->on("POST", finishPath, Reply::error(404, QStringLiteral("这场测试不存在")));
        PoetryQuizResultView view(7, {}, {}, {});
        view.show();
        // Waiting for the request first ties the check of isLoading() to a load that was really
        // made, not to one that has yet to begin.
        QTRY_COMPARE(m_server->requestsTo("POST", finishPath).size(), 1);
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.findChildren<PoetryState *>().constLast()->message(),
                 QStringLiteral("这次成绩读不到：这场测试不存在"));
        // An empty session object is enough for a result: fields that are absent do not make the
        // answer a failure.
        m_server->on("POST", finishPath, Reply::data(json(QJsonObject{{"session", QJsonObject{}}})));
        view.findChildren<PoetryState *>().constLast()->retryButton()->click();
        QTRY_VERIFY(view.result());
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_MAIN(TestPoetryQuizResultView)
#include "test_poetry_quiz_result_view.moc"
