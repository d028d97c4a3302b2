/*
 * Turns the server's word-root JSON into labels, filter decisions and a start target, and holds
 * one root's record as JSON that is patched in place. RootRecord names its entries by position in
 * that JSON. Its saved and study-state setters go through change(), which reads the old value,
 * numbers the change and then writes the new value. The ticket they return is for rollBack(),
 * which restores the old value only while that number is still the latest for its key.
 */
#include "pages/word_roots/word_roots_logic.h"

#include "base/errors.h"
#include "services/format.h"
#include "services/json.h"

#include <QStringList>

namespace word_roots {

QString errorText(const std::exception &error)
{
    // The pointer form of the cast gives null for other exception types instead of throwing, so
    // they fall through to what().
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->text();
    return QString::fromUtf8(error.what());
}

QString rootLangLabel(const QString &langCodes)
{
    static const QHash<QString, QString> names{{QStringLiteral("L"), QStringLiteral("拉丁语")},
                                               {QStringLiteral("GK"), QStringLiteral("希腊语")},
                                               {QStringLiteral("F"), QStringLiteral("法语")},
                                               {QStringLiteral("E"), QStringLiteral("英语")}};
    QStringList labels;
    // "GK, X" splits into "GK" and " X" and comes out as "希腊语 · X". An empty string splits into
    // one empty part, so its label is empty.
    for (const QString &part : langCodes.split(QLatin1Char(','))) {
        const QString code = part.trimmed();
        labels << names.value(code, code);
    }
    return labels.join(QStringLiteral(" · "));
}

QString paddedRootNo(qint64 rootNo)
{
    // Three is a minimum width: 42 becomes "042", while 1234 keeps its four digits.
    return QStringLiteral("%1").arg(rootNo, 3, 10, QLatin1Char('0'));
}

const QList<RootFilter> &filters()
{
    // The order here is the order of the chips on the page, and renderGrid() matches chips to
    // filters by index.
    static const QList<RootFilter> list{RootFilter::All, RootFilter::Published, RootFilter::Latin,
                                        RootFilter::Greek};
    return list;
}

QString filterLabel(RootFilter filter)
{
    switch (filter) {
    case RootFilter::All:
        return QStringLiteral("全部");
    case RootFilter::Published:
        return QStringLiteral("已收录");
    case RootFilter::Latin:
        return QStringLiteral("拉丁语源");
    case RootFilter::Greek:
        // Greek is answered by the return after the switch, so a filter added without a case of
        // its own would get this label too.
        break;
    }
    return QStringLiteral("希腊语源");
}

bool isPublished(const QJsonObject &root)
{
    return jsonText(root.value(QLatin1String("status"))) == QLatin1String("published");
}

bool matches(const QJsonObject &root, RootFilter filter)
{
    // The parts are compared as split, without trimming: "L, GK" is Latin only.
    const QStringList codes = jsonText(root.value(QLatin1String("lang_codes"))).split(QLatin1Char(','));
    // The language filters ignore the publication status, and "L,GK" passes both of them.
    switch (filter) {
    case RootFilter::All:
        return true;
    case RootFilter::Published:
        return isPublished(root);
    case RootFilter::Latin:
        return codes.contains(QStringLiteral("L"));
    case RootFilter::Greek:
        break;
    }
    return codes.contains(QStringLiteral("GK"));
}

QString progressMark(const QJsonObject &root)
{
    if (!isPublished(root))
        return QStringLiteral("待补充");
    return QStringLiteral("%1 / %2")
        .arg(json::integer(root, QLatin1String("entry_mastered")))
        .arg(json::integer(root, QLatin1String("entry_total")));
}

std::optional<QJsonObject> continueTarget(const QJsonObject &answer)
{
    // An object here is taken whatever its status; only the fallback below checks for publication,
    // and it takes the first match in the server's order.
    const QJsonValue continuing = answer.value(QLatin1String("continue"));
    if (continuing.isObject())
        return continuing.toObject();
    for (const QJsonValue &value : json::arr(answer, QLatin1String("items")))
        if (isPublished(value.toObject()))
            return value.toObject();
    return std::nullopt;
}

QString continueLabel(const QJsonObject &answer)
{
    const std::optional<QJsonObject> target = continueTarget(answer);
    if (!target)
        return {};
    const bool continuing = answer.value(QLatin1String("continue")).isObject();
    return (continuing ? QStringLiteral("继续学习") : QStringLiteral("开始学习")) + QLatin1Char(' ') +
           shownText(target->value(QLatin1String("forms"))) + QStringLiteral("  →");
}

// ---- RootRecord ----

qint64 RootRecord::rootNo() const
{
    return json::integer(m_record, QLatin1String("root_no"));
}

QList<EntryRef> RootRecord::mainEntries() const
{
    QList<EntryRef> refs;
    const QJsonArray entries = json::arr(m_record, QLatin1String("entries"));
    for (int i = 0; i < entries.size(); ++i)
        refs << EntryRef{i, -1};
    return refs;
}

QList<EntryRef> RootRecord::allEntries() const
{
    QList<EntryRef> refs;
    const QJsonArray entries = json::arr(m_record, QLatin1String("entries"));
    for (int i = 0; i < entries.size(); ++i) {
        refs << EntryRef{i, -1};
        const QJsonArray derivatives = json::arr(entries.at(i).toObject(), QLatin1String("derivatives"));
        for (int d = 0; d < derivatives.size(); ++d)
            refs << EntryRef{i, d};
    }
    return refs;
}

QJsonObject RootRecord::entry(const EntryRef &ref) const
{
    // QJsonArray::at() gives Undefined for an index out of range and toObject() makes that an
    // empty object, so a reference that fits nothing reads as an entry without fields.
    const QJsonObject main = json::arr(m_record, QLatin1String("entries")).at(ref.main).toObject();
    if (ref.derivative < 0)
        return main;
    return json::arr(main, QLatin1String("derivatives")).at(ref.derivative).toObject();
}

qint64 RootRecord::entryId(const EntryRef &ref) const
{
    return json::integer(entry(ref), QLatin1String("id"));
}

int RootRecord::masteredCount() const
{
    int count = 0;
    // Each comparison adds 1 or 0. Derivatives count as words of their own: a mastered main entry
    // with two derivatives, one of them mastered, gives 2.
    for (const EntryRef &ref : allEntries())
        count += jsonText(entry(ref).value(QLatin1String("study_state"))) == QLatin1String("mastered");
    return count;
}

QList<EntryRef> RootRecord::savedEntries() const
{
    QList<EntryRef> refs;
    for (const EntryRef &ref : allEntries())
        if (json::flag(entry(ref), QLatin1String("is_saved")))
            refs << ref;
    return refs;
}

QJsonArray RootRecord::exercises() const
{
    return json::arr(m_record, QLatin1String("exercises"));
}

void RootRecord::setExerciseResult(int index, const QJsonValue &result)
{
    // This is a copy, so the changed exercise has to go back into the list and the list back into
    // the record. An index out of range changes nothing.
    QJsonArray list = exercises();
    if (index < 0 || index >= list.size())
        return;
    QJsonObject exercise = list.at(index).toObject();
    if (result.isNull() || result.isUndefined())
        exercise.remove(QStringLiteral("result"));
    else
        exercise.insert(QStringLiteral("result"), result);
    list[index] = exercise;
    m_record.insert(QStringLiteral("exercises"), list);
}

bool RootRecord::rootSaved() const
{
    return json::flag(m_record, QLatin1String("is_saved"));
}

QString RootRecord::entryKey(const EntryRef &ref, const char *field)
{
    // The saved flag of EntryRef{2, -1} has the key "2/-1/is_saved". value() and write() split it
    // at the slashes, so a field name must not contain one.
    return QStringLiteral("%1/%2/%3").arg(ref.main).arg(ref.derivative).arg(QLatin1String(field));
}

QJsonValue RootRecord::value(const QString &key) const
{
    // The root's own key has no slashes and must be handled before the split, since parts[1] and
    // parts[2] would not exist for it.
    if (key == QLatin1String("is_saved"))
        return m_record.value(key);
    const QStringList parts = key.split(QLatin1Char('/'));
    return entry(EntryRef{parts[0].toInt(), parts[1].toInt()}).value(parts[2]);
}

void RootRecord::write(const QString &key, const QJsonValue &value)
{
    if (key == QLatin1String("is_saved")) {
        m_record.insert(key, value);
        return;
    }
    const QStringList parts = key.split(QLatin1Char('/'));
    const int main = parts[0].toInt();
    const int derivative = parts[1].toInt();
    // Qt's JSON arrays and objects are values, so each level is changed as a copy and stored back
    // from the inside out: derivative, derivatives, main entry, entries, record. Leaving out one
    // step would lose the change.
    QJsonArray entries = json::arr(m_record, QLatin1String("entries"));
    if (main < 0 || main >= entries.size())
        return;
    QJsonObject mainEntry = entries.at(main).toObject();
    if (derivative < 0) {
        mainEntry.insert(parts[2], value);
    } else {
        QJsonArray derivatives = json::arr(mainEntry, QLatin1String("derivatives"));
        if (derivative >= derivatives.size())
            return;
        QJsonObject child = derivatives.at(derivative).toObject();
        child.insert(parts[2], value);
        derivatives[derivative] = child;
        mainEntry.insert(QStringLiteral("derivatives"), derivatives);
    }
    entries[main] = mainEntry;
    m_record.insert(QStringLiteral("entries"), entries);
}

RootRecord::Ticket RootRecord::change(const QString &key, const QJsonValue &newValue)
{
    // Braced initialisers run from left to right, and all of them before write(), so the ticket
    // holds the value from before the change. Numbers start at 1.
    Ticket ticket{key, ++m_sequence, value(key)};
    m_latest.insert(key, ticket.sequence);
    write(key, newValue);
    return ticket;
}

RootRecord::Ticket RootRecord::setRootSaved(bool saved)
{
    Ticket ticket = change(QStringLiteral("is_saved"), saved);
    ticket.previous = !saved; // a failed save reads as its opposite, whatever was there before
    return ticket;
}

RootRecord::Ticket RootRecord::setEntrySaved(const EntryRef &ref, bool saved)
{
    // As for the root, a failed save goes back to the opposite of what was asked, not to the value
    // read from the record.
    Ticket ticket = change(entryKey(ref, "is_saved"), saved);
    ticket.previous = !saved;
    return ticket;
}

RootRecord::Ticket RootRecord::setEntryState(const EntryRef &ref, const QString &state)
{
    // The ticket keeps the state found in the record, which is Undefined if the entry had none.
    return change(entryKey(ref, "study_state"), state);
}

bool RootRecord::rollBack(const Ticket &ticket)
{
    // If saving gets ticket 1 and unsaving the same entry gets ticket 2, a late failure of 1 finds
    // 2 here and leaves the record alone.
    if (m_latest.value(ticket.key) != ticket.sequence)
        return false;
    // Inserting Undefined into a QJsonObject would remove the field; a value that was missing
    // before is written back as null instead.
    write(ticket.key, ticket.previous.isUndefined() ? QJsonValue() : ticket.previous);
    return true;
}

} // namespace word_roots
