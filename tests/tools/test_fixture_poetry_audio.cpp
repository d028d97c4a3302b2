/*
 * Fetches a poem with its recitation, downloads the recording and then checks the word timings
 * against the characters they point to. The timings are resolved through poemSourceRows, so line
 * and char_index are tested against the rows that function builds and not against the raw text.
 * recitation runs once for each slug listed in recitation_data, on the server and sign-in shared
 * by the whole run.
 */
#include "pages/poetry/poem_body_model.h"
#include "pages/poetry/poem_detail_logic.h"
#include "services/api_poetry.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/fixture_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

using namespace apitest;

// The demo recitations of the fixture server: the recording is served, and every timing entry
// names a character of the poem that is spoken, in order.
class TestFixturePoetryAudio : public QObject
{
    Q_OBJECT

    FixtureServerProcess m_server;
    QString m_base;
    FakePlatform m_fakes{};

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_base = m_server.start();
        QVERIFY(!m_base.isEmpty());
        m_fakes = installFakePlatform();
        api().setServerUrl(m_base);
        wait(api().loginByEmail("demo@qingchuan.test", "demo12345"));
    }

    void cleanupTestCase()
    {
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
        m_server.stop();
    }

    void recitation_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::newRow("verse with pinyin") << "jing-ye-si";
        QTest::newRow("lyric") << "ru-meng-ling-chang-ji-xi-ting-ri-mu";
    }

    void recitation()
    {
        QFETCH(QString, slug);
        const QJsonObject poem = wait(PoetryApi::poem(slug));
        const QString url = poem_detail::recitationUrl(poem);
        QVERIFY(url.startsWith(m_base + "/media/poetry/"));

        QNetworkAccessManager manager;
        // Declared after the manager so that the reply is destroyed first. The manager is its
        // parent and would otherwise delete it before the unique_ptr does.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The size rules out an empty file or a short error text sent with status 200.
        QVERIFY(reply->readAll().size() > 10000);

        // The keys are the section names that the timings use, so a section can be looked up
        // directly further down.
        const QJsonObject header{{"title", poem.value("title")},
                                 {"dynasty", poem.value("dynasty_name")},
                                 {"author", poem.value("author_name")}};
        const QList<QList<PoemCell>> rows = poemSourceRows(poem, {}, {});
        const QJsonArray words = poem.value("audio").toObject().value("words").toArray();
        // Without this a poem with no timings would pass, as the loop would have nothing to check.
        QVERIFY(words.size() > 20);
        double lastEnd = 0;
        for (const QJsonValue &value : words) {
            const QJsonObject word = value.toObject();
            const double start = word.value("start_ms").toDouble();
            const double end = word.value("end_ms").toDouble();
            // Entries may touch but not overlap: after one that ends at 500 the next may start at
            // 500, not at 499. An entry of no length fails too.
            QVERIFY(start >= lastEnd && end > start);
            lastEnd = end;
            const QString section = word.value("section").toString();
            const int line = word.value("line").toInt();
            const int index = word.value("char_index").toInt();
            QString character;
            if (section == "body") {
                // Both indexes are checked before use, because QList::at must not be called out of
                // range.
                QVERIFY(line >= 0 && line < rows.size() && index >= 0 && index < rows.at(line).size());
                character = rows.at(line).at(index).h;
            } else {
                // Outside the body there is no line, which is written as -1. An unknown section or
                // an index past the end gives an empty string, and the check below catches it.
                QCOMPARE(line, -1);
                character = header.value(section).toString().mid(index, 1);
            }
            QVERIFY2(!character.isEmpty() && !isNarrowCellText(character), qPrintable(section));
        }
    }
};

QTEST_GUILESS_MAIN(TestFixturePoetryAudio)
#include "test_fixture_poetry_audio.moc"
