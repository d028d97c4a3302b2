/*
 * Builds the strings and tones the debug network panel shows or copies, as functions that keep no
 * state between calls. curlCommand() and fetchCall() take the same CopySource and differ in the
 * quoting they need: shellQuote() for shell words, jsQuote() for JavaScript literals. statusText()
 * and statusTone() both test for failure first, so a row's text and colour agree. prettyBody()
 * lets the JSON parser decide whether reindent() may run, since reindent() does no checking of its
 * own.
 */
#include "pages/debug_network_logic.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace debugnet {

// For example, it's becomes 'it'\''s': the word is closed, an escaped quote is added outside it,
// and the word is opened again.
QString shellQuote(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString jsQuote(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        // JavaScript also counts U+2028 and U+2029 as line terminators, and older engines end a
        // string literal at them.
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

// An empty method must fail here: quoted, it stays an argument of -X, while left bare it would
// vanish and curl would take the URL as the method.
static bool isPlainToken(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return false;
    }
    return true;
}

QString curlCommand(const CopySource &source)
{
    // The method is one of our own upper-case verbs; anything else is quoted like the rest.
    const QString method = isPlainToken(source.method) ? source.method : shellQuote(source.method);
    QStringList lines{QStringLiteral("curl -X ") + method + QLatin1Char(' ') + shellQuote(source.url)};
    for (const auto &[name, value] : source.headers)
        lines << QStringLiteral("  -H ") + shellQuote(name + QStringLiteral(": ") + value);
    if (source.body && !source.body->isEmpty())
        lines << QStringLiteral("  -d ") + shellQuote(*source.body);
    // The backslash and line break go between lines only, so the last one ends the command.
    return lines.join(QStringLiteral(" \\\n"));
}

QString fetchCall(const CopySource &source)
{
    const bool hasBody = source.body && !source.body->isEmpty();
    QStringList lines;
    lines << QStringLiteral("fetch(") + jsQuote(source.url) + QStringLiteral(", {");
    lines << QStringLiteral("  method: ") + jsQuote(source.method) + QLatin1Char(',');
    lines << QStringLiteral("  headers: {");
    for (qsizetype i = 0; i < source.headers.size(); ++i) {
        const auto &[name, value] = source.headers.at(i);
        QString line = QStringLiteral("    ") + jsQuote(name) + QStringLiteral(": ") + jsQuote(value);
        if (i + 1 < source.headers.size())
            line += QLatin1Char(',');
        lines << line;
    }
    // The comma after the headers is needed only when a body line follows.
    lines << (hasBody ? QStringLiteral("  },") : QStringLiteral("  }"));
    if (hasBody)
        lines << QStringLiteral("  body: ") + jsQuote(*source.body);
    lines << QStringLiteral("})");
    return lines.join(QLatin1Char('\n'));
}

bool matchesQuery(const QString &method, const QString &path, std::optional<int> statusCode,
                  const QString &query)
{
    if (query.isEmpty())
        return true;
    // The status is compared as text, so 04 finds both 204 and 404.
    const QString q = query.toLower();
    return path.toLower().contains(q) || method.toLower().contains(q) ||
           (statusCode && QString::number(*statusCode).contains(q));
}

// A failure wins over whatever status was received. 1xx and 3xx stay neutral, as does a pending
// exchange: 304 is neutral, 404 is an error.
StatusTone statusTone(bool failed, std::optional<int> statusCode)
{
    if (failed)
        return StatusTone::Failed;
    if (!statusCode)
        return StatusTone::Neutral;
    if (*statusCode >= 200 && *statusCode <= 299)
        return StatusTone::Success;
    if (*statusCode >= 400)
        return StatusTone::ClientOrServerError;
    return StatusTone::Neutral;
}

QString statusText(bool failed, std::optional<int> statusCode)
{
    if (failed)
        return QStringLiteral("ERR");
    if (statusCode)
        return QString::number(*statusCode);
    return QStringLiteral("···");
}

QString durationText(qint64 durationMs)
{
    return QString::number(durationMs) + QStringLiteral("ms");
}

bool isSlow(qint64 durationMs)
{
    // Exactly 1000 ms is not yet slow; 1001 ms is.
    return durationMs > 1000;
}

QString listTime(const QDateTime &startedAt)
{
    return startedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString detailTime(const QDateTime &startedAt)
{
    // Our clock has millisecond resolution, so the microsecond digits never show.
    return startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Works on the characters and not on a parsed document, which would lose member order and number
// spelling. The text must be valid JSON. {"a":[1,2]} comes out with "a": [ at two spaces, the 1
// and 2 at four, and ] back at two.
static QString reindent(const QString &text)
{
    QString out;
    int depth = 0;
    // Reads depth when called, so depth must be changed before the call.
    const auto newline = [&] {
        out += QLatin1Char('\n');
        out += QString(depth * 2, QLatin1Char(' '));
    };
    const auto nextSignificant = [&](qsizetype from) {
        while (from < text.size() && text.at(from).isSpace())
            ++from;
        return from < text.size() ? text.at(from) : QChar();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            // Copy the string with its escapes untouched.
            const qsizetype start = i++;
            while (i < text.size() && text.at(i) != QLatin1Char('"')) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string.
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
                ++i;
            }
            out += text.mid(start, i - start + 1);
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('{') ? QLatin1Char('}') : QLatin1Char(']');
            // An empty pair stays on one line, even with spaces inside, and never touches depth.
            if (nextSignificant(i + 1) == close) {
                out += c;
                out += close;
                i = text.indexOf(close, i + 1);
            } else {
                out += c;
                ++depth;
                newline();
            }
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
            newline();
            out += c;
        } else if (c == QLatin1Char(',')) {
            out += c;
            newline();
        } else if (c == QLatin1Char(':')) {
            out += QStringLiteral(": ");
        } else if (!c.isSpace()) {
            out += c;
        }
    }
    return out;
}

QString prettyBody(const QString &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return body;
    return reindent(body);
}

} // namespace debugnet
