/*
 * Runs a DebugNetworkPanel in a real window and checks that it follows the shared NetworkLogger. A
 * test writes exchanges with start() and then complete() or fail(), and the panel must show them
 * at once, since the checks follow without waiting. The tests then act through the search field,
 * list, tabs, buttons and context menu, and read the result from widgets found by object name,
 * from filtered() and selected(), or from the clipboard. init() resets the services before it
 * builds the panel, and cleanup() destroys the window before it clears them again.
 */
#include "pages/debug_network_page.h"

#include "base/errors.h"
#include "services/api.h"
#include "services/network_logger.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <memory>

class TestDebugNetworkPage : public QObject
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
        ServiceRegistry::instance().clear();
        // The log is given paths such as /api/v1/items, and this address is what the panel puts
        // before them when it shows or copies a full URL.
        api().setServerUrl(QStringLiteral("https://api.example.com"));
        m_closed = 0;
        m_window = std::make_unique<QMainWindow>();
        m_panel = new DebugNetworkPanel([this] { ++m_closed; });
        // The window takes ownership of the panel here, so m_panel is a plain pointer that is
        // valid until cleanup() resets m_window.
        m_window->setCentralWidget(m_panel);
        m_window->resize(1200, 280);
        m_window->show();
        // The tests ask isVisible(), which is true only when the window and the parents in between
        // are shown as well.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, so the panel is destroyed while the services it was built with
        // are still registered.
        m_window.reset();
        ServiceRegistry::instance().clear();
    }

    void emptyLog()
    {
        QVERIFY(visible(QStringLiteral("emptyText")));
        QCOMPARE(label(QStringLiteral("emptyText"))->text(), QStringLiteral("暂无请求记录"));
        QCOMPARE(label(QStringLiteral("recordCount"))->text(), QStringLiteral("0"));
    }

    void listsNewestFirstAndFollowsTheLog()
    {
        auto &log = NetworkLogger::instance();
        const auto first = log.start("GET", "/api/v1/items", std::nullopt, {});
        const auto second = log.start("POST", "/api/v1/auth/email/login", QStringLiteral("{}"), {});
        QCOMPARE(label(QStringLiteral("recordCount"))->text(), QStringLiteral("2"));
        QVERIFY(visible(QStringLiteral("recordList")));
        // The record started last comes first. Menu and click tests rely on this when they address
        // rows by index.
        QCOMPARE(m_panel->filtered(), (QList<NetworkRecordPtr>{second, first}));
        log.complete(first, QStringLiteral("{}"), 200);
        log.clear();
        QVERIFY(visible(QStringLiteral("emptyText")));
    }

    void searchFilters()
    {
        auto &log = NetworkLogger::instance();
        const auto get = log.start("GET", "/api/v1/items", std::nullopt, {});
        log.complete(get, QStringLiteral("{}"), 404);
        const auto post = log.start("POST", "/api/v1/study/listen", QStringLiteral("{}"), {});
        log.complete(post, QStringLiteral("{}"), 200);
        const auto pending = log.start("GET", "/api/v1/home", std::nullopt, {});

        // The word matches the second record by its method, as its path does not contain "post".
        QTest::keyClicks(search(), QStringLiteral("post"));
        QCOMPARE(m_panel->filtered(), QList<NetworkRecordPtr>{post});
        search()->clear();
        QTest::keyClicks(search(), QStringLiteral("40"));
        QCOMPARE(m_panel->filtered(), QList<NetworkRecordPtr>{get});
        // The counter shows the filtered number, 1 of the 3 records in the log.
        QCOMPARE(label(QStringLiteral("recordCount"))->text(), QStringLiteral("1"));
        Q_UNUSED(pending);

        // The query survives the detail view.
        m_panel->select(get);
        // The detail view hides the field, but the filter stays in force, so the counter still
        // reads 1.
        QVERIFY(!search()->isVisible());
        QCOMPARE(label(QStringLiteral("recordCount"))->text(), QStringLiteral("1"));
        QTest::mouseClick(button(QStringLiteral("backToList")), Qt::LeftButton);
        QVERIFY(search()->isVisible());
        QCOMPARE(search()->text(), QStringLiteral("40"));
        QCOMPARE(m_panel->filtered(), QList<NetworkRecordPtr>{get});
    }

    void tapOpensTheDetail()
    {
        auto &log = NetworkLogger::instance();
        const auto record =
            log.start("GET", "/api/v1/items?limit=20", std::nullopt,
                      {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                       {QStringLiteral("Authorization"), QStringLiteral("Bearer secret-token")}});
        auto *list = m_panel->findChild<QListView *>(QStringLiteral("recordList"));
        // The click goes to the viewport, the widget that receives a list view's mouse events and
        // whose coordinates visualRect() uses.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QCOMPARE(m_panel->selected(), record);
        QVERIFY(visible(QStringLiteral("recordDetail")));
        const QStringList texts = labelTexts();
        // The address is shown whole, with its query string.
        QVERIFY(texts.contains(QStringLiteral("https://api.example.com/api/v1/items?limit=20")));
        QVERIFY(texts.contains(QStringLiteral("pending")));
        QVERIFY(texts.contains(QStringLiteral("-")));
        QVERIFY(texts.contains(QStringLiteral("Bearer ***")));
        // The labels are joined so that the token is also found as a part of a longer text, not
        // just as a label of its own.
        QVERIFY(!texts.join(QLatin1Char('\n')).contains(QStringLiteral("secret-token")));

        // The open detail fills in when the answer arrives.
        log.complete(record, QStringLiteral("{\"data\":{\"items\":[]}}"), 200);
        // The labels are read again after the answer, since the earlier list holds copies of their
        // texts.
        QVERIFY(labelTexts().contains(QStringLiteral("200")));
        auto *tabs = m_panel->findChild<QTabBar *>(QStringLiteral("detailTabs"));
        // Tab 2 holds the response body, indented for reading, and tab 1 the request body, which
        // is missing here because start() got std::nullopt.
        tabs->setCurrentIndex(2);
        auto *body = currentTab()->findChild<QPlainTextEdit *>(QStringLiteral("bodyText"));
        QVERIFY(body);
        QCOMPARE(body->toPlainText(), QStringLiteral("{\n  \"data\": {\n    \"items\": []\n  }\n}"));
        tabs->setCurrentIndex(1);
        // The placeholder may be the tab page itself or lie inside it, and findChild() does not
        // look at the widget it is called on.
        QVERIFY(currentTab()->objectName() == QLatin1String("bodyEmpty") ||
                currentTab()->findChild<QLabel *>(QStringLiteral("bodyEmpty")));

        // Clearing from the detail empties the log and shows the empty list.
        QTest::mouseClick(button(QStringLiteral("clearLog")), Qt::LeftButton);
        QVERIFY(!m_panel->selected());
        QVERIFY(visible(QStringLiteral("emptyText")));
    }

    // A body the log had to cut shows its beginning and the size of the whole.
    void cutBodyShowsItsSize()
    {
        auto &log = NetworkLogger::instance();
        // The opening {"data":" has 9 bytes and the closing "} has 2, so with 4 MiB - 11 letters
        // the body is exactly 4 MiB, shown as 4.0 MB.
        const QByteArray big = "{\"data\":\"" + QByteArray(4 * 1024 * 1024 - 11, 'a') + "\"}";
        for (int i = 0; i < 5; ++i)
            log.completeMasked(log.start("GET", QStringLiteral("/api/v1/big/%1").arg(i), std::nullopt, {}),
                               big, 200);

        // The oldest, at the foot of the list.
        auto *list = m_panel->findChild<QListView *>(QStringLiteral("recordList"));
        // With five records listed newest first, index 4 is the one started first, /api/v1/big/0.
        clickAt(list->viewport(), list->visualRect(list->model()->index(4, 0)).center());
        QVERIFY(visible(QStringLiteral("recordDetail")));
        QCOMPARE(m_panel->selected()->path(), QStringLiteral("/api/v1/big/0"));
        auto *tabs = m_panel->findChild<QTabBar *>(QStringLiteral("detailTabs"));
        clickAt(tabs, tabs->tabRect(2).center());
        auto *body = currentTab()->findChild<QPlainTextEdit *>(QStringLiteral("bodyText"));
        QVERIFY(body);
        const QString shown = body->toPlainText();
        // The cut text is no longer complete JSON, so it is shown as it came, without indentation.
        QVERIFY(shown.startsWith(QStringLiteral("{\"data\":\"aaaa")));
        QVERIFY2(shown.endsWith(QStringLiteral("a…（共 4.0 MB）")), qPrintable(shown.right(20)));
        // The body is ASCII, one character for each byte, and the 20 leaves room for the ellipsis
        // and the size note of 11 characters.
        QVERIFY(shown.size() < NetworkLogger::cutBodyBytes + 20);
    }

    void failedExchange()
    {
        auto &log = NetworkLogger::instance();
        const auto record = log.start("GET", "/api/v1/home", std::nullopt, {});
        log.fail(record, TimeoutError());
        m_panel->select(record);
        // The error's text must appear in the first tab as well as in place of the response body
        // in tab 2.
        QVERIFY(labelTexts().contains(TimeoutError().text()));
        auto *tabs = m_panel->findChild<QTabBar *>(QStringLiteral("detailTabs"));
        tabs->setCurrentIndex(2);
        auto *error = currentTab()->findChild<QLabel *>(QStringLiteral("bodyError"));
        QVERIFY(error);
        QCOMPARE(error->text(), TimeoutError().text());
    }

    void contextMenuOffersResponseOnlyWithABody()
    {
        auto &log = NetworkLogger::instance();
        const auto failed = log.start("GET", "/api/v1/home", std::nullopt, {});
        log.fail(failed, TimeoutError());
        // The newest record is row 0, so this call opens the menu of the failed request and the
        // one below that of the DELETE.
        QCOMPARE(menuValues(0), (QStringList{"copy_url", "copy_curl", "copy_fetch"}));

        const auto empty = log.start("DELETE", "/api/v1/study/shelf/3", std::nullopt, {});
        // An empty answer still counts as a response: copy_response is offered for this 204, while
        // a request that failed does not get it.
        log.complete(empty, QString(), 204);
        QCOMPARE(menuValues(0), (QStringList{"copy_url", "copy_curl", "copy_fetch", "copy_response"}));
    }

    void copiesAreQuotedAndAnnounced()
    {
        auto &log = NetworkLogger::instance();
        // The record is left without an answer, so the three copies must work from the request
        // alone.
        const auto record = log.start("POST", "/api/v1/search?q=it's", QStringLiteral("{\"q\":\"it's\"}"),
                                      {{QStringLiteral("X-Note"), QStringLiteral("it's")}});
        m_panel->select(record);
        QTest::mouseClick(button(QStringLiteral("copy-cURL")), Qt::LeftButton);
        // The apostrophe is quoted for the shell in the address, the header and the body alike.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("curl -X POST 'https://api.example.com/api/v1/search?q=it'\\''s' \\\n"
                                "  -H 'X-Note: it'\\''s' \\\n"
                                "  -d '{\"q\":\"it'\\''s\"}'"));
        QVERIFY(SnackBar::current(m_panel));
        QCOMPARE(SnackBar::current(m_panel)->text(), QStringLiteral("cURL 已复制"));
        QCOMPARE(SnackBar::current(m_panel)->durationMs(), 1000);

        QTest::mouseClick(button(QStringLiteral("copy-fetch")), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("fetch('https://api.example.com/api/v1/search?q=it\\'s', {")));
        QTest::mouseClick(button(QStringLiteral("copy-URL")), Qt::LeftButton);
        // A plain URL is copied without quoting, so the apostrophe stays as it is.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("https://api.example.com/api/v1/search?q=it's"));
    }

    void closeButtonCallsBack()
    {
        QTest::mouseClick(button(QStringLiteral("closePanel")), Qt::LeftButton);
        QCOMPARE(m_closed, 1);
    }

