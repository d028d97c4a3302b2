#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

// A JSON object that keeps its members in the order they were given, written out by toJson().
// QJsonObject sorts its keys, so every request body and stored entry is built with this one: a
// QJsonObject given as a member is refused when compiling. Nested objects keep their order when
// given as a JsonBody (or a list of them); a record passed on as the server sent it goes in as
// an explicit QJsonValue and is written as QJsonObject writes it.
class JsonBody
{
public:
    // One member as given to the constructor.
    class Member
    {
    public:
        Member(QString name, QJsonValue value) : m_name(std::move(name)), m_value(std::move(value)) {}
        Member(QString name, const JsonBody &nested);
        Member(QString name, const QList<JsonBody> &items);
        Member(QString name, const QJsonObject &) = delete;

    private:
        friend class JsonBody;
        QString m_name;
        QJsonValue m_value;
        std::optional<QByteArray> m_text; // the ordered text of a nested body or list
    };

    JsonBody() = default;
    JsonBody(std::initializer_list<Member> members);

    // Replaces the value of a member already there (keeping its place), else appends it.
    void insert(const QString &name, const QJsonValue &value);
    void insert(const QString &name, const QJsonObject &) = delete;
    // The same for an object, or a list of objects, whose own members keep their order too.
    void insert(const QString &name, const JsonBody &nested);
    void insert(const QString &name, const QList<JsonBody> &items);

    bool isEmpty() const { return m_members.isEmpty(); }
    QJsonObject toObject() const;

    // Compact UTF-8 JSON text, members in order.
    QByteArray toJson() const;

private:
    void insertWritten(const QString &name, const QJsonValue &value, const QByteArray &text);

    QList<std::pair<QString, QJsonValue>> m_members;
    // The ordered text of the members given as a JsonBody or a list of them, by name.
    QHash<QString, QByteArray> m_nested;
};

// Whether a text given to rewriteJson() has been parsed as a JSON object or list already.
enum class JsonText { Unchecked, ParsedAlready };

// A JSON text (UTF-8) written out again without white space, members in the order they appear.
// Every member, at any depth, whose name `isMasked` accepts gets `mask` as its text value;
// numbers and strings otherwise keep their text as written. None when the text is not a JSON
// object or list; a text the caller has parsed as one (`JsonText::ParsedAlready`) is not parsed
// again. `masked`, when given, tells whether anything was replaced.
std::optional<QByteArray> rewriteJson(const QByteArray &utf8,
                                      const std::function<bool(QStringView)> &isMasked, const QString &mask,
                                      bool *masked = nullptr, JsonText text = JsonText::Unchecked);
