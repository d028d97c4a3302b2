/*
 * Writes JSON text with its member order kept, either from a JsonBody built member by member or by
 * copying an existing text token by token while masking chosen members. A JsonBody keeps its
 * values in a list and, beside it, the finished text of nested bodies, because their QJsonValue
 * form has sorted keys. That text is made on insertion, so later changes to the nested body do not
 * show. rewriteJson needs parsed input, since Rewriter walks it without checks for errors.
 */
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
    // Drops the list's brackets: ["a"] becomes "a", with its quotes and escapes in place.
    return list.mid(1, list.size() - 2);
}

// Walks a JSON text (UTF-8) that QJsonDocument has already accepted, so every token is well
// formed. Outside strings only JSON's own white space can occur, and every token that matters is
// ASCII, so the bytes are read as they are.
class Rewriter
{
public:
    // The text and the function are only referred to, so both must outlive the Rewriter. The mask
    // is quoted and escaped once, here.
    Rewriter(QByteArrayView text, const std::function<bool(QStringView)> &isMasked, const QString &mask)
        : m_text(text), m_isMasked(isMasked), m_mask(valueText(mask))
    {}

    QByteArray run()
    {
        // QJsonDocument skips a byte order mark in front of the text.
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_pos += 3;
        m_out.reserve(m_text.size());
        value(false);
        return m_out;
    }
    bool masked() const { return m_masked; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Skips white space and gives the next byte without consuming it, or '\0' at the end of the
    // text. Some callers use it only for the skipping.
    char peek()
    {
        while (m_pos < m_text.size() && isSpace(m_text.at(m_pos)))
            ++m_pos;
        return m_pos < m_text.size() ? m_text.at(m_pos) : '\0';
    }

    // The string token at the current position, quotes and escapes as written.
    QByteArrayView stringToken()
    {
        const qsizetype start = m_pos++;
        while (m_text.at(m_pos) != '"')
            m_pos += m_text.at(m_pos) == '\\' ? 2 : 1;
        ++m_pos;
        return m_text.sliced(start, m_pos - start);
    }

    static QString decodedName(QByteArrayView token)
    {
        if (!token.contains('\\'))
            return QString::fromUtf8(token.sliced(1, token.size() - 2));
        const QByteArray list = '[' + token.toByteArray() + ']';
        return QJsonDocument::fromJson(list).array().at(0).toString();
    }

    void value(bool masked)
    {
        const qsizetype start = m_out.size();
        const char c = peek();
        if (c == '{') {
            object();
        } else if (c == '[') {
            list();
        } else if (c == '"') {
            m_out += stringToken();
        } else {
            // A number, true, false or null: copied as written.
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && !isSpace(m_text.at(m_pos)) && m_text.at(m_pos) != ',' &&
                   m_text.at(m_pos) != '}' && m_text.at(m_pos) != ']')
                ++m_pos;
            m_out += m_text.sliced(from, m_pos - from);
        }
        // A masked value is walked in full first, to move the position past it, and its output is
        // then cut off again. With "a" masked, {"a":[1,2]} writes [1,2], truncates back to the
        // colon and adds the mask.
        if (masked) {
            m_out.truncate(start);
            m_out += m_mask;
            m_masked = true;
        }
    }

    void object()
    {
        ++m_pos;
        m_out += '{';
        bool first = true;
        while (peek() != '}') {
            if (!first) {
                ++m_pos; // ','
                m_out += ',';
                // stringToken() must start on the opening quote, so white space after the comma is
                // skipped first.
                peek();
            }
            first = false;
            const QByteArrayView name = stringToken();
            m_out += name;
            peek();
            ++m_pos; // ':'
            m_out += ':';
            value(m_isMasked(decodedName(name)));
        }
        ++m_pos;
        m_out += '}';
    }

    void list()
    {
        ++m_pos;
        m_out += '[';
        bool first = true;
        while (peek() != ']') {
            if (!first) {
                ++m_pos; // ','
                m_out += ',';
            }
            first = false;
            // List elements have no name to test; a masked list is replaced whole by the value()
            // call that entered it.
            value(false);
        }
        ++m_pos;
        m_out += ']';
    }

    QByteArrayView m_text;
    const std::function<bool(QStringView)> &m_isMasked;
    const QByteArray m_mask;
    qsizetype m_pos = 0;
    QByteArray m_out;
    bool m_masked = false;
};

} // namespace

namespace {

QByteArray listText(const QList<JsonBody> &items)
{
    QByteArray out("[");
    for (const JsonBody &item : items) {
        // Each item writes at least "{}", so a size above 1 means an item is already there and a
        // comma is due.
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

// Both forms are taken at once: the value for toObject(), the text for toJson(). A set m_text is
// what makes the JsonBody constructor call insertWritten().
JsonBody::Member::Member(QString name, const JsonBody &nested)
    : m_name(std::move(name)), m_value(nested.toObject()), m_text(nested.toJson())
{}

JsonBody::Member::Member(QString name, const QList<JsonBody> &items)
    : m_name(std::move(name)), m_value(listValue(items)), m_text(listText(items))
{}

JsonBody::JsonBody(std::initializer_list<Member> members)
{
    // Members go through the insert path, so a repeated name keeps its first place and takes the
    // last value: a=1, b=2, a=3 gives {"a":3,"b":2}.
    for (const Member &member : members) {
        if (member.m_text)
            insertWritten(member.m_name, member.m_value, *member.m_text);
        else
            insert(member.m_name, member.m_value);
    }
}

void JsonBody::insert(const QString &name, const QJsonValue &value)
{
    // The old ordered text goes first; left behind, toJson() would write it in place of the new
    // value.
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
    // insert() removes any text stored under this name, so the new text must be stored after it.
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
        // The stored text wins over the value, whose nested keys QJsonObject has sorted.
        out += nested != m_nested.cend() ? *nested : valueText(value);
    }
    out += '}';
    return out;
}

std::optional<QByteArray> rewriteJson(const QByteArray &utf8,
                                      const std::function<bool(QStringView)> &isMasked, const QString &mask,
                                      bool *masked, JsonText text)
{
    // With ParsedAlready the caller vouches for the text: on a malformed one, Rewriter could read
    // past its end.
    if (text == JsonText::Unchecked) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
        if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
            return std::nullopt;
    }
    Rewriter rewriter(utf8, isMasked, mask);
    QByteArray out = rewriter.run();
    // Set only on success; when the text is refused above, the caller's variable keeps its old
    // value.
    if (masked)
        *masked = rewriter.masked();
    return out;
}
