/*
 * Plays a spoken sample through the Qt audio adapter and checks its states, positions, speed,
 * seeking and errors. The sample is made once, before the tests; if the sound server or a tool is
 * missing, a reason is stored instead and every test is skipped with it. Most checks wait in the
 * event loop, since the player reports through signals. Speed is judged by comparing reported
 * positions with a wall clock, so the tests need real playback time.
 */
#include "platform/qt_audio_player.h"
#include "support/environment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real audio adapter on a private sound server with a null sink (run through
// tests/support/with_pulse.sh), playing a short mp3 made at test time.
class TestQtAudioPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set only after both tools have succeeded; the tests that play the sample rely on it.
    QUrl m_mp3;
    // Why the tests cannot run; empty means that they can.
    QString m_skip;

    // True only if the program started, ended by itself within 30 seconds and returned 0. On a
    // timeout the QProcess destructor kills what is still running.
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // How fast the position advances against the wall clock once playback runs steadily (the
    // sink first takes some buffers faster than real time): the speed over two successive
    // windows of a second that agree.
    static double measuredSpeed(AudioPlayer &player)
    {
        // Both values are in milliseconds, so position over wall time is the speed itself.
        struct Sample
        {
            qint64 wall;
            qint64 position;
        };
        QList<Sample> samples;
        QElapsedTimer clock;
        clock.start();
        // The lambda holds references to the local list and clock, so it must be disconnected
        // before this function returns; the player lives on.
        auto connection = connect(&player, &AudioPlayer::positionChanged, &player, [&](qint64 position) {
            samples.append({clock.elapsed(), position});
        });
        // Finds the first sample at least span milliseconds after the one at from, and returns the
        // speed between them with that sample's index. From 0 ms at position 0 to 1050 ms at
        // position 1575 gives 1.5. Both values are -1 when the samples do not reach far enough
        // yet.
        auto speedBetween = [&](qsizetype from, qint64 span) -> std::pair<double, qsizetype> {
            for (qsizetype to = from + 1; to < samples.size(); ++to) {
                const qint64 wall = samples[to].wall - samples[from].wall;
                if (wall >= span)
                    return {double(samples[to].position - samples[from].position) / double(wall), to};
            }
            return {-1, -1};
        };
        // Negative means not measured. If no two windows agree within 8 seconds, -1 is returned,
        // which lies outside the tolerance of every expected speed.
        double speed = -1;
        while (speed < 0 && clock.elapsed() < 8000) {
            QTest::qWait(100);
            // Starts are tried from the oldest sample on, so an uneven beginning is passed over.
            // The second window begins at the sample that ended the first; once a start has too
            // little after it, later starts have even less, hence the breaks.
            for (qsizetype from = 0; from < samples.size() && speed < 0; ++from) {
                const auto [first, middle] = speedBetween(from, 1000);
                if (middle < 0)
                    break;
                const auto [second, end] = speedBetween(middle, 1000);
                if (end < 0)
                    break;
                // Windows of 1.5 and 1.4 differ by 0.1, less than 0.18, and give 1.45; 2.0 and 1.5
                // differ by more than 0.24 and are rejected. A first window in which the position
                // stood still gives 0 and can never pass the strict comparison.
                if (qAbs(first - second) < 0.12 * first)
                    speed = (first + second) / 2;
            }
        }
        disconnect(connection);
        if (speed < 0) {
            QString trace;
            for (const Sample &sample : std::as_const(samples))
                trace += QStringLiteral(" %1:%2").arg(sample.wall).arg(sample.position);
            qWarning().noquote() << "positions (wall:position):" << trace;
        }
        return speed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        if (qgetenv("QINGCHUAN_PULSE_SESSION") != "1") {
            m_skip = QStringLiteral("needs the private sound server of tests/support/with_pulse.sh");
            return;
        }
        const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        if (espeak.isEmpty() || lame.isEmpty()) {
            m_skip = QStringLiteral("espeak-ng and lame are needed to make the sample");
            return;
        }
        const QString wav = m_dir.filePath(QStringLiteral("sample.wav"));
        const QString mp3 = m_dir.filePath(QStringLiteral("sample.mp3"));
        // The text is long enough for the speed steps, which need at least two seconds of steady
        // playback each; playsToTheEnd() holds its length between 8 and 25 seconds.
        QVERIFY(run(espeak,
                    {QStringLiteral("-w"), wav, QStringLiteral("-s"), QStringLiteral("140"),
                     QStringLiteral(
                         "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                         "fifteen sixteen "
                         "seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three twenty-four "
                         "twenty-five twenty-six twenty-seven twenty-eight twenty-nine thirty")}));
        QVERIFY(run(lame, {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"),
                           QStringLiteral("--resample"), QStringLiteral("44.1"), wav, mp3}));
        m_mp3 = QUrl::fromLocalFile(mp3);
    }

    void init()
    {
        // This runs before each test and each data row, so a stored reason skips them all.
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
    }

    void playsToTheEnd()
    {
        QtAudioPlayer player;
        // The spies are connected before the source is set, so that no early signal is lost.
        QSignalSpy durations(&player, &AudioPlayer::durationChanged);
        QSignalSpy positions(&player, &AudioPlayer::positionChanged);
        QSignalSpy states(&player, &AudioPlayer::stateChanged);
        QSignalSpy completed(&player, &AudioPlayer::completed);
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_mp3);
        QCOMPARE(player.source(), m_mp3);
        player.setRate(1.5);
        QElapsedTimer clock;
        clock.start();
        player.play();
        QVERIFY(completed.wait(40000));
        const qint64 wall = clock.elapsed();
        // The condition in the message keeps first() from being called on an empty list.
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));

        QVERIFY(!durations.isEmpty());
        const qint64 duration = player.duration();
        QVERIFY2(duration > 8000 && duration < 25000, qPrintable(QString::number(duration)));

        QVERIFY(positions.size() >= 10);
        qint64 previous = -1;
        int rises = 0;
        // Equal positions may follow each other, but a step back fails. At least ten real rises
        // are needed, so progress must be reported along the way and not just at the end.
        for (const QList<QVariant> &signal : std::as_const(positions)) {
            const qint64 position = signal.first().toLongLong();
            QVERIFY2(position >= previous, "positions only rise while playing on");
            rises += position > previous;
            previous = position;
        }
        QVERIFY(rises >= 10);
        QVERIFY2(previous >= duration * 8 / 10,
                 qPrintable(QStringLiteral("%1 of %2").arg(previous).arg(duration)));
        // At one and a half times the speed the whole sample takes two thirds of its length
        // (and a little for starting).
        QVERIFY2(wall > duration * 0.55 && wall < duration * 0.8,
                 qPrintable(QStringLiteral("%1 ms for %2 ms").arg(wall).arg(duration)));

        // The first state change must be Playing, so setting the source and the rate may not
        // announce another state before it.
        QCOMPARE(states.first().first().value<AudioPlayer::State>(), AudioPlayer::State::Playing);
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QCOMPARE(completed.size(), 1);
    }

    // Each row is a small script that rateIsHonoured() carries out step by step: a command, with a
    // number after a space for "rate" and "speed". The rows differ in what happens between setting
    // the rate and measuring it, as the rate must outlast a pause, a stop, the end and a new
    // source.
    void rateIsHonoured_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("normal") << QStringList{"play", "speed 1.0"};
        QTest::newRow("again after the end") << QStringList{"rate 1.5", "play", "end", "play", "speed 1.5"};
        QTest::newRow("set before play") << QStringList{"rate 1.5", "play", "speed 1.5"};
        QTest::newRow("set while playing") << QStringList{"play", "speed 1.0", "rate 1.5", "speed 1.5"};
        QTest::newRow("after a pause") << QStringList{"rate 1.5", "play", "pause", "play", "speed 1.5"};
        QTest::newRow("after a stop")
            << QStringList{"rate 1.5", "play", "speed 1.5", "stop", "play", "speed 1.5"};
        QTest::newRow("back to normal while stopped")
            << QStringList{"rate 1.5", "play", "speed 1.5", "stop", "rate 1.0", "play", "speed 1.0"};
        QTest::newRow("slower") << QStringList{"rate 0.75", "play", "speed 0.75"};
        QTest::newRow("after a new source")
            << QStringList{"rate 1.5", "play", "speed 1.5", "source", "play", "speed 1.5"};
    }
    void rateIsHonoured()
    {
        QFETCH(QStringList, steps);
        QtAudioPlayer player;
        player.setSource(m_mp3);
        for (const QString &step : std::as_const(steps)) {
            const QString command = step.section(QLatin1Char(' '), 0, 0);
            // For a step without a number this is 0, and the commands concerned do not use it.
            const double value = step.section(QLatin1Char(' '), 1).toDouble();
            if (command == QLatin1String("rate")) {
                player.setRate(value);
                QCOMPARE(player.rate(), value);
            } else if (command == QLatin1String("play")) {
                player.play();
                QTRY_COMPARE(player.state(), AudioPlayer::State::Playing);
            } else if (command == QLatin1String("pause")) {
                // Some playback has to happen first, so that the pause falls within the sound and
                // not into the start.
                QTest::qWait(300);
                player.pause();
                QTRY_COMPARE(player.state(), AudioPlayer::State::Paused);
            } else if (command == QLatin1String("stop")) {
                player.stop();
                QTRY_COMPARE(player.state(), AudioPlayer::State::Stopped);
            } else if (command == QLatin1String("end")) {
                QSignalSpy completed(&player, &AudioPlayer::completed);
                // Until the length is known, the seek below would go to a negative position.
                // Starting one second before the end spares playing the whole sample.
                QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 0, 10000);
                player.seek(player.duration() - 1000);
                QVERIFY(completed.wait(10000));
                QTRY_COMPARE(player.state(), AudioPlayer::State::Stopped);
            } else if (command == QLatin1String("source")) {
                // Going through an empty address makes the second call a real change of source,
                // though the file is the same.
                player.setSource(QUrl());
                player.setSource(m_mp3);
            } else if (command == QLatin1String("speed")) {
                const double speed = measuredSpeed(player);
                // At 1.5 this accepts speeds between 1.275 and 1.725, and at 0.75 between 0.6375
                // and 0.8625, so a rate that was ignored and played at 1.0 fails.
                QVERIFY2(qAbs(speed - value) < 0.15 * value,
                         qPrintable(QStringLiteral("%1: played at %2").arg(step).arg(speed)));
            }
        }
    }

    void pauseAndSeek()
    {
        QtAudioPlayer player;
        QSignalSpy states(&player, &AudioPlayer::stateChanged);
        player.setSource(m_mp3);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 10000);
        player.pause();
        QTRY_COMPARE(player.state(), AudioPlayer::State::Paused);
        // The seek is made while paused, and the position has to show it before playback goes on.
        player.seek(1800);
        QTRY_VERIFY(qAbs(player.position() - 1800) < 150);
        player.play();
        // The target was 1800, so passing 2000 needs playback to have resumed.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2000, 10000);
        player.stop();
        QTRY_COMPARE(player.state(), AudioPlayer::State::Stopped);
    }

    void startsWhereItWasSought_data()
    {
        QTest::addColumn<bool>("playedBefore");
        QTest::newRow("new source") << false;
        QTest::newRow("after a stop") << true;
    }
    void startsWhereItWasSought()
    {
        QFETCH(bool, playedBefore);
        QtAudioPlayer player;
        player.setSource(m_mp3);
        if (playedBefore) {
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 10000);
            player.stop();
            QTRY_COMPARE(player.state(), AudioPlayer::State::Stopped);
        }
        // Nothing is playing at this point, in either row, so the player has to keep the target
        // until play() is called.
        player.seek(4000);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 4100, 10000);
        QVERIFY(player.position() < 7000);
    }

    // Between the back end's reports the position runs on with the audio: it moves in small
    // steps, never back, and stays close to the pipeline's own position; a seek starts it over.
    // For its first two seconds or so a new stream's clock on the null sink moves in jumps of up
    // to a fifth of a second (the pipeline's own position stands still, then leaps), so the
    // comparison starts once three seconds have played.
    void positionRunsOnBetweenReports_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("normal") << 1.0;
        QTest::newRow("fast") << 2.0;
        QTest::newRow("slow") << 0.5;
    }
    void positionRunsOnBetweenReports()
    {
        QFETCH(double, rate);
        QtAudioPlayer player;
        player.setSource(m_mp3);
        player.setRate(rate);
        player.play();
        // Positions count in the sample's time: three seconds of playing are 6000 ms at double
        // speed and 1500 ms at half speed.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 3000 * rate, 15000);
        QSignalSpy reports(&player, &AudioPlayer::positionChanged);

        QList<qint64> samples;
        qint64 worst = 0;
        // The spy is made after the start-up phase, so these are eight new reports. The position
        // is read about every 5 ms in between, and the largest distance from the back end's own
        // position is kept.
        while (reports.size() < 8) {
            QTest::qWait(5);
            const qint64 position = player.position();
            if (!samples.isEmpty())
                QVERIFY2(position >= samples.last(),
                         qPrintable(QStringLiteral("%1 after %2").arg(position).arg(samples.last())));
            samples.append(position);
            worst = std::max(worst, qAbs(position - player.backendPosition()));
        }
        const auto distinct = QSet<qint64>(samples.begin(), samples.end()).size();
        // With eight reports at least 17 different values are needed; a position that changed only
        // with the reports would give about nine.
        QVERIFY2(distinct > 2 * reports.size(),
                 qPrintable(QStringLiteral("%1 values over %2 reports").arg(distinct).arg(reports.size())));
        QVERIFY2(worst < 150, qPrintable(QStringLiteral("%1 ms off").arg(worst)));

        player.seek(500);
        // Read at once, without waiting: a position still running on from before the seek would be
        // far above the limit, which is 1000 at double speed and 625 at half speed.
        QVERIFY(player.position() < 500 + 250 * rate);
        player.pause();
        QTRY_COMPARE(player.state(), AudioPlayer::State::Paused);
        // While paused, the position must no longer run on with the clock, so two reads agree.
        const qint64 paused = player.position();
        QCOMPARE(player.position(), paused);
    }

    void severalAtOnce()
    {
        // Declared before the players, the factory is destroyed after them.
        QtAudioPlayerFactory factory;
        std::unique_ptr<AudioPlayer> first = factory.create();
        std::unique_ptr<AudioPlayer> second = factory.create();
        first->setSource(m_mp3);
        second->setSource(m_mp3);
        first->play();
        second->play();
        // Both positions must have advanced in the same check, so one player may not hold up or
        // silence the other.
        QTRY_VERIFY_WITH_TIMEOUT(first->position() > 500 && second->position() > 500, 10000);
        QCOMPARE(first->state(), AudioPlayer::State::Playing);
        QCOMPARE(second->state(), AudioPlayer::State::Playing);
    }

    void missingFileReportsAnError()
    {
        QtAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        QSignalSpy completed(&player, &AudioPlayer::completed);
        player.setSource(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.mp3"))));
        player.play();
        // wait() sees only signals sent after it is called, so the error has to arrive through the
        // event loop, not from within setSource() or play().
        QVERIFY(errors.wait(10000));
        QVERIFY(completed.isEmpty());
    }
};

QTEST_MAIN(TestQtAudioPlayer)
#include "test_qt_audio_player.moc"
