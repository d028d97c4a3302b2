#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The word-roots section's rules without widgets.
namespace word_roots {

// What a failed call says to the reader: an AppError's own text, else what the exception says.
QString errorText(const std::exception &error);

// "L,GK" → "拉丁语 · 希腊语"; a code without a name stays as it is (trimmed).
QString rootLangLabel(const QString &langCodes);
// 7 → "007".
QString paddedRootNo(qint64 rootNo);

enum class RootFilter { All, Published, Latin, Greek };
QString filterLabel(RootFilter filter);
const QList<RootFilter> &filters();
bool matches(const QJsonObject &root, RootFilter filter);
bool isPublished(const QJsonObject &root);
// The tile's progress mark: "3 / 8" when published, "待补充" otherwise.
QString progressMark(const QJsonObject &root);

// The head card's button target: `continue` when it is an object, else the first published root.
std::optional<QJsonObject> continueTarget(const QJsonObject &answer);
// "继续学习 ag, act  →" or "开始学习 …"; empty without a target.
QString continueLabel(const QJsonObject &answer);

// One entry of a root record: a main entry, or one of its derivatives.
struct EntryRef
{
    int main = -1;
    int derivative = -1; // -1: the main entry itself
    bool operator==(const EntryRef &other) const = default;
};

// A root record that the detail view, the cards and the exercises share and patch in place.
// Saves and marks are optimistic: a toggle writes at once and returns a ticket; when its call
// fails, the value is written back only if no later toggle of the same value came after it
// (latest wins), so a late failure never undoes a newer choice.
class RootRecord
{
public:
    RootRecord() = default;
    explicit RootRecord(QJsonObject record) : m_record(std::move(record)) {}

    const QJsonObject &json() const { return m_record; }
    qint64 rootNo() const;

    QList<EntryRef> mainEntries() const;
    // Each main entry followed by its derivatives.
    QList<EntryRef> allEntries() const;
    QJsonObject entry(const EntryRef &ref) const;
    qint64 entryId(const EntryRef &ref) const;
    int masteredCount() const;
    QList<EntryRef> savedEntries() const;
    QJsonArray exercises() const;
    // An exercise's result patched in place (a null value removes it).
    void setExerciseResult(int index, const QJsonValue &result);

    struct Ticket
    {
        QString key;
        quint64 sequence = 0;
        QJsonValue previous;
    };
    bool rootSaved() const;
    Ticket setRootSaved(bool saved);
    Ticket setEntrySaved(const EntryRef &ref, bool saved);
    Ticket setEntryState(const EntryRef &ref, const QString &state);
    // The call of `ticket` failed: writes its previous value back while it is still the latest.
    // True when something was written back.
    bool rollBack(const Ticket &ticket);

private:
    QJsonValue value(const QString &key) const;
    void write(const QString &key, const QJsonValue &value);
    Ticket change(const QString &key, const QJsonValue &value);
    static QString entryKey(const EntryRef &ref, const char *field);

    QJsonObject m_record;
    QHash<QString, quint64> m_latest;
    quint64 m_sequence = 0;
};

} // namespace word_roots
