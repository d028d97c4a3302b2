/*
 * Holds one playback record per account in memory and mirrors it to the preferences. record()
 * updates memory and emits changed() first, then queues the text for writeQueued(), a coroutine
 * that empties the queue one write at a time. restore() goes the other way and fills an account
 * that has no record in memory yet. Both coroutines may still be waiting when the object is
 * destroyed, so they check a QPointer before touching members again.
 */
#include "services/playback_history.h"

#include "platform/platform.h"
#include "services/async.h"
#include "services/json.h"
#include "services/service_registry.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {

// Records carry ISO-8601 times from us and from the server; the server may separate date and
// time by a space.
QDateTime parseIsoTime(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    QString text = value.toString().trimmed();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Index 10 is the character right after yyyy-MM-dd; the size test keeps at(10) in range.
    if (!time.isValid() && text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    return time;
}

} // namespace

PlaybackHistory::PlaybackHistory(QObject *parent) : QObject(parent)
{}

QString PlaybackHistory::accountIdOf(const std::optional<QJsonObject> &user)
{
    if (!user)
        return {};
    const QJsonValue id = user->value(QLatin1String("id"));
    // A numeric 42 and the text "42" give the same account id, so both forms find the same record.
    if (id.isDouble())
        return QString::number(json::integer(id));
    if (id.isString())
        return id.toString();
    return {};
}

QString PlaybackHistory::preferenceKey(const QString &accountId)
{
    return QStringLiteral("velmora_recent_playback_") + accountId;
}

void PlaybackHistory::record(const QString &accountId, const QJsonObject &record)
{
    m_records.insert(accountId, record);
    Q_EMIT changed();
    const QString key = preferenceKey(accountId);
    const QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    // A record still waiting for its write is replaced by the newer one, not written as well.
    const auto waiting = std::find_if(m_pendingWrites.begin(), m_pendingWrites.end(),
                                      [&key](const auto &write) { return write.first == key; });
    if (waiting != m_pendingWrites.end())
        waiting->second = text;
    else
        m_pendingWrites.enqueue({key, text});
    // A writeQueued() already running finds the new entry in its loop; starting a second one would
    // let two writes overlap.
    if (!m_writing)
        runDetached(writeQueued(), "playback history write");
}

QCoro::Task<> PlaybackHistory::writeQueued()
{
    QPointer self(this);
    m_writing = true;
    while (!m_pendingWrites.isEmpty()) {
        // Taken out before the wait, so a record made during the write is queued as a new entry
        // instead of being merged into one already on its way.
        const auto [key, text] = m_pendingWrites.dequeue();
        try {
            co_await platform().preferences().setValue(key, text);
        } catch (const std::exception &error) {
            // The record in memory stays; the next record writes again.
            logFailure("storing the playback history", error);
        }
        // Reached after a failed write as well; the loop condition reads a member, so the object
        // must still exist.
        if (!self)
            co_return;
    }
    m_writing = false;
}

std::optional<QJsonObject> PlaybackHistory::latest(const QString &accountId) const
{
    const auto it = m_records.constFind(accountId);
    if (it == m_records.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QJsonObject> PlaybackHistory::newest(const QString &accountId,
                                                   const std::optional<QJsonObject> &other) const
{
    const std::optional<QJsonObject> mine = latest(accountId);
    if (!mine)
        return other;
    if (!other)
        return mine;
    const QDateTime mineTime = parseIsoTime(mine->value(QLatin1String("updated_at")));
    const QDateTime otherTime = parseIsoTime(other->value(QLatin1String("updated_at")));
    // Equal times, or a time that cannot be read on either side, keep the record in memory.
    if (mineTime.isValid() && otherTime.isValid() && otherTime > mineTime)
        return other;
    return mine;
}

QCoro::Task<> PlaybackHistory::restore(QString accountId)
{
    if (m_records.contains(accountId))
        co_return;
    QPointer self(this);
    QVariant stored;
    try {
        stored = co_await platform().preferences().value(preferenceKey(accountId));
    } catch (const std::exception &error) {
        logFailure("reading the playback history", error);
        co_return;
    }
    // A record made while the store was being read is newer than anything stored.
    if (!self || m_records.contains(accountId) || stored.typeId() != QMetaType::QString)
        co_return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    // Text that is not a JSON object is ignored: the account stays without a record and no signal
    // is sent.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return;
    m_records.insert(accountId, document.object());
    Q_EMIT changed();
}

PlaybackHistory &playbackHistory()
{
    return service<PlaybackHistory>();
}
