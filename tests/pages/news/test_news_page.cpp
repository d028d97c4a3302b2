/*
 * Drives a real NewsPage inside its NewsNavigation against a loopback server and a fake platform,
 * from loading an entry to the buttons, countdown, links and page stack. A test registers the
 * server's answers first, then calls show(), waits with the QTRY macros for the page to catch up,
 * and checks widgets, recorded requests and callbacks. The callbacks given to the navigation
 * record their calls in members that init() resets before each test. Time moves only when a test
 * sets the fake clock.
 */
#include "pages/news/news_page.h"
#include "pages/poetry/poetry_page.h"

#include "services/api.h"
#include "services/json.h"
#include "pages/shelf/shelf_routes_model.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/elided_label.h"
#include "widgets/network_image.h"
#include "widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace authfixtures;

namespace {

// The 5 must agree with the id that show() passes to the navigation and with the id in entry().
const QString entryPath = QStringLiteral("/api/v1/content/news/5");
// Three seconds before the countdown in entry() runs out.
const QDateTime t0 = QDateTime::fromString(QStringLiteral("2030-01-01T00:00:00Z"), Qt::ISODate);

// The default answer for entry 5. A changed key replaces the whole top-level value and nothing is
// merged below it: passing an "interaction" with one flag drops the other two.
QJsonObject entry(const QJsonObject &changes = {})
{
    QJsonObject e = QJsonDocument::fromJson(R"({
        "id": 5, "title": "春季阅读打卡", "category": "活动", "is_pinned": true,
        "metrics": {"reads": 12840, "shares": 3, "likes": 905},
        "interaction": {"liked": false, "favorited": false, "cta_done": false},
        "body": [{"type": "paragraph", "text": "第一段"}],
        "bar": {"status": {"text": "报名中"},
                "countdown": {"at": "2030-01-01T00:00:03Z", "endText": "活动已结束"},
                "fav": true,
                "cta": {"text": "立即报名", "doneText": "已报名", "href": "/pages/shelf/index"}}
    })")
                        .object();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

QByteArray data(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A wide picture, so the body stays short.
Reply picture()
{
    return Reply::png(80, 10, Qt::darkCyan);
}

// A press and release on the top-level window at the control's centre, found the way a real
// one is.
void tap(QWidget *control)
{
    // The click goes through the window, so the window must be exposed and the layouts settled
    // before the position is worked out; otherwise the point could belong to an earlier layout.
    QWidget *window = control->window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(testenv::settleLayouts());
    const QPoint centre = control->mapTo(window, control->rect().center());
    // childAt names the widget that lies on top at that point. The check fails if something covers
    // the control, or if a child of it that takes mouse events sits at its centre.
    QCOMPARE(window->childAt(centre), control);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
}

// 100,000 characters of words, Chinese and emoji.
QString huge()
{
    QString text;
    // Whole phrases are added until the length is reached, so the result can run slightly over. It
    // is the same on every call, which lets a test build it again for comparison. Sizes count
    // UTF-16 units, so one emoji takes two or more.
    while (text.size() < 100000)
        text += QStringLiteral("Spring reading 春季阅读 😀👩‍👩‍👧‍👦🇨🇳 ");
    return text;
}

// What a label, or the body's paragraph, shows.
QString shownText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    // A widget without a text property gives an empty string. Buttons have one, so their captions
    // are returned too.
    return widget->property("text").toString();
}

QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

} // namespace

class TestNewsPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first init(), which already uses the fake clock and links. The
    // countdown interval is set before a page exists, and lets a moved clock reach the labels
    // within the time the QTRY macros wait.
    void initTestCase()
    {
        testenv::prepare();
        m_fakes = installFakePlatform();
        NewsPage::setCountdownInterval(5);
    }

    // Gives each test a fresh server, a signed-in user, the clock at t0 and empty records, so
    // tests do not depend on their order. installApi comes before signIn, because signing in
    // already needs the server.
    void init()
    {
        m_fakes.clock->current = t0;
        m_fakes.links->opened.clear();
        // A picture kept from an earlier test could hide a request that a test counts.
        NetworkImage::clearMemoryCache();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_routes.clear();
        m_backs = 0;
    }

    // QTest calls this after a failed test as well. The page goes first, while the server it talks
    // to still exists, then the connections, and the server last.
    void cleanup()
    {
        m_nav.reset();
        dropConnections();
        m_server.reset();
    }

    void loadsAndActsThroughTheServer()
    {
        m_server->on("GET", entryPath, Reply::data(data(entry())));
        // Answers are whole entries, not differences. This one has 906 likes where the first had
        // 905, and it keeps the bar, which the call to action needs later.
        QJsonObject liked = entry();
        liked["interaction"] = QJsonObject{{"liked", true}};
        liked["metrics"] = QJsonObject{{"likes", 906}};
        m_server->on("PUT", entryPath + "/like", Reply::data(data(liked)));
        QJsonObject done = liked;
        done["interaction"] = QJsonObject{{"liked", true}, {"cta_done", true}};
        m_server->on("POST", entryPath + "/cta", Reply::data(data(done)));

        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
        QVERIFY(labelTexts(page).contains(QStringLiteral("春季阅读打卡")));
        QVERIFY(labelTexts(page).contains(QStringLiteral("置顶")));

        page->findChild<QPushButton *>("newsLikeButton")->click();
        QTRY_COMPARE(page->findChild<QPushButton *>("newsLikeButton")->text(), QStringLiteral("906"));
        QCOMPARE(m_server->requestsTo("PUT", entryPath + "/like").size(), 1);

        // Not done yet: the completion is sent, then the link of the answer is followed.
        page->findChild<QPushButton *>("newsCta")->click();
        // The route comes only after the POST has been answered, hence the wait.
        QTRY_COMPARE(m_routes, QStringList{routes::shelf});
        QCOMPARE(page->findChild<QLabel *>("newsCtaLabel")->text(), QStringLiteral("已报名"));
        // Done: only the link.
        page->findChild<QPushButton *>("newsCta")->click();
        QTRY_COMPARE(m_routes.size(), 2);
        // Counted after the second route has arrived: two clicks, two routes, but a single
        // completion sent.
        QCOMPARE(m_server->requestsTo("POST", entryPath + "/cta").size(), 1);
    }

    void failedLoadOffersRetry()
    {
        m_server->on("GET", entryPath, Reply::error(404, QStringLiteral("新闻不存在")));
        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsUnavailable"));
        QCOMPARE(page->findChild<QLabel *>("newsUnavailableReason")->text(), QStringLiteral("新闻不存在"));
        QVERIFY(labelTexts(page).contains(QStringLiteral("这条新闻暂时无法查看")));

        button(page, QStringLiteral("返回"))->click();
        // The callback runs within the click itself, so no waiting is needed.
        QCOMPARE(m_backs, 1);

        // Registering the path again replaces the 404. The retry loads into the same page, so the
        // pointer stays valid.
        m_server->on("GET", entryPath, Reply::data(data(entry())));
        button(page, QStringLiteral("重试"))->click();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
    }

    // The reason under "这条新闻暂时无法查看" shows whole, on as many lines as it takes.
    void unavailableReasonShowsWhole_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << QStringLiteral("网络请求超时，请检查网络后重试") << 1100;
        QTest::newRow("narrow, two lines") << QStringLiteral("网络请求超时，请检查网络后重试") << 200;
    }
    void unavailableReasonShowsWhole()
    {
        QFETCH(QString, reason);
        QFETCH(int, width);
        m_server->on("GET", entryPath, Reply::error(503, reason));
        NewsPage *page = show();
        // The width is set after show(), which opens the window at 1100, so the narrow row also
        // covers wrapping after a resize.
        m_nav->resize(width, 760);
        QTRY_VERIFY(page->findChild<QWidget *>("newsUnavailable"));
        auto *label = page->findChild<QLabel *>("newsUnavailableReason");
        QCOMPARE(label->text(), reason);
        QVERIFY(testenv::settleLayouts());
        const int lines = width < 400 ? 2 : 1;
        // The first check says the label is tall enough for its wrapped text. The second says that
        // the text really needs the expected lines, so the 200-wide row cannot pass without
        // wrapping.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->heightForWidth(label->width()) >= lines * label->fontMetrics().lineSpacing());
    }

    // A body picture already in the memory cache shows at once when the body is built again:
    // after an answer replaces the entry, and on a second visit.
    void bodyPictureStaysThroughRedrawsAndVisits()
    {
        m_server->on("GET", "/pictures/wide.png", picture());
        const QJsonArray body{QJsonObject{{"type", "image"},
                                          {"url", m_server->baseUrl() + "/pictures/wide.png"},
                                          {"caption", QStringLiteral("图注")}}};
        m_server->on("GET", entryPath, Reply::data(data(entry({{"body", body}}))));
        QJsonObject favorited = entry({{"body", body}});
        favorited["interaction"] = QJsonObject{{"favorited", true}};
        m_server->on("PUT", entryPath + "/favorite", Reply::data(data(favorited)));
        // Looks the picture up by name on each call, because the body is built again during the
        // test and a kept pointer could refer to a deleted widget. Existing is not enough: it must
        // be visible and have a height.
        const auto pictureShown = [](NewsPage *page) {
            const auto *image = page->findChild<NetworkImage *>("newsBodyImage");
            return image && image->isVisibleTo(page) && image->height() > 0;
        };

        NewsPage *page = show();
        QTRY_VERIFY(pictureShown(page));
        tap(page->findChild<QWidget *>("newsTopFavorite"));
        // Waits until the page holds the answer to the PUT; without this the next check could look
        // at the body from before the redraw.
        QTRY_VERIFY(
            json::flag(json::obj(*page->detail(), QLatin1String("interaction")), QLatin1String("favorited")));
        QTRY_VERIFY(pictureShown(page));

        // show() destroys the first navigation and its page, so the pointer has to be taken anew.
        page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
        QTRY_VERIFY(pictureShown(page));
        // One request covers the first load, the redraw and the second visit; the later two were
        // served from the memory cache.
        QCOMPARE(m_server->requestsTo("GET", "/pictures/wide.png").size(), 1);
    }

    // A related entry's title keeps to one line and ends in "…" when it does not fit.
    void relatedTitleElides()
    {
        const QString longTitle =
            QStringLiteral("新绘本《海边的一天》上架：跟着主人公去海边堆城堡、捡贝壳，再听一遍浪花的声音");
        m_server->on("GET", entryPath,
                     Reply::data(data(entry({{"related", QJsonArray{QJsonObject{{"id", 6},
                                                                                {"title", longTitle},
                                                                                {"category", "上新"},
                                                                                {"read_count", 2380}}}}}))));
        NewsPage *page = show();
        // Narrow enough that the long title cannot fit on its line.
        m_nav->resize(420, 760);
        QTRY_VERIFY(page->findChild<ElidedLabel *>("relatedTitle"));
        auto *title = page->findChild<ElidedLabel *>("relatedTitle");
        QVERIFY(testenv::settleLayouts());
        QVERIFY(title->isElided());
        QVERIFY(title->text().endsWith(QStringLiteral("…")));
        // text() holds the shortened form, while fullText() still gives the whole title.
        QCOMPARE(title->fullText(), longTitle);
        // Exactly one line plus 2 pixels, so a title that wrapped would fail here.
        QCOMPARE(title->height(), title->fontMetrics().height() + 2);
    }

    void countdownTicksToItsEnd()
    {
        m_server->on("GET", entryPath, Reply::data(data(entry())));
        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QLabel *>("newsCountdown"));
        QCOMPARE(page->findChild<QLabel *>("newsCountdown")->text(), QStringLiteral("0 天 00:00:03"));
        QVERIFY(page->countdownRunning());

        // One of the three seconds has passed, which leaves 00:00:02 and the running status.
        m_fakes.clock->current = t0.addSecs(1);
        QTRY_COMPARE(page->findChild<QLabel *>("newsCountdown")->text(), QStringLiteral("0 天 00:00:02"));
        QCOMPARE(page->findChild<QLabel *>("newsStatus")->text(), QStringLiteral("报名中"));

        // One second past the deadline: the remaining time is below zero but is shown as zero, the
        // status turns to the end text, and the ticking stops.
        m_fakes.clock->current = t0.addSecs(4);
        QTRY_COMPARE(page->findChild<QLabel *>("newsStatus")->text(), QStringLiteral("活动已结束"));
        QCOMPARE(page->findChild<QLabel *>("newsCountdown")->text(), QStringLiteral("0 天 00:00:00"));
        QTRY_VERIFY(!page->countdownRunning());
    }

    void loadAnsweredAfterTheDeadlineShowsTheEndAtOnce()
    {
        Gate gate;
        // The gate keeps the answer back until it is opened, so the clock can pass the deadline
        // while the page is still loading.
        m_server->on("GET", entryPath, gate.holding(Reply::data(data(entry()))));
        NewsPage *page = show();
        m_fakes.clock->current = t0.addSecs(30);
        gate.open();
        QTRY_VERIFY(page->findChild<QLabel *>("newsStatus"));
        // Checked without waiting: the first status drawn must already be the end text, and no
        // countdown may have been started, as the deadline lies 27 seconds back.
        QCOMPARE(page->findChild<QLabel *>("newsStatus")->text(), QStringLiteral("活动已结束"));
        QVERIFY(!page->countdownRunning());
    }

    void shareCopiesEvenWhenTheServerFails()
    {
        m_server->on("GET", entryPath, Reply::data(data(entry())));
        m_server->on("POST", entryPath + "/share", Reply::error(500, QStringLiteral("坏了")));
        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
        // Emptied first, so that text copied earlier cannot satisfy the check below.
        QGuiApplication::clipboard()->clear();
        page->findChild<QPushButton *>("newsShareButton")->click();
        QTRY_VERIFY(SnackBar::current(page));
        // The message reports the copy, so the 500 from the share request neither replaces nor
        // suppresses it.
        QCOMPARE(SnackBar::current(page)->text(), QStringLiteral("新闻链接已复制"));
        QCOMPARE(SnackBar::current(page)->durationMs(), 2000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/pages/news/detail?id=5"));
        QCOMPARE(m_server->requestsTo("POST", entryPath + "/share").size(), 1);
    }

    void oddBlocksAndMarkupRenderAsText()
    {
        QJsonArray body = QJsonDocument::fromJson(R"([
            {"type": "heading", "text": "<b>标题</b>"},
            {"type": "mystery", "text": "不显示"},
            {"text": "无类型"},
            "不是对象", 7,
            {"type": "list", "items": "不是列表"},
            {"type": "list", "items": [1, "二"]},
            {"type": "timeline", "rows": ["x", {"time": "3 月", "text": "开始", "state": "done"}]},
            {"type": "quote", "text": "引文", "cite": "出处", "href": ""},
            {"type": "quote", "layout": "row", "text": "去书架", "cite": "不显示", "href": "/pages/shelf/index"},
            {"type": "disclaimer", "text": "免责"}
        ])")
                              .array();
        // Outside the raw string: moc reads "//" inside one as a comment.
        body.insert(
            1, QJsonObject{{"type", "paragraph"}, {"text", QStringLiteral("<img src=file:///etc/passwd>")}});
        // The tags are a number instead of a list, and neither related item is an object.
        m_server->on(
            "GET", entryPath,
            Reply::data(data(entry({{"body", body}, {"tags", 3}, {"related", QJsonArray{1, "x"}}}))));
        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
        const QStringList texts = labelTexts(page);
        QVERIFY(texts.contains(QStringLiteral("<b>标题</b>")));
        // Holds for every label on the page: markup from the server must appear as its own
        // characters and never be interpreted.
        for (const QLabel *label : page->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // This text stands both in the block of unknown type and as the cite of the row quote, so
        // one check covers both.
        QVERIFY(!texts.contains(QStringLiteral("不显示")));
        QVERIFY(!texts.contains(QStringLiteral("无类型")));
        QVERIFY(texts.contains(QStringLiteral("二")));
        // The list item sent as the number 1 is shown as text; the list whose items are no array
        // adds nothing.
        QVERIFY(texts.contains(QStringLiteral("1")));
        QVERIFY(texts.contains(QStringLiteral("开始")));
        QVERIFY(texts.contains(QStringLiteral("出处")));
        QVERIFY(!texts.contains(QStringLiteral("查看详情 ›"))); // a quote without a link has no link line
        QVERIFY(texts.contains(QStringLiteral("查看详情")));    // the row's pill
        QVERIFY(texts.contains(QStringLiteral("免责")));
        // The section heading stays even though none of its entries could be used.
        QVERIFY(texts.contains(QStringLiteral("相关新闻")));
        QVERIFY(page->findChildren<QWidget *>("newsRelated").isEmpty());
        // Read through the text property, since the paragraph is looked up as a plain widget
        // rather than as a label.
        const QWidget *paragraph = page->findChild<QWidget *>("newsParagraph");
        QVERIFY(paragraph);
        QCOMPARE(paragraph->property("text").toString(), QStringLiteral("<img src=file:///etc/passwd>"));

        // The link row follows its link; the quote without one does nothing.
        QWidget *row = page->findChild<QWidget *>("newsLinkRow");
        // Sent straight to the widget, and the route is recorded before the call returns.
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(m_routes, QStringList{routes::shelf});
        QTest::mouseClick(page->findChild<QWidget *>("newsQuoteBlock"), Qt::LeftButton);
        QCOMPARE(m_routes.size(), 1);
    }

    // An ordinary article with a few emoji, flags among them, and a long paragraph shows whole.
    void everydayTextShowsWhole()
    {
        const QString title =
            QStringLiteral("🇨🇳🇬🇧 亲子共读周 👨‍👩‍👧 开始报名");
        QString paragraph;
        while (paragraph.size() < 1500)
            paragraph += QStringLiteral("每天读一点，坚持就是最好的老师。Read a little every day. ");
        // The emoji come last, so a paragraph cut anywhere would fail the comparison.
        paragraph += QStringLiteral("😀📚🌈👍🎉");
        const QJsonArray body{QJsonObject{{"type", "paragraph"}, {"text", paragraph}},
                              QJsonObject{{"type", "quote"}, {"text", title}}};
        m_server->on("GET", entryPath, Reply::data(data(entry({{"title", title}, {"body", body}}))));
        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
        QCOMPARE(page->findChild<QLabel *>("newsTitle")->text(), title);
        QCOMPARE(page->findChild<QWidget *>("newsParagraph")->property("text").toString(), paragraph);
        // Once as the page title and once as the quote, both uncut. The missing end note below
        // confirms that no block was left out.
        QVERIFY(labelTexts(page).count(title) == 2);
        QVERIFY(!page->findChild<QWidget *>("newsBodyEnd"));
    }

    // An article a server spoilt: each table row sends one part of it at a length no article
    // has. The page makes a bounded number of widgets, and each label shows a bounded beginning
    // of the server's text.
    void spoiltArticleStaysBounded_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("shows");  // the widget that shows the long text cut
        QTest::addColumn<QString>("before"); // what the widget puts before the server's text

        QJsonArray paragraphs;
        for (int i = 0; i < 5000; ++i)
            paragraphs.append(
                QJsonObject{{"type", "paragraph"}, {"text", QStringLiteral("第 %1 段").arg(i)}});
        QJsonArray items;
        QJsonArray rows;
        QJsonArray tags;
        QJsonArray related;
        // One loop fills four lists of 5,000; the related ids start at 100, away from the 5 of the
        // page itself.
        for (int i = 0; i < 5000; ++i) {
            items.append(QStringLiteral("条目 %1").arg(i));
            rows.append(QJsonObject{
                {"time", "3 月"}, {"text", QStringLiteral("第 %1 步").arg(i)}, {"state", "done"}});
            tags.append(QStringLiteral("标签%1").arg(i));
            related.append(QJsonObject{{"id", 100 + i}, {"title", QStringLiteral("相关 %1").arg(i)}});
        }
        const QString text = huge();
        // entry() replaces top-level values whole, so the bar is copied and only its call to
        // action text changed. The status, countdown and link stay as they are.
        QJsonObject bar = entry().value("bar").toObject();
        QJsonObject cta = bar.value("cta").toObject();
        cta["text"] = text;
        bar["cta"] = cta;

        QTest::newRow("5,000 blocks") << QJsonObject{{"body", paragraphs}} << "newsBodyEnd" << QString();
        QTest::newRow("100,000-character paragraph")
            << QJsonObject{{"body", QJsonArray{QJsonObject{{"type", "paragraph"}, {"text", text}}}}}
            << "newsParagraph" << QString();
        QTest::newRow("100,000-character title") << QJsonObject{{"title", text}} << "newsTitle" << QString();
        QTest::newRow("100,000-character summary")
            << QJsonObject{{"summary", text}} << "newsSummary" << QString();
        // With no widget named, this row is checked against the general limits alone. The same
        // holds for the tags and related rows.
        QTest::newRow("100,000-character quote")
            << QJsonObject{{"body",
                            QJsonArray{QJsonObject{{"type", "quote"}, {"text", text}, {"cite", text}}}}}
            << QString() << QString();
        QTest::newRow("list of 5,000 items")
            << QJsonObject{{"body", QJsonArray{QJsonObject{{"type", "list"}, {"items", items}}}}}
            << "newsLeftOut" << QString();
        QTest::newRow("timeline of 5,000 rows")
            << QJsonObject{{"body", QJsonArray{QJsonObject{{"type", "timeline"}, {"rows", rows}}}}}
            << "newsLeftOut" << QString();
        QTest::newRow("5,000 tags and keywords")
            << QJsonObject{{"tags", tags}, {"keywords", tags}} << QString() << QString();
        QTest::newRow("5,000 related entries") << QJsonObject{{"related", related}} << QString() << QString();
        QTest::newRow("100,000-character category")
            << QJsonObject{{"category", text}} << "newsCategoryTitle" << QStringLiteral("消息中心 · ");
        QTest::newRow("100,000-character call to action")
            << QJsonObject{{"bar", bar}} << "newsCtaLabel" << QString();
    }
    void spoiltArticleStaysBounded()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, shows);
        QFETCH(QString, before);
        m_server->on("GET", entryPath, Reply::data(data(entry(changes))));
        NewsPage *page = show();
        QTRY_VERIFY(page->findChild<QWidget *>("newsEntry"));
        QVERIFY(testenv::settleLayouts());

        const QList<QWidget *> widgets = page->findChildren<QWidget *>();
        // A widget for each of 5,000 blocks, items or tags would break this limit.
        QVERIFY2(widgets.size() < 2000, qPrintable(QString::number(widgets.size())));
        qsizetype characters = 0;
        for (const QWidget *widget : widgets) {
            const QString shown = shownText(widget);
            QVERIFY2(shown.size() <= 16385, qPrintable(widget->objectName()));
            characters += shown.size();
        }
        // The total needs its own limit: eight widgets at the length allowed above would come to
        // 131,080 characters and pass one by one.
        QVERIFY2(characters < 120000, qPrintable(QString::number(characters)));

        if (shows.isEmpty())
            return;
        const QWidget *widget = page->findChild<QWidget *>(shows);
        QVERIFY(widget);
        QVERIFY(widget->isVisibleTo(page));
        const QString shown = shownText(widget);
        // These two show the page's own note about what was left out, not a cut piece of server
        // text, so they only have to say something.
        if (shows == QLatin1String("newsBodyEnd") || shows == QLatin1String("newsLeftOut")) {
            QVERIFY(!shown.isEmpty());
            return;
        }
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        // At least one character of the server's text must remain besides the prefix and the "…".
        // For the category the prefix has 7 characters, so 9 is the least that passes.
        QVERIFY(shown.size() > before.size() + 1);
        // Without its "…", the shown text must be an exact beginning of the prefix and the full
        // text; huge() gives the same string again.
        QVERIFY((before + huge()).startsWith(shown.chopped(1)));
    }

    void nestedStackForPoemsAndRelatedEntries()
    {
        m_server->on("GET", entryPath, Reply::data(data(entry())));
        m_server->on("GET", "/api/v1/content/news/6",
                     Reply::data(data(entry({{"id", 6}, {"title", "相关"}}))));
        m_nav = std::make_unique<NewsNavigation>(
            5, [this] { ++m_backs; }, [this](const QString &key) { m_routes << key; });
        m_nav->resize(1100, 760);
        m_nav->show();
        NewsPage *first = m_nav->newsPage();
        QTRY_VERIFY(first->findChild<QWidget *>("newsEntry"));

        // Returns true when the link was followed. A poem opens on top of the news page, which
        // stays alive underneath.
        QVERIFY(first->openHref(QStringLiteral("/pages/poetry/detail?slug=jing-ye-si")));
        QCOMPARE(m_nav->depth(), 2);
        auto *poetry = qobject_cast<PoetryPage *>(m_nav->top());
        QVERIFY(poetry);
        QCOMPARE(poetry->currentView()->property(PoetryPage::viewKeyProperty).toString(),
                 QStringLiteral("poetry-detail-jing-ye-si"));
        // Leaving the poem closes the poetry page again.
        poetry->findChild<QAbstractButton *>("poetryBack")->click();
        QTRY_COMPARE(m_nav->depth(), 1);
        // The same page object comes back, not a newly loaded one.
        QCOMPARE(m_nav->newsPage(), first);

        // A link of no accepted kind returns false and opens nothing; the list of opened links
        // below holds the https one alone.
        QVERIFY(!first->openHref(QStringLiteral("mailto:a@b.c")));
        QVERIFY(first->openHref(QStringLiteral("https://qingchuan.example/x")));
        QCOMPARE(m_fakes.links->opened, QList<QUrl>{QUrl(QStringLiteral("https://qingchuan.example/x"))});

        // A related entry takes the place of the current one instead of being stacked, so the
        // depth stays 1 and the pointer to the first page must not be used from here on.
        m_nav->replaceWithRelated(6);
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(m_nav->newsPage()->newsId(), 6);
        QTRY_VERIFY(labelTexts(m_nav->newsPage()).contains(QStringLiteral("相关")));
        m_nav->newsPage()->findChild<QAbstractButton *>("newsBackButton")->click();
        // Back from the related entry leaves the news altogether and does not return to entry 5.
        QCOMPARE(m_backs, 1);
    }

