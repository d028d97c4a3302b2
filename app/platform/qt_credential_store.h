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
    QString m_service;
};
