#include "services/audio_length.h"

#include <QFile>

#include <algorithm>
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

quint32 bigEndian32(const uchar *b)
{
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// A frame that holds a Xing, Info or VBRI header in place of audio; players skip it. The header
// may give the frame count of the whole file.
bool isInfoFrame(const uchar *data, qsizetype size, qsizetype at, const FrameHeader &frame,
                 std::optional<qint64> *statedFrames)
{
    if (frame.layer != 3)
        return false;
    const qsizetype sideInfo = frame.version == 1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    const auto fits = [&](qsizetype offset, qsizetype length) {
        return offset + length <= frame.length && at + offset + length <= size;
    };
    const auto holds = [&](qsizetype offset, const char *tag) {
        return fits(offset, 4) && QByteArrayView(data + at + offset, 4) == QByteArrayView(tag, 4);
    };
    const qsizetype xing = 4 + sideInfo;
    if (holds(xing, "Xing") || holds(xing, "Info")) {
        if (fits(xing + 4, 8) && (bigEndian32(data + at + xing + 4) & 1))
            *statedFrames = bigEndian32(data + at + xing + 8);
        return true;
    }
    const qsizetype vbri = 4 + 32;
    if (holds(vbri, "VBRI")) {
        if (fits(vbri + 14, 4))
            *statedFrames = bigEndian32(data + at + vbri + 14);
        return true;
    }
    return false;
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

// What a pass over the frames of an MPEG audio body finds.
struct MpegScan
{
    std::optional<FrameHeader> stream;
    qint64 samples = 0;
    qint64 frames = 0;
    qsizetype begin = 0;       // past the ID3v2 tags
    qsizetype end = 0;         // before the ID3v1 and APE tags
    qsizetype firstFrame = -1; // where the first frame is
    qsizetype stray = 0;       // bytes between begin and end that belong to no frame
    bool cutShort = false;     // the last frame runs past the end
    std::optional<qint64> statedFrames;

    qint64 lengthMs() const { return samples * 1000 / stream->sampleRate; }
};

MpegScan scanMpeg(const uchar *data, qsizetype size)
{
    MpegScan scan;
    scan.end = framesEnd(data, size);
    scan.begin = framesBegin(data, scan.end);
    const qsizetype end = scan.end;
    qsizetype at = scan.begin;
    while (at < end) {
        std::optional<FrameHeader> frame = frameAt(data, end, at);
        if (frame && scan.stream && frame->sameStream(*scan.stream) && at + frame->length <= end) {
            // In step with the stream: take it as it comes.
        } else {
            // Lost: look for the next frame that the one after it confirms.
            const qsizetype lost = at;
            frame.reset();
            for (; at < end && !frame; ++at)
                frame = confirmedFrameAt(data, end, at, scan.stream);
            if (!frame) {
                const std::optional<FrameHeader> cut = frameAt(data, end, lost);
                scan.cutShort =
                    cut && scan.stream && cut->sameStream(*scan.stream) && lost + cut->length > end;
                if (!scan.cutShort)
                    scan.stray += end - lost;
                break;
            }
            --at;
            scan.stray += at - lost;
        }
        if (!scan.stream) {
            scan.stream = frame;
            scan.firstFrame = at;
            if (isInfoFrame(data, end, at, *frame, &scan.statedFrames)) {
                at += frame->length;
                continue;
            }
        }
        scan.samples += frame->samples;
        ++scan.frames;
        at += frame->length;
    }
    return scan;
}

// A sound file as far as it is read here: what keeps it out of a cache (empty when nothing does),
// and its length where it was read.
struct Sound
{
    QString fault;
    std::optional<qint64> lengthMs;
};

Sound refused(const char *why)
{
    return {QString::fromLatin1(why), std::nullopt};
}

quint64 bigEndian64(const uchar *b)
{
    return (quint64(bigEndian32(b)) << 32) | bigEndian32(b + 4);
}

quint64 littleEndian64(const uchar *b)
{
    return quint64(littleEndian32(b)) | (quint64(littleEndian32(b + 4)) << 32);
}

// Counts of samples or ticks at `rate` per second, in milliseconds. A count no sound has (a
// hostile header) saturates far beyond any track rather than overflowing.
qint64 ticksToMs(quint64 ticks, quint64 rate)
{
    constexpr quint64 kLongestSeconds = quint64(1) << 40;
    const quint64 seconds = ticks / rate;
    if (seconds >= kLongestSeconds)
        return qint64(kLongestSeconds * 1000);
    return qint64(seconds * 1000 + ticks % rate * 1000 / rate);
}

Sound mpegSound(const uchar *data, qsizetype size)
{
    const MpegScan scan = scanMpeg(data, size);
    if (!scan.stream || scan.frames == 0)
        return refused("it is no sound file");
    // Some taggers pad their tag with zeros outside it; anything else before the sound is not ours.
    for (qsizetype at = scan.begin; at < scan.firstFrame; ++at)
        if (data[at] != 0)
            return refused("it does not begin with sound");
    if (scan.cutShort)
        return refused("its last frame is cut short");
    // A few bytes lost between frames still play; a page with a stray frame in it does not.
    if (scan.stray * 10 > scan.end - scan.begin)
        return refused("its frames make up too little of it");
    const qint64 length = scan.lengthMs();
    if (scan.statedFrames) {
        const qint64 stated = *scan.statedFrames * scan.stream->samples * 1000 / scan.stream->sampleRate;
        if (qAbs(length - stated) > soundLengthToleranceMs(stated))
            return {QStringLiteral("it plays %1 ms of the %2 ms its header gives")
                        .arg(QString::number(length), QString::number(stated)),
                    std::nullopt};
    }
    return {{}, length};
}

Sound waveSound(const uchar *data, qsizetype size)
{
    quint64 byteRate = 0;
    qsizetype at = 12;
    while (size - at >= 8) {
        const QByteArrayView id(data + at, 4);
        const quint64 length = littleEndian32(data + at + 4);
        const qsizetype body = at + 8;
        const quint64 available = quint64(size - body);
        if (id == QByteArrayView("fmt ")) {
            if (length < 16 || available < 16)
                return refused("its WAVE format is cut short");
            byteRate = littleEndian32(data + body + 8);
        } else if (id == QByteArrayView("data")) {
            if (byteRate == 0)
                return refused("its WAVE sound has no format before it");
            // A file written while it was recorded may leave the size open.
            if (length == 0 || length == 0xFFFFFFFFu)
                return {{}, ticksToMs(available, byteRate)};
            if (length > available)
                return refused("its WAVE sound is cut short");
            return {{}, ticksToMs(length, byteRate)};
        }
        if (length > available)
            return refused("its WAVE file is cut short");
        at = body + qsizetype(length) + qsizetype(length & 1);
    }
    return refused("its WAVE file holds no sound");
}

// Where the Ogg page at `at` ends, or nothing when its header does not fit.
std::optional<qsizetype> oggPageEnd(const uchar *data, qsizetype size, qsizetype at)
{
    if (size - at < 27 || QByteArrayView(data + at, 4) != QByteArrayView("OggS") || data[at + 4] != 0)
        return std::nullopt;
    const int segments = data[at + 26];
    if (size - at < 27 + segments)
        return std::nullopt;
    qsizetype end = at + 27 + segments;
    for (int i = 0; i < segments; ++i)
        end += data[at + 27 + i];
    return end;
}

Sound oggSound(const uchar *data, qsizetype size)
{
    const std::optional<qsizetype> firstEnd = oggPageEnd(data, size, 0);
    if (!firstEnd || *firstEnd > size)
        return refused("its first Ogg page is cut short");
    // The codec's identification header, first in the first page, gives the rate of the granule
    // positions; other codecs are not measured.
    const qsizetype packet = 27 + data[26];
    const QByteArrayView head(data + packet, *firstEnd - packet);
    quint64 rate = 0;
    quint64 preSkip = 0;
    if (head.size() >= 16 && head.startsWith(QByteArrayView("\x01vorbis"))) {
        rate = littleEndian32(data + packet + 12);
    } else if (head.size() >= 12 && head.startsWith(QByteArrayView("OpusHead"))) {
        rate = 48000;
        preSkip = quint64(data[packet + 10]) | (quint64(data[packet + 11]) << 8);
    }
    // The last page ends the file and the stream; its granule position counts the samples of the
    // whole. A page is at most 65,307 bytes long.
    constexpr qsizetype kLongestPage = 27 + 255 + 255 * 255;
    qsizetype last = -1;
    for (qsizetype at = size - 27; at >= 0 && at >= size - kLongestPage && last < 0; --at)
        if (oggPageEnd(data, size, at) == size)
            last = at;
    if (last < 0)
        return refused("its last Ogg page is cut short");
    if (!(data[last + 5] & 0x04))
        return refused("its Ogg stream does not end");
    const quint64 granule = littleEndian64(data + last + 6);
    if (rate == 0 || granule >= quint64(1) << 62 || granule < preSkip)
        return {{}, std::nullopt};
    return {{}, ticksToMs(granule - preSkip, rate)};
}

Sound flacSound(const uchar *data, qsizetype size)
{
    // STREAMINFO is the first block: 34 bytes after the marker and the block header.
    if (size < 8 + 34 || (data[4] & 0x7F) != 0)
        return refused("its FLAC stream information is missing");
    const uchar *info = data + 8;
    const quint64 rate = (quint64(info[10]) << 12) | (quint64(info[11]) << 4) | (info[12] >> 4);
    const quint64 samples = (quint64(info[13] & 0x0F) << 32) | bigEndian32(info + 14);
    if (rate == 0 || samples == 0)
        return {{}, std::nullopt}; // a stream that does not say its length
    return {{}, ticksToMs(samples, rate)};
}

struct Box
{
    QByteArrayView type;
    qsizetype body = 0;
    qsizetype end = 0;
};

// The MP4 box at `at` within `[at, end)`, or nothing when it runs past the end.
std::optional<Box> boxAt(const uchar *data, qsizetype end, qsizetype at)
{
    if (end - at < 8)
        return std::nullopt;
    quint64 length = bigEndian32(data + at);
    qsizetype header = 8;
    if (length == 1) {
        if (end - at < 16)
            return std::nullopt;
        length = bigEndian64(data + at + 8);
        header = 16;
    } else if (length == 0) {
        length = quint64(end - at); // to the end of the file
    }
    if (length < quint64(header) || length > quint64(end - at))
        return std::nullopt;
    return Box{QByteArrayView(data + at + 4, 4), at + header, at + qsizetype(length)};
}

// The duration of the movie header inside a "moov" box, when it gives one.
std::optional<qint64> movieLength(const uchar *data, const Box &movie)
{
    for (qsizetype at = movie.body; at < movie.end;) {
        const std::optional<Box> box = boxAt(data, movie.end, at);
        if (!box)
            return std::nullopt;
        if (box->type == QByteArrayView("mvhd")) {
            const qsizetype body = box->body;
            const bool wide = data[body] == 1;
            if (box->end - body < (wide ? 32 : 20))
                return std::nullopt;
            const quint64 timescale = bigEndian32(data + body + (wide ? 20 : 12));
            const quint64 duration = wide ? bigEndian64(data + body + 24) : bigEndian32(data + body + 16);
            const quint64 unknown = wide ? ~quint64(0) : 0xFFFFFFFFu;
            if (timescale == 0 || duration == 0 || duration == unknown)
                return std::nullopt;
            return ticksToMs(duration, timescale);
        }
        at = box->end;
    }
    return std::nullopt;
}

Sound mp4Sound(const uchar *data, qsizetype size)
{
    // A file cut short ends inside one of its top-level boxes.
    std::optional<Box> movie;
    for (qsizetype at = 0; at < size;) {
        const std::optional<Box> box = boxAt(data, size, at);
        if (!box)
            return refused("its MP4 file is cut short");
        if (box->type == QByteArrayView("moov"))
            movie = box;
        at = box->end;
    }
    if (!movie)
        return refused("its MP4 file has no movie header");
    return {{}, movieLength(data, *movie)};
}

Sound soundOf(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    if (size == 0)
        return refused("it is empty");
    if (bytes.startsWith(QByteArrayView("OggS")))
        return oggSound(data, size);
    if (bytes.startsWith(QByteArrayView("fLaC")))
        return flacSound(data, size);
    if (size >= 12 && bytes.startsWith(QByteArrayView("RIFF")) &&
        bytes.sliced(8, 4) == QByteArrayView("WAVE"))
        return waveSound(data, size);
    if (size >= 8 && bytes.sliced(4, 4) == QByteArrayView("ftyp"))
        return mp4Sound(data, size);
    return mpegSound(data, size);
}

// Runs `read` over the file's bytes, mapped rather than read where it can: a long narration need
// not be copied into memory.
template<class Read> auto readFile(const QString &path, Read read) -> decltype(read(QByteArrayView()))
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read(QByteArrayView());
    const qint64 size = file.size();
    if (size <= 0)
        return read(QByteArrayView());
    if (const uchar *mapped = file.map(0, size))
        return read(QByteArrayView(mapped, size));
    const QByteArray whole = file.readAll();
    return read(QByteArrayView(whole));
}

} // namespace

