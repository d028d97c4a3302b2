// Audio position: how evenly the position the readers get from the audio layer (carried forward
// between the back end's reports) follows the pipeline's own progress, sampled every 5 ms while a
// generated narration plays on a null sink, at the readers' speeds 0.5 to 2.0.
// Runs itself inside tests/support/with_pulse.sh (a private sound server) when started outside one.
// Options: --seconds N (measured per speed, after a warm-up), --interval N (ms between samples).
#include "support/bench.h"

#include "platform/gst_audio_player.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double goalMs = 30;
constexpr int warmUpMs = 2000;

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// About a minute of speech, so that even at 2.0 a speed's samples come from one play.
std::optional<QString> makeNarration(const QTemporaryDir &dir)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (espeak.isEmpty() || lame.isEmpty())
        return std::nullopt;
    QStringList sentences;
    for (int i = 0; i < 14; ++i)
        sentences << QStringLiteral(
            "The little red hen found some seeds and asked who will help her plant them.");
    const QString wav = dir.filePath(QStringLiteral("narration.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("narration.mp3"));
    if (!run(espeak, {QStringLiteral("-w"), wav, QStringLiteral("-s"), QStringLiteral("140"),
                      sentences.join(QLatin1Char(' '))}) ||
        !run(lame, {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"), wav, mp3}))
        return std::nullopt;
    return mp3;
}

struct Errors
{
    QList<double> jitter; // |estimate − the pipeline's steady progress − offset|, ms
    double offset = 0;    // the median of estimate − steady progress, ms
};

// Plays from the start at `rate`. The pipeline's own position climbs in steps (of up to a fifth of
// a second away from 1.0), so the samples after the warm-up are compared with its steady progress:
// the straight line fitted to it over the run. What the readers care about is that the estimate
// runs as evenly as the voice; where it stands against the sound is bench_highlight_sync's figure.
std::optional<Errors> measure(const QUrl &source, double rate, int seconds, int intervalMs)
{
    GstAudioPlayer player;
    player.setSource(source);
    player.setRate(rate);
    player.play();
    QDeadlineTimer started(10000);
    while (player.pipelinePosition() <= 0 && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (player.pipelinePosition() <= 0)
        return std::nullopt;

    struct Sample
    {
        double at; // ms since the start
        double estimated;
        double actual;
    };
    QList<Sample> samples;
    const qint64 begin = bench::monotonicNs();
    const qint64 end = begin + qint64(warmUpMs + seconds * 1000) * 1000000;
    qint64 next = begin;
    while (bench::monotonicNs() < end && player.state() == AudioPlayer::State::Playing) {
        // The event loop runs between samples, as it does in the app.
        while (bench::monotonicNs() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        next += qint64(intervalMs) * 1000000;
        const qint64 estimated = player.position();
        const qint64 actual = player.pipelinePosition();
        const qint64 now = bench::monotonicNs() - begin;
        if (now >= qint64(warmUpMs) * 1000000)
            samples.append({double(now) / 1e6, double(estimated), double(actual)});
    }
    player.stop();
    // The figures mean something only if the narration really ran at that speed meanwhile.
    const double played = samples.size() < 2 ? 0 : samples.last().actual - samples.first().actual;
    if (played < 0.8 * rate * seconds * 1000) {
        std::fprintf(stderr, "bench: at %.2f only %.0f ms of the narration played in %d s\n", rate, played,
                     seconds);
        return std::nullopt;
    }
    double meanAt = 0;
    double meanActual = 0;
    for (const Sample &sample : samples) {
        meanAt += sample.at;
        meanActual += sample.actual;
    }
    meanAt /= double(samples.size());
    meanActual /= double(samples.size());
    double covariance = 0;
    double variance = 0;
    for (const Sample &sample : samples) {
        covariance += (sample.at - meanAt) * (sample.actual - meanActual);
        variance += (sample.at - meanAt) * (sample.at - meanAt);
    }
    const double slope = covariance / variance;
    QList<double> differences;
    for (const Sample &sample : samples)
        differences << sample.estimated - (meanActual + slope * (sample.at - meanAt));
    Errors out;
    out.offset = bench::median(differences);
    for (const double difference : differences)
        out.jitter << std::abs(difference - out.offset);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::runInsideSoundSession(argc, argv);
    QCoreApplication application(argc, argv);
    if (!bench::soundSessionStarted())
        return 1;
    const QStringList arguments = QCoreApplication::arguments();
    const int seconds = bench::intOption(arguments, QStringLiteral("seconds"), 8);
    const int intervalMs = bench::intOption(arguments, QStringLiteral("interval"), 5);

    QTemporaryDir dir;
    const std::optional<QString> narration = makeNarration(dir);
    if (!narration) {
        std::fprintf(stderr, "bench: espeak-ng and lame are needed to make the narration\n");
        return 1;
    }
    const QUrl source = QUrl::fromLocalFile(*narration);

    bool met = true;
    QList<double> all;
    for (const double rate : {0.5, 1.0, 1.5, 2.0}) {
        const std::optional<Errors> errors = measure(source, rate, seconds, intervalMs);
        if (!errors || errors->jitter.isEmpty()) {
            std::fprintf(stderr, "bench: the narration did not play at %.2f\n", rate);
            return 1;
        }
        all << errors->jitter;
        const QString at =
            QStringLiteral("position against the pipeline's progress at %1x").arg(rate, 0, 'f', 2);
        bench::report(QStringLiteral("audio_position"), at + QStringLiteral(", offset"), errors->offset,
                      QStringLiteral("ms"), 1);
        bench::report(QStringLiteral("audio_position"), at + QStringLiteral(", jitter p50"),
                      bench::median(errors->jitter), QStringLiteral("ms"), 1);
        met &= bench::report(QStringLiteral("audio_position"), at + QStringLiteral(", jitter p95"),
                             bench::percentile(errors->jitter, 0.95), QStringLiteral("ms"), 1, goalMs);
        bench::report(QStringLiteral("audio_position"), at + QStringLiteral(", jitter max"),
                      *std::max_element(errors->jitter.begin(), errors->jitter.end()), QStringLiteral("ms"),
                      1);
    }
    bench::report(QStringLiteral("audio_position"), QStringLiteral("samples"), double(all.size()),
                  QStringLiteral(""), 0);
    return met ? 0 : 1;
}
