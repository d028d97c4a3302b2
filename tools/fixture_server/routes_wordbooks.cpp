// The user's wordbooks with their words and review schedule, and the wordbook catalogue of
// books that come with a word list.

#include "demo_content.h"

#include <algorithm>

namespace {

using fixture::Call;
using fixture::HttpError;

// Returns a reference into the server's state, so assigning to it is how a change is kept.
// Anything but an array is replaced by an empty one first. Handlers work on the copy from
// toArray() and assign the whole list back.
QJsonValue &wordbooks(fixture::State &state, qint64 userId)
{
    QJsonValue &document = state.userDocument(userId, QStringLiteral("study/wordbooks.json"));
    if (!document.isArray())
        document = QJsonArray();
    return document;
}

// A new word is never due, and a word without a mastery counts as new. For the others the date
// decides.
bool isDue(const QJsonObject &word)
{
    if (word.value(QLatin1String("mastery")).toString(QStringLiteral("new")) == QLatin1String("new"))
        return false;
    const QDateTime due =
        QDateTime::fromString(word.value(QLatin1String("review_due_at")).toString(), Qt::ISODate);
    // A missing or unreadable date makes a word due at once: "learning" with a null date is up for
    // review now instead of being lost from the schedule.
    return !due.isValid() || due <= QDateTime::currentDateTimeUtc();
}

// The list entry of a wordbook: its fields and counts, without the words.
QJsonObject summary(const QJsonObject &book)
{
    const QJsonArray words = book.value(QLatin1String("words")).toArray();
    qint64 mastered = 0;
    qint64 due = 0;
    qint64 fresh = 0;
    for (const QJsonValue &value : words) {
        const QJsonObject word = value.toObject();
        // The same default as in isDue, so a word without a mastery is counted as new and not as
        // due.
        const QString mastery = word.value(QLatin1String("mastery")).toString(QStringLiteral("new"));
        mastered += mastery == QLatin1String("mastered");
        fresh += mastery == QLatin1String("new");
        due += isDue(word);
    }
    // Starting from the whole book keeps its id, name, pin and other stored fields in the answer;
    // only the words are swapped for counts.
    QJsonObject out = book;
    out.remove(QStringLiteral("words"));
    out.insert(QStringLiteral("word_count"), words.size());
    out.insert(QStringLiteral("mastered"), mastered);
    out.insert(QStringLiteral("to_review"), due);
    const qint64 limit = demo::integer(book.value(QLatin1String("daily_new_limit")), 20);
    // A limit below 1 means no limit. With 35 new words, a limit of 20 gives 20 to study and a
    // limit of 0 gives 35.
    out.insert(QStringLiteral("to_study"), limit < 1 ? fresh : std::min(fresh, limit));
    return out;
}

// A wordbook taken out for editing, together with the list it came from. The book is a copy, so
// changes to it reach the user's state only through store.
struct Found
{
    QJsonArray books;
    // The book's place in the list. It is -1 only inside findBook, which throws before returning
    // such a value.
    qsizetype index;
    QJsonObject book;
};

// Looks the book up among this user's own wordbooks, so another user's id answers 404 like an
// unknown one. A caller that gets a result can use its index without a check.
Found findBook(Call &call, qint64 userId, qint64 id)
{
    Found found{wordbooks(call.state, userId).toArray(), -1, {}};
    found.index = demo::indexById(found.books, id);
    if (found.index < 0)
        throw HttpError{404, QStringLiteral("单词本不存在")};
    found.book = found.books.at(found.index).toObject();
    return found;
}

// Puts the edited book back in its place and writes the whole list. Handlers call it after their
// checks and last edit, so a request that throws earlier leaves the stored wordbooks as they were.
// The list must keep its order between findBook and this call.
void store(Call &call, qint64 userId, Found &found)
{
    found.books.replace(found.index, found.book);
    wordbooks(call.state, userId) = found.books;
}

// A word as the server keeps it from a dictionary entry or a reader's snapshot: the reader
// sends `word`, `phonetic`, `translations` and `definitions`, the study pages read `term`,
// `ipa`, `cn` and `en`.
QJsonObject studySnapshot(const QString &key, QJsonObject snapshot)
{
    // Turns a JSON array into strings. An element that is not a string becomes an empty one, and a
    // value that is not an array gives an empty list.
    const auto texts = [](const QJsonValue &value) {
        QStringList out;
        for (const QJsonValue &v : value.toArray())
            out << v.toString();
        return out;
    };
    // The study names are filled in only where they are absent, here and below, so a snapshot that
    // already has them keeps its own values. The term falls back to the key when there is no word
    // either.
    if (!snapshot.contains(QLatin1String("term")))
        snapshot.insert(QStringLiteral("term"), snapshot.value(QLatin1String("word")).toString(key));
    // Dictionary phonetics are bare; the study pages show the IPA between slashes.
    if (const QString phonetic = snapshot.value(QLatin1String("phonetic")).toString();
        !snapshot.contains(QLatin1String("ipa")) && !phonetic.isEmpty())
        snapshot.insert(QStringLiteral("ipa"), phonetic.startsWith(QLatin1Char('/'))
                                                   ? phonetic
                                                   : QLatin1Char('/') + phonetic + QLatin1Char('/'));
    // The translations are kept together, one to a line, whereas only the first definition is used
    // for `en`.
    if (!snapshot.contains(QLatin1String("cn")) && snapshot.value(QLatin1String("translations")).isArray())
        snapshot.insert(QStringLiteral("cn"),
                        texts(snapshot.value(QLatin1String("translations"))).join("\n"));
    // value(0) returns an empty string for an empty list, where at(0) would be out of range.
    if (!snapshot.contains(QLatin1String("en")) && snapshot.value(QLatin1String("definitions")).isArray())
        snapshot.insert(QStringLiteral("en"), texts(snapshot.value(QLatin1String("definitions"))).value(0));
    // The example sent with the word comes first, then those from the dictionary. If there are
    // none, the key is left out.
    if (!snapshot.contains(QLatin1String("examples"))) {
        QJsonArray examples;
        if (snapshot.contains(QLatin1String("example_en")))
            examples.append(QJsonObject{{QStringLiteral("en"), snapshot.value(QLatin1String("example_en"))},
                                        {QStringLiteral("cn"), snapshot.value(QLatin1String("example_cn"))}});
        for (const QJsonValue &value : snapshot.value(QLatin1String("examples_from_dictionary")).toArray())
            examples.append(value);
        if (!examples.isEmpty())
            snapshot.insert(QStringLiteral("examples"), examples);
    }
    return snapshot;
}

// Builds a word at the start of its schedule: new, without a star and with no review date. It
// stores nothing itself; the caller places the word in a book.
QJsonObject newWord(const QString &key, const QJsonObject &snapshot, const QJsonValue &entryId = {})
{
    QJsonObject word{{QStringLiteral("normalized_word"), key},
                     {QStringLiteral("mastery"), QStringLiteral("new")},
                     {QStringLiteral("review_due_at"), QJsonValue()},
                     {QStringLiteral("is_starred"), false},
                     {QStringLiteral("snapshot"), studySnapshot(key, snapshot)},
                     {QStringLiteral("added_at"), demo::isoNow()}};
    // Only a number is taken as an entry id. For null, text or a missing value the key stays
    // absent, which the save route uses to tell that no id was sent.
    if (entryId.isDouble())
        word.insert(QStringLiteral("dictionary_entry_id"), entryId);
    return word;
}

// The comparison is exact, so the key must already be trimmed and in lower case, as wordKey
// returns it. Returns -1 if the word is not there.
qsizetype indexOfWord(const QJsonArray &words, const QString &key)
{
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words.at(i).toObject().value(QLatin1String("normalized_word")).toString() == key)
            return i;
    return -1;
}

