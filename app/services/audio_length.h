#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The playable length of an MPEG audio file (mp3, and layers I and II), counted frame by frame:
// a file cut short has fewer frames and reads shorter, where the Xing or VBRI header of its first
// frame would still give the length of the whole. Tags before and after the frames (ID3v2, ID3v1,
// APE) are passed over, and so is stray data between frames. Nothing when no run of frames is
// found. It reads the whole file: call it off the UI thread.
std::optional<qint64> mpegAudioLengthMs(QByteArrayView bytes);
std::optional<qint64> mpegAudioLengthMs(const QString &path);

// How far a sound file's length may be from the length its item gives.
qint64 soundLengthToleranceMs(qint64 expectedMs);

// Why a downloaded body may not be kept as a recording or a narration; nothing when it may. It
// may when it is a whole sound file: MPEG audio whose frames, counted from its start (after an
// ID3v2 tag), make up the body and do not end inside a frame, or an Ogg, FLAC, WAVE or MP4 file
// that is not visibly cut. Where `expectedMs` is above 0 (the item gives its length) the file
// must play that long, within soundLengthToleranceMs(); a FLAC file without its sample count and
// an Ogg stream in a codec other than Vorbis or Opus have no length read here and are taken as
// whole. A web page, a JSON error or an empty body is never a sound file. It reads the whole
// file: call it off the UI thread.
std::optional<QString> playableWholeFault(QByteArrayView bytes, qint64 expectedMs);
std::optional<QString> playableWholeFault(const QString &path, qint64 expectedMs);
