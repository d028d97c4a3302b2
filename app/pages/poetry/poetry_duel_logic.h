#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The verse duel ("单字飞花令") without widgets: the texts of a game record and the turn's
// countdown.
namespace poetry_duel {

inline const QString startHint = QStringLiteral("仅限唐诗、宋词 · 请在 15 秒内应令");
inline const QString timeoutHint = QStringLiteral("本回合已超时");
inline constexpr int turnSeconds = 15;
inline constexpr int tickMs = 500;
// At this many seconds or fewer the countdown turns red.
inline constexpr int urgentSeconds = 5;

bool isPlaying(const QJsonObject &game);
// A game record is held and it is not running any more.
bool isOver(const std::optional<QJsonObject> &game);
bool isWon(const QJsonObject &game);

// "第 3 回合"
QString roundText(const QJsonObject &game);
// "系统先手 · 已用 5 联"
QString usedText(const QJsonObject &game);
// "共 3 回合 · 得 20 分"
QString resultDetail(const QJsonObject &game);
QString resultTitle(const QJsonObject &game);

bool isUserMove(const QJsonObject &move);
// The author and the title in 《》, those not empty, joined by a space.
QString sourceLine(const QJsonObject &move);

// Two digits: "15", "09", "00".
QString countdownText(int seconds);

// The turn's countdown. Each sync anchors the time left, as the server sees it, to the steady
// clock; from then on it runs on that clock alone, so setting the computer's clock does not
// move it. The server's clock offset comes from the record's `server_now`.
class DuelCountdown
{
public:
    enum class Sync {
        Running, // a deadline to count down to
        Stopped, // no running game or no deadline: the countdown stands at 0
    };

    // Throws FormatError when the record's `deadline_at` is there but does not parse; the
    // countdown is then stopped.
    Sync sync(const QJsonObject &game, const QDateTime &wallNow, qint64 monotonicMs);
    void stop() { m_anchor.reset(); }
    bool isAnchored() const { return m_anchor.has_value(); }

    // Milliseconds left of the turn at `monotonicMs`; nothing while stopped.
    std::optional<qint64> leftMs(qint64 monotonicMs) const;
    // The seconds still open, counted up to the next whole second (may be 0 or negative).
    static int secondsFor(qint64 leftMs);

private:
    struct Anchor
    {
        qint64 leftMs;
        qint64 monotonicMs;
    };
    std::optional<Anchor> m_anchor;
};

} // namespace poetry_duel
