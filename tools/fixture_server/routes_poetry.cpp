// The poetry section: poems, authors, categories, tags and search from the demo data in
// data/poetry/, each user's marks on poems, search history and daily recitation, quiz sessions
// with their records, verse duels and the weekly rank.

#include "demo_content.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

using fixture::Call;
using fixture::HttpError;

// The time a player gets for each move. It is added to the current UTC time when a duel opens and
// again after each system reply; the submit route allows two more seconds on top.
constexpr qint64 kDuelTurnSeconds = 15;
// Questions are numbered 1 to this length, and question() picks the form from that number, so
// changing the length also changes how often each form comes up.
constexpr int kQuizLength = 6;
// Shared by quiz answers and duel moves, which lets ownPoints() add both into one weekly total. A
// quiz with all six right gives 60.
constexpr int kPointsPerAnswer = 10;

// A missing key or a value that is not a string reads as an empty string, so callers test for
// emptiness instead of checking the type.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// A file whose root is not an array reads as an empty list, so the loops over it simply do
// nothing.
QJsonArray array(fixture::State &state, const QString &file)
{
    return state.dataFile(QStringLiteral("poetry/") + file).toArray();
}

QJsonArray poems(fixture::State &state)
{
    return array(state, QStringLiteral("poems.json"));
}

// Returns a copy of the first entry with this slug. It looks at the top level of the list alone,
// so a child category is not found this way.
std::optional<QJsonObject> find(const QJsonArray &list, const QString &slug)
{
    for (const QJsonValue &value : list)
        if (text(value.toObject(), "slug") == slug)
            return value.toObject();
    return std::nullopt;
}

// Throws a 404 for an unknown slug, so callers can use the result unchecked. setMark() calls it
// for that throw alone.
QJsonObject requirePoem(Call &call, const QString &slug)
{
    if (const auto poem = find(poems(call.state), slug))
        return *poem;
    throw HttpError{404, QStringLiteral("这首诗不存在")};
}

// Poems carry the author's slug, not the name, so the name is looked up in authors.json on each
// call. An author without a record gives an empty string, not an error.
QString authorName(fixture::State &state, const QJsonObject &poem)
{
    const auto author = find(array(state, QStringLiteral("authors.json")), text(poem, "author_slug"));
    return author ? text(*author, "name") : QString();
}

// The unit of every poem list.
QJsonObject summary(fixture::State &state, const QJsonObject &poem)
{
    // The verse itself stays out of lists. A field the poem lacks is left out of the result too,
    // because a QJsonObject drops a key that is given an undefined value.
    return QJsonObject{{QStringLiteral("slug"), poem.value(QLatin1String("slug"))},
                       {QStringLiteral("title"), poem.value(QLatin1String("title"))},
                       {QStringLiteral("dynasty_name"), poem.value(QLatin1String("dynasty_name"))},
                       {QStringLiteral("author_name"), authorName(state, poem)},
                       {QStringLiteral("excerpt"), poem.value(QLatin1String("excerpt"))}};
}

QJsonArray summaries(fixture::State &state, const QList<QJsonObject> &list)
{
    QJsonArray out;
    for (const QJsonObject &poem : list)
        out.append(summary(state, poem));
    return out;
}

// The filter behind every list of poems by author, tag, category or mark. Results keep the order
// of poems.json, and callers that take the first few entries depend on that order.
QList<QJsonObject> poemsWhere(fixture::State &state, const std::function<bool(const QJsonObject &)> &keep)
{
    QList<QJsonObject> out;
    for (const QJsonValue &value : poems(state))
        if (keep(value.toObject()))
            out << value.toObject();
    return out;
}

// Tests an array field of the poem, such as its tags or categories. A poem without the field
// counts as having an empty array and is not listed.
bool listed(const QJsonObject &poem, const char *key, const QString &slug)
{
    return poem.value(QLatin1String(key)).toArray().contains(slug);
}

QList<QJsonObject> authorPoems(fixture::State &state, const QString &slug)
{
    return poemsWhere(state, [&](const QJsonObject &poem) { return text(poem, "author_slug") == slug; });
}

QList<QJsonObject> tagPoems(fixture::State &state, const QString &slug)
{
    return poemsWhere(state, [&](const QJsonObject &poem) { return listed(poem, "tags", slug); });
}

// A top-level category holds the poems of its children.
QStringList categoryScope(fixture::State &state, const QString &slug)
{
    // The scope starts with the slug itself, so poems filed directly under a parent count along
    // with those of its children. For a parent "a" with children "b" and "c" it is a, b, c.
    QStringList scope{slug};
    for (const QJsonValue &value : array(state, QStringLiteral("categories.json"))) {
        const QJsonObject node = value.toObject();
        // Only top-level nodes are compared. A child's slug, or an unknown one, matches none of
        // them, and the scope stays at that single slug.
        if (text(node, "slug") != slug)
            continue;
        for (const QJsonValue &child : node.value(QLatin1String("children")).toArray())
            scope << text(child.toObject(), "slug");
    }
    return scope;
}

QList<QJsonObject> categoryPoems(fixture::State &state, const QString &slug)
{
    const QStringList scope = categoryScope(state, slug);
    // Each poem is tested once against the whole scope, so a poem filed under two children appears
    // once. A parent's count can therefore be smaller than the sum of its children's counts.
    return poemsWhere(state, [&](const QJsonObject &poem) {
        return std::any_of(scope.begin(), scope.end(),
                           [&](const QString &s) { return listed(poem, "categories", s); });
    });
}

// The count is worked out from poems.json on each call and put on a copy of the tag, so it follows
// the poem data without being kept in tags.json.
QJsonObject tagRecord(fixture::State &state, const QJsonObject &tag)
{
    QJsonObject out = tag;
    out.insert(QStringLiteral("poem_count"), tagPoems(state, text(tag, "slug")).size());
    return out;
}

// The short form of an author for lists and search, with a count worked out from the poems. The
// author's page starts from the full record instead.
QJsonObject authorEntry(fixture::State &state, const QJsonObject &author)
{
    QJsonObject entry{{QStringLiteral("slug"), author.value(QLatin1String("slug"))},
                      {QStringLiteral("name"), author.value(QLatin1String("name"))},
                      {QStringLiteral("dynasty_name"), author.value(QLatin1String("dynasty_name"))},
                      {QStringLiteral("poem_count"), authorPoems(state, text(author, "slug")).size()}};
    // The alias is optional: an author without one gets an entry that has no such key.
    if (author.contains(QLatin1String("alias")))
        entry.insert(QStringLiteral("alias"), author.value(QLatin1String("alias")));
    return entry;
}

// Authors with the most poems first.
QJsonArray authorList(fixture::State &state)
{
    QJsonArray list;
    for (const QJsonValue &value : array(state, QStringLiteral("authors.json")))
        list.append(authorEntry(state, value.toObject()));
    // The counts exist only on the entries built above, so sorting has to come after them. The
    // home page takes its first six authors from this order.
    return demo::sorted(list, [](const QJsonObject &a, const QJsonObject &b) {
        return demo::integer(a.value(QLatin1String("poem_count"))) >
               demo::integer(b.value(QLatin1String("poem_count")));
    });
}

QJsonArray tagList(fixture::State &state)
{
    QJsonArray list;
    for (const QJsonValue &value : array(state, QStringLiteral("tags.json")))
        list.append(tagRecord(state, value.toObject()));
    // Most used tags first; the home page takes its first eight from here, and the tags route
    // filters this list without changing its order.
    return demo::sorted(list, [](const QJsonObject &a, const QJsonObject &b) {
        return demo::integer(a.value(QLatin1String("poem_count"))) >
               demo::integer(b.value(QLatin1String("poem_count")));
    });
}

// Takes the node by value, so the counts go onto a copy. It calls itself for the children, and the
// returned node carries a count at each level.
QJsonObject categoryNode(fixture::State &state, QJsonObject node)
{
    node.insert(QStringLiteral("poem_count"), categoryPoems(state, text(node, "slug")).size());
    // A node without children keeps no such key, rather than gaining an empty array.
    if (node.contains(QLatin1String("children"))) {
        QJsonArray children;
        for (const QJsonValue &child : node.value(QLatin1String("children")).toArray())
            children.append(categoryNode(state, child.toObject()));
        node.insert(QStringLiteral("children"), children);
    }
    return node;
}

// ---- What a user did ----

QJsonObject userObject(fixture::State &state, qint64 userId, const QString &file, const QJsonObject &seed)
{
    // This is a reference into the stored state, so assigning the seed below also saves it. The
    // function itself returns a copy: a caller that changes the result must hand it to
    // storeObject() or the change is lost.
    QJsonValue &document = state.userDocument(userId, QStringLiteral("poetry/") + file);
    // The seed applies whenever the document is not an object, so it has no effect once a record
    // has been stored.
    if (!document.isObject())
        document = seed;
    return document.toObject();
}

