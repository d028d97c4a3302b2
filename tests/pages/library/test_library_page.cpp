/*
 * Drives a LibraryPage inside a real window with mouse and key presses, and checks what it shows
 * against the requests a loopback server receives. init() signs in and registers default routes, a
 * test may register its own answers over them, and show() then builds the page, which starts
 * loading by itself. Loads are asynchronous, so a test polls with the QTRY macros for the first
 * result before comparing anything directly. Some handlers wait on a Gate, which lets a test keep
 * an answer pending or make it arrive late. Navigation ends in callbacks that write to m_opened.
 */
#include "pages/library/library_page.h"

#include "pages/library/library_widgets.h"
#include "services/async.h"
#include "services/network_logger.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/common.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

using namespace authfixtures;

namespace {

// Shared by the routes, the request counts and answeredTwice(), which must all mean the same path.
const QString itemsPath = QStringLiteral("/api/v1/content/items");

QByteArray encoded(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Builds a real PNG in memory, so the cover route serves bytes that an image decoder accepts.
QByteArray png()
{
    QImage image(60, 80, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, because a buffer has no file suffix to take it from.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The catalogue through its widgets, against a real server on loopback, signed in.
class TestLibraryPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Runs before each test and each data row, so a route replaced by one test is gone with its
    // server in the next. If the sign-in check fails, Qt Test skips the test function.
    void init()
    {
        installFakePlatform();
        ServiceRegistry::instance().install(std::make_unique<NetworkLogger>());
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        Reply picture;
        picture.body = png();
        picture.contentType = QStringLiteral("image/png");
        m_server->on("GET", "/covers/1.png", picture);
        // Default answers have to be in place before show(), since the page asks for them without
        // being told to. Registering the same method and path again later changes the answer for
        // the requests that follow.
        m_server->on("GET", itemsPath, Reply::data(booksAnswer()));
        m_server->on("GET", "/api/v1/study/shelf", Reply::data("[]"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1360, 860);
        // The window decides its own minimum (the app's is wider than either breakpoint).
        (new QVBoxLayout(m_window.get()))->setSizeConstraint(QLayout::SetNoConstraint);
        // One test object serves all the tests, so entries left by an earlier one would break the
        // comparison in detailLinks().
        m_opened.clear();
    }

    // The window goes first and takes the page with it, so no widget is left to use the
    // connections or the server that are dropped after it.
    void cleanup()
    {
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    // Tags narrow with "and", the search looks in every text, the sorts reorder, and the count
    // follows.
    void tagsSearchAndSortsNarrowTheList()
    {
        LibraryPage *page = show();
        // show() returns before the answer is in, so the first count is polled. The later checks
        // compare at once, because narrowing and sorting need no request.
        QTRY_COMPARE(count(), QStringLiteral("6"));
        // The server sends Alpha first, yet Beta with hot 2 is expected ahead of Alpha (true) and
        // Gamma (1). The three books without hot follow in the order the server sent them.
        QCOMPARE(titles(), (QStringList{"<b>Beta</b>", "Alpha", "Gamma", "Delta", "Epsilon", "Zeta"}));

        // The number in a chip's label counts the whole catalogue, here Alpha and Beta. It stays
        // the same while the list is narrowed, which is why the same label finds the chip again
        // below.
        clickChip(QStringLiteral("动物  2"));
        QCOMPARE(count(), QStringLiteral("2"));
        clickChip(QStringLiteral("童话  2"));
        // With both chips on, Alpha is the only book that has both tags.
        QCOMPARE(titles(), QStringList{"Alpha"});
        // A second click takes the tag out again, leaving 童话 alone: Alpha and Gamma.
        clickChip(QStringLiteral("动物  2"));
        QCOMPARE(titles(), (QStringList{"Alpha", "Gamma"}));
        clickChip(QStringLiteral("童话  2"));

        // The text matches Gamma's item_code, not its title, and the spaces around it must not
        // count.
        QTest::keyClicks(page->searchField(), QStringLiteral(" QCR-9 "));
        QCOMPARE(titles(), QStringList{"Gamma"});
        QAction *clear = page->searchField()->findChild<QAction *>("clearSearch");
        QVERIFY(clear->isVisible());
        clear->trigger();
        QVERIFY(!clear->isVisible());
        QCOMPARE(count(), QStringLiteral("6"));

        clickButton(QStringLiteral("最新"));
        // Gamma has the latest published_at, May 2024; Zeta has none and goes to the end.
        QCOMPARE(titles().first(), QStringLiteral("Gamma"));
        QCOMPARE(titles().last(), QStringLiteral("Zeta"));
        clickButton(QStringLiteral("由易到难"));
        // Zeta has no level and comes before Gamma with level 1; Alpha, with level 3, is last.
        QCOMPARE(titles().mid(0, 2), (QStringList{"Zeta", "Gamma"}));
        QCOMPARE(titles().last(), QStringLiteral("Alpha"));
        QCOMPARE(m_server->requestsTo("GET", itemsPath).size(), 1); // all of it local
    }

    // Chips in count order with the count after two spaces; the first three carry the dot and
    // highlight the cards' tags; "&" is shown, not taken as a shortcut.
    void tagBarAndCardTags()
    {
        show();
        QTRY_COMPARE(count(), QStringLiteral("6"));
        QStringList labels;
        QList<bool> dots;
        // chips() returns reading order on screen, so both lists below also check where the chips
        // are placed.
        for (QAbstractButton *chip : chips()) {
            labels << chip->accessibleName();
            dots << chip->property("dotted").toBool();
        }
        // Chips with equal counts do not keep catalogue order: 自然 is met first, in Alpha, but A&B
        // stands before it.
        QCOMPARE(labels, (QStringList{"动物  2", "童话  2", "A&B  1", "自然  1", "规则  1"}));
        QCOMPARE(dots, (QList<bool>{true, true, true, false, false}));
        // Qt would turn an unescaped "A&B" in a button's text into the shortcut Alt+B, so an empty
        // shortcut shows that the ampersand was escaped.
        QCOMPARE(chips().at(2)->shortcut(), QKeySequence());

        QWidget *alpha = card(QStringLiteral("Alpha"));
        QWidget *tags = alpha->findChild<QWidget *>("cardTags");
        QCOMPARE(tags->property("tags").toStringList(), (QStringList{"动物", "童话", "自然"}));
        // 自然 is missing here because it is the fourth chip, and the first three are 动物, 童话 and
        // A&B.
        QCOMPARE(tags->property("leadingTags").toStringList(), (QStringList{"动物", "童话"}));
    }

    // The shelf keeps series: a card's button puts its book's series there and marks every book
    // of it, only once the server has taken it; the marks come from the user's shelf, so they
    // are there again on the next visit. A book without a series offers no shelf button.
    void shelfButtonsSaveTheSeries()
    {
        const QString shelfPath = QStringLiteral("/api/v1/study/shelf");
        // Entry 50 puts series 13 on the shelf, which is Beta's. Entry 51 names series 12 but is
        // of type book, so it must not mark Alpha and Gamma, which belong to that series.
        m_server->on("GET", shelfPath,
                     Reply::data(R"([{"id":50,"ref_type":"series","content_series_id":13},)"
                                 R"({"id":51,"ref_type":"book","content_series_id":12}])"));
        m_server->on("POST", shelfPath, Reply::error(503, QStringLiteral("服务器忙")));
        m_server->on("DELETE", shelfPath + "/50", Reply::data("{}"));
        show();
        // shelfLabel() gives an empty string until the card exists, so this can poll from the
        // moment the page is shown.
        QTRY_COMPARE(shelfLabel("<b>Beta</b>"), QStringLiteral("✓ 已在书架"));
        QCOMPARE(shelfLabel("Alpha"), QStringLiteral("＋ 加入书架"));
        QCOMPARE(shelfLabel("Gamma"), QStringLiteral("＋ 加入书架"));
        for (const char *title : {"Delta", "Epsilon", "Zeta"}) {
            // The card is checked first; otherwise a missing card would be dereferenced when
            // looking for its button.
            QVERIFY2(card(title), title);
            QVERIFY2(!card(title)->findChild<PillButton *>("shelfButton"), title);
        }

        // Refused: no mark, and the snack says so.
        clickShelf("Gamma");
        QTRY_COMPARE(snackText(), QStringLiteral("未能加入书架：服务器忙"));
        QCOMPARE(shelfLabel("Gamma"), QStringLiteral("＋ 加入书架"));

        m_server->on("POST", shelfPath, Reply::data(R"({"id":52})"));
        // Forgets the refused POST, so the count of 1 below covers the second press alone.
        m_server->clearRequests();
        clickShelf("Gamma");
        QTRY_COMPARE(snackText(), QStringLiteral("已加入书架"));
        QCOMPARE(SnackBar::current(m_window.get())->durationMs(), 1100);
        QCOMPARE(shelfLabel("Gamma"), QStringLiteral("✓ 已在书架"));
        QCOMPARE(shelfLabel("Alpha"), QStringLiteral("✓ 已在书架")); // the same series
        const QList<RecordedRequest> posts = m_server->requestsTo("POST", shelfPath);
        QCOMPARE(posts.size(), 1);
        // The id sent is that of Gamma's series, 12, not the id of the book, 3.
        QCOMPARE(posts.first().body, QByteArray(R"({"ref_type":"series","content_series_id":12})"));

        // Taken off through its shelf entry.
        clickShelf("<b>Beta</b>");
        QTRY_COMPARE(snackText(), QStringLiteral("已移出书架"));
        QCOMPARE(shelfLabel("<b>Beta</b>"), QStringLiteral("＋ 加入书架"));
        // The path ends in the id of the shelf entry, 50, whereas Beta's series is 13.
        QCOMPARE(m_server->requestsTo("DELETE", shelfPath + "/50").size(), 1);
    }

    // The mark never runs ahead of the server: while the request is out the button takes no
    // second press, and leaving the page mid-way is harmless.
    void shelfPressWhileSaving()
    {
        const QString shelfPath = QStringLiteral("/api/v1/study/shelf");
        m_server->on("GET", shelfPath, Reply::data("[]"));
        Gate answer;
        // The handler blocks until the gate opens, so the POST stays pending while the test goes
        // on looking at the page.
        m_server->on("POST", shelfPath, [future = answer.future()](const RecordedRequest &) {
            future.wait();
            return Reply::data(R"({"id":52})");
        });
        show();
        QTRY_COMPARE(count(), QStringLiteral("6"));
        QTRY_COMPARE(m_server->requestsTo("GET", shelfPath).size(), 1);
        clickShelf("Alpha");
        // Once the server has the request, the press has surely been acted on, and the label below
        // must still be the old one.
        QTRY_COMPARE(m_server->requestsTo("POST", shelfPath).size(), 1);
        QCOMPARE(shelfLabel("Alpha"), QStringLiteral("＋ 加入书架"));
        QVERIFY(!card("Alpha")->findChild<PillButton *>("shelfButton")->isEnabled());
        clickShelf("Gamma"); // the same series, still on its way
        // Gives a wrongly accepted second press the chance to send its request before the requests
        // are counted.
        QCoreApplication::processEvents();
        QCOMPARE(m_server->requestsTo("POST", shelfPath).size(), 1);
        // Deleting the page also removes it from the window's children, so cleanup() does not
        // delete it twice. m_page must not be used after this until show() sets it again.
        delete m_page;
        answer.open();
        // Waits until the task that was saving has ended, so the late answer is dealt with while
        // the page is gone and before the server is taken down.
        QTRY_COMPARE(runningDetachedTasks(), 0);
    }

    // Each row expects either one opened target or one snack text, and the other column is empty.
    // The targets come from detail_href in books(): "series?series_id=12" has to reach the series
    // callback with 12.
    void detailLinks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("snack");
        QTest::newRow("series") << "Alpha"
                                << "series 12"
                                << "";
        QTest::newRow("news") << "<b>Beta</b>"
                              << "news 5"
                              << "";
        QTest::newRow("wordbook") << "Gamma"
                                  << "wordbook 7"
                                  << "";
        // A route without an id goes to the last callback, which gets the route as text.
        QTest::newRow("shelf") << "Delta"
                               << "go shelf"
                               << "";
        QTest::newRow("no link") << "Epsilon"
                                 << ""
                                 << "未配置跳转页面";
        // Zeta has a link, "lesson?id=3", so its message differs from that of a book with no link.
        QTest::newRow("unknown page") << "Zeta"
                                      << ""
                                      << "目标页面暂不可用";
    }
    void detailLinks()
    {
        QFETCH(QString, title);
        QFETCH(QString, opened);
        QFETCH(QString, snack);
        show();
        QTRY_COMPARE(count(), QStringLiteral("6"));
        QTest::mouseClick(card(title)->findChild<PillButton *>("detailButton"), Qt::LeftButton);
        // An empty expectation means that no callback ran at all. Nothing is polled here, so the
        // click has to take effect before mouseClick() returns.
        QCOMPARE(m_opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        SnackBar *shown = SnackBar::current(m_window.get());
        QCOMPARE(shown ? shown->text() : QString(), snack);
    }

    // Covers two ways to an empty list: a catalogue with no books, and choices that no book meets.
    void emptyCatalogueAndNoMatch()
    {
        m_server->on("GET", itemsPath, Reply::data("[]"));
        LibraryPage *page = show();
        // A count of 0 alone would not prove that the answer has arrived, so the loading flag is
        // polled instead.
        QTRY_VERIFY(!page->catalogue().isLoading());
        QCOMPARE(count(), QStringLiteral("0"));
        QCOMPARE(label("resultSuffix")->text(), QStringLiteral(" 册绘本"));
        QVERIFY(!page->findChild<QWidget *>("tagBar")->isVisible());
        QCOMPARE(label("stateMessage")->text(),
                 QStringLiteral("没有找到匹配的绘本\n试试清除关键词或取消已选标签"));
        QCOMPARE(stateButton()->text(), QStringLiteral("清除筛选"));

        m_server->on("GET", itemsPath, Reply::data(booksAnswer()));
        // Reloads the page that is already showing the empty state, which has to give way to the
        // six books.
        runDetached(page->load(), "reload");
        QTRY_COMPARE(count(), QStringLiteral("6"));
        clickChip(QStringLiteral("规则  1"));
        // The chip leaves only Epsilon and the text matches only Alpha, so together they leave
        // nothing.
        QTest::keyClicks(page->searchField(), QStringLiteral("alpha"));
        QCOMPARE(count(), QStringLiteral("0"));
        QVERIFY(stateButton()->isVisible());
        QTest::mouseClick(stateButton(), Qt::LeftButton);
        // One press has to undo both choices, the search text and the chip.
        QCOMPARE(count(), QStringLiteral("6"));
        QVERIFY(page->searchField()->text().isEmpty());
        for (QAbstractButton *chip : chips())
            QVERIFY(!chip->isChecked());
    }

    // A failed load shows its message with "重新加载", which loads again.
    void failedLoadAndRetry()
    {
        m_server->on("GET", itemsPath, Reply::error(503, QStringLiteral("书库维护中")));
        show();
        QTRY_COMPARE(label("stateMessage")->text(), QStringLiteral("书库维护中"));
        QVERIFY(stateButton()->isVisible());
        QCOMPARE(stateButton()->text(), QStringLiteral("重新加载"));
        // The new answer must be registered before the press, because the press sends the request
        // at once.
        m_server->on("GET", itemsPath, Reply::data(booksAnswer()));
        QTest::mouseClick(stateButton(), Qt::LeftButton);
        QTRY_COMPARE(count(), QStringLiteral("6"));
        QVERIFY(!stateButton()->isVisible());
    }

    // A pull reloads; the choices stay, and an older answer that comes last is dropped.
    void pullReloadsKeepingChoicesAndTheNewestAnswer()
    {
        Gate first;
        // The handler can be inside two requests at the same time, the held one and the next, so
        // the counter is atomic. The shared pointer keeps it alive with the handler and lets the
        // lambda be copied.
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_server->on(
            "GET", itemsPath, [calls, future = first.future(), all = booksAnswer()](const RecordedRequest &) {
                // Only the first request is held. Its answer has a single book, so if it were
                // taken over the newer one the count would drop from 6 to 1.
                if (++*calls == 1) {
                    future.wait();
                    return Reply::data(encoded(QJsonArray{QJsonObject{{"id", 99}, {"title", "Old"}}}));
                }
                return Reply::data(all);
            });
        LibraryPage *page = show();
        // The first request must have reached the server before the pull, or the pull's own
        // request could be the one that is held.
        QTRY_COMPARE(m_server->requestsTo("GET", itemsPath).size(), 1);
        page->scrollArea()->refresh();
        QTRY_COMPARE(count(), QStringLiteral("6"));
        first.open();
        // The old answer must really have come back before the count is checked again; otherwise
        // the check would pass merely because nothing had happened yet.
        QTRY_VERIFY(answeredTwice());
        QCoreApplication::processEvents();
        QCOMPARE(count(), QStringLiteral("6"));

        clickChip(QStringLiteral("童话  2"));
        page->scrollArea()->refresh();
        // The list already shows Alpha and Gamma before this reload, so the titles cannot tell
        // when it is over. The third request has to arrive first, and then the loading flag has to
        // clear.
        QTRY_COMPARE(m_server->requestsTo("GET", itemsPath).size(), 3);
        QTRY_VERIFY(!page->catalogue().isLoading());
        QCOMPARE(titles(), (QStringList{"Alpha", "Gamma"}));
    }

    // A picture over http shows; another scheme and none show the gradient by place, and hot
    // books (true or 1) carry the badge.
    void coversAndBadges()
    {
        show();
        QTRY_COMPARE(count(), QStringLiteral("6"));
        const QList<QWidget *> cards = m_page->shownCards();
        const auto coverOf = [](QWidget *card) { return card->findChild<CoverPicture *>("cover"); };
        QTRY_VERIFY(coverOf(card(QStringLiteral("Alpha")))->showsPicture());
        CoverPicture *beta = coverOf(card(QStringLiteral("<b>Beta</b>")));
        // Waiting for the request first keeps the next check from passing only because the cover
        // had not been tried yet.
        QTRY_VERIFY(beta->isRequested());
        QVERIFY(!beta->showsPicture());
        // The fifth and sixth cards take the fifth and the first gradient.
        QCOMPARE(cards.at(4)->findChild<QWidget *>("cover")->property("colorIndex").toInt(), 4);
        QCOMPARE(cards.at(5)->findChild<QWidget *>("cover")->property("colorIndex").toInt(), 0);
        QStringList hot;
        for (QWidget *c : cards)
            if (c->findChild<QWidget *>("cover")->property("hot").toBool())
                hot << c->findChild<ClampedText *>("title")->text();
        // Beta has hot 2 and carries no badge, although that value does not keep it from leading
        // the default order.
        QCOMPARE(hot, (QStringList{"Alpha", "Gamma"}));
    }

    // Goes from the grid to rows while wide, then narrows the window and goes back to the grid
    // with the other control, so the chosen layout has to survive the change of width.
    void layoutsAndWidths()
    {
        LibraryPage *page = show();
        QTRY_COMPARE(count(), QStringLiteral("6"));
        QVERIFY(page->isWide());
        const QList<QWidget *> grid = page->shownCards();
        QVERIFY(grid.at(1)->y() == grid.at(0)->y()); // side by side
        QVERIFY(grid.at(0)->width() <= 260);
        QTest::mouseClick(page->findChild<QPushButton *>("rowsSegment"), Qt::LeftButton);
        // The cards are fetched again after the switch rather than reusing the list taken for the
        // grid.
        const QList<QWidget *> rows = page->shownCards();
        QVERIFY(rows.at(1)->y() > rows.at(0)->y());
        // In rows a card fills the whole width between the left and right padding of the scrolled
        // content.
        QCOMPARE(rows.at(0)->width(), page->scrollArea()->widget()->width() -
                                          page->scrollArea()->padding().left() -
                                          page->scrollArea()->padding().right());

        m_window->resize(600, 860);
        // The change of header follows the resize through the event loop, so it is polled.
        QTRY_VERIFY(!page->isWide());
        QVERIFY(page->findChild<QWidget *>("narrowHeader")->isVisible());
        QVERIFY(!page->findChild<QWidget *>("wideHeader")->isVisible());
        auto *toggle = page->findChild<QToolButton *>("layoutButton");
        QVERIFY(toggle->toolTip().contains(QStringLiteral("切换版式")));
        QTest::mouseClick(toggle, Qt::LeftButton);
        // One press leads to Grid only because the rows chosen in the wide window were still in
        // force.
        QCOMPARE(page->catalogue().layout(), library::Layout::Grid);
        QVERIFY(page->shownCards().first()->width() <= 220);
        QVERIFY(page->searchField()->isVisible());
    }

private:
    // The tests hold positions, counts and texts taken from these six books, so a change here has
    // to be carried into them. Gaps are deliberate cases: Beta has no child_count, Epsilon no
    // link, and Zeta neither tags, level nor date. A series id is given in both accepted forms,
    // series_id in Alpha and series.id in Beta and Gamma.
    static QJsonArray books()
    {
        return QJsonArray{
            QJsonObject{{"id", 1},
                        {"title", "Alpha"},
                        {"tags", QJsonArray{"动物", "童话", "自然"}},
                        {"hot", true},
                        {"child_count", 5},
                        {"level", 3},
                        {"published_at", "2024-03-01T08:00:00Z"},
                        {"cover", QJsonObject{{"url", "{base}/covers/1.png"}}},
                        {"series_id", 12},
                        {"detail_href", "series?series_id=12"}},
            QJsonObject{{"id", 2},
                        {"title", "<b>Beta</b>"},
                        {"tags", QJsonArray{"动物"}},
                        {"hot", 2},
                        {"level", 2},
                        {"published_at", "2024-02-01T08:00:00Z"},
                        {"cover", QJsonObject{{"url", "file:///etc/hosts"}}},
                        {"series", QJsonObject{{"id", 13}}},
                        {"detail_href", "news?id=5"}},
            QJsonObject{{"id", 3},
                        {"title", "Gamma"},
                        {"item_code", "QCR-9"},
                        {"tags", QJsonArray{"童话"}},
                        {"hot", 1},
                        {"child_count", 2},
                        {"level", 1},
                        {"published_at", "2024-05-01T08:00:00Z"},
                        {"series", QJsonObject{{"id", 12}}},
                        {"detail_href", "wordbook?id=7"}},
            QJsonObject{{"id", 4},
                        {"title", "Delta"},
                        {"tags", QJsonArray{"A&B"}},
                        {"child_count", 4},
                        {"level", 2},
                        {"published_at", "2024-01-01T08:00:00Z"},
                        {"detail_href", "shelf"}},
            QJsonObject{{"id", 5},
                        {"title", "Epsilon"},
                        {"tags", QJsonArray{"规则"}},
                        {"child_count", 3},
                        {"level", 2},
                        {"published_at", "2023-01-01T08:00:00Z"}},
            QJsonObject{{"id", 6}, {"title", "Zeta"}, {"child_count", 1}, {"detail_href", "lesson?id=3"}},
        };
    }

    // The books with their cover addresses on this server.
    QByteArray booksAnswer() const
    {
        // The server's base address is known only at run time, so "{base}" is replaced in the
        // encoded bytes.
        return encoded(books()).replace("{base}", m_server->baseUrl().toUtf8());
    }

    // Creates the page with the window as its parent, which owns it from then on, and returns
    // while its requests are still out. Parts of the page are tested with isVisible(), so the
    // window has to be shown too.
    LibraryPage *show()
    {
        m_page =
            new LibraryPage({[this] { m_opened << "back"; },
                             [this](qint64 id) { m_opened << QStringLiteral("series %1").arg(id); },
                             [this](qint64 id) { m_opened << QStringLiteral("news %1").arg(id); },
                             [this](qint64 id) { m_opened << QStringLiteral("wordbook %1").arg(id); },
                             [this](const QString &route) { m_opened << QStringLiteral("go ") + route; }},
                            m_window.get());
        m_window->layout()->addWidget(m_page);
        m_window->show();
        return m_page;
    }

    QString count() const { return label("resultCount")->text(); }

    // Returns an empty string both for a card that is not shown and for a book without a shelf
    // button.
    QString shelfLabel(const char *title) const
    {
        QWidget *shown = card(QLatin1String(title));
        PillButton *button = shown ? shown->findChild<PillButton *>("shelfButton") : nullptr;
        return button ? button->label() : QString();
    }

    // A press where the user would press: through the window, at the button's centre.
    void clickShelf(const char *title)
    {
        // The click goes to the native window, so that window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QWidget *button = card(QLatin1String(title))->findChild<PillButton *>("shelfButton");
        // The layouts must have settled, or the centre worked out below could belong to an old
        // position.
        QVERIFY(testenv::settleLayouts());
        const QPoint centre = button->mapTo(m_window.get(), button->rect().center());
        // Fails if something else, such as a snack bar, lies over the button at that point.
        QCOMPARE(m_window->childAt(centre), button);
        // Sent to the window rather than to the button, so Qt finds the receiver itself as it does
        // for a user's press.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, centre);
    }

    // Empty while no snack bar is up, which lets the tests poll it.
    QString snackText() const
    {
        SnackBar *snack = SnackBar::current(m_window.get());
        return snack ? snack->text() : QString();
    }
    QLabel *label(const char *name) const { return m_window->findChild<QLabel *>(QLatin1String(name)); }
    // The same button serves both states: it reads 清除筛选 when nothing matches and 重新加载 after a
    // failed load.
    QPushButton *stateButton() const { return m_window->findChild<QPushButton *>("stateButton"); }

    // Lists titles in the order of the shown cards, so a comparison checks narrowing and sorting
    // together.
    QStringList titles() const
    {
        QStringList out;
        for (QWidget *card : m_page->shownCards())
            out << card->findChild<ClampedText *>("title")->text();
        return out;
    }

    // Gives null when no shown card has the title, for instance because it is filtered out. Titles
    // in books() are unique, so the first match is the right one.
    QWidget *card(const QString &title) const
    {
        for (QWidget *card : m_page->shownCards())
            if (card->findChild<ClampedText *>("title")->text() == title)
                return card;
        return nullptr;
    }

    // findChildren() follows the object tree, not the screen, so the visible chips are sorted by
    // row and then from left to right.
    QList<QAbstractButton *> chips() const
    {
        QList<QAbstractButton *> out;
        for (QAbstractButton *chip : m_page->findChildren<QAbstractButton *>("tagChip"))
            if (chip->isVisible())
                out << chip;
        std::sort(out.begin(), out.end(), [](QAbstractButton *a, QAbstractButton *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        return out;
    }

    // Matches the accessible name, in which an ampersand stands as it is and the count follows two
    // spaces.
    void clickChip(const QString &label)
    {
        for (QAbstractButton *chip : chips())
            if (chip->accessibleName() == label) {
                QTest::mouseClick(chip, Qt::LeftButton);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no chip ") + label));
    }

    // Hidden buttons with the same label are passed over, since a click has to land on one the
    // user can see.
    void clickButton(const QString &label)
    {
        for (PillButton *button : m_page->findChildren<PillButton *>())
            if (button->label() == label && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no button ") + label));
    }

    // Counts finished catalogue requests from the client's side, through the logger installed in
    // init(). The server's own list tells only that requests arrived, not that the answers were
    // received.
    bool answeredTwice() const
    {
        int done = 0;
        for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
            if (record->path().startsWith(itemsPath) && record->isCompleted())
                ++done;
        return done >= 2;
    }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, so it is not deleted in cleanup().
    LibraryPage *m_page = nullptr;
    // What the page asked to open, in order, as written by the callbacks in show().
    QStringList m_opened;
};

// Widgets need a QApplication, which this macro creates. The moc include below is needed because
// the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestLibraryPage)
#include "test_library_page.moc"