private:
    // Opens entry 5 in a new navigation, which owns the page returned. Calling it again destroys
    // the previous navigation, so page and widget pointers taken before are no longer valid.
    // Answers must be registered beforehand, and the widgets appear only once the answer is in.
    NewsPage *show()
    {
        m_nav = std::make_unique<NewsNavigation>(
            5, [this] { ++m_backs; }, [this](const QString &key) { m_routes << key; });
        m_nav->resize(1100, 760);
        m_nav->show();
        return m_nav->newsPage();
    }

    // Finds a button by its caption among those visible under root and returns the first match. It
    // never returns null: with no match qFatal ends the whole run, so callers can click the result
    // directly.
    static QPushButton *button(QWidget *root, const QString &text)
    {
        for (QPushButton *b : root->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisibleTo(root))
                return b;
        qFatal("no button %s", qPrintable(text));
    }

    // Filled once in initTestCase() and shared by all tests; init() puts the clock and the opened
    // links back.
    FakePlatform m_fakes{};
    // Declared before m_nav, so that on destruction the navigation goes before the server, the
    // same order as in cleanup().
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<NewsNavigation> m_nav;
    // Route keys in the order in which the navigation asked for them, repeats included.
    QStringList m_routes;
    int m_backs = 0;
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestNewsPage)
#include "test_news_page.moc"
