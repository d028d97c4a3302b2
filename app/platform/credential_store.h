#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The platform's credential store for the session tokens. When no secret service answers the
// store is unavailable: reads find nothing and writes report false. Nothing is ever kept in
// the clear instead.
// Callers may pass temporaries and start a call without waiting for it: implementations copy
// their arguments before they first suspend.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // False when the secret could not be stored.
    virtual QCoro::Task<bool> write(const QString &key, const QString &secret) = 0;
    // False when the store could not be reached; deleting a missing item succeeds.
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
};
