#include "platform/gst_audio_player.h"
#include "support/environment.h"
#include "support/real_audio.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// The real audio adapter on a private sound server with a null sink (run through
// tests/support/with_pulse.sh), playing short mp3s made at test time from one spoken sample, in
// the forms narration comes in. What is heard is recorded from the null sink's monitor.
//
// Positions are compared with room for a machine busy with other work: a seek lands a little
// later there, and the sound server may drop a moment.
class TestGstAudioPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_skip;
    QString m_wav;
    QString m_stereoWav;
    qint64 m_sampleMs = 0;
    // How long the spoken sample is audible (windows above the threshold).
    qint64 m_speechMs = 0;
    // The spoken sample's samples (mono 16-bit) and their rate.
    QByteArray m_spoken;
    int m_spokenRate = 0;
    // The demo's own form: 22.05 kHz mono MPEG-2 Layer III at 32 kb/s, with no Xing/Info header.
    QUrl m_demo;
    QHash<QString, QUrl> m_clips;
    // A steady tone in the narration's form, and how it sounds at 1.0 once measured.
    static constexpr qint64 kToneMs = 2000;
    QUrl m_tone;
    // 440 Hz up to kSilenceFromMs, silence, then 660 Hz from kTapMs for three seconds.
    static constexpr qint64 kSilenceFromMs = 4000;
    static constexpr qint64 kTapMs = 5000;
    QUrl m_twoTones;
    struct Heard
    {
        double pitch = 0; // Hz
        qint64 ms = 0;    // from the first audible window to the last
    };
    std::optional<Heard> m_toneAtOne;

    // The ways the readers bring the player to a place picked (see audibleAtAPickedPlace).
    enum class Path {
        PauseSeekPlay,   // paused a while; seek and play in one turn
        SeekThenPlay,    // paused a while; seek, and play a turn later
        SeekSettledPlay, // paused a while; seek, and play once the seek has settled
        FreshSeek,       // a new stream's first moments, then a seek
        FreshMutedSeek,  // the same, started silent and made loud after the seek
        SeekBeforePlay,  // sought before the first play
    };

    struct Format
    {
        const char *name;
        const char *resample;
        bool stereo;
        QStringList quality;
    };
    static QList<Format> formats()
    {
        return {
            {"22.05 kHz mono CBR", "22.05", false, {"-b", "32"}},
            {"22.05 kHz stereo VBR", "22.05", true, {"-V", "6"}},
            {"24 kHz mono VBR", "24", false, {"-V", "5"}},
            {"24 kHz stereo CBR", "24", true, {"-b", "48"}},
            {"44.1 kHz mono VBR", "44.1", false, {"-V", "4"}},
            {"44.1 kHz stereo CBR", "44.1", true, {"-b", "64"}},
            {"48 kHz mono CBR", "48", false, {"-b", "64"}},
            {"48 kHz stereo VBR", "48", true, {"-V", "4"}},
        };
    }

    // A tone's mono 16-bit samples at kToneRate, faded in and out over 10 ms.
    static constexpr int kToneRate = 22050;
    static QByteArray toneSamples(int frequency, qint64 ms)
    {
        const int count = int(kToneRate * ms / 1000);
        QByteArray tone(count * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(tone.data());
        for (int i = 0; i < count; ++i) {
            const double fade = std::min({1.0, i / 220.0, (count - i) / 220.0});
            samples[i] = qint16(std::lround(12000 * fade * std::sin(2 * M_PI * frequency * i / kToneRate)));
        }
        return tone;
    }

    // Samples at kToneRate as an mp3 in the narration's form; its path, or empty.
    QString mp3Of(const QByteArray &samples, const QString &name)
    {
        const QString wav = m_dir.filePath(name + QStringLiteral(".wav"));
        const QString mp3 = m_dir.filePath(name + QStringLiteral(".mp3"));
        QFile file(wav);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(wavFile(samples, kToneRate, 1));
        file.close();
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        return realaudio::run(lame, {QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("m"),
                                     QStringLiteral("-b"), QStringLiteral("32"), wav, mp3})
                   ? mp3
                   : QString();
    }

    // The 16-bit samples of a WAV file and its sample rate and channel count.
    static QByteArray wavData(const QString &path, int *rate, int *channels)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = file.readAll();
        qsizetype at = 12;
        while (at + 8 <= all.size()) {
            const QByteArray id = all.mid(at, 4);
            const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
            if (id == "fmt ") {
                *channels = qFromLittleEndian<quint16>(all.constData() + at + 10);
                *rate = int(qFromLittleEndian<quint32>(all.constData() + at + 12));
            } else if (id == "data") {
                return all.mid(at + 8, qsizetype(size));
            }
            at += 8 + qsizetype(size) + (size & 1);
        }
        return {};
    }

    static QByteArray wavFile(const QByteArray &samples, int rate, int channels)
    {
        QByteArray header(44, '\0');
        char *h = header.data();
        memcpy(h, "RIFF", 4);
        qToLittleEndian<quint32>(quint32(36 + samples.size()), h + 4);
        memcpy(h + 8, "WAVEfmt ", 8);
        qToLittleEndian<quint32>(16, h + 16);
        qToLittleEndian<quint16>(1, h + 20);
        qToLittleEndian<quint16>(quint16(channels), h + 22);
        qToLittleEndian<quint32>(quint32(rate), h + 24);
        qToLittleEndian<quint32>(quint32(rate * channels * 2), h + 28);
        qToLittleEndian<quint16>(quint16(channels * 2), h + 32);
        qToLittleEndian<quint16>(16, h + 34);
        memcpy(h + 36, "data", 4);
        qToLittleEndian<quint32>(quint32(samples.size()), h + 40);
        return header + samples;
    }

    // How many milliseconds of mono 16-bit samples are audible, in windows of 50 ms.
    static qint64 audibleMs(const QByteArray &samples, int rate)
    {
        const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
        const qsizetype count = samples.size() / 2;
        const qsizetype window = rate / 20;
        qint64 audible = 0;
        for (qsizetype from = 0; from + window <= count; from += window) {
            double sum = 0;
            for (qsizetype i = from; i < from + window; ++i)
                sum += double(data[i]) * double(data[i]);
            if (std::sqrt(sum / double(window)) > 300)
                audible += 50;
        }
        return audible;
    }

    // How long from the first audible window of 50 ms of mono 16-bit samples to the end of the
    // last: a dropout of a busy machine's sound server inside leaves it as it is.
    static qint64 audibleSpanMs(const QByteArray &samples, int rate)
    {
        const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
        const qsizetype count = samples.size() / 2;
        const qsizetype window = rate / 20;
        qint64 first = -1;
        qint64 last = -1;
        for (qsizetype from = 0, index = 0; from + window <= count; from += window, ++index) {
            double sum = 0;
            for (qsizetype i = from; i < from + window; ++i)
                sum += double(data[i]) * double(data[i]);
            if (std::sqrt(sum / double(window)) > 300) {
                if (first < 0)
                    first = index;
                last = index;
            }
        }
        return first < 0 ? 0 : (last - first + 1) * 50;
    }

    // The power of one frequency in `count` mono samples at 8 kHz.
    static double power(const qint16 *samples, qsizetype count, int frequency)
    {
        return realaudio::tonePower(samples, count, frequency, 8000);
    }

    // The frequency (Hz, to 1 Hz) that carries the most energy in the first `ms` of audible
    // windows of mono 16-bit samples, between 100 and 2000 Hz.
    static double dominantPitch(const QByteArray &samples, int rate, qint64 ms = 3000)
    {
        const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
        const qsizetype count = samples.size() / 2;
        const qsizetype window = rate / 20;
        QList<double> loud;
        for (qsizetype from = 0; from + window <= count && loud.size() < rate * ms / 1000; from += window) {
            double sum = 0;
            for (qsizetype i = from; i < from + window; ++i)
                sum += double(data[i]) * double(data[i]);
            if (std::sqrt(sum / double(window)) > 300)
                for (qsizetype i = from; i < from + window; ++i)
                    loud << double(data[i]);
        }
        double best = 0;
        double bestPower = -1;
        for (int frequency = 100; frequency <= 2000; ++frequency) {
            // Goertzel.
            const double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
            double previous = 0;
            double beforePrevious = 0;
            for (const double sample : std::as_const(loud)) {
                const double next = sample + coefficient * previous - beforePrevious;
                beforePrevious = previous;
                previous = next;
            }
            const double power = previous * previous + beforePrevious * beforePrevious -
                                 coefficient * previous * beforePrevious;
            if (power > bestPower) {
                bestPower = power;
                best = frequency;
            }
        }
        return best;
    }

    // The tone played from its start to its end at `rate`, as the sink's monitor hears it (the
    // pitch of its first moments heard).
    // With `changeAt`, it starts at 1.0 and is given `rate` once it has played so far.
    std::optional<Heard> hearTone(double rate, qint64 pitchOverMs = 3000, qint64 changeAt = -1)
    {
        GstAudioPlayer player;
        QSignalSpy completed(&player, &AudioPlayer::completed);
        player.setSource(m_tone);
        if (changeAt < 0)
            player.setRate(rate);
        else
            connect(&player, &AudioPlayer::positionChanged, &player, [&player, rate, changeAt](qint64 at) {
                if (at >= changeAt && player.rate() != rate)
                    player.setRate(rate);
            });
        Monitor monitor;
        if (!monitor.start())
            return std::nullopt;
        player.play();
        // Its last moments reach the monitor a little after the player has said it ended.
        if (!completed.wait(30000) || completed.size() != 1 || !monitor.recordFor(300))
            return std::nullopt;
        return Heard{dominantPitch(monitor.recorded(), 8000, pitchOverMs),
                     audibleSpanMs(monitor.recorded(), 8000)};
    }

    // How fast the position advances against the wall clock once playback runs steadily: the
    // speed over three successive windows of 700 ms that agree. (For a second or so after a start
    // the sound server's null sink may pull in steps of its timing reports, the position a little
    // ahead and then standing: two windows of that can agree on a wrong speed.)
    static double measuredSpeed(AudioPlayer &player)
    {
        struct Sample
        {
            qint64 wall;
            qint64 position;
        };
        QList<Sample> samples;
        QElapsedTimer clock;
        clock.start();
        auto connection = connect(&player, &AudioPlayer::positionChanged, &player, [&](qint64 position) {
            samples.append({clock.elapsed(), position});
        });
        auto speedBetween = [&](qsizetype from, qint64 span) -> std::pair<double, qsizetype> {
            for (qsizetype to = from + 1; to < samples.size(); ++to) {
                const qint64 wall = samples[to].wall - samples[from].wall;
                if (wall >= span)
                    return {double(samples[to].position - samples[from].position) / double(wall), to};
            }
            return {-1, -1};
        };
        double speed = -1;
        while (speed < 0 && clock.elapsed() < 8000 && player.state() == AudioPlayer::State::Playing) {
            QTest::qWait(100);
            for (qsizetype from = 0; from < samples.size() && speed < 0; ++from) {
                const auto [first, middle] = speedBetween(from, 700);
                if (middle < 0)
                    break;
                const auto [second, next] = speedBetween(middle, 700);
                if (next < 0)
                    break;
                const auto [third, end] = speedBetween(next, 700);
                if (end < 0)
                    break;
                if (qAbs(first - second) < 0.12 * first && qAbs(second - third) < 0.12 * second)
                    speed = (first + second + third) / 3;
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

    // The player plays on from somewhere in [from, to]: it says so, the pipeline gets there (a
    // seek may show the old position for a moment), and both move on.
    static bool playsOnFrom(GstAudioPlayer &player, qint64 from, qint64 to, QString *why)
    {
        auto there = [&] {
            const qint64 backend = player.pipelinePosition();
            return player.state() == AudioPlayer::State::Playing && player.position() >= from &&
                   player.position() <= to && backend >= from - 150 && backend <= to;
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 8000 && !there())
            QTest::qWait(20);
        const bool arrived = there();
        const qint64 first = player.pipelinePosition();
        const qint64 reported = player.position();
        // Then it moves on (a fresh pipeline may take a moment on a busy machine).
        auto movedOn = [&] { return player.pipelinePosition() > first && player.position() > reported; };
        clock.start();
        while (clock.elapsed() < 3000 && !movedOn())
            QTest::qWait(20);
        const qint64 later = player.pipelinePosition();
        *why = QStringLiteral("state %1, position %2 then %3 (pipeline %4 then %5), asked for %6..%7")
                   .arg(int(player.state()))
                   .arg(reported)
                   .arg(player.position())
                   .arg(first)
                   .arg(later)
                   .arg(from)
                   .arg(to);
        return arrived && player.state() == AudioPlayer::State::Playing && movedOn();
    }

    // The null sink's monitor, recorded (8 kHz mono 16-bit). The recording is the sink's own
    // clock: a test waits for so many milliseconds of it, however late the recorder is woken on a
    // busy machine.
    class Monitor
    {
    public:
        static constexpr qint64 kBytesPerMs = 16;

        // Starts recording; false when it cannot (no parec, or no sound from the monitor).
        bool start()
        {
            const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
            if (parec.isEmpty())
                return false;
            m_recorder.start(parec, {QStringLiteral("-d"), QStringLiteral("@DEFAULT_MONITOR@"),
                                     QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                     QStringLiteral("--rate=8000"), QStringLiteral("--raw"),
                                     QStringLiteral("--latency-msec=5")});
            if (!m_recorder.waitForStarted(5000))
                return false;
            const bool running = recordFor(50);
            // Only what comes from here on counts.
            m_recorded.clear();
            return running;
        }
        ~Monitor()
        {
            if (m_recorder.state() != QProcess::NotRunning) {
                m_recorder.terminate();
                m_recorder.waitForFinished(5000);
            }
        }
        // Forgets what was recorded so far.
        void restart()
        {
            m_recorder.readAllStandardOutput();
            m_recorded.clear();
        }
        // Waits until `ms` more of the sink's time have been recorded (or a generous bound passed,
        // against a recorder that died); false on the bound.
        bool recordFor(qint64 ms)
        {
            const qsizetype wanted = m_recorded.size() + qsizetype(ms * kBytesPerMs);
            QElapsedTimer guard;
            guard.start();
            while ((m_recorded += m_recorder.readAllStandardOutput()).size() < wanted &&
                   guard.elapsed() < 30000)
                QTest::qWait(10);
            return m_recorded.size() >= wanted;
        }
        // Waits until the recording since the last restart holds `ms` of the sink's time: all the
        // sink played in the last `ms` of the wall clock, however late the monitor hands it on.
        bool recordUntil(qint64 ms)
        {
            return recordFor(std::max<qint64>(0, ms - m_recorded.size() / kBytesPerMs));
        }
        const QByteArray &recorded() const { return m_recorded; }

    private:
        QProcess m_recorder;
        QByteArray m_recorded;
    };

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_skip = realaudio::unavailable();
        if (!m_skip.isEmpty())
            return;
        const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        m_wav = m_dir.filePath(QStringLiteral("sample.wav"));
        QVERIFY(realaudio::run(
            espeak, {QStringLiteral("-w"), m_wav, QStringLiteral("-s"), QStringLiteral("160"),
                     QStringLiteral("one two three four five six seven eight nine ten eleven twelve "
                                    "thirteen fourteen fifteen sixteen seventeen eighteen nineteen "
                                    "twenty")}));
        int rate = 0;
        int channels = 0;
        const QByteArray mono = wavData(m_wav, &rate, &channels);
        QVERIFY(!mono.isEmpty() && channels == 1 && rate > 0);
        m_sampleMs = qint64(mono.size() / 2) * 1000 / rate;
        m_speechMs = audibleMs(mono, rate);
        m_spoken = mono;
        m_spokenRate = rate;
        QByteArray stereo;
        for (qsizetype i = 0; i + 1 < mono.size(); i += 2)
            stereo += mono.mid(i, 2) + mono.mid(i, 2);
        m_stereoWav = m_dir.filePath(QStringLiteral("stereo.wav"));
        QFile file(m_stereoWav);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wavFile(stereo, rate, 2));
        file.close();

        int index = 0;
        for (const Format &format : formats()) {
            const QString mp3 = m_dir.filePath(QStringLiteral("clip%1.mp3").arg(index++));
            QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--resample"),
                                  QString::fromLatin1(format.resample), QStringLiteral("-m"),
                                  format.stereo ? QStringLiteral("s") : QStringLiteral("m")};
            arguments += format.quality;
            arguments += {format.stereo ? m_stereoWav : m_wav, mp3};
            QVERIFY2(realaudio::run(lame, arguments), format.name);
            m_clips.insert(QString::fromLatin1(format.name), QUrl::fromLocalFile(mp3));
        }
        m_demo = m_clips.value(QStringLiteral("22.05 kHz mono CBR"));

        m_tone = QUrl::fromLocalFile(mp3Of(toneSamples(440, kToneMs), QStringLiteral("tone")));
        QVERIFY(!m_tone.isEmpty());
        // The tap's clip: one tone where the player stands when paused, silence, then another
        // tone from the place tapped on.
        m_twoTones = QUrl::fromLocalFile(
            mp3Of(toneSamples(440, kSilenceFromMs) +
                      QByteArray(int(kToneRate * (kTapMs - kSilenceFromMs) / 1000) * 2, '\0') +
                      toneSamples(660, 3000),
                  QStringLiteral("two-tones")));
    }

    void init()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
    }

    // Each form narration comes in, one player each: a start elsewhere at another rate, the
    // rate kept, positions that only rise, pause, seek and play at once, and the end.
    void narrationFormats_data()
    {
        QTest::addColumn<QString>("format");
        for (const Format &format : formats())
            QTest::newRow(format.name) << QString::fromLatin1(format.name);
    }
    void narrationFormats()
    {
        QFETCH(QString, format);
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        QSignalSpy completed(&player, &AudioPlayer::completed);
        QList<qint64> positions;
        // What it said, with the pipeline's position at the time.
        QString trace;
        connect(&player, &AudioPlayer::positionChanged, &player, [&](qint64 position) {
            positions << position;
            trace += QStringLiteral(" %1/%2").arg(position).arg(player.pipelinePosition());
        });
        player.setSource(m_clips.value(format));
        player.setRate(1.5);
        player.seek(1000);
        player.play();
        QString why;
        QVERIFY2(playsOnFrom(player, 1000, 3000, &why), qPrintable(why));
        QVERIFY2(
            qAbs(player.duration() - m_sampleMs) < 250,
            qPrintable(QStringLiteral("%1 ms for a sample of %2 ms").arg(player.duration()).arg(m_sampleMs)));
        const double speed = measuredSpeed(player);
        QVERIFY2(qAbs(speed - 1.5) < 0.15 * 1.5, qPrintable(QStringLiteral("played at %1").arg(speed)));
        for (qsizetype i = 1; i < positions.size(); ++i)
            QVERIFY2(
                positions[i] >= positions[i - 1] && positions[i] >= 1000,
                qPrintable(QStringLiteral("%1 after %2").arg(positions[i]).arg(positions[i - 1]) + trace));

        player.pause();
        player.seek(1500);
        player.play();
        QVERIFY2(playsOnFrom(player, 1500, 3500, &why), qPrintable(why));

        player.seek(player.duration() - 600);
        QVERIFY(completed.wait(8000));
        QCOMPARE(completed.size(), 1);
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QCOMPARE(player.position(), player.duration());
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
    }

    // Another speed is the same voice, slower or faster: a tone keeps its pitch at every rate
    // (the sink alone would resample it, an octave lower at half the speed), and lasts as long
    // as the rate makes it (from its first sound to its last: a busy machine's sound server may
    // drop a moment inside).
    void pitchKeptAtEveryRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("changeAt"); // given while playing, once there; -1: from the start
        QTest::newRow("0.5") << 0.5 << qint64(-1);
        QTest::newRow("0.75") << 0.75 << qint64(-1);
        QTest::newRow("1.0") << 1.0 << qint64(-1);
        QTest::newRow("1.5") << 1.5 << qint64(-1);
        QTest::newRow("2.0") << 2.0 << qint64(-1);
        QTest::newRow("1.5 while playing") << 1.5 << qint64(600);
        QTest::newRow("2.0 while playing") << 2.0 << qint64(600);
    }
    void pitchKeptAtEveryRate()
    {
        QFETCH(double, rate);
        QFETCH(qint64, changeAt);
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("parec is needed to record the sound server");
        if (!m_toneAtOne) {
            m_toneAtOne = hearTone(1.0);
            QVERIFY(m_toneAtOne);
            QVERIFY2(qAbs(m_toneAtOne->pitch - 440) <= 440 * 0.03,
                     qPrintable(QStringLiteral("%1 Hz at 1.0").arg(m_toneAtOne->pitch)));
        }
        const std::optional<Heard> heard = hearTone(rate, 3000, changeAt);
        QVERIFY(heard);
        QVERIFY2(qAbs(heard->pitch - m_toneAtOne->pitch) <= m_toneAtOne->pitch * 0.03,
                 qPrintable(
                     QStringLiteral("%1 Hz against %2 Hz at 1.0").arg(heard->pitch).arg(m_toneAtOne->pitch)));
        const double expected =
            changeAt < 0 ? double(kToneMs) / rate : double(changeAt) + double(kToneMs - changeAt) / rate;
        QVERIFY2(qAbs(double(heard->ms) - expected) <= std::max(150.0, expected * 0.1),
                 qPrintable(QStringLiteral("%1 ms heard, %2 ms expected").arg(heard->ms).arg(expected)));
    }

    void playsToTheEnd()
    {
        GstAudioPlayer player;
        QSignalSpy durations(&player, &AudioPlayer::durationChanged);
        QSignalSpy positions(&player, &AudioPlayer::positionChanged);
        QSignalSpy states(&player, &AudioPlayer::stateChanged);
        QSignalSpy completed(&player, &AudioPlayer::completed);
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_demo);
        QCOMPARE(player.source(), m_demo);
        player.setRate(2.0);
        player.play();
        // Generous: how long it takes on a busy machine says nothing of the player (its speed is
        // measured against the positions it gives, in rateIsHonoured).
        QVERIFY(completed.wait(30000));
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));

        QVERIFY(!durations.isEmpty());
        const qint64 duration = player.duration();
        QVERIFY2(qAbs(duration - m_sampleMs) < 250, qPrintable(QString::number(duration)));

        QVERIFY(positions.size() >= 10);
        qint64 previous = -1;
        int rises = 0;
        for (const QList<QVariant> &signal : std::as_const(positions)) {
            const qint64 position = signal.first().toLongLong();
            QVERIFY2(position >= previous, "positions only rise while playing on");
            rises += position > previous;
            previous = position;
        }
        QVERIFY(rises >= 10);
        QCOMPARE(previous, duration);
        QCOMPARE(player.position(), duration);

        QCOMPARE(states.first().first().value<AudioPlayer::State>(), AudioPlayer::State::Playing);
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QCOMPARE(completed.size(), 1);
    }

    // (A rate set before the first play is part of every format's run above.)
    void rateIsHonoured_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("normal") << QStringList{"play", "speed 1.0"};
        QTest::newRow("again after the end") << QStringList{"rate 1.5", "play", "end", "play", "speed 1.5"};
        QTest::newRow("set while playing") << QStringList{"play", "speed 1.0", "rate 1.5", "speed 1.5"};
        QTest::newRow("after a pause") << QStringList{"rate 1.5", "play", "pause", "play", "speed 1.5"};
        QTest::newRow("set while paused") << QStringList{"play", "pause", "rate 1.5", "play", "speed 1.5"};
        QTest::newRow("after a stop") << QStringList{"rate 1.5", "play", "stop", "play", "speed 1.5"};
        QTest::newRow("back to normal while stopped")
            << QStringList{"rate 1.5", "play", "stop", "rate 1.0", "play", "speed 1.0"};
        QTest::newRow("slower") << QStringList{"rate 0.75", "play", "speed 0.75"};
        QTest::newRow("twice as fast") << QStringList{"rate 2.0", "play", "speed 2.0"};
        QTest::newRow("after a new source") << QStringList{"rate 1.5", "play", "source", "play", "speed 1.5"};
    }
    void rateIsHonoured()
    {
        QFETCH(QStringList, steps);
        GstAudioPlayer player;
        player.setSource(m_demo);
        for (const QString &step : std::as_const(steps)) {
            const QString command = step.section(QLatin1Char(' '), 0, 0);
            const double value = step.section(QLatin1Char(' '), 1).toDouble();
            if (command == QLatin1String("rate")) {
                player.setRate(value);
                QCOMPARE(player.rate(), value);
            } else if (command == QLatin1String("play")) {
                player.play();
                QTRY_VERIFY_WITH_TIMEOUT(
                    player.state() == AudioPlayer::State::Playing && player.position() > 300, 10000);
            } else if (command == QLatin1String("pause")) {
                player.pause();
                QCOMPARE(player.state(), AudioPlayer::State::Paused);
            } else if (command == QLatin1String("stop")) {
                player.stop();
                QCOMPARE(player.state(), AudioPlayer::State::Stopped);
                QCOMPARE(player.position(), 0);
            } else if (command == QLatin1String("end")) {
                QSignalSpy completed(&player, &AudioPlayer::completed);
                QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 0, 10000);
                player.seek(player.duration() - 1000);
                QVERIFY(completed.wait(10000));
                QCOMPARE(player.state(), AudioPlayer::State::Stopped);
            } else if (command == QLatin1String("source")) {
                player.setSource(QUrl());
                player.setSource(m_demo);
            } else if (command == QLatin1String("speed")) {
                const double speed = measuredSpeed(player);
                QVERIFY2(qAbs(speed - value) < 0.15 * value,
                         qPrintable(QStringLiteral("%1: played at %2").arg(step).arg(speed)));
            }
        }
    }

    // Requests sent together, as a reader sends them: the player ends where they lead.
    void stepsInOneTurn()
    {
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_demo);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500, 10000);
        QString why;
        for (int round = 0; round < 3; ++round) {
            const qint64 target = 2500 + round * 1000;
            player.pause();
            player.seek(target);
            player.play();
            QVERIFY2(playsOnFrom(player, target, target + 1500, &why), qPrintable(why));
        }
        player.pause();
        player.seek(1000);
        QCOMPARE(player.state(), AudioPlayer::State::Paused);
        QCOMPARE(player.position(), 1000);
        QTest::qWait(300);
        QCOMPARE(player.position(), 1000);
        QCOMPARE(player.state(), AudioPlayer::State::Paused);
        player.play();
        QVERIFY2(playsOnFrom(player, 1000, 2500, &why), qPrintable(why));
        QVERIFY(errors.isEmpty());
    }

    void manySeeksWithinASecond()
    {
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_demo);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300 && player.duration() > 0, 10000);
        qint64 target = 0;
        for (int i = 0; i < 20; ++i) {
            target = 500 + (i * 2371) % (player.duration() - 3000);
            player.seek(target);
            QCOMPARE(player.position(), target);
            QTest::qWait(45);
        }
        QString why;
        QVERIFY2(playsOnFrom(player, target, target + 1500, &why), qPrintable(why));
        QVERIFY(errors.isEmpty());
    }

    void seekBeforeTheFirstPlay_data()
    {
        QTest::addColumn<bool>("playedBefore");
        QTest::addColumn<double>("rate");
        QTest::newRow("new source") << false << 1.0;
        QTest::newRow("new source, fast") << false << 2.0;
        QTest::newRow("after a stop") << true << 1.0;
        QTest::newRow("after a stop, slow") << true << 0.75;
        // Given just after play, before the pipeline has prerolled (the pronouncer's play(), then
        // its speed): nothing of the start, or of the old speed, comes first.
        QTest::newRow("place and speed just after play") << false << -1.5;
    }
    void seekBeforeTheFirstPlay()
    {
        QFETCH(bool, playedBefore);
        QFETCH(double, rate);
        const bool afterPlay = rate < 0;
        rate = std::abs(rate);
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        QList<qint64> positions;
        player.setSource(m_demo);
        if (!afterPlay)
            player.setRate(rate);
        if (playedBefore) {
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300, 10000);
            player.stop();
        }
        if (afterPlay)
            player.play();
        player.seek(4000);
        QCOMPARE(player.position(), 4000);
        if (afterPlay)
            player.setRate(rate);
        connect(&player, &AudioPlayer::positionChanged, &player, [&](qint64 at) { positions << at; });
        player.play();
        QString why;
        QVERIFY2(playsOnFrom(player, 4000, 4000 + qint64(1500 * rate), &why), qPrintable(why));
        QVERIFY(errors.isEmpty());
        for (const qint64 at : std::as_const(positions))
            QVERIFY2(at >= 4000 - 150, qPrintable(QStringLiteral("went through %1").arg(at)));
        // The tempo stage plays the speed asked for (not 1.0 first, then a seek to it).
        QCOMPARE(player.pipelineRate(), rate);
    }

    void seekPastTheEnd_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("playing") << "playing";
        QTest::newRow("paused") << "paused";
        QTest::newRow("before the first play") << "before";
    }
    void seekPastTheEnd()
    {
        QFETCH(QString, when);
        GstAudioPlayer player;
        QSignalSpy completed(&player, &AudioPlayer::completed);
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_demo);
        if (when != QLatin1String("before")) {
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300 && player.duration() > 0, 10000);
        }
        if (when == QLatin1String("paused")) {
            player.pause();
            player.seek(player.duration() + 5000);
            QTest::qWait(300);
            QCOMPARE(player.state(), AudioPlayer::State::Paused);
            QCOMPARE(player.position(), player.duration());
            QVERIFY(completed.isEmpty());
            player.play();
        } else if (when == QLatin1String("before")) {
            player.seek(m_sampleMs + 5000);
            player.play();
        } else {
            player.seek(player.duration() + 5000);
        }
        QVERIFY(completed.wait(5000));
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QVERIFY(player.duration() > 0);
        QCOMPARE(player.position(), player.duration());
        QTest::qWait(200);
        QCOMPARE(completed.size(), 1);
        QVERIFY(errors.isEmpty());

        // It plays again from the start.
        player.play();
        QString why;
        QVERIFY2(playsOnFrom(player, 0, 1500, &why), qPrintable(why));
    }

    void rateChangeWhileSeeking()
    {
        GstAudioPlayer player;
        player.setSource(m_demo);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300, 10000);
        player.seek(1000);
        player.setRate(2.0);
        QString why;
        QVERIFY2(playsOnFrom(player, 1000, 3500, &why), qPrintable(why));
        // A rate given while the seek before it is still on its way.
        player.seek(800);
        QTest::qWait(10);
        player.setRate(0.75);
        QVERIFY2(playsOnFrom(player, 800, 2500, &why), qPrintable(why));
        const double speed = measuredSpeed(player);
        QVERIFY2(qAbs(speed - 0.75) < 0.15 * 0.75, qPrintable(QStringLiteral("played at %1").arg(speed)));
        // The position follows the pipeline as it plays on (it once stood still while the voice
        // went on): half a second of the sink's time later, both have moved on together.
        const qint64 from = player.position();
        Monitor clock;
        if (clock.start()) {
            QVERIFY(clock.recordFor(500));
            const qint64 now = player.position();
            const qint64 pipeline = player.pipelinePosition();
            QVERIFY2(
                now > from + 150 && qAbs(now - pipeline) < 100,
                qPrintable(
                    QStringLiteral("from %1 to %2, the pipeline at %3").arg(from).arg(now).arg(pipeline)));
        }
    }

    // While playing, the position is the pipeline's own, asked for live: it moves in small steps
    // between the reports, never back, and never away from the pipeline; a seek starts it over,
    // and paused it stands still.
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
        GstAudioPlayer player;
        player.setSource(m_demo);
        player.setRate(rate);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2500 * rate, 15000);
        QSignalSpy reports(&player, &AudioPlayer::positionChanged);

        QList<qint64> samples;
        QString trace;
        qint64 worst = 0;
        qint64 backendBefore = player.pipelinePosition();
        while (reports.size() < 8) {
            QTest::qWait(5);
            const qint64 position = player.position();
            if (!samples.isEmpty())
                QVERIFY2(position >= samples.last(),
                         qPrintable(QStringLiteral("%1 after %2").arg(position).arg(samples.last())));
            samples.append(position);
            const qint64 backend = player.pipelinePosition();
            if (backend != backendBefore) {
                worst = std::max(worst, qAbs(position - backend));
                trace += QStringLiteral(" %1 in %2..%3").arg(position).arg(backendBefore).arg(backend);
            }
            backendBefore = backend;
        }
        const auto distinct = QSet<qint64>(samples.begin(), samples.end()).size();
        QVERIFY2(distinct > 2 * reports.size(),
                 qPrintable(QStringLiteral("%1 values over %2 reports").arg(distinct).arg(reports.size())));
        QVERIFY2(worst < 100, qPrintable(QStringLiteral("%1 ms away from the pipeline:").arg(worst) + trace));

        player.seek(500);
        QVERIFY(player.position() < 500 + 250 * rate);
        player.pause();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.pipelinePosition() - 500) < 100, 5000);
        const qint64 paused = player.position();
        QTest::qWait(200);
        QCOMPARE(player.position(), paused);
    }

    // Two players at different places and rates each bring their own pipeline there (one that
    // sought the other's, or caught the other's, would show it).
    void severalAtOnce()
    {
        GstAudioPlayerFactory factory;
        std::unique_ptr<AudioPlayer> first = factory.create();
        std::unique_ptr<AudioPlayer> second = factory.create();
        auto *one = qobject_cast<GstAudioPlayer *>(first.get());
        auto *other = qobject_cast<GstAudioPlayer *>(second.get());
        QVERIFY(one && other);
        first->setSource(m_demo);
        second->setSource(m_clips.value(QStringLiteral("44.1 kHz stereo CBR")));
        first->setRate(1.5);
        first->seek(4000);
        second->setRate(0.75);
        second->seek(1000);
        first->play();
        second->play();
        auto at = [](GstAudioPlayer *player, qint64 from, qint64 to, double rate) {
            const qint64 position = player->pipelinePosition();
            return player->state() == AudioPlayer::State::Playing && position >= from && position <= to &&
                   qAbs(player->pipelineRate() - rate) < 0.01;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(at(one, 4000, 6000, 1.5) && at(other, 1000, 2500, 0.75),
                                  qPrintable(QStringLiteral("pipelines at %1 (rate %2) and %3 (rate %4)")
                                                 .arg(one->pipelinePosition())
                                                 .arg(one->pipelineRate())
                                                 .arg(other->pipelinePosition())
                                                 .arg(other->pipelineRate())),
                                  10000);
        // And each moves on from there.
        const qint64 firstFrom = one->pipelinePosition();
        const qint64 secondFrom = other->pipelinePosition();
        QTRY_VERIFY_WITH_TIMEOUT(
            one->pipelinePosition() > firstFrom + 200 && other->pipelinePosition() > secondFrom + 200, 5000);
        QVERIFY(at(one, 4000, 7000, 1.5) && at(other, 1000, 3500, 0.75));
    }

    // Nothing runs in the player while nothing plays (the position's reports stop), and a start
    // paused while its audio is still on its way plays once it comes.
    void quietWhilePaused_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("a start held paused") << "start";
        QTest::newRow("playing") << "playing";
        QTest::newRow("sought while paused") << "sought";
    }
    void quietWhilePaused()
    {
        QFETCH(QString, when);
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        auto ticking = [&] {
            const QList<QTimer *> timers = player.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
            return std::count_if(timers.begin(), timers.end(),
                                 [](QTimer *timer) { return timer->isActive(); });
        };
        // A server that takes the request for the audio and answers only when told.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket *held = nullptr;
        connect(&server, &QTcpServer::newConnection, &server, [&] { held = server.nextPendingConnection(); });
        qint64 from = 0;
        if (when == QLatin1String("start")) {
            player.setSource(QUrl(QStringLiteral("http://127.0.0.1:%1/track.mp3").arg(server.serverPort())));
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(held && held->bytesAvailable() > 0, 10000);
            player.pause();
        } else {
            player.setSource(m_demo);
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500 && player.duration() > 0, 10000);
            player.pause();
            if (when == QLatin1String("sought")) {
                from = 3000;
                player.seek(from);
            }
        }
        QCOMPARE(player.state(), AudioPlayer::State::Paused);
        QTRY_COMPARE_WITH_TIMEOUT(ticking(), 0, 5000);

        if (held) {
            QFile file(m_demo.toLocalFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray audio = file.readAll();
            held->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                        QByteArray::number(audio.size()) + "\r\n\r\n" + audio);
        }
        player.play();
        QString why;
        QVERIFY2(playsOnFrom(player, from, from + 2000, &why), qPrintable(why));
        QVERIFY(errors.isEmpty());
    }

    // A failure leaves the player stopped with the error (never playing), and trying again
    // plays once the audio is there.
    void errorThenRetry_data()
    {
        QTest::addColumn<QString>("retry");
        QTest::addColumn<qint64>("from"); // a place asked for before the first play
        QTest::newRow("missing file, played again") << "play" << qint64(0);
        QTest::newRow("missing file, sought, played again") << "sought" << qint64(3000);
        QTest::newRow("missing file, source given again") << "source" << qint64(0);
        QTest::newRow("address that does not answer") << "http://127.0.0.1:9/track.mp3" << qint64(0);
        // Addresses that fail as they are given, before anything is fetched.
        QTest::newRow("resource address") << "qrc:/audio/track.mp3" << qint64(0);
        QTest::newRow("address of no known kind") << "nosuch://host/track.mp3" << qint64(0);
        QTest::newRow("no address") << "track.mp3" << qint64(0);
    }
    void errorThenRetry()
    {
        QFETCH(QString, retry);
        QFETCH(qint64, from);
        const QString missing = m_dir.filePath(QStringLiteral("missing-%1.mp3").arg(retry));
        const bool address = retry.contains(QLatin1Char('.'));
        const QUrl failing = address ? QUrl(retry) : QUrl::fromLocalFile(missing);
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        QSignalSpy completed(&player, &AudioPlayer::completed);
        player.setSource(failing);
        if (from > 0)
            player.seek(from);
        player.play();
        QVERIFY(errors.wait(10000));
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QTest::qWait(300);
        QCOMPARE(player.state(), AudioPlayer::State::Stopped);
        QCOMPARE(errors.size(), 1);
        QVERIFY(completed.isEmpty());

        if (address) {
            player.setSource(m_demo);
        } else {
            QVERIFY(QFile::copy(m_demo.toLocalFile(), missing));
            if (retry == QLatin1String("source"))
                player.setSource(failing);
        }
        QList<qint64> positions;
        connect(&player, &AudioPlayer::positionChanged, &player,
                [&](qint64 position) { positions << position; });
        player.play();
        QString why;
        QVERIFY2(playsOnFrom(player, from, from + 2000, &why), qPrintable(why));
        // Straight from the place asked for, not through the start on the way.
        for (const qint64 position : positions)
            QVERIFY2(position >= from - 150, qPrintable(QStringLiteral("went through %1").arg(position)));
        QCOMPARE(errors.size(), 1);
    }

    // A tap on a sentence while paused, at the speeds the readers offer, again and again: the
    // place tapped is heard, and the first sound after the tap is of that place, never a moment
    // of where the player stood (the clip has one tone there and another at the place tapped).
    void tapWhilePausedIsHeardAtItsPlace_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2.0") << 2.0;
    }
    void tapWhilePausedIsHeardAtItsPlace()
    {
        QFETCH(double, rate);
        constexpr qint64 kListenMs = 600; // of the clip
        constexpr qint64 kPausedMs = 300;
        constexpr int kTaps = 6;
        Monitor monitor;
        if (!monitor.start())
            QSKIP("parec is needed to record the sound server");
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_twoTones);
        player.setRate(rate);
        for (int tap = 0; tap < kTaps; ++tap) {
            // Playing the first tone, then paused in it for a while.
            const qint64 from = 500 + tap * 300;
            player.seek(from);
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(
                player.state() == AudioPlayer::State::Playing && player.position() >= from + 400, 10000);
            // Recorded from before the pause: the old tone, the pause's silence, then the tap.
            monitor.restart();
            QElapsedTimer recording;
            recording.start();
            player.pause();
            QVERIFY(monitor.recordFor(kPausedMs));
            player.seek(kTapMs);
            player.play();
            QTRY_VERIFY2_WITH_TIMEOUT(player.position() >= kTapMs + kListenMs,
                                      qPrintable(QStringLiteral("at %1").arg(player.position())), 10000);
            QVERIFY(monitor.recordUntil(recording.elapsed() + 150));
            player.pause();

            // Windows of 20 ms (o old, N new, . silence): after the pause's silence, each that
            // sounds is of the place tapped. The monitor hands its sound on late, and by a varying
            // while, so the pause is found in the recording, not by the clock.
            // A window is of the old place when its old tone alone is more than a whisper of the
            // tone's level (some 4 ms of it): the onset of the new tone late in a window spreads
            // into the old tone's band too, up to 0.09 of the level.
            const QByteArray &recorded = monitor.recorded();
            const auto *samples = reinterpret_cast<const qint16 *>(recorded.constData());
            const qsizetype window = 160;
            const auto rms = [&](qsizetype at) {
                double sum = 0;
                for (qsizetype i = at; i < at + window; ++i)
                    sum += double(samples[i]) * double(samples[i]);
                return std::sqrt(sum / double(window));
            };
            double level = 0;
            for (qsizetype at = 0; at + window <= recorded.size() / 2; at += window)
                level = std::max(level, rms(at) * std::sqrt(2.0));
            QString heard;
            qint64 tappedMs = 0;
            bool stray = false;
            int silent = 0;
            bool pauseHeard = false;
            for (qsizetype at = 0; at + window <= recorded.size() / 2; at += window) {
                if (rms(at) <= 300) {
                    heard += QLatin1Char('.');
                    pauseHeard = pauseHeard || ++silent * 20 >= kPausedMs * 2 / 3;
                    continue;
                }
                silent = 0;
                const double oldTone = 2 * std::sqrt(power(samples + at, window, 440)) / double(window);
                const bool old = oldTone > 0.15 * level;
                heard += old ? QLatin1Char('o') : QLatin1Char('N');
                if (!pauseHeard)
                    continue;
                stray = stray || old;
                tappedMs += old ? 0 : 20;
            }
            QVERIFY2(pauseHeard,
                     qPrintable(QStringLiteral("tap %1: no pause heard: %2").arg(tap).arg(heard)));
            QVERIFY2(
                !stray,
                qPrintable(
                    QStringLiteral("tap %1: sound of the old place after the tap: %2").arg(tap).arg(heard)));
            const qint64 expected = qint64(double(kListenMs) / rate);
            QVERIFY2(tappedMs >= expected * 6 / 10,
                     qPrintable(QStringLiteral("tap %1: %2 ms heard of %3 ms: %4")
                                    .arg(tap)
                                    .arg(tappedMs)
                                    .arg(expected)
                                    .arg(heard)));
        }
        QVERIFY(errors.isEmpty());
    }

    // A source that sat loaded before it is played is heard from its first word: the sink's
    // monitor records about as much sound as the sample holds.
    void audibleFromTheFirstWord_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("waitMs");
        // Four of the sample's eight seconds would be missing.
        QTest::newRow("normal") << 1.0 << 4000;
        // At twice the speed after any such wait the whole sample would be silent.
        QTest::newRow("fast") << 2.0 << 2000;
    }
    void audibleFromTheFirstWord()
    {
        QFETCH(double, rate);
        QFETCH(int, waitMs);
        GstAudioPlayer player;
        QSignalSpy completed(&player, &AudioPlayer::completed);
        player.setSource(m_demo);
        player.setRate(rate);
        QTest::qWait(waitMs);

        Monitor monitor;
        if (!monitor.start())
            QSKIP("parec is needed to record the sound server");
        player.play();
        QVERIFY(completed.wait(30000));
        QVERIFY(monitor.recordFor(300));
        const QByteArray &recorded = monitor.recorded();

        const qint64 heard = audibleMs(recorded, 8000);
        const qint64 expected = qint64(double(m_speechMs) / rate);
        QVERIFY2(heard > expected * 6 / 10,
                 qPrintable(QStringLiteral("%1 ms heard of %2 ms").arg(heard).arg(expected)));
    }

    // A place picked is heard, whichever way the readers get there: what the sink's monitor
    // records while the position goes two seconds on from there holds about as much speech as the
    // sample does there (the sink's fault this guards against ran the position on in silence).
    void audibleAtAPickedPlace_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("pause, seek and play at once") << Path::PauseSeekPlay;
        QTest::newRow("seek while paused, play a turn later") << Path::SeekThenPlay;
        QTest::newRow("seek while paused, play once settled") << Path::SeekSettledPlay;
        QTest::newRow("seek early in a fresh stream") << Path::FreshSeek;
        QTest::newRow("muted start, seek early, loud") << Path::FreshMutedSeek;
        QTest::newRow("seek before the first play") << Path::SeekBeforePlay;
    }
    void audibleAtAPickedPlace()
    {
        QFETCH(Path, path);
        constexpr qint64 kPlace = 4000;
        constexpr qint64 kListenMs = 2000;
        GstAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(m_demo);
        const bool fresh =
            path == Path::FreshSeek || path == Path::FreshMutedSeek || path == Path::SeekBeforePlay;
        if (!fresh) {
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1500, 10000);
            player.pause();
            // The fault came with a stream that had sat paused for a while.
            QTest::qWait(700);
        }
        Monitor monitor;
        if (!monitor.start())
            QSKIP("parec is needed to record the sound server");
        switch (path) {
        case Path::PauseSeekPlay:
            player.seek(kPlace);
            player.play();
            break;
        case Path::SeekThenPlay:
            player.seek(kPlace);
            QTimer::singleShot(0, &player, [&] { player.play(); });
            break;
        case Path::SeekSettledPlay:
            player.seek(kPlace);
            QTRY_COMPARE_WITH_TIMEOUT(player.position(), kPlace, 10000);
            player.play();
            break;
        case Path::FreshSeek:
        case Path::FreshMutedSeek:
            if (path == Path::FreshMutedSeek)
                player.setVolume(0);
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0 && player.duration() > kPlace, 10000);
            player.seek(kPlace);
            player.setVolume(1);
            break;
        case Path::SeekBeforePlay:
            player.seek(kPlace);
            player.play();
            break;
        }
        // What a fresh stream said before the seek does not count.
        monitor.restart();
        QTRY_VERIFY2_WITH_TIMEOUT(player.position() >= kPlace + kListenMs,
                                  qPrintable(QStringLiteral("at %1").arg(player.position())), 20000);
        // The sink's last moments reach the monitor a little later.
        QVERIFY(monitor.recordFor(300));
        const qint64 heard = audibleMs(monitor.recorded(), 8000);
        const qint64 spoken = audibleMs(m_spoken.mid(qsizetype(kPlace * m_spokenRate / 1000) * 2,
                                                     qsizetype(kListenMs * m_spokenRate / 1000) * 2),
                                        m_spokenRate);
        QVERIFY2(heard >= spoken * 7 / 10,
                 qPrintable(QStringLiteral("%1 ms heard of %2 ms spoken").arg(heard).arg(spoken)));
        QVERIFY(errors.isEmpty());
    }
};

QTEST_MAIN(TestGstAudioPlayer)
#include "test_gst_audio_player.moc"
