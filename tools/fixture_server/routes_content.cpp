// The content catalogue: books and their content items, series, the home feed, news entries,
// the dictionary, word favourites and the pronunciation settings.

#include "demo_content.h"

#include <algorithm>
#include <tuple>

namespace {

using fixture::Call;
using fixture::HttpError;

// The user's saved words: word id -> note.
QJsonValue &favorites(fixture::State &state, qint64 userId)
{
    // Returns a reference into the state, so assigning to it is what saves a change. A document
    // that isn't an object yet is replaced with an empty one, and callers can convert it without a
    // check.
    QJsonValue &document = state.userDocument(userId, QStringLiteral("content/favorites.json"));
    if (!document.isObject())
        document = QJsonObject();
    return document;
}

// The item as this user sees it: saved words marked, with their notes.
QJsonObject personalised(QJsonObject item, const QJsonObject &saved)
{
    // Reading from Qt's JSON types gives copies, so a changed word has to be put back at every
    // level on the way out: words, cue, cues, subtitle, subtitles, track, tracks, item. Leaving
    // out one step would lose the marks below it. The item itself is a copy too, which keeps one
    // user's marks out of the shared catalogue.
    QJsonArray tracks = item.value(QLatin1String("media_tracks")).toArray();
    for (qsizetype t = 0; t < tracks.size(); ++t) {
        QJsonObject track = tracks.at(t).toObject();
        QJsonArray subtitles = track.value(QLatin1String("subtitles")).toArray();
        for (qsizetype s = 0; s < subtitles.size(); ++s) {
            QJsonObject subtitle = subtitles.at(s).toObject();
            QJsonArray cues = subtitle.value(QLatin1String("cues")).toArray();
            for (qsizetype c = 0; c < cues.size(); ++c) {
                QJsonObject cue = cues.at(c).toObject();
                QJsonArray words = cue.value(QLatin1String("words")).toArray();
                for (qsizetype w = 0; w < words.size(); ++w) {
                    QJsonObject word = words.at(w).toObject();
                    // Keys of a JSON object are strings, so the numeric id is turned into its
                    // decimal text, the form in which the favourite handlers store it.
                    const QString id = QString::number(demo::integer(word.value(QLatin1String("id"))));
                    // A word that isn't saved is left as it came, with no flag or note added.
                    if (saved.contains(id)) {
                        word.insert(QStringLiteral("is_favorite"), true);
                        word.insert(QStringLiteral("note"), saved.value(id).toString());
                        words.replace(w, word);
                    }
                }
                // Runs whether or not a word matched, so a cue without a word list leaves here
                // with an empty one.
                cue.insert(QStringLiteral("words"), words);
                cues.replace(c, cue);
            }
            subtitle.insert(QStringLiteral("cues"), cues);
            subtitles.replace(s, subtitle);
        }
        track.insert(QStringLiteral("subtitles"), subtitles);
        tracks.replace(t, track);
    }
    item.insert(QStringLiteral("media_tracks"), tracks);
    return item;
}

// News entries live in one shared document (reads, likes and shares count for everybody);
// what a user did to an entry lives in a document of their own.
QJsonObject newsEntry(Call &call, qint64 userId, qint64 id, bool countRead)
{
    // The reference is kept because the array below is a copy: a counted read reaches the store
    // only when that copy is assigned back.
    QJsonValue &document = call.state.document(QStringLiteral("content/news.json"));
    QJsonArray all = document.toArray();
    const qsizetype at = demo::indexById(all, id);
    if (at < 0)
        throw HttpError{404, QStringLiteral("资讯不存在或已下线")};
    QJsonObject entry = all.at(at).toObject();
    // Only opening an entry counts as a read. The flag and share handlers pass false, since they
    // call this just to check the entry or to build their answer.
    if (countRead) {
        QJsonObject metrics = entry.value(QLatin1String("metrics")).toObject();
        metrics.insert(QStringLiteral("reads"), demo::integer(metrics.value(QLatin1String("reads"))) + 1);
        entry.insert(QStringLiteral("metrics"), metrics);
        all.replace(at, entry);
        document = all;
    }
    const QJsonObject mine = call.state.userDocument(userId, QStringLiteral("content/news_interaction.json"))
                                 .toObject()
                                 .value(QString::number(id))
                                 .toObject();
    // The defaults go in first and the user's stored flags over them, so all three keys are
    // present even for an entry the user never touched. A stored {"liked": true} gives liked true,
    // favorited false and cta_done false.
    QJsonObject interaction{{QStringLiteral("liked"), false},
                            {QStringLiteral("favorited"), false},
                            {QStringLiteral("cta_done"), false}};
    for (auto it = mine.begin(); it != mine.end(); ++it)
        interaction.insert(it.key(), it.value());
    // Added after the shared document was written, and only to the returned copy, so one user's
    // flags don't end up in the entry everybody reads.
    entry.insert(QStringLiteral("interaction"), interaction);
    return entry;
}

// Sets one flag of the user's interaction with an entry; `metric` counts the change for all.
QJsonObject setNewsFlag(Call &call, qint64 userId, qint64 id, const QString &flag, bool on,
                        const QString &metric)
{
    // Called before anything is written: it throws the 404 for an unknown entry, and it yields the
    // flag's old value, which decides below whether the metric moves.
    const QJsonObject before = newsEntry(call, userId, id, false);
    const bool was = before.value(QLatin1String("interaction")).toObject().value(flag).toBool();
    QJsonValue &mineDocument =
        call.state.userDocument(userId, QStringLiteral("content/news_interaction.json"));
    QJsonObject mine = mineDocument.toObject();
    QJsonObject flags = mine.value(QString::number(id)).toObject();
    flags.insert(flag, on);
    mine.insert(QString::number(id), flags);
    mineDocument = mine;
    // The shared count moves only when the flag really changes. Liking an entry twice adds one,
    // and removing a like that was never given takes nothing away.
    if (!metric.isEmpty() && was != on) {
        QJsonValue &document = call.state.document(QStringLiteral("content/news.json"));
        QJsonArray all = document.toArray();
        // Needs no check for a missing entry, as newsEntry above has already found this id.
        const qsizetype at = demo::indexById(all, id);
        QJsonObject entry = all.at(at).toObject();
        QJsonObject metrics = entry.value(QLatin1String("metrics")).toObject();
        // Held at zero: a stored count of 0 with a like being removed would give -1 and is saved
        // as 0.
        metrics.insert(metric, std::max<qint64>(0, demo::integer(metrics.value(metric)) + (on ? 1 : -1)));
        entry.insert(QStringLiteral("metrics"), metrics);
        all.replace(at, entry);
        document = all;
    }
    // Read again so that the answer carries both the new flag and the new count.
    return newsEntry(call, userId, id, false);
}

void install(fixture::Routes &routes)
{
    routes.get(R"(/api/v1/content/items)", [](Call &call) {
        call.requireUser();
        const QString type = call.query(QStringLiteral("content_type"));
        QJsonArray matching;
        // Filtering comes before paging, so pages are cut from the matching items alone. Without a
        // content_type every item matches.
        for (const QJsonValue &item : demo::catalogue(call.state))
            if (type.isEmpty() || item.toObject().value(QLatin1String("content_type")).toString() == type)
                matching.append(item);
        demo::send(call, call.page(matching));
    });

    routes.get(R"(/api/v1/content/items/(\d+))", [](Call &call) {
        const fixture::Account &user = call.requireUser();
        const auto item = demo::contentItem(call.state, call.pathId());
        if (!item)
            throw HttpError{404, QStringLiteral("内容不存在")};
        // The user's saved words are merged in for this single item only; the list route sends its
        // items without them.
        demo::send(call, personalised(*item, favorites(call.state, user.id()).toObject()));
    });

    routes.get(R"(/api/v1/content/series/(\d+))", [](Call &call) {
        call.requireUser();
        const auto series = demo::seriesRecord(call.state, call.pathId());
        if (!series)
            throw HttpError{404, QStringLiteral("系列不存在")};
        demo::send(call, *series);
    });

    routes.get(R"(/api/v1/content/series/(\d+)/items)", [](Call &call) {
        call.requireUser();
        const qint64 seriesId = call.pathId();
        // Tells an unknown series, which is a 404, from a known one without entries, which gives
        // an empty page.
        if (!demo::seriesRecord(call.state, seriesId))
            throw HttpError{404, QStringLiteral("系列不存在")};
        // A missing level_id becomes 0, and 0 or less switches the level filter off.
        const qint64 levelId = call.queryInt(QStringLiteral("level_id"), 0);
        QJsonArray items;
        for (const QJsonValue &value : demo::seriesEntries(call.state)) {
            const QJsonObject item = value.toObject();
            if (demo::integer(item.value(QLatin1String("series_id"))) != seriesId)
                continue;
            if (levelId > 0 && demo::integer(item.value(QLatin1String("level_id"))) != levelId)
                continue;
            items.append(item);
        }
        demo::send(call, call.page(items));
    });

    routes.get(R"(/api/v2/content/home)", [](Call &call) {
        call.requireUser();
        demo::send(call, call.state.dataFile(QStringLiteral("content/home.json")));
    });

    routes.get(R"(/api/v1/content/news/(\d+))", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // Passing true makes this GET change state: each call adds one to the entry's reads, and
        // the answer already includes it.
        demo::send(call, newsEntry(call, userId, call.pathId(), true));
    });
    // Gives four routes, a PUT and a DELETE for each flag. The favourite has an empty metric name,
    // which makes setNewsFlag leave the shared counts alone.
    for (const auto &[suffix, flag, metric] :
         {std::tuple{"like", "liked", "likes"}, std::tuple{"favorite", "favorited", ""}}) {
        const std::string pattern = std::string(R"(/api/v1/content/news/(\d+)/)") + suffix;
        const QString flagName = QString::fromLatin1(flag);
        const QString metricName = QString::fromLatin1(metric);
        // The names are captured by value because the handler runs long after this loop and its
        // variables are gone.
        routes.put(pattern, [flagName, metricName](Call &call) {
            const qint64 userId = call.requireUser().id();
            demo::send(call, setNewsFlag(call, userId, call.pathId(), flagName, true, metricName));
        });
        routes.del(pattern, [flagName, metricName](Call &call) {
            const qint64 userId = call.requireUser().id();
            demo::send(call, setNewsFlag(call, userId, call.pathId(), flagName, false, metricName));
        });
    }
    routes.post(R"(/api/v1/content/news/(\d+)/share)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const qint64 id = call.pathId();
        newsEntry(call, userId, id, false); // 404 for an unknown entry
        QJsonValue &document = call.state.document(QStringLiteral("content/news.json"));
        QJsonArray all = document.toArray();
        // The index has to be found again, since newsEntry returns a copy of the entry rather than
        // its place in the array.
        const qsizetype at = demo::indexById(all, id);
        QJsonObject entry = all.at(at).toObject();
        QJsonObject metrics = entry.value(QLatin1String("metrics")).toObject();
        // No flag is kept for sharing, so every call adds one, also when the same user shares
        // again.
        metrics.insert(QStringLiteral("shares"), demo::integer(metrics.value(QLatin1String("shares"))) + 1);
        entry.insert(QStringLiteral("metrics"), metrics);
        all.replace(at, entry);
        document = all;
        demo::send(call, newsEntry(call, userId, id, false));
    });
    routes.post(R"(/api/v1/content/news/(\d+)/cta)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        // Can only be switched on, as no route here clears it. The empty metric name means that no
        // shared count follows it.
        demo::send(call,
                   setNewsFlag(call, userId, call.pathId(), QStringLiteral("cta_done"), true, QString()));
    });

    routes.get(R"(/api/v1/content/dictionary/([^/]+))", [](Call &call) {
        call.requireUser();
        // A path word of "Apple" is looked up as "apple", so the keys of the dictionary file have
        // to be lower case to be found.
        const QString word = call.pathText().trimmed().toLower();
        const QJsonValue entry =
            call.state.dataFile(QStringLiteral("content/dictionary.json")).toObject().value(word);
        // Looking up an absent key gives an undefined value, which isn't an object, so unknown
        // words end here as well.
        if (!entry.isObject())
            throw HttpError{404, QStringLiteral("词典里暂时没有这个单词")};
        demo::send(call, entry);
    });

    routes.put(R"(/api/v1/content/words/(\d+)/favorite)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QString id = QString::number(call.pathId());
        QJsonValue &document = favorites(call.state, userId);
        QJsonObject saved = document.toObject();
        // Only a string counts as a note. An empty string therefore clears the stored note, while
        // null or a missing key leaves it.
        const QJsonValue note = call.body().value(QLatin1String("note"));
        // Saving again without a note keeps the note the word has.
        saved.insert(id, note.isString() ? note.toString() : saved.value(id).toString());
        document = saved;
        call.sendData(QJsonObject{{QStringLiteral("word_id"), id.toLongLong()},
                                  {QStringLiteral("is_favorite"), true},
                                  {QStringLiteral("note"), saved.value(id)}});
    });
    routes.del(R"(/api/v1/content/words/(\d+)/favorite)", [](Call &call) {
        const qint64 userId = call.requireUser().id();
        const QString id = QString::number(call.pathId());
        QJsonValue &document = favorites(call.state, userId);
        QJsonObject saved = document.toObject();
        // Removing a word that isn't saved changes nothing, so repeating the request gives the
        // same answer.
        saved.remove(id);
        document = saved;
        call.sendData(QJsonObject{{QStringLiteral("word_id"), id.toLongLong()},
                                  {QStringLiteral("is_favorite"), false}});
    });

    routes.get(R"(/api/v1/content/pronunciation-config)", [](Call &call) {
        call.requireUser();
        // No outside dictionary in the demo: words are spoken by the system's voice.
        call.sendData(QJsonObject{{QStringLiteral("dictionary_api_base_url"), QString()}});
    });
}

// Constructed at program start, which passes install on under the name "content".
const fixture::RouteArea area("content", install);

} // namespace