// Replaces the whole document. Callers read the object, change it and store all of it; storing a
// part would drop the other keys.
void storeObject(fixture::State &state, qint64 userId, const QString &file, const QJsonObject &object)
{
    state.userDocument(userId, QStringLiteral("poetry/") + file) = object;
}

// slug -> {favorited, memorizing, mastered}. The demo account starts with the marks of
// data/poetry/marks.json; a new user with none.
QJsonObject marks(fixture::State &state, qint64 userId)
{
    return userObject(state, userId, QStringLiteral("marks.json"), {});
}

// Gives all three flags for any poem, with false for those never set, so callers and clients need
// not handle a missing mark.
QJsonObject interaction(fixture::State &state, qint64 userId, const QString &slug)
{
    const QJsonObject mark = marks(state, userId).value(slug).toObject();
    return QJsonObject{{QStringLiteral("favorited"), mark.value(QLatin1String("favorited")).toBool()},
                       {QStringLiteral("memorizing"), mark.value(QLatin1String("memorizing")).toBool()},
                       {QStringLiteral("mastered"), mark.value(QLatin1String("mastered")).toBool()}};
}

QJsonObject setMark(Call &call, qint64 userId, const QString &slug, const QJsonObject &changes)
{
    // Checked before anything is written, so no mark can be stored under a slug that has no poem.
    requirePoem(call, slug);
    QJsonObject all = marks(call.state, userId);
    // Starting from the full set of flags keeps the ones that the change does not name. A
    // favorited poem given {memorizing: true, mastered: false} ends up favorited and memorizing,
    // not mastered.
    QJsonObject mark = interaction(call.state, userId, slug);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        mark.insert(it.key(), it.value());
    all.insert(slug, mark);
    // The marks of all poems share one document, so the whole map goes back with this one entry
    // replaced.
    storeObject(call.state, userId, QStringLiteral("marks.json"), all);
    return mark;
}

// The status is used directly as a key of the mark. Results come in the order of poems.json, not
// in the order the user marked them, and a mark whose poem is not in that file is skipped.
QList<QJsonObject> poemsMarked(fixture::State &state, qint64 userId, const QString &status)
{
    const QJsonObject all = marks(state, userId);
    return poemsWhere(state, [&](const QJsonObject &poem) {
        return all.value(text(poem, "slug")).toObject().value(status).toBool();
    });
}

QStringList history(fixture::State &state, qint64 userId)
{
    // The demo account's from data/poetry/history.json; a new user's is empty.
    QJsonValue &document = state.userDocument(userId, QStringLiteral("poetry/history.json"));
    // The root of this document is an array, so userObject() cannot serve it; the same seeding is
    // done here by hand.
    if (!document.isArray())
        document = QJsonArray();
    QStringList out;
    for (const QJsonValue &value : document.toArray())
        out << value.toString();
    return out;
}

// Keeps the history newest first, without repeats and at most ten long. With [a, b] stored,
// searching for b again gives [b, a].
void remember(fixture::State &state, qint64 userId, const QString &query)
{
    QStringList entries = history(state, userId);
    // The old entry has to go before the new one is put in front, since removeAll() afterwards
    // would take out both.
    entries.removeAll(query);
    entries.prepend(query);
    // Cuts from the end, which drops the oldest entries.
    entries = entries.mid(0, 10);
    state.userDocument(userId, QStringLiteral("poetry/history.json")) = QJsonArray::fromStringList(entries);
}

// Reads the user's daily record, resets it if the day has changed, and builds the reply. Reading
// can therefore write: the GET of the home page also rolls the day over.
QJsonObject daily(fixture::State &state, qint64 userId)
{
    const QString today = demo::isoDate(QDateTime::currentDateTime());
    // A user with no record starts with one recitation already counted for today. The seed carries
    // today's date, so the reset below does not touch it.
    QJsonObject record = userObject(state, userId, QStringLiteral("daily.json"),
                                    {{QStringLiteral("weekly_target"), 5},
                                     {QStringLiteral("learned_today"), 1},
                                     {QStringLiteral("date"), today}});
    // Any other stored date means the count belongs to an earlier day. The target is kept, the
    // count goes back to 0, and the record is stored at once so the next read sees the new date.
    if (text(record, "date") != today) {
        record.insert(QStringLiteral("date"), today);
        record.insert(QStringLiteral("learned_today"), 0);
        storeObject(state, userId, QStringLiteral("daily.json"), record);
    }
    // The date is bookkeeping for the rollover and is not sent.
    QJsonObject out{{QStringLiteral("weekly_target"), record.value(QLatin1String("weekly_target"))},
                    {QStringLiteral("learned_today"), record.value(QLatin1String("learned_today"))}};
    // The poem on offer is the first one being memorized, in the order of poems.json. With none,
    // the reply has no "poem" key.
    const QList<QJsonObject> reciting = poemsMarked(state, userId, QStringLiteral("memorizing"));
    if (!reciting.isEmpty())
        out.insert(QStringLiteral("poem"),
                   QJsonObject{{QStringLiteral("title"), reciting.first().value("title")},
                               {QStringLiteral("slug"), reciting.first().value("slug")}});
    return out;
}

// ---- Search ----

// The poem's line that holds the text, or its excerpt.
QString snippetOf(const QJsonObject &poem, const QString &query)
{
    // Searches the lines phrase by phrase and returns the first phrase that holds the query, or an
    // empty string when none does. Callers use that empty result as "the verse does not match".
    for (const QJsonValue &line : poem.value(QLatin1String("lines")).toArray()) {
        // A phrase is a run of other characters plus the mark that ends it, if there is one.
        // "床前明月光，疑是地上霜。" gives "床前明月光，" and "疑是地上霜。", so a query for 明月 returns the first with its
        // comma.
        static const QRegularExpression phrases(QStringLiteral("[^，。？！；]+[，。？！；]?"));
        auto it = phrases.globalMatch(line.toString());
        while (it.hasNext()) {
            const QString phrase = it.next().captured();
            // The test is made inside a single phrase, so a query that runs across a comma into
            // the next phrase finds nothing.
            if (phrase.contains(query, Qt::CaseInsensitive))
                return phrase;
        }
    }
    return {};
}

// Builds the full result list for one kind; the search route does the cutting and paging. The
// kinds share the same basic keys so that they can be mixed in one list. An unknown kind gives an
// empty list.
QJsonArray searchResults(fixture::State &state, const QString &query, const QString &kind,
                         bool exactTitleFirst)
{
    QJsonArray out;
    if (kind == QLatin1String("poem")) {
        // Two lists let exact titles come first without a sort, and each keeps the order of
        // poems.json. With the flag off, everything goes into the second.
        QJsonArray exact;
        QJsonArray rest;
        for (const QJsonValue &value : poems(state)) {
            const QJsonObject poem = value.toObject();
            const QString title = text(poem, "title");
            const QString author = authorName(state, poem);
            const QString snippet = snippetOf(poem, query);
            // A poem matches by part of its title, by a phrase of its verse, or by the author's
            // full name. Searching 李白 lists all his poems, but 李 alone does not bring them in
            // through the author. A match by title or author alone can leave the snippet empty.
            if (!title.contains(query, Qt::CaseInsensitive) && snippet.isEmpty() && author != query)
                continue;
            const QJsonObject result{
                {QStringLiteral("kind"), QStringLiteral("poem")},
                {QStringLiteral("slug"), poem.value(QLatin1String("slug"))},
                {QStringLiteral("title"), title},
                {QStringLiteral("glyph"), title.left(1)},
                {QStringLiteral("snippet"), snippet},
                {QStringLiteral("subtitle"), text(poem, "dynasty_name") + QStringLiteral(" · ") + author}};
            (exactTitleFirst && title == query ? exact : rest).append(result);
        }
        for (const QJsonValue &value : exact)
            out.append(value);
        for (const QJsonValue &value : rest)
            out.append(value);
    } else if (kind == QLatin1String("author")) {
        for (const QJsonValue &value : array(state, QStringLiteral("authors.json"))) {
            const QJsonObject author = value.toObject();
            const QString name = text(author, "name");
            const QString alias = text(author, "alias");
            // Part of a name or alias is enough here, unlike in the poem search, where the
            // author's name must match in full.
            if (!name.contains(query) && !(alias.contains(query) && !alias.isEmpty()))
                continue;
            // Built for its poem count alone, which goes into the subtitle.
            const QJsonObject entry = authorEntry(state, author);
            out.append(QJsonObject{
                {QStringLiteral("kind"), QStringLiteral("author")},
                {QStringLiteral("slug"), author.value(QLatin1String("slug"))},
                {QStringLiteral("title"), name},
                {QStringLiteral("glyph"), name.left(1)},
                {QStringLiteral("snippet"), text(author, "short_description")},
                {QStringLiteral("subtitle"), text(author, "dynasty_name") + QStringLiteral(" · ") +
                                                 QString::number(demo::integer(entry.value("poem_count"))) +
                                                 QStringLiteral(" 首")}});
        }
    } else if (kind == QLatin1String("tag")) {
        for (const QJsonValue &value : array(state, QStringLiteral("tags.json"))) {
            const QJsonObject tag = tagRecord(state, value.toObject());
            if (!text(tag, "name").contains(query))
                continue;
            // Tags have nothing to quote, so unlike poems and authors they carry no snippet.
            out.append(QJsonObject{
                {QStringLiteral("kind"), QStringLiteral("tag")},
                {QStringLiteral("slug"), tag.value(QLatin1String("slug"))},
                {QStringLiteral("title"), tag.value(QLatin1String("name"))},
                {QStringLiteral("glyph"), QStringLiteral("#")},
                {QStringLiteral("subtitle"),
                 QString::number(demo::integer(tag.value("poem_count"))) + QStringLiteral(" 首相关诗词")}});
        }
    }
    return out;
}