private:
    // A click through the window's own hit-testing, at `point` of `widget`.
    void clickAt(QWidget *widget, QPoint point)
    {
        // Sent to the window, the click reaches whichever widget lies on top at that point. The
        // test therefore fails if something covers the target, which a click sent straight to the
        // widget would miss.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(m_window.get(), point));
    }
    QLineEdit *search() const { return m_panel->findChild<QLineEdit *>(QStringLiteral("searchField")); }
    QLabel *label(const QString &name) const { return m_panel->findChild<QLabel *>(name); }
    QAbstractButton *button(const QString &name) const { return m_panel->findChild<QAbstractButton *>(name); }
    // A widget that does not exist counts as not visible, so callers need no null check.
    bool visible(const QString &name) const
    {
        auto *widget = m_panel->findChild<QWidget *>(name);
        return widget && widget->isVisible();
    }
    QWidget *currentTab() const
    {
        auto *detail = m_panel->findChild<QWidget *>(QStringLiteral("recordDetail"));
        // The search stops at direct children, so a stack nested inside a tab page is not mistaken
        // for the one that holds the tabs. The loop returns at the first match. The panel must
        // already contain recordDetail.
        for (auto *stack : detail->findChildren<QStackedWidget *>(Qt::FindDirectChildrenOnly))
            return stack->currentWidget();
        return nullptr;
    }
    QStringList labelTexts() const
    {
        QStringList texts;
        // Covers the current tab alone, so the result changes with the selected tab.
        for (QLabel *l : currentTab()->findChildren<QLabel *>())
            texts << l->text();
        return texts;
    }
    // Opens the context menu of a listed row and returns its item values.
    QStringList menuValues(int row)
    {
        auto *list = m_panel->findChild<QListView *>(QStringLiteral("recordList"));
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        // Emitting the signal stands in for a right click. The panel has to open its menu without
        // blocking, because the lines below read it after the signal returns.
        Q_EMIT list->customContextMenuRequested(at);
        QMenu *menu = nullptr;
        // A menu from an earlier call may still exist while hidden, so the visible one is taken.
        for (QMenu *candidate : m_panel->findChildren<QMenu *>(QStringLiteral("recordMenu"))) {
            if (candidate->isVisible())
                menu = candidate;
        }
        // An empty list makes the caller's comparison fail instead of crashing on a null menu.
        if (!menu)
            return {};
        QStringList values;
        for (QAction *action : menu->actions())
            values << action->data().toString();
        menu->close();
        // Carries out deletions already requested with deleteLater(), so a closed menu does not
        // linger until the next call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return values;
    }

    std::unique_ptr<QMainWindow> m_window;
    DebugNetworkPanel *m_panel = nullptr;
    int m_closed = 0;
};

QTEST_MAIN(TestDebugNetworkPage)
#include "test_debug_network_page.moc"
