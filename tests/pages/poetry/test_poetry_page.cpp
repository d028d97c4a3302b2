/*
 * Builds the page in a real window, with plain widgets registered in place of the app's views and
 * a test server answering the history requests. A test moves the page by clicking the top bar,
 * typing in the search field, or calling a callback from the context that the newest view was
 * built with. It then reads the current view's key, the buttons and the history panel to see where
 * the page stands. init() has to register the replacement views before a page is made, because
 * their factories are what fills the log the callbacks come from.
 */
#include "pages/poetry/poetry_page.h"

#include "pages/poetry/poetry_search_field.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_test_support.h"
#include "services/network_logger.h"
#include "support/environment.h"
#include "pages/account/auth_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using apitest::compact;

namespace {

// Used for the answers the server gives, the requests counted there and the search through the
// network log, so all three speak of the same endpoint.
const QString kHistoryPath = QStringLiteral("/api/v1/poetry/search/history");

// Stands in for every view: remembers what the page handed it, so a test can press the
// callbacks a real view would.
struct ViewLog
{
    // Grows by one with each view built, so its size shows whether a view was kept or made anew.
    // last() needs at least one entry: make a page before calling it.
    QList<PoetryViewContext> built;
    const PoetryViewContext &last() const { return built.constLast(); }
};

} // namespace

// The poetry page as a user drives it: the route stack behind the views, the top bar's tabs and
// back button, and the search field with its history panel against a server on loopback.
class TestPoetryPage : public QObject
{
    Q_OBJECT

    apitest::Fixture f;
    // Parent, and so owner, of the pages that makePage() returns; the tests hold plain pointers
    // that end with it.
    std::unique_ptr<QWidget> m_window;
    // Shared with the registered factories, each of which keeps its own reference, so the log
    // can't vanish while a factory might still write to it.
    std::shared_ptr<ViewLog> m_views;
    int m_exits = 0;

    // Without withExit the page gets an empty std::function, which is how it can tell that there
    // is no host screen to return to.
    PoetryPage *makePage(std::optional<QString> slug = std::nullopt,
                         std::optional<QString> category = std::nullopt, bool withExit = false)
    {
        auto *page = new PoetryPage(
            slug, category, withExit ? std::function<void()>([this] { ++m_exits; }) : std::function<void()>(),
            m_window.get());
        // The window has no layout, so the page gets its size by hand. The show() is needed too: a
        // child added to a window already on screen stays hidden until shown.
        page->resize(m_window->size());
        page->show();
        return page;
    }

    // The page leaves the key on the view as a property. An absent property and an empty key both
    // read as "", so a view without a key has to be recognised by its object name.
    static QString key(PoetryPage *page)
    {
        return page->currentView()->property(PoetryPage::viewKeyProperty).toString();
    }
    static QAbstractButton *button(PoetryPage *page, const QString &name)
    {
        return page->findChild<QAbstractButton *>(name);
    }
    // isVisibleTo() asks whether the button would show if the page does, so the answer doesn't
    // depend on the state of the window itself.
    static bool backShown(PoetryPage *page) { return button(page, "poetryBack")->isVisibleTo(page); }

    // An empty list stands for a missing or hidden panel as well as one without rows. Tests that
    // mean "closed" ask isPanelShown() instead.
    QStringList panelRows(PoetryPage *page) const
    {
        QStringList rows;
        QWidget *panel = page->searchField()->panel();
        if (!panel || !panel->isVisible())
            return rows;
        // The entry is read from the accessible name, which makes that name part of what a history
        // row has to provide.
        for (auto *row : panel->findChildren<QAbstractButton *>("poetrySearchHistoryRow"))
            rows << row->accessibleName();
        return rows;
    }

