#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

#include <optional>

// The latest playback position in a picture book, one record per account, kept in memory and
// in the preferences so that the home page can offer "continue listening" before the server
// knows of it and after a restart.
class PlaybackHistory : public QObject
{
    Q_OBJECT
public:
    explicit PlaybackHistory(QObject *parent = nullptr);

    // The account a record belongs to: the text form of the user record's `id`, empty when
    // nobody is signed in.
    static QString accountIdOf(const std::optional<QJsonObject> &user);
    static QString preferenceKey(const QString &accountId);

    // Replaces the account's record, notifies at once and queues the write to the store.
    void record(const QString &accountId, const QJsonObject &record);
    std::optional<QJsonObject> latest(const QString &accountId) const;
    // The record in memory unless the other one (from the server) was made strictly later.
    std::optional<QJsonObject> newest(const QString &accountId,
                                      const std::optional<QJsonObject> &other) const;
    // Loads the account's stored record unless one is already in memory. The id is taken by value:
    // it must outlive the caller's temporaries while the read is under way.
    QCoro::Task<> restore(QString accountId);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> writeQueued();

    QHash<QString, QJsonObject> m_records;
    // Writes reach the store one after the other, in the order the records were made, so a
    // slow earlier write never overwrites a later record.
    QQueue<QPair<QString, QString>> m_pendingWrites;
    bool m_writing = false;
};

PlaybackHistory &playbackHistory();
