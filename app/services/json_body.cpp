#include "services/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// One JSON value as QJsonDocument writes it, compact (a document holds only objects and
// lists, so the value travels in a one-element list).
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

// Walks a JSON text that QJsonDocument has already accepted, so every token is well formed.
class Rewriter
{
public:
    Rewriter(QStringView text, const std::function<bool(QStringView)> &isMasked, const QString &mask)
        : m_text(text), m_isMasked(isMasked), m_mask(mask)
    {}

    QString run()
    {
        // QJsonDocument skips a byte order mark in front of the text.
        if (m_text.startsWith(QChar(0xFEFF)))
            ++m_pos;
        value(false);
        return m_out;
    }
    bool masked() const { return m_masked; }

private:
    QChar peek()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
        return m_pos < m_text.size() ? m_text.at(m_pos) : QChar();
    }

    // The string token at the current position, quotes and escapes as written.
    QStringView stringToken()
    {
        const qsizetype start = m_pos++;
        while (m_text.at(m_pos) != QLatin1Char('"'))
            m_pos += m_text.at(m_pos) == QLatin1Char('\\') ? 2 : 1;
        ++m_pos;
        return m_text.sliced(start, m_pos - start);
    }

    static QString decodedName(QStringView token)
    {
        if (!token.contains(QLatin1Char('\\')))
            return token.sliced(1, token.size() - 2).toString();
        const QString list = QLatin1Char('[') + token.toString() + QLatin1Char(']');
        return QJsonDocument::fromJson(list.toUtf8()).array().at(0).toString();
    }

    void value(bool masked)
    {
        const qsizetype start = m_out.size();
        const QChar c = peek();
        if (c == QLatin1Char('{')) {
            object();
        } else if (c == QLatin1Char('[')) {
            list();
        } else if (c == QLatin1Char('"')) {
            m_out += stringToken();
        } else {
            // A number, true, false or null: copied as written.
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && !m_text.at(m_pos).isSpace() &&
                   m_text.at(m_pos) != QLatin1Char(',') && m_text.at(m_pos) != QLatin1Char('}') &&
                   m_text.at(m_pos) != QLatin1Char(']'))
                ++m_pos;
            m_out += m_text.sliced(from, m_pos - from);
        }
        if (masked) {
            m_out.truncate(start);
            m_out += QString::fromUtf8(valueText(m_mask));
            m_masked = true;
        }
    }

    void object()
    {
        ++m_pos;
        m_out += QLatin1Char('{');
        bool first = true;
        while (peek() != QLatin1Char('}')) {
            if (!first) {
                ++m_pos; // ','
                m_out += QLatin1Char(',');
                peek();
            }
            first = false;
            const QStringView name = stringToken();
            m_out += name;
            peek();
            ++m_pos; // ':'
            m_out += QLatin1Char(':');
            value(m_isMasked(decodedName(name)));
        }
        ++m_pos;
        m_out += QLatin1Char('}');
    }

    void list()
    {
        ++m_pos;
        m_out += QLatin1Char('[');
        bool first = true;
        while (peek() != QLatin1Char(']')) {
            if (!first) {
                ++m_pos; // ','
                m_out += QLatin1Char(',');
            }
            first = false;
            value(false);
        }
        ++m_pos;
        m_out += QLatin1Char(']');
    }

    QStringView m_text;
    const std::function<bool(QStringView)> &m_isMasked;
    const QString &m_mask;
    qsizetype m_pos = 0;
    QString m_out;
    bool m_masked = false;
};

} // namespace

namespace {

QByteArray listText(const QList<JsonBody> &items)
{
    QByteArray out("[");
    for (const JsonBody &item : items) {
        if (out.size() > 1)
            out += ',';
        out += item.toJson();
    }
    out += ']';
    return out;
}

QJsonArray listValue(const QList<JsonBody> &items)
{
    QJsonArray list;
    for (const JsonBody &item : items)
        list.append(item.toObject());
    return list;
}

} // namespace

JsonBody::Member::Member(QString name, const JsonBody &nested)
    : m_name(std::move(name)), m_value(nested.toObject()), m_text(nested.toJson())
{}

JsonBody::Member::Member(QString name, const QList<JsonBody> &items)
    : m_name(std::move(name)), m_value(listValue(items)), m_text(listText(items))
{}

JsonBody::JsonBody(std::initializer_list<Member> members)
{
    for (const Member &member : members) {
        if (member.m_text)
            insertWritten(member.m_name, member.m_value, *member.m_text);
        else
            insert(member.m_name, member.m_value);
    }
}

void JsonBody::insert(const QString &name, const QJsonValue &value)
{
    m_nested.remove(name);
    // As in QJsonObject, an undefined value means no member at all.
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (m_members.at(i).first != name)
            continue;
        if (value.isUndefined())
            m_members.removeAt(i);
        else
            m_members[i].second = value;
        return;
    }
    if (!value.isUndefined())
        m_members.append({name, value});
}

void JsonBody::insert(const QString &name, const JsonBody &nested)
{
    insertWritten(name, nested.toObject(), nested.toJson());
}

void JsonBody::insert(const QString &name, const QList<JsonBody> &items)
{
    insertWritten(name, listValue(items), listText(items));
}

void JsonBody::insertWritten(const QString &name, const QJsonValue &value, const QByteArray &text)
{
    insert(name, value);
    m_nested.insert(name, text);
}

QJsonObject JsonBody::toObject() const
{
    QJsonObject object;
    for (const auto &[name, value] : m_members)
        object.insert(name, value);
    return object;
}

QByteArray JsonBody::toJson() const
{
    QByteArray out("{");
    for (const auto &[name, value] : m_members) {
        if (out.size() > 1)
            out += ',';
        out += valueText(name);
        out += ':';
        const auto nested = m_nested.constFind(name);
        out += nested != m_nested.cend() ? *nested : valueText(value);
    }
    out += '}';
    return out;
}

std::optional<QString> rewriteJson(const QString &text, const std::function<bool(QStringView)> &isMasked,
                                   const QString &mask, bool *masked)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return std::nullopt;
    Rewriter rewriter(text, isMasked, mask);
    QString out = rewriter.run();
    if (masked)
        *masked = rewriter.masked();
    return out;
}
