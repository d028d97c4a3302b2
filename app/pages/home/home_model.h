#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// What the home page shows, loaded from the server: the feed with the day's rank, and the
// continue-listening record. Both loads are numbered so only the latest one's answer is used,
// and the continue load re-checks the account after every wait.
class HomeModel : public QObject
{
    Q_OBJECT
public:
    struct Feed
    {
        QJsonArray banners;
        QJsonArray notices;
        QJsonArray shortcuts;
        QJsonArray recommendations;
        QJsonArray hot;
        qint64 myRank = 0;
    };

    // Listens to the API client (sign-in, refresh, sign-out), its listen counter and the
    // playback history from the start; call load() once the page is up.
    explicit HomeModel(QObject *parent = nullptr);

    const Feed &feed() const { return m_feed; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QJsonObject> continueRecord() const { return m_continueRecord; }

    // The feed and the day's rank (with the continue record first).
    void load();
    void loadContinue();
    // A newer local playback record replaces what the continue card shows.
    void localContinue();

Q_SIGNALS:
    void feedChanged();
    void continueChanged();

private:
    QCoro::Task<> runLoad(int sequence);
    QCoro::Task<> runContinue(int sequence);
    static QString account();

    Feed m_feed;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QJsonObject> m_continueRecord;
    int m_loadSeq = 0;
    int m_continueSeq = 0;
    std::optional<QString> m_continueAccount;
};
