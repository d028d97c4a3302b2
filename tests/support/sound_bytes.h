#pragma once

#include <QByteArray>

// Sound files made byte by byte, for tests that need a body the caches take for sound without
// an encoder at hand.
namespace soundbytes {

// Each MPEG frame made here is MPEG-1 layer III, 48 kHz mono at 32 kb/s: 96 bytes, 24 ms of sound.
constexpr int kFrameBytes = 96;
constexpr int kFrameMs = 24;

// `frames` silent frames, after an Info frame giving their count when `infoHeader` is set.
QByteArray silentMp3(int frames, bool infoHeader = false);

} // namespace soundbytes
