#include "services/network_logger.h"

#include "platform/platform.h"
#include "base/errors.h"
#include "services/service_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kMask = QStringLiteral("***");

bool isSecretMember(const QString &name)
{
    return name == QLatin1String("password") || name == QLatin1String("access_token") ||
           name == QLatin1String("refresh_token");
}

// Replaces every secret member at any depth; true when something was replaced.
bool maskValue(QJsonValue &value);

bool maskObject(QJsonObject &object)
{
    bool masked = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretMember(it.key())) {
            it.value() = kMask;
            masked = true;
            continue;
        }
        QJsonValue child = it.value();
        if (maskValue(child)) {
            it.value() = child;
            masked = true;
        }
    }
    return masked;
}

bool maskArray(QJsonArray &array)
{
    bool masked = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonValue child = array.at(i);
        if (maskValue(child)) {
            array.replace(i, child);
            masked = true;
        }
    }
    return masked;
}

bool maskValue(QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        if (!maskObject(object))
            return false;
        value = object;
        return true;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        if (!maskArray(array))
            return false;
        value = array;
        return true;
    }
    return false;
}

} // namespace

NetworkLogger &NetworkLogger::instance()
{
    return service<NetworkLogger>();
}

NetworkHeaders NetworkLogger::maskHeaders(const NetworkHeaders &headers)
{
    NetworkHeaders out;
    out.reserve(headers.size());
    for (const auto &[name, value] : headers) {
        if (name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) != 0) {
            out.append({name, value});
            continue;
        }
        // Keep the scheme so the panel still tells a bearer token from none.
        const qsizetype space = value.indexOf(QLatin1Char(' '));
        out.append({name, space < 0 ? kMask : value.left(space + 1) + kMask});
    }
    return out;
}

QString NetworkLogger::maskBody(const QString &body)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return body;
    if (document.isObject()) {
        QJsonObject object = document.object();
        if (!maskObject(object))
            return body;
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    QJsonArray array = document.array();
    if (!maskArray(array))
        return body;
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

NetworkRecordPtr NetworkLogger::start(const QString &method, const QString &path,
                                      const std::optional<QString> &body, const NetworkHeaders &headers)
{
    auto record = std::make_shared<NetworkRecord>();
    record->m_method = method;
    record->m_path = path;
    record->m_requestHeaders = maskHeaders(headers);
    if (body)
        record->m_requestBody = maskBody(*body);
    record->m_startedAt = platform().clock().now();
    m_queue.push_back(record);
    while (m_queue.size() > std::size_t(maxRecords))
        m_queue.pop_front();
    Q_EMIT changed();
    return record;
}

void NetworkLogger::complete(const NetworkRecordPtr &record, const QString &body, int statusCode)
{
    // A record that already left the queue is still written: its holder may be showing it.
    record->m_statusCode = statusCode;
    record->m_responseBody = maskBody(body);
    record->m_duration = elapsedSince(record->m_startedAt);
    Q_EMIT changed();
}

void NetworkLogger::fail(const NetworkRecordPtr &record, const QString &error)
{
    record->m_error = error;
    record->m_duration = elapsedSince(record->m_startedAt);
    Q_EMIT changed();
}

void NetworkLogger::fail(const NetworkRecordPtr &record, const AppError &error)
{
    fail(record, error.text());
}

void NetworkLogger::clear()
{
    m_queue.clear();
    Q_EMIT changed();
}

QList<NetworkRecordPtr> NetworkLogger::records() const
{
    return QList<NetworkRecordPtr>(m_queue.rbegin(), m_queue.rend());
}

std::chrono::milliseconds NetworkLogger::elapsedSince(const QDateTime &startedAt) const
{
    return std::chrono::milliseconds(std::max<qint64>(0, startedAt.msecsTo(platform().clock().now())));
}
