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
