/*
 * Calls the app's content, study and news services against a real fixture server process and
 * checks that its demo data hang together: counts match the pages, words have entries, banners
 * load. One server process serves the whole run, while services, fake platform and sign-in are
 * renewed before each test. Calls return tasks that wait() turns into JSON, so every test reads as
 * a plain sequence. Many checks loop over what the server returned, and size checks beside them
 * keep an empty answer from passing unnoticed.
 */
#include "services/api_content.h"
#include "services/api_news.h"
#include "services/api_study.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/fixture_process.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>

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

    // JSON numbers are held as doubles, exact for whole numbers up to 2^53. A missing or
    // non-numeric value gives 0.
    static qint64 number(const QJsonValue &value) { return qint64(value.toDouble()); }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_base = m_server.start();
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without a server address.
        QVERIFY(!m_base.isEmpty());
    }

    void cleanupTestCase()
    {
        // Services and platform are cleared while the server still runs, so nothing of theirs
        // outlives the process they talk to.
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
        m_server.stop();
    }

    void init()
    {
        // The registry is emptied before the new fakes go in and before api() is given its
        // address; signing in comes last because it needs both.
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
            // Keeps what stands before the first "?", so links that differ only in their query
            // count as one target.
            targets << book.value("detail_href").toString().section('?', 0, 0);
        }
        // The counter rose once for each book with a non-empty tag list, so equality means that no
        // book lacks tags.
        QCOMPARE(tagged, books.size());
        // The demo books must between them lead to all three kinds of page; a single book need
        // not.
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
    // Checks the counts at three depths: items received against the level's item_count, the page's
    // total against the same number, and the sum over the levels against the series' total_items.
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
            // Steps by the page size of twenty. A level of 45 is asked for at 0, 20 and 40 and
            // should bring 20, 20 and 5. Smaller pages would leave gaps and larger ones overlap,
            // and either makes seen differ from count.
            for (int offset = 0; offset < count; offset += 20) {
                const QJsonObject page =
                    wait(ContentApi::seriesItems(series, number(level.value("id")), offset));
                // The total describes the whole level, even on a last page that holds fewer items.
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
        // Offset 40 is the third page of level 142. Five items there mean that the level holds 45
        // lessons.
        const QJsonObject page = wait(ContentApi::seriesItems(14, 142, 40));
        QCOMPARE(page.value("items").toArray().size(), 5);
        const QJsonObject lesson = page.value("items").toArray().at(0).toObject();
        // The id from the series page is the one the item call takes, so a lesson needs no lookup
        // in between.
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
        // The answer is the shelf entry, whose id is its own and not the series number 14. Removal
        // below needs that entry id.
        const QJsonObject entry = wait(StudyApi::addToShelf(14));
        // The type is compared along with the number, so an entry of another kind does not count
        // as this series.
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

    // Every word of every demo book has a meaning, in the book's own dictionary and through
    // the dictionary lookup.
    void everyWordOfTheBooksHasAMeaning()
    {
        // Remembers the words already looked up. A word that recurs is still checked in each
        // book's dictionary, but costs one request to the lookup.
        QSet<QString> asked;
        for (const qint64 id : {301, 302, 303, 305, 311, 312, 402, 403, 412, 413}) {
            const QJsonObject item = wait(ContentApi::itemDetail(id));
            const QJsonObject dictionary = item.value("dictionary").toObject();
            // Walks tracks, cues and words, taking the first subtitle set of each track. A missing
            // level reads as an empty array, so the loops would simply skip it.
            for (const QJsonValue &track : item.value("media_tracks").toArray())
                for (const QJsonValue &cue :
                     track.toObject().value("subtitles").toArray().at(0).toObject().value("cues").toArray())
                    for (const QJsonValue &value : cue.toObject().value("words").toArray()) {
                        const QJsonObject word = value.toObject();
                        if (word.value("is_punctuation").toBool())
                            continue;
                        // Both dictionaries are asked with the normalized form, not with the word
                        // as it is written in the cue.
                        const QString key = word.value("normalized_word").toString();
                        QVERIFY2(dictionary.contains(key), qPrintable(QString::number(id) + " " + key));
                        QVERIFY2(word.value("dictionary_entry_id").isDouble(), qPrintable(key));
                        if (!asked.contains(key)) {
                            asked << key;
                            const QJsonObject entry = wait(ContentApi::lookupDictionaryWord(key));
                            QVERIFY2(!entry.value("translations").toArray().isEmpty(), qPrintable(key));
                        }
                    }
        }
        // Guards the loops above: had the tracks or cues come back empty, no word would have been
        // checked and the test would pass without proof.
        QVERIFY(asked.size() > 100);
    }

    // The home banners have pictures of their own, wide ones, not the books' covers.
    void homeBannersHaveTheirOwnPictures()
    {
        const QJsonArray banners = wait(NewsApi::homeFeed()).value("banners").toArray();
        QVERIFY(!banners.isEmpty());
        // Declared outside the loop because it must outlive its replies, which are its children.
        QNetworkAccessManager manager;
        for (const QJsonValue &banner : banners) {
            const QString address = banner.toObject().value("image_url").toString();
            QVERIFY2(address.startsWith(m_base + "/media/home/"), qPrintable(address));
            QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(address)));
            // The request runs through the event loop, so a spy made right after get() cannot miss
            // the signal.
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(5000));
            const QImage picture = QImage::fromData(reply->readAll());
            reply->deleteLater();
            // An image that failed to load is 0 by 0 and fails as well, since 0 is not greater
            // than 0. The bound is strict: 800 by 400 would not pass, 801 by 400 would.
            QVERIFY2(picture.width() > 2 * picture.height(), qPrintable(address));
        }
    }
};

// QImage decodes without a GUI application, so the core one is enough even for the banner test.
QTEST_GUILESS_MAIN(TestFixtureLibrary)
#include "test_fixture_library.moc"
