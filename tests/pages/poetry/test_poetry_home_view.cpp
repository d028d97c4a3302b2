/*
 * Drives the real poetry home view against a local scripted server and checks what a user would
 * see and open. A test scripts the answers, builds the view through the registry, waits for the
 * daily card or a state message, then clicks and drags. Navigation callbacks append to one shared
 * list of strings, so both the targets and their order can be compared. The server's record of
 * requests shows what was sent and how often. Every test gets a fresh server, sign-in and window.
 */
#include "pages/poetry/poetry_home_view.h"

#include "pages/account/auth_fixtures.h"
#include "pages/poetry/poetry_daily_bar.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "poetry_view_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace authfixtures;
using namespace poetryfixtures;

namespace {

const QString homePath = QStringLiteral("/api/v1/poetry/home");
const QString dailyPath = QStringLiteral("/api/v1/poetry/me/daily");

// The same shape serves as a carousel banner and as the poem of the day.
QJsonObject poem(const QString &slug, const QString &title)
{
    return {{"slug", slug},
            {"title", title},
            {"dynasty_name", QStringLiteral("唐")},
            {"author_name", QStringLiteral("李白")},
            {"excerpt", QStringLiteral("床前明月光，疑是地上霜。")}};
}

// Slugs and titles carry the index, so banner 1 is "banner-1" with the title "横幅 1" and a test can
// tell from either which one is showing.
QJsonArray banners(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(poem(QStringLiteral("banner-%1").arg(i), QStringLiteral("横幅 %1").arg(i)));
    return list;
}

// A complete home answer except for daily_poem, which a test inserts when it wants that section.
// The category, author and tag lists hold one entry each, so a lookup by object name has only one
// candidate.
QJsonObject answer(int bannerCount, const QJsonObject &daily = {{"weekly_target", 5}, {"learned_today", 1}})
{
    return {{"banners", banners(bannerCount)},
            {"daily", daily},
            {"categories", QJsonArray{QJsonObject{{"slug", "bibei"},
                                                  {"name", QStringLiteral("必背")},
                                                  {"icon_text", QStringLiteral("背")},
                                                  {"poem_count", 9}}}},
            {"hot_authors", QJsonArray{QJsonObject{{"slug", "li-bai"},
                                                   {"name", QStringLiteral("李白")},
                                                   {"alias", QStringLiteral("诗仙")},
                                                   {"poem_count", 5}}}},
            {"hot_tags", QJsonArray{QJsonObject{{"slug", "yue"}, {"name", QStringLiteral("月")}}}}};
}

// A daily record with a poem being recited. It is used both inside the home answer and as the
// reply to a check-in, since the card is drawn from either.
QJsonObject reciting(qint64 learned)
{
    return {{"weekly_target", 5},
            {"learned_today", learned},
            {"poem", QJsonObject{{"slug", "jing-ye-si"}, {"title", QStringLiteral("静夜思")}}}};
}

// Visibility is asked relative to the view, so the result does not depend on the window itself
// being on screen. An empty string means that no state is showing.
QString stateMessage(const QWidget *view)
{
    for (const PoetryState *state : view->findChildren<PoetryState *>())
        if (state->isVisibleTo(view))
            return state->message();
    return {};
}

// A plain findChild could return a hidden widget of the same name; this skips those and gives null
// when none is showing. A null name matches children of any name.
template<class T> T *visibleChild(const QWidget *view, const QString &name)
{
    for (T *child : view->findChildren<T *>(name))
        if (child->isVisibleTo(view))
            return child;
    return nullptr;
}

// A missing line reads as an empty string, so the polling comparisons can keep asking while a card
// is being replaced.
QString lineText(const QWidget *view, const QString &name)
{
    auto *text = visibleChild<OneLineText>(view, name);
    return text ? text->text() : QString();
}

} // namespace

// The poetry home against a scripted server: what each part shows, the carousel's turns and
// the daily check-in.
class TestPoetryHomeView : public QObject
{
    Q_OBJECT

    QStringList m_opened;
    std::unique_ptr<LoopbackServer> m_server;
    // Declared after the server, so it is also destroyed before it, the same order that cleanup()
    // follows.
    std::unique_ptr<QWidget> m_window;

    // Makes the view as the application would, from a route and a set of callbacks. The load
    // starts here, so the answers must be scripted before the call. The pointer is only borrowed
    // by the tests, which never delete it.
    PoetryHomeView *build()
    {
        PoetryViewContext context;
        context.route = PoetryRoute::of(poetry_route::home);
        context.openPoem = [this](const QString &slug) { m_opened << "poem " + slug; };
        context.openAuthor = [this](const QString &slug) { m_opened << "author " + slug; };
        context.openTag = [this](const QString &slug) { m_opened << "tag " + slug; };
        context.openCategory = [this](const QString &slug) { m_opened << "category " + slug; };
        context.openAuthorList = [this] { m_opened << "authors"; };
        context.openTagList = [this] { m_opened << "tags"; };
        auto *view =
            qobject_cast<PoetryHomeView *>(PoetryViewRegistry::instance().build(context, m_window.get()));
        // The window has no layout, so the view must be given its size by hand, and a child added
        // to a window already shown stays hidden until show().
        view->resize(m_window->size());
        view->show();
        return view;
    }

