#include "services/audio_length.h"

#include <QFile>

#include <array>
#include <cstdint>

namespace {

struct FrameHeader
{
    int version = 0; // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int sampleRate = 0;
    int samples = 0; // per frame
    qsizetype length = 0;
    bool mono = false;

    bool sameStream(const FrameHeader &other) const
    {
        return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
    }
};

constexpr std::array<std::array<int, 16>, 5> kBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2/2.5 layers II, III
}};

std::optional<FrameHeader> frameAt(const uchar *data, qsizetype size, qsizetype at)
{
    if (at < 0 || size - at < 4)
        return std::nullopt;
    const uchar *b = data + at;
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Reserved values, and the free bitrate, whose frames cannot be measured from the header.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    FrameHeader frame;
    frame.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    frame.layer = 4 - layerBits;
    constexpr std::array<int, 3> kRates{44100, 48000, 32000};
    frame.sampleRate = kRates[std::size_t(rateIndex)] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
    const int table = frame.version == 1 ? frame.layer - 1 : frame.layer == 1 ? 3 : 4;
    const qint64 bitrate = qint64(kBitrates[std::size_t(table)][std::size_t(bitrateIndex)]) * 1000;
    const int padding = (b[2] >> 1) & 1;
    frame.mono = (b[3] >> 6) == 3;
    if (frame.layer == 1) {
        frame.samples = 384;
        frame.length = (12 * bitrate / frame.sampleRate + padding) * 4;
    } else {
        frame.samples = frame.layer == 3 && frame.version != 1 ? 576 : 1152;
        frame.length = qsizetype(frame.samples / 8 * bitrate / frame.sampleRate + padding);
    }
    if (frame.length < 4)
        return std::nullopt;
    return frame;
}

// A frame that holds a Xing, Info or VBRI header in place of audio; players skip it.
bool isInfoFrame(const uchar *data, qsizetype size, qsizetype at, const FrameHeader &frame)
{
    if (frame.layer != 3)
        return false;
    const qsizetype sideInfo = frame.version == 1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    const auto holds = [&](qsizetype offset, const char *tag) {
        return offset + 4 <= frame.length && at + offset + 4 <= size &&
               QByteArrayView(data + at + offset, 4) == QByteArrayView(tag, 4);
    };
    return holds(4 + sideInfo, "Xing") || holds(4 + sideInfo, "Info") || holds(4 + 32, "VBRI");
}

quint32 syncSafe(const uchar *b)
{
    return (quint32(b[0] & 0x7F) << 21) | (quint32(b[1] & 0x7F) << 14) | (quint32(b[2] & 0x7F) << 7) |
           quint32(b[3] & 0x7F);
}

quint32 littleEndian32(const uchar *b)
{
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

// Where the frames begin, past any ID3v2 tags.
qsizetype framesBegin(const uchar *data, qsizetype size)
{
    qsizetype at = 0;
    while (size - at >= 10 && QByteArrayView(data + at, 3) == QByteArrayView("ID3")) {
        const bool footer = data[at + 5] & 0x10;
        at += 10 + qsizetype(syncSafe(data + at + 6)) + (footer ? 10 : 0);
    }
    return std::min(at, size);
}

// Where the frames end, before an ID3v1 or APE tag.
qsizetype framesEnd(const uchar *data, qsizetype size)
{
    qsizetype end = size;
    for (bool found = true; found;) {
        found = false;
        if (end >= 128 && QByteArrayView(data + end - 128, 3) == QByteArrayView("TAG")) {
            end -= 128;
            found = true;
        }
        if (end >= 32 && QByteArrayView(data + end - 32, 8) == QByteArrayView("APETAGEX")) {
            const qint64 tagSize = littleEndian32(data + end - 32 + 12);
            const bool header = littleEndian32(data + end - 32 + 20) & 0x80000000u;
            const qint64 whole = tagSize + (header ? 32 : 0);
            if (whole >= 32 && whole <= end) {
                end -= qsizetype(whole);
                found = true;
            }
        }
    }
    return end;
}

// A frame at `at` that the next frame (or the end) confirms: a lone pair of sync bytes inside
// other data is not taken for a frame.
std::optional<FrameHeader> confirmedFrameAt(const uchar *data, qsizetype end, qsizetype at,
                                            const std::optional<FrameHeader> &stream)
{
    const std::optional<FrameHeader> frame = frameAt(data, end, at);
    if (!frame || (stream && !frame->sameStream(*stream)) || at + frame->length > end)
        return std::nullopt;
    if (at + frame->length == end)
        return frame;
    const std::optional<FrameHeader> next = frameAt(data, end, at + frame->length);
    if (!next || !next->sameStream(*frame))
        return std::nullopt;
    return frame;
}

} // namespace

std::optional<qint64> mpegAudioLengthMs(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype end = framesEnd(data, bytes.size());
    qsizetype at = framesBegin(data, end);

    std::optional<FrameHeader> stream;
    qint64 samples = 0;
    qint64 frames = 0;
    while (at < end) {
        std::optional<FrameHeader> frame = frameAt(data, end, at);
        if (frame && stream && frame->sameStream(*stream) && at + frame->length <= end) {
            // In step with the stream: take it as it comes.
        } else {
            // Lost: look for the next frame that the one after it confirms.
            frame.reset();
            for (; at < end && !frame; ++at)
                frame = confirmedFrameAt(data, end, at, stream);
            if (!frame)
                break;
            --at;
        }
        if (!stream) {
            stream = frame;
            if (isInfoFrame(data, end, at, *frame)) {
                at += frame->length;
                continue;
            }
        }
        samples += frame->samples;
        ++frames;
        at += frame->length;
    }
    if (!stream || frames == 0)
        return std::nullopt;
    return samples * 1000 / stream->sampleRate;
}

std::optional<qint64> mpegAudioLengthMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size <= 0)
        return std::nullopt;
    // Mapped rather than read: a long narration need not be copied into memory.
    const uchar *mapped = file.map(0, size);
    if (mapped)
        return mpegAudioLengthMs(QByteArrayView(mapped, size));
    const QByteArray whole = file.readAll();
    return mpegAudioLengthMs(QByteArrayView(whole));
}
