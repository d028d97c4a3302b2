#include "support/real_audio.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>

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

FactoryMaker loadPlayerFactory(QString *error)
{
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

} // namespace realaudio
