/*
 * Sends a range of addresses through the link opener and compares what it answers with what its
 * handler receives. Two sibling folders are laid out once, one allowed for downloads and the other
 * not, and the addresses point at a real download, a file next door and a symbolic link between
 * the two. The handler is a lambda that records or refuses, so no browser is started.
 */
#include "platform/qt_link_opener.h"
#include "support/environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// What the link opener hands to the system, and what it refuses.
class TestQtLinkOpener : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_downloads;
    QString m_elsewhere;

    // A failed QVERIFY returns from this helper only: the failure is recorded, but initTestCase
    // carries on.
    static void touch(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_downloads = m_root.filePath(QStringLiteral("downloads"));
        m_elsewhere = m_root.filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(m_downloads);
        QDir().mkpath(m_elsewhere);
        touch(m_downloads + QStringLiteral("/installer.deb"));
        touch(m_elsewhere + QStringLiteral("/secret.txt"));
        QVERIFY(QFile::link(m_elsewhere + QStringLiteral("/secret.txt"),
                            m_downloads + QStringLiteral("/link.txt")));
    }

    void vetting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        const QString downloads = QUrl::fromLocalFile(m_downloads).toString();
        QTest::newRow("https") << "https://qingchuan.example/news?id=1" << true;
        QTest::newRow("http") << "http://qingchuan.example/" << true;
        QTest::newRow("HTTPS in capitals") << "HTTPS://qingchuan.example/" << true;
        QTest::newRow("own download") << downloads + "/installer.deb" << true;
        QTest::newRow("file elsewhere")
            << QUrl::fromLocalFile(m_elsewhere + "/secret.txt").toString() << false;
        // Begins with the allowed folder's address and names a file that exists, so a plain prefix
        // check would let it through.
        QTest::newRow("dot-dot out of the folder") << downloads + "/../elsewhere/secret.txt" << false;
        // The link itself lies in the allowed folder; its target decides.
        QTest::newRow("link out of the folder") << downloads + "/link.txt" << false;
        QTest::newRow("the folder itself") << downloads << false;
        QTest::newRow("missing download") << downloads + "/gone.deb" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:demo@qingchuan.test" << false;
        QTest::newRow("ftp") << "ftp://qingchuan.example/file" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void vetting()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QList<QUrl> handed;
        QtLinkOpener opener([&handed](const QUrl &url) {
            handed.append(url);
            return true;
        });
        opener.allowDownloadFolder(m_downloads);
        QCOMPARE(opener.open(QUrl(address)), opened);
        // The result alone would not reveal an address that was reported as refused but handed
        // over anyway.
        QCOMPARE(handed.size(), opened ? 1 : 0);
    }

    void systemRefusalIsReported()
    {
        // The address is one that vetting accepts, so the false has to come from the handler's
        // answer.
        QtLinkOpener opener([](const QUrl &) { return false; });
        QVERIFY(!opener.open(QUrl(QStringLiteral("https://qingchuan.example/"))));
    }
};

QTEST_GUILESS_MAIN(TestQtLinkOpener)
#include "test_qt_link_opener.moc"