    // Calling it again replaces the answer for later requests, which is how a retry can succeed
    // after a failed load.
    void serve(const QJsonObject &home) { m_server->on("GET", homePath, Reply::data(json(home))); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    // Runs before each test function and each data row. The API must point at the new server
    // before signing in, and the sign-in must be done before any view loads.
    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_opened.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes first, so that no view is left to use the server; the connections are
    // dropped while the server still exists.
    void cleanup()
    {
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    void bannersAndDots_data()
    {
        QTest::addColumn<int>("count");
        // The three rows cover no carousel at all, a carousel that cannot turn, and one that can.
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void bannersAndDots()
    {
        QFETCH(int, count);
        serve(answer(count));
        PoetryHomeView *view = build();
        // The load is asynchronous; this runs the event loop until the card appears or the time
        // limit passes.
        QTRY_VERIFY(visibleChild<QWidget>(view, "poetryDailyCard"));
        auto *daily = visibleChild<QWidget>(view, "poetryDailyCard");
        QVERIFY(daily);
        if (count == 0) {
            // The recitation card has the row to itself.
            QVERIFY(!view->carousel());
            QVERIFY(daily->width() > view->width() / 2);
            return;
        }
        PoetryBannerCarousel *carousel = view->carousel();
        QVERIFY(carousel);
        QCOMPARE(carousel->height(), daily->height());
        QCOMPARE(carousel->dots().size(), count);
        QVERIFY(carousel->dots().first()->isChecked());
        // The dot of the current banner is the wide one, 18 against 7 for the others.
        QCOMPARE(carousel->dots().first()->width(), 18);
        // It never turns by itself.
        QVERIFY(carousel->findChildren<QTimer *>().isEmpty());

        // A drag to the left turns to the next banner only when there is one.
        const QPoint start(carousel->width() / 2, carousel->height() / 2);
        // The pointer ends 90 px left of where it began, so distance and speed both point to the
        // next banner, however fast the events arrive.
        QTest::mousePress(carousel, Qt::LeftButton, {}, start);
        QTest::mouseMove(carousel, start - QPoint(30, 0));
        QTest::mouseMove(carousel, start - QPoint(90, 0));
        QTest::mouseRelease(carousel, Qt::LeftButton, {}, start - QPoint(90, 0));
        QCOMPARE(carousel->currentIndex(), count == 2 ? 1 : 0);
        // The title must follow the index: "横幅 1" after the turn with two banners, "横幅 0" with
        // one.
        QCOMPARE(carousel->titleText()->text(), QStringLiteral("横幅 %1").arg(carousel->currentIndex()));
        QVERIFY(m_opened.isEmpty()); // a drag is no tap

        if (count == 2) {
            QVERIFY(carousel->dots().at(1)->isChecked());
            QVERIFY(!carousel->dots().at(0)->isChecked());
            QCOMPARE(carousel->dots().at(0)->width(), 7);
            // Going back by the dot also puts banner 0 in front, so the tap below has the same
            // target for both counts.
            QTest::mouseClick(carousel->dots().at(0), Qt::LeftButton);
            QCOMPARE(carousel->currentIndex(), 0);
        }
        // Press and release on the same spot make a tap, which opens the banner showing.
        QTest::mouseClick(carousel, Qt::LeftButton, {}, start);
        QCOMPARE(m_opened, QStringList{"poem banner-0"});
    }

    void sectionsLeadOn()
    {
        // An empty daily object is sent, not left out.
        QJsonObject home = answer(0, {});
        home.insert("daily_poem", poem("jing-ye-si", QStringLiteral("静夜思")));
        serve(home);
        PoetryHomeView *view = build();
        QTRY_VERIFY(visibleChild<QWidget>(view, "poetryDailyCard"));
        QCOMPARE(lineText(view, "poetryHomeAuthorCaption"), QStringLiteral("诗仙"));
        // The glyph is looked up inside the category card by type alone, hence the null name.
        QCOMPARE(visibleChild<PoetryGlyph>(view->findChild<QWidget *>("poetryHomeCategory"), {})->glyph(),
                 QStringLiteral("背"));
        // No daily record: a target of 5, nothing learned, nothing being recited.
        QCOMPARE(visibleChild<PoetryDailyBar>(view, "poetryDailyBar")->value(), 0.0);
        QCOMPARE(lineText(view, "poetryDailyTitle"), QStringLiteral("还没有在背的诗"));

        QTest::mouseClick(view->findChild<QWidget *>("poetryHomeCategory"), Qt::LeftButton);
        QTest::mouseClick(view->findChild<QWidget *>("poetryHomeAuthor"), Qt::LeftButton);
        QTest::mouseClick(view->findChild<QWidget *>("poetryHomeTag"), Qt::LeftButton);
        QTest::mouseClick(view->findChild<QWidget *>("poetryHomeVerse"), Qt::LeftButton);
        // With nothing being recited the button offers to pick a poem instead of checking in.
        QCOMPARE(view->dailyButton()->text(), QStringLiteral("去挑一首"));
        view->dailyButton()->click();
        const QList<PoetrySectionHead *> heads = view->findChildren<PoetrySectionHead *>();
        // The poem of the day adds the fourth heading; without it there are three.
        QCOMPARE(heads.size(), 4);
        for (PoetrySectionHead *head : heads)
            QTest::mouseClick(head->action(), Qt::LeftButton);
        // The first four entries are the four cards in click order. The button and the four
        // headings together add the other four, one of them a category with an empty slug.
        QCOMPARE(m_opened, (QStringList{"category bibei", "author li-bai", "tag yue", "poem jing-ye-si",
                                        "category bibei", "category ", "authors", "tags"}));
        // The click on the daily button must not have counted as a check-in.
        QVERIFY(m_server->requestsTo("POST", dailyPath).isEmpty());
    }

    void noPoemOfTheDayNoSection()
    {
        serve(answer(0));
        PoetryHomeView *view = build();
        QTRY_VERIFY(visibleChild<QWidget>(view, "poetryDailyCard"));
        QCOMPARE(view->findChildren<PoetrySectionHead *>().size(), 3);
        QVERIFY(!view->findChild<QWidget *>("poetryHomeVerse"));
    }

    void checkInSendsOnceAndShowsTheNewCount()
    {
        serve(answer(1, reciting(1)));
        Gate gate;
        // The reply with the new count is held until the gate opens, which gives the test time to
        // look at the card while the call is running.
        m_server->on("POST", dailyPath, gate.holding(Reply::data(json(reciting(2)))));
        PoetryHomeView *view = build();
        QTRY_VERIFY(visibleChild<QWidget>(view, "poetryDailyCard"));
        QCOMPARE(lineText(view, "poetryDailyLine"), QStringLiteral("已完成 1 次 · 坚持每日温习"));
        QPushButton *button = view->dailyButton();
        QCOMPARE(button->text(), QStringLiteral("完成一首"));
        button->click();
        QVERIFY(button->isEnabled()); // it stays enabled while the call runs
        // Waiting for the request to arrive makes sure that the call is under way before the reply
        // is released.
        QTRY_COMPARE(m_server->requestsTo("POST", dailyPath).size(), 1);
        gate.open();
        QTRY_COMPARE(lineText(view, "poetryDailyLine"), QStringLiteral("已完成 2 次 · 坚持每日温习"));
        // The card has been redrawn by now, so the button is asked for again instead of using the
        // earlier pointer.
        QVERIFY(view->dailyButton()->isEnabled());
        // Two learned of a target of 5 is 0.4, taken from the reply and not from the first load.
        QCOMPARE(visibleChild<PoetryDailyBar>(view, "poetryDailyBar")->value(), 0.4);
        QCOMPARE(m_server->requestsTo("POST", dailyPath).size(), 1);
        QCOMPARE(view->carousel()->currentIndex(), 0); // only the card was redrawn
        QVERIFY(!SnackBar::current(view));
    }

    void failedCheckInKeepsTheCard()
    {
        serve(answer(0, reciting(3)));
        m_server->on("POST", dailyPath, Reply::error(500, QStringLiteral("今天已经打过卡了")));
        PoetryHomeView *view = build();
        QTRY_VERIFY(visibleChild<QWidget>(view, "poetryDailyCard"));
        view->dailyButton()->click();
        QTRY_VERIFY(SnackBar::current(view));
        // The server's own message follows a fixed prefix, and the count below stays at 3.
        QCOMPARE(SnackBar::current(view)->text(), QStringLiteral("打卡失败：今天已经打过卡了"));
        QCOMPARE(lineText(view, "poetryDailyLine"), QStringLiteral("已完成 3 次 · 坚持每日温习"));
        QVERIFY(view->dailyButton()->isEnabled());
    }

    void failedLoadOffersRetry()
    {
        m_server->on("GET", homePath, Reply::error(503, QStringLiteral("服务维护中")));
        PoetryHomeView *view = build();
        // Checked before the event loop runs again, so the reply cannot have been handled and the
        // loading text must still be there.
        QCOMPARE(stateMessage(view), QStringLiteral("正在为你翻检诗卷…"));
        QTRY_COMPARE(stateMessage(view), QStringLiteral("诗卷暂时打不开：服务维护中"));
        // The good answer has to be in place before the click, because the retry sends its request
        // from there.
        serve(answer(1));
        QTest::mouseClick(view->findChild<PoetryState *>()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(view->carousel());
        // One request for the first load and one for the retry, so nothing is repeated unasked.
        QCOMPARE(m_server->requestsTo("GET", homePath).size(), 2);
    }
};

QTEST_MAIN(TestPoetryHomeView)
#include "test_poetry_home_view.moc"
