/*
 * Keeps the latest exchanges in a queue and limits both their number and the body bytes they hold.
 * start() queues a record at once, and complete() or fail() later writes the outcome into the same
 * shared object; changed() is emitted once the fields are set. Bodies and the Authorization header
 * are masked before they are stored, except in completeMasked(), whose caller must have masked the
 * body already. m_heldBytes equals the kept body bytes of the records marked m_inLog, so bodies
 * have to be set through hold() and records have to leave through drop().
 */
#include "services/network_logger.h"

#include "platform/platform.h"
#include "base/errors.h"
#include "services/service_registry.h"

#include <QLocale>

namespace {

const QString kMask = QStringLiteral("***");

// A name added here must be added to mayHoldSecret() too; otherwise a body holding just that name
// is returned before it is parsed.
bool isSecretMember(QStringView name)
{
    return name == QLatin1String("password") || name == QLatin1String("access_token") ||
           name == QLatin1String("refresh_token");
}

// Only a body that names one of the members, or spells a name with escapes, can hold one.
bool mayHoldSecret(const QByteArray &body)
{
    return body.contains("password") || body.contains("access_token") || body.contains("refresh_token") ||
           body.contains("\\u");
}

// The first `size` bytes or fewer, not ending inside a character.
QByteArray beginning(const QByteArray &body, qsizetype size)
{
    if (size >= body.size())
        return body;
    // The byte at `size` is the first one left out; if it is a continuation byte, the cut would
    // split a character. With three ASCII letters before a three-byte character, a size of 4 goes
    // back to 3.
    while (size > 0 && (uchar(body.at(size)) & 0xC0) == 0x80)
        --size;
    return body.left(size);
}

} // namespace

QString LoggedBody::text() const
{
    QString shown = QString::fromUtf8(kept);
    if (isCut())
        shown += QStringLiteral("…（共 %1）")
                     .arg(QLocale::c().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat));
    return shown;
}

std::optional<QString> NetworkRecord::textOf(const std::optional<LoggedBody> &body)
{
    return body ? std::optional(body->text()) : std::nullopt;
}

qint64 NetworkRecord::heldBytes() const
{
    return (m_requestBody ? m_requestBody->kept.size() : 0) +
           (m_responseBody ? m_responseBody->kept.size() : 0);
}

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
        // For "Bearer abc" the space is at 6, so seven characters stay and the result is "Bearer
        // ***"; a value without a space is masked whole.
        out.append({name, space < 0 ? kMask : value.left(space + 1) + kMask});
    }
    return out;
}

QString NetworkLogger::maskBody(const QString &body)
{
    const QByteArray utf8 = body.toUtf8();
    const QByteArray masked = maskBody(utf8);
    // An untouched body comes back sharing the same buffer, so equal pointers mean the original
    // string can be returned without decoding it again.
    return masked.constData() == utf8.constData() ? body : QString::fromUtf8(masked);
}

QByteArray NetworkLogger::maskBody(const QByteArray &body, JsonText parsed)
{
    if (!mayHoldSecret(body))
        return body;
    // Rewritten in its own member order, so the panel and its copies show the body as sent.
    bool masked = false;
    const std::optional<QByteArray> rewritten = rewriteJson(body, isSecretMember, kMask, &masked, parsed);
    return masked ? *rewritten : body;
}

LoggedBody NetworkLogger::keep(const QByteArray &body)
{
    LoggedBody logged{beginning(body, largestBodyBytes), body.size()};
    // What the log holds is what it counts: no spare room from the body's growth on arrival.
    if (logged.kept.capacity() - logged.kept.size() > cutBodyBytes)
        logged.kept.squeeze();
    return logged;
}

void NetworkLogger::hold(NetworkRecord &record, std::optional<LoggedBody> NetworkRecord::*body,
                         const QByteArray &bytes)
{
    // The old body's bytes leave the total before it is replaced, so setting a body again does not
    // count both.
    if (record.m_inLog && record.*body)
        m_heldBytes -= (record.*body)->kept.size();
    record.*body = keep(bytes);
    if (!record.m_inLog)
        return;
    m_heldBytes += (record.*body)->kept.size();
    makeRoom();
}

void NetworkLogger::makeRoom()
{
    // Oldest first; the newest body fits by itself, since none is kept beyond half the room.
    for (auto it = m_queue.begin(); it != m_queue.end() && m_heldBytes > maxBodyBytes; ++it) {
        // Three bodies of 6 MiB make 18 MiB: cutting the oldest to 4 KiB brings the total to about
        // 12 MiB, and the loop stops. `size` keeps the full length, which is how isCut() can tell.
        for (auto body : {&NetworkRecord::m_requestBody, &NetworkRecord::m_responseBody}) {
            std::optional<LoggedBody> &logged = (**it).*body;
            if (!logged || logged->kept.size() <= cutBodyBytes)
                continue;
            m_heldBytes -= logged->kept.size();
            logged->kept = beginning(logged->kept, cutBodyBytes);
            m_heldBytes += logged->kept.size();
        }
    }
}

void NetworkLogger::drop(NetworkRecord &record)
{
    // A holder may still complete this record later; with the flag cleared, hold() stores the body
    // without adding it to the total.
    record.m_inLog = false;
    m_heldBytes -= record.heldBytes();
}

NetworkRecordPtr NetworkLogger::start(const QString &method, const QString &path, const QString &body,
                                      const NetworkHeaders &headers)
{
    // The optional has a value even for an empty string, which is therefore logged as an empty
    // body, not as none.
    return start(method, path, std::optional(body.toUtf8()), headers);
}

NetworkRecordPtr NetworkLogger::start(const QString &method, const QString &path,
                                      const std::optional<QByteArray> &body, const NetworkHeaders &headers)
{
    auto record = std::make_shared<NetworkRecord>();
    record->m_method = method;
    record->m_path = path;
    record->m_requestHeaders = maskHeaders(headers);
    record->m_startedAt = platform().clock().now();
    // Marked and queued before its body is set, so that hold() counts the bytes and makeRoom() can
    // reach the record.
    record->m_inLog = true;
    m_queue.push_back(record);
    while (m_queue.size() > std::size_t(maxRecords)) {
        drop(*m_queue.front());
        m_queue.pop_front();
    }
    if (body)
        hold(*record, &NetworkRecord::m_requestBody, maskBody(*body));
    Q_EMIT changed();
    return record;
}

void NetworkLogger::complete(const NetworkRecordPtr &record, const QString &body, int statusCode)
{
    completeMasked(record, maskBody(body.toUtf8()), statusCode);
}

void NetworkLogger::completeMasked(const NetworkRecordPtr &record, const QByteArray &maskedBody,
                                   int statusCode)
{
    // A record that already left the queue is still written: its holder may be showing it.
    record->m_statusCode = statusCode;
    hold(*record, &NetworkRecord::m_responseBody, maskedBody);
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
    for (const NetworkRecordPtr &record : m_queue)
        drop(*record);
    m_queue.clear();
    Q_EMIT changed();
}

QList<NetworkRecordPtr> NetworkLogger::records() const
{
    return QList<NetworkRecordPtr>(m_queue.rbegin(), m_queue.rend());
}

std::chrono::milliseconds NetworkLogger::elapsedSince(const QDateTime &startedAt) const
{
    // If the clock now reads earlier than the start, the negative difference becomes 0.
    return std::chrono::milliseconds(std::max<qint64>(0, startedAt.msecsTo(platform().clock().now())));
}
