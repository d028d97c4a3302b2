#pragma once

#include "platform/preferences.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>

// Preferences kept as one JSON object in preferences.json in the per-user config folder.
// Numbers are written tagged ({"int": 3} or {"double": 3.0}) because a JSON number alone
// cannot tell 3 from 3.0; strings and booleans are written as they are. A change writes the
// whole file through QSaveFile (a temporary file renamed over the old one), on one worker
// thread; a crash mid-write leaves the previous file whole. Writes coalesce: while one is on
// its way, every change asked for meanwhile joins one next write, which takes the values as
// they are when it starts (a reader recording its position every second writes the file at
// most once per write, never a queue of them).
class QtPreferencesStore : public PreferencesStore
{
public:
    explicit QtPreferencesStore(const QString &filePath = defaultFilePath());
    // Waits for the writes still queued, so nothing asked for is lost at quit.
    ~QtPreferencesStore() override;

    // $XDG_CONFIG_HOME/qingchuan/preferences.json
    static QString defaultFilePath();

    QCoro::Task<QVariant> value(const QString &key) override;
    QCoro::Task<> setValue(const QString &key, const QVariant &value) override;
    QCoro::Task<> remove(const QString &key) override;
    QCoro::Task<QStringList> keys() override;

    // How many times the file has been written since the store was made.
    int fileWrites() const { return m_fileWrites; }

    // The file format, for the store and its tests.
    static QByteArray encode(const QMap<QString, QVariant> &values);
    static QMap<QString, QVariant> decode(const QByteArray &json);
    // The value in one of the four stored types, or an invalid QVariant for any other type.
    static QVariant normalized(const QVariant &value);

private:
    // The coroutines take their arguments by value: a caller may pass temporaries and not wait.
    QCoro::Task<QVariant> valueOf(QString key);
    QCoro::Task<> store(QString key, QVariant value);
    QCoro::Task<> erase(QString key);
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> writeOut();
    // Hands the pending write to the worker.
    void startPendingWrite();

    QString m_filePath;
    QThreadPool m_worker;
    QFuture<QMap<QString, QVariant>> m_loading;
    bool m_loaded = false;
    QMap<QString, QVariant> m_values;
    // Changes asked for before the file was read, in order (an invalid value removes the key).
    QList<std::pair<QString, QVariant>> m_early;
    // The write on the worker now, and the one every change asked for meanwhile waits for.
    std::shared_ptr<QPromise<bool>> m_running;
    QFuture<bool> m_runningFuture;
    std::shared_ptr<QPromise<bool>> m_pending;
    int m_fileWrites = 0;
    // Continuations of the writes run only while the store lives.
    QObject m_context;
};