// ---- Quizzes ----

struct Phrase
{
    // phrases() stores a single phrase here. couplets() reuses the type for a whole line, which
    // keeps the comma between its halves.
    QString text; // without its closing mark
    // Marks which poem the text came from; question() uses it to keep a neighbouring phrase from
    // being taken out of the next poem.
    QString slug;
    QString title;
    QString author;
};

// Every phrase of the verse (prose is left out), in poem order.
QList<Phrase> phrases(fixture::State &state)
{
    // Splitting drops the marks, and SkipEmptyParts drops the empty piece after a closing one.
    // "床前明月光，疑是地上霜。" gives exactly two phrases, and no phrase is ever empty, which question()
    // needs to choose a character.
    static const QRegularExpression split(QStringLiteral("[，。？！；、]"));
    QList<Phrase> out;
    for (const QJsonValue &value : poems(state)) {
        const QJsonObject poem = value.toObject();
        // Only this genre is left out; a poem that names no genre still counts as verse here.
        if (text(poem, "genre") == QLatin1String("wen"))
            continue;
        for (const QJsonValue &line : poem.value(QLatin1String("lines")).toArray())
            for (const QString &part : line.toString().split(split, Qt::SkipEmptyParts))
                out.append({part, text(poem, "slug"), text(poem, "title"), authorName(state, poem)});
    }
    return out;
}

// Returns a copy of the user's quiz sessions, oldest first. Changes reach the state only through
// storeSessions().
QJsonArray sessions(fixture::State &state, qint64 userId)
{
    return userObject(state, userId, QStringLiteral("quiz.json"),
                      {{QStringLiteral("sessions"), QJsonArray()}})
        .value(QLatin1String("sessions"))
        .toArray();
}

void storeSessions(fixture::State &state, qint64 userId, const QJsonArray &list)
{
    state.userDocument(userId, QStringLiteral("poetry/quiz.json")) =
        QJsonObject{{QStringLiteral("sessions"), list}};
}

// Draws wrong choices for a question. The answer and all repeats leave the pool first, and
// takeAt() removes each pick, so the result has no duplicates and never holds the answer. A small
// pool gives fewer than asked for.
QStringList pickOthers(QRandomGenerator &random, const QStringList &pool, const QString &answer, int count)
{
    QStringList candidates = pool;
    candidates.removeAll(answer);
    candidates.removeDuplicates();
    QStringList picked;
    while (picked.size() < count && !candidates.isEmpty())
        picked << candidates.takeAt(random.bounded(int(candidates.size())));
    return picked;
}

// A Fisher-Yates shuffle: each place from the end swaps with a random place up to and including
// itself, so an entry may also stay put. An empty list skips the loop.
QStringList shuffled(QRandomGenerator &random, QStringList list)
{
    for (qsizetype i = list.size() - 1; i > 0; --i)
        list.swapItemsAt(i, random.bounded(int(i + 1)));
    return list;
}

// Makes one question, with its answer inside. The phrase asked about comes from "from", which must
// not be empty; neighbours and wrong choices come from "all", so a quiz on a single poem still has
// enough options.
QJsonObject question(QRandomGenerator &random, const QList<Phrase> &all, const QList<Phrase> &from, int seq)
{
    static const QStringList types{QStringLiteral("fill"), QStringLiteral("next_line"),
                                   QStringLiteral("prev_line"), QStringLiteral("typo")};
    // Characters that are easily mixed up, for the wrong-character form.
    static const QHash<QChar, QChar> lookalikes{
        {u'明', u'名'}, {u'光', u'先'}, {u'月', u'日'}, {u'山', u'出'}, {u'花', u'化'}, {u'风', u'凤'},
        {u'江', u'汇'}, {u'天', u'夫'}, {u'人', u'入'}, {u'鸟', u'乌'}, {u'千', u'干'}, {u'白', u'自'}};
    // Numbers start at 1, so a quiz of six runs next_line, prev_line, typo, fill, next_line,
    // prev_line.
    const QString type = types.at(seq % types.size());
    // The random draws happen in a fixed order, and the generator is seeded by the session id;
    // adding or moving a draw changes the questions an id leads to.
    const Phrase &phrase = from.at(random.bounded(int(from.size())));

    QJsonObject q{{QStringLiteral("seq"), seq},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("poem_slug"), phrase.slug}};
    QString prompt;
    QString answer;
    QStringList options;
    // Finds the phrase in the full list and steps to the one before or after it. This works
    // because phrases() keeps the order of the poem.
    const auto partner = [&](int step) -> std::optional<Phrase> {
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).slug == phrase.slug && all.at(i).text == phrase.text) {
                const qsizetype j = i + step;
                // The slug test stops at the poem's edge: the first phrase has no previous one and
                // the last no next, even though the list goes on with another poem.
                if (j >= 0 && j < all.size() && all.at(j).slug == phrase.slug)
                    return all.at(j);
                return std::nullopt;
            }
        }
        return std::nullopt;
    };

    if (type == QLatin1String("next_line") || type == QLatin1String("prev_line")) {
        const int step = type == QLatin1String("next_line") ? 1 : -1;
        const auto other = partner(step);
        if (other) {
            // One blank per character, so the prompt shows the length of the answer. For 床前明月光 as
            // next_line it is that phrase, a comma and five blanks, and the answer is 疑是地上霜.
            const QString blank(other->text.size(), u'＿');
            prompt = step > 0 ? phrase.text + QStringLiteral("，") + blank
                              : blank + QStringLiteral("，") + phrase.text;
            answer = other->text;
            // Wrong choices of the same length where there are enough, else any.
            QStringList samePool;
            // The fallback pool, with phrases of every length.
            QStringList anyPool;
            for (const Phrase &p : all) {
                anyPool << p.text;
                if (p.text.size() == answer.size())
                    samePool << p.text;
            }
            // Three wrong choices of equal length are wanted, and other lengths fill any gap. Six
            // are drawn for that because at most two can repeat choices already taken, which
            // leaves enough new ones if the pool is large enough.
            options = pickOthers(random, samePool, answer, 3);
            for (const QString &extra : pickOthers(random, anyPool, answer, 6))
                if (options.size() < 3 && !options.contains(extra))
                    options << extra;
        }
    } else if (type == QLatin1String("typo")) {
        // Swaps the first character that has a lookalike and asks which one is wrong. In 床前明月光 the
        // third becomes 名, the prompt reads 床前名月光 and the answer is 名.
        for (qsizetype i = 0; i < phrase.text.size(); ++i) {
            const QChar ch = phrase.text.at(i);
            if (lookalikes.contains(ch)) {
                QString wrong = phrase.text;
                wrong[i] = lookalikes.value(ch);
                prompt = wrong;
                // The answer is the wrong character shown in the prompt, not the right one it
                // replaced.
                answer = QString(lookalikes.value(ch));
                QStringList chars;
                for (qsizetype k = 0; k < wrong.size(); ++k)
                    chars << QString(wrong.at(k));
                // The choices come from the altered phrase, so each option is a character the
                // player can see in the prompt.
                options = pickOthers(random, chars, answer, 3);
                // One swap is enough; going on would put a second wrong character in the prompt.
                break;
            }
        }
    }
    // An empty prompt means the chosen form did not work out: no neighbour in the poem, or no
    // character with a lookalike. The prompt is the signal, so a new form must leave it empty when
    // it fails.
    if (prompt.isEmpty()) { // fill, and any form the phrase could not serve
        // The type was already set to the planned form and has to match the question really asked.
        q.insert(QStringLiteral("type"), QStringLiteral("fill"));
        // Blanks one random character. With gap 2, 床前明月光 becomes 床前□月光 and the answer is 明.
        const int gap = random.bounded(int(phrase.text.size()));
        answer = QString(phrase.text.at(gap));
        QString blanked = phrase.text;
        blanked[gap] = u'□';
        prompt = blanked;
        // The wrong choices come from the characters of all phrases. pickOthers() removes repeats,
        // so a common character is no more likely to be drawn than a rare one.
        QStringList chars;
        for (const Phrase &p : all)
            for (const QChar ch : p.text)
                chars << QString(ch);
        options = pickOthers(random, chars, answer, 3);
    }
    // pickOthers() kept the answer out, so it is added once here, and the shuffle below hides that
    // it came last.
    options << answer;
    q.insert(QStringLiteral("prompt"), prompt);
    q.insert(QStringLiteral("options"), QJsonArray::fromStringList(shuffled(random, options)));
    // The answer is stored with the question for judging later, so a session must pass through
    // publicSession() before it is sent.
    q.insert(QStringLiteral("answer"), answer);
    return q;
}

