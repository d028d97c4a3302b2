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

// A JSON object that keeps its members in the order they were given. QJsonObject sorts its
// keys, so a request body or stored entry whose member order matters is built with this one
// and written out by toJson(). Nested objects are written as QJsonObject writes them, unless
// given as a JsonBody.
class JsonBody
{
public:
    using Member = std::pair<QString, QJsonValue>;

    JsonBody() = default;
    JsonBody(std::initializer_list<Member> members);
    // Members in QJsonObject's own (sorted) order: for bodies whose order does not matter.
    JsonBody(const QJsonObject &object);

    // Replaces the value of a member already there (keeping its place), else appends it.
    void insert(const QString &name, const QJsonValue &value);
    // The same for an object whose own members keep their order too.
    void insertOrdered(const QString &name, const JsonBody &nested);

    bool isEmpty() const { return m_members.isEmpty(); }
    const QList<Member> &members() const { return m_members; }
    QJsonObject toObject() const;

    // Compact UTF-8 JSON text, members in order.
    QByteArray toJson() const;

private:
    QList<Member> m_members;
    // The ordered text of the members given as a JsonBody, by name.
    QHash<QString, QByteArray> m_nested;
};

// A JSON text written out again without white space, members in the order they appear. Every
// member, at any depth, whose name `isMasked` accepts gets `mask` as its text value; numbers and
// strings otherwise keep their text as written. None when the text is not a JSON object or list.
// `masked`, when given, tells whether anything was replaced.
std::optional<QString> rewriteJson(const QString &text, const std::function<bool(QStringView)> &isMasked,
                                   const QString &mask, bool *masked = nullptr);
