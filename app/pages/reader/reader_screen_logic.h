#pragma once

#include "pages/reader/reader_content_model.h"

#include <QJsonObject>
#include <QPainterPath>
#include <QString>

// The reader screen's rules that need no widget: its texts, the subtitle line, the track steps
// and the glyph paths of the playback modes.
namespace reader {

// "m:ss" of a time in milliseconds: minutes neither padded nor capped ("62:03").
QString fmtMs(qint64 ms);

// The shortest decimal form that keeps one digit after the point: "2.0", "1.25", "0.5".
QString speedText(double speed);
// The speed control's label: "切换倍速，当前 1.0 倍".
QString speedLabel(int rateIndex);
QString playbackModeName(PlaybackMode mode);

// The header's second line: the item's subtitle and the track's title, trimmed, without empty
// parts and without a part equal to the item's title, joined by " · ".
QString subtitleLine(const QString &itemTitle, const QString &itemSubtitle, const QString &trackTitle);

// The neighbouring tracks, wrapping round.
int previousTrackIndex(int index, int count);
int nextTrackIndex(int index, int count);

// The seek bar's value: the shown position over the duration, 0..1; 0 without a duration.
double seekFraction(qint64 shownMs, qint64 durationMs);

// A playlist row's title: the track's title trimmed, else "音频 " and its 1-based position.
QString playlistTrackTitle(const QString &title, int index);
// The playlist header's second line: "<item title> · <n> 个音频".
QString playlistSummary(const QString &itemTitle, int trackCount);

// The mode glyph as one stroked path on a 36 by 36 grid.
QPainterPath playbackModePath(PlaybackMode mode);

// The audio-wave stage.
inline constexpr int waveBarCount = 31;
// The title: the item's `title` when it holds a value, else the track's, else "音频课程".
QString waveStageTitle(const QJsonObject &item, const QJsonObject &track);
// The status line below it when the audio is not loading.
QString waveStatusText(bool playing);
// Bar i at the animation value t (0..1).
double waveBarHeight(int index, double t);
double waveBarOpacity(int index);

} // namespace reader
