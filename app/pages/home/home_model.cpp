/*
 * Loads the home feed with the day's rank, and separately the continue-listening record, and
 * signals the page when either changes. A change in the API client starts both loads; the listen
 * counter and the playback history touch only the record. Each load takes a fresh number and
 * compares it with the member after waiting, so an overtaken answer is dropped. A failed feed load
 * keeps the old feed and sets the error text, while a failed progress request leaves the record as
 * it was.
 */
#include "pages/home/home_model.h"

#include "services/api.h"
#include "services/api_news.h"
#include "services/api_study.h"
#include "services/async.h"
#include "pages/home/home_logic.h"
#include "base/errors.h"
#include "services/playback_history.h"

#include <QPointer>

namespace {

const QString dayPeriod = QStringLiteral("day");

// Rethrows to learn the type, so the pointer must not be null. The handlers are tried in order:
// AppError's own text comes before a plain what().
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &error) {
        return error.text();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("加载失败");
    }
}

// A feed list: missing or null is empty; anything else but a list is the wrong shape.
QJsonArray feedList(const QJsonObject &feed, const char *key)
{
    const QJsonValue value = feed.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    // A string or an object throws here, and runLoad then rejects the whole answer, not just this
    // list.
    if (!value.isArray())
        throw TypeError();
    return value.toArray();
}

} // namespace

HomeModel::HomeModel(QObject *parent) : QObject(parent)
{
    connect(&api(), &Api::changed, this, &HomeModel::load);
    connect(&api(), &Api::listenCounterChanged, this, &HomeModel::loadContinue);
    connect(&playbackHistory(), &PlaybackHistory::changed, this, &HomeModel::localContinue);
}

QString HomeModel::account()
{
    return PlaybackHistory::accountIdOf(api().user());
}

void HomeModel::load()
{
    loadContinue();
    // Raised before the token check, so a signed-out call also retires an answer still under way.
    const int sequence = ++m_loadSeq;
    if (!api().accessToken())
        return;
    m_loading = true;
    Q_EMIT feedChanged();
    runDetached(runLoad(sequence), "home feed");
}

QCoro::Task<> HomeModel::runLoad(int sequence)
{
    // The model may be destroyed during a wait; self then turns null and no member may be touched.
    QPointer self(this);
    // Both requests are under way together; the load waits for both answers.
    QCoro::Task<QJsonObject> feedRequest = NewsApi::homeFeed();
    QCoro::Task<QJsonObject> boardRequest = StudyApi::leaderboard(dayPeriod);
    std::exception_ptr failure;
    QJsonObject feedAnswer;
    QJsonObject boardAnswer;
    try {
        feedAnswer = co_await std::move(feedRequest);
    } catch (...) {
        failure = std::current_exception();
    }
    // The board is awaited even after the feed has failed, but the first failure is the one
    // reported.
    try {
        boardAnswer = co_await std::move(boardRequest);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!self || sequence != m_loadSeq)
        co_return;
    // Filled aside, so a wrong shape halfway through leaves m_feed whole.
    Feed feed;
    if (!failure) {
        try {
            feed.banners = feedList(feedAnswer, "banners");
            feed.notices = feedList(feedAnswer, "notices");
            feed.shortcuts = feedList(feedAnswer, "shortcuts");
            feed.recommendations = feedList(feedAnswer, "recommendations");
            feed.hot = feedList(feedAnswer, "hot");
            feed.myRank = home::boardRank(boardAnswer);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    m_loading = false;
    if (failure) {
        m_error = failureText(failure);
    } else {
        m_feed = feed;
        m_error.reset();
    }
    Q_EMIT feedChanged();
}

void HomeModel::loadContinue()
{
    const int sequence = ++m_continueSeq;
    if (!api().accessToken())
        return;
    runDetached(runContinue(sequence), "continue listening");
}

QCoro::Task<> HomeModel::runContinue(int sequence)
{
    QPointer self(this);
    const QString forAccount = account();
    // m_continueAccount starts unset, so the first run takes this branch even for an empty account
    // id.
    if (m_continueAccount != forAccount) {
        // Another account: its own record (or none) before anything is asked for.
        m_continueAccount = forAccount;
        m_continueRecord = playbackHistory().latest(forAccount);
        Q_EMIT continueChanged();
    }
    co_await playbackHistory().restore(forAccount);
    if (!self || sequence != m_continueSeq || account() != forAccount)
        co_return;
    localContinue();
    try {
        const QJsonArray progress = co_await StudyApi::listProgress(1);
        if (!self || sequence != m_continueSeq || account() != forAccount)
            co_return;
        std::optional<QJsonObject> latest;
        if (!progress.isEmpty()) {
            // A first entry that is no object ends the load with the card unchanged, while an
            // empty list still goes on to newest() without a server record.
            if (!progress.first().isObject())
                co_return;
            latest = progress.first().toObject();
        }
        m_continueRecord = playbackHistory().newest(forAccount, latest);
        Q_EMIT continueChanged();
    } catch (const std::exception &) {
        // The card keeps what it shows.
    }
}

void HomeModel::localContinue()
{
    const QString forAccount = account();
    if (!playbackHistory().latest(forAccount))
        return;
    m_continueRecord = playbackHistory().newest(forAccount, m_continueRecord);
    Q_EMIT continueChanged();
}
