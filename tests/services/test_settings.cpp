/*
 * Checks which service addresses survive InstallationSettings::fromJson. Each row pairs a raw
 * address with what the getter must return, and serverAddress runs it twice, once under server_url
 * and once under voice_service_url.
 */
#include "services/settings.h"

#include <QJsonObject>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serverAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("https") << "https://api.example.com/" << "https://api.example.com";
        QTest::newRow("http loopback") << "http://127.0.0.1:8765" << "http://127.0.0.1:8765";
        QTest::newRow("http localhost") << "http://localhost:8765" << "http://localhost:8765";
        // Plain http is kept for loopback hosts alone; a refused address reads back empty, just
        // like a missing one.
        QTest::newRow("http remote refused") << "http://api.example.com" << "";
        QTest::newRow("ftp refused") << "ftp://127.0.0.1" << "";
        QTest::newRow("missing") << "" << "";
    }
    void serverAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        const auto settings = InstallationSettings::fromJson(QJsonObject{{"server_url", given}});
        QCOMPARE(settings.serverUrl(), kept);
        // The voice service's origin follows the same rule.
        const auto voice = InstallationSettings::fromJson(QJsonObject{{"voice_service_url", given}});
        QCOMPARE(voice.voiceServiceUrl(), kept);
        // A voice address on its own leaves serverUrl() empty.
        QCOMPARE(voice.serverUrl(), QString());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
