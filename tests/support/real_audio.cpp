/*
 * Makes test audio by running command-line tools and gets the real player's factory out of a
 * shared library. Both mp3 makers work in two steps through the caller's folder: a WAV file is
 * written first, lame encodes it, and the result is read back into memory. A failed step gives an
 * empty array. The file names are fixed, so a second call of the same maker in one folder
 * overwrites the first one's files.
 */
#include "support/real_audio.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace realaudio {

namespace {

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

QString unavailable()
{
    if (qgetenv("QINGCHUAN_PULSE_SESSION") != "1")
        return QStringLiteral("needs the private sound server of tests/support/with_pulse.sh");
    if (tool("espeak-ng").isEmpty() || tool("lame").isEmpty())
        return QStringLiteral("espeak-ng and lame are needed to make the narration");
    return {};
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start, such as the empty path of a tool that was not found, also ends
    // up false here. After a timeout the QProcess destructor kills what is still running.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QByteArray narrationMp3(const QString &folder, const QString &words, int wordsPerMinute)
{
    const QDir dir(folder);
    const QString wav = dir.filePath(QStringLiteral("narration.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("narration.mp3"));
    if (!run(tool("espeak-ng"),
             {QStringLiteral("-w"), wav, QStringLiteral("-s"), QString::number(wordsPerMinute), words}))
        return {};
    if (!run(tool("lame"),
             {QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("m"), QStringLiteral("-b"),
              QStringLiteral("32"), QStringLiteral("--resample"), QStringLiteral("22.05"), wav, mp3}))
        return {};
    QFile file(mp3);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray toneMp3(const QString &folder, int ms, int sampleRate, int channels, const QStringList &options)
{
    if (tool("lame").isEmpty())
        return {};
    const QDir dir(folder);
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("tone.mp3"));
    // Widened before multiplying: 60,000 ms at 48,000 Hz is 2,880,000,000, too large for a 32-bit
    // int.
    const qint64 frames = qint64(sampleRate) * ms / 1000;
    const quint32 dataBytes = quint32(frames * channels * 2);
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36.
    stream << quint32(36 + dataBytes);
    stream.writeRawData("WAVEfmt ", 8);
    stream << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate)
           << quint32(sampleRate * channels * 2) << quint16(channels * 2) << quint16(16);
    stream.writeRawData("data", 4);
    stream << dataBytes;
    for (qint64 i = 0; i < frames; ++i) {
        const auto sample = qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / sampleRate));
        for (int c = 0; c < channels; ++c)
            stream << sample;
    }
    QFile file(wav);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return {};
    // Closing flushes the buffered samples, so lame reads the complete file.
    file.close();
    if (!run(tool("lame"), QStringList{QStringLiteral("--quiet")} + options + QStringList{wav, mp3}))
        return {};
    QFile encoded(mp3);
    return encoded.open(QIODevice::ReadOnly) ? encoded.readAll() : QByteArray();
}

FactoryMaker loadPlayerFactory(QString *error)
{
    // QLibrary's destructor does not unload the library, so the returned pointer stays valid after
    // this local is gone.
    QLibrary media(QStringLiteral(QINGCHUAN_BINARY_DIR "/bin/libAppMedia"));
    if (!media.load()) {
        *error = media.errorString();
        return nullptr;
    }
    const auto maker = reinterpret_cast<FactoryMaker>(media.resolve("qingchuanCreateAudioPlayerFactory"));
    if (!maker)
        *error = media.errorString();
    return maker;
}

double tonePower(const qint16 *samples, qsizetype count, int frequency, int sampleRate)
{
    // At a quarter of the sample rate the coefficient is 0: samples 1, 0, -1, 0 leave previous 0
    // and beforePrevious -2, a power of 4.
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / sampleRate);
    double previous = 0;
    double beforePrevious = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double next = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    // The result ignores phase but grows with count, so compare frequencies over the same samples.
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

} // namespace realaudio
