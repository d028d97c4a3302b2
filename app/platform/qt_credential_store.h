#pragma once

#include "platform/credential_store.h"

// The secret service through QtKeychain, under one service name. The insecure fallback stays
// off: without a secret service nothing is stored at all.
class QtCredentialStore : public CredentialStore
{
public:
    explicit QtCredentialStore(const QString &service = QStringLiteral("qingchuan"));

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const QString &secret) override;
    QCoro::Task<bool> remove(const QString &key) override;

private:
    // By value: a caller may pass temporaries and not wait.
    QCoro::Task<std::optional<QString>> readItem(QString key);
    QCoro::Task<bool> writeItem(QString key, QString secret);
    QCoro::Task<bool> removeItem(QString key);

    QString m_service;
};
