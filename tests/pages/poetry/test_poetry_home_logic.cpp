/*
 * Exercises the pure decisions behind the poetry home without a window or server: where a swipe
 * ends, how the daily numbers read, and which texts the cards show. Two table-driven tests take
 * rows from their _data partner, and the other two build small JSON objects and compare what the
 * functions make of them. The inputs lean on missing, null and wrongly typed members, because the
 * functions must answer with an empty list, an empty optional or a default text in those cases.
 */
#include "pages/poetry/poetry_home_logic.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Malformed text, or a root that is not an object, comes back as an empty object rather than an
// error, so a typo in a literal looks like an answer without members.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestPoetryHomeLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void swipe_data()
    {
        // The column order here is the order of the values in each row below; QFETCH finds them
        // again by name and type.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("dragDx");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<int>("shown");

        QTest::newRow("slow 39 px") << 0 << 3 << -39.0 << 0.0 << 0;
        QTest::newRow("slow 40 px left") << 0 << 3 << -40.0 << 0.0 << 1;
        // 299 is still slow, so distance decides: 40 to the right steps back from 1 to 0.
        QTest::newRow("slow 40 px right") << 1 << 3 << 40.0 << 299.0 << 0;
        // At 300 the sign of the velocity decides alone: the drag went 10 to the right, yet the
        // turn is to the next banner.
        QTest::newRow("velocity wins over distance") << 0 << 3 << 10.0 << -300.0 << 1;
        // By distance this would go on to 2; the fling to the right takes it back to 0.
        QTest::newRow("fast right, dragged left") << 1 << 3 << -80.0 << 300.0 << 0;
        QTest::newRow("last wraps to first") << 2 << 3 << -60.0 << 0.0 << 0;
        QTest::newRow("first wraps to last") << 0 << 3 << 60.0 << 0.0 << 2;
        QTest::newRow("one banner never turns") << 0 << 1 << -200.0 << -900.0 << 0;
        // A count of 0 must be answered before any wrapping, since a remainder by zero is
        // undefined.
        QTest::newRow("no banners") << 0 << 0 << -200.0 << 0.0 << 0;
        // Index 7 of 2 banners becomes 1, and the step to the next one wraps to 0.
        QTest::newRow("index out of range is clamped first") << 7 << 2 << -50.0 << 0.0 << 0;
    }
    void swipe()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(double, dragDx);
        QFETCH(double, velocity);
        QFETCH(int, shown);
        QCOMPARE(poetry_home::afterSwipe(index, count, dragDx, velocity), shown);
    }

    // The home view truncates and takes a target of 5; the panel keeps what was sent and takes 0.
    void dailyNumbers_data()
    {
        QTest::addColumn<QByteArray>("daily");
        QTest::addColumn<double>("viewProgress");
        QTest::addColumn<QString>("viewLearned");
        QTest::addColumn<double>("panelProgress");
        QTest::addColumn<QString>("panelLearned");

        // The view computes 2 / 5 = 0.4, while the panel has a target of 0 and so shows no
        // progress.
        QTest::newRow("target missing") << QByteArray(R"({"learned_today": 2})") << 0.4 << "2" << 0.0 << "2";
        QTest::newRow("seven of five: full")
            << QByteArray(R"({"learned_today": 7, "weekly_target": 5})") << 1.0 << "7" << 1.0 << "7";
        // A target sent as 0 is not the same as a missing one: the view keeps it, and progress
        // must return 0 instead of dividing.
        QTest::newRow("target 0: empty")
            << QByteArray(R"({"learned_today": 3, "weekly_target": 0})") << 0.0 << "3" << 0.0 << "3";
        // The view cuts both numbers first, 2 / 4 = 0.5; the panel divides 2.5 by 4.9 and keeps
        // the fraction in its text.
        QTest::newRow("fractions") << QByteArray(R"({"learned_today": 2.5, "weekly_target": 4.9})") << 0.5
                                   << "2" << 2.5 / 4.9 << "2.5";
        QTest::newRow("empty") << QByteArray("{}") << 0.0 << "0" << 0.0 << "0";
        // Only the progress is held at 0; the text still shows the negative count.
        QTest::newRow("negative count")
            << QByteArray(R"({"learned_today": -1, "weekly_target": 5})") << 0.0 << "-1" << 0.0 << "-1";
    }
    void dailyNumbers()
    {
        QFETCH(QByteArray, daily);
        QFETCH(double, viewProgress);
        QFETCH(QString, viewLearned);
        QFETCH(double, panelProgress);
        QFETCH(QString, panelLearned);
        const QJsonObject record = QJsonDocument::fromJson(daily).object();

        const poetry_home::ViewCount view = poetry_home::viewCount(record);
        QCOMPARE(poetry_home::progress(double(view.learnedToday), double(view.weeklyTarget)), viewProgress);
        QCOMPARE(QString::number(view.learnedToday), viewLearned);
        const poetry_home::PanelCount panel = poetry_home::panelCount(record);
        QCOMPARE(poetry_home::progress(panel.learnedToday, panel.weeklyTarget), panelProgress);
        QCOMPARE(panel.learnedText, panelLearned);
    }

    void answerMembers()
    {
        // Each member but the last has a type its reader does not expect: null and an object for
        // lists, a null poem, a string for a summary.
        const QJsonObject answer =
            parse(R"({"banners": null, "hot_tags": {"a": 1}, "daily": {"poem": null}, "daily_poem": "x",
                      "categories": [{"slug": "a"}]})");
        QVERIFY(poetry_home::listOf(answer, QLatin1String("banners")).isEmpty());
        QVERIFY(poetry_home::listOf(answer, QLatin1String("hot_tags")).isEmpty());
        QVERIFY(poetry_home::listOf(answer, QLatin1String("hot_authors")).isEmpty());
        QCOMPARE(poetry_home::listOf(answer, QLatin1String("categories")).size(), 1);
        QVERIFY(!poetry_home::summaryOf(answer, QLatin1String("daily_poem")));
        QVERIFY(!poetry_home::recitedPoem(poetry_home::dailyOf(answer)));
        QVERIFY(poetry_home::dailyOf(parse(R"({"daily": [1]})")).isEmpty());

        const std::optional<QJsonObject> poem =
            poetry_home::recitedPoem(parse(R"({"poem": {"title": "静夜思"}})"));
        QVERIFY(poem);
        QCOMPARE(poetry_home::recitedTitle(poem), QStringLiteral("静夜思"));
        // The count arrives as finished text, so the view and the panel can each pass their own
        // form of it.
        QCOMPARE(poetry_home::recitedLine(poem, QStringLiteral("3")),
                 QStringLiteral("已完成 3 次 · 坚持每日温习"));
        QCOMPARE(poetry_home::recitedTitle(std::nullopt), QStringLiteral("还没有在背的诗"));
        // Without a poem the count is ignored and the line is an invitation.
        QCOMPARE(poetry_home::recitedLine(std::nullopt, QStringLiteral("3")),
                 QStringLiteral("去挑一首加入背诵吧"));
    }

    void cardTexts()
    {
        QCOMPARE(poetry_home::byline(parse(R"({"dynasty_name": "唐", "author_name": "李白"})")),
                 QStringLiteral("唐 · 李白"));
        // With no dynasty the separator goes too, so no stray dot leads the line.
        QCOMPARE(poetry_home::byline(parse(R"({"author_name": "佚名"})")), QStringLiteral("佚名"));
        QCOMPARE(poetry_home::categoryGlyphText(parse(R"({"name": "边塞", "icon_text": "塞"})")),
                 QStringLiteral("塞"));
        QCOMPARE(poetry_home::categoryGlyphText(parse(R"({"name": "边塞"})")), QStringLiteral("边塞"));
        QCOMPARE(poetry_home::authorCaption(parse(R"({"alias": "诗仙", "poem_count": 12})")),
                 QStringLiteral("诗仙"));
        // The poem count stands in for a missing alias, and 12.7 is cut to 12, not rounded to 13.
        QCOMPARE(poetry_home::authorCaption(parse(R"({"poem_count": 12.7})")), QStringLiteral("12 首"));
        QCOMPARE(poetry_home::poemCount(QJsonObject()), QStringLiteral("0 首"));
    }
};

// No application object is created, which suits code that needs neither an event loop nor widgets.
QTEST_APPLESS_MAIN(TestPoetryHomeLogic)
#include "test_poetry_home_logic.moc"
