#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Account calls that leave the session as it is: e-mail codes, password reset, bindings and the release
// check. Every call goes through the one authenticated request of the API client.
namespace AccountApi {

QCoro::Task<QJsonObject> accountBindings();
QCoro::Task<QJsonValue> sendEmailCode(const QString &email, const QString &purpose);
QCoro::Task<QJsonValue> sendRegisterCode(const QString &email);
QCoro::Task<QJsonValue> sendResetCode(const QString &email);
QCoro::Task<QJsonValue> resetPassword(const QString &email, const QString &password, const QString &code);
QCoro::Task<QJsonObject> sendBindEmailCode(const QString &email);
QCoro::Task<QJsonObject> checkUpdate(const QString &platform, const QString &version);

} // namespace AccountApi