// The word's index, or a 404 answer when the wordbook lacks it.
qsizetype requireWord(const QJsonArray &words, const QString &key)
{
    const qsizetype at = indexOfWord(words, key);
    if (at < 0)
        throw HttpError{404, QStringLiteral("单词本里没有这个单词")};
    return at;
}

// Takes the word from the second part of the path, the first being the wordbook's id. Trimming and
// lower case make "Apple" and "apple " the same word, so saving, starring and deleting meet on one
// entry.
QString wordKey(const Call &call)
{
    const QString key = call.pathText(2).trimmed().toLower();
    if (key.isEmpty())
        throw HttpError{400, QStringLiteral("单词不能为空")};
    return key;
}

// Joins a catalogue book with what the user has: it counts as added when one of the given
// wordbooks was made from it. The caller passes the wordbooks in, so they are read once for the
// whole list.
QJsonObject catalogEntry(fixture::State &state, const QJsonObject &item, const QJsonArray &books)
{
    const qint64 id = demo::integer(item.value(QLatin1String("id")));
    bool added = false;
    for (const QJsonValue &value : books) {
        const QJsonObject book = value.toObject();
        // The source type is checked as well as the id, so a wordbook of the manual type never
        // marks a book as added.
        added = added || (book.value(QLatin1String("source_type")).toString() == QLatin1String("book") &&
                          demo::integer(book.value(QLatin1String("source_content_item_id"))) == id);
    }
    // Stays empty when the series is unknown or has no level with this id; the entry is still
    // returned.
    QString levelName;
    const qint64 seriesId = demo::integer(item.value(QLatin1String("series_id")));
    if (const auto series = demo::seriesRecord(state, seriesId)) {
        const QJsonArray levels = series->value(QLatin1String("levels")).toArray();
        const qsizetype at = demo::indexById(levels, demo::integer(item.value(QLatin1String("level_id"))));
        if (at >= 0)
            levelName = levels.at(at).toObject().value(QLatin1String("name")).toString();
    }
    // The content type follows the reader mode: exactly "ebook" gives EBOOK, anything else,
    // including a missing mode, gives BOOK.
    return QJsonObject{
        {QStringLiteral("content_item_id"), id},
        {QStringLiteral("title"), item.value(QLatin1String("title"))},
        {QStringLiteral("cover_url"), item.value(QLatin1String("cover_url"))},
        {QStringLiteral("content_type"),
         item.value(QLatin1String("reader_mode")).toString() == QLatin1String("ebook")
             ? QStringLiteral("EBOOK")
             : QStringLiteral("BOOK")},
        {QStringLiteral("series_id"), seriesId},
        {QStringLiteral("series_name"),
         item.value(QLatin1String("series")).toObject().value(QLatin1String("name"))},
        {QStringLiteral("level_id"), item.value(QLatin1String("level_id"))},
        {QStringLiteral("level_name"), levelName},
        {QStringLiteral("word_count"), demo::itemWords(state, id).size()},
        {QStringLiteral("is_added"), added},
    };
}

