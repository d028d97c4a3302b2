#include "media_link.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

namespace medialink {

namespace {

using Clock = std::chrono::steady_clock;

// A paced piece is about 20 ms of the link, within 1-4 KB: small enough that a slow link
// trickles rather than bursts, large enough that a fast one is not all system calls.
constexpr double kPieceSeconds = 0.02;
constexpr size_t kSmallestPiece = 1024;
constexpr size_t kLargestPiece = 4096;
constexpr size_t kUnpacedPiece = 64 * 1024;
// A wait is cut into slices this long so that a transfer held for good still notices its
// server stopping.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

bool waitUntil(Clock::time_point due, const MediaLink::Alive &alive)
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= due)
            return true;
        if (alive && !alive())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kWaitSlice));
    }
}

// One MPEG audio frame's header: its length in bytes and the samples it plays.
struct Frame
{
    size_t bytes = 0;
    int samples = 0;
    int sampleRate = 0;
};

std::optional<Frame> readFrame(const unsigned char *h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (h[1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const int layer = (h[1] >> 1) & 3;   // 3: layer I, 2: layer II, 1: layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr int kBitrates[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1, layer I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1, layer II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1, layer III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 and 2.5, layer I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}, // MPEG 2 and 2.5, layers II and III
    };
    static constexpr int kSampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool mpeg1 = version == 3;
    const int row = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const long bitrate = kBitrates[row][bitrateIndex - 1] * 1000L;
    Frame frame;
    frame.sampleRate = kSampleRates[version][rateIndex];
    if (layer == 3) {
        frame.samples = 384;
        frame.bytes = size_t((12 * bitrate / frame.sampleRate + padding) * 4);
    } else {
        frame.samples = layer == 1 && !mpeg1 ? 576 : 1152;
        frame.bytes = size_t(frame.samples / 8 * bitrate / frame.sampleRate + padding);
    }
    return frame;
}

} // namespace

std::optional<Rate> Rate::parse(std::string_view text)
{
    Rate rate;
    const bool multiple = !text.empty() && (text.back() == 'x' || text.back() == 'X');
    if (multiple)
        text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value <= 0)
        return std::nullopt;
    (multiple ? rate.multiple : rate.bytesPerSecond) = value;
    return rate;
}

double mp3BytesPerSecond(std::string_view file)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
    size_t at = 0;
    // An ID3v2 tag first: "ID3", version, flags, then its size in 7-bit bytes.
    if (file.size() >= 10 && file.substr(0, 3) == "ID3") {
        at = 10 + ((size_t(bytes[6] & 0x7F) << 21) | (size_t(bytes[7] & 0x7F) << 14) |
                   (size_t(bytes[8] & 0x7F) << 7) | size_t(bytes[9] & 0x7F));
        if (bytes[5] & 0x10)
            at += 10; // a footer
    }
    double seconds = 0;
    while (at + 4 <= file.size()) {
        const std::optional<Frame> frame = readFrame(bytes + at);
        if (!frame || frame->bytes < 4)
            break; // a trailing tag, or no audio at all
        seconds += double(frame->samples) / frame->sampleRate;
        at += frame->bytes;
    }
    return seconds > 0 ? double(file.size()) / seconds : 0;
}

MediaLink::MediaLink(const Shape &shape, size_t fileSize, double ownBytesPerSecond) : m_fileSize(fileSize)
{
    m_bytesPerSecond = shape.rate.multiple > 0 ? shape.rate.multiple * std::max(0.0, ownBytesPerSecond)
                                               : shape.rate.bytesPerSecond;
    m_piece = m_bytesPerSecond > 0
                  ? std::clamp(size_t(m_bytesPerSecond * kPieceSeconds), kSmallestPiece, kLargestPiece)
                  : kUnpacedPiece;
    m_stalls = shape.stallAt >= 0;
    m_stallBytes = size_t(std::clamp(shape.stallAt, 0.0, 1.0) * double(fileSize));
    m_stallMs = shape.stallMs;
}

size_t MediaLink::bytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

int MediaLink::transfers() const
{
    std::lock_guard lock(m_mutex);
    return m_transfers;
}

int MediaLink::openTransfers() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

size_t MediaLink::book(size_t want, Clock::time_point &due, const Alive &alive)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stalls && !m_stallBegun && m_booked >= m_stallBytes) {
            // The stall begins once the last piece before it has gone out, not when it was booked.
            m_stallBegun = true;
            m_stallForGood = m_stallMs.count() < 0;
            m_stallEnds =
                std::max(Clock::now(), m_freeAt) + std::max(m_stallMs, std::chrono::milliseconds(0));
        }
        const auto now = Clock::now();
        if (!m_stallBegun || (!m_stallForGood && now >= m_stallEnds))
            break;
        lock.unlock();
        if (alive && !alive())
            return 0;
        std::this_thread::sleep_for(m_stallForGood
                                        ? Clock::duration(kWaitSlice)
                                        : std::min<Clock::duration>(m_stallEnds - now, kWaitSlice));
        lock.lock();
    }
    size_t piece = std::min(want, m_piece);
    if (m_stalls && !m_stallBegun)
        piece = std::min(piece, m_stallBytes - m_booked);
    const auto now = Clock::now();
    if (m_bytesPerSecond > 0) {
        const auto start = std::max(now, m_freeAt);
        m_freeAt = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(double(piece) / m_bytesPerSecond));
        due = m_freeAt;
    } else {
        due = now;
    }
    m_booked += piece;
    return piece;
}

void MediaLink::giveBack(size_t length)
{
    std::lock_guard lock(m_mutex);
    if (!m_stallBegun)
        m_booked -= length;
}

bool MediaLink::send(const char *data, size_t length, const Write &write, const Alive &alive)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_transfers;
        ++m_open;
    }
    bool ok = true;
    for (size_t at = 0; ok && at < length;) {
        Clock::time_point due;
        const size_t piece = book(length - at, due, alive);
        if (piece == 0) {
            ok = false;
            break;
        }
        ok = waitUntil(due, alive) && write(data + at, piece);
        if (!ok) {
            giveBack(piece);
            break;
        }
        std::lock_guard lock(m_mutex);
        m_sent += piece;
        at += piece;
    }
    std::lock_guard lock(m_mutex);
    --m_open;
    return ok;
}

} // namespace medialink
