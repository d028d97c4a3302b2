#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The poetry section: poems, authors, categories, tags, search, the user's poems, quizzes, the
// verse duel and the weekly rank. Poems, authors, categories and tags are addressed by slug,
// sessions by id. Every call sends one request through the client's one authenticated request;
// nothing is cached or retried here. Paged calls ask for 20 entries from `offset`.
namespace PoetryApi {

QCoro::Task<QJsonObject> poetryHome();
QCoro::Task<QJsonObject> completePoetryDaily();

QCoro::Task<QJsonObject> poem(const QString &slug);
QCoro::Task<QJsonArray> relatedPoems(const QString &slug);
// PUT when `on`, DELETE otherwise; both answer the poem's new interaction record.
QCoro::Task<QJsonObject> setPoemFavorite(const QString &slug, bool on);
QCoro::Task<QJsonObject> setPoemMemorize(const QString &slug, bool on);
QCoro::Task<QJsonObject> masterPoem(const QString &slug);

QCoro::Task<QJsonObject> poetryAuthors(int offset = 0);
QCoro::Task<QJsonObject> poetryAuthor(const QString &slug);
QCoro::Task<QJsonObject> poetryAuthorPoems(const QString &slug, const QString &q, int offset = 0);

QCoro::Task<QJsonArray> poetryCategories();
QCoro::Task<QJsonObject> poetryCategoryPoems(const QString &slug, int offset = 0);

// `keyword` is sent trimmed, and not at all when that leaves nothing.
QCoro::Task<QJsonObject> poetryTags(const QString &keyword, int offset);
QCoro::Task<QJsonObject> poetryTag(const QString &slug);
QCoro::Task<QJsonObject> poetryTagPoems(const QString &slug, int offset = 0);

QCoro::Task<QJsonObject> searchPoetry(const QString &q, bool exactTitleFirst, const QString &type,
                                      int offset = 0);
QCoro::Task<QJsonArray> poetrySearchHistory();
// Clears the whole history.
QCoro::Task<> clearPoetrySearchHistory();
QCoro::Task<QJsonArray> poetryTrending();

QCoro::Task<QJsonObject> poetryOverview();
QCoro::Task<QJsonObject> myPoems(const QString &status, int offset = 0);

QCoro::Task<QJsonArray> quizTypes();
QCoro::Task<QJsonObject> startQuiz(const QString &mode);
QCoro::Task<QJsonObject> quizSession(qint64 id);
QCoro::Task<QJsonObject> answerQuiz(qint64 id, qint64 seq, const QString &picked);
QCoro::Task<QJsonObject> finishQuiz(qint64 id, qint64 elapsedMs);
QCoro::Task<QJsonObject> quizRecords(int offset = 0);

// Without a keyword the server picks one; the body is then the empty object.
QCoro::Task<QJsonObject> startFeihualing(const std::optional<QString> &keyword = std::nullopt);
QCoro::Task<QJsonObject> submitFeihualing(qint64 id, const QString &text);
QCoro::Task<QJsonObject> finishFeihualing(qint64 id);

QCoro::Task<QJsonObject> weeklyRank(const QString &week);

} // namespace PoetryApi
