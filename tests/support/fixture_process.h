#pragma once

#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

// The real fixture server program with its demo data, on a free loopback port.
class FixtureServerProcess
{
public:
    ~FixtureServerProcess() { stop(); }

    // Starts the server and returns its base address ("http://127.0.0.1:PORT"), or an empty
    // text when it did not come up. Book imports finish at once unless the test asks otherwise.
    QString start(const QStringList &options = {"--import-duration", "0"})
    {
        m_process.setProgram(QStringLiteral(QINGCHUAN_BINARY_DIR "/bin/qingchuan-fixture-server"));
        m_process.setArguments(
            QStringList{"--port", "0", "--data",
                        QStringLiteral(QINGCHUAN_SOURCE_DIR "/tools/fixture_server/data")} +
            options);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return {};
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        // Read as the server prints; the bound only keeps a server that never comes up (on a
        // machine busy enough to take seconds over it) from holding the test until ctest's limit.
        constexpr qint64 limitMs = 30000;
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (!listening.match(QString::fromUtf8(output)).hasMatch() && waited.elapsed() < limitMs) {
            if (!m_process.waitForReadyRead(int(std::max<qint64>(1, limitMs - waited.elapsed()))))
                break; // it ended, or the time is up
            output += m_process.readAllStandardOutput();
        }
        return listening.match(QString::fromUtf8(output)).captured(1);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};
