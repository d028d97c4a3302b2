#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

// The key-value preferences store. Values are QString, qint64, double or bool and come back
// with the type they were stored with. Changes are visible to reads at once; the writes to
// disk happen in the order they were asked for, and each task completes when its write is
// on disk.
// Callers may pass temporaries and start a call without waiting for it: implementations copy
// their arguments before they first suspend.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    // An invalid QVariant when the key is absent.
    virtual QCoro::Task<QVariant> value(const QString &key) = 0;
    virtual QCoro::Task<> setValue(const QString &key, const QVariant &value) = 0;
    virtual QCoro::Task<> remove(const QString &key) = 0;
    virtual QCoro::Task<QStringList> keys() = 0;
};
