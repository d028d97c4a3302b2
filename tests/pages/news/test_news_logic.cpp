/*
 * Pins down the functions that turn raw news data into what a page can show: time left, figures
 * and dates into text, an href into a target, and an entry's JSON into a bar. No server or widget
 * is involved, and the current time is passed in wherever it matters, so results do not depend on
 * when the tests run. The table-driven tests take their rows from the slot of the same name ending
 * in _data, which QTest runs first. The tests share no state.
 */
#include "pages/news/news_logic.h"

#include "pages/home/home_routes_model.h"
#include "pages/profile/profile_routes_model.h"
#include "pages/shelf/shelf_routes_model.h"
#include "pages/vocabulary/vocabulary_routes_model.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Text that is not valid JSON, or whose top level is not an object, gives an empty object instead
// of an error, so a typo in a literal looks like an entry without fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestNewsLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void countdownText_data()
    {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("expected");
        // Time already past is held at zero, never shown as negative.
        QTest::newRow("passed") << qint64(-5000) << QStringLiteral("0 天 00:00:00");
        QTest::newRow("now") << qint64(0) << QStringLiteral("0 天 00:00:00");
        QTest::newRow("under a second") << qint64(999) << QStringLiteral("0 天 00:00:00");
        // This is 93,784 seconds: one day of 86,400 leaves 7,384, which is 2 h 3 min 4 s.
        QTest::newRow("mixed") << qint64(((26LL * 60 + 3) * 60 + 4) * 1000)
                               << QStringLiteral("1 天 02:03:04");
        // The day count is not limited to two digits.
        QTest::newRow("over 99 days")
            << qint64(120LL * 86400 * 1000 + 59000) << QStringLiteral("120 天 00:00:59");
    }
    void countdownText()
    {
        QFETCH(qint64, leftMs);
        QFETCH(QString, expected);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        QCOMPARE(news::countdownText(now.addMSecs(leftMs), now), expected);
    }

    void numbersAndDates()
    {
        QCOMPARE(news::number(QJsonValue(1234567)), QStringLiteral("1,234,567"));
        QCOMPARE(news::number(QJsonValue(999)), QStringLiteral("999"));
        // The fraction is dropped, not rounded, and the missing value below counts as 0.
        QCOMPARE(news::number(QJsonValue(12.9)), QStringLiteral("12"));
        QCOMPARE(news::number(QJsonValue()), QStringLiteral("0"));
        QCOMPARE(news::number(QJsonValue(-1000)), QStringLiteral("-1,000"));
        QCOMPARE(news::date(QStringLiteral("2024-03-05 09:07:00")), QStringLiteral("2024-03-05 09:07"));
        // Text that is no date comes back unchanged.
        QCOMPARE(news::date(QStringLiteral("昨天")), QStringLiteral("昨天"));
        // The expected text is worked out through local time, so the check holds in whatever time
        // zone the tests run.
        const QDateTime zoned = QDateTime::fromString(QStringLiteral("2024-03-05T01:02:00Z"), Qt::ISODate);
        QCOMPARE(news::date(QStringLiteral("2024-03-05T01:02:00Z")),
                 zoned.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    void links_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        using K = news::LinkTarget::Kind;
        QTest::newRow("home") << "/pages/home/index" << int(K::Route) << routes::home;
        // For a known page path the host plays no part; the same href with an unknown path would
        // be a browser link.
        QTest::newRow("shelf on a web host")
            << "https://example.com/pages/shelf/index" << int(K::Route) << routes::shelf;
        QTest::newRow("wordbook") << "/pages/wordbook/index" << int(K::Route) << routes::words;
        QTest::newRow("mine") << "/pages/mine/index?x=1" << int(K::Route) << routes::me;
        // Paths are matched with case, so this is not the home page.
        QTest::newRow("upper case") << "/PAGES/HOME/INDEX" << int(K::None) << QString();
        QTest::newRow("poem") << "/pages/poetry/detail?slug=jing-ye-si" << int(K::Poem)
                              << QStringLiteral("jing-ye-si");
        QTest::newRow("poem slug ..") << "/pages/poetry/detail?slug=.." << int(K::None) << QString();
        // The slug is judged after decoding: %2E becomes "." and is refused just as ".." is.
        QTest::newRow("poem slug . encoded") << "/pages/poetry/detail?slug=%2E" << int(K::None) << QString();
        QTest::newRow("poem without slug") << "/pages/poetry/detail" << int(K::None) << QString();
        QTest::newRow("poem with empty slug") << "/pages/poetry/detail?slug=" << int(K::None) << QString();
        QTest::newRow("web") << "https://qingchuan.example/a?b=1" << int(K::Browser) << QString();
        QTest::newRow("plain http") << "http://qingchuan.example/" << int(K::Browser) << QString();
        QTest::newRow("mail") << "mailto:help@qingchuan.example" << int(K::None) << QString();
        QTest::newRow("file") << "file:///etc/passwd" << int(K::None) << QString();
        QTest::newRow("script") << "javascript:alert(1)" << int(K::None) << QString();
        QTest::newRow("custom scheme") << "qingchuan://open" << int(K::None) << QString();
        QTest::newRow("empty") << "" << int(K::None) << QString();
    }
    void links()
    {
        QFETCH(QString, href);
        QFETCH(int, kind);
        QFETCH(QString, value);
        const news::LinkTarget target = news::linkTarget(href);
        QCOMPARE(int(target.kind), kind);
        QCOMPARE(target.value, value);
        // The url is compared for browser links alone; the other kinds are told by kind and value.
        if (target.kind == news::LinkTarget::Kind::Browser)
            QCOMPARE(target.url, QUrl(href));
    }

    void barFromEntry()
    {
        const QDateTime now = QDateTime::fromString(QStringLiteral("2030-01-01T00:00:00Z"), Qt::ISODate);

        QVERIFY(!news::bar(QJsonObject(), now).show);

        // A favourite flag alone is enough to show the bar, but it does not count as info.
        const news::Bar favOnly = news::bar(parse(R"({"bar":{"fav":true}})"), now);
        QVERIFY(favOnly.show);
        QVERIFY(!favOnly.hasInfo);

        // A time that cannot be read leaves no countdown, and its end text alone does not bring up
        // the bar.
        const news::Bar badTime =
            news::bar(parse(R"({"bar":{"countdown":{"at":"soon","endText":"完"}}})"), now);
        QVERIFY(!badTime.countdownAt);
        QVERIFY(badTime.countdownText.isEmpty());
        QVERIFY(!badTime.show);

        // The blank value and the bare "x" are skipped, then the first four are kept: "1", 2, "3"
        // and "4". Skipping comes before counting, or "4" would be missing. The number 2 keeps its
        // JSON type.
        const news::Bar stats = news::bar(parse(R"({"bar":{"stats":[{"value":"1"},{"value":"  "},{"value":2},
            "x",{"value":"3"},{"value":"4"},{"value":"5"},{"value":"6"}]}})"),
                                          now);
        QCOMPARE(stats.stats.size(), 4);
        QCOMPARE(stats.stats.at(1).toObject().value("value").toDouble(), 2.0);
        QCOMPARE(stats.stats.at(3).toObject().value("value").toString(), QStringLiteral("4"));

        // The entry carries both wordings of the call to action; cta_done selects doneText and
        // doneSub.
        const QJsonObject entry = parse(R"({"bar":{"status":{"text":"报名中"},
            "countdown":{"at":"2030-01-01T00:00:10Z","endText":"活动已结束"},
            "cta":{"text":"立即报名","doneText":"已报名","sub":"报名后每日提醒","doneSub":"明天见"}},
            "interaction":{"cta_done":true}})");
        const news::Bar running = news::bar(entry, now);
        QCOMPARE(running.infoText, QStringLiteral("报名中"));
        QCOMPARE(running.countdownText, QStringLiteral("0 天 00:00:10"));
        QCOMPARE(running.ctaLabel, QStringLiteral("已报名"));
        QCOMPARE(running.ctaSub, QStringLiteral("明天见"));
        // Ten seconds on is exactly the deadline, which already counts as ended: the end text
        // takes the place of the status text.
        const news::Bar ended = news::bar(entry, now.addSecs(10));
        QVERIFY(ended.countdownEnded);
        QCOMPARE(ended.infoText, QStringLiteral("活动已结束"));
        QCOMPARE(ended.countdownText, QStringLiteral("0 天 00:00:00"));

        // Lists and objects sent as texts show nothing, not their JSON; a stat of a list is none.
        const news::Bar odd = news::bar(parse(R"({"bar":{"status":{"text":["报名中"]},
            "stats":[{"value":[1]},{"value":"3"}],"cta":{"text":{"zh":"报名"},"sub":[]}}})"),
                                        now);
        QVERIFY(odd.infoText.isEmpty());
        QCOMPARE(odd.stats.size(), 1);
        QVERIFY(odd.ctaText.isEmpty());
        QVERIFY(odd.ctaSub.isEmpty());
    }

    void compactFigure()
    {
        // The mobile wording wins when there is one; otherwise value and unit are joined without a
        // space.
        QCOMPARE(news::compactFigure(parse(R"({"value":"7","unit":"天","mobile":"7 天打卡"})")),
                 QStringLiteral("7 天打卡"));
        QCOMPARE(news::compactFigure(parse(R"({"value":"7","unit":"天"})")), QStringLiteral("7天"));
    }
};

// A core application is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestNewsLogic)
#include "test_news_logic.moc"
