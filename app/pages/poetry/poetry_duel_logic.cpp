/*
 * Turns a duel's game record into display texts and runs the countdown of a turn. The text
 * functions keep no state. DuelCountdown holds a single anchor: sync sets it from a record, leftMs
 * subtracts the steady time passed since, and secondsFor rounds the rest for display.
 */
#include "pages/poetry/poetry_duel_logic.h"

#include "base/errors.h"
#include "pages/poetry/poetry_text_logic.h"
#include "services/format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace poetry_duel {

namespace {

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object.value(QLatin1String(key)));
}

} // namespace

bool isPlaying(const QJsonObject &game)
{
    return textOf(game, "state") == QLatin1String("playing");
}

bool isOver(const std::optional<QJsonObject> &game)
{
    // Any state other than playing counts as over; no record at all does not.
    return game && !isPlaying(*game);
}

bool isWon(const QJsonObject &game)
{
    return textOf(game, "state") == QLatin1String("won");
}

QString roundText(const QJsonObject &game)
{
    return QStringLiteral("第 ") + textOf(game, "round") + QStringLiteral(" 回合");
}

QString usedText(const QJsonObject &game)
{
    return QStringLiteral("系统先手 · 已用 ") + textOf(game, "used_count") + QStringLiteral(" 联");
}

QString resultDetail(const QJsonObject &game)
{
    return QStringLiteral("共 ") + textOf(game, "round") + QStringLiteral(" 回合 · 得 ") +
           textOf(game, "score") + QStringLiteral(" 分");
}

QString resultTitle(const QJsonObject &game)
{
    // Everything but a win reads as lost, even a running game, so isOver should hold first.
    return isWon(game) ? QStringLiteral("这局你赢了") : QStringLiteral("这局告负");
}

bool isUserMove(const QJsonObject &move)
{
    return textOf(move, "side") == QLatin1String("user");
}

QString sourceLine(const QJsonObject &move)
{
    QStringList parts;
    const QString author = textOf(move, "source_author");
    const QString title = textOf(move, "source_title");
    if (!author.isEmpty())
        parts << author;
    if (!title.isEmpty())
        parts << QStringLiteral("《") + title + QStringLiteral("》");
    return parts.join(QLatin1Char(' '));
}

QString countdownText(int seconds)
{
    // Negative seconds show as 00, and values above 99 simply take more digits.
    return QStringLiteral("%1").arg(std::max(seconds, 0), 2, 10, QLatin1Char('0'));
}

DuelCountdown::Sync DuelCountdown::sync(const QJsonObject &game, const QDateTime &wallNow, qint64 monotonicMs)
{
    // Cleared first, so neither the early return nor the throw leaves an old countdown running.
    m_anchor.reset();
    const QJsonValue deadlineValue = game.value(QLatin1String("deadline_at"));
    if (!isPlaying(game) || deadlineValue.isNull() || deadlineValue.isUndefined())
        return Sync::Stopped;
    const std::optional<QDateTime> deadline = parseIsoDateTime(poetry_text::of(deadlineValue));
    if (!deadline)
        throw FormatError(QStringLiteral("对局时间格式不正确"));
    // The server's time now, as well as we can tell: its clock when it made the record, or our
    // own clock when it did not say.
    const std::optional<QDateTime> serverNow = parseIsoDateTime(textOf(game, "server_now"));
    const QDateTime estimatedServerNow = serverNow ? *serverNow : wallNow;
    // With server_now at 10:00:00 and the deadline at 10:00:12, the anchor holds 12000 ms whatever
    // the computer's clock says.
    m_anchor = Anchor{estimatedServerNow.msecsTo(*deadline), monotonicMs};
    return Sync::Running;
}

std::optional<qint64> DuelCountdown::leftMs(qint64 monotonicMs) const
{
    if (!m_anchor)
        return std::nullopt;
    // With 12000 ms left at steady time 5000, a call at 9500 gives 7500. Past the deadline the
    // result is negative.
    return m_anchor->leftMs - (monotonicMs - m_anchor->monotonicMs);
}

// Rounding up keeps a second on show until it has fully passed: 7500 gives 8, 1 gives 1 and 0
// gives 0.
int DuelCountdown::secondsFor(qint64 leftMs)
{
    // A deadline from the server may lie thousands of years on: more seconds than an int holds.
    const double seconds = std::ceil(double(leftMs) / 1000.0);
    // The clamp comes before the cast, because converting a double outside the range of int is
    // undefined.
    return int(std::clamp(seconds, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

} // namespace poetry_duel
