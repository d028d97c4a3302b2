/*
 * Drives the leaderboard page through real widgets against a loopback server, so a test sees both
 * what the user would see and what goes over the wire. Each test scripts the server's answers,
 * puts a page into the shared window with show(), presses tabs by their text and then waits with
 * QTRY macros, because loads, layouts and pictures finish in later turns of the event loop.
 * Requests are checked from the server's own record, and rows through the widgets the lazy list
 * has made at that moment. The window and the server are built anew for each test and torn down in
 * a fixed order, widgets first.
 */
#include "pages/rank/rank_page.h"

#include "services/network_logger.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/avatar_circle.h"
#include "widgets/common.h"
#include "widgets/lazy_rows.h"
#include "widgets/network_image.h"
#include "widgets/overlay_route.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace authfixtures;

// Lets a RankBoard travel inside a QVariant, which QTest::addColumn and QFETCH need for the
// data-driven tests. It has to stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(RankBoard)

namespace {

// Handlers are registered under the bare path, so one handler answers for every period or board;
// the query is visible in a request's target alone.
const QString listenPath = QStringLiteral("/api/v1/study/leaderboard");
const QString quizPath = QStringLiteral("/api/v1/study/quiz-leaderboard");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A board whose one row carries `name`, with the user ranked `myRank`.
QByteArray boardNamed(const QString &name, int myRank = 0)
{
    // 600000 ms is ten minutes. The row carries no score, yet the quiz and matching tests use it
    // too, since they look at its name. A `my_rank` of 0 means the user is not ranked.
    return json({{"rows", QJsonArray{QJsonObject{{"rank", 1}, {"name", name}, {"listen_ms", 600000}}}},
                 {"my_rank", myRank}});
}

// Each row must contain a QLabel with this object name, because the search result is used without
// a null check. The texts come out in the order of the rows.
QStringList texts(const QList<QWidget *> &rows, const char *label)
{
    QStringList out;
    for (QWidget *row : rows)
        out << row->findChild<QLabel *>(QLatin1String(label))->text();
    return out;
}

// Reads the palette rather than painted pixels, so the colour checks do not depend on fonts or
// antialiasing.
QColor textColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// The leaderboard page through its widgets, against a real server on loopback, signed in.
class TestRankPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        // The API needs the running server's address and signing in goes through that API, hence
        // this order. Several tests compare the complete list of requests, so nothing from the
        // sign-in may be left in the server's record when a test begins.
        installFakePlatform();
        // A new logger for each test keeps answered() from finding a completed record of the same
        // target left by an earlier test.
        ServiceRegistry::instance().install(std::make_unique<NetworkLogger>());
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1360, 860);
        // The window owns this layout; show() and the button test add their widgets to it.
        new QVBoxLayout(m_window.get());
    }

    void cleanup()
    {
        // The pages go first, while the server they may still be loading from exists. The
        // connections are dropped next and the server goes last.
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    // Every tab sends the query of its board and period; the chosen board again sends nothing,
    // the chosen period again reloads.
    void tabsSendTheirQueries()
    {
        // The two paths answer with different names, so the row shown at the end also tells which
        // endpoint it came from.
        m_server->on("GET", listenPath, Reply::data(boardNamed("小鹿")));
        m_server->on("GET", quizPath, Reply::data(boardNamed("阿橙")));
        RankPage *page = show(RankBoard::Listen);
        QTRY_COMPARE(targets(), QStringList{"/api/v1/study/leaderboard?period=day"});
        QVERIFY(periodTabs()->isVisible());

        // Each click waits until its request has arrived before the next one is made. That fixes
        // the order of the list compared at the end and shows that the second press of the same
        // period sends a request of its own.
        click("周");
        QTRY_COMPARE(targets().size(), 2);
        click("周");
        QTRY_COMPARE(targets().size(), 3);
        click("月");
        QTRY_COMPARE(targets().size(), 4);
        // The month's load has to end first. Otherwise the page would still be loading after the
        // next click, and the check could not tell that load from one started by pressing the
        // chosen board.
        QTRY_VERIFY(!page->isLoading());
        click("听力时长");
        QVERIFY(!page->isLoading());
        click("检测成绩");
        QTRY_COMPARE(targets().size(), 5);
        // Periods belong to the listening board alone, and the quiz queries below carry no period.
        QVERIFY(!periodTabs()->isVisible());
        QTRY_VERIFY(!page->isLoading());
        click("检测成绩");
        QVERIFY(!page->isLoading());
        click("单词配对");
        QTRY_COMPARE(targets().size(), 6);
        // Comparing the whole list, not just its size, also proves that the two presses of an
        // already chosen board added nothing.
        QCOMPARE(
            targets(),
            (QStringList{"/api/v1/study/leaderboard?period=day", "/api/v1/study/leaderboard?period=week",
                         "/api/v1/study/leaderboard?period=week", "/api/v1/study/leaderboard?period=month",
                         "/api/v1/study/quiz-leaderboard?board=quiz",
                         "/api/v1/study/quiz-leaderboard?board=match"}));
        QCOMPARE(page->board(), RankBoard::Match);
        QTRY_COMPARE(rowTexts("name"), QStringList{"阿橙"});
        QCOMPARE(label("scope")->text(), QStringLiteral("近 7 天 · 按配对成功率排名，同分比每组用时"));
    }

    // A slow answer for a board or period the user has left never shows.
    void aSlowAnswerForAnEarlierChoiceIsDropped_data()
    {
        QTest::addColumn<RankBoard>("start");
        QTest::addColumn<QString>("slowTarget");
        QTest::addColumn<QString>("tab");
        QTest::newRow("day, then week") << RankBoard::Listen << "/api/v1/study/leaderboard?period=day"
                                        << "周";
        QTest::newRow("quiz, then matching") << RankBoard::Quiz << "/api/v1/study/quiz-leaderboard?board=quiz"
                                             << "单词配对";
    }
    void aSlowAnswerForAnEarlierChoiceIsDropped()
    {
        QFETCH(RankBoard, start);
        QFETCH(QString, slowTarget);
        QFETCH(QString, tab);
        Gate slow;
        // Holds back the one target under test and answers every other at once. The gate is opened
        // from the test's own thread, so the handler has to run on another one, and the server
        // must be able to serve the second request while the first still waits.
        const auto answer = [future = slow.future(), slowTarget](const RecordedRequest &request) {
            if (request.target != slowTarget)
                return Reply::data(boardNamed(QStringLiteral("新的"), 2));
            future.wait();
            return Reply::data(boardNamed(QStringLiteral("旧的"), 5));
        };
        m_server->on("GET", listenPath, answer);
        m_server->on("GET", quizPath, answer);
        RankPage *page = show(start);
        QTRY_COMPARE(targets(), QStringList{slowTarget});

        click(tab);
        // The new answer must be on screen before the gate opens; this makes the old one arrive
        // last, which is the case that could overwrite it.
        QTRY_COMPARE(rowTexts("name"), QStringList{"新的"});
        QVERIFY(!page->isLoading());
        slow.open();
        // Opening the gate does not mean the answer has come back. The test waits until the client
        // has logged it as complete and then runs the pending events, so the page has had its
        // chance to react; without both steps the checks below could pass too early.
        QTRY_VERIFY(answered(slowTarget));
        QCoreApplication::processEvents();
        QCOMPARE(rowTexts("name"), QStringList{"新的"});
        QCOMPARE(label("myPlace")->text(), QStringLiteral("第 2 名"));
    }

    void rowsShowPlacesAvatarsAndTheOwnRow()
    {
        // No handler is registered for this path, so the picture's load ends in failure.
        const QString missing = m_server->baseUrl() + QStringLiteral("/avatars/missing.png");
        QJsonArray rows;
        rows << QJsonObject{{"rank", 1}, {"name", "小鹿"}, {"listen_ms", 5400000.9}, {"avatar_url", missing}}
             << QJsonObject{{"rank", 2}, {"name", "<b>晴川</b>"}, {"listen_ms", 3600000}, {"me", true}}
             << QJsonObject{{"rank", 3},
                            {"name", "momo"},
                            {"listen_ms", 2100000},
                            {"avatar_url", "file:///etc/hosts"}}
             << QJsonObject{{"rank", 4}, {"name", ""}, {"listen_ms", 59999}};
        m_server->on("GET", listenPath,
                     Reply::data(json({{"rows", rows}, {"my_rank", 2}, {"my_listen_ms", 3600000}})));
        show(RankBoard::Listen);
        QTRY_COMPARE(rowTexts("place"), (QStringList{"1", "2", "3", "4"}));

        const QList<QWidget *> shown = rowWidgets();
        // One colour for each place, by index. A QRgb holds alpha in its top byte, so the
        // comparison also demands full opacity.
        const QRgb medals[] = {0xFFE0A94A, 0xFF9AA0AB, 0xFFC9A26A, 0xFFA8A5B5};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(textColor(shown[i]->findChild<QLabel *>("place")).rgba(), medals[i]);
            QCOMPARE(shown[i]->property("me").toBool(), i == 1);
            QCOMPARE(textColor(shown[i]->findChild<QLabel *>("value")).rgba(),
                     i == 1 ? 0xFF5B50E0 : 0xFF1A1A22);
        }
        // Minutes are rounded down: 5400000.9 ms gives 90 minutes, shown as 1 hour 30, and 59999
        // ms gives 0. A full hour keeps its "0 分", while times under an hour leave the hours out.
        QCOMPARE(rowTexts("value"), (QStringList{"1 时 30 分", "1 时 0 分", "35 分", "0 分"}));
        QCOMPARE(rowTexts("caption"), (QStringList(4, QStringLiteral("播放时长"))));
        auto *name = shown[1]->findChild<QLabel *>("name");
        QCOMPARE(name->text(), QStringLiteral("<b>晴川</b>"));
        // A QLabel left to guess its format would take the tags for markup and show the name in
        // bold without them.
        QCOMPARE(name->textFormat(), Qt::PlainText);

        // Initials stand in for a picture that fails, one that is no http(s) address, and none.
        const auto avatar = [&](int i) { return shown[i]->findChild<AvatarCircle *>("avatar"); };
        // This failure depends on the server's answer and has to be waited for; the file address
        // must already have failed by then.
        QTRY_COMPARE(avatar(0)->picture()->status(), NetworkImage::Status::Failed);
        QCOMPARE(avatar(2)->picture()->status(), NetworkImage::Status::Failed);
        for (int i = 0; i < 4; ++i)
            QVERIFY(avatar(i)->showsInitials());
        // A two-character Chinese name is used whole, "momo" gives its first two letters in
        // capitals, and an empty name gives a question mark.
        QCOMPARE(avatar(0)->initials(), QStringLiteral("小鹿"));
        QCOMPARE(avatar(2)->initials(), QStringLiteral("MO"));
        QCOMPARE(avatar(3)->initials(), QStringLiteral("?"));
    }

    // A board of 5,000 rows makes rows, and asks for avatars, only for what is in sight; scrolled
    // to its end it shows the last places, in order, and the own row keeps its band.
    void aLongBoardMakesRowsOnlyInSight()
    {
        constexpr int count = 5000;
        QJsonArray rows;
        // Row i has rank i + 1, so the user at i = 4998 is ranked 4999, next to last and in sight
        // once the list is at its end. The longest time, 60000 * 5000 = 300,000,000, still fits an
        // int.
        for (int i = 0; i < count; ++i)
            rows << QJsonObject{
                {"rank", i + 1},
                {"name", QStringLiteral("学员 %1").arg(i + 1)},
                {"listen_ms", 60000 * (count - i)},
                {"me", i == count - 2},
                {"avatar_url", m_server->baseUrl() + QStringLiteral("/avatars/%1.png").arg(i + 1)}};
        Reply answer = Reply::data(json({{"rows", rows}, {"my_rank", count - 1}}));
        // A type the test server does not compress: it would spend seconds on it.
        answer.contentType = QStringLiteral("application/json; charset=utf-8");
        m_server->on("GET", listenPath, answer);
        // Answers the avatar requests with a real picture, so rows in sight load theirs instead of
        // failing.
        m_server->fallback([](const RecordedRequest &) { return Reply::png(8, 8, Qt::red); });
        show(RankBoard::Listen);
        QTRY_VERIFY(rowsShown());
        QCOMPARE(rowTexts("place").first(), QStringLiteral("1"));
        // Counts from the start of the test, so avatars of rows that have since scrolled away stay
        // in the number. That is why the limit below is 80 for avatars but 40 for rows: one view
        // at the top and one at the end.
        const auto avatarsAskedFor = [&] {
            int asked = 0;
            for (const RecordedRequest &request : m_server->requests())
                asked += request.path.startsWith(QStringLiteral("/avatars/")) ? 1 : 0;
            return asked;
        };
        const auto made = [&] {
            return QStringLiteral("%1 rows, %2 avatars")
                .arg(QString::number(rowWidgets().size()), QString::number(avatarsAskedFor()));
        };
        const auto bounded = [&] {
            // The window is 860 high and a row some 60: what is in sight and a margin either side.
            return rowWidgets().size() <= 40 && avatarsAskedFor() <= 80;
        };
        // Waits until the rows in sight have asked for their pictures; checked sooner, the upper
        // limit would hold simply because few requests had been sent.
        QTRY_VERIFY(avatarsAskedFor() >= rowWidgets().size());
        QVERIFY2(bounded(), qPrintable(made()));

        auto *scroll = m_window->findChild<PageScroll *>();
        // Jumps to the end in one step. Rows passed over on the way must not be made, or their
        // avatars would push the count over its limit.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(rowTexts("place").contains(QStringLiteral("5000")));
        const QStringList places = rowTexts("place");
        QCOMPARE(places.last(), QStringLiteral("5000"));
        // Consecutive numbers show that the widgets come in board order, with no gap or repeat
        // among those in sight.
        for (int i = 1; i < places.size(); ++i)
            QCOMPARE(places[i].toInt(), places[i - 1].toInt() + 1);
        // Four digits fit their column, and every row's column is as wide: the names stay in line.
        for (QWidget *row : rowWidgets()) {
            const auto *place = row->findChild<QLabel *>("place");
            QVERIFY2(place->width() >= QFontMetrics(place->font()).horizontalAdvance(place->text()),
                     qPrintable(place->text()));
            // Measured against the first row in sight, so the check holds whatever width the page
            // chooses.
            QCOMPARE(place->width(), rowWidgets().first()->findChild<QLabel *>("place")->width());
        }
        QWidget *own = nullptr;
        for (QWidget *row : rowWidgets())
            if (row->property("me").toBool())
                own = row;
        QVERIFY(own);
        QCOMPARE(own->findChild<QLabel *>("name")->text(), QStringLiteral("学员 4999"));
        QVERIFY2(bounded(), qPrintable(made()));
    }

    void aLongNameIsCutToItsLine_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("emoji") << QStringLiteral(
            "😀👩‍👩‍👧‍👦🇨🇳🏳️‍🌈🧑🏽‍🚀");
        QTest::newRow("Chinese") << QStringLiteral("晴川历历汉阳树");
        QTest::newRow("latin, no spaces") << QStringLiteral("abcdefghij");
    }

    // A name of 100,000 characters shows as its beginning cut with an ellipsis on the row's one
    // line, whole emoji only, and the row keeps the height of the others.
    void aLongNameIsCutToItsLine()
    {
        QFETCH(QString, unit);
        QString name;
        // Adds whole units until the length, counted in UTF-16 code units, reaches 100,000. The
        // name may run slightly over, but it never ends inside an emoji.
        while (name.size() < 100000)
            name += unit;
        // The second row has a short name and serves as the measure for the normal row height.
        QJsonArray rows{QJsonObject{{"rank", 1}, {"name", name}, {"listen_ms", 600000}},
                        QJsonObject{{"rank", 2}, {"name", "小鹿"}, {"listen_ms", 60000}}};
        m_server->on("GET", listenPath, Reply::data(json({{"rows", rows}, {"my_rank", 0}})));
        show(RankBoard::Listen);
        QTRY_VERIFY(rowsShown());
        // The cut depends on the label's final width, so text and geometry are read after the
        // layouts have settled.
        testenv::settleLayouts();
        const QList<QWidget *> shown = rowWidgets();
        QCOMPARE(shown.size(), 2);
        auto *label = shown[0]->findChild<QLabel *>("name");
        const QString text = label->text();
        // The label itself must hold a short text. Handing it the full name and letting it be
        // clipped would look similar but fail here.
        QVERIFY2(text.size() < 500, qPrintable(QString::number(text.size())));
        QVERIFY(text.endsWith(QStringLiteral("…")));
        // The ellipsis is a single UTF-16 unit, so removing one leaves exactly the part taken from
        // the name.
        const QString kept = text.chopped(1);
        QVERIFY(!kept.isEmpty());
        QVERIFY(name.startsWith(kept));
        // The boundaries are sought in the full name. The end of the kept part is always a
        // boundary within that part, so a cut through a joined family emoji or a flag would go
        // unnoticed there.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        graphemes.setPosition(kept.size());
        QVERIFY(graphemes.isAtBoundary());
        // Qt's eliding lets the last glyph pass the width by a fraction of a pixel.
        QVERIFY(QFontMetricsF(label->font()).horizontalAdvance(text) <= label->width() + 2);
        QVERIFY(label->geometry().right() < shown[0]->findChild<QLabel *>("value")->geometry().left());
        QCOMPARE(shown[0]->height(), shown[1]->height());
    }

    void theOwnCard_data()
    {
        QTest::addColumn<RankBoard>("board");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("card");
        QTest::newRow("listening, not ranked")
            << RankBoard::Listen << json({{"rows", QJsonArray()}, {"my_rank", 0}})
            << QStringList{"今日我的排名", "暂无排名", "累计播放 0 分", "今天听一会儿就能上榜哦！"};
        // The card is filled from the `my_` fields, as the user's rank 3 has no row in the list.
        // 65000 ms reads as 01:05, and the tip's 8 points are the leader's 96 less the user's 88.
        QTest::newRow("quiz, third")
            << RankBoard::Quiz
            << json({{"rows", QJsonArray{QJsonObject{{"rank", 1}, {"name", "A"}, {"score", 96}}}},
                     {"my_rank", 3},
                     {"my_score", 88},
                     {"my_total_questions", 20},
                     {"my_duration_ms", 65000}})
            << QStringList{"近 7 天我的排名", "第 3 名", "最好成绩 88 分 · 20 题 · 01:05",
                           "再提高 8 分就能追平第 1 名，同分时用时更短的排前面。"};
    }
    void theOwnCard()
    {
        QFETCH(RankBoard, board);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, card);
        // Both paths give the same answer, so the board in the data row alone decides which
        // endpoint is asked.
        m_server->on("GET", listenPath, Reply::data(answer));
        m_server->on("GET", quizPath, Reply::data(answer));
        RankPage *page = show(board);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE((QStringList{label("myHeading")->text(), label("myPlace")->text(), label("myValue")->text(),
                              label("myTip")->text()}),
                 card);
        // The user record's nickname gives the initials ("小晴" from the sign-in).
        QCOMPARE(page->findChild<AvatarCircle *>("myInitials")->initials(), QStringLiteral("小晴"));
    }

    // A failed load is silent: a new board shows its empty texts, a new period keeps the old rows.
    void failuresKeepWhatTheyCan()
    {
        m_server->on("GET", listenPath, Reply::data(boardNamed("小鹿", 1)));
        m_server->on("GET", quizPath, Reply::error(500, QStringLiteral("服务器忙")));
        RankPage *page = show(RankBoard::Listen);
        QTRY_COMPARE(rowTexts("name"), QStringList{"小鹿"});

        // Registering the path again replaces its earlier answer, so the next load of the same
        // board fails.
        m_server->on("GET", listenPath, Reply::error(500, QStringLiteral("服务器忙")));
        click("周");
        // Waits for the request first and for the end of loading second. The other way round, the
        // check could pass before the new load had begun.
        QTRY_COMPARE(targets().size(), 2);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(rowTexts("name"), QStringList{"小鹿"});
        QVERIFY(rowsShown());
        QCOMPARE(label("myPlace")->text(), QStringLiteral("第 1 名"));

        click("检测成绩");
        QTRY_COMPARE(targets().size(), 3);
        QTRY_VERIFY(!page->isLoading());
        // The listening rows must not stay under the quiz tab, where they would pass for quiz
        // results; the rank on the card is reset for the same reason.
        QVERIFY(!rowsShown());
        QVERIFY(label("empty")->isVisible());
        QCOMPARE(label("empty")->text(), QStringLiteral("还没有检测记录"));
        QCOMPARE(label("myPlace")->text(), QStringLiteral("暂无排名"));
        QCOMPARE(label("myTip")->text(), QStringLiteral("做一次单词检测就能上榜哦！"));
    }

    void theOwnCardSitsBesideTheListOrAboveIt()
    {
        m_server->on("GET", listenPath, Reply::data(boardNamed("小鹿")));
        RankPage *page = show(RankBoard::Listen);
        QTRY_VERIFY(!page->isLoading());
        QWidget *list = page->findChild<QWidget *>("rankList");
        QWidget *mine = page->findChild<QWidget *>("myCard");
        // At 1360 wide the card stands to the right of the list with their tops level. The list
        // takes two thirds of the shared width, with a few pixels allowed for rounding.
        QTRY_VERIFY(mine->x() > list->x() + list->width());
        QCOMPARE(mine->y(), list->y());
        QVERIFY(qAbs(list->width() - 2 * mine->width()) < 4);

        // At 600 wide the same two widgets are stacked, the card above the list and both starting
        // at the same left edge.
        m_window->resize(600, 860);
        QTRY_VERIFY(mine->y() + mine->height() <= list->y());
        QCOMPARE(mine->x(), list->x());
    }

    // The button the quiz and matching results show pushes one screen, however often it is pressed.
    void theBoardButtonPushesOneScreen()
    {
        m_server->on("GET", quizPath, Reply::data(boardNamed("星星")));
        QPushButton *button = openQuizBoardButton(QStringLiteral("查看配对&排行榜"), RankBoard::Match);
        m_window->layout()->addWidget(button);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // A button reads a single & as the mark of a shortcut key and hides it, so the text is
        // stored with the sign doubled to show one.
        QCOMPARE(button->text(), QStringLiteral("查看配对&&排行榜"));

        QTest::mouseClick(button, Qt::LeftButton);
        // The second press comes before the test has waited for the first to open anything. One
        // screen and, below, one request must be the whole result.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(screens().size(), 1);
        PushedScreen *screen = screens().first();
        auto *page = screen->findChild<RankPage *>();
        QVERIFY(page);
        QCOMPARE(page->board(), RankBoard::Match);
        QTRY_COMPARE(targets(), QStringList{"/api/v1/study/quiz-leaderboard?board=match"});
        bool titled = false;
        for (QLabel *title : screen->findChildren<QLabel *>())
            titled = titled || title->text() == QStringLiteral("排行榜");
        QVERIFY(titled);

        // Going back must make the button usable again, so a guard against double presses may last
        // no longer than the screen it opened.
        QTest::mouseClick(screen->findChild<QToolButton *>("back"), Qt::LeftButton);
        QTRY_COMPARE(screens().size(), 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(screens().size(), 1);
    }

private:
    // The window owns the page, so the pointer is valid until cleanup() resets the window. The
    // page starts its first load by itself; callers just wait for it.
    RankPage *show(RankBoard board)
    {
        auto *page = new RankPage(board, m_window.get());
        m_window->layout()->addWidget(page);
        m_window->show();
        return page;
    }

    // Lists all recorded requests in order of arrival, with their queries. Avatar requests would
    // appear too, so tests that compare the whole list use rows without pictures.
    QStringList targets() const
    {
        QStringList out;
        for (const RecordedRequest &request : m_server->requests())
            out << request.target;
        return out;
    }

    // Looks at the client's log, not the server's record, because a request is recorded before its
    // answer is sent. The target must include the query.
    bool answered(const QString &target) const
    {
        for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
            if (record->path() == target && record->isCompleted())
                return true;
        return false;
    }

    // Hidden buttons are passed over, so a period tab cannot be pressed while its row is out of
    // sight. QFAIL leaves just this helper: the test is marked as failed, but its remaining lines
    // still run.
    void click(const QString &text)
    {
        for (QPushButton *button : m_window->findChildren<QPushButton *>())
            if (button->text() == text && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no tab ") + text));
    }

    QWidget *periodTabs() const { return m_window->findChild<QWidget *>("periodTabs"); }
    QLabel *label(const char *name) const { return m_window->findChild<QLabel *>(QLatin1String(name)); }
    // The rows there are, in their order on the board.
    QList<QWidget *> rowWidgets() const
    {
        // Gives an empty list when there is no row list yet, so QTRY macros can call this at any
        // time after the window exists.
        const auto *rows = m_window->findChild<LazyRows *>("rankRows");
        return rows ? rows->shownWidgets() : QList<QWidget *>();
    }
    QStringList rowTexts(const char *name) const { return texts(rowWidgets(), name); }
    // Wants a row that exists and is visible, so a list hidden behind the empty text counts as not
    // shown.
    bool rowsShown() const { return !rowWidgets().isEmpty() && rowWidgets().first()->isVisible(); }

    QList<PushedScreen *> screens() const
    {
        // A closed screen can still be a child of the window for a while, so visibility decides
        // whether it counts as open.
        QList<PushedScreen *> open;
        for (PushedScreen *screen : m_window->findChildren<PushedScreen *>())
            if (screen->isVisible())
                open << screen;
        return open;
    }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
};

// Builds a QApplication, which widgets need. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestRankPage)
#include "test_rank_page.moc"
