// The word roots: the list, each root with its words and exercises, the user's saves, marks
// and answers.

#include "fixture.h"

namespace {

using fixture::Call;
using fixture::HttpError;

// The list is fetched through the server's state on every call. Data that is not a JSON array
// reads as an empty list, so lookups then simply find nothing.
QJsonArray allRoots(Call &call)
{
    return call.state.dataFile(QStringLiteral("word_roots/roots.json")).toArray();
}

// The user's state as a copy, and a way to write it back.
QJsonObject readState(Call &call, qint64 userId)
{
    // A document that is not an object reads as an empty one, so a user without state starts with
    // no saves, marks or results.
    return call.state.userDocument(userId, QStringLiteral("word_roots/state.json")).toObject();
}

void writeState(Call &call, qint64 userId, const QJsonObject &state)
{
    // This replaces the whole document, so the state passed in must come from readState and still
    // hold the keys the caller did not touch.
    call.state.userDocument(userId, QStringLiteral("word_roots/state.json")) = state;
}

// Returns the first root with this number and otherwise throws the 404. Some handlers drop the
// result and call it just for that check, before they write anything.
QJsonObject findRoot(Call &call, qint64 rootNo)
{
    for (const QJsonValue &value : allRoots(call)) {
        const QJsonObject root = value.toObject();
        if (root.value(QLatin1String("root_no")).toInteger() == rootNo)
            return root;
    }
    throw HttpError{404, QStringLiteral("没有这个词根")};
}

// A missing key reads as an empty array, so nothing counts as saved until the first save.
bool inList(const QJsonObject &state, const char *key, qint64 id)
{
    for (const QJsonValue &value : state.value(QLatin1String(key)).toArray())
        if (value.toInteger() == id)
            return true;
    return false;
}

// Removes the id wherever it occurs and then appends it if wanted, so repeating a save leaves no
// duplicate. With [3, 7, 3] and id 3, on gives [7, 3] and off gives [7]. Only the caller's copy
// changes; writeState has to follow.
void setInList(QJsonObject &state, const char *key, qint64 id, bool on)
{
    QJsonArray list = state.value(QLatin1String(key)).toArray();
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list.at(i).toInteger() == id)
            list.removeAt(i);
    if (on)
        list.append(id);
    state.insert(QLatin1String(key), list);
}

// Adds the user's save and mark to a copy of a word. It serves entries and their derivatives
// alike, looking both up in the same lists, so their ids must not overlap.
QJsonObject withUserEntry(const QJsonObject &entry, const QJsonObject &state)
{
    QJsonObject out = entry;
    const qint64 id = entry.value(QLatin1String("id")).toInteger();
    out.insert(QStringLiteral("is_saved"), inList(state, "saved_entries", id));
    const QJsonValue mark = state.value(QLatin1String("states")).toObject().value(QString::number(id));
    // An unmarked word gets an explicit null, so the key is there either way.
    out.insert(QStringLiteral("study_state"), mark.isString() ? mark : QJsonValue());
    return out;
}

// Builds the list row of a root. The counts cover the entries and one level of derivatives below
// them: an entry with two derivatives, one of them mastered, gives a total of 3 and 1 mastered.
QJsonObject summaryOf(const QJsonObject &root, const QJsonObject &state)
{
    qint64 total = 0;
    qint64 mastered = 0;
    const QJsonObject marks = state.value(QLatin1String("states")).toObject();
    for (const QJsonValue &value : root.value(QLatin1String("entries")).toArray()) {
        QList<QJsonObject> family{value.toObject()};
        for (const QJsonValue &derivative : value.toObject().value(QLatin1String("derivatives")).toArray())
            family << derivative.toObject();
        for (const QJsonObject &entry : family) {
            ++total;
            // The comparison adds 1 or 0. A word without a mark reads as an empty string, and one
            // marked "review" does not count either.
            mastered +=
                marks.value(QString::number(entry.value(QLatin1String("id")).toInteger())).toString() ==
                QLatin1String("mastered");
        }
    }
    return QJsonObject{{QStringLiteral("root_no"), root.value(QLatin1String("root_no"))},
                       {QStringLiteral("forms"), root.value(QLatin1String("forms"))},
                       {QStringLiteral("meaning_cn"), root.value(QLatin1String("meaning_cn"))},
                       {QStringLiteral("status"), root.value(QLatin1String("status"))},
                       {QStringLiteral("lang_codes"), root.value(QLatin1String("lang_codes"))},
                       {QStringLiteral("entry_total"), total},
                       {QStringLiteral("entry_mastered"), mastered}};
}

