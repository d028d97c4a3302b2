/*
 * Tests the series page from the outside: texts, cards, buttons and scroll bars in a real window,
 * with a loopback server behind it. Pages are built in two ways: show() constructs one directly,
 * while build() goes through the registered route and records what the page opens and remembers.
 * Small helpers look widgets up by object name on each call, because the page can replace them
 * when it loads or changes its layout. Window, connections and server are torn down in that order
 * after each test.
 */
#include "pages/library/series_page.h"

#include "pages/library/library_widgets.h"
#include "pages/route_registry.h"
#include "services/network_logger.h"
#include "pages/library/library_routes_model.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/long_texts.h"
#include "widgets/text_beginning.h"
#include "pages/account/auth_fixtures.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>

using namespace authfixtures;

namespace {

const QString seriesPath = QStringLiteral("/api/v1/content/series/12");
const QString itemsPath = QStringLiteral("/api/v1/content/series/12/items");
const QString shelfPath = QStringLiteral("/api/v1/study/shelf");

QByteArray encoded(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Name and original name differ, so a check can tell which of them a label or the cover uses.
QJsonObject seriesRecord(const QString &type, const QJsonArray &levels)
{
    return {{"id", 12},
            {"name", "晴川分级阅读"},
            {"original_name", "Qingchuan Readers"},
            {"series_type", type},
            {"total_items", 65},
            {"levels", levels}};
}

QJsonObject level(qint64 id, const QString &name, qint64 count)
{
    return {{"id", id}, {"name", name}, {"item_count", count}};
}

// A level of `count` items, honouring offset and limit; the third item has no title.
Reply pageOf(const RecordedRequest &request, qint64 count)
{
    const QUrlQuery query(request.query);
    const qint64 levelId = query.queryItemValue("level_id").toLongLong();
    const int offset = query.queryItemValue("offset").toInt();
    QJsonArray items;
    // Stops at the count or at the end of the page, whichever comes first. The id is built from
    // level and position, so position 1 of level 122 is 122001.
    for (int i = offset; i < std::min<qint64>(count, offset + query.queryItemValue("limit").toInt()); ++i) {
        QJsonObject item{{"id", levelId * 1000 + i}};
        // Position 2 is the third item; leaving its title out makes the page fall back to "Lesson
        // 3".
        if (i != 2)
            item.insert("title", QStringLiteral("%1-%2").arg(levelId).arg(i));
        items.append(item);
    }
    return Reply::data(encoded({{"items", items}, {"total", count}}));
}

} // namespace

// The series page through its widgets and its route, against a real server on loopback.
class TestSeriesPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        ServiceRegistry::instance().install(std::make_unique<NetworkLogger>());
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_server->on("GET", shelfPath, Reply::data("[]"));
        // Three items per level by default, whatever item_count a series record claims. Tests that
        // need longer levels register their own answer.
        m_server->on("GET", itemsPath, [](const RecordedRequest &r) { return pageOf(r, 3); });
        m_window = std::make_unique<QWidget>();
        // Wide enough for the layout with a top bar. The layout made next puts no size constraint
        // on the window, so the page's minimum size cannot widen it when a test asks for a narrow
        // one.
        m_window->resize(1360, 860);
        (new QVBoxLayout(m_window.get()))->setSizeConstraint(QLayout::SetNoConstraint);
        m_opened.clear();
        m_remembered.reset();
    }

    void cleanup()
    {
        // Deletes the page and its state first, so that nothing of theirs is left to use the
        // connections or the server; m_page turns null by itself.
        m_window.reset();
        dropConnections();
        m_server.reset();
    }

    void textsByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("texts");
        // The order is that in which the test collects them: the two meta labels, column title,
        // hint, badge, shown count and the text at the end of the list.
        QTest::newRow("reading") << "reading" << QStringList{"个级别",           "本书", "书籍目录",
                                                             "选择级别查看书籍", "3 本", "已显示 3 / 3 本",
                                                             "本级别已全部加载"};
        QTest::newRow("course") << "course" << QStringList{"册课程",           "个 Lesson", "课程目录",
                                                           "选择册次查看课程", "3 LESSONS", "已显示 3 / 3 课",
                                                           "本册已全部加载"};
    }
    void textsByType()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, texts);
        m_server->on(
            "GET", seriesPath,
            Reply::data(encoded(seriesRecord(type, {level(121, "Level 1", 3), level(122, "Level 2", 5)}))));
        SeriesPage *page = show();
        QTRY_COMPARE(lessonTitles().size(), 3);
        QStringList metas;
        for (QLabel *label : page->findChildren<QLabel *>("metaLabel"))
            metas << label->text();
        metas << label("columnTitle") << label("columnHint") << label("levelBadge") << label("shownCount")
              << label("loadMoreText");
        QCOMPARE(metas, texts);
        QStringList values;
        for (QLabel *value : page->findChildren<QLabel *>("metaValue"))
            values << value->text();
        // The first value counts the levels. The second is the record's total_items, 65, and not
        // the sum of the levels, which would be 3 + 5 = 8.
        QCOMPARE(values, (QStringList{"2", "65"}));
        QCOMPARE(label("seriesName"), QStringLiteral("晴川分级阅读"));
        QCOMPARE(label("crumbName"), QStringLiteral("晴川分级阅读"));
        // Numbered from 01; a lesson without a title is called by its place.
        QCOMPARE(lessonTitles(), (QStringList{"121-0", "121-1", "Lesson 3"}));
        // Numbers are padded text, so they are compared as strings.
        QCOMPARE(page->findChildren<QAbstractButton *>("lessonCard").last()->property("number").toString(),
                 QStringLiteral("03"));
    }

    // Pages of 20 load one after another until the list reaches 400 px beyond the view; then
    // scrolling near the end asks for the next.
    void autoFillsUntilTheViewIsFull()
    {
        // 200 items are ten pages, far more than filling the view takes, so the end of the list
        // cannot be what stops the loading.
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("course", {level(131, "第一册", 200)}))));
        m_server->on("GET", itemsPath, [](const RecordedRequest &r) { return pageOf(r, 200); });
        // A tall window makes sure that one page of 20 falls short of the distance and a second
        // has to follow.
        m_window->resize(1360, 1400);
        SeriesPage *page = show();
        QTRY_VERIFY(m_server->requestsTo("GET", itemsPath).size() >= 2);
        QTRY_VERIFY(settled(page));
        QScrollArea *list = page->listScroll();
        QScrollBar *bar = list->verticalScrollBar();
        // This difference is how far the list still reaches below the view, in pixels.
        QTRY_VERIFY(bar->maximum() - bar->value() >= 400);
        // How many pages it takes depends on the height of the cards, so the number is read here
        // and not fixed. With 3 pages there are 60 items, and the next request must start at 60.
        const auto pages = m_server->requestsTo("GET", itemsPath).size();
        QCOMPARE(page->state().items().size(), pages * 20);
        QVERIFY(page->state().hasMore());

        // A jump to the very end brings the distance to 0 and must cost exactly one request: the
        // page that arrives pushes the end away again.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(m_server->requestsTo("GET", itemsPath).size(), pages + 1);
        QTRY_COMPARE(page->state().items().size(), (pages + 1) * 20);
        QCOMPARE(QUrlQuery(m_server->requestsTo("GET", itemsPath).last().query).queryItemValue("offset"),
                 QString::number(pages * 20));
    }

    // A short level asks once and says it is all there.
    void aShortLevelAsksOnce()
    {
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("reading", {level(121, "Level 1", 3)}))));
        SeriesPage *page = show();
        QTRY_COMPARE(lessonTitles().size(), 3);
        QTRY_VERIFY(settled(page));
        // Three items do not fill the view, yet with the total reached there is nothing more to
        // ask for.
        QCOMPARE(m_server->requestsTo("GET", itemsPath).size(), 1);
        QCOMPARE(label("loadMoreText"), QStringLiteral("本级别已全部加载"));
    }

    // Through the route: the level chosen is reported, a lesson opens the reader without a
    // track, and the page built again after the reader shows the same level.
    void theLevelSurvivesATripToTheReader()
    {
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(
                         seriesRecord("reading", {level(121, "Level 1", 3), level(122, "Level 2", 3)}))));
        build(std::nullopt);
        // value(0) gives an empty string while there are no cards yet, so the check can poll where
        // at(0) would assert.
        QTRY_COMPARE(lessonTitles().value(0), QStringLiteral("121-0"));
        QCOMPARE(m_remembered, std::optional<qint64>(121));
        QTest::mouseClick(levelButtons().at(1), Qt::LeftButton);
        QTRY_COMPARE(lessonTitles().value(0), QStringLiteral("122-0"));
        QCOMPARE(m_remembered, std::optional<qint64>(122));
        QCOMPARE(label("levelName"), QStringLiteral("Level 2"));

        QTest::mouseClick(m_window->findChildren<QAbstractButton *>("lessonCard").at(1), Qt::LeftButton);
        // Reads as route, item and track: the second card of level 122 has id 122001, and "none"
        // means that no track was passed.
        QCOMPARE(m_opened, QStringList{"reader 122001 none"});

        // The old page has to go first, or its cards would be found in the window next to those of
        // the new one.
        delete m_page;
        // Makes first() below the first item request of the new page, proving that it starts with
        // level 122 and does not load 121 before it.
        m_server->clearRequests();
        build(m_remembered);
        QTRY_COMPARE(lessonTitles().value(0), QStringLiteral("122-0"));
        QCOMPARE(QUrlQuery(m_server->requestsTo("GET", itemsPath).first().query).queryItemValue("level_id"),
                 QStringLiteral("122"));
        QVERIFY(levelButtons().at(1)->property("active").toBool());
        QVERIFY(!levelButtons().at(0)->property("active").toBool());
    }

    // The button changes only once the server has agreed, and is disabled meanwhile.
    void shelfButtonWaitsForTheServer()
    {
        // Without levels no items are requested, which the end of this test checks as well.
        m_server->on("GET", seriesPath, Reply::data(encoded(seriesRecord("reading", {}))));
        Gate post;
        m_server->on("POST", shelfPath, post.holding(Reply::data(R"({"id":950})")));
        SeriesPage *page = show();
        // The button is not there until the series has loaded.
        QTRY_VERIFY(shelfButton());
        QCOMPARE(shelfButton()->label(), QStringLiteral("加入书架"));
        QTest::mouseClick(shelfButton(), Qt::LeftButton);
        // Checked straight after the click, without polling: a second click must find the button
        // disabled at once.
        QVERIFY(!shelfButton()->isEnabled());
        QTRY_COMPARE(m_server->requestsTo("POST", shelfPath).size(), 1);
        QCOMPARE(shelfButton()->label(), QStringLiteral("加入书架"));
        post.open();
        QTRY_COMPARE(shelfButton()->label(), QStringLiteral("已加入书架"));
        QVERIFY(shelfButton()->isEnabled());

        // Gone from the shelf meanwhile: no DELETE, and adding is offered again.
        QTest::mouseClick(shelfButton(), Qt::LeftButton);
        // The shelf still answers with the empty list from init(), so the lookup before removal
        // finds no entry and there is nothing to delete.
        QTRY_COMPARE(shelfButton()->label(), QStringLiteral("加入书架"));
        QVERIFY(m_server->requestsTo("DELETE", shelfPath + "/950").isEmpty());
        QVERIFY(page->state().levels().isEmpty());
        QCOMPARE(label("shownCount"), QStringLiteral("已显示 0 / 0 本"));
        QVERIFY(m_server->requestsTo("GET", itemsPath).isEmpty());
    }

    void failureViewAndRetry()
    {
        m_server->on("GET", seriesPath, Reply::error(404, QStringLiteral("系列不存在")));
        SeriesPage *page = show();
        // Until the error view exists, label() returns "(none)", which lets the comparison go on
        // polling.
        QTRY_COMPARE(label("errorMessage"), QStringLiteral("系列不存在"));
        // The top bar stays in the failure view, so the way out of the page remains.
        QVERIFY(page->findChild<QWidget *>("topBar"));
        m_server->on("GET", seriesPath,
                     Reply::data(encoded(seriesRecord("reading", {level(121, "Level 1", 3)}))));
        QTest::mouseClick(page->findChild<QPushButton *>("retry"), Qt::LeftButton);
        QTRY_COMPARE(lessonTitles().size(), 3);
        QCOMPARE(page->findChild<QPushButton *>("backToShelf")->text(), QStringLiteral("← 返回书架"));
    }

    // The server's texts come at any length: each label that shows one lays out a bounded
    // beginning of it, which still reads as the server's text.
    void longServerTextsAreCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QStringList>("labels");
        const QString latin = longtexts::latin();
        const QString emoji = longtexts::emoji();
        const QStringList shown{"crumbName", "seriesName", "originalName", "levelName"};
        QTest::newRow("latin") << latin << false << shown;
        QTest::newRow("emoji") << emoji << false << shown;
        // Here the long text is the message of a failing answer, so the error label is the one to
        // check.
        QTest::newRow("error message") << emoji << true << QStringList{"errorMessage"};
    }
    void longServerTextsAreCut()
    {
        QFETCH(QString, text);
        QFETCH(bool, failing);
        QFETCH(QStringList, labels);
        // The text goes into the level's name and both names of the series, which feeds the four
        // labels of the rows that load.
        QJsonObject record = seriesRecord("reading", {level(121, text, 3)});
        record.insert("name", text);
        record.insert("original_name", text);
        m_server->on("GET", seriesPath, failing ? Reply::error(500, text) : Reply::data(encoded(record)));
        SeriesPage *page = show();
        if (failing)
            QTRY_VERIFY(page->findChild<QLabel *>("errorMessage"));
        else
            QTRY_COMPARE(lessonTitles().size(), 3);
        // The texts are read after the layouts have come to rest, since the labels are cut as they
        // are laid out.
        testenv::settleLayouts();
        for (const QString &name : labels) {
            const QString shownText = label(qPrintable(name));
            // The one extra character is the ellipsis.
            QVERIFY2(shownText.size() <= kLongestBeginning + 1, qPrintable(name));
            QVERIFY2(shownText.endsWith(QStringLiteral("…")), qPrintable(name));
            // Dropping the ellipsis must leave a true beginning of the text. The lower bound keeps
            // a label that shows next to nothing from passing, as an empty string is a beginning
            // of any text.
            QVERIFY2(shownText.size() > 8 && text.startsWith(shownText.chopped(1)), qPrintable(name));
        }
        // A level's button measures no more of its name than a line holds.
        for (QAbstractButton *button : levelButtons())
            QVERIFY(button->sizeHint().width() <= kWidestLine + 64);
    }

    // Narrow: no top bar, the levels as chips, the whole page scrolls; the cover placeholder
    // takes the first two words of a longer name.
    void narrowLayoutAndCoverPlaceholder()
    {
        QJsonObject record = seriesRecord("reading", {level(121, "Level 1", 3), level(122, "Level 2", 3)});
        // Replaces the shorter original name; the cover must keep two of these four words.
        record.insert("original_name", "Oxford Reading Tree Stories");
        m_server->on("GET", seriesPath, Reply::data(encoded(record)));
        // Set before the page is shown, so it is narrow from its first layout on and does not
        // arrive there by resizing.
        m_window->resize(560, 860);
        SeriesPage *page = show();
        QTRY_COMPARE(lessonTitles().size(), 3);
        QVERIFY(!page->isWide());
        QVERIFY(!page->findChild<QWidget *>("topBar"));
        // In this layout the list has no scroll area of its own, and the one of the page takes its
        // place in listScroll().
        QCOMPARE(page->listScroll()->objectName(), QStringLiteral("pageScroll"));
        QCOMPARE(levelButtons().size(), 2);
        // The chips may not be squeezed below the width their names need.
        QVERIFY(levelButtons().at(0)->width() >= levelButtons().at(0)->sizeHint().width());
        QCOMPARE(page->findChild<QWidget *>("seriesCover")->property("placeholder").toStringList(),
                 (QStringList{"Oxford", "Reading"}));

        m_window->resize(1200, 860);
        // The change of layout follows the resize with a delay, so it is awaited. The lessons have
        // to come through the switch without being lost or shown twice.
        QTRY_VERIFY(page->isWide());
        QVERIFY(page->findChild<QWidget *>("topBar"));
        QTRY_COMPARE(lessonTitles().size(), 3);
    }

