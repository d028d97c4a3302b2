/*
 * Drives the home page and its two turning panels as live widgets, with a loopback server
 * answering their HTTP requests. The panel tests hand banners or notices straight to a
 * BannerCarousel or NoticeTicker; the page tests script the server's answers, sign in, build a
 * HomePage, wait until its model stops loading and then look widgets up by object name. The
 * turning interval is static and so shared between tests: it is short by default, and a test that
 * needs a carousel standing still lengthens it and sets it back at its end. Taps are observed
 * through the callbacks passed to the constructors.
 */
#include "pages/home/home_page.h"

#include "pages/home/home_model.h"
#include "pages/home/home_panels.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "pages/account/auth_fixtures.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace authfixtures;

namespace {

// Titles carry the index, so a test can tell from the tapped object which banner was opened:
// banners(3) gives "横幅 0" to "横幅 2". There is no image_url here, which keeps tests using this list
// free of picture requests.
QJsonArray banners(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"title", QStringLiteral("横幅 %1").arg(i)},
                                {"jump", QJsonObject{{"path", "rank"}}}});
    return list;
}

// Banners with pictures at "/banner/<index>.png" on `server`.
QJsonArray pictureBanners(int n, const LoopbackServer &server)
{
    QJsonArray list;
    // Each banner gets a picture path of its own, so a recorded request tells which banner it was
    // made for.
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"title", QStringLiteral("横幅 %1").arg(i)},
                                {"image_url", server.baseUrl() + QStringLiteral("/banner/%1.png").arg(i)},
                                {"jump", QJsonObject{{"path", "rank"}}}});
    return list;
}

// The banner pictures the server was asked for, by index, in order.
QString picturesAskedFor(const LoopbackServer &server)
{
    // The index is cut out of the path: "/banner/12.png" gives "12.png" as section 2 between
    // slashes, then "12" before the dot. Requests for other paths are skipped, so API calls do not
    // disturb the result.
    QList<int> asked;
    for (const RecordedRequest &request : server.requests())
        if (request.path.startsWith(QStringLiteral("/banner/")))
            asked << request.path.section(QLatin1Char('/'), 2).section(QLatin1Char('.'), 0, 0).toInt();
    // Sorting as numbers makes the result independent of the order in which requests arrive.
    // Repeats are kept: a picture asked for twice would give "0 0 1" and fail a comparison with "0
    // 1".
    std::sort(asked.begin(), asked.end());
    QStringList texts;
    for (int index : asked)
        texts << QString::number(index);
    return texts.join(QLatin1Char(' '));
}

void answerPictures(LoopbackServer &server)
{
    // One handler serves any number of banners, so a list of 5000 needs no 5000 scripted answers.
    // Paths other than pictures get a 404.
    server.fallback([](const RecordedRequest &request) {
        return request.path.startsWith(QStringLiteral("/banner/"))
                   ? Reply::png(8, 8, Qt::red)
                   : Reply::error(404, QStringLiteral("not scripted"));
    });
}

// Without a jump a notice leads nowhere, which is how tickerTurnsAndTaps gets a ticker that turns
// but cannot be tapped.
QJsonArray notices(int n, bool withJump = true)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        QJsonObject notice{{"content", QStringLiteral("通知 %1").arg(i)}};
        if (withJump)
            notice.insert("jump", QJsonObject{{"path", "/article?id=5"}});
        list.append(notice);
    }
    return list;
}

} // namespace

// What the routing test clicks, each of which must be laid out first.
const char *const kTapped[] = {"curatedTile", "hotItem", "quickEntry", "rankEntry", "poetryEntry"};