    // For tests in which an answer must change nothing: the field then gives no sign to wait for,
    // so the network log is asked how many GETs of the history have been completed.
    bool historyAnswered(int count) const
    {
        int answered = 0;
        for (const auto &record : NetworkLogger::instance().records())
            answered += record->path() == kHistoryPath && record->method() == "GET" && !record->isPending();
        return answered >= count;
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        f.setUp();
        f.signIn();
        m_exits = 0;
        m_views = std::make_shared<ViewLog>();
        for (const QString &kind : poetry_route::all()) {
            PoetryViewRegistry::instance().add(
                kind, [log = m_views](const PoetryViewContext &context, QWidget *parent) {
                    // Stores a copy of the context, so its callbacks can still be called after the
                    // view, or even the page, is gone.
                    log->built << context;
                    auto *view = new QWidget(parent);
                    // The kind as object name identifies the view even where the key is empty, as
                    // for the tag list.
                    view->setObjectName(context.route.kind);
                    return view;
                });
        }
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 800);
        m_window->show();
        m_window->activateWindow();
        // Keyboard focus needs an active window. Without this wait setFocus() might not take
        // effect in time, and the tests of the history panel hang on it.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first and takes the page and its views along, while the registry and the
        // test server are still set up.
        m_window.reset();
        PoetryViewRegistry::instance().reset();
        f.tearDown();
    }

    // Every kind of route has a view of its own in the app (there is no stand-in left).
    void everyRouteKindHasItsView()
    {
        PoetryViewRegistry::instance().reset(); // without this suite's stand-ins
        for (const QString &kind : poetry_route::all())
            QVERIFY2(PoetryViewRegistry::instance().has(kind), qPrintable(kind));
    }

    void shellPageGoesBackHome()
    {
        PoetryPage *page = makePage();
        QCOMPARE(key(page), QStringLiteral("poetry-home"));
        QVERIFY(!backShown(page));
        QVERIFY(static_cast<PoetryTabPill *>(button(page, "poetryTab-home"))->isSelected());

        // The last view built is the home view, so this acts as a poem tapped there.
        m_views->last().openPoem("jing-ye-si");
        QCOMPARE(key(page), QStringLiteral("poetry-detail-jing-ye-si"));
        QVERIFY(backShown(page));
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-home"));
        QVERIFY(!backShown(page));
    }

    void newsPoemLeavesThroughTheExit()
    {
        PoetryPage *page = makePage("a", std::nullopt, true);
        QCOMPARE(key(page), QStringLiteral("poetry-detail-a"));
        QVERIFY(backShown(page));

        // The author lies above the opening poem, so the first press of back only returns to the
        // poem; the exit is due with the second.
        m_views->last().openAuthor("li-bai");
        QCOMPARE(key(page), QStringLiteral("poetry-author-li-bai"));
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-detail-a"));
        QCOMPARE(m_exits, 0);

        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(m_exits, 1);
        QCOMPARE(key(page), QStringLiteral("poetry-detail-a")); // the poetry home never shows
        // A second press while the host closes the screen asks nothing more of it.
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(m_exits, 1);
    }

    void aTabSwitchEndsTheExit()
    {
        PoetryPage *page = makePage("a", std::nullopt, true);
        // Kept to compare the pointer after the click: an equal key alone wouldn't show that the
        // same widget survived.
        QWidget *detail = page->currentView();
        QTest::mouseClick(button(page, "poetryTab-home"), Qt::LeftButton);
        QCOMPARE(page->currentView(), detail); // the selected tab does nothing
        QVERIFY(backShown(page));

        QTest::mouseClick(button(page, "poetryTab-quiz"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-quiz"));
        QVERIFY(!backShown(page));
        QVERIFY(static_cast<PoetryTabPill *>(button(page, "poetryTab-quiz"))->isSelected());

        // Home now comes back as a bare root without poem "a". Poem "b" is therefore an ordinary
        // route above it, and back leads home instead of calling the exit.
        QTest::mouseClick(button(page, "poetryTab-home"), Qt::LeftButton);
        m_views->last().openPoem("b");
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-home"));
        QCOMPARE(m_exits, 0);
    }

    void homePanelCategoryGoesBackHome()
    {
        PoetryPage *page = makePage(std::nullopt, "bibei");
        QCOMPARE(key(page), QStringLiteral("poetry-category-bibei"));
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-home"));
    }

    void eachCallbackMovesTheStack()
    {
        // The log is asked for last() before each move, so the callback comes from the view that
        // is showing at that moment, as it would for a user.
        PoetryPage *page = makePage();
        m_views->last().openTagList();
        // The tag list has an empty key, so only the object name can tell that the page has moved.
        QCOMPARE(page->currentView()->objectName(), poetry_route::tags);
        QCOMPARE(key(page), QString());
        m_views->last().openTag("sixiang");
        QCOMPARE(key(page), QStringLiteral("poetry-tag-sixiang"));
        m_views->last().openAuthorList();
        QCOMPARE(key(page), QStringLiteral("poetry-author-null"));
        m_views->last().openCategory(QString());
        QCOMPARE(key(page), QStringLiteral("poetry-category-"));

        QTest::mouseClick(button(page, "poetryTab-quiz"), Qt::LeftButton);
        m_views->last().playQuiz(7);
        QCOMPARE(key(page), QStringLiteral("poetry-quiz-play-7"));
        // The result replaces the running quiz, and playing again replaces the result. One press
        // of back from session 8 therefore lands on the quiz tab, not on session 7.
        m_views->last().showQuizResult(7);
        QCOMPARE(key(page), QStringLiteral("poetry-quiz-result-7"));
        m_views->last().playQuizAgain(8);
        QCOMPARE(key(page), QStringLiteral("poetry-quiz-play-8"));
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-quiz"));
        m_views->last().openQuizRecords();
        // Unlike showQuizResult(), this starts from the records view. backToRoot() then has to
        // leave records and result behind in one go.
        m_views->last().openQuizRecord(3);
        QCOMPARE(key(page), QStringLiteral("poetry-quiz-result-3"));
        m_views->last().backToRoot();
        QCOMPARE(key(page), QStringLiteral("poetry-quiz"));
        QVERIFY(!backShown(page));
        m_views->last().openDuel();
        QCOMPARE(key(page), QStringLiteral("poetry-feihualing"));
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        m_views->last().openRank();
        QCOMPARE(key(page), QStringLiteral("poetry-rank"));
    }

    void aViewGoesOnlyOnceItsSignalHasReturned()
    {
        PoetryPage *page = makePage();
        // A QPointer turns null when its widget is destroyed, which lets the test see the moment
        // of deletion.
        const QPointer<QWidget> home = page->currentView();
        m_views->last().openPoem("a");
        QVERIFY(home); // still there for the rest of its own handler
        QVERIFY(!home->isVisibleTo(page));
        // Carries out the pending deferred deletions at once, as the event loop would do after the
        // handler has returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!home);

        // A callback of a view that has been replaced reaches a page that is gone without harm.
        const PoetryViewContext stale = m_views->last();
        delete page;
        stale.openAuthor("li-bai");
    }

    void theSameKeyKeepsTheView()
    {
        PoetryPage *page = makePage("a");
        // Taken after the first view is built, so the count further down covers only what the
        // searches add.
        const int builds = m_views->built.size();
        QWidget *detail = page->currentView();
        m_views->last().openPoem("a"); // the poem already shown
        QCOMPARE(page->currentView(), detail);

        // The blanks are trimmed for both the key and the field. That is why the next search for
        // "月" has the same key and keeps its view, leaving a single new view for the two calls.
        m_views->last().search(QStringLiteral(" 月 "));
        QCOMPARE(key(page), QStringLiteral("poetry-search-月"));
        QCOMPARE(page->searchField()->text(), QStringLiteral("月"));
        QWidget *search = page->currentView();
        m_views->last().search(QStringLiteral("月"));
        QCOMPARE(page->currentView(), search);
        QCOMPARE(m_views->built.size(), builds + 1);

        m_views->last().search(QStringLiteral("花"));
        QCOMPARE(key(page), QStringLiteral("poetry-search-花"));
        QTest::mouseClick(button(page, "poetryBack"), Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-detail-a")); // the second search replaced the first

        // A blank search changes neither the route nor the field. The field still shows "花"
        // because going back to the poem didn't reset its text.
        m_views->last().search(QStringLiteral("   "));
        QCOMPARE(key(page), QStringLiteral("poetry-detail-a"));
        QCOMPARE(page->searchField()->text(), QStringLiteral("花"));
    }

    void enterSearchesTheFieldText()
    {
        // Focusing the field loads the history, so the server needs an answer ready even though
        // this test is not about the panel.
        f.server->on("GET", kHistoryPath, Reply::data("[]"));
        PoetryPage *page = makePage();
        PoetrySearchField *field = page->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(key(page), QStringLiteral("poetry-home"));

        // Starts afresh: clear() removes the three blanks, which would otherwise stand in front of
        // the inserted text.
        field->setFocus();
        field->clear();
        field->insert(QStringLiteral(" 静夜思 ")); // typed through an input method
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(key(page), QStringLiteral("poetry-search-静夜思"));
        QCOMPARE(field->text(), QStringLiteral("静夜思"));
        // The inserted text has 5 characters with its blanks; after trimming 3 are left, and the
        // cursor belongs behind the last one.
        QCOMPARE(field->cursorPosition(), 3);
    }

    void compactWidthStacksTheSearchField_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("wide") << 1200 << false;
        // 760 is the smallest wide width; one pixel less switches to the compact layout.
        QTest::newRow("just wide") << 760 << false;
        QTest::newRow("just compact") << 759 << true;
        QTest::newRow("compact") << 700 << true;
    }
    void compactWidthStacksTheSearchField()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        PoetryPage *page = makePage();
        page->resize(width, 700);
        QWidget *bar = page->findChild<QWidget *>("poetryTopBar");
        // The bar follows the page through its layout, which may need a pass of the event loop, so
        // the geometry is read only after the new width has arrived.
        QTRY_COMPARE(bar->width(), width);
        QCoreApplication::processEvents();
        QWidget *field = page->searchField();
        QWidget *brand = page->findChild<QWidget *>("poetryBrand");
        QCOMPARE(page->findChild<QLabel *>("poetryTagline")->isVisibleTo(page), !compact);
        // In compact form the field fills the row below the brand except for 24 pixels: 676 at
        // 700, 735 at 759. In wide form it shares the brand's row. At 1200 it must be exactly 300
        // wide, while at 760 the check only demands that it is no wider than 300.
        if (compact) {
            QCOMPARE(field->width(), width - 24);
            QVERIFY(field->geometry().top() > brand->geometry().bottom());
        } else {
            // 300 wide wherever the row has room for it.
            QCOMPARE(field->width(), width >= 900 ? 300 : std::min(300, field->width()));
            QVERIFY(field->geometry().top() < brand->geometry().bottom());
        }
    }

    void historyPanelFiltersAsTheUserTypes()
    {
        f.server->on("GET", kHistoryPath, Reply::data(R"(["明月","明月光","举头望明月","李白"])"));
        PoetryPage *page = makePage();
        PoetrySearchField *field = page->searchField();
        field->setFocus();
        QTRY_COMPARE(panelRows(page), (QStringList{"明月", "明月光", "举头望明月", "李白"}));
        QCOMPARE(f.server->requestsTo("GET", kHistoryPath).size(), 1);

        field->insert(QStringLiteral("明月"));
        // Compared without waiting: the list already loaded is filtered on the spot as the text
        // changes.
        QCOMPARE(panelRows(page), (QStringList{"明月光", "举头望明月"}));
        // The text is now "明月光". The one entry that contains it is equal to it and left out, so
        // the panel has no row to show and closes.
        field->insert(QStringLiteral("光"));
        QVERIFY(!page->searchField()->isPanelShown()); // nothing but the equal entry is left

        // A tap outside the field and the panel closes it.
        field->clear();
        QVERIFY(field->isPanelShown());
        QTest::mouseClick(page->currentView(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!field->isPanelShown());
    }

    void pickingAnEntrySearchesIt()
    {
        f.server->on("GET", kHistoryPath, Reply::data(R"(["明月","李白"])"));
        PoetryPage *page = makePage();
        PoetrySearchField *field = page->searchField();
        field->setFocus();
        QTRY_COMPARE(panelRows(page).size(), 2);
        QAbstractButton *row = nullptr;
        // Looks the row up by its entry, so the test doesn't depend on the order of the rows.
        for (auto *candidate : field->panel()->findChildren<QAbstractButton *>("poetrySearchHistoryRow"))
            if (candidate->accessibleName() == "李白")
                row = candidate;
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(key(page), QStringLiteral("poetry-search-李白"));
        QCOMPARE(field->text(), QStringLiteral("李白"));
        QVERIFY(!field->hasFocus());
        QVERIFY(!field->isPanelShown());
    }

    void clearingEmptiesThePanelEvenWhenTheServerFails()
    {
        f.server->on("GET", kHistoryPath, Reply::data(R"(["明月","李白"])"));
        f.server->on("DELETE", kHistoryPath, Reply::error(500, QStringLiteral("服务器开小差了")));
        PoetryPage *page = makePage();
        PoetrySearchField *field = page->searchField();
        field->setFocus();
        QTRY_COMPARE(panelRows(page).size(), 2);

        QTest::mouseClick(field->panel()->findChild<QAbstractButton *>("poetrySearchHistoryClear"),
                          Qt::LeftButton);
        // Checked before any wait, so the panel and the list have to be emptied by the click
        // itself, not by the server's answer.
        QVERIFY(!field->isPanelShown());
        QVERIFY(field->history().isEmpty());
        QTRY_COMPARE(f.server->requestsTo("DELETE", kHistoryPath).size(), 1);
        QTRY_VERIFY(!NetworkLogger::instance().records().constFirst()->isPending());
        QVERIFY(field->history().isEmpty()); // nothing restored
        QVERIFY(!field->isPanelShown());
    }

    void aFailedLoadKeepsTheList()
    {
        f.server->on("GET", kHistoryPath, Reply::data(R"(["明月","李白"])"));
        PoetryPage *page = makePage();
        PoetrySearchField *field = page->searchField();
        field->setFocus();
        QTRY_COMPARE(field->history().size(), 2);

        // Replaces the earlier answer, so the next load fails while the field still holds two
        // entries.
        f.server->on("GET", kHistoryPath, Reply::error(500, QStringLiteral("服务器开小差了")));
        // Losing and regaining the focus starts the second load. Waiting for two completed GETs
        // then makes sure the error has come in before the list is compared.
        field->clearFocus();
        field->setFocus();
        QTRY_VERIFY(historyAnswered(2));
        QCOMPARE(field->history(), (QStringList{"明月", "李白"}));
        QCOMPARE(panelRows(page).size(), 2);
    }

    void anAnswerOvertakenByAClearIsDropped()
    {
        authfixtures::Gate gate;
        f.server->on("GET", kHistoryPath, gate.holding(Reply::data(R"(["明月","李白"])")));
        f.server->on("DELETE", kHistoryPath, Reply::data("null"));
        PoetryPage *page = makePage();
        PoetrySearchField *field = page->searchField();
        field->setFocus();
        // The request must have reached the server before the history is cleared. Otherwise the
        // clear might come before the load, and no answer would be overtaken.
        QTRY_COMPARE(f.server->requestsTo("GET", kHistoryPath).size(), 1);

        // Clears while the gate still holds the answer back. The two entries arriving after
        // gate.open() belong to a load from before the clear and must not refill the list.
        field->clearHistory();
        gate.open();
        QTRY_VERIFY(historyAnswered(1));
        QVERIFY(field->history().isEmpty());
        QVERIFY(!field->isPanelShown());
    }
};

// Widgets need a full QApplication, which this main function creates.
QTEST_MAIN(TestPoetryPage)
#include "test_poetry_page.moc"