// The session as the client sees it: no answers of questions not yet judged.
QJsonObject publicSession(QJsonObject session)
{
    // Works on copies, so the stored session keeps its answers.
    QJsonArray questions = session.value(QLatin1String("questions")).toArray();
    for (qsizetype i = 0; i < questions.size(); ++i) {
        QJsonObject q = questions.at(i).toObject();
        // "picked" is what marks a question as judged. A question left open keeps its answer
        // hidden even after the quiz is finished.
        if (!q.contains(QLatin1String("picked")))
            q.remove(QStringLiteral("answer"));
        questions.replace(i, q);
    }
    session.insert(QStringLiteral("questions"), questions);
    // The result goes out through the finish route and, in short form, through the records.
    session.remove(QStringLiteral("result"));
    return session;
}

// Returns the index rather than the session, because callers that change the session have to put
// it back in the same place of the same list.
qsizetype requireSession(Call &call, const QJsonArray &list)
{
    const qsizetype at = demo::indexById(list, call.pathId());
    if (at < 0)
        throw HttpError{404, QStringLiteral("这场测试不存在")};
    return at;
}

// Creates and stores a session and returns it with the answers still in it. Both mode checks throw
// before an id is taken or anything is written.
QJsonObject newSession(Call &call, qint64 userId, const QString &mode)
{
    const QList<Phrase> all = phrases(call.state);
    // Recite mode narrows this copy to the poems being memorized, while the full list stays
    // available for neighbours and wrong choices.
    QList<Phrase> from = all;
    if (mode == QLatin1String("recite")) {
        QSet<QString> reciting;
        for (const QJsonObject &poem : poemsMarked(call.state, userId, QStringLiteral("memorizing")))
            reciting.insert(text(poem, "slug"));
        from.removeIf([&](const Phrase &p) { return !reciting.contains(p.slug); });
        // Also reached when the only poems marked are prose, since phrases() leaves those out.
        if (from.isEmpty())
            throw HttpError{400, QStringLiteral("「背诵中」还没有诗，先去加入几首吧")};
    } else if (mode != QLatin1String("random")) {
        throw HttpError{400, QStringLiteral("不支持的测试模式")};
    }
    // Read first, so the new id counts past the sessions the user already has.
    QJsonArray list = sessions(call.state, userId);
    const qint64 id = call.state.nextId(QStringLiteral("poetry-quiz"));
    // Seeded from the id, so the same id over the same poems and marks gives the same questions.
    // Id 2 gives the seed 15838.
    QRandomGenerator random(quint32(id * 7919));
    QJsonArray questions;
    for (int seq = 1; seq <= kQuizLength; ++seq)
        questions.append(question(random, all, from, seq));
    QJsonObject session{{QStringLiteral("id"), id},
                        {QStringLiteral("mode"), mode},
                        {QStringLiteral("total_questions"), kQuizLength},
                        {QStringLiteral("questions"), questions},
                        {QStringLiteral("started_at"), demo::isoNow()}};
    // Added at the end; the records route counts on this order to list the newest first.
    list.append(session);
    storeSessions(call.state, userId, list);
    return session;
}

// Scores a session and writes the result into the caller's copy. It does not store anything, so
// the caller must put the session back.
QJsonObject finishSession(fixture::State &state, QJsonObject &session, qint64 elapsedMs)
{
    // A second finish returns the first result unchanged and ignores the new elapsed time.
    if (session.contains(QLatin1String("result")))
        return session.value(QLatin1String("result")).toObject();
    int correct = 0;
    QJsonArray wrong;
    const QJsonArray questions = session.value(QLatin1String("questions")).toArray();
    const QJsonArray allPoems = poems(state);
    for (const QJsonValue &value : questions) {
        const QJsonObject q = value.toObject();
        // A question is right, wrong or unanswered. An unanswered one has no "correct" key and
        // joins neither the score nor the wrong list, but it still counts in the total.
        if (q.value(QLatin1String("correct")).toBool()) {
            ++correct;
        } else if (q.contains(QLatin1String("picked"))) {
            // The poem is looked up again for its title and author; if it is gone, both are sent
            // as empty strings.
            const auto poem = find(allPoems, text(q, "poem_slug"));
            wrong.append(
                QJsonObject{{QStringLiteral("title"), poem ? text(*poem, "title") : QString()},
                            {QStringLiteral("author_name"), poem ? authorName(state, *poem) : QString()},
                            {QStringLiteral("answer"), q.value(QLatin1String("answer"))},
                            {QStringLiteral("poem_slug"), q.value(QLatin1String("poem_slug"))}});
        }
    }
    const int total = int(questions.size());
    // A percentage with one decimal: 5 of 6 is 833.3, rounded to 833, then 83.3. A session without
    // questions gives 0 instead of dividing by zero.
    const double accuracy = total ? std::round(1000.0 * correct / total) / 10 : 0;
    // The score sits in the inner "session" object while accuracy lies beside it. recordOf() and
    // ownPoints() read this same nesting, so the three must change together.
    const QJsonObject result{{QStringLiteral("session"),
                              QJsonObject{{QStringLiteral("id"), session.value(QLatin1String("id"))},
                                          {QStringLiteral("mode"), session.value(QLatin1String("mode"))},
                                          {QStringLiteral("score"), correct * kPointsPerAnswer},
                                          {QStringLiteral("correct_count"), correct},
                                          {QStringLiteral("total_questions"), total},
                                          {QStringLiteral("elapsed_ms"), elapsedMs}}},
                             {QStringLiteral("accuracy"), accuracy},
                             {QStringLiteral("wrong"), wrong}};
    // The presence of this key is what makes a session finished: the answers route then refuses
    // it, and the records and the weekly rank start to count it.
    session.insert(QStringLiteral("result"), result);
    session.insert(QStringLiteral("finished_at"), demo::isoNow());
    return result;
}

QJsonObject recordOf(const QJsonObject &session)
{
    // Flattens the nested result into one row. It expects a finished session; without a result,
    // the score fields would be missing from the row.
    const QJsonObject result = session.value(QLatin1String("result")).toObject();
    const QJsonObject summary = result.value(QLatin1String("session")).toObject();
    return QJsonObject{{QStringLiteral("id"), session.value(QLatin1String("id"))},
                       {QStringLiteral("mode"), session.value(QLatin1String("mode"))},
                       {QStringLiteral("started_at"), session.value(QLatin1String("started_at"))},
                       {QStringLiteral("correct_count"), summary.value(QLatin1String("correct_count"))},
                       {QStringLiteral("total_questions"), summary.value(QLatin1String("total_questions"))},
                       {QStringLiteral("accuracy"), result.value(QLatin1String("accuracy"))},
                       {QStringLiteral("score"), summary.value(QLatin1String("score"))}};
}

// ---- Verse duel ----

QJsonArray duels(fixture::State &state, qint64 userId)
{
    // Here the document itself is the list of games, while the quiz document wraps its list in an
    // object.
    QJsonValue &document = state.userDocument(userId, QStringLiteral("poetry/duels.json"));
    if (!document.isArray())
        document = QJsonArray();
    return document.toArray();
}

void storeDuels(fixture::State &state, qint64 userId, const QJsonArray &list)
{
    state.userDocument(userId, QStringLiteral("poetry/duels.json")) = list;
}

