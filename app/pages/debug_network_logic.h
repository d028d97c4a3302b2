#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The text rules of the debug network panel, kept apart from its widgets.
namespace debugnet {

using Headers = QList<QPair<QString, QString>>;

// One exchange as the copy texts need it (credentials already masked by the log).
struct CopySource
{
    QString method;
    QString url;
    Headers headers;
    std::optional<QString> body;
};

// A shell word in single quotes; a quote inside becomes '\'' so nothing can leave the word.
QString shellQuote(const QString &text);
// A JavaScript string literal in single quotes with every character that could end it escaped.
QString jsQuote(const QString &text);

// The exchange as a cURL command, one continued line per header, every value quoted.
QString curlCommand(const CopySource &source);
// The exchange as a fetch call, every value a safe string literal.
QString fetchCall(const CopySource &source);

// Whether a record is listed for the search text (case-insensitive on method and path; the
// status digits only when there is a status).
bool matchesQuery(const QString &method, const QString &path, std::optional<int> statusCode,
                  const QString &query);

enum class StatusTone { Failed, Success, ClientOrServerError, Neutral };
StatusTone statusTone(bool failed, std::optional<int> statusCode);
// "ERR", the status code, or "···" while pending.
QString statusText(bool failed, std::optional<int> statusCode);

// Whole milliseconds followed by "ms".
QString durationText(qint64 durationMs);
bool isSlow(qint64 durationMs);

// HH:mm:ss for the list, and the detail's date, time and milliseconds.
QString listTime(const QDateTime &startedAt);
QString detailTime(const QDateTime &startedAt);

// A JSON body re-indented by two spaces per level, members in their original order and numbers
// exactly as sent; any other text unchanged.
QString prettyBody(const QString &body);

} // namespace debugnet