// Qt Test runs the private slots in the order they are declared, and a slot ending in `_data`
// supplies the rows for the test of the same name. A test with rows runs once per row, so it must
// reset any static state it uses.
class TestHomePage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. The interval of 40 lets several turns happen well within the
    // five seconds that the QTRY macros wait by default.
    void initTestCase()
    {
        testenv::prepare();
        m_fakes = installFakePlatform();
        BannerCarousel::setInterval(40);
        NoticeTicker::setInterval(40);
    }

    // Takes one carousel through no banners, one, three and none again, so the timer and the
    // fallback are checked on the way back as well as on the way in.
    void carouselTurnsOnlyWithTwoOrMore()
    {
        QJsonObject tapped;
        BannerCarousel carousel(272, [&](const QJsonObject &banner) { tapped = banner; });
        carousel.resize(700, 272);
        carousel.show();
        QVERIFY(carousel.showsFallback());
        QVERIFY(!carousel.timerRunning());
        QVERIFY(carousel.findChild<QWidget *>("fallbackBanner")->isVisible());

        // A single banner has nowhere to turn to, so there is neither a timer nor a row of dots,
        // but a tap must still open it.
        carousel.setBanners(banners(1));
        QVERIFY(!carousel.timerRunning());
        QVERIFY(!carousel.findChild<QWidget *>("bannerDots")->isVisible());
        QTest::mouseClick(&carousel, Qt::LeftButton, {}, QPoint(300, 100));
        QCOMPARE(tapped.value("title").toString(), QStringLiteral("横幅 0"));

        carousel.setBanners(banners(3));
        QVERIFY(carousel.timerRunning());
        QVERIFY(carousel.findChild<QWidget *>("bannerDots")->isVisible());
        // QTRY keeps the event loop running while it polls, so the timer can turn the banners. The
        // three waits follow one full round: 0 to 1, 1 to 2, 2 to 0.
        QTRY_COMPARE(carousel.currentIndex(), 1);
        QTRY_COMPARE(carousel.currentIndex(), 2);
        QTRY_COMPARE(carousel.currentIndex(), 0); // from the last back to the first

        // Emptying a turning carousel must stop its timer too, since no slide is left to turn to.
        carousel.setBanners({});
        QVERIFY(carousel.showsFallback());
        QVERIFY(!carousel.timerRunning());
    }

    void dotTapMovesAndRestartsTheTimer()
    {
        // This interval is far longer than a QTRY wait, so index 2 can be reached only through
        // goTo and not by an ordinary turn.
        BannerCarousel::setInterval(60000);
        BannerCarousel carousel(272, [](const QJsonObject &) {});
        carousel.resize(700, 272);
        carousel.show();
        carousel.setBanners(banners(3));
        // The move is asked for directly; longBannerListMakesFewSlides makes one by clicking in
        // the row of dots.
        carousel.goTo(2);
        QTRY_COMPARE(carousel.currentIndex(), 2);
        QVERIFY(carousel.timerRunning());
        // The interval belongs to the class and not to this carousel, so the tests that follow
        // need it short again.
        BannerCarousel::setInterval(40);
    }

    // A tap while the banners turn opens the slide under the pointer and settles on it.
    void tapWhileTurningOpensTheSlideUnderThePointer()
    {
        QJsonObject tapped;
        BannerCarousel carousel(272, [&](const QJsonObject &banner) { tapped = banner; });
        carousel.resize(700, 272);
        carousel.setBanners(banners(3));
        carousel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&carousel));
        // Slides are not reachable by index, so banner 1's slide is found by its title label,
        // whose parent is the slide itself.
        QWidget *incoming = nullptr;
        for (QLabel *title : carousel.findChildren<QLabel *>("bannerTitle"))
            if (title->text() == QStringLiteral("横幅 1"))
                incoming = title->parentWidget();
        QVERIFY(incoming);
        // The slide's position within the carousel shows how far the turn has come: the edge moves
        // left as the slide comes in and is 0 once it has settled.
        const auto leftEdge = [&] { return incoming->mapTo(&carousel, QPoint(0, 0)).x(); };
        // Midway through the first turn: banner 1 has come in over part of the right side.
        QTRY_VERIFY(carousel.currentIndex() == 0 && leftEdge() >= 100 && leftEdge() <= 600);
        // The click lands halfway between the incoming slide's left edge and the carousel's right
        // side, so it is on that slide wherever the turn stands: with the edge at 400 and a width
        // of 700, x is 550. It is sent to the window, so Qt picks the widget under the pointer as
        // it does for a real click.
        QTest::mouseClick(carousel.windowHandle(), Qt::LeftButton, {},
                          QPoint((leftEdge() + carousel.width()) / 2, 40));
        QCOMPARE(tapped.value("title").toString(), QStringLiteral("横幅 1"));
        // These are plain comparisons without a wait: the tap itself has to end the turn, so index
        // and position must be final when the click returns.
        QCOMPARE(carousel.currentIndex(), 1);
        QCOMPARE(leftEdge(), 0);
    }

    // However many banners there are, slides exist only for the current one and its neighbours
    // (and what passes in view on a turn), and pictures are fetched only for those next to where
    // the carousel stands or turns to. A tap on a dot far along still lands on that banner.
    void longBannerListMakesFewSlides()
    {
        // With the timer this slow, the tap on the dots is the one thing that moves the carousel
        // here, and the set of fetched pictures stays predictable.
        BannerCarousel::setInterval(60000);
        LoopbackServer server;
        answerPictures(server);
        QJsonObject tapped;
        BannerCarousel carousel(272, [&](const QJsonObject &banner) { tapped = banner; });
        carousel.resize(700, 272);
        carousel.setBanners(pictureBanners(5000, server));
        carousel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&carousel));
        QCOMPARE(carousel.count(), 5000);
        QVERIFY(carousel.findChildren<QWidget *>("bannerSlide").size() <= 3);
        // Standing at 0, the carousel fetches that picture and the next. Banner 4999 is not asked
        // for, although a turn from the last banner leads to the first.
        QTRY_COMPARE(picturesAskedFor(server), QStringLiteral("0 1"));

        // The dots run far beyond both sides; the one under the middle of the carousel is 2499.
        auto *dots = carousel.findChild<QWidget *>("bannerDots");
        QVERIFY(dots->isVisible());
        // Slides that pass during the move are gone again when it ends, so a timer samples their
        // number every 5 ms and keeps the peak. It starts at 0, and the later check for at least 1
        // therefore also proves that sampling took place.
        int most = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &carousel,
                [&] { most = std::max(most, int(carousel.findChildren<QWidget *>("bannerSlide").size())); });
        watch.start(5);
        const QPoint middle(carousel.width() / 2, dots->geometry().center().y());
        QTest::mouseClick(carousel.windowHandle(), Qt::LeftButton, {}, middle);
        QTRY_COMPARE(carousel.currentIndex(), 2499);
        QVERIFY(most >= 1 && most <= 7); // in view, and next to where it stands and turns to
        // After the move the count must fall back to the current slide and its two neighbours;
        // slides left over from the turn would show here.
        QVERIFY(carousel.findChildren<QWidget *>("bannerSlide").size() <= 3);
        // To the two pictures from the start come those of 2499 and its neighbours. Nothing
        // between 1 and 2498 is fetched, even though the carousel has moved past it.
        QTRY_COMPARE(picturesAskedFor(server), QStringLiteral("0 1 2498 2499 2500"));

        // The slide in view is banner 2499's.
        QTest::mouseClick(carousel.windowHandle(), Qt::LeftButton, {}, QPoint(200, 100));
        QCOMPARE(tapped.value("title").toString(), QStringLiteral("横幅 2499"));
        QLabel *title = nullptr;
        // Neighbouring slides have title labels too. The one in view is told apart by being
        // visible with its slide's left edge at 0.
        for (QLabel *each : carousel.findChildren<QLabel *>("bannerTitle"))
            if (each->isVisible() && each->parentWidget()->mapTo(&carousel, QPoint(0, 0)).x() == 0)
                title = each;
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("横幅 2499"));
        BannerCarousel::setInterval(40);
    }

    // The home page with a long feed of banners: a few slides, a few pictures.
    void homePageWithManyBannersFetchesFewPictures()
    {
        LoopbackServer server;
        installApi(server);
        QVERIFY(signIn(server));
        answerPictures(server);
        // The recommendation gives the feed something besides banners, while the banners make the
        // answer large.
        const QJsonObject feed{{"banners", pictureBanners(5000, server)},
                               {"recommendations", QJsonArray{QJsonObject{{"id", 11}, {"title", "推荐书"}}}}};
        Reply answer = Reply::data(QJsonDocument(feed).toJson(QJsonDocument::Compact));
        // A type the test server does not compress: it would spend seconds on it.
        answer.contentType = QStringLiteral("application/json; charset=utf-8");
        server.on("GET", "/api/v2/content/home", answer);
        server.on("GET", "/api/v1/study/leaderboard", Reply::data(R"({"my_rank": 0})"));
        server.on("GET", "/api/v1/study/progress", Reply::data(R"([])"));
        server.on("GET", "/api/v1/poetry/home", Reply::data(R"({})"));
        // No turn may happen during the checks, or the picture of banner 2 would be fetched as
        // well and "0 1" would no longer match.
        BannerCarousel::setInterval(60000);
        // The five callbacks do nothing, as no tap is made here; pageRoutesEveryTap shows what
        // each of them receives.
        HomePage page([](qint64, std::optional<qint64>) {}, [](qint64) {}, [](qint64) {},
                      [](const QString &) {}, [] {});
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY(!page.model()->isLoading());
        auto *carousel = page.findChild<BannerCarousel *>();
        // The model has all 5000 banners, so the small numbers of slides and pictures below come
        // from the carousel and not from a shortened list.
        QCOMPARE(carousel->count(), 5000);
        QTRY_COMPARE(picturesAskedFor(server), QStringLiteral("0 1"));
        QVERIFY(page.findChildren<QWidget *>("bannerSlide").size() <= 3);
        BannerCarousel::setInterval(40);
        dropConnections();
    }

    // Each row names one widget whose text comes from the feed: four parts of the banner and the
    // badge of a quick entry. The page is built anew for every row.
    void aSpoiltFeedStaysBounded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("banner kicker") << QStringLiteral("bannerKicker");
        QTest::newRow("banner title") << QStringLiteral("bannerTitle");
        QTest::newRow("banner subtitle") << QStringLiteral("bannerSubtitle");
        QTest::newRow("banner button") << QStringLiteral("bannerCta");
        QTest::newRow("quick entry badge") << QStringLiteral("quickEntryBadge");
    }

    // A feed whose texts are 100,000 characters of emoji and whose quick entries number 5,000:
    // each text shows a beginning a few lines long, and entries are made only in sight.
    void aSpoiltFeedStaysBounded()
    {
        QFETCH(QString, name);
        // QString::size counts UTF-16 units, not visible characters. Families, flags and skin
        // tones are each made of several units, so the 100000 here and the limit of 2000 below are
        // both measured in units.
        QString huge;
        while (huge.size() < 100000)
            huge +=
                QStringLiteral("😀👩‍👩‍👧‍👦🇨🇳🏳️‍🌈🧑🏽‍🚀晴川");
        // The first entry has the long title and badge; the loop adds 4999 with short titles,
        // which makes 5000.
        QJsonArray shortcuts{QJsonObject{{"title", huge}, {"badge", huge}}};
        for (int i = 1; i < 5000; ++i)
            shortcuts.append(QJsonObject{{"title", QStringLiteral("入口 %1").arg(i)}});
        const QJsonObject feed{
            {"banners", QJsonArray{QJsonObject{
                            {"kicker", huge}, {"title", huge}, {"subtitle", huge}, {"cta_text", huge}}}},
            {"shortcuts", shortcuts}};
        LoopbackServer server;
        installApi(server);
        QVERIFY(signIn(server));
        Reply answer = Reply::data(QJsonDocument(feed).toJson(QJsonDocument::Compact));
        answer.contentType = QStringLiteral("application/json; charset=utf-8");
        server.on("GET", "/api/v2/content/home", answer);
        server.on("GET", "/api/v1/study/leaderboard", Reply::data(R"({"my_rank": 0})"));
        server.on("GET", "/api/v1/study/progress", Reply::data(R"([])"));
        server.on("GET", "/api/v1/poetry/home", Reply::data(R"({})"));
        HomePage page([](qint64, std::optional<qint64>) {}, [](qint64) {}, [](qint64) {},
                      [](const QString &) {}, [] {});
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY(!page.model()->isLoading());
        // How many entries are made depends on what is in sight, so the layout has to be final
        // before they are counted.
        testenv::settleLayouts();

        // The list must not be empty, or the upper bound of 200 would hold without proving
        // anything.
        const QList<QWidget *> entries = page.findChildren<QWidget *>("quickEntry");
        QVERIFY(!entries.isEmpty());
        QVERIFY2(entries.size() <= 200, qPrintable(QString::number(entries.size())));

        auto *widget = page.findChild<QWidget *>(name);
        QVERIFY(widget);
        // QWidget has no text of its own, so the widget is tried as a label and otherwise read as
        // a button. The test's rows need both, since the banner's button is looked up in the same
        // way as the labels.
        const auto *label = qobject_cast<QLabel *>(widget);
        const auto *button = qobject_cast<QPushButton *>(widget);
        const QString text = label ? label->text() : button->text();
        QVERIFY2(text.size() < 2000, qPrintable(QString::number(text.size())));
        // Three checks pin down the cut: the text ends in an ellipsis, has something before it,
        // and without that last character is an exact beginning of the original. A cut that
        // changed or dropped anything in the middle would fail the last one.
        QVERIFY(text.endsWith(QStringLiteral("…")));
        QVERIFY(text.size() > 1);
        QVERIFY(huge.startsWith(text.chopped(1)));
        dropConnections();
    }

    // One notice stands still but can be tapped, several turn, and an empty list hides the ticker.
    void tickerTurnsAndTaps()
    {
        QJsonObject opened;
        NoticeTicker ticker([&](const QJsonObject &notice) { opened = notice; });
        ticker.resize(600, 50);
        ticker.setNotices(notices(1));
        ticker.show();
        QVERIFY(!ticker.timerRunning());
        QVERIFY(ticker.tappable());
        QTest::mouseClick(&ticker, Qt::LeftButton);
        QCOMPARE(opened.value("content").toString(), QStringLiteral("通知 0"));

        ticker.setNotices(notices(5));
        QVERIFY(ticker.timerRunning());
        // Waiting for index 3 puts the ticker past the end of the next list, which has just
        // indexes 0 and 1. Setting that list must therefore go back to 0 at once, and the
        // comparison does not wait for it.
        QTRY_COMPARE(ticker.currentIndex(), 3);
        ticker.setNotices(notices(2, false));
        QCOMPARE(ticker.currentIndex(), 0);
        // Turning depends on the number of notices and not on whether they lead anywhere.
        QVERIFY(ticker.timerRunning());
        QVERIFY(!ticker.tappable());
        // The variable still holds "通知 0" from the first tap; unless it is cleared, the check
        // could not show that the second tap opened nothing.
        opened = {};
        QTest::mouseClick(&ticker, Qt::LeftButton);
        QVERIFY(opened.isEmpty());

        ticker.setNotices({});
        QVERIFY(!ticker.isVisible());
    }

    // Opening a banner or notice may leave the home page, deleting the page (and the panel's
    // callback) while the callback runs: what the callback owns must last until it returns.
    void tapThatDeletesThePageLetsTheCallbackFinish_data()
    {
        // The rows are the object names of the widgets to click. The last two both run the
        // carousel's callback, once from the slide and once from the button on it.
        QTest::addColumn<QString>("target");
        QTest::newRow("notice") << QStringLiteral("noticeTicker");
        QTest::newRow("banner") << QStringLiteral("bannerCarousel");
        QTest::newRow("banner button") << QStringLiteral("bannerCta");
    }
    void tapThatDeletesThePageLetsTheCallbackFinish()
    {
        QFETCH(QString, target);
        // The callback captures only `token`; the rest lives outside it, as it outlives the page.
        static QWidget *page = nullptr;
        static std::weak_ptr<int> token;
        static bool ownedToTheEnd = false;
        // Statics keep their value from row to row, so a true left by the previous row must not
        // count for this one.
        ownedToTheEnd = false;
        QWidget window;
        page = new QWidget(&window);
        {
            // The inner block ends the local `owned` and `leave` before the click. From then on
            // the integer lives only in copies of the callback held by the panel or by whoever is
            // running it, so `token` shows exactly whether such a copy is left.
            auto owned = std::make_shared<int>();
            token = owned;
            const FeedTap leave = [owned](const QJsonObject &) {
                // Deleting the page also deletes the panel and the callback stored in it. After
                // that the lambda touches statics alone, and `token` is expired unless the caller
                // runs a copy that outlasts the panel.
                delete page;
                page = nullptr;
                ownedToTheEnd = !token.expired();
            };
            // Just one panel gets the callback that deletes the page; the other gets one that does
            // nothing, so a result can come only from the panel under test.
            const bool notice = target == QLatin1String("noticeTicker");
            auto *column = new QVBoxLayout(page);
            auto *carousel =
                new BannerCarousel(272, notice ? FeedTap([](const QJsonObject &) {}) : leave, page);
            // The banner from banners(1) has no cta_text, so it is replaced by one that has, which
            // the "banner button" row needs for its target.
            QJsonArray list = banners(1);
            list[0] = QJsonObject{
                {"title", "横幅"}, {"cta_text", "去看看"}, {"jump", QJsonObject{{"path", "rank"}}}};
            carousel->setBanners(list);
            column->addWidget(carousel);
            auto *ticker = new NoticeTicker(notice ? leave : FeedTap([](const QJsonObject &) {}), page);
            ticker->setNotices(notices(1));
            column->addWidget(ticker);
        }
        page->resize(700, 360);
        window.resize(700, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tapped = page->findChild<QWidget *>(target);
        QVERIFY(tapped && tapped->isVisible());
        QVERIFY(testenv::settleLayouts());
        // The click goes through the window, which outlives the page, rather than to the tapped
        // widget, which is deleted while handling it. The position is the widget's centre in
        // window coordinates.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          tapped->mapTo(&window, tapped->rect().center()));
        // A null `page` proves that the callback ran during the click; without this, the next
        // check could not tell a lost capture from a tap that never arrived.
        QVERIFY(!page);
        QVERIFY(ownedToTheEnd);
    }

    // A retry after a failed first load is the spinner page again until its answer.
    void retryAfterAFailedLoadShowsTheSpinner()
    {
        LoopbackServer server;
        installApi(server);
        QVERIFY(signIn(server));
        // Only the home feed fails. The other three requests are answered, so the error banner
        // comes from the feed alone.
        server.on("GET", "/api/v2/content/home", Reply::error(500, QStringLiteral("服务器忙")));
        server.on("GET", "/api/v1/study/leaderboard", Reply::data(R"({"my_rank": 0})"));
        server.on("GET", "/api/v1/study/progress", Reply::data(R"([])"));
        server.on("GET", "/api/v1/poetry/home", Reply::data(R"({})"));
        HomePage page([](qint64, std::optional<qint64>) {}, [](qint64) {}, [](qint64) {},
                      [](const QString &) {}, [] {});
        page.resize(1300, 900);
        page.show();
        // A name counts as shown when at least one widget bearing it would be visible within the
        // page. A widget that does not exist counts as not shown.
        const auto shown = [&page](const char *name) {
            for (QWidget *w : page.findChildren<QWidget *>(QLatin1String(name)))
                if (w->isVisibleTo(&page))
                    return true;
            return false;
        };
        QTRY_VERIFY(shown("homeErrorBanner"));
        QVERIFY(!shown("homeLoading"));

        // The gate holds back the second answer until it is opened. Without it the reply could
        // arrive before the spinner was ever seen.
        testenv::Gate held;
        const QJsonObject feed{{"recommendations", QJsonArray{QJsonObject{{"id", 11}, {"title", "推荐书"}}}}};
        server.on("GET", "/api/v2/content/home", held.holding(Reply::data(QJsonDocument(feed).toJson())));
        QPushButton *retry = nullptr;
        // The retry button is found by its text among the buttons of the error banner.
        for (auto *button : page.findChild<QWidget *>("homeErrorBanner")->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("重试"))
                retry = button;
        QVERIFY(retry);
        retry->click();
        QTRY_VERIFY(shown("homeLoading"));
        QVERIFY(!shown("homeScroll"));

        held.open();
        // Once loading has ended, the content must replace both the spinner and the error of the
        // first attempt, and the tile shows that the new feed was really drawn.
        QTRY_VERIFY(!page.model()->isLoading());
        QTRY_VERIFY(shown("homeScroll"));
        QVERIFY(!shown("homeLoading"));
        QVERIFY(!shown("homeErrorBanner"));
        QTRY_VERIFY(page.findChild<QWidget *>("curatedTile"));
    }

    void pageRoutesEveryTap()
    {
        LoopbackServer server;
        installApi(server);
        QVERIFY(signIn(server));
        // One record of each kind is enough to tap everything once. There are no notices, which is
        // why the ticker is expected to be hidden further down.
        const QJsonObject feed{
            {"banners", banners(1)},
            {"shortcuts",
             QJsonArray{QJsonObject{
                 {"title", "单词本"}, {"icon", "nothing"}, {"jump", QJsonObject{{"path", "words"}}}}}},
            {"recommendations", QJsonArray{QJsonObject{{"id", 11}, {"title", "推荐书"}}}},
            {"hot",
             QJsonArray{QJsonObject{{"id", 12}, {"title", "热门书"}, {"jump_path", "series?series_id=3"}}}},
        };
        server.on("GET", "/api/v2/content/home", Reply::data(QJsonDocument(feed).toJson()));
        server.on("GET", "/api/v1/study/leaderboard", Reply::data(R"({"my_rank": 0})"));
        server.on("GET", "/api/v1/study/progress", Reply::data(R"([])"));
        server.on("GET", "/api/v1/poetry/home", Reply::data(R"({})"));

        // All callbacks write into one list, so the comparison at the end checks order, arguments
        // and the absence of extra calls together. A missing track is written as -1.
        QStringList calls;
        HomePage page(
            [&](qint64 item, std::optional<qint64> track) {
                calls << QStringLiteral("reader %1 %2").arg(item).arg(track.value_or(-1));
            },
            [&](qint64 id) { calls << QStringLiteral("series %1").arg(id); },
            [&](qint64 id) { calls << QStringLiteral("news %1").arg(id); },
            [&](const QString &key) { calls << QStringLiteral("go %1").arg(key); },
            [&] { calls << QStringLiteral("resources"); });
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY(page.findChild<QWidget *>("curatedTile"));
        QTRY_VERIFY(!page.model()->isLoading());
        // The page may ask for study progress once only while it loads; a second request would
        // make this comparison fail.
        QTRY_COMPARE(server.requestsTo("GET", "/api/v1/study/progress").size(), 1);
        // The poetry panel has drawn its answer under the entry card.
        QTRY_VERIFY(page.findChild<QWidget *>("homePoetryDaily"));
        // Several widgets can bear the same name, so the first that would be visible in the page
        // is taken, and null is returned if there is none.
        const auto visible = [&page](const char *name) -> QWidget * {
            for (QWidget *w : page.findChildren<QWidget *>(QLatin1String(name)))
                if (w->isVisibleTo(&page))
                    return w;
            return nullptr;
        };
        // A click lands only once its target has been laid out.
        QTRY_VERIFY(std::all_of(std::begin(kTapped), std::end(kTapped), [&](const char *name) {
            // A target that is missing or still has an empty rectangle means not ready, and QTRY
            // asks again.
            const QWidget *target = visible(name);
            return target && !target->rect().isEmpty();
        }));

        // These texts follow from the scripted answers: a my_rank of 0 is shown as a dash, the
        // entry's initial is the first character of "单词本", and empty progress leads to the
        // invitation to pick a book.
        QCOMPARE(page.findChild<QLabel *>("rankValue")->text(), QStringLiteral("-"));
        QCOMPARE(page.findChild<QLabel *>("rankRule")->text(),
                 QStringLiteral("按阅读时长比拼 · 今天还没有记录"));
        QCOMPARE(page.findChild<QLabel *>("quickEntryInitial")->text(), QStringLiteral("单"));
        QCOMPARE(page.findChild<QLabel *>("continueCaption")->text(), QStringLiteral("从书架挑一本开始吧"));
        QVERIFY(!page.findChild<NoticeTicker *>()->isVisible());

        // The tile opens its own id, 11. The hot book has id 12, but its jump_path leads to series
        // 3, so the jump decides and not the id.
        QTest::mouseClick(visible("curatedTile"), Qt::LeftButton);
        QTest::mouseClick(visible("hotItem"), Qt::LeftButton);
        QTest::mouseClick(visible("quickEntry"), Qt::LeftButton);
        QTest::mouseClick(visible("rankEntry"), Qt::LeftButton);
        // With no progress to continue, this button opens the recommended book, which is why
        // "reader 11 -1" appears a second time in the expected list.
        static_cast<QPushButton *>(visible("continuePlay"))->click();
        page.findChild<QPushButton *>("curatedAll")->click();
        static_cast<QPushButton *>(visible("hotAll"))->click();
        QTest::mouseClick(visible("poetryEntry"), Qt::LeftButton);
        QCOMPARE(calls, (QStringList{"reader 11 -1", "series 3", "go words", "go rank", "reader 11 -1",
                                     "go library", "go shelf", "go poetry"}));

        // A web jump goes to the browser; other schemes go nowhere.
        page.openJump(QJsonObject{{"jump", QJsonObject{{"path", "https://qingchuan.example/x"}}}});
        page.openJump(QJsonObject{{"jump", QJsonObject{{"path", "javascript:alert(1)"}}}});
        // The whole list is compared, so it also shows that no earlier tap in this run opened a
        // link.
        QCOMPARE(m_fakes.links->opened, QList<QUrl>{QUrl("https://qingchuan.example/x")});

        // Choosing a topic changes only the chip, whose colour comes over a moment.
        CuratedPanel *curated = page.findChild<CuratedPanel *>();
        const QList<QWidget *> chips = curated->findChildren<QWidget *>("topicChip");
        // QColor::name gives lower-case hex, here "#5b50e0", which has to match the spelling in
        // the chip's style sheet.
        const QString violet = QStringLiteral("background: %1").arg(QColor(0x5B, 0x50, 0xE0).name());
        QVERIFY(chips[0]->styleSheet().contains(violet));
        curated->chooseTopic(1);
        // The choice changes at once while the colours lag behind: directly after the call chip 0
        // is still violet and chip 1 is not. Only then does the test wait for chip 1, by which
        // time chip 0 must be white.
        QCOMPARE(curated->chosenTopic(), 1);
        QVERIFY(chips[0]->styleSheet().contains(violet));
        QVERIFY(!chips[1]->styleSheet().contains(violet));
        QTRY_VERIFY(chips[1]->styleSheet().contains(violet));
        QVERIFY(chips[0]->styleSheet().contains(QStringLiteral("background: #ffffff")));
        // The page still has its single tile, so the change of topic has neither removed nor
        // doubled it.
        QCOMPARE(page.findChildren<QWidget *>("curatedTile").size(), 1);
        dropConnections();
    }

private:
    // Filled in initTestCase and shared by the tests; its record of opened links takes the place
    // of a browser.
    FakePlatform m_fakes{};
};

// Widgets need a full application object, which this macro creates in main. As the Q_OBJECT class
// is defined in a source file, the output of moc has to be included after it.
QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