// One entry of a game's history. The side is "system" or "user", and usedLines() reads the text
// back to prevent repeats.
QJsonObject moveOf(const Phrase &phrase, const QString &side)
{
    return QJsonObject{{QStringLiteral("side"), side},
                       {QStringLiteral("text"), phrase.text},
                       {QStringLiteral("source_title"), phrase.title},
                       {QStringLiteral("source_author"), phrase.author}};
}

// A line as typed or stored, without its marks and spaces: "床前明月光，疑是地上霜。" and
// "床前明月光 疑是地上霜" are the same couplet.
QString bare(QString line)
{
    // Covers Chinese and ASCII punctuation and any white space. Both sides of a comparison must go
    // through this, since stored couplets keep their inner comma.
    static const QRegularExpression marks(QStringLiteral("[，。？！；、：,.?!;:\\s]"));
    return line.remove(marks);
}

// Every couplet of the Tang and Song verse (one line of a poem, its closing mark dropped), in
// poem order: the duel's moves are whole couplets.
QList<Phrase> couplets(fixture::State &state)
{
    // Only marks at the very end are dropped: "床前明月光，疑是地上霜。" becomes "床前明月光，疑是地上霜", still with its
    // comma.
    static const QRegularExpression closing(QStringLiteral("[。？！；]+$"));
    QList<Phrase> out;
    for (const QJsonValue &value : poems(state)) {
        const QJsonObject poem = value.toObject();
        const QString genre = text(poem, "genre");
        // Only these two genres may be played. A poem with no genre is left out here, although
        // phrases() would include it.
        if (genre != QLatin1String("shi") && genre != QLatin1String("ci"))
            continue;
        for (const QJsonValue &line : poem.value(QLatin1String("lines")).toArray())
            out.append({line.toString().remove(closing), text(poem, "slug"), text(poem, "title"),
                        authorName(state, poem)});
    }
    return out;
}

QSet<QString> usedLines(const QJsonObject &game)
{
    // Holds the moves of both sides in bare form, so neither can repeat a couplet the other has
    // used, however it was punctuated.
    QSet<QString> used;
    for (const QJsonValue &move : game.value(QLatin1String("moves")).toArray())
        used.insert(bare(text(move.toObject(), "text")));
    return used;
}

// The system's next couplet with the keyword, or nothing when it has run out.
std::optional<Phrase> systemLine(fixture::State &state, const QJsonObject &game)
{
    // Takes the first unused couplet in poem order, with no chance involved: the same keyword
    // opens with the same line, and the same moves get the same replies.
    const QString keyword = text(game, "keyword");
    const QSet<QString> used = usedLines(game);
    for (const Phrase &couplet : couplets(state))
        if (couplet.text.contains(keyword) && !used.contains(bare(couplet.text)))
            return couplet;
    return std::nullopt;
}

// Adds the server's clock to a copy just before sending, so the time left can be worked out
// against deadline_at without the client's own clock. The stored game does not carry it.
QJsonObject stamped(QJsonObject game)
{
    game.insert(QStringLiteral("server_now"), demo::isoNow());
    return game;
}

// ---- Weekly rank ----

QDate weekStart(const QDate &day)
{
    // Qt counts Monday as 1 and Sunday as 7, so the week starts on Monday. A Wednesday goes back 2
    // days, a Sunday 6, and a Monday stays.
    return day.addDays(1 - day.dayOfWeek());
}

// Sums the quiz and duel points of one week, with both end days included. A game belongs to the
// week in which it started, even if it ended in the next.
int ownPoints(fixture::State &state, qint64 userId, const QDate &from, const QDate &to)
{
    int points = 0;
    for (const QJsonValue &value : sessions(state, userId)) {
        const QJsonObject session = value.toObject();
        // Stored times are turned into local dates, because the week's limits come from the local
        // calendar.
        const QDate day =
            QDateTime::fromString(text(session, "started_at"), Qt::ISODate).toLocalTime().date();
        // A quiz counts once it has a result. The duels below need no such test, as their score
        // grows with each accepted move and counts whether the game is running, won or lost.
        if (session.contains(QLatin1String("result")) && day >= from && day <= to)
            points += int(
                demo::integer(session.value("result").toObject().value("session").toObject().value("score")));
    }
    for (const QJsonValue &value : duels(state, userId)) {
        const QJsonObject game = value.toObject();
        const QDate day = QDateTime::fromString(text(game, "started_at"), Qt::ISODate).toLocalTime().date();
        if (day >= from && day <= to)
            points += int(demo::integer(game.value(QLatin1String("score"))));
    }
    return points;
}

