#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <QStringList>

class AudioPlayerFactory;

// What the tests of the real audio player share: the private sound session they run in
// (tests/support/with_pulse.sh), narration made at test time with espeak-ng and lame, and the
// sound library the host loads on first use.
namespace realaudio {

// Why the real player cannot be tried here (no sound session, no espeak-ng or lame); empty when
// it can.
QString unavailable();

// Runs a program to its end; true when it exited with 0 within 30 seconds.
bool run(const QString &program, const QStringList &arguments);

// `words` spoken at `wordsPerMinute` into an mp3 of the form narration comes in (22.05 kHz mono,
// 32 kb/s), made in `folder`; empty when making it failed.
QByteArray narrationMp3(const QString &folder, const QString &words, int wordsPerMinute);

// A tone of `ms` milliseconds at `sampleRate` Hz in `channels` channels, encoded by lame with
// `options` into an mp3 made in `folder`; empty when lame is missing or failed.
QByteArray toneMp3(const QString &folder, int ms, int sampleRate, int channels, const QStringList &options);

// The power of one frequency in mono 16-bit samples recorded at `sampleRate` (Goertzel): which of
// a few known tones a stretch of recorded sound is.
double tonePower(const qint16 *samples, qsizetype count, int frequency, int sampleRate);

using FactoryMaker = AudioPlayerFactory *(*)();

// The real audio player's factory maker from the build's sound library, or nullptr with `error`
// set.
FactoryMaker loadPlayerFactory(QString *error);

} // namespace realaudio
