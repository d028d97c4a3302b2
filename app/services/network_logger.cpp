#include "services/network_logger.h"

#include "platform/platform.h"
#include "base/errors.h"
#include "services/json_body.h"
#include "services/service_registry.h"

namespace {

const QString kMask = QStringLiteral("***");

bool isSecretMember(QStringView name)
{
    return name == QLatin1String("password") || name == QLatin1String("access_token") ||
           name == QLatin1String("refresh_token");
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
    // Rewritten in its own member order, so the panel and its copies show the body as sent.
    bool masked = false;
    const std::optional<QString> rewritten = rewriteJson(body, isSecretMember, kMask, &masked);
    return masked ? *rewritten : body;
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
    completeMasked(record, maskBody(body), statusCode);
}

void NetworkLogger::completeMasked(const NetworkRecordPtr &record, const QString &maskedBody, int statusCode)
{
    // A record that already left the queue is still written: its holder may be showing it.
    record->m_statusCode = statusCode;
    record->m_responseBody = maskedBody;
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