// Adds every poetry endpoint. The handlers keep nothing between calls; they reach all data through
// call.state. Those that change something read a copy, edit it and store it again before they
// answer.
void install(fixture::Routes &routes)
{
    routes.get(R"(/api/v1/poetry/home)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        fixture::State &state = call.state;
        const QJsonArray all = poems(state);
        const QJsonObject extras = state.dataFile(QStringLiteral("poetry/extras.json")).toObject();
        // The banners are named by slug in extras.json, and a slug without a poem is skipped.
        QJsonArray banners;
        for (const QJsonValue &slug : extras.value(QLatin1String("banners")).toArray())
            if (const auto poem = find(all, slug.toString()))
                banners.append(summary(state, *poem));
        // The day of the year picks the poem, so it changes daily and is the same for all users.
        // With 40 poems, day 100 gives index 20, and the recommendation, three further on, index
        // 23. The list must hold at least one poem, as its size is the divisor.
        const int day = QDate::currentDate().dayOfYear();
        // The home page shows the child categories as one flat list, without their parents.
        QJsonArray categories;
        for (const QJsonValue &top : array(state, QStringLiteral("categories.json")))
            for (const QJsonValue &child : top.toObject().value(QLatin1String("children")).toArray())
                categories.append(categoryNode(state, child.toObject()));
        QJsonArray hotAuthors;
        for (const QJsonValue &author : authorList(state))
            if (hotAuthors.size() < 6)
                hotAuthors.append(author);
        // Only slug and name are sent here; the counts have done their work in the sorting.
        QJsonArray hotTags;
        for (const QJsonValue &tag : tagList(state))
            if (hotTags.size() < 8)
                hotTags.append(QJsonObject{{QStringLiteral("slug"), tag.toObject().value("slug")},
                                           {QStringLiteral("name"), tag.toObject().value("name")}});
        demo::send(
            call,
            QJsonObject{
                {QStringLiteral("banners"), banners},
                {QStringLiteral("daily"), daily(state, userId)},
                {QStringLiteral("daily_poem"), summary(state, all.at(day % all.size()).toObject())},
                {QStringLiteral("recommendation"), summary(state, all.at((day + 3) % all.size()).toObject())},
                {QStringLiteral("categories"), categories},
                {QStringLiteral("hot_authors"), hotAuthors},
                {QStringLiteral("hot_tags"), hotTags},
            });
    });

    routes.post(R"(/api/v1/poetry/me/daily)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // Must come before the read below. It creates a missing record and clears a count left
        // from an earlier day: yesterday's 4 becomes 0 and then 1, where adding directly would
        // give 5.
        daily(call.state, userId); // rolls the day over
        // The empty seed is not used, since daily() has just made sure that the record exists.
        QJsonObject record = userObject(call.state, userId, QStringLiteral("daily.json"), {});
        record.insert(QStringLiteral("learned_today"), demo::integer(record.value("learned_today")) + 1);
        storeObject(call.state, userId, QStringLiteral("daily.json"), record);
        // Called again to build the reply from the record as it now stands.
        demo::send(call, daily(call.state, userId));
    });

    routes.get(R"(/api/v1/poetry/poems/([^/]+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonObject poem = requirePoem(call, call.pathText());
        // The stored poem has just the author's slug, so the name is added for display.
        poem.insert(QStringLiteral("author_name"), authorName(call.state, poem));
        QJsonArray tags;
        // The page gets full tag records in place of the slugs; a slug with no record is dropped.
        for (const QJsonValue &slug : poem.value(QLatin1String("tags")).toArray())
            if (const auto tag = find(array(call.state, QStringLiteral("tags.json")), slug.toString()))
                tags.append(*tag);
        poem.insert(QStringLiteral("tags"), tags);
        poem.remove(QStringLiteral("categories"));
        poem.insert(QStringLiteral("interaction"), interaction(call.state, userId, text(poem, "slug")));
        demo::send(call, poem);
    });

    routes.get(R"(/api/v1/poetry/poems/([^/]+)/related)", [](Call &call) {
        call.requireUser();
        const QJsonObject poem = requirePoem(call, call.pathText());
        const QJsonArray tags = poem.value(QLatin1String("tags")).toArray();
        // Related means by the same author or sharing at least one tag, with the poem itself left
        // out. The matches keep the order of poems.json and are not ranked by how much they share.
        const QList<QJsonObject> related = poemsWhere(call.state, [&](const QJsonObject &other) {
            if (text(other, "slug") == text(poem, "slug"))
                return false;
            if (text(other, "author_slug") == text(poem, "author_slug"))
                return true;
            return std::any_of(tags.begin(), tags.end(),
                               [&](const QJsonValue &t) { return listed(other, "tags", t.toString()); });
        });
        // Only the limit is used: the list is cut from the front and sent without paging fields.
        const int limit = call.paging(6).limit;
        demo::send(call,
                   QJsonObject{{QStringLiteral("items"), summaries(call.state, related.mid(0, limit))}});
    });

    // Makes a handler that sets one flag. The handler outlives this function and captures just the
    // pointer to the key, so the key must be a string literal or something else that lasts as long
    // as the routes.
    const auto markRoute = [](const char *key, bool on) {
        return [key, on](Call &call) {
            const qint64 userId = call.requireUser().id();
            demo::send(call, setMark(call, userId, call.pathText(), {{QLatin1String(key), on}}));
        };
    };
    routes.put(R"(/api/v1/poetry/poems/([^/]+)/favorite)", markRoute("favorited", true));
    routes.del(R"(/api/v1/poetry/poems/([^/]+)/favorite)", markRoute("favorited", false));
    // Memorizing and mastered exclude each other, so this route and the master route each set one
    // flag and clear the other in a single change.
    routes.put(R"(/api/v1/poetry/poems/([^/]+)/memorize)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        demo::send(call,
                   setMark(call, userId, call.pathText(),
                           {{QStringLiteral("memorizing"), true}, {QStringLiteral("mastered"), false}}));
    });
    // Clears this flag alone; it does not bring back a mastered mark that was lost when memorizing
    // began.
    routes.del(R"(/api/v1/poetry/poems/([^/]+)/memorize)", markRoute("memorizing", false));
    // There is no matching delete: a mastered poem loses that mark when it is put back to
    // memorizing.
    routes.put(R"(/api/v1/poetry/poems/([^/]+)/master)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        demo::send(call,
                   setMark(call, userId, call.pathText(),
                           {{QStringLiteral("memorizing"), false}, {QStringLiteral("mastered"), true}}));
    });

    routes.get(R"(/api/v1/poetry/authors)", [](Call &call) {
        call.requireUser();
        demo::send(call, call.page(authorList(call.state)));
    });

    routes.get(R"(/api/v1/poetry/authors/([^/]+))", [](Call &call) {
        call.requireUser();
        const auto author = find(array(call.state, QStringLiteral("authors.json")), call.pathText());
        if (!author)
            throw HttpError{404, QStringLiteral("没有找到这位诗人")};
        // A copy is changed, while the slugs are still read from the original below.
        QJsonObject record = *author;
        const QList<QJsonObject> own = authorPoems(call.state, call.pathText());
        record.insert(QStringLiteral("poem_count"), own.size());
        QJsonArray styles;
        for (const QJsonValue &slug : author->value(QLatin1String("style_tags")).toArray())
            if (const auto tag = find(array(call.state, QStringLiteral("tags.json")), slug.toString()))
                styles.append(*tag);
        record.insert(QStringLiteral("style_tags"), styles);
        QJsonArray representative;
        // The first three of the author's poems in the order of poems.json, so that order decides
        // what stands for an author.
        for (const QJsonObject &poem : own.mid(0, 3))
            representative.append(QJsonObject{{QStringLiteral("slug"), poem.value("slug")},
                                              {QStringLiteral("title"), poem.value("title")},
                                              {QStringLiteral("excerpt"), poem.value("excerpt")}});
        record.insert(QStringLiteral("representative_poems"), representative);
        demo::send(call, record);
    });

    routes.get(R"(/api/v1/poetry/authors/([^/]+)/poems)", [](Call &call) {
        call.requireUser();
        // Checked first, so an unknown author gives a 404 rather than an empty list.
        if (!find(array(call.state, QStringLiteral("authors.json")), call.pathText()))
            throw HttpError{404, QStringLiteral("没有找到这位诗人")};
        const QString q = call.query(QStringLiteral("q")).trimmed();
        QList<QJsonObject> own = authorPoems(call.state, call.pathText());
        // Keeps poems with the query in the title or in a phrase of the verse. An empty query
        // keeps them all.
        own.removeIf([&](const QJsonObject &poem) {
            return !q.isEmpty() && !text(poem, "title").contains(q) && snippetOf(poem, q).isEmpty();
        });
        demo::send(call, call.page(summaries(call.state, own)));
    });

    routes.get(R"(/api/v1/poetry/categories)", [](Call &call) {
        call.requireUser();
        QJsonArray tree;
        for (const QJsonValue &node : array(call.state, QStringLiteral("categories.json")))
            tree.append(categoryNode(call.state, node.toObject()));
        demo::send(call, tree);
    });

    routes.get(R"(/api/v1/poetry/categories/([^/]+)/poems)", [](Call &call) {
        call.requireUser();
        // A parent's slug takes in the poems of its children. The slug is not checked, so an
        // unknown one gives an empty list and no 404.
        demo::send(call, call.page(summaries(call.state, categoryPoems(call.state, call.pathText()))));
    });

    routes.get(R"(/api/v1/poetry/tags)", [](Call &call) {
        call.requireUser();
        const QString keyword = call.query(QStringLiteral("keyword")).trimmed();
        QJsonArray list;
        for (const QJsonValue &tag : tagList(call.state))
            if (keyword.isEmpty() || text(tag.toObject(), "name").contains(keyword))
                list.append(tag);
        demo::send(call, call.page(list));
    });

    routes.get(R"(/api/v1/poetry/tags/([^/]+))", [](Call &call) {
        call.requireUser();
        const auto tag = find(array(call.state, QStringLiteral("tags.json")), call.pathText());
        if (!tag)
            throw HttpError{404, QStringLiteral("没有找到这个标签")};
        demo::send(call, tagRecord(call.state, *tag));
    });

    routes.get(R"(/api/v1/poetry/tags/([^/]+)/poems)", [](Call &call) {
        call.requireUser();
        demo::send(call, call.page(summaries(call.state, tagPoems(call.state, call.pathText()))));
    });

    routes.get(R"(/api/v1/poetry/search)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QString q = call.query(QStringLiteral("q")).trimmed();
        if (q.isEmpty())
            throw HttpError{400, QStringLiteral("请输入要搜索的内容")};
        const QString type = call.query(QStringLiteral("type"), QStringLiteral("all"));
        const bool exactFirst = call.query(QStringLiteral("exact_title_first")) == QLatin1String("1");
        // Only the first page of a search is remembered, so paging on through the results does not
        // write to the history.
        if (call.paging().offset == 0)
            remember(call.state, userId, q);
        QJsonObject totals;
        QJsonObject byKind;
        // All three kinds are searched whatever the type asked for, since the totals for every tab
        // go out with each reply.
        for (const QString &kind :
             {QStringLiteral("poem"), QStringLiteral("author"), QStringLiteral("tag")}) {
            const QJsonArray results = searchResults(call.state, q, kind, exactFirst);
            byKind.insert(kind, results);
            totals.insert(kind, results.size());
        }
        if (type == QLatin1String("all")) {
            // A taste of every kind; the kind tabs page through the rest.
            QJsonArray items;
            // Counts all hits, not just those shown. With 5 poems, 1 author and no tags, the reply
            // has 4 items and a total of 6.
            qint64 total = 0;
            for (const auto &[kind, taste] :
                 {std::pair{QStringLiteral("poem"), 3}, std::pair{QStringLiteral("author"), 2},
                  std::pair{QStringLiteral("tag"), 2}}) {
                const QJsonArray results = byKind.value(kind).toArray();
                total += results.size();
                for (qsizetype i = 0; i < results.size() && i < taste; ++i)
                    items.append(results.at(i));
            }
            demo::send(call, QJsonObject{{QStringLiteral("items"), items},
                                         {QStringLiteral("total"), total},
                                         {QStringLiteral("totals"), totals}});
            return;
        }
        // The map holds exactly the kinds searched above, so it doubles as the check for a valid
        // type.
        if (!byKind.contains(type))
            throw HttpError{400, QStringLiteral("不支持的搜索类型")};
        QJsonObject page = call.page(byKind.value(type).toArray());
        page.remove(QStringLiteral("has_more"));
        page.insert(QStringLiteral("totals"), totals);
        demo::send(call, page);
    });

    routes.get(R"(/api/v1/poetry/search/history)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        demo::send(call, QJsonArray::fromStringList(history(call.state, userId)));
    });

    routes.del(R"(/api/v1/poetry/search/history)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // An empty array is still an array, so history() takes it as it stands.
        call.state.userDocument(userId, QStringLiteral("poetry/history.json")) = QJsonArray();
        demo::send(call, QJsonValue());
    });

    routes.get(R"(/api/v1/poetry/search/trending)", [](Call &call) {
        call.requireUser();
        const QJsonArray words =
            call.state.dataFile(QStringLiteral("poetry/extras.json")).toObject().value("trending").toArray();
        QJsonArray list;
        // The rank is simply the place in the data file, counted from 1.
        for (qsizetype i = 0; i < words.size(); ++i)
            list.append(
                QJsonObject{{QStringLiteral("rank"), i + 1}, {QStringLiteral("keyword"), words.at(i)}});
        demo::send(call, list);
    });

    routes.get(R"(/api/v1/poetry/me/overview)", [](Call &call) {
        fixture::Account &account = call.requireUser();
        const qint64 userId = account.id();
        QJsonObject counts;
        // The counts come from the user's real marks; the active days and the level in the reply
        // are the same for every account.
        for (const QString &status :
             {QStringLiteral("favorited"), QStringLiteral("memorizing"), QStringLiteral("mastered")})
            counts.insert(status, poemsMarked(call.state, userId, status).size());
        demo::send(call,
                   QJsonObject{{QStringLiteral("nickname"), account.user.value(QLatin1String("nickname"))},
                               {QStringLiteral("active_days"), 36},
                               {QStringLiteral("level"), QStringLiteral("知音 · 贰")},
                               {QStringLiteral("counts"), counts}});
    });

    routes.get(R"(/api/v1/poetry/me/poems)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QString status = call.query(QStringLiteral("status"));
        // The status becomes a key into each mark, so only the three known flags are let through.
        if (status != QLatin1String("favorited") && status != QLatin1String("memorizing") &&
            status != QLatin1String("mastered"))
            throw HttpError{400, QStringLiteral("不支持的列表")};
        demo::send(call, call.page(summaries(call.state, poemsMarked(call.state, userId, status))));
    });

    routes.get(R"(/api/v1/poetry/quiz/types)", [](Call &call) {
        call.requireUser();
        demo::send(call,
                   call.state.dataFile(QStringLiteral("poetry/extras.json")).toObject().value("quiz_types"));
    });

    routes.post(R"(/api/v1/poetry/quiz/sessions)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // newSession() returns the answers too; publicSession() takes them out before sending.
        demo::send(call, publicSession(newSession(call, userId, call.bodyText(QStringLiteral("mode")))));
    });

    routes.get(R"(/api/v1/poetry/quiz/sessions/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QJsonArray list = sessions(call.state, userId);
        demo::send(call, publicSession(list.at(requireSession(call, list)).toObject()));
    });

    routes.post(R"(/api/v1/poetry/quiz/sessions/(\d+)/answers)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonArray list = sessions(call.state, userId);
        const qsizetype at = requireSession(call, list);
        QJsonObject session = list.at(at).toObject();
        // Once the result is fixed, a late answer could no longer change the score, so it is
        // refused.
        if (session.contains(QLatin1String("result")))
            throw HttpError{409, QStringLiteral("这场测试已经交卷了")};
        // Questions start at 1, so -1 matches none of them and the request ends in the 400 below.
        const qint64 seq = demo::integer(call.body().value(QLatin1String("seq")), -1);
        const QString picked = call.body().value(QLatin1String("picked")).toString();
        QJsonArray questions = session.value(QLatin1String("questions")).toArray();
        for (qsizetype i = 0; i < questions.size(); ++i) {
            QJsonObject q = questions.at(i).toObject();
            if (demo::integer(q.value(QLatin1String("seq"))) != seq)
                continue;
            // A repeated answer is not stored; the reply then gives the judgement of the first
            // one.
            if (!q.contains(QLatin1String("picked"))) { // the first answer counts
                q.insert(QStringLiteral("picked"), picked);
                q.insert(QStringLiteral("correct"), picked == text(q, "answer"));
                // Each level is a copy of the one above it, so the change has to be carried back
                // from question to session to list and then stored.
                questions.replace(i, q);
                session.insert(QStringLiteral("questions"), questions);
                list.replace(at, session);
                storeSessions(call.state, userId, list);
            }
            // The answer may be shown now that the question has been judged.
            demo::send(call, QJsonObject{{QStringLiteral("correct"), q.value(QLatin1String("correct"))},
                                         {QStringLiteral("answer"), q.value(QLatin1String("answer"))},
                                         {QStringLiteral("poem_slug"), q.value(QLatin1String("poem_slug"))}});
            return;
        }
        throw HttpError{400, QStringLiteral("没有这道题")};
    });

    routes.post(R"(/api/v1/poetry/quiz/sessions/(\d+)/finish)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonArray list = sessions(call.state, userId);
        const qsizetype at = requireSession(call, list);
        QJsonObject session = list.at(at).toObject();
        const QJsonObject result =
            finishSession(call.state, session, demo::integer(call.body().value(QLatin1String("elapsed_ms"))));
        // finishSession() changed only this local copy. For a session that was finished before,
        // this writes back the same data.
        list.replace(at, session);
        storeSessions(call.state, userId, list);
        demo::send(call, result);
    });

    routes.get(R"(/api/v1/poetry/quiz/records)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonArray records;
        int best = 0;
        int score = 0;
        int monthly = 0;
        double accuracy = 0;
        const QDate today = QDate::currentDate();
        const QJsonArray list = sessions(call.state, userId);
        // Sessions are stored oldest first, so reading backwards gives the newest first.
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const QJsonObject session = list.at(i).toObject();
            // Sessions still open have no score and are left out of both the list and the
            // statistics.
            if (!session.contains(QLatin1String("result")))
                continue;
            const QJsonObject record = recordOf(session);
            records.append(record);
            const int points = int(demo::integer(record.value(QLatin1String("score"))));
            best = std::max(best, points);
            score += points;
            accuracy += record.value(QLatin1String("accuracy")).toDouble();
            const QDate day = QDateTime::fromString(text(session, "started_at"), Qt::ISODate).date();
            // The comparison adds 1 or 0.
            monthly += day.year() == today.year() && day.month() == today.month();
        }
        // Only the records are paged; the statistics were gathered over all finished sessions and
        // are the same on each page. Their accuracy is the mean of the sessions' own values: 100,
        // 50 and 50 give 66.7.
        QJsonObject page = call.page(records);
        page.remove(QStringLiteral("has_more"));
        page.insert(QStringLiteral("stats"),
                    QJsonObject{{QStringLiteral("monthly_sessions"), monthly},
                                {QStringLiteral("accuracy"),
                                 records.isEmpty() ? 0 : std::round(10 * accuracy / records.size()) / 10},
                                {QStringLiteral("best_score"), best},
                                {QStringLiteral("sessions"), records.size()},
                                {QStringLiteral("score"), score}});
        demo::send(call, page);
    });

    routes.post(R"(/api/v1/poetry/feihualing/sessions)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QString keyword = call.bodyText(QStringLiteral("keyword"));
        const QJsonArray keywords = call.state.dataFile(QStringLiteral("poetry/extras.json"))
                                        .toObject()
                                        .value("feihualing_keywords")
                                        .toArray();
        // Without a keyword from the client, one is drawn from the list in extras.json.
        if (keyword.isEmpty())
            keyword = keywords.at(QRandomGenerator::global()->bounded(int(keywords.size()))).toString();
        // The duel is played on a single character: 明月 becomes 明.
        keyword = keyword.left(1);
        // Built with its keyword and an empty move list first, because systemLine() reads both to
        // find the opening couplet.
        QJsonObject game{{QStringLiteral("id"), call.state.nextId(QStringLiteral("poetry-duel"))},
                         {QStringLiteral("state"), QStringLiteral("playing")},
                         {QStringLiteral("round"), 1},
                         {QStringLiteral("keyword"), keyword},
                         {QStringLiteral("moves"), QJsonArray()},
                         {QStringLiteral("score"), 0},
                         {QStringLiteral("started_at"), demo::isoNow()}};
        const auto first = systemLine(call.state, game);
        // A keyword found in no couplet is refused here, before the game is stored.
        if (!first)
            throw HttpError{400, QStringLiteral("这个字暂时开不了局，换一个试试")};
        game.insert(QStringLiteral("moves"), QJsonArray{moveOf(*first, QStringLiteral("system"))});
        game.insert(QStringLiteral("used_count"), 1);
        // Kept in UTC with whole seconds. A game opened at 12:00:00 has its deadline at 12:00:15.
        game.insert(QStringLiteral("deadline_at"),
                    QDateTime::currentDateTimeUtc().addSecs(kDuelTurnSeconds).toString(Qt::ISODate));
        QJsonArray list = duels(call.state, userId);
        list.append(game);
        storeDuels(call.state, userId, list);
        demo::send(call, stamped(game));
    });

    routes.post(R"(/api/v1/poetry/feihualing/sessions/(\d+)/submit)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonArray list = duels(call.state, userId);
        const qsizetype at = demo::indexById(list, call.pathId());
        if (at < 0)
            throw HttpError{404, QStringLiteral("这一局不存在")};
        QJsonObject game = list.at(at).toObject();
        // A game leaves "playing" once, for "won" or "lost", and takes no more moves after that.
        if (text(game, "state") != QLatin1String("playing"))
            throw HttpError{409, QStringLiteral("这一局已经结束了")};

        // Stripped at once, so the player may type the couplet with any marks or spaces, or none.
        const QString line = bare(call.bodyText(QStringLiteral("text")));
        const QString keyword = text(game, "keyword");
        // Stores the game and answers with it. The game is captured by reference, so whatever
        // should be saved must be set before the call. The server time is added after storing.
        const auto reply = [&](bool accepted, const QString &message) {
            list.replace(at, game);
            storeDuels(call.state, userId, list);
            demo::send(call, QJsonObject{{QStringLiteral("accepted"), accepted},
                                         {QStringLiteral("message"), message},
                                         {QStringLiteral("session"), stamped(game)}});
        };
        // Two seconds of grace for the way over the network.
        const QDateTime deadline = QDateTime::fromString(text(game, "deadline_at"), Qt::ISODate);
        // Comes before any look at the text, so even a right couplet loses when it is late. With a
        // deadline of 12:00:15, a move still counts at 12:00:17.
        if (QDateTime::currentDateTimeUtc() > deadline.addSecs(2)) {
            game.insert(QStringLiteral("state"), QStringLiteral("lost"));
            reply(false, QStringLiteral("超时了，这一局结束"));
            return;
        }
        // This and the refusals below leave moves, score and deadline as they were, so the player
        // can try again while the time runs on.
        if (!line.contains(keyword)) {
            reply(false, QStringLiteral("这一联里没有“%1”字").arg(keyword));
            return;
        }
        // Compared in bare form but kept as the original, so the stored move has its proper comma
        // and source. If two poems share a couplet, the later one is credited.
        std::optional<Phrase> source;
        for (const Phrase &couplet : couplets(call.state))
            if (bare(couplet.text) == line)
                source = couplet;
        if (!source) {
            // Looks for a single phrase just to choose the message: typing only 床前明月光 asks for
            // both halves, while unknown text is reported as not found.
            const QList<Phrase> halves = phrases(call.state);
            const bool half = std::any_of(halves.cbegin(), halves.cend(),
                                          [&](const Phrase &phrase) { return phrase.text == line; });
            reply(false, half ? QStringLiteral("要报完整一联，上下两句都要说")
                              : QStringLiteral("没有找到这一联，仅限唐诗宋词原句"));
            return;
        }
        // Checks the moves of both sides, so the system's own couplets cannot be played back.
        if (usedLines(game).contains(line)) {
            reply(false, QStringLiteral("这一联已经用过了"));
            return;
        }
        QJsonArray moves = game.value(QLatin1String("moves")).toArray();
        moves.append(moveOf(*source, QStringLiteral("user")));
        // The user's move must be in the game before systemLine() runs, or the system could answer
        // with that very couplet.
        game.insert(QStringLiteral("moves"), moves);
        game.insert(QStringLiteral("score"), demo::integer(game.value("score")) + kPointsPerAnswer);
        game.insert(QStringLiteral("round"), demo::integer(game.value("round")) + 1);
        const auto answer = systemLine(call.state, game);
        // With no unused couplet left for the keyword, the player wins, and the points for this
        // last move are already in the score.
        if (!answer) {
            game.insert(QStringLiteral("used_count"), moves.size());
            game.insert(QStringLiteral("state"), QStringLiteral("won"));
            reply(true, QStringLiteral("系统接不上了，你赢了！"));
            return;
        }
        // The list is a local copy that was put into the game before this move, so it has to be
        // inserted again. After the first full exchange it holds three moves: the opening, the
        // user's and the reply.
        moves.append(moveOf(*answer, QStringLiteral("system")));
        game.insert(QStringLiteral("moves"), moves);
        game.insert(QStringLiteral("used_count"), moves.size());
        // The clock starts anew after the system's move, so time left over from the last turn is
        // not carried on.
        game.insert(QStringLiteral("deadline_at"),
                    QDateTime::currentDateTimeUtc().addSecs(kDuelTurnSeconds).toString(Qt::ISODate));
        reply(true, QStringLiteral("接得好！"));
    });

    routes.post(R"(/api/v1/poetry/feihualing/sessions/(\d+)/finish)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        QJsonArray list = duels(call.state, userId);
        const qsizetype at = demo::indexById(list, call.pathId());
        if (at < 0)
            throw HttpError{404, QStringLiteral("这一局不存在")};
        QJsonObject game = list.at(at).toObject();
        // Giving up counts as lost but keeps the score, which still enters the weekly rank. A game
        // already won or lost is left as it is.
        if (text(game, "state") == QLatin1String("playing"))
            game.insert(QStringLiteral("state"), QStringLiteral("lost"));
        list.replace(at, game);
        storeDuels(call.state, userId, list);
        demo::send(call, stamped(game));
    });

    routes.get(R"(/api/v1/poetry/rank/weekly)", [](Call &call) {
        fixture::Account &account = call.requireUser();
        const bool last = call.query(QStringLiteral("week")) == QLatin1String("last");
        // Starts from the Monday of the current week, and goes back seven more days for last
        // week's board.
        const QDate start = weekStart(QDate::currentDate()).addDays(last ? -7 : 0);
        const QDate end = start.addDays(6);
        const QString nickname =
            account.user.value(QLatin1String("nickname")).toString(QStringLiteral("诗友"));
        const int points = ownPoints(call.state, account.id(), start, end);

        QJsonArray players = call.state.dataFile(QStringLiteral("poetry/extras.json"))
                                 .toObject()
                                 .value("rank_players")
                                 .toArray();
        QList<QJsonObject> rows;
        for (const QJsonValue &value : players) {
            QJsonObject row = value.toObject();
            // Integer arithmetic: 100 points become 95. A row at 75 stays the same, lower ones
            // rise and higher ones fall.
            if (last) // last week's board is a little different
                row.insert(QStringLiteral("points"), demo::integer(row.value("points")) * 4 / 5 + 15);
            row.insert(QStringLiteral("me"), false);
            rows << row;
        }
        // Kept apart from the rows, because the reply includes the user's own line even when it is
        // not on the board.
        QJsonObject me{{QStringLiteral("glyph"), nickname.left(1)},
                       {QStringLiteral("nickname"), nickname},
                       {QStringLiteral("points"), points},
                       {QStringLiteral("detail"), QStringLiteral("本周得分")},
                       {QStringLiteral("me"), true}};
        // A user without points is not placed among the rows.
        if (points > 0)
            rows << me;
        // A stable sort keeps equal rows in their old order. The user was added last, so on a tie
        // the user stands below the other players.
        std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return demo::integer(a.value("points")) > demo::integer(b.value("points"));
        });
        QJsonArray items;
        // Holds the points of the row just before the current one, so it may be updated only after
        // the user's distance has been taken from it. With 80 above and 60 for the user, "behind"
        // is 20.
        qint64 above = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows.at(i);
            // Ranks simply count on, so players with equal points still get different ranks.
            row.insert(QStringLiteral("rank"), i + 1);
            if (row.value(QLatin1String("me")).toBool()) {
                // The row in the list is a separate copy, so the rank has to be set on this object
                // as well.
                me.insert(QStringLiteral("rank"), i + 1);
                me.insert(QStringLiteral("behind"), i == 0 ? 0 : above - points);
            }
            above = demo::integer(row.value(QLatin1String("points")));
            items.append(row);
        }
        me.insert(QStringLiteral("ranked"), points > 0);
        // The loop never met a row for this user, so the rank is filled in here as 0.
        if (points == 0)
            me.insert(QStringLiteral("rank"), 0);
        demo::send(call, QJsonObject{{QStringLiteral("week_start"), demo::isoDate(start.startOfDay())},
                                     {QStringLiteral("week_end"), demo::isoDate(end.startOfDay())},
                                     {QStringLiteral("items"), items},
                                     {QStringLiteral("total"), items.size()},
                                     {QStringLiteral("me"), me}});
    });
}

// Nothing here calls install() directly; it is handed over when this object is constructed during
// static initialisation.
const fixture::RouteArea area("poetry", install);

} // namespace