private:
    // Builds the page without the route, so no level is remembered in tests that use it. The
    // window owns the page.
    SeriesPage *show()
    {
        SeriesPage::Args args;
        args.seriesId = 12;
        args.openItem = [this](qint64 id) { m_opened << QStringLiteral("item %1").arg(id); };
        args.onBack = [this] { m_opened << "back"; };
        m_page = new SeriesPage(std::move(args), m_window.get());
        m_window->layout()->addWidget(m_page);
        m_window->show();
        return m_page;
    }

    // As the shell does: through the registered route, with its callbacks.
    void build(std::optional<qint64> initialLevel)
    {
        // Shared, because the navigator given to the page keeps the target alive after this
        // function returns; its callbacks still write to this object then.
        auto target = std::make_shared<NavigatorTarget>();
        target->open = [this](const QString &key, const RouteParams &params) {
            const auto track = params.constFind(QStringLiteral("track"));
            // A missing item would be recorded as 0, the default value. The track is read only
            // after the check that it is there.
            m_opened << QStringLiteral("%1 %2 %3")
                            .arg(key, QString::number(params.value(QStringLiteral("item"))),
                                 track == params.constEnd() ? QStringLiteral("none")
                                                            : QString::number(*track));
            return true;
        };
        target->remember = [this](const QString &, const QString &name, qint64 value) {
            // Values remembered under other names are ignored, so m_remembered can hold nothing
            // but a level.
            if (name == QLatin1String("level"))
                m_remembered = value;
        };
        RouteParams params = routes::seriesOf(12);
        // With no level the parameter is left out altogether, and the page then starts with the
        // first one.
        if (initialLevel)
            params.insert(QStringLiteral("level"), *initialLevel);
        // The cast gives null if the route built some other kind of page, which the check below
        // reports. The target is moved away here and must not be used afterwards.
        m_page = qobject_cast<SeriesPage *>(RouteRegistry::instance().buildPage(
            Navigator(routes::series, QString(), params, std::move(target)), m_window.get()));
        QVERIFY(m_page);
        m_window->layout()->addWidget(m_page);
        m_window->show();
    }

    // Handles pending events before looking at the flags, because a layout waiting in the queue
    // may be what starts the next page. The answer holds for this moment alone, so callers poll
    // it.
    bool settled(SeriesPage *page) const
    {
        QCoreApplication::processEvents();
        return !page->state().isLoadingItems() && !page->state().isLoading();
    }

    // A label that is missing reads as "(none)", which keeps it apart from one that is empty and
    // spares callers a null check.
    QString label(const char *name) const
    {
        auto *found = m_window->findChild<QLabel *>(QLatin1String(name));
        return found ? found->text() : QStringLiteral("(none)");
    }

    // Cards inside hidden parents are skipped. The title is taken from the accessible name, so the
    // tests also cover what a screen reader is given.
    QStringList lessonTitles() const
    {
        QStringList out;
        for (QAbstractButton *card : m_window->findChildren<QAbstractButton *>("lessonCard"))
            if (card->isVisibleTo(m_window.get()))
                out << card->accessibleName();
        return out;
    }

    // The order is that of the levels, so position 1 is the second level, both in the wide layout
    // and as chips.
    QList<QAbstractButton *> levelButtons() const
    {
        QList<QAbstractButton *> out;
        for (QAbstractButton *button : m_window->findChildren<QAbstractButton *>("levelButton"))
            if (button->isVisibleTo(m_window.get()))
                out << button;
        return out;
    }

    PillButton *shelfButton() const { return m_window->findChild<PillButton *>("shelfButton"); }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // Turns null when the page is deleted, whether by a test or along with the window.
    QPointer<SeriesPage> m_page;
    // What the page asked to open, in order, as short texts such as "reader 122001 none".
    QStringList m_opened;
    // The last level reported through the route; handing it to build() imitates coming back to the
    // page.
    std::optional<qint64> m_remembered;
};

QTEST_MAIN(TestSeriesPage)
#include "test_series_page.moc"
