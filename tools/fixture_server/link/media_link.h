#pragma once

// A slow link for media files, shared by the fixture server and the tests' loopback server: a
// file goes out at a given byte rate, every transfer of the file drawing on the one budget (two
// at once get about half each, as over one slow line), and sending can stop for a while, or for
// good, once a given part of the file has gone out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace medialink {

// How fast a link is: bytes per second, or a multiple of each file's own playing byte rate.
struct Rate
{
    double bytesPerSecond = 0; // 0: as fast as the machine goes
    double multiple = 0;       // above 0: this many times the file's own byte rate instead

    // "12000" (bytes per second) or "1.5x"; nothing for anything else.
    static std::optional<Rate> parse(std::string_view text);
    bool limited() const { return bytesPerSecond > 0 || multiple > 0; }
};

struct Shape
{
    Rate rate;
    // Once this fraction of the file has gone out (over all its transfers), sending stops for
    // stallMs; below 0, it never stops. stallMs below 0 stops it for good.
    double stallAt = -1;
    std::chrono::milliseconds stallMs{0};

    bool shaped() const { return rate.limited() || stallAt >= 0; }
};

// The byte rate of an MP3 as it plays (its size over its playing length, the frames walked from
// the first to the last); 0 when it holds no MPEG audio frames.
double mp3BytesPerSecond(std::string_view file);

// The link one file travels over. Thread-safe: each transfer sends from its own thread.
class MediaLink
{
public:
    // `ownBytesPerSecond` gives a multiple of the file's rate its meaning; a multiple on a file
    // without one (a picture) leaves that file unpaced.
    MediaLink(const Shape &shape, size_t fileSize, double ownBytesPerSecond = 0);

    using Write = std::function<bool(const char *data, size_t length)>;
    using Alive = std::function<bool()>;

    // Writes `length` bytes from `data` through `write` at the link's pace, in small pieces.
    // False when a write fails or `alive` says to give up (it is asked while waiting, so a
    // server can stop while a transfer is held for good).
    bool send(const char *data, size_t length, const Write &write, const Alive &alive);

    double bytesPerSecond() const { return m_bytesPerSecond; }
    size_t fileSize() const { return m_fileSize; }
    // The bytes written so far, over every transfer.
    size_t bytesSent() const;
    // Transfers begun, and those still sending.
    int transfers() const;
    int openTransfers() const;

private:
    using Clock = std::chrono::steady_clock;
    // Takes the next piece of at most `want` bytes: waits out a stall, then books the piece's
    // time on the link. Returns its size and when it is due, or 0 when `alive` gave up.
    size_t book(size_t want, Clock::time_point &due, const Alive &alive);
    // A piece booked but never written: a transfer that ended early does not bring the stall on.
    void giveBack(size_t length);

    double m_bytesPerSecond = 0;
    size_t m_fileSize = 0;
    size_t m_stallBytes = 0;
    bool m_stalls = false;
    std::chrono::milliseconds m_stallMs{0};
    size_t m_piece = 0;

    mutable std::mutex m_mutex;
    Clock::time_point m_freeAt{}; // when the link has sent everything booked so far
    size_t m_booked = 0;          // bytes booked, sent or about to be
    size_t m_sent = 0;
    bool m_stallBegun = false;
    bool m_stallForGood = false;
    Clock::time_point m_stallEnds{};
    int m_transfers = 0;
    int m_open = 0;
};

} // namespace medialink