const fixture::RouteArea area("word_roots", [](fixture::Routes &routes) {
    routes.get(R"(/api/v1/word-roots)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject state = readState(call, userId);
        QJsonArray items;
        qint64 published = 0;
        // Stays null, and is sent as null, unless a root matches the one visited last.
        QJsonValue continuing;
        for (const QJsonValue &value : allRoots(call)) {
            const QJsonObject summary = summaryOf(value.toObject(), state);
            published += summary.value(QLatin1String("status")).toString() == QLatin1String("published");
            // The default of -1 keeps a user who has visited nothing from matching a root whose
            // number is missing and reads as 0.
            if (state.value(QLatin1String("visited")).toInteger(-1) ==
                summary.value(QLatin1String("root_no")).toInteger())
                continuing = summary;
            items.append(summary);
        }
        call.sendData(QJsonObject{{QStringLiteral("items"), items},
                                  {QStringLiteral("total"), items.size()},
                                  {QStringLiteral("published"), published},
                                  {QStringLiteral("continue"), continuing}});
    });
    routes.get(R"(/api/v1/word-roots/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject state = readState(call, userId);
        QJsonObject root = findRoot(call, call.pathId());
        root.remove(QStringLiteral("status"));
        root.insert(QStringLiteral("is_saved"), inList(state, "saved_roots", call.pathId()));
        QJsonArray entries;
        for (const QJsonValue &value : root.value(QLatin1String("entries")).toArray()) {
            // JSON values are copies, so the changed derivatives go back into the entry, the
            // entries into the root, and only then is the root sent.
            QJsonObject entry = withUserEntry(value.toObject(), state);
            QJsonArray derivatives;
            for (const QJsonValue &derivative : entry.value(QLatin1String("derivatives")).toArray())
                derivatives.append(withUserEntry(derivative.toObject(), state));
            entry.insert(QStringLiteral("derivatives"), derivatives);
            entries.append(entry);
        }
        root.insert(QStringLiteral("entries"), entries);
        QJsonArray exercises;
        const QJsonObject results = state.value(QLatin1String("results")).toObject();
        for (const QJsonValue &value : root.value(QLatin1String("exercises")).toArray()) {
            QJsonObject exercise = value.toObject();
            // The answers are held back from the page. The check route puts the reference and note
            // into its result, along with the correct index for a picked answer, so they reach the
            // client once the exercise is answered.
            for (const char *secret : {"correct_index", "reference", "note"})
                exercise.remove(QLatin1String(secret));
            const QJsonValue result =
                results.value(QString::number(exercise.value(QLatin1String("id")).toInteger()));
            // Null marks an exercise without a stored result.
            exercise.insert(QStringLiteral("result"), result.isObject() ? result : QJsonValue());
            exercises.append(exercise);
        }
        root.insert(QStringLiteral("exercises"), exercises);
        call.sendData(root);
    });
    routes.post(R"(/api/v1/word-roots/(\d+)/visit)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // Called for its 404 alone, so an unknown number is never stored as the visited root.
        findRoot(call, call.pathId());
        QJsonObject state = readState(call, userId);
        state.insert(QStringLiteral("visited"), call.pathId());
        writeState(call, userId, state);
        call.sendData(QJsonObject{});
    });
    // Makes the handler for both saving and unsaving. The inner lambda must capture the flag by
    // value, because the parameter is gone by the time a request arrives.
    const auto saveRoot = [](bool on) {
        return [on](Call &call) {
            const qint64 userId = call.requireUser().id();
            findRoot(call, call.pathId());
            QJsonObject state = readState(call, userId);
            setInList(state, "saved_roots", call.pathId(), on);
            writeState(call, userId, state);
            call.sendData(QJsonObject{{QStringLiteral("is_saved"), on}});
        };
    };
    routes.put(R"(/api/v1/word-roots/(\d+)/save)", saveRoot(true));
    routes.del(R"(/api/v1/word-roots/(\d+)/save)", saveRoot(false));
    // The same scheme for words, except that the id is stored as given, without a lookup in the
    // roots. Entries and derivatives share the one list.
    const auto saveEntry = [](bool on) {
        return [on](Call &call) {
            const qint64 userId = call.requireUser().id();
            QJsonObject state = readState(call, userId);
            setInList(state, "saved_entries", call.pathId(), on);
            writeState(call, userId, state);
            call.sendData(QJsonObject{{QStringLiteral("is_saved"), on}});
        };
    };
    routes.put(R"(/api/v1/word-roots/entries/(\d+)/save)", saveEntry(true));
    routes.del(R"(/api/v1/word-roots/entries/(\d+)/save)", saveEntry(false));
    routes.put(R"(/api/v1/word-roots/entries/(\d+)/state)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QString mark = call.bodyText(QStringLiteral("state"));
        // Checked before the state is read, so a refused mark changes nothing. These two strings
        // are the only marks this route stores, and summaryOf counts the first.
        if (mark != QLatin1String("mastered") && mark != QLatin1String("review"))
            throw HttpError{400, QStringLiteral("状态无效")};
        QJsonObject state = readState(call, userId);
        // The marks are a copy of the nested object, keyed by the id as text because JSON keys are
        // strings. They must be inserted into the state again before it is written.
        QJsonObject marks = state.value(QLatin1String("states")).toObject();
        marks.insert(QString::number(call.pathId()), mark);
        state.insert(QStringLiteral("states"), marks);
        writeState(call, userId, state);
        call.sendData(QJsonObject{{QStringLiteral("study_state"), mark}});
    });
    routes.post(R"(/api/v1/word-roots/exercises/(\d+)/check)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const qint64 exerciseId = call.pathId();
        QJsonObject exercise;
        // The path names only the exercise, so the roots are searched in turn. Exercise ids have
        // to be unique across roots, as the results are also stored by exercise id alone.
        for (const QJsonValue &root : allRoots(call))
            for (const QJsonValue &value : root.toObject().value(QLatin1String("exercises")).toArray())
                if (value.toObject().value(QLatin1String("id")).toInteger() == exerciseId)
                    exercise = value.toObject();
        // An empty object means that the search found nothing.
        if (exercise.isEmpty())
            throw HttpError{404, QStringLiteral("没有这道题")};
        const QJsonObject body = call.body();
        QJsonObject result{{QStringLiteral("reference"), exercise.value(QLatin1String("reference"))},
                           {QStringLiteral("note"), exercise.value(QLatin1String("note"))}};
        // The presence of this key, not the exercise's type, decides between a picked option and a
        // written answer.
        if (body.contains(QLatin1String("picked_index"))) {
            const qint64 picked = body.value(QLatin1String("picked_index")).toInteger(-1);
            // The two defaults differ so that a missing pick and a missing key do not count as a
            // match: -1 against -2 is wrong, not right.
            const qint64 correct = exercise.value(QLatin1String("correct_index")).toInteger(-2);
            result.insert(QStringLiteral("picked_index"), picked);
            result.insert(QStringLiteral("correct_index"), correct);
            result.insert(QStringLiteral("is_correct"), picked == correct);
        } else {
            const QString text = body.value(QLatin1String("answer_text")).toString().trimmed();
            result.insert(QStringLiteral("answer_text"), text);
            const QString reference = exercise.value(QLatin1String("reference")).toString();
            // A written answer is right when it occurs anywhere in the reference, case included:
            // "carry" matches "to carry across", "Carry" does not. A blank answer is neither right
            // nor wrong and gets null.
            result.insert(QStringLiteral("is_correct"),
                          text.isEmpty() ? QJsonValue() : QJsonValue(reference.contains(text)));
        }
        QJsonObject state = readState(call, userId);
        QJsonObject results = state.value(QLatin1String("results")).toObject();
        // A new answer replaces the earlier result of the same exercise. The root's detail route
        // reads it from here.
        results.insert(QString::number(exerciseId), result);
        state.insert(QStringLiteral("results"), results);
        writeState(call, userId, state);
        call.sendData(result);
    });
    routes.del(R"(/api/v1/word-roots/(\d+)/answers)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QString type = call.query(QStringLiteral("type"));
        const QJsonObject root = findRoot(call, call.pathId());
        QJsonObject state = readState(call, userId);
        QJsonObject results = state.value(QLatin1String("results")).toObject();
        // Only results of this root's exercises are looked at, and only those of the requested
        // type are removed, so answers to other types and other roots stay.
        for (const QJsonValue &value : root.value(QLatin1String("exercises")).toArray()) {
            const QJsonObject exercise = value.toObject();
            if (exercise.value(QLatin1String("type")).toString() == type)
                results.remove(QString::number(exercise.value(QLatin1String("id")).toInteger()));
        }
        state.insert(QStringLiteral("results"), results);
        writeState(call, userId, state);
        call.sendData(QJsonObject{});
    });
});

} // namespace