// Routes that change an existing wordbook share one order: identify the user, take the book out
// with findBook, check the request, edit the copies, store, answer. Changed words have to be put
// back into the book before store, because arrays and objects read from JSON are copies.
void install(fixture::Routes &routes)
{
    routes.get(R"(/api/v1/study/wordbooks)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonArray list;
        for (const QJsonValue &book : wordbooks(call.state, userId).toArray())
            list.append(summary(book.toObject()));
        // Sorting works on the summaries, which still carry the pin flag.
        list = demo::pinnedFirst(list);
        demo::send(call,
                   QJsonObject{{QStringLiteral("items"), list}, {QStringLiteral("total"), list.size()}});
    });

    routes.post(R"(/api/v1/study/wordbooks)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonObject body = call.body();
        const QString name = body.value(QLatin1String("name")).toString().trimmed();
        // A missing or non-text type counts as manual; any other unknown text is refused below.
        const QString source = body.value(QLatin1String("source_type")).toString(QStringLiteral("manual"));
        if (name.isEmpty())
            throw HttpError{400, QStringLiteral("请输入单词本名称")};
        if (source != QLatin1String("manual") && source != QLatin1String("book"))
            throw HttpError{400, QStringLiteral("不支持的单词本类型")};
        // The new book joins this copy only at the end, so none of the errors on the way changes
        // the stored list.
        QJsonArray books = wordbooks(call.state, userId).toArray();
        QJsonObject book{{QStringLiteral("name"), name},          {QStringLiteral("description"), QString()},
                         {QStringLiteral("source_type"), source}, {QStringLiteral("is_pinned"), false},
                         {QStringLiteral("daily_new_limit"), 20}, {QStringLiteral("cover_url"), QString()},
                         {QStringLiteral("words"), QJsonArray()}};
        if (source == QLatin1String("book")) {
            const qint64 itemId = demo::integer(body.value(QLatin1String("source_content_item_id")));
            const auto item = demo::catalogueItem(call.state, itemId);
            if (!item)
                throw HttpError{404, QStringLiteral("这本书不存在")};
            // One wordbook per book: the readers and the catalogue meet in it.
            for (const QJsonValue &value : books) {
                const QJsonObject existing = value.toObject();
                if (existing.value(QLatin1String("source_type")).toString() == QLatin1String("book") &&
                    demo::integer(existing.value(QLatin1String("source_content_item_id"))) == itemId) {
                    // The existing wordbook is returned as it is: the name in the request is
                    // dropped and no second book or id is made.
                    demo::send(call, summary(existing));
                    return;
                }
            }
            book.insert(QStringLiteral("source_content_item_id"), itemId);
            book.insert(QStringLiteral("description"),
                        QStringLiteral("《%1》的词汇").arg(item->value("subtitle").toString()));
            book.insert(QStringLiteral("cover_url"), item->value(QLatin1String("cover_url")));
            // Empty until words are saved into it: a reader's first save makes one word.
        }
        // The id is drawn only once the request has passed its checks and no existing wordbook was
        // found.
        book.insert(QStringLiteral("id"), call.state.nextId(QStringLiteral("wordbook")));
        book.insert(QStringLiteral("created_at"), demo::isoNow());
        books.append(book);
        wordbooks(call.state, userId) = books;
        demo::send(call, summary(book));
    });

    routes.get(R"(/api/v1/study/wordbooks/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const Found found = findBook(call, userId, call.pathId());
        QJsonObject detail = summary(found.book);
        // summary removed the words, so they are added again for this single book; the counts stay
        // beside them.
        detail.insert(QStringLiteral("words"), found.book.value(QLatin1String("words")));
        demo::send(call, detail);
    });

    routes.put(R"(/api/v1/study/wordbooks/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        Found found = findBook(call, userId, call.pathId());
        const QJsonObject body = call.body();
        if (body.contains(QLatin1String("daily_new_limit"))) {
            // Text such as "30" is refused instead of being read as a number.
            if (!body.value(QLatin1String("daily_new_limit")).isDouble())
                throw HttpError{400, QStringLiteral("每日新词数量不正确")};
            // Numbers outside the range are moved to its edge: 900 becomes 500 and -3 becomes 0,
            // which summary treats as no limit.
            found.book.insert(QStringLiteral("daily_new_limit"),
                              std::clamp<qint64>(demo::integer(body.value("daily_new_limit")), 0, 500));
        }
        // A field that is absent or not text keeps its stored value, so a request may change just
        // one of them.
        for (const char *key : {"name", "description"})
            if (body.value(QLatin1String(key)).isString())
                found.book.insert(QLatin1String(key), body.value(QLatin1String(key)).toString().trimmed());
        store(call, userId, found);
        demo::send(call, summary(found.book));
    });

    routes.put(R"(/api/v1/study/wordbooks/(\d+)/pin)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        Found found = findBook(call, userId, call.pathId());
        // Each call flips the flag without reading a value from the body, so sending the request
        // twice restores the first state. A missing flag counts as not pinned.
        found.book.insert(QStringLiteral("is_pinned"),
                          !found.book.value(QLatin1String("is_pinned")).toBool());
        store(call, userId, found);
        demo::send(call, summary(found.book));
    });

    routes.put(R"(/api/v1/study/wordbooks/(\d+)/words/([^/]+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        Found found = findBook(call, userId, call.pathId());
        const QString key = wordKey(call);
        const QJsonObject body = call.body();
        QJsonArray words = found.book.value(QLatin1String("words")).toArray();
        const qsizetype at = indexOfWord(words, key);
        // Built even if the word is already in the book, because its converted snapshot and
        // checked entry id are used for the update too.
        QJsonObject word = newWord(key, body.value(QLatin1String("snapshot")).toObject(),
                                   body.value(QLatin1String("dictionary_entry_id")));
        if (at >= 0) {
            // A word saved again keeps its schedule and star.
            QJsonObject kept = words.at(at).toObject();
            kept.insert(QStringLiteral("snapshot"), word.value(QLatin1String("snapshot")));
            // A save without an entry id leaves the one stored earlier in place.
            if (word.contains(QLatin1String("dictionary_entry_id")))
                kept.insert(QStringLiteral("dictionary_entry_id"),
                            word.value(QLatin1String("dictionary_entry_id")));
            words.replace(at, kept);
            // The answer then shows the stored word with its old schedule, not the fresh one built
            // above.
            word = kept;
        } else {
            words.append(word);
        }
        found.book.insert(QStringLiteral("words"), words);
        store(call, userId, found);
        demo::send(call, word);
    });

    routes.del(R"(/api/v1/study/wordbooks/(\d+)/words/([^/]+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        Found found = findBook(call, userId, call.pathId());
        const QString key = wordKey(call);
        QJsonArray words = found.book.value(QLatin1String("words")).toArray();
        // Deleting a word that is already gone answers 404, and nothing is stored.
        const qsizetype at = requireWord(words, key);
        words.removeAt(at);
        found.book.insert(QStringLiteral("words"), words);
        store(call, userId, found);
        call.sendData(
            QJsonObject{{QStringLiteral("normalized_word"), key}, {QStringLiteral("deleted"), true}});
    });

    routes.put(R"(/api/v1/study/wordbooks/(\d+)/words/([^/]+)/star)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        Found found = findBook(call, userId, call.pathId());
        const QString key = wordKey(call);
        QJsonArray words = found.book.value(QLatin1String("words")).toArray();
        const qsizetype at = requireWord(words, key);
        QJsonObject word = words.at(at).toObject();
        // Flipped like the pin, with a missing star counting as off. The new value goes into the
        // answer so that the client knows which way it went.
        const bool starred = !word.value(QLatin1String("is_starred")).toBool();
        word.insert(QStringLiteral("is_starred"), starred);
        words.replace(at, word);
        found.book.insert(QStringLiteral("words"), words);
        store(call, userId, found);
        call.sendData(
            QJsonObject{{QStringLiteral("normalized_word"), key}, {QStringLiteral("is_starred"), starred}});
    });

    routes.put(R"(/api/v1/study/wordbooks/(\d+)/words/([^/]+)/mastery)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        Found found = findBook(call, userId, call.pathId());
        const QString key = wordKey(call);
        const QString mastery = call.bodyText(QStringLiteral("mastery"));
        // "new" is not accepted, so a word that has once been rated cannot return to it through
        // this route.
        if (mastery != QLatin1String("mastered") && mastery != QLatin1String("learning"))
            throw HttpError{400, QStringLiteral("不支持的掌握程度")};
        QJsonArray words = found.book.value(QLatin1String("words")).toArray();
        const qsizetype at = requireWord(words, key);
        QJsonObject word = words.at(at).toObject();
        // A small spaced-repetition rule: each "mastered" doubles the interval, "learning"
        // starts again at one day.
        const qint64 previous = demo::integer(word.value(QLatin1String("interval_days")), 0);
        // From no interval, repeated "mastered" gives 2, 4, 8 and so on; 0 * 2 would stay 0
        // without the lower bound. At the top 128 becomes 180, not 256. After "learning" the next
        // "mastered" gives 2 days again.
        const qint64 interval =
            mastery == QLatin1String("mastered") ? std::clamp<qint64>(previous * 2, 2, 180) : 1;
        // Written in UTC and in the format isDue parses. If the two formats drifted apart, the
        // date would be unreadable and the word due at once.
        const QString due = QDateTime::currentDateTimeUtc().addDays(interval).toString(Qt::ISODate);
        word.insert(QStringLiteral("mastery"), mastery);
        word.insert(QStringLiteral("interval_days"), interval);
        word.insert(QStringLiteral("review_due_at"), due);
        words.replace(at, word);
        found.book.insert(QStringLiteral("words"), words);
        store(call, userId, found);
        call.sendData(QJsonObject{{QStringLiteral("normalized_word"), key},
                                  {QStringLiteral("mastery"), mastery},
                                  {QStringLiteral("review_due_at"), due},
                                  {QStringLiteral("interval_days"), interval}});
    });

    routes.get(R"(/api/v1/study/wordbook-catalog/categories)", [](Call &call) {
        // The answer does not depend on the user, so the result is not used.
        call.requireUser();
        QJsonArray categories;
        for (const QJsonValue &value : call.state.dataFile(QStringLiteral("content/series.json")).toArray()) {
            const QJsonObject series = value.toObject();
            QJsonArray levels;
            // The ids are renamed to the names the catalogue route below takes as its query
            // parameters.
            for (const QJsonValue &level : series.value(QLatin1String("levels")).toArray())
                levels.append(QJsonObject{{QStringLiteral("level_id"), level.toObject().value("id")},
                                          {QStringLiteral("name"), level.toObject().value("name")}});
            categories.append(QJsonObject{{QStringLiteral("series_id"), series.value(QLatin1String("id"))},
                                          {QStringLiteral("name"), series.value(QLatin1String("name"))},
                                          {QStringLiteral("levels"), levels}});
        }
        call.sendData(QJsonObject{{QStringLiteral("items"), categories}});
    });

    routes.get(R"(/api/v1/study/wordbook-catalog)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // Zero, the default, means no filter for the series and the level alike. When both are
        // given, a book must match both.
        const qint64 seriesId = call.queryInt(QStringLiteral("series_id"), 0);
        const qint64 levelId = call.queryInt(QStringLiteral("level_id"), 0);
        const QString search = call.query(QStringLiteral("q")).trimmed().toLower();
        const QJsonArray books = wordbooks(call.state, userId).toArray();
        QJsonArray entries;
        for (const QJsonValue &value : demo::catalogue(call.state)) {
            const QJsonObject item = value.toObject();
            if (seriesId > 0 && demo::integer(item.value(QLatin1String("series_id"))) != seriesId)
                continue;
            if (levelId > 0 && demo::integer(item.value(QLatin1String("level_id"))) != levelId)
                continue;
            // Title and subtitle are searched as one lower-case text. The space keeps the end of
            // one from running into the start of the other: "Red" and "Dawn" match "red dawn" but
            // not "reddawn".
            const QString haystack = (item.value(QLatin1String("title")).toString() + QLatin1Char(' ') +
                                      item.value(QLatin1String("subtitle")).toString())
                                         .toLower();
            if (!search.isEmpty() && !haystack.contains(search))
                continue;
            // Built after the filters, as it goes through the user's wordbooks, the series and the
            // book's words.
            const QJsonObject entry = catalogEntry(call.state, item, books);
            // A book without words is left out, even if it matches the search.
            if (demo::integer(entry.value(QLatin1String("word_count"))) > 0)
                entries.append(entry);
        }
        // Paging comes last, so it works on the books that passed the filters and not on the whole
        // catalogue.
        demo::send(call, call.page(entries));
    });
}

const fixture::RouteArea area("wordbooks", install);

} // namespace