std::optional<qint64> mpegAudioLengthMs(QByteArrayView bytes)
{
    const MpegScan scan = scanMpeg(reinterpret_cast<const uchar *>(bytes.data()), bytes.size());
    if (!scan.stream || scan.frames == 0)
        return std::nullopt;
    return scan.lengthMs();
}

std::optional<qint64> mpegAudioLengthMs(const QString &path)
{
    return readFile(path, [](QByteArrayView bytes) { return mpegAudioLengthMs(bytes); });
}

qint64 soundLengthToleranceMs(qint64 expectedMs)
{
    // Encoders add a frame or two of silence at each end (some 50-100 ms) and lengths are often
    // given to a tenth of a second, hence the floor; a spoken word of a second must not pass at
    // twice its length, hence a share of the length above it; a long narration may be missing
    // no more than its last second, hence the cap.
    constexpr qint64 kFloorMs = 250;
    constexpr qint64 kCapMs = 1000;
    return std::clamp(expectedMs / 20, kFloorMs, kCapMs);
}

std::optional<QString> playableWholeFault(QByteArrayView bytes, qint64 expectedMs)
{
    const Sound sound = soundOf(bytes);
    if (!sound.fault.isEmpty())
        return sound.fault;
    if (expectedMs <= 0 || !sound.lengthMs)
        return std::nullopt;
    if (qAbs(*sound.lengthMs - expectedMs) > soundLengthToleranceMs(expectedMs))
        return QStringLiteral("it plays %1 ms of %2")
            .arg(QString::number(*sound.lengthMs), QString::number(expectedMs));
    return std::nullopt;
}

std::optional<QString> playableWholeFault(const QString &path, qint64 expectedMs)
{
    return readFile(path,
                    [expectedMs](QByteArrayView bytes) { return playableWholeFault(bytes, expectedMs); });
}
