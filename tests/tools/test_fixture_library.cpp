#include "services/api_content.h"
#include "services/api_study.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/fixture_process.h"

#include <QSet>

using namespace apitest;

// The catalogue and series of the fixture server that tools/run starts, through the app's own
// calls: the books carry what the catalogue reads, every series opens with its levels, and the
// long course pages twenty at a time with lessons that open in the reader.
class TestFixtureLibrary : public QObject
{
    Q_OBJECT

    FixtureServerProcess m_server;
    QString m_base;
    FakePlatform m_fakes{};

    static qint64 number(const QJsonValue &value) { return qint64(value.toDouble()); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_base = m_server.start();
        QVERIFY(!m_base.isEmpty());
    }

    void cleanupTestCase()
    {
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
        m_server.stop();
    }

    void init()
    {
        ServiceRegistry::instance().clear();
        m_fakes = installFakePlatform();
        api().setServerUrl(m_base);
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
    }

    void catalogueBooks()
    {
        const QJsonArray books = wait(ContentApi::listItems());
        QVERIFY(books.size() >= 6);
        QSet<QString> targets;
        int tagged = 0;
        for (const QJsonValue &value : books) {
            const QJsonObject book = value.toObject();
            QCOMPARE(book.value("content_type").toString(), QStringLiteral("book"));
            QVERIFY(!book.value("title").toString().isEmpty());
            QVERIFY(book.value("published_at").isString());
            tagged += book.value("tags").toArray().isEmpty() ? 0 : 1;
            targets << book.value("detail_href").toString().section('?', 0, 0);
        }
        QCOMPARE(tagged, books.size());
        QVERIFY(targets.contains("series") && targets.contains("news") && targets.contains("shelf"));
    }

    void everySeriesOpensWithItsLevels_data()
    {
        QTest::addColumn<qint64>("series");
        QTest::addColumn<QString>("type");
        QTest::newRow("reading") << qint64(12) << "reading";
        QTest::newRow("phonics course") << qint64(13) << "course";
        QTest::newRow("long course") << qint64(14) << "course";
    }
    void everySeriesOpensWithItsLevels()
    {
        QFETCH(qint64, series);
        QFETCH(QString, type);
        const QJsonObject record = wait(ContentApi::seriesDetail(series));
        QCOMPARE(record.value("series_type").toString(), type);
        const QJsonArray levels = record.value("levels").toArray();
        QVERIFY(!levels.isEmpty());
        qint64 sum = 0;
        for (const QJsonValue &value : levels) {
            const QJsonObject level = value.toObject();
            const qint64 count = number(level.value("item_count"));
            sum += count;
            qint64 seen = 0;
            for (int offset = 0; offset < count; offset += 20) {
                const QJsonObject page =
                    wait(ContentApi::seriesItems(series, number(level.value("id")), offset));
                QCOMPARE(number(page.value("total")), count);
                seen += page.value("items").toArray().size();
            }
            QCOMPARE(seen, count);
        }
        QCOMPARE(number(record.value("total_items")), sum);
    }

    // A lesson of the long course opens in the reader with its own id and title, narrated.
    void lessonsOpenInTheReader()
    {
        const QJsonObject page = wait(ContentApi::seriesItems(14, 142, 40));
        QCOMPARE(page.value("items").toArray().size(), 5);
        const QJsonObject lesson = page.value("items").toArray().at(0).toObject();
        const QJsonObject item = wait(ContentApi::itemDetail(number(lesson.value("id"))));
        QCOMPARE(number(item.value("id")), number(lesson.value("id")));
        QCOMPARE(item.value("title"), lesson.value("title"));
        QVERIFY(!item.value("media_tracks").toArray().isEmpty());
        // Lessons are no catalogue books.
        for (const QJsonValue &book : wait(ContentApi::listItems()))
            QVERIFY(number(book.toObject().value("id")) != number(lesson.value("id")));
    }

    // Adding a series puts it on the shelf; removing it takes it off.
    void seriesOnAndOffTheShelf()
    {
        const QJsonObject entry = wait(StudyApi::addToShelf(14));
        const auto holds = [](const QJsonArray &shelf) {
            for (const QJsonValue &value : shelf)
                if (value.toObject().value("ref_type") == QJsonValue("series") &&
                    number(value.toObject().value("content_series_id")) == 14)
                    return true;
            return false;
        };
        QVERIFY(holds(wait(StudyApi::listShelf())));
        wait(StudyApi::removeFromShelf(number(entry.value("id"))));
        QVERIFY(!holds(wait(StudyApi::listShelf())));
    }
};

QTEST_GUILESS_MAIN(TestFixtureLibrary)
#include "test_fixture_library.moc"
