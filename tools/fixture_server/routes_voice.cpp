// The word voice service's stand-in: a short generated recording per word, so the word sheet's
// speaker plays something under tools/run.

#include "fixture.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>

namespace {

// The bytes are written little-endian whatever the host's order, as RIFF requires, and the
// explicit length keeps zero bytes.
void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// Two falling tones, pitched by the word, 16-bit mono at 16 kHz.
QByteArray voiceFor(const QString &word)
{
    constexpr int rate = 16000;
    // 16000 * 6 / 10 gives 9600 samples, or 0.6 seconds, split into two tones of 4800.
    constexpr int samples = rate * 6 / 10;
    const double base = 330.0 + double(qHash(word) % 220);
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double pitch = i < samples / 2 ? base * 1.25 : base;
        // The envelope starts again in the second half, so it is zero at samples 0 and 4800 and
        // the change of pitch falls on silence instead of clicking.
        const double fade = std::sin(M_PI * double(i % (samples / 2)) / double(samples / 2));
        put16(pcm, quint16(qint16(9000.0 * fade * std::sin(2.0 * M_PI * pitch * t))));
    }
    QByteArray wav("RIFF");
    // The RIFF size leaves out the first 8 bytes: 36 header bytes follow this field, then 19200 of
    // samples, so 19236.
    put32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, rate);
    put32(wav, rate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav.append("data");
    put32(wav, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

const fixture::RouteArea area("voice", [](fixture::Routes &routes) {
    routes.get(R"(/dictvoice)", [](fixture::Call &call) {
        const QString word = call.query(QStringLiteral("audio")).trimmed();
        // A word of spaces only is empty after trimming and is refused as well.
        if (word.isEmpty()) {
            call.sendError(400, QStringLiteral("缺少 audio"));
            return;
        }
        const QByteArray wav = voiceFor(word);
        call.response.set_content(wav.constData(), std::size_t(wav.size()), "audio/wav");
    });
});

} // namespace
