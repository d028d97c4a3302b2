/*
 * Computes the reader screen's texts, track steps, mode glyphs and wave-bar values from plain
 * arguments. Nothing here keeps state, so the functions can be called in any order and as often as
 * a repaint needs them. Missing titles, empty track lists and absent durations get a fallback
 * here, which spares the widgets those checks.
 */
#include "pages/reader/reader_screen_logic.h"

#include "services/format.h"

#include <QJsonValue>
#include <QStringList>

#include <array>
#include <cmath>
#include <numbers>

namespace reader {

namespace {

// The resting heights, one per bar. A larger waveBarCount would leave the added bars at height 0,
// and a smaller one would not compile.
constexpr std::array<int, waveBarCount> kBarHeights{34,  48,  42,  76,  54,  70, 92,  60,  128, 84, 162,
                                                    104, 148, 176, 118, 190, 96, 174, 132, 158, 88, 142,
                                                    116, 76,  126, 64,  108, 48, 82,  58,  36};

// A JSON value as text: strings as they are, numbers and flags written out, anything else empty.
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// An empty string counts as a value: an item whose title is "" shows an empty title and does not
// fall back to the track's.
bool holdsValue(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

} // namespace

QString fmtMs(qint64 ms)
{
    return clockText(ms);
}

QString speedText(double speed)
{
    // Two decimals, then zeros are dropped while more than one digit follows the point: "2.00"
    // becomes "2.0", "1.25" stays.
    QString text = QString::number(speed, 'f', 2);
    while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 2)
        text.chop(1);
    return text;
}

QString speedLabel(int rateIndex)
{
    const int index = std::clamp(rateIndex, 0, int(speeds.size()) - 1);
    return QStringLiteral("切换倍速，当前 %1 倍").arg(speedText(speeds.at(std::size_t(index))));
}

QString playbackModeName(PlaybackMode mode)
{
    switch (mode) {
    case PlaybackMode::ListLoop:
        return QStringLiteral("列表循环");
    case PlaybackMode::TrackLoop:
        return QStringLiteral("单曲循环");
    case PlaybackMode::Shuffle:
        return QStringLiteral("随机播放");
    }
    return QString();
}

QString subtitleLine(const QString &itemTitle, const QString &itemSubtitle, const QString &trackTitle)
{
    const QString title = itemTitle.trimmed();
    QStringList parts;
    // Equal to the title means exactly equal after trimming, case included: title "A", subtitle "
    // A " and track "B" give just "B".
    for (const QString &part : {itemSubtitle.trimmed(), trackTitle.trimmed()})
        if (!part.isEmpty() && part != title)
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

int previousTrackIndex(int index, int count)
{
    // Adding count first keeps the left side of % from going negative: index 0 of 5 gives 4, not
    // -1. With no tracks the answer is 0 and nothing is divided by zero.
    return count > 0 ? (index + count - 1) % count : 0;
}

int nextTrackIndex(int index, int count)
{
    return count > 0 ? (index + 1) % count : 0;
}

double seekFraction(qint64 shownMs, qint64 durationMs)
{
    if (durationMs < 1)
        return 0;
    // A position past the end, such as 5100 of 5000 ms, still gives 1.
    return std::clamp(double(shownMs) / double(durationMs), 0.0, 1.0);
}

QString playlistTrackTitle(const QString &title, int index)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("音频 %1").arg(index + 1) : trimmed;
}

QString playlistSummary(const QString &itemTitle, int trackCount)
{
    return itemTitle + QStringLiteral(" · ") + QString::number(trackCount) + QStringLiteral(" 个音频");
}

QPainterPath playbackModePath(PlaybackMode mode)
{
    QPainterPath path;
    if (mode == PlaybackMode::Shuffle) {
        path.moveTo(4, 9);
        path.lineTo(7, 9);
        path.cubicTo(15, 9, 15, 27, 23, 27);
        path.lineTo(28, 27);
        path.moveTo(4, 27);
        path.lineTo(7, 27);
        path.cubicTo(15, 27, 15, 9, 23, 9);
        path.lineTo(28, 9);
        path.moveTo(24, 5);
        path.lineTo(29, 9);
        path.lineTo(24, 13);
        path.moveTo(24, 23);
        path.lineTo(29, 27);
        path.lineTo(24, 31);
        return path;
    }
    // The loop: from (13, 10) the large arc of radius 11 round the centre (13, 21), turning
    // counter-clockwise on screen, ends at (24, 21).
    path.moveTo(25, 10);
    // This line ends exactly where the arc starts, so arcTo() adds no joining stroke of its own.
    path.lineTo(13, 10);
    path.arcTo(QRectF(2, 10, 22, 22), 90, 270);
    path.moveTo(23, 6);
    path.lineTo(29, 10);
    path.lineTo(23, 14);
    // The figure 1 inside the loop is all that tells the two loop glyphs apart.
    if (mode == PlaybackMode::TrackLoop) {
        path.moveTo(12, 20);
        path.lineTo(15, 18);
        path.lineTo(15, 28);
    }
    return path;
}

QString waveStageTitle(const QJsonObject &item, const QJsonObject &track)
{
    const QJsonValue itemTitle = item.value(QLatin1String("title"));
    if (holdsValue(itemTitle))
        return valueText(itemTitle);
    const QJsonValue trackTitle = track.value(QLatin1String("title"));
    if (holdsValue(trackTitle))
        return valueText(trackTitle);
    return QStringLiteral("音频课程");
}

QString waveStatusText(bool playing)
{
    return (playing ? QStringLiteral("播放中") : QStringLiteral("已暂停")) + QStringLiteral(" · 音频波形");
}

double waveBarHeight(int index, double t)
{
    if (index < 0 || index >= waveBarCount)
        return 0;
    // The swing runs from 0 to 1, so a bar moves between 68% and 100% of its scaled height: bar 8
    // (128) between about 62.7 and 92.2. A full sine turn over t makes t = 1 match t = 0, and the
    // animation repeats without a jump.
    const double swing = 0.5 + 0.5 * std::sin(0.48 * index + 2 * std::numbers::pi * t);
    return kBarHeights.at(std::size_t(index)) * 0.72 * (0.68 + 0.32 * swing);
}

double waveBarOpacity(int index)
{
    // The middle bar, 15, gets 0.92 and the outer bars, 0 and 30, get 0.42. The 15 is half of
    // waveBarCount - 1 and has to change with it.
    return 0.42 + 0.5 * (1.0 - std::abs(15 - index) / 15.0);
}

} // namespace reader
