/*
 * Walks the demo news breadth-first over the network, collects the links of each entry it reaches
 * and asks news::linkTarget whether they lead anywhere. initTestCase must have started the server
 * and signed in before the walk, because the entries are fetched through the api() set up there.
 * cleanupTestCase drops the services and the platform before it stops the server.
 */
#include "pages/news/news_logic.h"
#include "services/api_news.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "support/fixture_process.h"

#include <QSet>

using namespace apitest;

// The demo news of the fixture server that tools/run starts: every link an entry carries leads
// somewhere the news page can follow (a section, a poem or the browser).
class TestFixtureNews : public QObject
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

    // From the pinned entry through its related entries, each entry once.
    void everyLinkLeadsSomewhere()
    {
        // An id may enter the queue several times. It is dropped when taken out, so two entries
        // that name each other as related do not keep the loop going for ever.
        QList<qint64> queue{5};
        QSet<qint64> seen;
        int links = 0;
        while (!queue.isEmpty()) {
            const qint64 id = queue.takeFirst();
            if (seen.contains(id))
                continue;
            seen << id;
            const QJsonObject entry = wait(NewsApi::newsDetail(id));
            QStringList hrefs;
            for (const QJsonValue &block : entry.value("body").toArray())
                if (block.toObject().contains("href"))
                    hrefs << block.toObject().value("href").toString();
            for (const QJsonValue &attachment : entry.value("attachments").toArray())
                hrefs << attachment.toObject().value("url").toString();
            // Missing keys turn into empty objects here, so an entry without a bar adds no link
            // and needs no check of its own.
            const QJsonObject cta = entry.value("bar").toObject().value("cta").toObject();
            if (cta.contains("href"))
                hrefs << cta.value("href").toString();
            for (const QString &href : hrefs) {
                ++links;
                QVERIFY2(news::linkTarget(href).kind != news::LinkTarget::Kind::None,
                         qPrintable(QStringLiteral("entry %1: %2").arg(QString::number(id), href)));
            }
            for (const QJsonValue &related : entry.value("related").toArray())
                queue << qint64(related.toObject().value("id").toDouble());
        }
        // These totals keep the walk honest: with empty answers the loops above would check
        // nothing and still pass.
        QCOMPARE(seen.size(), 2);
        QVERIFY(links >= 4);
    }
};

QTEST_GUILESS_MAIN(TestFixtureNews)
#include "test_fixture_news.moc"
